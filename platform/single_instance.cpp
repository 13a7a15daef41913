#include "platform/single_instance.h"

#include "platform/paths.h"
#include "platform/platform_log.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_locksLock;
QHash<QString, int>& heldLocks() {
    static QHash<QString, int> h;
    return h;
}

QString safeName(const QString& name) {
    QString s = name;
    for (QChar& c : s)
        if (c == u'/' || c == u'\0')
            c = u'_';
    if (s.isEmpty() || s == "." || s == "..")
        s = u'_' + s;
    return s;
}

// Makes the folder when missing; false with the reason when it is not a private folder of the
// user.
bool privateFolder(const QString& folder, QString& reason, TInstanceLockFailure& failure) {
    const QByteArray name = QFile::encodeName(folder);
    failure.Path = folder;
    if (folder.isEmpty()) {
        reason = QStringLiteral("there is no private runtime folder");
        failure.Kind = TInstanceLockFailure::lfNoRuntimeFolder;
        return false;
    }
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        failure.SystemError = errno;
        reason = QStringLiteral("cannot make the folder %1: %2")
                     .arg(folder, QString::fromLocal8Bit(strerror(failure.SystemError)));
        failure.Kind = TInstanceLockFailure::lfFolderNotMade;
        return false;
    }
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        reason = QStringLiteral("%1 is not a folder").arg(folder);
        failure.Kind = TInstanceLockFailure::lfNotFolder;
        return false;
    }
    if (st.st_uid != ::getuid()) {
        reason = QStringLiteral("the folder %1 belongs to another user").arg(folder);
        failure.Kind = TInstanceLockFailure::lfOtherUser;
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        reason = QStringLiteral("the folder %1 is open to other users (mode %2)")
                     .arg(folder)
                     .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        failure.Kind = TInstanceLockFailure::lfOpenToOthers;
        return false;
    }
    return true;
}

} // namespace

QString InstanceLockPath(const QString& name) {
    return UserRuntimeDir() + QStringLiteral("/quarn-locks/") + safeName(name) + QStringLiteral(".lock");
}

TInstanceLockResult CreateInstanceLock(const QString& name, QString* error, TInstanceLockFailure* failure) {
    QMutexLocker guard(&g_locksLock);
    if (heldLocks().contains(name))
        return TInstanceLockResult::AlreadyExists;
    TInstanceLockFailure why;
    const auto fail = [&](const QString& reason) {
        const QString text = QStringLiteral("The lock of %1 cannot be made: %2").arg(name, reason);
        PlatformErrorLog("TSingleInstance.Create", text);
        if (error)
            *error = text;
        if (failure)
            *failure = why;
        return TInstanceLockResult::Failed;
    };
    const QString runtime = UserRuntimeDir();
    const QString folder = runtime + QStringLiteral("/quarn-locks");
    QString reason;
    if (!privateFolder(runtime, reason, why) || !privateFolder(folder, reason, why))
        return fail(reason);
    const QString lockPath = InstanceLockPath(name);
    const QByteArray path = QFile::encodeName(lockPath);
    why.Path = lockPath;
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int code = errno;
        why.SystemError = code;
        why.Kind = code == ELOOP    ? TInstanceLockFailure::lfLink
                   : code == EISDIR ? TInstanceLockFailure::lfNotLockFile
                                    : TInstanceLockFailure::lfNotUsable;
        return fail(
            code == ELOOP
                ? QStringLiteral("%1 is a symbolic link").arg(lockPath)
                : QStringLiteral("cannot open %1: %2").arg(lockPath, QString::fromLocal8Bit(strerror(code))));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        why.Kind = TInstanceLockFailure::lfNotLockFile;
        return fail(QStringLiteral("%1 is not a file of this user").arg(lockPath));
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return TInstanceLockResult::AlreadyExists;
        why.SystemError = code;
        why.Kind = TInstanceLockFailure::lfNotUsable;
        return fail(
            QStringLiteral("cannot lock %1: %2").arg(lockPath, QString::fromLocal8Bit(strerror(code))));
    }
    heldLocks().insert(name, fd);
    return TInstanceLockResult::Acquired;
}

void ReleaseInstanceLock(const QString& name) {
    QMutexLocker guard(&g_locksLock);
    const auto it = heldLocks().find(name);
    if (it == heldLocks().end())
        return;
    ::close(*it);
    heldLocks().erase(it);
}
