#include "core/system_utils.h"

#include "common/base/logger.h"
#include "platform/file_utils.h"
#include "platform/processes.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QUrl>
#include <mutex>

namespace {
std::once_flag g_versionOnce;
TWindowsVersion g_version = wvUnknown;
bool g_isWinXPOrLater = false;

struct LangEntry {
    const char* name;
    LANGID id;
};
// Language ids of the interface languages; a name with a region is tried before its language.
const LangEntry kLanguages[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en", 0x0409}, {"ru", 0x0419},    {"de", 0x0407},
    {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"fr", 0x040C}, {"fr_CA", 0x0C0C}, {"it", 0x0410},
    {"es", 0x0C0A},    {"es_MX", 0x080A}, {"pt", 0x0816}, {"pt_BR", 0x0416}, {"uk", 0x0422},
    {"be", 0x0423},    {"pl", 0x0415},    {"cs", 0x0405}, {"sk", 0x041B},    {"nl", 0x0413},
    {"sv", 0x041D},    {"fi", 0x040B},    {"da", 0x0406}, {"nb", 0x0414},    {"no", 0x0414},
    {"hu", 0x040E},    {"ro", 0x0418},    {"bg", 0x0402}, {"el", 0x0408},    {"tr", 0x041F},
    {"he", 0x040D},    {"ar", 0x0401},    {"ja", 0x0411}, {"ko", 0x0412},    {"zh_CN", 0x0804},
    {"zh_TW", 0x0404}, {"zh", 0x0804},    {"lt", 0x0427}, {"lv", 0x0426},    {"et", 0x0425},
    {"sr", 0x081A},    {"hr", 0x041A},    {"sl", 0x0424}, {"kk", 0x043F},    {"ka", 0x0437},
};

bool copyRecursively(const QString& from, const QString& to) {
    const QFileInfo fi(from);
    if (fi.isDir()) {
        if (!QDir().mkpath(to))
            return false;
        bool ok = true;
        const QStringList entries =
            QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& e : entries)
            ok = copyRecursively(from + '/' + e, to + '/' + e) && ok;
        return ok;
    }
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return false;
    return QFile::copy(from, to);
}

bool deleteNow(const QString& path) {
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// Moves a file or folder into the user's freedesktop trash ($XDG_DATA_HOME/Trash), with the
// .trashinfo record that file managers use to restore it.
bool moveToTrash(const QString& path) {
    const QString trash = XdgDataHome() + "/Trash";
    if (!QDir().mkpath(trash + "/files") || !QDir().mkpath(trash + "/info"))
        return false;
    QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo fi(path);
    const QString base = fi.fileName();
    QString name = base;
    for (int n = 2; QFileInfo::exists(trash + "/files/" + name) ||
                    QFileInfo::exists(trash + "/info/" + name + ".trashinfo");
         ++n)
        name = QStringLiteral("%1.%2").arg(base).arg(n);
    const QByteArray info =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(fi.absoluteFilePath(), "/") +
        "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    if (!WriteFileAtomically(trash + "/info/" + name + ".trashinfo", info))
        return false;
    if (QFile::rename(fi.absoluteFilePath(), trash + "/files/" + name))
        return true;
    QFile::remove(trash + "/info/" + name + ".trashinfo");
    return false;
}

bool processMatches(const TProcessInfo& p, const QString& given, bool compareFullPaths) {
    const QStringList names = LinuxProgramNames(given);
    if (!names.contains(p.ExeName.toLower()))
        return false;
    if (!compareFullPaths)
        return true;
    const QString wanted = QFileInfo(given).canonicalFilePath();
    const QString actual = p.ExePath.isEmpty() ? p.ExeName : QFileInfo(p.ExePath).canonicalFilePath();
    return !wanted.isEmpty() && QString::compare(wanted, actual, Qt::CaseInsensitive) == 0;
}
} // namespace

