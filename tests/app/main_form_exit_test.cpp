// The exit request ("Quarnhive exit", a termination signal) ends the program also while a modal
// window runs its own event loop: a question during the start-up, the assistant, and the
// favorites window the assistant opened over itself. The modal windows close as not answered.
#include "main_form_fixture.h"

#include "app/assistant_form.h"
#include "app/program_main.h"
#include "core/global_texts.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"
#include "ui/std_controls.h"
#include "views/shared_objects.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QList<QWidget*> VisibleModalWindows() {
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            found << w;
    return found;
}

// Ends whatever is still modal and the message loop after a generous limit, so that a program
// that ignores the exit fails the test instead of hanging it.
class TWatchdog {
public:
    explicit TWatchdog(int LimitMs) {
        FTimer.setSingleShot(true);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            Fired = true;
            for (QWidget* w : VisibleModalWindows()) {
                if (auto* dialog = qobject_cast<QDialog*>(w))
                    dialog->reject();
                else
                    w->close();
            }
            QTimer::singleShot(500, [] { QCoreApplication::exit(1); });
        });
        FTimer.start(LimitMs);
    }
    bool Fired = false;

private:
    QTimer FTimer;
};

// Posts the exit message once Ready() holds (checked every 50 ms, also inside modal loops).
class TExitWhen {
public:
    explicit TExitWhen(std::function<bool()> Ready) : FReady(std::move(Ready)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (Posted || !MainForm || !FReady())
                return;
            Posted = true;
            PostMessage(MainForm->Handle(), ExitMessage, 0, 0);
        });
        FTimer.start(50);
    }
    bool Posted = false;

private:
    std::function<bool()> FReady;
    QTimer FTimer;
};

struct MainFormExit : ::testing::Test {
    void SetUp() override { InitializeSharedObjects(); }
    void TearDown() override {
        SetAssistantFavoritesEmbedder(nullptr);
        FinalizeSharedObjects();
    }
};

} // namespace

TEST_F(MainFormExit, AQuestionDuringTheStartUpIsClosedAsNoAndTheProgramEnds) {
    TMainFormRun run;
    TMainFormServices services = run.Services();
    int answer = 0;
    bool asked = false;
    services.CheckBrowserIntegration = [&] {
        // The real question box, as a person sees it.
        SetMessageBoxHandler(nullptr);
        asked = true;
        answer = MessageBox(nullptr, "Configure the page-render service now?", "Quarn Favorites",
                            MB_YESNO | MB_ICONQUESTION);
    };
    services.ShowAssistant = nullptr;
    TWatchdog watchdog(60000);
    TExitWhen exitWhen([] { return !VisibleModalWindows().isEmpty(); });
    TMainForm& form = run.Start(services);

    EXPECT_TRUE(asked);
    EXPECT_TRUE(exitWhen.Posted);
    EXPECT_FALSE(watchdog.Fired) << "the question stayed open after the exit request";
    EXPECT_NE(answer, IDYES);
    EXPECT_TRUE(form.ExitRequested());
    EXPECT_TRUE(VisibleModalWindows().isEmpty());
    run.Stop();
}

TEST_F(MainFormExit, TheAssistantAndTheWindowsItOpenedCloseAndTheMessageLoopEnds) {
    // How many modal windows stand on the screen when the exit comes.
    for (const int depth : {1, 2}) {
        SCOPED_TRACE(depth);
        TMainFormRun run;
        TMainFormServices services = run.Services();
        // The assistant's favorites window without the favorites in it.
        bool favoritesWindowOpened = false;
        SetAssistantFavoritesEmbedder([&](TPanel*) {
            favoritesWindowOpened = true;
            return std::function<void()>();
        });
        TAssistantForm* assistant = nullptr;
        bool assistantEnded = false;
        services.ShowAssistant = [&] {
            TAssistantForm form;
            assistant = &form;
            form.ShowModal();
            assistant = nullptr;
            assistantEnded = true;
        };
        TMainForm& form = run.Start(services);
        ASSERT_TRUE(form.StartupFinished()) << form.StartupError().toStdString();

        // The first run shows the assistant once the message loop runs; at depth 2 its "Manage
        // Favorites" opens the favorites window over it.
        QTimer opener;
        QObject::connect(&opener, &QTimer::timeout, [&] {
            if (depth == 2 && assistant && !favoritesWindowOpened && VisibleModalWindows().size() == 1) {
                opener.stop();
                QMetaObject::invokeMethod(
                    &opener, [&] { assistant->btnManageFavsClick(); }, Qt::QueuedConnection);
            }
        });
        opener.start(50);
        TWatchdog watchdog(60000);
        TExitWhen exitWhen([&] { return VisibleModalWindows().size() == depth; });
        const int code = QApplication::exec();

        EXPECT_TRUE(exitWhen.Posted);
        EXPECT_FALSE(watchdog.Fired) << "the message loop went on after the exit request";
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(assistantEnded);
        EXPECT_EQ(favoritesWindowOpened, depth == 2);
        EXPECT_TRUE(VisibleModalWindows().isEmpty());
        EXPECT_TRUE(form.ExitRequested());
        run.Stop();
    }
}
