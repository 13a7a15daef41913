// The manager's start on a virtual X server (Xvfb) in a throw-away HOME, with a tray host
// (trayer):
//   - the first start through scripts/run.sh (with the programs of this build, and the tray host
//     the script starts): its tray icon goes into the tray, the assistant opens, and a start with
//     the exit switch ends it and the script cleanly, the assistant still open;
//   - the first run's work (the "Top Links" folder from the default browser's history and the
//     first-run page) is done exactly once over a start that is ended at the start-up's question
//     or during that work and the start after it, and nothing goes to the browser after the exit;
//   - a second start during the start-up's question opens the favorites page once it is answered,
//     not before, and no assistant for it;
//   - the local server answers while the tray host is missing or does not answer, and the icon
//     goes into the tray once the tray host is there;
//   - under a window manager (openbox) the assistant stays in front of the real Firefox window that
//     shows the first-run page, also after the page has loaded, until the person clicks into the
//     page, and never takes the focus from another program's window;
//   - under a window manager a question the program waits on stays above the program's window that
//     opened while it waited, also after a click on that window, and below another program's
//     window that comes to the front; a window of the program that blocks the question (Export,
//     opened from the tray while it waits) stays above it until it is closed;
//   - while the installer (after Yes to the question) waits for a running Firefox to close, the
//     tray menu opens and its Exit ends the manager cleanly, the installer left to be answered.
// The start-up's question is the browser integration check's (this HOME never ran the
// installer). Skipped where Xvfb, trayer or xdotool is not installed.
#include "core/db_schema.h"
#include "core/options_manager.h"
#include "group_process.h"
#include "manager_logs.h"
#include "platform/file_utils.h"
#include "platform/paths.h"
#include "program_settings.h"
#include "support/browser_run.h"
#include "support/favdb_test_support.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "test_control_client.h"
#include "x_display.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>

namespace {

struct FirstRunOnADisplay : ::testing::Test {
    TempHome home;
    QList<QProcess*> started; // ended in reverse order
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess* manager = nullptr;
    QProcess* trayHost = nullptr;
    std::unique_ptr<TXDisplay> x;
    QString xdotool, trayer, opened, controlPath;
    int port = 0;

