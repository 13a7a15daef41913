#include "installer/chrome_buttons.h"

#include "common/base/logger.h"
#include "exchange/browsers/linux_browsers.h"
#include "installer/installer_helpers.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

using TJson = nlohmann::ordered_json;

namespace {

const char* const ExtensionsFile = "external_extensions.json";
constexpr qint64 MaxJsonFileSize = 64 * 1024 * 1024;

QString JsonString(const TJson& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

// Reads path as a JSON object (an empty one when missing and create is set), lets change edit it
// and writes it back only when it changed. A file that does not parse is left alone (logged).
void EditJsonFile(const QString& path, bool create, const std::function<void(TJson&)>& change) {
    TJson doc = TJson::object();
    const bool exists = QFileInfo(path).isFile();
    if (!exists && !create)
        return;
    if (exists) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.size() > MaxJsonFileSize) {
            ErrorLog(QStringLiteral("TChromeButtons.EditJsonFile"),
                     QStringLiteral("%1 cannot be read").arg(path));
            return;
        }
        const QByteArray bytes = f.readAll();
        doc = TJson::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            ErrorLog(QStringLiteral("TChromeButtons.EditJsonFile"),
                     QStringLiteral("%1 is not a JSON object; it is left as it is").arg(path));
            return;
        }
    }
    const TJson before = doc;
    change(doc);
    if (exists && doc == before)
        return;
    if (!exists && !QDir().mkpath(QFileInfo(path).absolutePath())) {
        ErrorLog(QStringLiteral("TChromeButtons.EditJsonFile"),
                 QStringLiteral("%1 cannot be made").arg(path));
        return;
    }
    const std::string text = doc.dump(3, ' ', true);
    WriteFileReplacing(path, QByteArray::fromStdString(text));
}

QString PackagePath(const char* package) {
    return ProgramFolder() + QStringLiteral("Quarnkit/ChromeExtensions/") + QLatin1String(package);
}

void AddChromeExtensionsToJson(TJson& doc, bool newTab) {
    auto put = [&doc](const char* id, const char* package) {
        TJson& entry = doc[id];
        if (!entry.is_object())
            entry = TJson::object();
        entry["external_crx"] = PackagePath(package).toStdString();
        entry["external_version"] = ChromeExtensionVersion;
    };
    if (newTab)
        put(ChromeOpenNewTabExtensionId, "OpenQrnNewPage.crx");
    else
        put(ChromeOpenExtensionId, "OpenQrn.crx");
    put(ChromeAddExtensionId, "AddToQrn.crx");
}

void RemoveChromeExtensionsFromJson(TJson& doc) {
    for (const char* id : {ChromeAddExtensionId, ChromeOpenExtensionId, ChromeOpenNewTabExtensionId})
        doc.erase(id);
}

// Puts the kept home page back; a profile that had none before gets none again.
void PutBackHomePage(TJson& doc) {
    const QString backup = JsonString(doc, "homepage_backup");
    if (backup.isEmpty())
        doc.erase("homepage");
    else
        doc["homepage"] = backup.toStdString();
    doc.erase("homepage_backup");
}

void SetChromeHomePage(TJson& doc, bool newTab) {
    const QString open = OnlineOpenPageAddress();
    const QString home = JsonString(doc, "homepage");
    const bool ours = home.compare(open, Qt::CaseInsensitive) == 0;
    if (newTab && !ours) {
        doc["homepage"] = open.toStdString();
        doc["homepage_backup"] = home.toStdString();
    } else if (!newTab && ours) {
        PutBackHomePage(doc);
    }
}

void RestoreChromeHomePage(TJson& doc) {
    if (JsonString(doc, "homepage").compare(OnlineOpenPageAddress(), Qt::CaseInsensitive) == 0)
        PutBackHomePage(doc);
    doc.erase("homepage_backup");
}

bool HoldsOnlyOurEntries(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxJsonFileSize)
        return false;
    const QByteArray bytes = f.readAll();
    const TJson doc = TJson::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.empty())
        return false;
    for (const auto& item : doc.items()) {
        const std::string& key = item.key();
        if (key != ChromeAddExtensionId && key != ChromeOpenExtensionId && key != ChromeOpenNewTabExtensionId)
            return false;
    }
    return true;
}

