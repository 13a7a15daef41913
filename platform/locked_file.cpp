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
    FName = QFile::encodeName(file + ".lock");
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        FFd = ::open(FName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFd < 0) {
            PlatformErrorLog("TFileLock.TFileLock", "cannot open " + file + ".lock");
            return;
        }
        bool locked = false;
        for (;;) {
            if (::flock(FFd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!locked)
            break;
        // The holder before us removes the lock file when it is done: the lock counts only when
        // the file locked is still the one under the name, else it is taken again on the new one.
        struct stat held, named;
        if (::fstat(FFd, &held) == 0 && ::stat(FName.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return;
        ::close(FFd);
        FFd = -1;
        if (Clock::now() >= deadline)
            break;
    }
    PlatformErrorLog("TFileLock.TFileLock", "another program holds the lock of " + file);
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

TFileLock::~TFileLock() {
    if (FFd < 0)
        return;
    // The lock file lives only while it is held: removed before the lock is released, so no lock
    // file stays behind and a waiting program notices and takes the lock on a new file.
    ::unlink(FName.constData());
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