    void SetUp() override {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        trayer = QStandardPaths::findExecutable("trayer");
        xdotool = QStandardPaths::findExecutable("xdotool");
        if (xvfb.isEmpty() || trayer.isEmpty() || xdotool.isEmpty())
            GTEST_SKIP() << "Xvfb, trayer or xdotool is not installed";

        // What the program's windows show, for the test.
        controlPath = home.file("control.sock");
        ASSERT_NO_FATAL_FAILURE(StartManagerSession(started, env, xvfb, "1024x768x24", controlPath, x, port));
        // The browser: a script that writes down each address it is given.
        opened = home.file("opened.txt");
        const QString opener = home.file("opener.sh");
        ASSERT_TRUE(WriteFileAtomically(
            opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(opened) + "'\n",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        env.insert("QUARN_URL_OPENER", opener);
    }

    void TearDown() override { EndStarted(started, manager, env); }

    QProcess* Start(const QString& Program, const QStringList& Args,
                    QProcess::ProcessChannelMode Channels = QProcess::ForwardedChannels) {
        return StartProcess(started, env, Program, Args, Channels);
    }
    void RunTool(const QString& Program, const QStringList& Args) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(Program, Args);
        tool.waitForFinished(30000);
    }

    void StartTrayHost() {
        trayHost = Start(trayer, TrayHostArguments());
        ASSERT_TRUE(WaitFor([&] { return x->SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }, 60000))
            << "the tray host did not take the tray";
    }
    void EndTrayHost() {
        if (!trayHost)
            return;
        ::kill(pid_t(trayHost->processId()), SIGCONT);
        trayHost->terminate();
        trayHost->waitForFinished(30000);
        trayHost = nullptr;
    }

    bool TrayIcon() { return ManagerTrayIcon(*x) != 0; }
    // Under a window manager: a window's place in its stacking (-1: not one of its clients), and
    // the program's icon in the tray host's window (a client of the window manager).
    int StackPosition(uint32_t Window) {
        const std::vector<uint32_t> list = x->WindowList(x->Root(), "_NET_CLIENT_LIST_STACKING");
        const auto at = std::find(list.begin(), list.end(), Window);
        return at == list.end() ? -1 : int(at - list.begin());
    }
    // The first run done, the window manager (openbox), the tray host and the manager, which asks
    // its start-up question.
    void StartUnderWindowManager(const QString& Openbox) {
        ASSERT_NO_FATAL_FAILURE(SetFirstRunDone());
        Start(Openbox, {});
        ASSERT_TRUE(WaitFor([&] { return x->SelectionOwner("WM_S0") != 0; }, 30000))
            << "openbox did not take the screen";
        ASSERT_NO_FATAL_FAILURE(StartTrayHost());
        ASSERT_NO_FATAL_FAILURE(StartManager());
    }
    void Click(QPoint At, const char* Button) {
        RunTool(xdotool,
                {"mousemove", "--sync", QString::number(At.x()), QString::number(At.y()), "click", Button});
    }
    // Under a window manager: the person opens the tray icon's menu and clicks its entry Text.
    void ChooseFromTrayMenu(const QString& Text) {
        ASSERT_TRUE(WaitFor([&] { return ManagedTrayIcon() != 0; }, 60000)) << "no tray icon";
        TTestControlClient control(controlPath);
        std::optional<TItem> entry;
        ASSERT_TRUE(WaitFor(
            [&] {
                if (!control.Find("menu", Text, false))
                    Click(x->Origin(ManagedTrayIcon()) + QPoint(6, 6), "3");
                return (entry = control.WaitItem("menu", Text, false, 10000)).has_value();
            },
            60000))
            << "the tray menu did not show " << Text.toStdString() << ManagerLogs();
        Click(entry->Centre(), "1");
    }
    uint32_t ManagedTrayIcon() {
        TWindows windows{*x};
        for (const uint32_t tray : x->WindowList(x->Root(), "_NET_CLIENT_LIST_STACKING"))
            if (x->Class(tray).contains("trayer"))
                for (const auto& [window, parent] : windows.Parents)
                    if (windows.Below(window, tray) && x->Viewable(window) &&
                        x->Class(window).contains("Quarnhive"))
                        return window;
        return 0;
    }
    // A top-level window on the screen whose title holds Title (Exact: is Title).
    uint32_t TopLevelWindow(const QString& Title, bool Exact) {
        TWindows windows{*x};
        for (const auto& [window, parent] : windows.Parents)
            if (parent == x->Root() && x->Viewable(window) &&
                (Exact ? x->Title(window) == Title : x->Title(window).contains(Title)))
                return window;
        return 0;
    }
    // The start-up's question: its "No" button, as the program's test channel reports it (the tray
    // icon's window bears the program's name too until the tray takes it in).
    std::optional<TItem> Question() { return TTestControlClient(controlPath).Find("button", "No"); }
    // The person answers the question No; the start-up goes on.
    void AnswerTheQuestion() {
        std::optional<TItem> no;
        ASSERT_TRUE(WaitFor([&] { return (no = Question()).has_value() || !ManagerRunning(); }, 180000))
            << "the start-up's question did not come";
        ASSERT_TRUE(ManagerRunning()) << "the manager ended during its start-up" << ManagerLogs();
        // A click that a person repeats when the box did not take it.
        for (int i = 0; i < 3 && Question(); ++i) {
            RunTool(xdotool, {"mousemove", "--sync", QString::number(no->Centre().x()),
                              QString::number(no->Centre().y())});
            RunTool(xdotool, {"click", "1"});
            WaitFor([&] { return !Question(); }, 10000);
        }
        ASSERT_FALSE(Question()) << "the question stayed";
    }

    void StartManager() {
        manager = Start(QUARNHIVE_PROGRAM, {});
        ASSERT_TRUE(WaitFor([&] { return ServerAnswers() || !ManagerRunning(); }, 180000));
        ASSERT_TRUE(ManagerRunning()) << "the manager ended during its start-up" << ManagerLogs();
    }
    bool ManagerRunning() { return manager && manager->state() == QProcess::Running; }
    bool ServerAnswers() { return HttpGet("127.0.0.1", port, "/test.html", 5000).Status == 200; }
    // A start with the exit switch (BySignal: a termination signal, as the session's end sends,
    // which is there at once); the manager ends through its shutdown.
    void ExitManager(bool BySignal = false) {
        if (BySignal) {
            manager->terminate();
        } else {
            QProcess* exitStart = Start(QUARNHIVE_PROGRAM, {"exit"});
            EXPECT_TRUE(exitStart->waitForFinished(60000));
            EXPECT_EQ(exitStart->exitCode(), 0);
        }
        ASSERT_TRUE(manager->waitForFinished(120000));
        EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(manager->exitCode(), 0);
        manager = nullptr;
    }

    QStringList Opened() {
        const auto text = ReadWholeFile(opened);
        return text ? QString::fromUtf8(*text).split('\n', Qt::SkipEmptyParts) : QStringList();
    }
    bool FirstRunDue() {
        TProgramSettings settings;
        return settings.ReadBoolean("FirstRun", true);
    }
    void SetFirstRunDone() {
        TProgramSettings settings;
        ASSERT_TRUE(settings.WriteBoolean("FirstRun", false));
    }
};

} // namespace

TEST_F(FirstRunOnADisplay, TheTrayIconGoesIntoTheTrayTheAssistantOpensAndExitEndsIt) {
    // run.sh with the programs of this build and its tray host.
    env.insert("QUARN_RUN_BIN", QFileInfo(QUARNHIVE_PROGRAM).absolutePath());
    env.insert("QUARN_TRAY_HOST", "1");
    manager = Start("bash", {QUARN_SOURCE_DIR "/scripts/run.sh"});

    // The tray: trayer's window, which holds the tray selection of the screen.
    EXPECT_TRUE(WaitFor([&] { return x->SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }, 60000))
        << "the tray host did not take the tray";
    // The assistant: a top-level window of the manager on the screen.
    const auto assistant = [&] { return TopLevelWindow("Assistant", false) != 0; };
    // The integration check asks whether to configure the page-render service; the person
    // answers No and the start-up goes on.
    ASSERT_NO_FATAL_FAILURE(AnswerTheQuestion());
    EXPECT_TRUE(WaitFor([&] { return (TrayIcon() && assistant()) || !ManagerRunning(); }, 180000));
    ASSERT_TRUE(ManagerRunning()) << "run.sh or the manager ended by itself";
    EXPECT_TRUE(TrayIcon());
    EXPECT_TRUE(assistant());
    // Its page answers meanwhile (the assistant does not hold up the server).
    EXPECT_EQ(HttpGet("127.0.0.1", port, "/index.html?sh=1", 10000).Status, 200);

    // The first run opened the first-run page in the browser.
    EXPECT_TRUE(WaitFor([&] { return Opened().join('\n').contains("run=firsttime"); }, 60000));

    // The exit switch ends the manager, the assistant still open, and with it the script (which
    // ends its tray host).
    ExitManager();
    // The X server takes the windows of a client that went away, and trayer ends on the script's
    // signal, each in its own time.
    EXPECT_TRUE(WaitFor([&] { return !TrayIcon(); }, 30000)) << "the tray icon stayed";
    EXPECT_TRUE(WaitFor([&] { return x->SelectionOwner("_NET_SYSTEM_TRAY_S0") == 0; }, 30000))
        << "the tray host is still running";
}

namespace {

enum class TExitAt { TheQuestion, TheWork, NoExit };
struct TFirstRunCase {
    const char* Name;
    TExitAt ExitAt; // when the first start is ended (NoExit: after its first-run work)
    friend void PrintTo(const TFirstRunCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

struct FirstRunWork : FirstRunOnADisplay, ::testing::WithParamInterface<TFirstRunCase> {
    QString asked, hold;
    void SetUp() override {
        FirstRunOnADisplay::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The default browser is Chromium with the history of the fixture; xdg-settings names it,
        // and while the file "hold" exists it keeps its answer back (the first-run work waits for
        // it), after saying that it was asked.
        asked = home.file("xdg-settings-asked");
        hold = home.file("hold");
        const QString bin = home.file("bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(
            WriteFileAtomically(bin + "/xdg-settings",
                                "#!/bin/sh\ntouch '" + QFile::encodeName(asked) + "'\ni=0\nwhile [ -e '" +
                                    QFile::encodeName(hold) +
                                    "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
                                    "echo chromium.desktop\n",
                                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        env.insert("PATH", bin + ":" + env.value("PATH"));
        const QString profile = home.file(".config/chromium/Default");
        ASSERT_TRUE(QDir().mkpath(profile));
        ASSERT_TRUE(
            QFile::copy(QUARN_SOURCE_DIR "/tests/fixtures/history/chromium_History", profile + "/History"));
    }
    void Hold(bool On) {
        if (On)
            ASSERT_TRUE(WriteFileAtomically(hold, "held"));
        else
            QFile::remove(hold);
    }
    // The links of the favorites in "Top Links" (empty without the folder).
    QStringList TopLinks() {
        auto db = OpenTestShell(GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/qrn.fdb");
        return Column(
            *db, "select LINK from FAVORITIES_DOCUMENTS where FID = :FID and ID <> FID and DELETED is null",
            {DBSchema::TopLinksFolderID().ToBytes()});
    }
    int FirstRunPages() { return int(Opened().filter("run=firsttime").size()); }
};

} // namespace

TEST_P(FirstRunWork, IsDoneOnceOverAnEarlyExitAndTheNextStartAndNothingOpensAfterTheExit) {
    const TFirstRunCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartTrayHost());

    // The first start.
    ASSERT_NO_FATAL_FAILURE(Hold(c.ExitAt == TExitAt::TheWork));
    ASSERT_NO_FATAL_FAILURE(StartManager());
    if (c.ExitAt == TExitAt::TheQuestion) {
        ASSERT_TRUE(WaitFor([&] { return Question() || !ManagerRunning(); }, 180000))
            << "the start-up's question did not come";
        ASSERT_NO_FATAL_FAILURE(ExitManager());
        EXPECT_FALSE(QFileInfo::exists(asked)) << "the first-run work began before the question was answered";
    } else {
        ASSERT_NO_FATAL_FAILURE(AnswerTheQuestion());
        if (c.ExitAt == TExitAt::TheWork) {
            // The work waits for the default browser (up to its own limit of 10 s): the manager
            // ends on the exit request without waiting for the answer.
            ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(asked); }, 120000))
                << "the first-run work did not ask for the default browser";
            ASSERT_NO_FATAL_FAILURE(ExitManager(true));
            EXPECT_FALSE(ManagerLogText("error.log").contains("xdg-settings did not answer"))
                << "the exit came after the query's own limit: the case did not happen" << ManagerLogs();
        } else {
            EXPECT_TRUE(WaitFor([&] { return FirstRunPages() == 1 && !FirstRunDue(); }, 120000))
                << Opened().join(' ').toStdString() << ManagerLogs();
            ASSERT_NO_FATAL_FAILURE(ExitManager());
        }
    }
    // It ended through its shutdown.
    EXPECT_TRUE(ManagerLogText("debug.log").contains("controllers freed")) << ManagerLogs();
    if (c.ExitAt == TExitAt::NoExit) {
        EXPECT_EQ(Opened().size(), 1) << Opened().join(' ').toStdString();
    } else {
        // Nothing went to the browser, and the work is left for the next start.
        EXPECT_TRUE(Opened().isEmpty()) << Opened().join(' ').toStdString();
        EXPECT_TRUE(FirstRunDue());
        EXPECT_TRUE(TopLinks().isEmpty());
    }

