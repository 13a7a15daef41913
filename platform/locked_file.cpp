#include "platform/locked_file.h"

#include "platform/file_utils.h"
#include "platform/platform_log.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> gLockTimeoutMs{10000};

} // namespace

TFileStamp FileStampOf(const QString& path) {
    TFileStamp s;
    struct stat st;
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0)
        s = TFileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return s;
}

int FileLockTimeoutMs() {
    return gLockTimeoutMs.load();
}

void SetFileLockTimeoutMs(int ms) {
    gLockTimeoutMs.store(ms < 0 ? 0 : ms);
}

TFileLock::TFileLock(const QString& file) : TFileLock(file, FileLockTimeoutMs()) {}

TFileLock::TFileLock(const QString& file, int timeoutMs) {
    if (file.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(file + ".lock");
    FFd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd < 0) {
        PlatformErrorLog("TFileLock.TFileLock", "cannot open " + file + ".lock");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(FFd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    PlatformErrorLog("TFileLock.TFileLock", "another program holds the lock of " + file);
    ::close(FFd);
    FFd = -1;
}

TFileLock::~TFileLock() {
    if (FFd >= 0)
        ::close(FFd); // also releases the lock
}

void TLockedFile::SetFileName(const QString& fileName) {
    FFileName = fileName;
    FKnown = false;
    FCorrupt = false;
}

void TLockedFile::MarkRead(const TFileStamp& stamp, bool corrupt) {
    FStamp = stamp;
    FKnown = true;
    FCorrupt = corrupt;
}

bool TLockedFile::Write(const QByteArray& bytes) {
    if (FFileName.isEmpty())
        return false;
    if (FCorrupt && FileStampOf(FFileName).exists) {
        // Keep what could not be read beside the file before it is replaced; the file itself stays
        // until the new one is renamed over it.
        // An earlier copy is never replaced: "<file>.corrupt", then "<file>.corrupt.1", ".corrupt.2", ...
        bool kept = false;
        for (int n = 0; n < 10000 && !kept; ++n) {
            const QString copy = FFileName + ".corrupt" + (n ? "." + QString::number(n) : QString());
            if (FileStampOf(copy).exists)
                continue;
            kept =
                ::link(QFile::encodeName(FFileName).constData(), QFile::encodeName(copy).constData()) == 0 ||
                QFile::copy(FFileName, copy);
        }
        if (!kept) {
            PlatformErrorLog("TLockedFile.Write", "cannot keep a copy of the unreadable " + FFileName);
            return false;
        }
    }
    if (!WriteFileAtomically(FFileName, bytes, kOwnerOnly))
        return false;
    MarkRead(FileStampOf(FFileName), false);
    return true;
}