// The lock a running browser holds in its user-data folder.
QStringList ChromeLocks() {
    return {XdgConfigHome() + QStringLiteral("/chromium/SingletonLock"),
            XdgConfigHome() + QStringLiteral("/google-chrome/SingletonLock")};
}

QStringList ChromeProgramNames() {
    return LinuxProgramNames(QStringLiteral("chrome.exe"));
}

} // namespace

QStringList TChromeButtons::ExternalExtensionFiles(bool forInstall) const {
    QStringList files;
    const struct {
        TLinuxBrowser Browser;
        const char* Folder;
    } users[] = {{TLinuxBrowser::Chromium, "chromium"}, {TLinuxBrowser::GoogleChrome, "google-chrome"}};
    for (const auto& user : users) {
        const QString file = XdgConfigHome() + QLatin1Char('/') + QLatin1String(user.Folder) +
                             QStringLiteral("/External Extensions/") + QLatin1String(ExtensionsFile);
        if (QFileInfo(file).isFile() || (forInstall && !LinuxChromeProfileFolder(user.Browser).isEmpty()))
            files << file;
    }
    for (const QString& folder : SystemExtensionFolders) {
        const QString file = folder + QLatin1Char('/') + QLatin1String(ExtensionsFile);
        if (QFileInfo(file).isFile())
            files << file;
    }
    return files;
}

QStringList TChromeButtons::PreferencesFiles() {
    QStringList files;
    for (const TLinuxBrowser browser : {TLinuxBrowser::Chromium, TLinuxBrowser::GoogleChrome}) {
        const QString profile = LinuxChromeProfileFolder(browser);
        if (!profile.isEmpty() && QFileInfo(profile + QStringLiteral("Preferences")).isFile())
            files << profile + QStringLiteral("Preferences");
    }
    return files;
}

void TChromeButtons::InstallChromeExtensions(bool newTab) {
    try {
        const QStringList extensionFiles = ExternalExtensionFiles(true);
        const QStringList preferences = PreferencesFiles();
        if (extensionFiles.isEmpty() && preferences.isEmpty())
            return;
        const auto outcome = Prompt.WaitUntilClosed(ChromeProgramNames(), ChromeLocks(), [](const QString&) {
            return QStringLiteral("Please close Google Chrome and try again.");
        });
        if (outcome == TBrowserPrompt::Cancelled)
            return;
        for (const QString& file : extensionFiles) {
            const bool own = file.startsWith(XdgConfigHome() + QLatin1Char('/'));
            EditJsonFile(file, own, [newTab](TJson& doc) { AddChromeExtensionsToJson(doc, newTab); });
        }
        if (outcome == TBrowserPrompt::IgnoredRunning) {
            if (!preferences.isEmpty())
                ErrorLog(QStringLiteral("InstallChromeExtensions"),
                         QStringLiteral("The browser runs: its home page is left as it is"));
            return;
        }
        for (const QString& file : preferences)
            EditJsonFile(file, false, [newTab](TJson& doc) { SetChromeHomePage(doc, newTab); });
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InstallChromeExtensions"), e);
    }
}

void TChromeButtons::UninstallChromeExtensions() {
    try {
        for (const QString& file : ExternalExtensionFiles(false)) {
            // The user's own file that holds only our entries was made by the install: it goes.
            if (file.startsWith(XdgConfigHome() + QLatin1Char('/')) && HoldsOnlyOurEntries(file)) {
                RemovePathExactly(file);
                QDir().rmdir(QFileInfo(file).absolutePath());
                continue;
            }
            EditJsonFile(file, false, RemoveChromeExtensionsFromJson);
        }
        const QStringList preferences = PreferencesFiles();
        if (preferences.isEmpty())
            return;
        const QString running =
            Prompt.FindRunning ? Prompt.FindRunning(ChromeProgramNames(), ChromeLocks()) : QString();
        if (!running.isEmpty()) {
            ErrorLog(QStringLiteral("UninstallChromeExtensions"),
                     QStringLiteral("%1 runs: its home page is left as it is").arg(running));
            return;
        }
        for (const QString& file : preferences)
            EditJsonFile(file, false, RestoreChromeHomePage);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("UninstallChromeExtensions"), e);
    }
}