    // The next start does what is left, once.
    ASSERT_NO_FATAL_FAILURE(Hold(false));
    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_NO_FATAL_FAILURE(AnswerTheQuestion());
    EXPECT_TRUE(WaitFor([&] { return FirstRunPages() >= 1 && !FirstRunDue(); }, 120000))
        << Opened().join(' ').toStdString() << ManagerLogs();
    ASSERT_NO_FATAL_FAILURE(ExitManager());
    EXPECT_EQ(FirstRunPages(), 1) << Opened().join(' ').toStdString();
    EXPECT_EQ(Opened().size(), 1) << Opened().join(' ').toStdString();
    EXPECT_FALSE(FirstRunDue());
    // The folder of the most visited pages, each once.
    const QStringList links = TopLinks();
    EXPECT_FALSE(links.isEmpty());
    EXPECT_EQ(QSet<QString>(links.begin(), links.end()).size(), links.size())
        << links.join(' ').toStdString();
    // The work began once in each start that had it to do: in the start after an exit at the
    // question, in both starts of an exit during it, in the first start only without an exit.
    EXPECT_EQ(ManagerLogText("debug.log").count("first-run work started"),
              c.ExitAt == TExitAt::TheWork ? 2 : 1)
        << ManagerLogs();
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstRunWork,
                         ::testing::Values(TFirstRunCase{"ExitAtTheQuestion", TExitAt::TheQuestion},
                                           TFirstRunCase{"ExitDuringTheWork", TExitAt::TheWork},
                                           TFirstRunCase{"NoExit", TExitAt::NoExit}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FirstRunOnADisplay, UnderAWindowManagerTheAssistantStaysInFrontOfTheFirstRunPageAndTakesNoFocus) {
    const QString openbox = QStandardPaths::findExecutable("openbox");
    const QString firefox = QStandardPaths::findExecutable("firefox-esr");
    if (openbox.isEmpty() || firefox.isEmpty() || QStandardPaths::findExecutable("xmessage").isEmpty())
        GTEST_SKIP() << "openbox, firefox-esr or xmessage is not installed";
    if (const QString why = NamespaceMissing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Start(openbox, {});
    ASSERT_TRUE(WaitFor([&] { return x->SelectionOwner("WM_S0") != 0; }, 30000))
        << "openbox did not take the screen";
    // The browser: the opener notes the address (the first run's page); the test then starts the
    // real Firefox with a page of that name, in a network namespace of its own (it reaches
    // nothing), once another program has had the focus.
    const QString page = home.file("first-run.html");
    ASSERT_TRUE(WriteFileAtomically(page, "<html><head><title>First-run page</title></head>"
                                          "<body><h1>Welcome</h1></body></html>"));
    const QString profile = home.file("firefox-profile");
    ASSERT_TRUE(QDir().mkpath(profile));
    ASSERT_TRUE(WriteFileAtomically(profile + "/user.js",
                                    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                                    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                                    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"));

    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_NO_FATAL_FAILURE(AnswerTheQuestion());
    // The window manager's clients bottom to top, one by its title, and the active window.
    const auto stacking = [&] { return x->WindowList(x->Root(), "_NET_CLIENT_LIST_STACKING"); };
    const auto client = [&](const QString& Title) -> uint32_t {
        for (const uint32_t w : stacking())
            if (x->Title(w).contains(Title))
                return w;
        return 0;
    };
    const auto stackPosition = [&](uint32_t Window) { return StackPosition(Window); };
    const auto activeWindow = [&] {
        const std::vector<uint32_t> active = x->WindowList(x->Root(), "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0u : active.front();
    };
    const auto activate = [&](uint32_t Window) {
        RunTool(xdotool, {"windowactivate", QString::number(Window)});
    };
    uint32_t assistant = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            return ((assistant = client("Assistant")) && Opened().join('\n').contains("run=firsttime")) ||
                   !ManagerRunning();
        },
        120000))
        << "the assistant or the first-run page did not come: " << Opened().join(' ').toStdString()
        << ManagerLogs();
    ASSERT_TRUE(ManagerRunning()) << ManagerLogs();

    // Another program takes the focus while the browser is still starting: it keeps it.
    Start("xmessage", {"-title", "Another program", "another program's window"});
    uint32_t other = 0;
    ASSERT_TRUE(WaitFor([&] { return (other = client("Another program")) != 0; }, 30000));
    // The other program's window is activated until it has the focus.
    const auto focusOther = [&] {
        return WaitFor(
            [&] {
                if (activeWindow() != other)
                    activate(other);
                return activeWindow() == other;
            },
            30000);
    };
    ASSERT_TRUE(focusOther()) << "the other program's window did not get the focus";
    EXPECT_FALSE(WaitFor([&] { return activeWindow() != other; }, 5000))
        << "the focus went from the other program to " << activeWindow() << " (assistant " << assistant << ")"
        << ManagerLogs();

    // The browser's window comes up with the page and loads it (its title is the page's).
    TGroupProcess browser;
    QProcessEnvironment browserEnv = env;
    browserEnv.insert("MOZ_CRASHREPORTER_DISABLE", "1");
    ASSERT_TRUE(browser.Start("unshare",
                              {"-rn", firefox, "--no-remote", "--new-instance", "--profile", profile,
                               "-width", "900", "-height", "650", QUrl::fromLocalFile(page).toString()},
                              browserEnv));
    uint32_t firefoxWindow = 0;
    ASSERT_TRUE(WaitFor([&] { return (firefoxWindow = client("First-run page")) != 0 || !browser.Running(); },
                        180000))
        << "Firefox did not show the page";
    // After the load the assistant is in front of the page's window.
    EXPECT_TRUE(WaitFor([&] { return stackPosition(assistant) > stackPosition(firefoxWindow); }, 60000))
        << "the assistant is behind the page's window" << ManagerLogs();
    EXPECT_NE(activeWindow(), assistant) << "the assistant took the focus";

    // Another program takes the focus again: it keeps it, and the assistant stays in front of the
    // page.
    ASSERT_TRUE(focusOther()) << "the other program's window did not get the focus";
    EXPECT_FALSE(WaitFor([&] { return activeWindow() != other; }, 5000))
        << "the focus went from the other program to " << activeWindow() << " (assistant " << assistant
        << ", page " << firefoxWindow << ")" << ManagerLogs();
    EXPECT_TRUE(WaitFor([&] { return stackPosition(assistant) > stackPosition(firefoxWindow); }, 30000))
        << "the assistant went behind the page's window" << ManagerLogs();

    // The person clicks into the page, beside the assistant: the page comes to the front and stays
    // there.
    const QPoint click = x->Origin(firefoxWindow) + QPoint(20, 300);
    ASSERT_LT(click.x(), x->Origin(assistant).x()) << "no place of the page beside the assistant";
    RunTool(xdotool,
            {"mousemove", "--sync", QString::number(click.x()), QString::number(click.y()), "click", "1"});
    EXPECT_TRUE(WaitFor([&] { return stackPosition(firefoxWindow) > stackPosition(assistant); }, 30000))
        << "the page's window did not come to the front on the person's click" << ManagerLogs();
    EXPECT_FALSE(WaitFor([&] { return stackPosition(assistant) > stackPosition(firefoxWindow); }, 3000))
        << "the assistant went in front of the page the person clicked" << ManagerLogs();
    EXPECT_TRUE(WaitFor(
        [&] { return ManagerLogText("debug.log").contains("the person acted on the page's window"); }, 30000))
        << ManagerLogs();
    browser.Stop();
    ASSERT_NO_FATAL_FAILURE(ExitManager());
}

TEST_F(FirstRunOnADisplay, UnderAWindowManagerAnOpenQuestionStaysAboveTheProgramsLaterWindow) {
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (openbox.isEmpty() || QStandardPaths::findExecutable("xmessage").isEmpty())
        GTEST_SKIP() << "openbox or xmessage is not installed";
    ASSERT_NO_FATAL_FAILURE(StartUnderWindowManager(openbox));
    const auto stacking = [&] { return x->WindowList(x->Root(), "_NET_CLIENT_LIST_STACKING"); };
    const auto stackPosition = [&](uint32_t Window) { return StackPosition(Window); };
    const auto titled = [&](const QString& Title) {
        std::vector<uint32_t> found;
        for (const uint32_t w : stacking())
            if (x->Title(w) == Title)
                found.push_back(w);
        return found;
    };
    // The start-up's question waits for its answer.
    ASSERT_TRUE(WaitFor([&] { return Question() || !ManagerRunning(); }, 180000))
        << "the start-up's question did not come" << ManagerLogs();
    uint32_t question = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<uint32_t> windows = titled("Quarn Favorites");
            question = windows.size() == 1 ? windows.front() : 0;
            return question != 0;
        },
        60000))
        << "the question's window is not on the screen";
    // Meanwhile the person opens the favorites from the tray: the program's window comes up.
    ASSERT_NO_FATAL_FAILURE(ChooseFromTrayMenu("Show Favorites"));
    // The favorites window: the program's large window (its own first showing asks a question of
    // the same title, whether to import the browsers' bookmarks).
    uint32_t favorites = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const uint32_t w : titled("Quarn Favorites"))
                if (w != question && x->Size(w).width() > 600)
                    favorites = w;
            return favorites != 0;
        },
        60000))
        << "the favorites window did not come" << ManagerLogs();
    // The question is above the later window, also once the person clicked that window (the window
    // manager raises a window on a click), where the person sees it.
    EXPECT_TRUE(WaitFor([&] { return stackPosition(question) > stackPosition(favorites); }, 30000))
        << "the question is under the favorites window";
    const QPoint favoritesAt = x->Origin(favorites);
    Click(QPoint(favoritesAt.x() + 10, favoritesAt.y() + 10), "1");
    // Every question (the start-up's, and the favorites window's own once it came) stays above it.
    const auto aQuestionBelow = [&] {
        for (const uint32_t w : titled("Quarn Favorites"))
            if (w != favorites && stackPosition(w) < stackPosition(favorites))
                return true;
        return false;
    };
    EXPECT_FALSE(WaitFor(aQuestionBelow, 5000)) << "a question went under the favorites window";
    // Another program's window that comes to the front is not covered by the question.
    Start("xmessage", {"-title", "Another program", "another program's window"});
    uint32_t other = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<uint32_t> windows = titled("Another program");
            other = windows.empty() ? 0 : windows.front();
            return other != 0;
        },
        30000));
    RunTool(xdotool, {"windowactivate", QString::number(other)});
    EXPECT_TRUE(WaitFor([&] { return stackPosition(other) > stackPosition(question); }, 30000))
        << "the question stays above another program's window";
    ASSERT_NO_FATAL_FAILURE(ExitManager());
}