TWindowsVersion ComputeWindowsVersion(const TOSVersionInfo& v) {
    TWindowsVersion code = wvUnknown;
    uint32_t required = 0;
    if (!v.NTPlatform) {
        if (v.Major == 4 && v.Minor == 0) {
            code = v.ServiceText == "B" ? wvWin95OSR2 : wvWin95;
            required = code == wvWin95OSR2 ? 1111 : 0;
        } else if (v.Major == 4 && v.Minor == 10) {
            code = v.ServiceText == "A" ? wvWin98SE : wvWin98;
            required = code == wvWin98SE ? 2222 : 1998;
        } else if (v.Major == 4 && v.Minor == 90) {
            code = wvWinME;
            required = 3000;
        }
        if (required != 0 && (v.Build & 0xFFFF) != required)
            return wvUnknown;
        return code;
    }
    if (v.Major == 3) {
        code = wvWinNT3;
    } else if (v.Major == 4) {
        code = wvWinNT4;
        required = 1381;
    } else if (v.Major == 5 && v.Minor == 0) {
        code = wvWin2000;
        required = 2195;
    } else if (v.Major == 5) {
        code = wvWinXP;
        required = 2600;
    } else if (v.Major >= 6) {
        code = wvWinVista;
    }
    if (required != 0 && v.Build != required)
        return wvUnknown;
    return code;
}

bool ComputeIsWinXPOrLater(const TOSVersionInfo& info, TWindowsVersion code) {
    return info.NTPlatform && code != wvWinNT3 && code != wvWinNT4 && code != wvWin2000;
}

TOSVersionInfo HostVersionInfo() {
    return TOSVersionInfo{true, 6, 1, 7601, QStringLiteral("Service Pack 1")};
}

void InitWindowsVersion() {
    std::call_once(g_versionOnce, [] {
        const TOSVersionInfo info = HostVersionInfo();
        g_version = ComputeWindowsVersion(info);
        g_isWinXPOrLater = ComputeIsWinXPOrLater(info, g_version);
    });
}

TWindowsVersion WindowsVersion() {
    InitWindowsVersion();
    return g_version;
}

bool IsWinXPOrLater() {
    InitWindowsVersion();
    return g_isWinXPOrLater;
}

QString WindowsVersionName(TWindowsVersion code) {
    static const char* const names[] = {"Unknown",     "Windows95",  "Windows95OSR2", "Windows98",
                                        "Windows98SE", "WindowsNT3", "WindowsNT4",    "Windows2000",
                                        "WindowsME",   "WindowsXP",  "WindowsVista"};
    return code <= wvWinVista ? QString::fromLatin1(names[code]) : QStringLiteral("Unknown");
}

QString GetWindowsVersionName() {
    return WindowsVersionName(WindowsVersion());
}

bool CopyFilesShell(const QString& source, const QString& destination, bool) {
    if (source.endsWith('*')) {
        const QString folder = QFileInfo(source).absolutePath();
        if (!QFileInfo(folder).isDir())
            return false;
        if (!QDir().mkpath(destination))
            return false;
        bool ok = true;
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& e : entries)
            ok = copyRecursively(folder + '/' + e, destination + '/' + e) && ok;
        return ok;
    }
    if (!QFileInfo::exists(source))
        return false;
    QString target = destination;
    if (QFileInfo(destination).isDir() && !QFileInfo(source).isDir())
        target = destination + '/' + QFileInfo(source).fileName();
    return copyRecursively(source, target);
}

bool DeleteFilesShell(const QString& path, bool, bool allowUndo) {
    const QFileInfo fi(path);
    if (!fi.exists() && !fi.isSymLink())
        return false;
    if (allowUndo) {
        // Undo was asked for: a file that cannot go to the trash is kept, never deleted for good.
        if (moveToTrash(path))
            return true;
        ErrorLog(QStringLiteral("DeleteFilesShell"),
                 QStringLiteral("%1 could not be moved to the trash and was kept").arg(path));
        return false;
    }
    return deleteNow(path);
}

QString GetTempDirW() {
    return GetTempDir();
}

