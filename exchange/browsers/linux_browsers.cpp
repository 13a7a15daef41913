#include "exchange/browsers/linux_browsers.h"

#include "common/base/logger.h"
#include "exchange/browsers/browser_utils.h"
#include "platform/firefox_profiles.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace {
thread_local const TBrowserQueryStop* tQueryStop = nullptr;
} // namespace

TBrowserQueryStop::TBrowserQueryStop(std::function<bool()> Stopped)
    : FStopped(std::move(Stopped)), FOuter(tQueryStop) {
    tQueryStop = this;
}

TBrowserQueryStop::~TBrowserQueryStop() {
    tQueryStop = FOuter;
}

bool TBrowserQueryStop::StopRequested() {
    return tQueryStop && tQueryStop->FStopped && tQueryStop->FStopped();
}

namespace {

QString existingFolder(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return QString();
    return IncludeTrailingPathDelimiter(path);
}

// A profile name from a browser's own file becomes a folder name: one plain element only.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
           !name.contains(QChar(0));
}

QStringList envList(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return (value.isEmpty() ? fallback : value).split(':', Qt::SkipEmptyParts);
}

// The first entry of a desktop-entry list ("a.desktop;b.desktop;").
QString firstEntry(const QString& list) {
    for (const QString& part : list.split(';', Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            return part.trimmed();
    return QString();
}

QString defaultFromMimeApps() {
    QStringList files{XdgConfigHome() + "/mimeapps.list"};
    for (const QString& dir : envList("XDG_CONFIG_DIRS", "/etc/xdg"))
        files << dir + "/mimeapps.list";
    files << XdgDataHome() + "/applications/mimeapps.list";
    for (const QString& dir : envList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        files << dir + "/applications/mimeapps.list";
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile())
            continue;
        const QString entry =
            firstEntry(TIniFile(file).ReadString("Default Applications", "x-scheme-handler/http", ""));
        if (!entry.isEmpty())
            return entry;
    }
    return QString();
}

QString defaultFromXdgSettings() {
    const QString program = QStandardPaths::findExecutable("xdg-settings");
    if (program.isEmpty() || TBrowserQueryStop::StopRequested())
        return QString();
    QProcess p;
    p.setProgram(program);
    p.setArguments({"get", "default-web-browser"});
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    // Up to 10 s, in short steps so that a stop is seen.
    QElapsedTimer waited;
    waited.start();
    while (!p.waitForFinished(100) && p.state() != QProcess::NotRunning) {
        const bool stopped = TBrowserQueryStop::StopRequested();
        if (stopped || waited.elapsed() >= 10000) {
            p.kill();
            p.waitForFinished(2000);
            if (!stopped)
                ErrorLog("TLinuxBrowsers.DefaultBrowser", "xdg-settings did not answer");
            return QString();
        }
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    const QString answer = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // One desktop entry name, nothing else.
    if (!answer.endsWith(".desktop") || answer.contains('/') || answer.contains('\n'))
        return QString();
    return answer;
}

} // namespace

QString LinuxFirefoxProfileFolder() {
    const auto isDir = [](const QString& path) { return QFileInfo(path).isDir(); };
    for (const QString& dir : FirefoxProfileIniFolders()) {
        const QString folder = existingFolder(FirefoxProfileFromIni(dir + "/profiles.ini", isDir));
        if (!folder.isEmpty())
            return folder;
    }
    return QString();
}

QString LinuxChromeProfileFolder(TLinuxBrowser Browser) {
    QString base;
    if (Browser == TLinuxBrowser::Chromium)
        base = XdgConfigHome() + "/chromium";
    else if (Browser == TLinuxBrowser::GoogleChrome)
        base = XdgConfigHome() + "/google-chrome";
    else
        return QString();
    QFile state(base + "/Local State");
    if (state.open(QIODevice::ReadOnly) && state.size() < 64 * 1024 * 1024) {
        const QJsonDocument doc = QJsonDocument::fromJson(state.readAll());
        const QString last = doc.object().value("profile").toObject().value("last_used").toString();
        if (isPlainName(last)) {
            const QString folder = existingFolder(base + "/" + last);
            if (!folder.isEmpty())
                return folder;
        } else if (!last.isEmpty()) {
            ErrorLog("TLinuxBrowsers.ChromeProfileFolder", "profile name ignored: " + last.left(200));
        }
    }
    return existingFolder(base + "/Default");
}

QString LinuxBrowserProgram(TLinuxBrowser Browser) {
    QStringList names;
    switch (Browser) {
    case TLinuxBrowser::Firefox:
        names = {"firefox", "firefox-esr"};
        break;
    case TLinuxBrowser::Chromium:
        names = {"chromium", "chromium-browser"};
        break;
    case TLinuxBrowser::GoogleChrome:
        names = {"google-chrome", "google-chrome-stable"};
        break;
    case TLinuxBrowser::Opera:
        names = {"opera"};
        break;
    case TLinuxBrowser::Unknown:
        return QString();
    }
    for (const QString& name : names) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

QString LinuxDefaultBrowserDesktopId() {
    const QString answer = defaultFromXdgSettings();
    return answer.isEmpty() ? defaultFromMimeApps() : answer;
}

TLinuxBrowser LinuxBrowserOfName(const QString& Name) {
    const QString name = QFileInfo(Name).fileName();
    if (name.contains(QLatin1String("firefox"), Qt::CaseInsensitive))
        return TLinuxBrowser::Firefox;
    if (name.contains(QLatin1String("chromium"), Qt::CaseInsensitive))
        return TLinuxBrowser::Chromium;
    if (name.contains(QLatin1String("chrome"), Qt::CaseInsensitive))
        return TLinuxBrowser::GoogleChrome;
    if (name.contains(QLatin1String("opera"), Qt::CaseInsensitive))
        return TLinuxBrowser::Opera;
    return TLinuxBrowser::Unknown;
}

TLinuxBrowser LinuxDefaultBrowser() {
    return LinuxBrowserOfName(LinuxDefaultBrowserDesktopId());
}

int LinuxDefaultBrowserKind() {
    return LinuxBrowserKind(LinuxDefaultBrowser());
}

int LinuxBrowserKind(TLinuxBrowser Browser) {
    switch (Browser) {
    case TLinuxBrowser::Firefox: {
        const QVersionNumber version = GetBrowserProgramVersion(LinuxBrowserProgram(TLinuxBrowser::Firefox));
        return !version.isNull() && version.majorVersion() < 3 ? 2 : 3;
    }
    case TLinuxBrowser::Opera:
        return 4;
    default:
        return 1;
    }
}
