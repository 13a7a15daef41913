#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <unistd.h>

namespace {
QMutex g_programFolderLock;
QString g_programFolderOverride;

QString envPath(const char* name) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString() : QDir::cleanPath(QString::fromLocal8Bit(v));
}

QString orDefault(const char* name, const QString& fallback) {
    const QString v = envPath(name);
    return v.isEmpty() ? fallback : v;
}

QString commonDir() {
    return orDefault("QUARN_COMMON_DIR", XdgDataHome() + "/quarn-common");
}
} // namespace

QString IncludeTrailingPathDelimiter(const QString& path) {
    if (path.isEmpty() || path.endsWith('/'))
        return path;
    return path + '/';
}

QString ProgramFolder() {
    {
        QMutexLocker lock(&g_programFolderLock);
        if (!g_programFolderOverride.isEmpty())
            return g_programFolderOverride;
    }
    static const QString real = [] {
        char buf[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        if (n <= 0)
            return IncludeTrailingPathDelimiter(QDir::currentPath());
        return IncludeTrailingPathDelimiter(QFileInfo(QString::fromLocal8Bit(buf, int(n))).absolutePath());
    }();
    return real;
}

void SetProgramFolder(const QString& folder) {
    QMutexLocker lock(&g_programFolderLock);
    g_programFolderOverride = IncludeTrailingPathDelimiter(folder);
}

QString HomeDir() {
    return orDefault("HOME", QDir::homePath());
}

QString XdgDataHome() {
    return orDefault("XDG_DATA_HOME", HomeDir() + "/.local/share");
}

QString XdgConfigHome() {
    return orDefault("XDG_CONFIG_HOME", HomeDir() + "/.config");
}

QString XdgCacheHome() {
    return orDefault("XDG_CACHE_HOME", HomeDir() + "/.cache");
}

QString UserRuntimeDir() {
    QString dir = envPath("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath() + QString("/quarn-runtime-%1").arg(::getuid());
    if (!QFileInfo(dir).isDir()) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir;
}

QString GetSpecialFolderPath(int csidl) {
    const bool create = csidl & CSIDL_FLAG_CREATE;
    QString path;
    switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_APPDATA:
        path = XdgDataHome();
        break;
    case CSIDL_LOCAL_APPDATA:
        path = XdgCacheHome();
        break;
    case CSIDL_INTERNET_CACHE:
        path = XdgCacheHome() + "/INetCache";
        break;
    case CSIDL_HISTORY:
        path = XdgCacheHome() + "/History";
        break;
    case CSIDL_COOKIES:
        path = XdgCacheHome() + "/Cookies";
        break;
    case CSIDL_FAVORITES:
        path = orDefault("QUARN_IE_FAVORITES", XdgDataHome() + "/Favorites");
        break;
    case CSIDL_PERSONAL:
        path = orDefault("XDG_DOCUMENTS_DIR", HomeDir() + "/Documents");
        break;
    case CSIDL_DESKTOPDIRECTORY:
        path = HomeDir() + "/Desktop";
        break;
    case CSIDL_PROFILE:
        path = HomeDir();
        break;
    case CSIDL_STARTUP:
        path = XdgConfigHome() + "/autostart";
        break;
    case CSIDL_COMMON_APPDATA:
        path = commonDir();
        break;
    case CSIDL_COMMON_DOCUMENTS:
        path = commonDir() + "/Documents";
        break;
    case CSIDL_PROGRAM_FILES:
        path = commonDir() + "/Program Files";
        break;
    case CSIDL_PROGRAM_FILES_COMMON:
        path = commonDir() + "/Program Files/Common Files";
        break;
    case CSIDL_WINDOWS:
        path = commonDir() + "/Windows";
        break;
    case CSIDL_SYSTEM:
        path = commonDir() + "/Windows/System32";
        break;
    default:
        return QString();
    }
    if (create)
        QDir().mkpath(path);
    return path;
}

QString GetTempDir() {
    return IncludeTrailingPathDelimiter(QDir::tempPath());
}