// The tray's Export window opened while the start-up's question waits blocks the question (it
// waits for its own answer): it comes above the question and stays there, also when the question
// is raised, so the question covers none of it; once it is closed, the question is above the
// program's windows again and is answered.
TEST_F(FirstRunOnADisplay, UnderAWindowManagerAWindowThatBlocksTheQuestionStaysAboveItUntilItCloses) {
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (openbox.isEmpty())
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_NO_FATAL_FAILURE(StartUnderWindowManager(openbox));
    const auto stackPosition = [&](uint32_t Window) { return StackPosition(Window); };
    // The window whose title is Title or begins with it ("Export all Bookmarks — Quarn Favorites").
    const auto titled = [&](const QString& Title) -> uint32_t {
        for (const uint32_t w : x->WindowList(x->Root(), "_NET_CLIENT_LIST_STACKING"))
            if (x->Title(w) == Title || x->Title(w).startsWith(Title + " "))
                return w;
        return 0;
    };
    ASSERT_TRUE(WaitFor([&] { return Question() || !ManagerRunning(); }, 180000))
        << "the start-up's question did not come" << ManagerLogs();
    uint32_t question = 0;
    ASSERT_TRUE(WaitFor([&] { return (question = titled("Quarn Favorites")) != 0; }, 60000))
        << "the question's window is not on the screen";
    // The person opens Export from the tray meanwhile.
    ASSERT_NO_FATAL_FAILURE(ChooseFromTrayMenu("Export Bookmarks"));
    TTestControlClient control(controlPath);
    const auto shot = [&] {
        GrabScreen(env.value("DISPLAY")).save(QDir::current().absoluteFilePath("question_under_export.png"));
        return std::string(" (screen: question_under_export.png)");
    };
    uint32_t exportWindow = 0;
    ASSERT_TRUE(WaitFor([&] { return (exportWindow = titled("Export all Bookmarks")) != 0; }, 60000))
        << "the Export window did not come" << shot() << TTestControlClient::Describe(control.List())
        << ManagerLogs();
    const auto transients = [&] {
        std::string out = " (transient for: the question";
        for (uint32_t w : x->WindowList(question, "WM_TRANSIENT_FOR"))
            out += " " + std::to_string(w);
        out += ", Export";
        for (uint32_t w : x->WindowList(exportWindow, "WM_TRANSIENT_FOR"))
            out += " " + std::to_string(w);
        return out + ", root " + std::to_string(x->Root()) + ")";
    };
    EXPECT_TRUE(WaitFor([&] { return stackPosition(exportWindow) > stackPosition(question); }, 30000))
        << "the question covers the Export window that blocks it" << shot();
    // Raised (as from the window list), the question still stays beneath the window it waits for.
    RunTool(xdotool, {"windowraise", QString::number(question)});
    EXPECT_FALSE(WaitFor([&] { return stackPosition(question) > stackPosition(exportWindow); }, 3000))
        << "the question went above the Export window" << shot() << transients();
    shot();
    // Export closed: the question is in front again and takes its answer.
    const std::optional<TItem> close = control.WaitItem("button", "Cancel", true, 30000);
    ASSERT_TRUE(close) << TTestControlClient::Describe(control.List());
    Click(close->Centre(), "1");
    ASSERT_TRUE(WaitFor([&] { return titled("Export all Bookmarks") == 0; }, 30000)) << "Export stayed open";
    ASSERT_NO_FATAL_FAILURE(AnswerTheQuestion());
    ASSERT_NO_FATAL_FAILURE(ExitManager());
}

