// Internet Explorer's buttons in the emulated registry: the button ids and their places in the
// command-bar layouts (however long), the extension keys with a caption per language, the start
// page with its backups, and the add-in registered from the shared install folder.
#include "browser_test_files.h"
#include "installer/ie_buttons.h"
#include "installer/installer_helpers.h"
#include "installer/service_installation.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/temp_home.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace rigtest;

namespace {

const QString Extensions = "\\Software\\Microsoft\\Internet Explorer\\Extensions\\";
const QString CommandBar = "\\Software\\Microsoft\\Internet Explorer\\LowRegistry\\CommandBar";

QByteArray Ids(const QList<quint32>& ids) {
    QByteArray out(ids.size() * 4, '\0');
    for (qsizetype i = 0; i < ids.size(); ++i)
        qToLittleEndian<quint32>(ids.at(i), out.data() + i * 4);
    return out;
}

void MakeKey(HKEY root, const QString& key) {
    TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
}

QVariant Value(HKEY root, const QString& key, const QString& name) {
    TRegistry reg(root);
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name))
        return QVariant();
    if (reg.GetDataType(name) == rdInteger)
        return reg.ReadInteger(name);
    if (reg.GetDataType(name) == rdBinary)
        return reg.ReadBinaryData(name);
    if (reg.GetDataType(name) == rdMultiString)
        return reg.ReadMultiString(name);
    return reg.ReadString(name);
}

void WriteValue(HKEY root, const QString& key, const QString& name, const QVariant& value) {
    TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    if (value.typeId() == QMetaType::QByteArray)
        reg.WriteBinaryData(name, value.toByteArray());
    else if (value.typeId() == QMetaType::Int)
        reg.WriteInteger(name, value.toInt());
    else
        reg.WriteString(name, value.toString());
}

// Two other extensions sort before the add button, so it is the third subkey (position 2).
void ThreeExtensions() {
    MakeKey(HKEY_LOCAL_MACHINE, Extensions + "{0A000000-0000-0000-0000-000000000000}");
    MakeKey(HKEY_LOCAL_MACHINE, Extensions + "{1b000000-0000-0000-0000-000000000000}");
    MakeKey(HKEY_LOCAL_MACHINE, Extensions + IEAddButtonId);
}

} // namespace

