#include "installer/ie_buttons.h"

#include "common/base/logger.h"
#include "exchange/browsers/browser_utils.h"
#include "installer/browser_files.h"
#include "installer/installer_helpers.h"
#include "installer/service_installation.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdio>
#include <utility>

namespace {

const char* const ExtensionsKey = "\\Software\\Microsoft\\Internet Explorer\\Extensions";
const char* const CommandBarKey = "\\Software\\Microsoft\\Internet Explorer\\LowRegistry\\CommandBar";
const char* const MainKey = "\\Software\\Microsoft\\Internet Explorer\\Main";
const char* const TabbedKey = "\\Software\\Microsoft\\Internet Explorer\\TabbedBrowsing";
const char* const ButtonHandlerClass = "{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}";
const char* const AddInClass = "{DC8DD02C-C44B-47EE-8558-F1C17307A79A}";
// The Linux name of the add-in's library ("Quarnclip.dll").
const char* const AddInLibrary = "libQuarnclip.so";
// The open button's script: it opens the manager's page (no library of its own).
const char* const OpenScript = "OpenQRN.js";
// Marks, in a key of Internet Explorer's settings, the values an install wrote where the user
// had none: uninstalling deletes them instead of restoring a backup.
const char* const AbsentBackups = "_QN_Absent";

// Renames a value when it exists and the new name does not; errors are logged and ignored.
void RenameValue(TRegistry& reg, const QString& from, const QString& to) {
    try {
        if (!reg.ValueExists(from) || reg.ValueExists(to))
            return;
        switch (reg.GetDataType(from)) {
        case rdString:
            reg.WriteString(to, reg.ReadString(from));
            break;
        case rdExpandString:
            reg.WriteExpandString(to, reg.ReadString(from));
            break;
        case rdInteger:
            reg.WriteInteger(to, reg.ReadInteger(from));
            break;
        case rdMultiString:
            reg.WriteMultiString(to, reg.ReadMultiString(from));
            break;
        default:
            reg.WriteBinaryData(to, reg.ReadBinaryData(from));
            break;
        }
        reg.DeleteValue(from);
    } catch (const ERegistryException& e) {
        ErrorLog(QStringLiteral("SetIEHomePageSettings"), e.Message());
    }
}

// A button runs either a class of an in-process server (extensionClass) or a script.
void WriteButtonKey(const QString& id, const QString& caption, const QString& extensionClass,
                    const QString& script, const QString& icon) {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(QLatin1String(ExtensionsKey) + QLatin1Char('\\') + id, true))
        return;
    reg.WriteString(QStringLiteral("ButtonText"), caption);
    reg.WriteString(QStringLiteral("CLSID"), QLatin1String(ButtonHandlerClass));
    for (const auto& [name, value] : {std::pair{QStringLiteral("ClsidExtension"), extensionClass},
                                      std::pair{QStringLiteral("Script"), script}}) {
        if (!value.isEmpty())
            reg.WriteString(name, value);
        else if (reg.ValueExists(name))
            reg.DeleteValue(name);
    }
    reg.WriteString(QStringLiteral("Default Visible"), QStringLiteral("Yes"));
    reg.WriteString(QStringLiteral("HotIcon"), icon);
    reg.WriteString(QStringLiteral("Icon"), icon);
}

void WriteLanguageCaptions(const TInstallerLanguages& languages) {
    for (int i = 0; i < languages.Files.size(); ++i) {
        if (languages.Files.at(i).LangId == 1033)
            continue;
        TInstallerLanguages one = languages;
        if (!one.LoadButtonCaptions(i))
            continue;
        const QString sub =
            QStringLiteral("lang") + QStringLiteral("%1")
                                         .arg(quint16(languages.Files.at(i).LangId), 4, 16, QLatin1Char('0'))
                                         .toUpper();
        const struct {
            const char* Id;
            QString Caption;
        } buttons[] = {{IEOpenButtonId, one.OpenCaption}, {IEAddButtonId, one.AddCaption}};
        for (const auto& b : buttons) {
            TRegistry reg(HKEY_LOCAL_MACHINE);
            if (reg.OpenKey(QLatin1String(ExtensionsKey) + QLatin1Char('\\') + QLatin1String(b.Id) +
                                QLatin1Char('\\') + sub,
                            true))
                reg.WriteString(QStringLiteral("ButtonText"), b.Caption);
        }
    }
}

} // namespace

int GetIEButtonId(const QString& extensionId, int base) {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(QLatin1String(ExtensionsKey)))
        return -1;
    const QStringList names = reg.GetKeyNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(extensionId, Qt::CaseInsensitive) == 0)
            return i + base;
    return -1;
}

