// The main form's start-up and shutdown: the steps in order when the skin cannot be loaded, the
// skin choice, and a database that cannot be opened.
#include "main_form_fixture.h"

#include "app/program_main.h"
#include "common/proptree/skin_storage.h"
#include "core/global_texts.h"
#include "platform/paths.h"
#include "support/http_test_support.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/tray_icon.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// The step texts of the main form's debug log lines, in order.
QStringList Steps(const QStringList& Lines) {
    QStringList steps;
    for (const QString& line : Lines) {
        const QStringList fields = line.split(u'|');
        if (fields.size() >= 4 && fields[1] == "TMainForm")
            steps << fields[3].section(u' ', 0, 1);
    }
    return steps;
}

bool PortOpen(int Port) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(Port));
    return socket.waitForConnected(5000);
}

} // namespace

TEST(MainFormStartup, AFailingSkinIsReportedAndTheStartUpGoesOnInOrderThenShutsDownInOrder) {
    TMainFormRun run;
    QFile::copy(run.ProgramFolderPath() + "skin/BaseSkin.zip", run.ProgramFolderPath() + "skin/Night.zip");
    QStringList asked;
    TMainFormServices services = run.Services();
    const auto realLoader = services.LoadSkinFile;
    services.LoadSkinFile = [&](TSkinStorage& Skin, const QString& File) {
        asked << QFileInfo(File).fileName();
        return QFileInfo(File).fileName() != "Night.zip" && realLoader(Skin, File);
    };
    services.FirstRunTasks = [&](const std::function<bool()>&) -> bool {
        throw std::runtime_error("the history could not be read");
    };
    // The integration check may ask a question that stays open: the tray and the local server
    // already run by then. The start-up has not finished: a request for the assistant is not
    // served yet.
    bool trayAtCheck = false, serverAtCheck = false;
    services.CheckBrowserIntegration = [&] {
        trayAtCheck = MainForm->TrayIcon() && MainForm->TrayIcon()->Visible();
        serverAtCheck = PortOpen(MainForm->LocalServerPort());
        MainForm->ShowAssistant();
    };
    {
        TRegistryOptionsManager settings;
        settings.SetRootPath("Software\\Brellwick\\Quarn Favorites");
        settings.WriteWideString("SkinName", "Night.zip");
    }
    TMainForm& form = run.Start(services);
    ASSERT_TRUE(form.StartupSucceeded()) << form.StartupError().toStdString();
    EXPECT_TRUE(form.StartupFinished());

    // The chosen skin failed; the default one was loaded and the person told which and why.
    EXPECT_EQ(asked, QStringList({"Night.zip", "BaseSkin.zip"}));
    EXPECT_EQ(form.LoadedSkinFile(), "BaseSkin.zip");
    ASSERT_NE(CurrentSkin, nullptr);
    EXPECT_NE(CurrentSkin->RootSkinElement(), nullptr);
    ASSERT_EQ(run.Boxes.size(), 1);
    EXPECT_TRUE(run.Boxes[0].contains("Night.zip") && run.Boxes[0].contains("\"BaseSkin.zip\" is used"))
        << run.Boxes[0].toStdString();
    EXPECT_TRUE(run.Calls.isEmpty()) << run.Calls.join(',').toStdString();
    // The failing first-run work is logged and did not stop the rest of the start-up.
    ASSERT_TRUE(WaitFor([&] { return !form.FirstRunWorkRunning(); }, std::chrono::seconds(60), true));
    const QString errors = run.LogLines("error.log").join('\n');
    EXPECT_TRUE(errors.contains("TMainForm.LoadSkin")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("TMainForm.FirstRunTasks|the history could not be read"))
        << errors.toStdString();
    EXPECT_TRUE(trayAtCheck) << "the tray icon waited for the integration check";
    EXPECT_TRUE(serverAtCheck) << "the local server waited for the integration check";
    EXPECT_TRUE(PortOpen(run.Port));
    ASSERT_NE(form.TrayIcon(), nullptr);
    EXPECT_TRUE(form.TrayIcon()->Visible());

    // Now the assistant is served: the first run's request, once the message loop runs.
    EXPECT_TRUE(WaitFor([&] { return !run.Calls.isEmpty(); }, std::chrono::seconds(30), true));
    EXPECT_EQ(run.Calls, QStringList({"assistant"}));

    run.Stop();
    EXPECT_FALSE(PortOpen(run.Port));
    EXPECT_EQ(Steps(run.LogLines("debug.log")),
              QStringList({"settings store", "language files", "database and", "skin BaseSkin.zip",
                           "local server", "tray icon", "browser integration", "first-run work",
                           "start-up finished", "first-run work", "tray icon", "favorites windows",
                           "synchronizer, picture", "stack and", "server, timers,"}));
}

