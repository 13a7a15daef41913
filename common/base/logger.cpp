#include "common/base/logger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex g_clockLock;
std::function<QDateTime()> g_clock;

QDateTime now() {
    QMutexLocker lock(&g_clockLock);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

// Guards the global logger's lifetime: a writer holds it for the whole call, so the logger cannot
// be freed under a writer.
QMutex g_globalLock;
std::unique_ptr<TLogger> g_logger;
} // namespace

TLogger::TLogger(const QString& LogFileName, const QString& ErrorLogFileName)
    : FLogFileName(LogFileName), FErrorLogFileName(ErrorLogFileName) {
    // The logs name every address the user adds: the user's alone, also when an earlier
    // version made them readable to others.
    for (const QString& path : {LogFileName, ErrorLogFileName})
        for (const QString& file : {path, PreviousFileName(path)})
            if (!path.isEmpty() && QFileInfo::exists(file))
                QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

TLogger::~TLogger() = default;

QString TLogger::TimeStamp(const QDateTime& local) {
    // The time separator is the locale's; on Linux locales it is ":".
    return local.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss:zzz"));
}

void TLogger::SetClockForTests(std::function<QDateTime()> clock) {
    QMutexLocker lock(&g_clockLock);
    g_clock = std::move(clock);
}

QString TLogger::PreviousFileName(const QString& path) {
    return path + QStringLiteral(".1");
}

// The lock of a log file, waited for at most LockWaitMs: any program of the user (or a stuck one)
// may hold it, and a line is written on every thread, the GUI thread too. Not had in time, the
// file is not set aside this time: the line is written anyway and the next line tries again.
static bool LockBriefly(int fd) {
    constexpr int LockWaitMs = 200;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= LockWaitMs)
            return false;
        ::usleep(2000);
    }
}

bool TLogger::SetAsideIfTooLarge(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {};
    if (::stat(name.constData(), &seen) != 0)
        return false;
    if (seen.st_size <= MaxFileSize)
        return true;
    // Another process of the program may write the same file and find it too large at the same
    // moment: the file is locked while it is set aside, and only the file that still has the name
    // is moved. Without that the second would move the first's new, nearly empty file over the
    // full one.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat held {
    }, named{};
    if (LockBriefly(fd) && ::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino && held.st_size > MaxFileSize)
        ::rename(name.constData(), QFile::encodeName(PreviousFileName(path)).constData());
    ::close(fd);
    return false; // set aside here or by another process meanwhile: made again if missing
}

void TLogger::CreateLogFile(const QString& path) {
    // Made only when missing (another program may have made it meanwhile), the user's alone
    // whatever the umask.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    const ssize_t written = ::write(fd, "\xFF\xFE", 2);
    (void)written;
    ::close(fd);
}

void TLogger::WriteLine(const QString& path, const QStringList& fields, bool checkSize) {
    QMutexLocker lock(&FSynch);
    if (path.isEmpty())
        return;
    if (!(checkSize ? SetAsideIfTooLarge(path) : QFileInfo::exists(path)))
        CreateLogFile(path); // made only where missing
    QString line = TimeStamp(now());
    for (const QString& field : fields) {
        line += QLatin1Char('|');
        line += field;
    }
    line += QStringLiteral("\r\n");
    QByteArray bytes(line.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t u = line.at(i).unicode();
        bytes[i * 2] = char(u & 0xFF);
        bytes[i * 2 + 1] = char(u >> 8);
    }
    // Opened for appending: every line lands at the end as one write, also when another process
    // writes the same file meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    (void)written;
    ::close(fd);
}

void TLogger::ErrorLog(const QString& Module, const QString& Error) {
    WriteLine(FErrorLogFileName, {Module, Error}, true);
}

void TLogger::DebugLog(const QString& pUnit, const QString& pMethod, const QString& PLogString) {
    WriteLine(FLogFileName, {pUnit, pMethod, PLogString}, true);
}

void TLogger::EventLog(const QString& AEventText, bool ACheckMaxFileSize) {
    WriteLine(FLogFileName, {AEventText}, ACheckMaxFileSize);
}

void SetGlobalLogger(TLogger* logger) {
    QMutexLocker lock(&g_globalLock);
    g_logger.reset(logger);
}

TLogger* GlobalLogger() {
    QMutexLocker lock(&g_globalLock);
    return g_logger.get();
}

void ErrorLog(const QString& Module, const QString& Error) {
    QMutexLocker lock(&g_globalLock);
    if (g_logger)
        g_logger->ErrorLog(Module, Error);
}

QString ExceptionMessage(const std::exception& Error) {
    return QString::fromUtf8(Error.what());
}

void ErrorLog(const QString& Module, const std::exception& Error) {
    ErrorLog(Module, ExceptionMessage(Error));
}

void ErrorLog(const QString& Module, const std::exception_ptr& Error) {
    try {
        if (Error)
            std::rethrow_exception(Error);
        ErrorLog(Module, QStringLiteral("unknown exception"));
    } catch (const std::exception& e) {
        ErrorLog(Module, e);
    } catch (...) {
        ErrorLog(Module, QStringLiteral("unknown exception"));
    }
}

void DebugLog(const QString& pUnit, const QString& pMethod, const QString& PLogString) {
    QMutexLocker lock(&g_globalLock);
    if (g_logger)
        g_logger->DebugLog(pUnit, pMethod, PLogString);
}

void EventLog(const QString& AEventText, bool ACheckMaxFileSize) {
    QMutexLocker lock(&g_globalLock);
    if (g_logger)
        g_logger->EventLog(AEventText, ACheckMaxFileSize);
}
