#include "platform/single_instance.h"

#include "platform/paths.h"
#include "platform/platform_log.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <cerrno>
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

bool privateFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

QString InstanceLockPath(const QString& name) {
    return UserRuntimeDir() + QStringLiteral("/quarn-locks/") + safeName(name) + QStringLiteral(".lock");
}

TInstanceLockResult CreateInstanceLock(const QString& name) {
    QMutexLocker guard(&g_locksLock);
    if (heldLocks().contains(name))
        return TInstanceLockResult::AlreadyExists;
    const QString folder = UserRuntimeDir() + QStringLiteral("/quarn-locks");
    if (!privateFolder(UserRuntimeDir()) || !privateFolder(folder)) {
        PlatformErrorLog("TSingleInstance.Create", "lock folder is not private: " + folder);
        return TInstanceLockResult::Failed;
    }
    const QByteArray path = QFile::encodeName(InstanceLockPath(name));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return TInstanceLockResult::Failed;
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? TInstanceLockResult::AlreadyExists : TInstanceLockResult::Failed;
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
