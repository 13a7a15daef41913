#include "exchange/browsers/browser_utils.h"

#include "browser_fixture.h"
#include "platform/paths.h"
#include "support/temp_home.h"

#include <QFile>

namespace {
const QString kOperaKey = "Software\\Opera Software";

QString appData() {
    return IncludeTrailingPathDelimiter(GetSpecialFolderPath(CSIDL_APPDATA));
}
} // namespace

TEST(BrowserUtils, OperaFolderComesFromTheLastCommandLines) {
    struct Case {
        const char* name;
        QString v2, v1; // null: the value is not written
        QString expected;
    };
    const std::vector<Case> cases = {
        {"v2 with arguments", "C:\\Program Files\\Opera\\opera.exe -newwindow", QString(),
         "C:\\Program Files\\Opera\\"},
        {"v2 keeps its letter case", "/Opt/Opera Next/OPERA.EXE --x", "/ignored/", "/Opt/Opera Next/"},
        {"first occurrence wins", "/a/opera.exe/b/opera.exe", QString(), "/a/"},
        {"v2 without the program falls back", "C:\\Other\\browser.exe", "D:\\Opera\\opera.exe",
         "D:\\Opera\\"},
        {"folder ending with a colon", QString(), "C:opera.exe", "C:"},
        {"no separator at all", QString(), "opera.exe", ""},
        {"no values", QString(), QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        {
            TRegistry reg(HKEY_CURRENT_USER);
            ASSERT_TRUE(reg.OpenKey(kOperaKey, true));
            if (!c.v2.isNull())
                reg.WriteString("Last CommandLine v2", c.v2);
            if (!c.v1.isNull())
                reg.WriteString("Last CommandLine", c.v1);
        }
        EXPECT_EQ(GetOperaFolder(), c.expected);
    }
    TempHome noKey;
    EXPECT_EQ(GetOperaFolder(), "");
}

TEST(BrowserUtils, DefaultBrowserKindFromTheHttpCommand) {
    TempHome home;
    // Firefox programs with the version file beside them, one reached through a link.
    WriteFixtureFile(home.file("ff2/firefox.exe"), "#!/bin/sh\n", true);
    WriteFixtureFile(home.file("ff2/application.ini"), "[App]\nVendor=Mozilla\nVersion=2.0.0.20\n");
    WriteFixtureFile(home.file("ff3/firefox.exe"), "#!/bin/sh\n", true);
    WriteFixtureFile(home.file("ff3/application.ini"), "[App]\r\nVersion=3.6.28\r\n");
    MakeFolder(home.file("links"));
    ASSERT_TRUE(QFile::link(home.file("ff3/firefox.exe"), home.file("links/firefox.exe")));

    const QString key = "http\\shell\\open\\command";
    EXPECT_EQ(GetDefaultBrowserKind(), 1) << "no key";
    struct Case {
        QString command;
        int kind;
    };
    const std::vector<Case> cases = {
        {"\"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE\" -nohome", 1},
        {"\"" + home.file("ff3/firefox.exe") + "\" -osint -url \"%1\"", 3},
        {home.file("ff2/firefox.exe") + " -url \"%1\"", 2},
        {home.file("links/firefox.exe") + " %1", 3},
        {"\"C:\\Mozilla Firefox\\FIREFOX.EXE\" %1", 2}, // no version file: before 3
        {"C:\\Opera\\Opera.exe \"%1\"", 4},
        {"\"C:\\Google\\Chrome\\chrome.exe\" -- \"%1\"", 1},
        {"/usr/bin/chromium %U", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        WriteRegistryString(HKEY_CLASSES_ROOT, key, QString(), c.command);
        EXPECT_EQ(GetDefaultBrowserKind(), c.kind);
    }
}

TEST(BrowserUtils, FirefoxProfileFolderFromProfilesIni) {
    struct Case {
        const char* name;
        QByteArray ini;       // "@" stands for the temporary home
        QString folderToMake; // relative to the home; empty: none
        QString expected;     // relative to the home; empty: no result
    };
    const QString ff = ".local/share/Mozilla/Firefox/";
    const std::vector<Case> cases = {
        {"relative", "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\n",
         ff + "Profiles/abc.default", ff + "Profiles/abc.default/"},
        {"absolute with backslashes", "[Profile0]\nIsRelative=0\nPath=@\\abs\\prof\n", "abs/prof",
         "abs/prof/"},
        {"absolute with trailing separator", "[Profile0]\nIsRelative=0\nPath=@/abs/prof/\n", "abs/prof",
         "abs/prof/"},
        {"IsRelative missing means absolute", "[Profile0]\nPath=@/p2\n", "p2", "p2/"},
        {"only the first profile counts",
         "[Profile1]\nIsRelative=1\nPath=Profiles/b\n[Profile0]\nPath=@/gone\n", ff + "Profiles/b", ""},
        {"empty path", "[Profile0]\nIsRelative=1\nPath=\n", ff + "Profiles/x", ""},
        {"folder missing", "[Profile0]\nIsRelative=1\nPath=Profiles/missing\n", QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ASSERT_EQ(appData(), home.file(".local/share/")) << "the fixture assumes TempHome's data folder";
        QByteArray ini = c.ini;
        ini.replace("@", home.path().toUtf8());
        WriteFixtureFile(home.file(ff + "profiles.ini"), ini);
        if (!c.folderToMake.isEmpty())
            MakeFolder(home.file(c.folderToMake));
        const QString folder = GetFirefoxProfileFolder();
        EXPECT_EQ(folder, c.expected.isEmpty() ? QString() : home.file(c.expected));
        if (!folder.isEmpty()) {
            EXPECT_TRUE(folder.endsWith('/'));
        }
    }
    TempHome noFirefox;
    EXPECT_EQ(GetFirefoxProfileFolder(), "");
}

TEST(BrowserUtils, OperaProfileFolderSingleAndMultiUser) {
    struct Case {
        const char* name;
        bool installed;
        QString iniName; // in the installation; empty: none
        QByteArray iniText;
        QString folderToMake; // "@" the installation, "%" the application-data folder
        QString expected;
    };
    const std::vector<Case> cases = {
        {"single user, new layout", true, "operaprefs_default.ini", "[System]\nMulti User=0\n", "@Profile",
         "@Profile/"},
        {"single user, old layout", true, "operadef6.ini", "[System]\nMulti User=0\n", "@Profile",
         "@Profile/"},
        {"multi user, old layout", true, "operadef6.ini", "[System]\nMulti User=1\n",
         "%Opera/Opera 9/Profile", "%Opera/Opera 9/Profile/"},
        {"multi user by default, new layout", true, "operaprefs_default.ini", "[User Prefs]\nX=1\n",
         "%Opera/Opera 9", "%Opera/Opera 9/"},
        {"single user but no profile folder", true, "operaprefs_default.ini", "[System]\nMulti User=0\n",
         QString(), ""},
        {"no installation", false, QString(), QByteArray(), "%Opera/Profile", "%Opera//Profile/"},
        {"nothing at all", false, QString(), QByteArray(), QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString install = home.file("programs/Opera 9/");
        const auto expand = [&](QString s) { return s.replace("@", install).replace("%", appData()); };
        if (c.installed) {
            WriteRegistryString(HKEY_CURRENT_USER, "Software\\Opera Software", "Last CommandLine",
                                install + "opera.exe");
            WriteFixtureFile(install + "opera.exe", "#!/bin/sh\n", true);
        }
        if (!c.iniName.isEmpty())
            WriteFixtureFile(install + c.iniName, c.iniText);
        if (!c.folderToMake.isEmpty())
            MakeFolder(expand(c.folderToMake));
        EXPECT_EQ(GetOperaProfileFolder(), expand(c.expected));
    }
}

TEST(BrowserUtils, InternetExplorerStartPageAndTabSettings) {
    TempHome home;
    QString page = "x";
    int useHome = 7, newTab = 7;
    GetIEHomePageSettings(page, useHome, newTab);
    EXPECT_EQ(page, "");
    EXPECT_EQ(useHome, -1);
    EXPECT_EQ(newTab, -1);

    // The two keys are read independently; a value of the wrong type counts as missing.
    WriteRegistryString(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\Main", "Start Page",
                        "http://127.0.0.1:8998/");
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("Software\\Microsoft\\Internet Explorer\\TabbedBrowsing", true));
        reg.WriteInteger("NewTabPageShow", 2);
        reg.WriteString("UseHomepageForNewTab", "1");
    }
    GetIEHomePageSettings(page, useHome, newTab);
    EXPECT_EQ(page, "http://127.0.0.1:8998/");
    EXPECT_EQ(useHome, -1);
    EXPECT_EQ(newTab, 2);
}

TEST(BrowserUtils, ProgramPathsFromAppPaths) {
    TempHome home;
    EXPECT_EQ(GetIEExePath(), "");
    EXPECT_EQ(GetFirefoxExePath(), "");
    const QString appPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    WriteRegistryString(HKEY_LOCAL_MACHINE, appPaths + "iexplore.exe", QString(), "C:\\IE\\IEXPLORE.EXE");
    WriteRegistryString(HKEY_LOCAL_MACHINE, appPaths + "FIREFOX.EXE", QString(), home.file("ff/firefox"));
    EXPECT_EQ(GetIEExePath(), "C:\\IE\\IEXPLORE.EXE");
    EXPECT_EQ(GetFirefoxExePath(), home.file("ff/firefox"));
    // Only a program that exists is handed out by the combined look-up.
    {
        ScopedPath path(home.file("nobin"));
        EXPECT_EQ(FindFirefoxProgram(), "");
        WriteFixtureFile(home.file("ff/firefox"), "#!/bin/sh\n", true);
        EXPECT_EQ(FindFirefoxProgram(), home.file("ff/firefox"));
    }
}
