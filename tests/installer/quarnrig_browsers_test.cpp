// Quarnrig from the build folder on a throw-away home holding a Firefox profile made by
// firefox-esr and a Chromium profile made by Chromium: a plain install, a repair with a new tab
// and "/u" install and remove everything (with Internet Explorer's keys and the add-in's class),
// and the page-render service counts as registered.
#include "browser_test_files.h"
#include "exchange/browsers/firefox_extension.h"
#include "installer/chrome_buttons.h"
#include "installer/ie_buttons.h"
#include "installer/installer_helpers.h"
#include "installer/service_installation.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/temp_home.h"

#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace rigtest;
using TJson = nlohmann::ordered_json;

namespace {

int RunQuarnrig(const QStringList& args, QString& out) {
    QProcess p;
    p.setProgram(ProgramFolder() + "Quarnrig");
    p.setArguments(args);
    p.start();
    if (!p.waitForFinished(180000))
        return -1;
    out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

TJson Json(const QString& path) {
    const QByteArray bytes = ReadBytes(path);
    return TJson::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

} // namespace

TEST(Quarnrig, InstallsAndRemovesTheBrowserButtonsAsAProgram) {
    TempHome home;
    const QString firefox = home.file(".config/mozilla/firefox");
    const QString chromium = home.file(".config/chromium");
    ASSERT_TRUE(CopyFixture(FixtureDir + "/firefox-esr", firefox));
    ASSERT_TRUE(CopyFixture(FixtureDir + "/chromium", chromium));
    const auto firefoxBefore = Snapshot(firefox);
    const QByteArray prefsBefore = ReadBytes(chromium + "/Default/Preferences");
    const QString extension = "/extensions/{A001AE6F-2978-4C71-95D5-79F3E08898C2}.xpi";
    const QString userExtensions = chromium + "/External Extensions/external_extensions.json";

    const qint64 errorsBefore = QFileInfo(ProgramFolder() + "quarnrig_error.log").size();
    QString out;
    ASSERT_EQ(RunQuarnrig({}, out), 0);
    EXPECT_EQ(
        out,
        "service\nlangs\nie\nregister com servers\nregistered\nff\nopera\ngoogle\ngoogle chrome\nok!!!\n");
    // A normal install logs no error (the installer's own log, beside the program).
    EXPECT_EQ(QFileInfo(ProgramFolder() + "quarnrig_error.log").size(), errorsBefore)
        << "see " << (ProgramFolder() + "quarnrig_error.log").toStdString();
    // Internet Explorer's stand-in: the add button's key and the add-in's class at the shared copy.
    {
        TRegistry reg(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(reg.OpenKeyReadOnly("\\CLSID\\{DC8DD02C-C44B-47EE-8558-F1C17307A79A}\\InprocServer32"));
        EXPECT_EQ(reg.ReadString(QString()), TServiceInstallation::SharedFolder() + "libQuarnclip.so");
        EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE)
                        .KeyExists("\\Software\\Microsoft\\Internet Explorer\\Extensions\\" +
                                   QString(IEAddButtonId)));
    }
    for (const char* profile : {"/au4sh00g.default-esr", "/gozqb4uz.default-esr-1"})
        EXPECT_TRUE(FirefoxExtensionState(firefox + profile).Installed) << profile;
    const QString packages = ProgramFolder() + "Quarnkit/ChromeExtensions/";
    auto idOf = [&](const char* package) {
        return ChromeExtensionIdOfPackage(packages + package).toStdString();
    };
    ASSERT_EQ(idOf("OpenQrn.crx").size(), 32u);
    EXPECT_EQ(Json(userExtensions)[idOf("OpenQrn.crx")]["external_crx"],
              (packages + "OpenQrn.crx").toStdString());
    EXPECT_EQ(Json(userExtensions)[idOf("AddToQrn.crx")]["external_crx"],
              (packages + "AddToQrn.crx").toStdString());
    EXPECT_EQ(ReadBytes(chromium + "/Default/Preferences"), prefsBefore); // no new tab: nothing to change
    EXPECT_TRUE(TServiceInstallation::IsRegisteredAt(TServiceInstallation::TargetProgram()));

    ASSERT_EQ(RunQuarnrig({"/f$112"}, out), 0); // Firefox and Chrome, new tab
    EXPECT_EQ(out, "flags: 274\ninstalling service\nservice installed\n");
    EXPECT_TRUE(FirefoxExtensionState(firefox + "/au4sh00g.default-esr").NewTab);
    EXPECT_EQ(Json(chromium + "/Default/Preferences")["homepage"], "http://127.0.0.1:8998/");
    EXPECT_TRUE(Json(userExtensions).contains(idOf("OpenQrnNewPage.crx")));

    ASSERT_EQ(RunQuarnrig({"/u"}, out), 0);
    EXPECT_EQ(Snapshot(firefox), firefoxBefore);
    EXPECT_FALSE(QFileInfo::exists(chromium + "/External Extensions"));
    EXPECT_EQ(Json(chromium + "/Default/Preferences"), Json(FixtureDir + "/chromium/Default/Preferences"));
    EXPECT_FALSE(QFileInfo::exists(TServiceInstallation::SharedFolder()));
    EXPECT_FALSE(TRegistry(HKEY_CLASSES_ROOT).KeyExists("\\CLSID\\{DC8DD02C-C44B-47EE-8558-F1C17307A79A}"));
    EXPECT_FALSE(
        TRegistry(HKEY_LOCAL_MACHINE)
            .KeyExists("\\Software\\Microsoft\\Internet Explorer\\Extensions\\" + QString(IEAddButtonId)));
}

// A home as a person has it (browser profiles, Google Toolbar's folder): an install and the
// removal leave every file and folder as they were, the emulated registry included. As before a
// first install, with none of the registry's hives, and with all three holding what others put
// there (the manager's settings, an own Internet Explorer start page, another program's class).
TEST(Quarnrig, InstallAndRemovalLeaveTheHomeAsItWas) {
    struct TCase {
        const char* Name;
        QStringList Install;
        bool Seeded;
    };
    const TCase cases[] = {
        {"every browser with a new tab, no hives", {"/f$11B"}, false},
        {"every browser with a new tab, hives of others", {"/f$11B"}, true},
        {"install without argument, no hives", {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool seeded = c.Seeded;
        TempHome home;
        // The common folder where the programs keep it unless told otherwise, in a home that has
        // its usual data folder.
        qunsetenv("QUARN_COMMON_DIR");
        ASSERT_TRUE(QDir().mkpath(home.file(".local/share")));
        ASSERT_TRUE(CopyFixture(FixtureDir + "/firefox-esr", home.file(".config/mozilla/firefox")));
        ASSERT_TRUE(CopyFixture(FixtureDir + "/chromium", home.file(".config/chromium")));
        ASSERT_TRUE(WriteBytes(home.file(".cache/Google/Custom Buttons/mine.xml"), "mine"));
        if (seeded) {
            auto write = [](HKEY root, const QString& key, const QString& name, const QString& value) {
                TRegistry reg(root);
                ASSERT_TRUE(reg.OpenKey(key, true));
                reg.WriteString(name, value);
            };
            write(HKEY_CURRENT_USER, "\\Software\\Brellwick\\Quarn Favorites", "Language", "English");
            write(HKEY_CURRENT_USER, "\\Software\\Microsoft\\Internet Explorer\\Main", "Start Page",
                  "https://mine.example/");
            write(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Microsoft\\Internet Explorer", "Version", "11.0");
            write(HKEY_CLASSES_ROOT, "\\CLSID\\{11111111-2222-3333-4444-555555555555}", QString(), "Other");
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT})
                ASSERT_TRUE(QFileInfo::exists(TRegistry::HiveFileName(root)));
        } else {
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT})
                ASSERT_FALSE(QFileInfo::exists(TRegistry::HiveFileName(root)));
        }
        const auto before = Snapshot(home.path());

        QString out;
        ASSERT_EQ(RunQuarnrig(c.Install, out), 0);
        auto installed = Snapshot(home.path());
        EXPECT_NE(installed, before);
        // Internet Explorer's buttons and the add-in's class.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT})
            EXPECT_TRUE(QFileInfo::exists(TRegistry::HiveFileName(root)));
        ASSERT_EQ(RunQuarnrig({"/u"}, out), 0);
        const auto after = Snapshot(home.path());
        // Nor does the installer's own log stay after a removal that went without an error.
        EXPECT_FALSE(QFileInfo::exists(ProgramFolder() + "quarnrig.log"));
        EXPECT_FALSE(QFileInfo::exists(ProgramFolder() + "quarnrig_error.log"));
        for (auto it = after.begin(); it != after.end(); ++it) {
            // Chromium writes its Preferences itself, in its own form: compared parsed.
            if (it.key().endsWith("/Preferences"))
                EXPECT_EQ(Json(home.file(it.key())), Json(FixtureDir + "/chromium/Default/Preferences"));
            else
                EXPECT_EQ(it.value(), before.value(it.key(), "<not there before>")) << it.key().toStdString();
        }
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_TRUE(after.contains(it.key())) << it.key().toStdString() << " is gone";
    }
}

// A display that cannot be reached (the manager's session ended, a stale DISPLAY) does not stop
// the program: it runs without a display and still ends with 0.
TEST(Quarnrig, UnreachableDisplayStillEndsWithZero) {
    TempHome home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", ":4711");
    p.setProcessEnvironment(env);
    p.setProgram(ProgramFolder() + "Quarnrig");
    p.setArguments({"/f0"});
    p.start();
    ASSERT_TRUE(p.waitForFinished(180000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardOutput()),
              "flags: 0\ninstalling service\nservice installed\n");
}