TEST(IEButtons, ButtonPlacedFirstInTheWholeLayout) {
    QList<quint32> long150;
    for (quint32 i = 0; i < 150; ++i)
        long150 << 1000 + i;
    struct TCase {
        const char* Name;
        QVariant Before; // ButtonLayout; null for missing
        bool CommandBar;
        bool Result;
        QVariant After;
    };
    const TCase cases[] = {
        {"moved to the front", Ids({5, 273, 7}), true, true, Ids({273, 5, 7})},
        {"added at the front", Ids({5, 7}), true, true, Ids({273, 5, 7})},
        {"a layout longer than 100 ids grows", Ids(long150), true, true, Ids(QList<quint32>{273} + long150)},
        {"a missing value is not made", QVariant(), true, false, QVariant()},
        {"less than one id", QByteArray("\x05\x00\x00", 3), true, false, QByteArray("\x05\x00\x00", 3)},
        {"no CommandBar key", QVariant(), false, false, QVariant()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempHome home;
        ThreeExtensions();
        EXPECT_EQ(GetIEButtonId(IEAddButtonId, 271), 273);
        EXPECT_EQ(GetIEButtonId("{0a000000-0000-0000-0000-000000000000}", 360), 360);
        EXPECT_EQ(GetIEButtonId(IEOpenButtonId, 271), -1);
        WriteValue(HKEY_CURRENT_USER,
                   "\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Settings\\" + QString(IEAddButtonId),
                   "Flags", 1);
        if (c.CommandBar)
            MakeKey(HKEY_CURRENT_USER, CommandBar);
        if (!c.Before.isNull())
            WriteValue(HKEY_CURRENT_USER, CommandBar, "ButtonLayout", c.Before);
        EXPECT_EQ(PlaceIEButton(271, "ButtonLayout", IEAddButtonId), c.Result);
        EXPECT_EQ(Value(HKEY_CURRENT_USER, CommandBar, "ButtonLayout"), c.After);
        EXPECT_EQ(TRegistry(HKEY_CURRENT_USER).KeyExists(CommandBar), c.CommandBar);
        EXPECT_FALSE(TRegistry(HKEY_CURRENT_USER)
                         .KeyExists("\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Settings\\" +
                                    QString(IEAddButtonId)));
    }
    {
        SCOPED_TRACE("a button that is not an extension is not placed");
        TempHome home;
        ThreeExtensions();
        WriteValue(HKEY_CURRENT_USER, CommandBar, "ButtonLayout", Ids({5}));
        EXPECT_FALSE(PlaceIEButton(271, "ButtonLayout", IEOpenButtonId));
        EXPECT_EQ(Value(HKEY_CURRENT_USER, CommandBar, "ButtonLayout"), QVariant(Ids({5})));
    }
}

TEST(IEButtons, CommandBandLayoutOnlyForVersion8OrUnknown) {
    struct TCase {
        QVariant Version;
        int Major;
        bool Band;
    };
    const TCase cases[] = {{"9.0.8112", 9, false},
                           {"8.0.6001", 8, true},
                           {"abc.1", 0, true},
                           {"11", 0, true},
                           {QVariant(), 0, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Version.toString().toStdString());
        TempHome home;
        ThreeExtensions();
        if (!c.Version.isNull())
            WriteValue(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Microsoft\\Internet Explorer", "Version", c.Version);
        EXPECT_EQ(GetIEMajorVersion(), c.Major);
        WriteValue(HKEY_CURRENT_USER, CommandBar, "ButtonLayout", Ids({5}));
        WriteValue(HKEY_CURRENT_USER, CommandBar, "CommandBandLayout", Ids({6}));
        EXPECT_TRUE(AddIEButtonToToolbar(IEAddButtonId));
        EXPECT_EQ(Value(HKEY_CURRENT_USER, CommandBar, "ButtonLayout"), QVariant(Ids({273, 5})));
        EXPECT_EQ(Value(HKEY_CURRENT_USER, CommandBar, "CommandBandLayout"),
                  QVariant(c.Band ? Ids({362, 6}) : Ids({6})));
    }
}

TEST(IEButtons, InstallWritesTheKeysAndUninstallRemovesThem) {
    TempHome home;
    const QString program = home.file("program/");
    SetProgramFolder(program);
    for (const char* name : {"libQuarnclip.so", "OpenQRN.js", "quarn.ico", "quarn_add.ico"})
        ASSERT_TRUE(WriteBytes(program + name, QByteArray("file ") + name));
    ASSERT_TRUE(
        WriteBytes(program + "Languages/English.ini",
                   "[Language]\r\nLanguage=English\r\nLangId=1033\r\n[ToolButtons]\r\n1=Open\r\n2=Add\r\n"));
    ASSERT_TRUE(
        WriteBytes(program + "Languages/Russian.ini",
                   "[Language]\r\nLanguage=Русский\r\nLangId=1049\r\n[ToolButtons]\r\n1=Открыть\r\n"));
    ASSERT_TRUE(WriteBytes(program + "Languages/Ukrainian.ini",
                           "[Language]\r\nLanguage=Українська\r\nLangId=1058\r\n"));
    TInstallerLanguages languages;
    languages.LoadLanguageFiles();
    ASSERT_EQ(languages.Files.size(), 3);
    WriteValue(HKEY_LOCAL_MACHINE, Extensions + IEOpenButtonId, "Script", "old.js");
    WriteValue(HKEY_LOCAL_MACHINE, Extensions + IEOpenButtonId, "Mine", "kept while installed");

    TIEButtons buttons;
    QStringList calls;
    QStringList printed;
    buttons.RegisterLibrary = [&](const QString& library, bool doRegister) {
        calls << (doRegister ? "reg " : "unreg ") + library;
        return true;
    };
    buttons.Print = [&](const QString& line) { printed << line; };
    buttons.InstallIEButtons(false, languages);

    const QString shared = TServiceInstallation::SharedFolder();
    EXPECT_EQ(printed, (QStringList{"register com servers", "registered"}));
    // Only the add-in is a library; the open button runs the script beside it.
    EXPECT_EQ(calls, (QStringList{"reg " + shared + "libQuarnclip.so"}));
    for (const char* name : {"libQuarnclip.so", "OpenQRN.js", "quarn.ico", "quarn_add.ico"})
        EXPECT_EQ(ReadBytes(shared + name), QByteArray("file ") + name);
    const struct {
        const char* Id;
        const char* Text;
        const char* Class;  // null: none
        const char* Script; // null: none
        const char* Icon;
        const char* Russian;
        const char* Ukrainian;
    } keys[] = {{IEOpenButtonId, "Open Quarn Favorites", nullptr, "OpenQRN.js", "quarn.ico", "Открыть",
                 "Open Quarn Favorites"},
                {IEAddButtonId, "Add to Favorites", "{DC8DD02C-C44B-47EE-8558-F1C17307A79A}", nullptr,
                 "quarn_add.ico", "Add to Quarn Favorites", "Add to Quarn Favorites"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.Id);
        const QString key = Extensions + k.Id;
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key, "ButtonText"), QVariant(k.Text));
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key, "CLSID"),
                  QVariant("{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}"));
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key, "ClsidExtension"), k.Class ? QVariant(k.Class) : QVariant());
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key, "Script"),
                  k.Script ? QVariant(shared + k.Script) : QVariant());
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key, "Default Visible"), QVariant("Yes"));
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key, "Icon"), QVariant(shared + k.Icon));
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key, "HotIcon"), QVariant(shared + k.Icon));
        TRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKeyReadOnly(key));
        EXPECT_EQ(reg.GetKeyNames(), (QStringList{"lang0419", "lang0422"}));
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key + "\\lang0419", "ButtonText"), QVariant(k.Russian));
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key + "\\lang0422", "ButtonText"), QVariant(k.Ukrainian));
    }

    calls.clear();
    buttons.UninstallIEButtons();
    EXPECT_EQ(calls, (QStringList{"unreg " + shared + "libQuarnclip.so"}));
    // The keys the install made go with the buttons, up to the first one that holds more.
    EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(Extensions));
    EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists("\\Software"));
    SetProgramFolder(QString());
}

