#pragma once
// What the end-to-end tests that start the program on a private X server share: a process that
// ends with everything it started, the processes a test started and ends in reverse order, the
// private X server and the session of a manager on it, a picture of the whole screen, and what an
// installation and an earlier start leave behind.
#include "core/options_manager.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "program_settings.h"
#include "support/http_test_support.h"
#include "support/wait_for.h"
#include "x_display.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

// A process in a process group of its own, so it ends with every process it started.
class TGroupProcess {
public:
    ~TGroupProcess() { Stop(); }
    bool Start(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        FProcess.setProcessEnvironment(env);
        FProcess.setChildProcessModifier([] { ::setsid(); });
        FProcess.start(program, args);
        return FProcess.waitForStarted(20000);
    }
    void Stop() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        const pid_t group = pid_t(FProcess.processId());
        ::kill(-group, SIGTERM);
        if (!FProcess.waitForFinished(15000)) {
            ::kill(-group, SIGKILL);
            FProcess.waitForFinished(15000);
        }
        ::kill(-group, SIGKILL); // what the leader left behind
    }
    QProcess& Process() { return FProcess; }
    int64_t Pid() const { return FProcess.processId(); }
    bool Running() const { return FProcess.state() == QProcess::Running; }

private:
    QProcess FProcess;
};

// The whole screen of a display as an image.
inline QImage GrabScreen(const QString& display) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    QImage image;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const uint16_t w = screen->width_in_pixels, h = screen->height_in_pixels;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, w, h, ~0u), nullptr);
        if (reply && xcb_get_image_data_length(reply) >= int(w) * h * 4)
            image = QImage(xcb_get_image_data(reply), w, h, QImage::Format_RGB32).copy();
        std::free(reply);
    }
    xcb_disconnect(c);
    return image;
}

// The processes a test started (the X server, the tray, the manager...), each with Env.
inline QProcess* StartProcess(QList<QProcess*>& Started, const QProcessEnvironment& Env,
                              const QString& Program, const QStringList& Args,
                              QProcess::ProcessChannelMode Channels = QProcess::ForwardedChannels) {
    auto* p = new QProcess;
    Started.append(p);
    p->setProcessEnvironment(Env);
    p->setProcessChannelMode(Channels);
    p->start(Program, Args);
    if (!p->waitForStarted(10000))
        ADD_FAILURE() << Program.toStdString() << " did not start";
    return p;
}

// Starts Xvfb (Program) with one screen of Screen ("1024x768x24") on a display it picks itself, into
// Started; the display's name (":N") once it accepts connections, empty when it did not start.
inline QString StartXServer(QList<QProcess*>& Started, const QProcessEnvironment& Env, const QString& Program,
                            const QString& Screen) {
    QProcess* server =
        StartProcess(Started, Env, Program, {"-displayfd", "1", "-screen", "0", Screen, "-nolisten", "tcp"},
                     QProcess::SeparateChannels);
    // Xvfb writes the number it took once it accepts connections.
    QByteArray number;
    WaitFor(
        [&] {
            server->waitForReadyRead(100);
            number += server->readAllStandardOutput();
            return number.contains('\n') || server->state() == QProcess::NotRunning;
        },
        60000);
    if (server->state() != QProcess::Running || !number.contains('\n'))
        return QString();
    return ":" + QString::fromLatin1(number.trimmed());
}

// The arguments of the tray host (trayer): a small tray at the top left of the screen.
inline QStringList TrayHostArguments() {
    return {"--edge",        "top",   "--align",  "left",    "--widthtype",   "pixel", "--width",  "48",
            "--heighttype",  "pixel", "--height", "24",      "--SetDockType", "false", "--expand", "false",
            "--transparent", "false", "--tint",   "0xdddddd"};
}

// The session of a manager on Display as run.sh's: the display, the program's own choice of
// platform, a private XDG_RUNTIME_DIR, and no session bus, so the tray icon goes to the X tray, not
// to a desktop's notifier service.
inline void SetDisplaySession(QProcessEnvironment& Env, const QString& Display) {
    Env.insert("DISPLAY", Display);
    Env.remove("WAYLAND_DISPLAY");
    Env.remove("QT_QPA_PLATFORM");
    Env.remove("DBUS_SESSION_BUS_ADDRESS");
    QDir().mkpath(Env.value("XDG_RUNTIME_DIR"));
    QFile::setPermissions(Env.value("XDG_RUNTIME_DIR"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A manager's session on a private X server (Xvfb, one screen of Screen): the server (into
// Started), a connection to it (X), and the session's environment in Env (SetDisplaySession, a free
// loopback port for the local server in Port, the test-control socket at ControlPath). Fails the
// test when the server does not start or cannot be reached: call it through
// ASSERT_NO_FATAL_FAILURE.
inline void StartManagerSession(QList<QProcess*>& Started, QProcessEnvironment& Env, const QString& Xvfb,
                                const QString& Screen, const QString& ControlPath,
                                std::unique_ptr<TXDisplay>& X, int& Port) {
    const QString display = StartXServer(Started, Env, Xvfb, Screen);
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    X = std::make_unique<TXDisplay>(display);
    ASSERT_TRUE(X->Connected()) << display.toStdString();
    SetDisplaySession(Env, display);
    Port = FreeLoopbackPort();
    Env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(Port));
    Env.insert("QUARN_TEST_CONTROL", ControlPath);
}

// Ends what a test started: a manager left running (a failed check) is asked to end first with
// "Quarnhive exit" (it ends its own helpers), then the rest in reverse order, asked to end and
// killed when they hang.
inline void EndStarted(QList<QProcess*>& Started, QProcess* Manager, const QProcessEnvironment& Env) {
    if (Manager && Manager->state() != QProcess::NotRunning) {
        QProcess exitStart;
        exitStart.setProcessEnvironment(Env);
        exitStart.start(QUARNHIVE_PROGRAM, {"exit"});
        exitStart.waitForFinished(30000);
        if (!Manager->waitForFinished(30000))
            Manager->kill();
    }
    for (auto it = Started.rbegin(); it != Started.rend(); ++it) {
        QProcess* p = *it;
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        delete p;
    }
    Started.clear();
}

// What an installation and an earlier start leave behind: the page-render service in the shared
// program folder, registered there, and the first-run work marked done.
inline void PrepareLaterStart() {
    const QString folder = GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON) + "/Quarn Favorites/";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString service = folder + QFileInfo(QUARN_RENDER_SERVICE_PROGRAM).fileName();
    ASSERT_TRUE(QFile::link(QUARN_RENDER_SERVICE_PROGRAM, service));
    TRegistry classes(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(classes.OpenKey("\\CLSID\\{7AAA6702-3057-465A-8765-C7D72C4A959F}\\LocalServer32", true));
    classes.WriteString(QString(), service);
    TProgramSettings options;
    ASSERT_TRUE(options.WriteBoolean("FirstRun", false));
}
