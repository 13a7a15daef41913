// The command line of Quarnrig: which steps run in which order with which flags, what is printed,
// the settings the manager relies on; the exit code is always 0.
#include "core/options_manager.h"
#include "installer/installer_command_line.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace {

class TRecordingSteps : public TInstallerSteps {
public:
    QStringList Calls;
    void InstallService() override { Calls << "service"; }
    void UninstallService() override { Calls << "-service"; }
    void LoadLanguageFiles() override { Calls << "langs"; }
    void InstallIE(bool newTab) override { Calls << QStringLiteral("ie%1").arg(newTab ? "+tab" : ""); }
    void UninstallIE() override { Calls << "-ie"; }
    void InstallFirefox(bool newTab) override { Calls << QStringLiteral("ff%1").arg(newTab ? "+tab" : ""); }
    void UninstallFirefox() override { Calls << "-ff"; }
    void InstallOpera() override { Calls << "opera"; }
    void UninstallOpera() override { Calls << "-opera"; }
    void InstallGoogleToolbar(bool allUsers) override {
        Calls << QStringLiteral("google%1").arg(allUsers ? "+all" : "");
    }
    void UninstallGoogleToolbar() override { Calls << "-google"; }
    void InstallChrome(bool newTab) override {
        Calls << QStringLiteral("chrome%1").arg(newTab ? "+tab" : "");
    }
    void UninstallChrome() override { Calls << "-chrome"; }
};

} // namespace

TEST(InstallerCommandLine, ArgumentsChooseStepsFlagsAndSettings) {
    struct TCase {
        QStringList Args;
        QStringList Printed;
        QStringList Calls;
        int NewTab; // -1: settings not written, else OpenQNInNewTab / LinkOpenMode
    };
    const QStringList all = {"service", "langs", "ie", "ff", "opera", "google", "chrome"};
    const QStringList removeAll = {"-ie", "-ff", "-opera", "-google", "-chrome", "-service"};
    const QStringList repaired = {"flags: %1", "installing service", "service installed"};
    auto flagLines = [&](int flags) { return QStringList{repaired[0].arg(flags), repaired[1], repaired[2]}; };
    const TCase cases[] = {
        {{}, {"service", "langs", "ie", "ff", "opera", "google", "google chrome", "ok!!!"}, all, -1},
        {{"/u"}, {}, removeAll, -1},
        {{"/U", "/f31"}, {}, removeAll, -1}, // only the first argument counts
        {{"-u"}, {}, {}, -1},
        {{"/x"}, {}, {}, -1},
        {{"/F31"}, flagLines(31), {"service", "langs", "ie", "ff", "opera", "google", "chrome"}, 0},
        {{"/f287"},
         flagLines(287),
         {"service", "langs", "ie+tab", "ff+tab", "opera", "google", "chrome+tab"},
         1},
        {{"abc/f8"}, flagLines(8), {"service", "langs", "google"}, 0},
        {{"/f$1F"}, flagLines(31), {"service", "langs", "ie", "ff", "opera", "google", "chrome"}, 0},
        {{"/f$98"}, flagLines(0x98), {"service", "langs", "google+all", "chrome"}, 0},
        {{"/f"}, {}, {}, -1},
        {{"/fxyz"}, {}, {}, -1},
        {{"/f99999999999"}, {}, {}, -1},
        {{"/f$"}, {}, {}, -1},
        {{"/f0"}, flagLines(0), {"service", "langs"}, 0},
        {{"/f256"}, flagLines(256), {"service", "langs"}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        TempHome home;
        TRegistryOptionsManager settings;
        settings.SetRootPath(QStringLiteral("Software\\Brellwick\\Quarn Favorites"));
        TRecordingSteps steps;
        QStringList printed;
        EXPECT_EQ(RunInstaller(c.Args, steps, settings, [&](const QString& line) { printed << line; }), 0);
        EXPECT_EQ(printed, c.Printed);
        EXPECT_EQ(steps.Calls, c.Calls);
        if (c.NewTab < 0) {
            EXPECT_TRUE(settings.GetValueNames(QString()).isEmpty());
        } else {
            EXPECT_EQ(settings.ReadBoolean(QStringLiteral("OpenQNInNewTab"), c.NewTab == 0), c.NewTab == 1);
            EXPECT_EQ(settings.ReadInteger(QStringLiteral("LinkOpenMode"), -1), c.NewTab);
        }
    }
}