TEST(IEButtons, StartPageKeptAndPutBack) {
    const QString main = "\\Software\\Microsoft\\Internet Explorer\\Main";
    const QString tabs = "\\Software\\Microsoft\\Internet Explorer\\TabbedBrowsing";
    const QString open = OpenPageAddress();
    using TValues = QMap<QString, QVariant>; // "Main\name" or "Tabs\name"
    auto read = [&] {
        TValues v;
        for (const QString& key : {main, tabs}) {
            TRegistry reg(HKEY_CURRENT_USER);
            if (!reg.OpenKeyReadOnly(key))
                continue;
            for (const QString& name : reg.GetValueNames())
                v.insert((key == main ? "Main\\" : "Tabs\\") + name, Value(HKEY_CURRENT_USER, key, name));
        }
        return v;
    };
    auto write = [&](const TValues& values) {
        for (auto it = values.begin(); it != values.end(); ++it)
            WriteValue(HKEY_CURRENT_USER, it.key().startsWith("Main") ? main : tabs,
                       it.key().section('\\', 1), it.value());
    };
    const TValues mine = {{"Main\\Start Page", "https://mine.example/"},
                          {"Tabs\\UseHomepageForNewTab", 0},
                          {"Tabs\\NewTabPageShow", 2}};
    const TValues ours = {{"Main\\Start Page", open},        {"Main\\Start Page_QN", "https://mine.example/"},
                          {"Tabs\\UseHomepageForNewTab", 1}, {"Tabs\\UseHomepageForNewTab_QN", 0},
                          {"Tabs\\NewTabPageShow", 1},       {"Tabs\\NewTabPageShow_QN", 2}};
    {
        SCOPED_TRACE("new tab twice keeps the first backups; uninstall puts them back");
        TempHome home;
        write(mine);
        SetIEHomePage(true);
        EXPECT_EQ(read(), ours);
        SetIEHomePage(true);
        EXPECT_EQ(read(), ours);
        RestoreIEHomePageSettings();
        EXPECT_EQ(read(), mine);
    }
    {
        SCOPED_TRACE("a plain install leaves the start page alone");
        TempHome home;
        write(mine);
        SetIEHomePage(false);
        EXPECT_EQ(read(), mine);
    }
    {
        SCOPED_TRACE("a rename never overwrites an existing backup");
        TempHome home;
        write(mine);
        write({{"Main\\Start Page_QN", "https://first.example/"}});
        SetIEHomePage(true);
        EXPECT_EQ(read()["Main\\Start Page_QN"], QVariant("https://first.example/"));
        EXPECT_EQ(read()["Main\\Start Page"], QVariant(open));
    }
    {
        SCOPED_TRACE("a user without the values gets none back, nor the keys");
        TempHome home;
        WriteValue(HKEY_CURRENT_USER, "\\Software\\Microsoft\\Other", "x", 1);
        SetIEHomePage(true);
        SetIEHomePage(true);
        EXPECT_EQ(read()["Main\\Start Page"], QVariant(open));
        RestoreIEHomePageSettings();
        EXPECT_EQ(read(), TValues());
        EXPECT_FALSE(TRegistry(HKEY_CURRENT_USER).KeyExists("\\Software\\Microsoft\\Internet Explorer"));
        EXPECT_TRUE(TRegistry(HKEY_CURRENT_USER).KeyExists("\\Software\\Microsoft\\Other"));
    }
    {
        SCOPED_TRACE("uninstall without backups changes nothing");
        TempHome home;
        write(mine);
        RestoreIEHomePageSettings();
        EXPECT_EQ(read(), mine);
    }
}

// The real add-in, copied to the shared folder and registered there through its own export; the
// uninstall removes its class again.
TEST(IEButtons, TheAddInIsRegisteredFromTheSharedFolder) {
    const QString bin = ProgramFolder();
    ASSERT_TRUE(QFileInfo::exists(bin + "libQuarnclip.so"));
    TempHome home;
    const QString program = home.file("program/");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(bin + "libQuarnclip.so", program + "libQuarnclip.so"));
    SetProgramFolder(program);
    TIEButtons buttons;
    buttons.Print = [](const QString&) {};
    buttons.InstallIEButtons(false, TInstallerLanguages());
    const QString inproc = "\\CLSID\\{DC8DD02C-C44B-47EE-8558-F1C17307A79A}\\InprocServer32";
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, inproc, QString()),
              QVariant(TServiceInstallation::SharedFolder() + "libQuarnclip.so"));
    buttons.UninstallIEButtons();
    EXPECT_FALSE(TRegistry(HKEY_CLASSES_ROOT).KeyExists("\\CLSID\\{DC8DD02C-C44B-47EE-8558-F1C17307A79A}"));
    SetProgramFolder(QString());
}
