#include "exchange/browsers/browser_utils.h"

#include "common/base/logger.h"
#include "exchange/browsers/linux_browsers.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString readDefaultValue(HKEY root, const QString& key) {
    try {
        TRegistry reg(root);
        if (!reg.OpenKeyReadOnly(key))
            return QString();
        return reg.ReadString(QString());
    } catch (const std::exception& e) {
        ErrorLog("TBrowsersUtils.ReadDefaultValue", e);
        return QString();
    }
}

QString readString(TRegistry& reg, const QString& name) {
    try {
        return reg.ReadString(name);
    } catch (const std::exception&) {
        return QString(); // a value of another type counts as missing
    }
}

// -1 when the value is missing or holds no number.
int readIntegerOrMinusOne(TRegistry& reg, const QString& name) {
    if (!reg.ValueExists(name))
        return -1;
    try {
        return reg.ReadInteger(name);
    } catch (const std::exception& e) {
        ErrorLog("TBrowsersUtils.GetIEHomePageSettings", name + ": " + QString::fromUtf8(e.what()));
        return -1;
    }
}

bool isSeparator(QChar c) {
    return c == '\\' || c == '/';
}

// The folder part of a path: everything up to and including its last "\", "/" or ":".
QString folderPart(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (isSeparator(path[i]) || path[i] == ':')
            return path.left(i + 1);
    return QString();
}

// The last element of a folder path, without separators.
QString lastElement(const QString& folder) {
    qsizetype end = folder.size();
    while (end > 0 && isSeparator(folder[end - 1]))
        --end;
    qsizetype start = end;
    while (start > 0 && !isSeparator(folder[start - 1]) && folder[start - 1] != ':')
        --start;
    return folder.mid(start, end - start);
}

QString withSeparator(const QString& folder) {
    if (folder.isEmpty() || isSeparator(folder.back()))
        return folder;
    return folder + '/';
}

} // namespace