TEST(MainFormStartup, TheSkinChoiceFallsBackToTheDefaultAndSaysWhy) {
    TMainFormRun run;
    const QString skins = run.ProgramFolderPath() + "skin/";
    QFile::copy(skins + "BaseSkin.zip", skins + "Night.zip");
    {
        QFile damaged(skins + "Broken.zip");
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("PK\x03\x04 not really an archive");
    }
    // A skin outside the skin folder that a path in the setting could reach.
    QFile::copy(skins + "BaseSkin.zip", run.HomePath() + "/Outside.zip");
    TMainForm& form = run.Start();
    ASSERT_TRUE(form.StartupSucceeded());
    run.Boxes.clear();

    struct TCase {
        const char* setting;
        const char* loaded;
        const char* told; // part of the message; empty: no message
    } cases[] = {
        {"Night.zip", "Night.zip", ""},
        {"night.ZIP", "BaseSkin.zip", "is missing"},
        {"Broken.zip", "BaseSkin.zip", "cannot be read or is damaged"},
        {"../../Outside.zip", "BaseSkin.zip", "is not a file name"},
        {"Gone.zip", "BaseSkin.zip", "is missing"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.setting);
        run.Boxes.clear();
        OptionsManager->WriteWideString("SkinName", c.setting);
        form.LoadSkin();
        EXPECT_EQ(form.LoadedSkinFile(), c.loaded);
        ASSERT_NE(CurrentSkin, nullptr);
        EXPECT_NE(CurrentSkin->RootSkinElement(), nullptr);
        if (*c.told == 0) {
            EXPECT_TRUE(run.Boxes.isEmpty());
        } else {
            ASSERT_EQ(run.Boxes.size(), 1);
            EXPECT_TRUE(run.Boxes[0].contains(c.told)) << run.Boxes[0].toStdString();
        }
        // The (hidden) skin submenu marks the file in use.
        TMenuItem* menu = form.MenuItem("miSkin");
        QStringList checked;
        for (int i = 0; i < menu->Count(); ++i)
            if (menu->Items(i)->Checked)
                checked << menu->Items(i)->Caption;
        EXPECT_EQ(checked, QStringList({QFileInfo(c.loaded).completeBaseName()}));
        EXPECT_FALSE(menu->Visible);
    }

    // Without the default skin the first skin that loads is used; without any the windows draw
    // without a skin and the person is told.
    QFile::remove(skins + "BaseSkin.zip");
    QFile::remove(skins + "Night.zip");
    QFile::copy(run.HomePath() + "/Outside.zip", skins + "Zebra.zip");
    OptionsManager->WriteWideString("SkinName", "Gone.zip");
    run.Boxes.clear();
    form.LoadSkin();
    EXPECT_EQ(form.LoadedSkinFile(), "Zebra.zip");
    QFile::remove(skins + "Zebra.zip");
    run.Boxes.clear();
    form.LoadSkin();
    EXPECT_EQ(form.LoadedSkinFile(), "");
    ASSERT_EQ(run.Boxes.size(), 1);
    EXPECT_TRUE(run.Boxes[0].contains("No other skin")) << run.Boxes[0].toStdString();
}

// A start that fails before the main form gave the dialogs their captions (a file where the data
// folder should be) still answers with the button of the person's language.
TEST(MainFormStartup, TheStartFailureBoxAnswersInThePersonsLanguage) {
    TMainFormRun run;
    {
        const std::unique_ptr<TAbstractOptionsManager> store = MakeSettingsStore(false);
        store->WriteWideString("LangFile", "Russian.ini");
    }
    QString folder = run.DataFolderPath();
    folder.chop(1);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SetMessageBoxButtonCaptions(nullptr);
    TMainForm& form = run.Start();
    EXPECT_FALSE(form.StartupSucceeded());
    TellStartupFailure(form);
    ASSERT_EQ(run.Boxes.size(), 1);
    EXPECT_FALSE(run.Boxes[0].contains("cannot start")) << "not in Russian: " << run.Boxes[0].toStdString();
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok);
    CaptionMessageBoxButtons(box);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), GlobalText(QStringLiteral("Strings"), 1));
    EXPECT_NE(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    SetMessageBoxButtonCaptions(nullptr);
    run.Stop();
    QFile::remove(folder);
}

TEST(MainFormStartup, ADatabaseThatCannotBeOpenedTellsThePersonWhy) {
    TMainFormRun run;
    {
        QFile garbage(run.DataFolderPath() + "qrn.fdb");
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write(QByteArray(8192, 'x'));
    }
    TMainForm& form = run.Start();
    EXPECT_FALSE(form.StartupSucceeded());
    EXPECT_FALSE(form.StartupFinished());
    EXPECT_EQ(form.TrayIcon(), nullptr);
    EXPECT_FALSE(PortOpen(run.Port));
    TellStartupFailure(form);
    ASSERT_EQ(run.Boxes.size(), 1);
    EXPECT_TRUE(run.Boxes[0].contains("cannot start") && run.Boxes[0].contains("qrn.fdb"))
        << run.Boxes[0].toStdString();
    EXPECT_TRUE(run.LogLines("error.log").join('\n').contains("ProgramMain|the favorites database"));
    // Without a display only the log says it.
    run.Boxes.clear();
    TMainFormServices quiet = run.Services();
    quiet.DisplayAvailable = [] { return false; };
    run.Stop();
    TMainForm& again = run.Start(quiet);
    TellStartupFailure(again);
    EXPECT_TRUE(run.Boxes.isEmpty());
}