// Yes on the start-up question while Firefox runs on a profile of this home: the installer asks
// the person to close Firefox and waits. Meanwhile the manager answers: its tray menu opens under
// the mouse, and its Exit ends the manager through its shutdown (the database stamped as cleanly
// closed), while the installer's box still waits for its answer; answered, the installer ends by
// itself.
TEST_F(FirstRunOnADisplay,
       WhileTheInstallerWaitsForTheBrowserToCloseTheTrayMenuOpensAndItsExitEndsTheManager) {
    const QString openbox = QStandardPaths::findExecutable("openbox");
    const QString firefox = QStandardPaths::findExecutable("firefox-esr");
    if (openbox.isEmpty() || firefox.isEmpty())
        GTEST_SKIP() << "openbox or firefox-esr is not installed";
    if (const QString why = NamespaceMissing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The person's Firefox, running on the profile that profiles.ini names (in a network namespace
    // of its own: it reaches nothing).
    const QString profile = home.file(".mozilla/firefox/e2e.default-esr");
    ASSERT_TRUE(QDir().mkpath(profile));
    ASSERT_TRUE(WriteFileAtomically(home.file(".mozilla/firefox/profiles.ini"),
                                    "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-esr\n"
                                    "IsRelative=1\nPath=e2e.default-esr\nDefault=1\n"));
    ASSERT_TRUE(WriteFileAtomically(profile + "/user.js",
                                    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                                    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"));
    ASSERT_NO_FATAL_FAILURE(SetFirstRunDone());
    Start(openbox, {});
    ASSERT_TRUE(WaitFor([&] { return x->SelectionOwner("WM_S0") != 0; }, 30000))
        << "openbox did not take the screen";
    ASSERT_NO_FATAL_FAILURE(StartTrayHost());
    TGroupProcess browser;
    QProcessEnvironment browserEnv = env;
    browserEnv.insert("MOZ_CRASHREPORTER_DISABLE", "1");
    ASSERT_TRUE(browser.Start("unshare", {"-rn", firefox, "--no-remote", "--profile", profile, "about:blank"},
                              browserEnv));
    ASSERT_TRUE(
        WaitFor([&] { return QFileInfo(profile + "/lock").isSymLink() || !browser.Running(); }, 180000))
        << "Firefox did not take its profile";
    ASSERT_TRUE(browser.Running()) << "Firefox ended";
    // Its window goes to the task bar, as a person's would while working elsewhere: the window
    // manager keeps it clear of the tray.
    uint32_t firefoxWindow = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const uint32_t w : x->WindowList(x->Root(), "_NET_CLIENT_LIST_STACKING"))
                if (x->Class(w).contains("firefox", Qt::CaseInsensitive) && x->Viewable(w))
                    firefoxWindow = w;
            return firefoxWindow != 0;
        },
        180000))
        << "Firefox showed no window";
    RunTool(xdotool, {"windowminimize", "--sync", QString::number(firefoxWindow)});
    ASSERT_TRUE(WaitFor([&] { return !x->Viewable(firefoxWindow); }, 30000)) << "Firefox's window stayed";

    // The installer's processes of this home (none is a child of the test).
    const QString installer =
        QFileInfo(QFileInfo(QUARNHIVE_PROGRAM).absolutePath() + "/Quarnrig").canonicalFilePath();
    const auto installers = [&] {
        QList<pid_t> found;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            if (!number || QFileInfo(QFile::symLinkTarget("/proc/" + entry + "/exe")).filePath() != installer)
                continue;
            const std::optional<QByteArray> environment = ReadWholeFile("/proc/" + entry + "/environ");
            if (environment && environment->split('\0').contains("HOME=" + QFile::encodeName(home.path())))
                found << pid;
        }
        return found;
    };
    struct TEndInstallers { // whatever the test's outcome
        std::function<QList<pid_t>()> Find;
        ~TEndInstallers() {
            for (const pid_t pid : Find())
                ::kill(pid, SIGKILL);
        }
    } endInstallers{installers};
    const auto installerBox = [&]() -> uint32_t {
        for (const uint32_t w : x->WindowList(x->Root(), "_NET_CLIENT_LIST_STACKING"))
            if (x->Title(w) == "Quarn Favorites Tool Buttons Installation" && x->Viewable(w))
                return w;
        return 0;
    };

    // The start-up question, answered Yes with the mouse: the installer asks to close Firefox.
    ASSERT_NO_FATAL_FAILURE(StartManager());
    TTestControlClient control(controlPath);
    std::optional<TItem> yes;
    ASSERT_TRUE(WaitFor(
        [&] { return (yes = control.Find("button", "Yes")).has_value() || !ManagerRunning(); }, 180000))
        << "the start-up's question did not come" << ManagerLogs();
    ASSERT_TRUE(ManagerRunning()) << ManagerLogs();
    for (int i = 0; i < 3 && control.Find("button", "Yes"); ++i) {
        Click(yes->Centre(), "1");
        WaitFor([&] { return !control.Find("button", "Yes"); }, 10000);
    }
    uint32_t box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = installerBox()) != 0; }, 180000))
        << "the installer did not ask to close Firefox" << ManagerLogs();
    ASSERT_FALSE(installers().isEmpty());

    // The tray menu opens while the installer waits, and its Exit ends the manager cleanly.
    ASSERT_NO_FATAL_FAILURE(ChooseFromTrayMenu("Exit"));
    ASSERT_TRUE(manager->waitForFinished(120000)) << "the manager did not end on Exit" << ManagerLogs();
    EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(manager->exitCode(), 0);
    manager = nullptr;
    EXPECT_TRUE(QFileInfo::exists(GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/qrn.fdb.closed"))
        << "no clean-close stamp" << ManagerLogs();
    EXPECT_TRUE(ManagerLogText("debug.log").contains("controllers freed")) << ManagerLogs();

    // The installer was left running, its box still waiting; answered (Abort, by the keyboard), it
    // ends by itself.
    EXPECT_FALSE(installers().isEmpty()) << "the installer was ended with the manager";
    ASSERT_EQ(installerBox(), box) << "the installer's box went with the manager";
    RunTool(xdotool, {"windowactivate", "--sync", QString::number(box), "key", "Escape"});
    EXPECT_TRUE(WaitFor([&] { return installers().isEmpty(); }, 120000))
        << "the installer did not end once answered";
    browser.Stop();
}

TEST_F(FirstRunOnADisplay, ASecondStartDuringTheStartUpQuestionOpensThePageOnceItIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(SetFirstRunDone());
    ASSERT_NO_FATAL_FAILURE(StartTrayHost());
    ASSERT_NO_FATAL_FAILURE(StartManager());
    ASSERT_TRUE(WaitFor([&] { return Question() || !ManagerRunning(); }, 180000))
        << "the start-up's question did not come";
    QProcess* second = Start(QUARNHIVE_PROGRAM, {});
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 0);
    // The running program took the later start's request while it asked: its debug log says so
    // once the request has been handled, and a page handed to the browser for it would be logged
    // before that line. So, after that line, no page; the assistant's request it posted then is
    // answered before the test channel's next question, with no window.
    ASSERT_TRUE(WaitFor([&] { return ManagerLogText("debug.log").contains("a later start handled"); }, 60000))
        << "the running program did not take the later start's request" << ManagerLogs();
    EXPECT_FALSE(ManagerLogText("debug.log").contains("page opened for a later start"))
        << "the page opened while the start-up asked" << ManagerLogs();
    // The assistant's window as the program reports it (answered on its main thread, after what
    // was posted there before); a program that does not answer counts as showing it.
    const auto assistant = [&] {
        const std::optional<std::vector<TItem>> items = TTestControlClient(controlPath).Ask();
        return !items || std::any_of(items->begin(), items->end(), [](const TItem& i) {
            return i.Kind == "window" && i.Text.contains("Assistant");
        });
    };
    EXPECT_FALSE(assistant()) << "the assistant opened while the start-up asked";
    ASSERT_TRUE(Question()) << "the question went away";
    ASSERT_NO_FATAL_FAILURE(AnswerTheQuestion());
    const QString page = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    EXPECT_TRUE(WaitFor([&] { return Opened().contains(page); }, 60000))
        << Opened().join(' ').toStdString() << ManagerLogs();
    // The page, once the start-up had ended, and still no assistant for that start.
    EXPECT_FALSE(assistant()) << "the assistant opened for the later start";
    ASSERT_NO_FATAL_FAILURE(ExitManager());
    EXPECT_EQ(Opened(), QStringList{page});
    EXPECT_EQ(ManagerLogText("debug.log").count("page opened for a later start"), 1) << ManagerLogs();
}