void DeleteIEExtSettings(const QString& extensionId) {
    TRegistry reg(HKEY_CURRENT_USER);
    const QString key =
        QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Settings\\") + extensionId;
    if (reg.KeyExists(key))
        reg.DeleteKey(key);
}

int GetIEMajorVersion() {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Microsoft\\Internet Explorer")))
        return 0;
    const QString version = reg.ReadString(QStringLiteral("Version"));
    const qsizetype dot = version.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    bool ok = false;
    const int major = version.left(dot).toInt(&ok);
    return ok ? major : 0;
}

bool PlaceIEButton(int base, const QString& valueName, const QString& extensionId) {
    const int id = GetIEButtonId(extensionId, base);
    if (id < 0)
        return false;
    DeleteIEExtSettings(extensionId);
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(QLatin1String(CommandBarKey), false))
        return false;
    // The whole value, however many ids it holds.
    if (!reg.ValueExists(valueName))
        return false;
    QByteArray data;
    try {
        data = reg.ReadBinaryData(valueName);
    } catch (const ERegistryException& e) {
        ErrorLog(QStringLiteral("PlaceIEButton"), e.Message());
        return false;
    }
    if (data.size() < 4)
        return false;
    QList<quint32> ids;
    for (qsizetype at = 0; at + 4 <= data.size(); at += 4)
        ids << qFromLittleEndian<quint32>(data.constData() + at);
    ids.removeOne(quint32(id));
    ids.prepend(quint32(id));
    QByteArray out(ids.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < ids.size(); ++i)
        qToLittleEndian<quint32>(ids.at(i), out.data() + i * 4);
    reg.WriteBinaryData(valueName, out);
    return true;
}

bool AddIEButtonToToolbar(const QString& extensionId) {
    bool result = PlaceIEButton(271, QStringLiteral("ButtonLayout"), extensionId);
    const int version = GetIEMajorVersion();
    if (version == 0 || version == 8)
        result = PlaceIEButton(360, QStringLiteral("CommandBandLayout"), extensionId);
    return result;
}

namespace {

// Keeps the user's value name as name + "_QN" before an install changes it. A value the user did
// not have is listed in AbsentBackups instead. An existing backup (or listing) is never replaced:
// it holds what the user had before the first install.
void BackUpValue(TRegistry& reg, const QString& name) {
    const QString backup = name + QStringLiteral("_QN");
    QStringList absent = reg.ValueExists(QLatin1String(AbsentBackups))
                             ? reg.ReadMultiString(QLatin1String(AbsentBackups))
                             : QStringList();
    if (reg.ValueExists(backup) || absent.contains(name, Qt::CaseInsensitive))
        return;
    if (reg.ValueExists(name)) {
        RenameValue(reg, name, backup);
    } else {
        absent << name;
        reg.WriteMultiString(QLatin1String(AbsentBackups), absent);
    }
}

// Puts back what BackUpValue kept: the backup's value, or no value when the user had none.
void RestoreValue(TRegistry& reg, const QString& name) {
    const QString backup = name + QStringLiteral("_QN");
    if (reg.ValueExists(backup)) {
        if (reg.ValueExists(name))
            reg.DeleteValue(name);
        RenameValue(reg, backup, name);
        return;
    }
    if (!reg.ValueExists(QLatin1String(AbsentBackups)))
        return;
    QStringList absent = reg.ReadMultiString(QLatin1String(AbsentBackups));
    if (absent.removeAll(name) == 0)
        return;
    if (reg.ValueExists(name))
        reg.DeleteValue(name);
    if (absent.isEmpty())
        reg.DeleteValue(QLatin1String(AbsentBackups));
    else
        reg.WriteMultiString(QLatin1String(AbsentBackups), absent);
}

} // namespace

void SetIEHomePageSettings(const QString& startPage, int useHomepageForNewTab, int newTabPageShow,
                           bool backupStartPage, bool backupNewTab) {
    TRegistry main(HKEY_CURRENT_USER);
    if (main.OpenKey(QLatin1String(MainKey), true)) {
        if (backupStartPage)
            BackUpValue(main, QStringLiteral("Start Page"));
        main.WriteString(QStringLiteral("Start Page"), startPage);
    }
    TRegistry tabs(HKEY_CURRENT_USER);
    if (tabs.OpenKey(QLatin1String(TabbedKey), true)) {
        if (backupNewTab) {
            BackUpValue(tabs, QStringLiteral("UseHomepageForNewTab"));
            BackUpValue(tabs, QStringLiteral("NewTabPageShow"));
        }
        tabs.WriteInteger(QStringLiteral("UseHomepageForNewTab"), useHomepageForNewTab);
        tabs.WriteInteger(QStringLiteral("NewTabPageShow"), newTabPageShow);
    }
}

