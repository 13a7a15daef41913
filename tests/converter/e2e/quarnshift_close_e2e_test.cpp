// Quarnshift on a private X server without a window manager (Xvfb): a window manager's close
// request (the WM_DELETE_WINDOW message that a window frame's close button sends) ends the program
// the first time it comes, on each page of the wizard up to the import page, with nothing else
// going on (the script that led the wizard there has ended). Each page is tried several times, so
// that a close lost now and then shows. Skipped where Xvfb is not installed.
#include "conv_service_peer.h"
#include "converter/conv_settings.h"
#include "core/options_manager.h"
#include "e2e/x_display.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

const QString kCloseLogin = QStringLiteral("close@example.org");
const QString kClosePassword = QStringLiteral("close test password");

// The viewable top-level window of a process (by its _NET_WM_PID); 0 when it has none.
uint32_t ProcessWindow(TXDisplay& X, uint32_t PidAtom, qint64 Pid) {
    for (const auto& [window, parent] : X.Parents()) {
        if (parent != X.Root() || !X.Viewable(window))
            continue;
        const QByteArray pid = X.Property(window, PidAtom);
        if (pid.size() == 4 && *reinterpret_cast<const uint32_t*>(pid.constData()) == uint32_t(Pid))
            return window;
    }
    return 0;
}

// What a window manager sends when the close button of a window's frame is clicked.
void SendCloseRequest(const QString& Display, uint32_t Window) {
    xcb_connection_t* c = xcb_connect(Display.toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = Window;
    e.type = InternAtom(c, "WM_PROTOCOLS");
    e.data.data32[0] = InternAtom(c, "WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, Window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // delivered
    xcb_disconnect(c);
}

} // namespace

TEST(QuarnshiftOnADisplay, AWindowManagersCloseRequestEndsItOnEveryPageTheFirstTime) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    TempHome home;
    TTestCA ca("Quarnshift close CA");
    TConvServicePeer service(ca.Issue({"localhost"}, {"127.0.0.1"}));
    service.AddAccount(kCloseLogin, kClosePassword);
    {
        TRegistryOptionsManager settings;
        settings.SetRootPath("Software\\Brellwick\\Quarn Favorites Converter");
        settings.WriteWideString("Service\\EntryAddress", service.Peer().Url("/entry"));
        settings.WriteWideString("Service\\CAFile", ca.WriteCertFile(home.file("ca.pem")));
    }

    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted(30000));
    QByteArray number;
    ASSERT_TRUE(WaitFor(
        [&] {
            server.waitForReadyRead(100);
            number += server.readAllStandardOutput();
            return number.contains('\n');
        },
        60000))
        << "Xvfb did not start";
    const QString display = ":" + QString::fromLatin1(number.trimmed());
    TXDisplay x(display);
    ASSERT_TRUE(x.Connected());
    uint32_t pidAtom = 0;
    {
        xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        pidAtom = InternAtom(c, "_NET_WM_PID");
        xcb_disconnect(c);
    }

    // Each page with the steps that lead there from the start.
    const QString toLicense = "click btnNextWelcome\n";
    const QString toAccount = toLicense + "click btnLicAgree\n";
    const QString toImport =
        toAccount + QStringLiteral("show tsAccSelect\nset edAccSelectLogin %1\n"
                                   "set edAccSelectPassword %2\nclick btnSelectAccount\n")
                        .arg(kCloseLogin, kClosePassword);
    const struct {
        const char* page;
        QString steps;
    } pages[] = {{"tsWelcome", ""},
                 {"tsLicense", toLicense},
                 {"tsAccCreateSelect", toAccount},
                 {"tsImport", toImport}};
    constexpr int kTries = 10;
    QStringList table;
    for (const auto& p : pages) {
        const QString script = home.file(QStringLiteral("%1.script").arg(p.page));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((p.steps + "wait " + p.page + "\n").toUtf8());
        f.close();
        int ended = 0;
        for (int i = 0; i < kTries; ++i) {
            // A start after a close on a later page resumes there; each try starts at the welcome.
            TConvSettings().SetStoredPage(QStringLiteral("tsWelcome"));
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display);
            env.remove("QT_QPA_PLATFORM");
            env.remove("WAYLAND_DISPLAY");
            program.setProcessEnvironment(env);
            program.setProcessChannelMode(QProcess::MergedChannels);
            program.start(QUARNSHIFT_PROGRAM, {"--script", script});
            ASSERT_TRUE(program.waitForStarted(30000));
            QString output;
            const QString reached = QStringLiteral("done: wait ") + p.page;
            const bool there = WaitFor(
                [&] {
                    program.waitForReadyRead(50);
                    output += QString::fromUtf8(program.readAll());
                    return output.contains(reached) || program.state() != QProcess::Running;
                },
                120000);
            uint32_t window = 0;
            WaitFor([&] { return (window = ProcessWindow(x, pidAtom, program.processId())) != 0; }, 30000);
            if (!there || !output.contains(reached) || !window) {
                ADD_FAILURE() << p.page << ": the page or the window did not come\n" << output.toStdString();
                program.kill();
                program.waitForFinished(30000);
                continue;
            }
            // Nothing else going on: the script has ended and the program waits for the person.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            SendCloseRequest(display, window);
            if (program.waitForFinished(30000)) {
                ++ended;
                EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << p.page;
                EXPECT_EQ(program.exitCode(), 0) << p.page;
            } else {
                program.kill();
                program.waitForFinished(30000);
            }
        }
        table << QStringLiteral("%1: %2 of %3 close requests ended the program")
                     .arg(p.page)
                     .arg(ended)
                     .arg(kTries);
        EXPECT_EQ(ended, kTries) << p.page;
    }
    std::printf("%s\n", table.join("\n").toUtf8().constData());
    service.Stop();
    server.terminate();
    server.waitForFinished(10000);
}