QString GetLocaleInfoString(uint32_t infoType) {
    const QLocale loc = QLocale::system();
    switch (infoType) {
    case LOCALE_ILANGUAGE: {
        LANGID id = LanguageIdFromLocaleName(loc.name());
        return QString::asprintf("%04x", id ? id : 0x0409);
    }
    case LOCALE_SNATIVELANGNAME:
        return loc.nativeLanguageName();
    case LOCALE_SDECIMAL:
        return loc.decimalPoint();
    case LOCALE_STIME:
        return QStringLiteral(":");
    case LOCALE_SENGLANGUAGE:
        return QLocale::languageToString(loc.language());
    case LOCALE_SISO639LANGNAME:
        return loc.name().section('_', 0, 0);
    case LOCALE_SISO3166CTRYNAME:
        return loc.name().section('_', 1, 1);
    default:
        return QString();
    }
}

LANGID LanguageIdFromLocaleName(const QString& localeName) {
    QString name = localeName.section('.', 0, 0).section('@', 0, 0).replace('-', '_');
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return 0;
    const QString lang = name.section('_', 0, 0).toLower();
    const QString region = name.section('_', 1, 1).toUpper();
    const QString full = region.isEmpty() ? lang : lang + '_' + region;
    for (const LangEntry& e : kLanguages)
        if (full == QLatin1String(e.name))
            return e.id;
    for (const LangEntry& e : kLanguages)
        if (lang == QLatin1String(e.name))
            return e.id;
    return 0;
}

QString LocaleNameFromLanguageId(LANGID id) {
    for (const LangEntry& e : kLanguages)
        if (e.id == id)
            return QString::fromLatin1(e.name);
    // A sub-language we do not list still names its primary language.
    for (const LangEntry& e : kLanguages)
        if ((e.id & 0x3FF) == (id & 0x3FF))
            return QString::fromLatin1(e.name).section('_', 0, 0);
    return QString();
}

bool TryGetUserDefaultUILanguage(LANGID& language) {
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = QString::fromLocal8Bit(qgetenv(var));
        if (value.isEmpty())
            continue;
        // LANGUAGE may list several, separated by ':'.
        const LANGID id = LanguageIdFromLocaleName(value.section(':', 0, 0));
        if (id != 0) {
            language = id;
            return true;
        }
    }
    return false;
}

void GetFixedFileVersionInfo(const QString& fileName, TVSFixedFileInfo& info) {
    info = TVSFixedFileInfo{};
    const QFileInfo fi(fileName);
    if (!fi.exists() || fi.canonicalPath() != QFileInfo(ProgramFolder()).canonicalFilePath())
        return;
    info.dwSignature = 0xFEEF04BD;
    info.dwStrucVersion = 0x00010000;
    info.dwFileVersionMS = uint32_t(QUARN_VERSION_MAJOR) << 16 | uint32_t(QUARN_VERSION_MINOR);
    info.dwFileVersionLS = uint32_t(QUARN_VERSION_PATCH) << 16;
    info.dwProductVersionMS = info.dwFileVersionMS;
    info.dwProductVersionLS = info.dwFileVersionLS;
    info.dwFileOS = 0x00040004; // VOS_NT_WINDOWS32
    info.dwFileType = 1;        // VFT_APP
}

QString GetProcessExePath(qint64 pid) {
    const TProcessInfo p = FindProcess(pid);
    if (p.Pid == 0)
        return QString();
    return p.ExePath.isEmpty() ? p.ExeName : p.ExePath;
}

bool IsProcessRunning(const QString& nameOrPath, bool compareFullPaths) {
    return OpenProcessByExeName(nameOrPath, compareFullPaths) != 0;
}

qint64 OpenProcessByExeName(const QString& nameOrPath, bool compareFullPaths) {
    if (nameOrPath.isEmpty())
        return 0;
    for (const TProcessInfo& p : EnumerateProcesses())
        if (processMatches(p, nameOrPath, compareFullPaths))
            return p.Pid;
    return 0;
}

QByteArray ReadFileToString(const QString& fileName) {
    return ReadWholeFile(fileName).value_or(QByteArray());
}

bool WriteStringToFile(const QString& fileName, const QByteArray& data) {
    return WriteFileAtomically(fileName, data);
}