void SetIEHomePage(bool newTab) {
    if (!newTab)
        return;
    QString startPage;
    int useHomepage = -1;
    int newTabShow = -1;
    GetIEHomePageSettings(startPage, useHomepage, newTabShow);
    const QString open = OpenPageAddress();
    const bool backupStartPage = !startPage.toLower().contains(open.toLower());
    const bool backupNewTab = !(useHomepage == 1 && newTabShow == 1);
    SetIEHomePageSettings(open, 1, 1, backupStartPage, backupNewTab);
}

void RestoreIEHomePageSettings() {
    try {
        TRegistry main(HKEY_CURRENT_USER);
        if (main.OpenKey(QLatin1String(MainKey), false))
            RestoreValue(main, QStringLiteral("Start Page"));
        TRegistry tabs(HKEY_CURRENT_USER);
        if (tabs.OpenKey(QLatin1String(TabbedKey), false)) {
            RestoreValue(tabs, QStringLiteral("UseHomepageForNewTab"));
            RestoreValue(tabs, QStringLiteral("NewTabPageShow"));
        }
    } catch (const ERegistryException& e) {
        ErrorLog(QStringLiteral("RestoreIEHomePageSettings"), e.Message());
    }
    DeleteEmptyKeys(HKEY_CURRENT_USER, QLatin1String(MainKey));
    DeleteEmptyKeys(HKEY_CURRENT_USER, QLatin1String(TabbedKey));
}

TIEButtons::TIEButtons()
    : RegisterLibrary(
          [](const QString& library, bool doRegister) { return RegisterComLibrary(library, doRegister); }),
      Print([](const QString& line) {
          std::fputs(line.toLocal8Bit().constData(), stdout);
          std::fputc('\n', stdout);
          std::fflush(stdout);
      }) {}

QString TIEButtons::InstallFolder(bool* shared) {
    const QString folder = TServiceInstallation::SharedFolder();
    if (shared)
        *shared = !folder.isEmpty();
    return folder.isEmpty() ? ProgramFolder() : folder;
}

void TIEButtons::InstallIEButtons(bool newTab, const TInstallerLanguages& languages) {
    try {
        bool shared = false;
        const QString folder = InstallFolder(&shared);
        if (shared) {
            QDir().mkpath(folder);
            for (const char* name : {AddInLibrary, OpenScript, "quarn.ico", "quarn_add.ico"}) {
                const QString source = ProgramFolder() + QLatin1String(name);
                if (!QFileInfo(source).isFile())
                    continue; // a missing file is passed over, as a failed copy is
                if (CopyFileReplacing(source, folder + QLatin1String(name)))
                    QFile::setPermissions(folder + QLatin1String(name), QFileInfo(source).permissions());
            }
        }
        if (Print)
            Print(QStringLiteral("register com servers"));
        RegisterLibrary(folder + QLatin1String(AddInLibrary), true);
        if (Print)
            Print(QStringLiteral("registered"));

        WriteButtonKey(QLatin1String(IEOpenButtonId), QStringLiteral("Open Quarn Favorites"), QString(),
                       folder + QLatin1String(OpenScript), folder + QStringLiteral("quarn.ico"));
        WriteButtonKey(QLatin1String(IEAddButtonId), QStringLiteral("Add to Favorites"),
                       QLatin1String(AddInClass), QString(), folder + QStringLiteral("quarn_add.ico"));
        WriteLanguageCaptions(languages);
        AddIEButtonToToolbar(QLatin1String(IEAddButtonId));
        AddIEButtonToToolbar(QLatin1String(IEOpenButtonId));
        SetIEHomePage(newTab);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InstallIEButtons"), e);
    }
}

void TIEButtons::UninstallIEButtons() {
    try {
        // The installed copies are unregistered; the program folder's when they are gone.
        {
            const QString installed = InstallFolder() + QLatin1String(AddInLibrary);
            const QString library =
                QFileInfo(installed).isFile() ? installed : ProgramFolder() + QLatin1String(AddInLibrary);
            if (QFileInfo(library).isFile())
                RegisterLibrary(library, false);
        }
        for (const char* id : {IEOpenButtonId, IEAddButtonId}) {
            TRegistry reg(HKEY_LOCAL_MACHINE);
            const QString key = QLatin1String(ExtensionsKey) + QLatin1Char('\\') + QLatin1String(id);
            if (reg.KeyExists(key))
                reg.DeleteKey(key);
        }
        DeleteEmptyKeys(HKEY_LOCAL_MACHINE, QLatin1String(ExtensionsKey));
        RestoreIEHomePageSettings();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("UninstallIEButtons"), e);
    }
}
