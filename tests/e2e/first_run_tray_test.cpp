// The manager's first start through scripts/run.sh (with the programs of this build, and the tray
// host the script starts): on a virtual X server (Xvfb) in a throw-away HOME its tray icon goes
// into the tray, the assistant opens, and a start with the exit switch ends it and the script
// cleanly, the assistant still open. Skipped where Xvfb, trayer or xdotool is not installed.
#include "group_process.h"
#include "platform/file_utils.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "x_display.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

struct FirstRunOnADisplay : ::testing::Test {
    TempHome home;
    QList<QProcess*> started; // ended in reverse order
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess* manager = nullptr;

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
};

} // namespace

TEST_F(FirstRunOnADisplay, TheTrayIconGoesIntoTheTrayTheAssistantOpensAndExitEndsIt) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString trayer = QStandardPaths::findExecutable("trayer");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xvfb.isEmpty() || trayer.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb, trayer or xdotool is not installed";

    // A display of its own: Xvfb writes the number it took once it accepts connections.
    QProcess* server = Start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                             QProcess::SeparateChannels);
    QByteArray number;
    ASSERT_TRUE(WaitFor(
        [&] {
            server->waitForReadyRead(100);
            number += server->readAllStandardOutput();
            return number.contains('\n') || server->state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_EQ(server->state(), QProcess::Running) << "Xvfb ended";
    const QString display = ":" + QString::fromLatin1(number.trimmed());
    TXDisplay x(display);
    ASSERT_TRUE(x.Connected()) << display.toStdString();

    // The session as run.sh's: the display, the tray host, the program's own choice of platform.
    // No session bus: the icon goes to the X tray, not to a desktop's notifier service.
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(QDir().mkpath(env.value("XDG_RUNTIME_DIR")));
    QFile::setPermissions(env.value("XDG_RUNTIME_DIR"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const int port = FreeLoopbackPort();
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    const QString opened = home.file("opened.txt");
    const QString opener = home.file("opener.sh");
    ASSERT_TRUE(WriteFileAtomically(
        opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(opened) + "'\n",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    env.insert("QUARN_URL_OPENER", opener);

    // run.sh with the programs of this build and its tray host.
    env.insert("QUARN_RUN_BIN", QFileInfo(QUARNHIVE_PROGRAM).absolutePath());
    env.insert("QUARN_TRAY_HOST", "1");
    manager = Start("bash", {QUARN_SOURCE_DIR "/scripts/run.sh"});

    // The tray: trayer's window, which holds the tray selection of the screen.
    EXPECT_TRUE(WaitFor([&] { return x.SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }, 60000))
        << "the tray host did not take the tray";
    // The tray icon: a window of the manager that went into trayer's window (the embedded icon
    // keeps the WM_CLASS of the top-level window it was made as).
    const auto trayIcon = [&] {
        TWindows windows{x};
        for (uint32_t tray : windows.TopLevelOf("trayer"))
            for (const auto& [window, parent] : windows.Parents)
                if (windows.Below(window, tray) && x.Viewable(window) &&
                    x.Class(window).contains("Quarnhive"))
                    return true;
        return false;
    };
    // The assistant: a top-level window of the manager on the screen.
    const auto assistant = [&] {
        TWindows windows{x};
        for (const auto& [window, parent] : windows.Parents)
            if (parent == x.Root() && x.Viewable(window) && x.Title(window).contains("Assistant"))
                return true;
        return false;
    };
    // The integration check asks whether to configure the page-render service (this HOME has
    // never run the installer); the person answers No (Escape) and the start-up goes on.
    QList<uint32_t> answered;
    const auto answerQuestion = [&] {
        TWindows windows{x};
        for (const auto& [window, parent] : windows.Parents)
            if (parent == x.Root() && x.Viewable(window) && x.Title(window) == "Quarn Favorites" &&
                !answered.contains(window)) {
                answered << window;
                RunTool(xdotool, {"windowfocus", "--sync", QString::number(window)});
                RunTool(xdotool, {"key", "Escape"});
            }
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            answerQuestion();
            return (trayIcon() && assistant()) || manager->state() == QProcess::NotRunning;
        },
        180000));
    ASSERT_EQ(manager->state(), QProcess::Running) << "run.sh or the manager ended by itself";
    EXPECT_TRUE(trayIcon());
    EXPECT_TRUE(assistant());
    // Its page answers meanwhile (the assistant does not hold up the server).
    EXPECT_EQ(HttpGet("127.0.0.1", port, "/index.html?sh=1", 10000).Status, 200);

    // The first run opened the first-run page in the browser.
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto text = ReadWholeFile(opened);
            return text && text->contains("run=firsttime");
        },
        60000));

    // The exit switch ends the manager, the assistant still open, and with it the script (which
    // ends its tray host).
    QProcess* exitStart = Start(QUARNHIVE_PROGRAM, {"exit"});
    EXPECT_TRUE(exitStart->waitForFinished(60000));
    EXPECT_EQ(exitStart->exitCode(), 0);
    ASSERT_TRUE(manager->waitForFinished(120000));
    EXPECT_EQ(manager->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(manager->exitCode(), 0);
    // The X server takes the windows of a client that went away, and trayer ends on the script's
    // signal, each in its own time.
    EXPECT_TRUE(WaitFor([&] { return !trayIcon(); }, 30000)) << "the tray icon stayed";
    EXPECT_TRUE(WaitFor([&] { return x.SelectionOwner("_NET_SYSTEM_TRAY_S0") == 0; }, 30000))
        << "the tray host is still running";
}