QString GetIEExePath() {
    return readDefaultValue(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE");
}

QString GetFirefoxExePath() {
    return readDefaultValue(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe");
}

QString GetOperaFolder() {
    QString commandLine;
    try {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly("Software\\Opera Software"))
            return QString();
        // Looked for without regard to case, cut from the text as written: the folder is opened
        // later and file names keep their case.
        const QString v2 = readString(reg, "Last CommandLine v2");
        qsizetype at = -1;
        for (const char* name : {"\\opera.exe", "/opera.exe"}) {
            const qsizetype i = v2.indexOf(QLatin1String(name), 0, Qt::CaseInsensitive);
            if (i >= 0 && (at < 0 || i < at))
                at = i;
        }
        if (at >= 0)
            commandLine = v2.left(at + 10); // the length of "\\opera.exe"
        if (commandLine.isEmpty())
            commandLine = readString(reg, "Last CommandLine");
    } catch (const std::exception& e) {
        ErrorLog("TBrowsersUtils.GetOperaFolder", e);
        return QString();
    }
    return folderPart(commandLine);
}

void GetIEHomePageSettings(QString& StartPage, int& UseHomepageForNewTab, int& NewTabPageShow) {
    StartPage.clear();
    UseHomepageForNewTab = -1;
    NewTabPageShow = -1;
    try {
        TRegistry main(HKEY_CURRENT_USER);
        if (main.OpenKeyReadOnly("Software\\Microsoft\\Internet Explorer\\Main") &&
            main.ValueExists("Start Page"))
            StartPage = readString(main, "Start Page");
        TRegistry tabs(HKEY_CURRENT_USER);
        if (tabs.OpenKeyReadOnly("Software\\Microsoft\\Internet Explorer\\TabbedBrowsing")) {
            UseHomepageForNewTab = readIntegerOrMinusOne(tabs, "UseHomepageForNewTab");
            NewTabPageShow = readIntegerOrMinusOne(tabs, "NewTabPageShow");
        }
    } catch (const std::exception& e) {
        ErrorLog("TBrowsersUtils.GetIEHomePageSettings", e);
    }
}

int GetDefaultBrowserKind() {
    QString command;
    try {
        TRegistry reg(HKEY_CLASSES_ROOT);
        if (!reg.OpenKeyReadOnly("http\\shell\\open\\command"))
            return 1;
        command = readString(reg, QString());
    } catch (const std::exception& e) {
        ErrorLog("TBrowsersUtils.GetDefaultBrowserKind", e);
        return 1;
    }
    const qsizetype exe = command.indexOf(QLatin1String(".exe"), 0, Qt::CaseInsensitive);
    if (exe < 0)
        return 1;
    QString program = command.left(exe) + ".exe";
    if (program.startsWith('"'))
        program.remove(0, 1);
    if (program.contains(QLatin1String("iexplore.exe"), Qt::CaseInsensitive))
        return 1;
    if (program.contains(QLatin1String("opera.exe"), Qt::CaseInsensitive))
        return 4;
    if (program.contains(QLatin1String("firefox.exe"), Qt::CaseInsensitive))
        return GetBrowserProgramVersion(program).majorVersion() >= 3 ? 3 : 2;
    return 1;
}

QString GetFirefoxProfileFolder() {
    const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
    if (appData.isEmpty())
        return QString();
    const QString firefox = IncludeTrailingPathDelimiter(appData) + "Mozilla/Firefox/";
    if (!QFileInfo(firefox).isDir())
        return QString();
    TIniFile ini(firefox + "profiles.ini");
    QString path = ini.ReadString("Profile0", "Path", "");
    const int relative = ini.ReadInteger("Profile0", "IsRelative", 0);
    if (path.isEmpty())
        return QString();
    path.replace('\\', '/');
    // Callers append file names, so an absolute folder ends with a separator as well.
    const QString folder = relative <= 0 ? withSeparator(path) : withSeparator(firefox + path);
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString GetOperaProfileFolder() {
    const QString folder = GetOperaFolder();
    bool newLayout = false;
    bool singleUser = false;
    if (!folder.isEmpty()) {
        const QString prefs = folder + "operaprefs_default.ini";
        newLayout = QFileInfo(prefs).isFile();
        const QString ini = newLayout ? prefs : folder + "operadef6.ini";
        singleUser = TIniFile(ini).ReadString("System", "Multi User", "1").startsWith('0');
    }
    QString candidate;
    if (singleUser) {
        candidate = folder + "Profile/";
    } else {
        const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
        if (appData.isEmpty())
            return QString();
        candidate = IncludeTrailingPathDelimiter(appData) + "Opera/" + lastElement(folder) +
                    (newLayout ? "/" : "/Profile/");
    }
    return QFileInfo(candidate).isDir() ? candidate : QString();
}

QVersionNumber GetBrowserProgramVersion(const QString& ProgramFile) {
    if (ProgramFile.isEmpty())
        return QVersionNumber();
    QFileInfo program(ProgramFile);
    if (!program.exists())
        return QVersionNumber();
    const QString real = program.canonicalFilePath();
    const QString ini = QFileInfo(real.isEmpty() ? ProgramFile : real).absolutePath() + "/application.ini";
    if (!QFileInfo(ini).isFile())
        return QVersionNumber();
    return QVersionNumber::fromString(TIniFile(ini).ReadString("App", "Version", ""));
}

QString FindFirefoxProfileFolder() {
    const QString folder = GetFirefoxProfileFolder();
    return folder.isEmpty() ? LinuxFirefoxProfileFolder() : folder;
}

QString FindFirefoxProgram() {
    const QString program = GetFirefoxExePath();
    if (!program.isEmpty() && QFileInfo(program).isExecutable())
        return program;
    return LinuxBrowserProgram(TLinuxBrowser::Firefox);
}

int FindDefaultBrowserKind() {
    if (TRegistry(HKEY_CLASSES_ROOT).KeyExists("http\\shell\\open\\command"))
        return GetDefaultBrowserKind();
    return LinuxDefaultBrowserKind();
}
