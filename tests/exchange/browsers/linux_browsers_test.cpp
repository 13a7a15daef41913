#include "exchange/browsers/browser_utils.h"
#include "exchange/browsers/linux_browsers.h"

#include "browser_fixture.h"
#include "support/temp_home.h"

TEST(LinuxBrowsers, FirefoxProfileInUseFromProfilesIni) {
    struct Case {
        const char* name;
        QString iniFolder; // relative to the home
        QByteArray ini;
        QStringList folders; // relative to the ini's folder
        QString expected;    // relative to the ini's folder; empty: none
    };
    const QByteArray installed =
        "[Install4F96D1932A9F858E]\nDefault=new.default-release\nLocked=1\n\n"
        "[Profile1]\nName=default-release\nIsRelative=1\nPath=new.default-release\n\n"
        "[Profile0]\nName=default\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
        "[General]\nStartWithLastProfile=1\nVersion=2\n";
    const std::vector<Case> cases = {
        {"the install section's profile",
         ".mozilla/firefox",
         installed,
         {"new.default-release", "old.default"},
         "new.default-release/"},
        {"install profile missing: the first one",
         ".mozilla/firefox",
         installed,
         {"old.default"},
         "old.default/"},
        {"under the configuration folder",
         ".config/mozilla/firefox",
         installed,
         {"new.default-release"},
         "new.default-release/"},
        {"IsRelative missing means relative here",
         ".mozilla/firefox",
         "[Profile0]\nPath=p.default\n",
         {"p.default"},
         "p.default/"},
        {"no profile folder", ".mozilla/firefox", installed, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString base = home.file(c.iniFolder) + "/";
        WriteFixtureFile(base + "profiles.ini", c.ini);
        for (const QString& f : c.folders)
            MakeFolder(base + f);
        const QString folder = LinuxFirefoxProfileFolder();
        EXPECT_EQ(folder, c.expected.isEmpty() ? QString() : base + c.expected);
        // The emulated layout has no profile, so the combined look-up answers from here.
        EXPECT_EQ(FindFirefoxProfileFolder(), folder);
    }
}

TEST(LinuxBrowsers, ChromeProfileLastUsedElseDefault) {
    struct Case {
        const char* name;
        QByteArray localState; // empty: no file
        QStringList folders;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"last used", R"({"profile":{"last_used":"Profile 2"}})", {"Default", "Profile 2"}, "Profile 2/"},
        {"last used is gone", R"({"profile":{"last_used":"Profile 3"}})", {"Default"}, "Default/"},
        {"a path is no profile name",
         R"({"profile":{"last_used":"../../outside"}})",
         {"Default"},
         "Default/"},
        {"damaged state file", "{\"profile\":", {"Default"}, "Default/"},
        {"no state file", "", {"Default"}, "Default/"},
        {"nothing", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        MakeFolder(home.file("outside"));
        for (const auto& [browser, folder] :
             {std::pair{TLinuxBrowser::Chromium, QString(".config/chromium/")},
              std::pair{TLinuxBrowser::GoogleChrome, QString(".config/google-chrome/")}}) {
            if (!c.localState.isEmpty())
                WriteFixtureFile(home.file(folder + "Local State"), c.localState);
            for (const QString& f : c.folders)
                MakeFolder(home.file(folder + f));
            EXPECT_EQ(LinuxChromeProfileFolder(browser),
                      c.expected.isEmpty() ? QString() : home.file(folder + c.expected));
        }
        EXPECT_EQ(LinuxChromeProfileFolder(TLinuxBrowser::Firefox), "");
    }
}

TEST(LinuxBrowsers, BrowserOfNameIgnoresCase) {
    const std::vector<std::pair<QString, TLinuxBrowser>> cases = {
        {"firefox-esr.desktop", TLinuxBrowser::Firefox},
        {"Firefox.desktop", TLinuxBrowser::Firefox},
        {"/usr/lib/firefox-esr/firefox-esr", TLinuxBrowser::Firefox},
        {"chromium.desktop", TLinuxBrowser::Chromium},
        {"CHROMIUM-browser.desktop", TLinuxBrowser::Chromium},
        {"Google-Chrome.desktop", TLinuxBrowser::GoogleChrome},
        {"opera.desktop", TLinuxBrowser::Opera},
        {"org.gnome.Epiphany.desktop", TLinuxBrowser::Unknown},
        {"/opt/firefox/bin/other", TLinuxBrowser::Unknown},
        {"", TLinuxBrowser::Unknown},
    };
    for (const auto& [name, browser] : cases)
        EXPECT_EQ(LinuxBrowserOfName(name), browser) << name.toStdString();
}

TEST(LinuxBrowsers, DefaultBrowserFromXdgSettingsElseMimeApps) {
    TempHome home;
    const QString bin = home.file("bin");
    MakeFolder(bin);
    ScopedPath path(bin);
    WriteFixtureFile(home.file(".config/mimeapps.list"),
                     "[Added Associations]\nx-scheme-handler/http=opera.desktop;\n\n"
                     "[Default Applications]\ntext/html=firefox.desktop\n"
                     "x-scheme-handler/http=chromium.desktop;firefox.desktop;\n");
    // No xdg-settings on PATH: the user's mimeapps.list.
    EXPECT_EQ(LinuxDefaultBrowserDesktopId(), "chromium.desktop");
    EXPECT_EQ(LinuxDefaultBrowser(), TLinuxBrowser::Chromium);
    EXPECT_EQ(LinuxDefaultBrowserKind(), 1);

    struct Case {
        const char* name;
        QByteArray script;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"its answer",
         "#!/bin/sh\n[ \"$1 $2\" = \"get default-web-browser\" ] || exit 3\necho Firefox-ESR.desktop\n",
         "Firefox-ESR.desktop"},
        {"a failure", "#!/bin/sh\necho firefox.desktop\nexit 1\n", "chromium.desktop"},
        {"an answer that is no desktop entry", "#!/bin/sh\necho ../../bin/sh\n", "chromium.desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFixtureFile(bin + "/xdg-settings", c.script, true);
        EXPECT_EQ(LinuxDefaultBrowserDesktopId(), c.expected);
    }

    // Firefox as the default: kind 3, or 2 when the program on PATH says it is older.
    WriteFixtureFile(bin + "/xdg-settings", "#!/bin/sh\necho firefox.desktop\n", true);
    EXPECT_EQ(LinuxDefaultBrowserKind(), 3);
    WriteFixtureFile(home.file("ff/firefox"), "#!/bin/sh\n", true);
    WriteFixtureFile(home.file("ff/application.ini"), "[App]\nVersion=2.0.0.20\n");
    ASSERT_TRUE(QFile::link(home.file("ff/firefox"), bin + "/firefox"));
    EXPECT_EQ(LinuxDefaultBrowserKind(), 2);
    // The registry's answer wins when it has one.
    WriteRegistryString(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", QString(),
                        "C:\\Opera\\opera.exe %1");
    EXPECT_EQ(FindDefaultBrowserKind(), 4);
}

TEST(LinuxBrowsers, ProgramsFromPath) {
    TempHome home;
    const QString a = home.file("a"), b = home.file("b");
    MakeFolder(a);
    MakeFolder(b);
    ScopedPath path(a + ":" + b);
    EXPECT_EQ(LinuxBrowserProgram(TLinuxBrowser::Firefox), "");
    WriteFixtureFile(b + "/firefox-esr", "#!/bin/sh\n", true);
    WriteFixtureFile(a + "/chromium", "not executable\n");
    WriteFixtureFile(b + "/chromium-browser", "#!/bin/sh\n", true);
    WriteFixtureFile(b + "/google-chrome-stable", "#!/bin/sh\n", true);
    EXPECT_EQ(LinuxBrowserProgram(TLinuxBrowser::Firefox), b + "/firefox-esr");
    EXPECT_EQ(LinuxBrowserProgram(TLinuxBrowser::Chromium), b + "/chromium-browser");
    EXPECT_EQ(LinuxBrowserProgram(TLinuxBrowser::GoogleChrome), b + "/google-chrome-stable");
    EXPECT_EQ(LinuxBrowserProgram(TLinuxBrowser::Opera), "");
    WriteFixtureFile(a + "/firefox", "#!/bin/sh\n", true);
    EXPECT_EQ(LinuxBrowserProgram(TLinuxBrowser::Firefox), a + "/firefox");
}