TEST_F(FirstRunOnADisplay, TheLocalServerAnswersWhileTheTrayHostIsMissingOrDoesNotAnswer) {
    ASSERT_NO_FATAL_FAILURE(SetFirstRunDone());
    const struct {
        const char* name;
        bool frozen; // a tray host that holds the tray but answers nothing (stopped); else none yet
    } cases[] = {{"no tray host yet", false}, {"a tray host that does not answer", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.frozen) {
            ASSERT_NO_FATAL_FAILURE(StartTrayHost());
            ASSERT_EQ(::kill(pid_t(trayHost->processId()), SIGSTOP), 0);
        }
        // The server answers, and the start-up reaches its question, without the tray.
        ASSERT_NO_FATAL_FAILURE(StartManager());
        ASSERT_TRUE(WaitFor([&] { return Question() || !ManagerRunning(); }, 180000))
            << "the start-up's question did not come" << ManagerLogs();
        EXPECT_TRUE(ServerAnswers());
        // The tray host comes (or answers again) later: the icon goes into it.
        if (c.frozen)
            ASSERT_EQ(::kill(pid_t(trayHost->processId()), SIGCONT), 0);
        else
            ASSERT_NO_FATAL_FAILURE(StartTrayHost());
        EXPECT_TRUE(WaitFor([&] { return TrayIcon(); }, 60000)) << "the icon did not go into the late tray";
        ASSERT_NO_FATAL_FAILURE(AnswerTheQuestion());
        EXPECT_TRUE(ServerAnswers());
        ASSERT_NO_FATAL_FAILURE(ExitManager());
        EndTrayHost();
        ASSERT_TRUE(WaitFor([&] { return x->SelectionOwner("_NET_SYSTEM_TRAY_S0") == 0; }, 30000));
    }
}
