#include "platform/paths.h"

#include "platform/file_utils.h"
#include "platform/platform_log.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A real folder (no link) of this user that nobody else may enter.
bool isPrivateFolder(const QString& folder) {
    struct stat st;
    const QByteArray name = QFile::encodeName(folder);
    return ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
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
    const QString dir = envPath("XDG_RUNTIME_DIR");
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        return dir;
    // The folder the session manager makes for the user, also seen by programs started outside
    // the session (cron, ssh), so that they share the session's locks.
    const QString session = QStringLiteral("/run/user/%1").arg(::getuid());
    if (isPrivateFolder(session))
        return session;
    return FallbackRuntimeDir();
}

QString FallbackRuntimeDir() {
    // A folder with a fixed name in the shared temporary folder could be made first by another
    // user. So the folder gets a random name, and its name is kept in the user's own cache
    // folder for the user's other programs.
    const QString noteFolder = XdgCacheHome() + QStringLiteral("/quarn");
    const QString note = noteFolder + QStringLiteral("/runtime-folder");
    const auto recorded = [&]() -> QString {
        const std::optional<QByteArray> text = ReadWholeFile(note);
        if (!text)
            return {};
        const QString folder = QString::fromUtf8(text->trimmed());
        return !folder.isEmpty() && isPrivateFolder(folder) ? folder : QString();
    };
    QString folder = recorded();
    if (!folder.isEmpty())
        return folder;
    if (!QDir().mkpath(noteFolder) || !QFile::setPermissions(noteFolder, kOwnerOnlyFolder)) {
        PlatformErrorLog("TPaths.RuntimeFolder", "no private runtime folder: cannot make " + noteFolder);
        return {};
    }
    // One program makes the folder; the others wait and take its name.
    const QByteArray lockName = QFile::encodeName(note + QStringLiteral(".lock"));
    const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0)
            ::close(lock);
        PlatformErrorLog("TPaths.RuntimeFolder", "no private runtime folder: cannot lock " + note);
        return {};
    }
    folder = recorded();
    if (folder.isEmpty()) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quarn-runtime-XXXXXX"));
        if (::mkdtemp(pattern.data()) && WriteFileAtomically(note, pattern + '\n', kOwnerOnly))
            folder = QFile::decodeName(pattern);
        else
            PlatformErrorLog("TPaths.RuntimeFolder",
                             "no private runtime folder: cannot make one in " + QDir::tempPath());
    }
    ::close(lock);
    return folder;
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

void RemoveOwnCommonFolderIfEmpty() {
    if (envPath("QUARN_COMMON_DIR").isEmpty())
        QDir().rmdir(commonDir()); // only an empty folder
}

QString GetTempDir() {
    return IncludeTrailingPathDelimiter(QDir::tempPath());
}
