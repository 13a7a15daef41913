#include "installer/chrome_buttons.h"

#include "common/base/logger.h"
#include "exchange/browsers/linux_browsers.h"
#include "installer/installer_helpers.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <vector>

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
    if (!exists && !MakeFolder(QFileInfo(path).absolutePath(), 0700)) {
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

struct TPackage {
    const char* FixedId;
    const char* File;
};
const TPackage OpenPackage{ChromeOpenExtensionId, "OpenQrn.crx"};
const TPackage OpenNewTabPackage{ChromeOpenNewTabExtensionId, "OpenQrnNewPage.crx"};
const TPackage AddPackage{ChromeAddExtensionId, "AddToQrn.crx"};

std::string IdOf(const TPackage& package) {
    const QString id = ChromeExtensionIdOfPackage(PackagePath(package.File));
    return id.isEmpty() ? std::string(package.FixedId) : id.toStdString();
}

// Every id an install may have written: the packages' and the fixed ones.
std::vector<std::string> OurIds() {
    std::vector<std::string> ids;
    for (const TPackage* p : {&AddPackage, &OpenPackage, &OpenNewTabPackage}) {
        ids.push_back(p->FixedId);
        const std::string id = IdOf(*p);
        if (id != p->FixedId)
            ids.push_back(id);
    }
    return ids;
}

void AddChromeExtensionsToJson(TJson& doc, bool newTab) {
    auto put = [&doc](const TPackage& package) {
        TJson& entry = doc[IdOf(package)];
        const char* const file = package.File;
        if (!entry.is_object())
            entry = TJson::object();
        entry["external_crx"] = PackagePath(file).toStdString();
        entry["external_version"] = ChromeExtensionVersion;
    };
    put(newTab ? OpenNewTabPackage : OpenPackage);
    put(AddPackage);
}

void RemoveChromeExtensionsFromJson(TJson& doc) {
    for (const std::string& id : OurIds())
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
    const QString open = OpenPageAddress();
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
    if (JsonString(doc, "homepage").compare(OpenPageAddress(), Qt::CaseInsensitive) == 0)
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
    const std::vector<std::string> ours = OurIds();
    for (const auto& item : doc.items()) {
        if (std::find(ours.begin(), ours.end(), item.key()) == ours.end())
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

QString ChromeExtensionIdOfPackage(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray start = f.read(12);
    if (start.size() != 12 || !start.startsWith("Cr24") ||
        qFromLittleEndian<quint32>(start.constData() + 4) != 3)
        return QString();
    const quint32 headerSize = qFromLittleEndian<quint32>(start.constData() + 8);
    if (headerSize > 1024 * 1024)
        return QString();
    const QByteArray header = f.read(headerSize);
    if (header.size() != qsizetype(headerSize))
        return QString();
    // Protocol-buffer fields: the signed data is field 10000, the crx id its field 1.
    auto field = [](const QByteArray& message, quint64 wanted) -> std::optional<QByteArray> {
        qsizetype at = 0;
        auto varint = [&message, &at](quint64& value) {
            value = 0;
            for (int shift = 0; shift < 64; shift += 7) {
                if (at >= message.size())
                    return false;
                const auto byte = quint8(message.at(at++));
                value |= quint64(byte & 0x7F) << shift;
                if (!(byte & 0x80))
                    return true;
            }
            return false;
        };
        while (at < message.size()) {
            quint64 key = 0;
            quint64 length = 0;
            if (!varint(key))
                return std::nullopt;
            switch (key & 7) {
            case 0:
                if (!varint(length))
                    return std::nullopt;
                continue;
            case 1:
                at += 8;
                continue;
            case 5:
                at += 4;
                continue;
            case 2:
                if (!varint(length) || length > quint64(message.size() - at))
                    return std::nullopt;
                if ((key >> 3) == wanted)
                    return message.mid(at, qsizetype(length));
                at += qsizetype(length);
                continue;
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    };
    const std::optional<QByteArray> signedData = field(header, 10000);
    const std::optional<QByteArray> crxId = signedData ? field(*signedData, 1) : std::nullopt;
    if (!crxId || crxId->size() != 16)
        return QString();
    QString id;
    for (const char byte : *crxId) {
        id += QLatin1Char(char('a' + ((quint8(byte) >> 4) & 0xF)));
        id += QLatin1Char(char('a' + (quint8(byte) & 0xF)));
    }
    return id;
}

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
        if (profile.isEmpty() || !QFileInfo(profile + QStringLiteral("Preferences")).isFile())
            continue;
        // "Local State" names the profile: one that resolves outside the user's home and the
        // browsers' own folders is refused.
        const QStringList allowed = HomeFolders() << XdgConfigHome() + QStringLiteral("/chromium")
                                                  << XdgConfigHome() + QStringLiteral("/google-chrome");
        if (IsConfined(profile + QStringLiteral("Preferences"), allowed,
                       QStringLiteral("TChromeButtons.PreferencesFiles")))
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
