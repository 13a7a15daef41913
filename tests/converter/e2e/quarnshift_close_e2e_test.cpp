// Quarnshift on a private X server without a window manager (Xvfb): a window manager's close
// request (the WM_DELETE_WINDOW message that a window frame's close button sends) ends the program
// the first time it comes, on each page of the wizard up to the import page with nothing else going
// on (the script that led the wizard there has ended), and while it works: during an account call
// the service does not answer, and on the import page while the import reads a large Firefox
// store. Each case is tried several times, so that a close lost now and then shows. Skipped where
// Xvfb is not installed.
#include "conv_service_peer.h"
#include "converter/conv_settings.h"
#include "core/options_manager.h"
#include "e2e/x_display.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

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

// A Firefox profile whose menu holds Count bookmarks of loopback pages: the import reads it for a
// while.
void MakeLargeFirefoxProfile(const QString& Home, int Count) {
    const QString base = Home + "/.config/mozilla/firefox";
    ASSERT_TRUE(QDir().mkpath(base + "/close.default-esr"));
    QFile ini(base + "/profiles.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Install3B6073811A6ABF12]\nDefault=close.default-esr\nLocked=1\n");
    ini.close();
    const QString places = base + "/close.default-esr/places.sqlite";
    ASSERT_TRUE(QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_esr_places.sqlite", places));
    QFile::setPermissions(places, QFile::ReadOwner | QFile::WriteOwner);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(places).constData(), &db), SQLITE_OK);
    const QString sql =
        QStringLiteral(
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO moz_places (url, title, rev_host, hidden, frecency, guid, url_hash, foreign_count) "
            "SELECT 'http://127.0.0.1:9/page/' || i, 'Page ' || i, '.1.0.0.721', 0, 100, "
            "printf('clsplc%06d', i), 0, 1 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO moz_bookmarks (type, fk, parent, position, title, guid, dateAdded, lastModified) "
            "SELECT 1, (SELECT id FROM moz_places WHERE guid = printf('clsplc%06d', i)), "
            "(SELECT id FROM moz_bookmarks WHERE guid = 'menu________'), 1000 + i, 'Page ' || i, "
            "printf('clsbmk%06d', i), 0, 0 FROM n;"
            "COMMIT;")
            .arg(Count);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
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
    // A service that never answers the login: the account call is under way when the close comes.
    TConvServicePeer silent(ca.Issue({"localhost"}, {"127.0.0.1"}));
    silent.AddAccount(kCloseLogin, kClosePassword);
    silent.HoldCommand("replybylogin");
    const QString caFile = ca.WriteCertFile(home.file("ca.pem"));
    const auto useService = [&](TConvServicePeer& Peer) {
        TRegistryOptionsManager settings;
        settings.SetRootPath("Software\\Brellwick\\Quarn Favorites Converter");
        settings.WriteWideString("Service\\EntryAddress", Peer.Peer().Url("/entry"));
        settings.WriteWideString("Service\\CAFile", caFile);
    };
    ASSERT_NO_FATAL_FAILURE(MakeLargeFirefoxProfile(home.path(), 30000));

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
    uint32_t pidAtom = 0, protocolsAtom = 0, deleteAtom = 0;
    {
        xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        pidAtom = InternAtom(c, "_NET_WM_PID");
        protocolsAtom = InternAtom(c, "WM_PROTOCOLS");
        deleteAtom = InternAtom(c, "WM_DELETE_WINDOW");
        xcb_disconnect(c);
    }
    // The window takes a window manager's close request: it is shown and says it takes one.
    const auto takesCloseRequests = [&](uint32_t Window) {
        if (!x.Viewable(Window))
            return false;
        const QByteArray protocols = x.Property(Window, protocolsAtom);
        for (qsizetype i = 0; i + 4 <= protocols.size(); i += 4)
            if (*reinterpret_cast<const uint32_t*>(protocols.constData() + i) == deleteAtom)
                return true;
        return false;
    };

    // Each page with the steps that lead there from the start.
    const QString toLicense = "click btnNextWelcome\n";
    const QString toAccount = toLicense + "click btnLicAgree\n";
    const QString toImport =
        toAccount + QStringLiteral("show tsAccSelect\nset edAccSelectLogin %1\n"
                                   "set edAccSelectPassword %2\nclick btnSelectAccount\n")
                        .arg(kCloseLogin, kClosePassword);
    const QString toBuild = toImport + "check chkImportSource2 1\nclick btnNextImport\n";
    // Idle on a page: the script's "wait" for it is done. At work: the script's last step is under
    // way (a held login, the import's reading of the Firefox store) when the close comes.
    struct TCase {
        const char* name;
        QString steps;
        std::function<bool(const QString& Output)> ready;
        TConvServicePeer* service;
        int tries;
        const char* notReached; // a page the close must come before, or null
    };
    const auto idle = [](const char* Page) {
        return [reached = QStringLiteral("done: wait ") + Page](const QString& Output) {
            return Output.contains(reached);
        };
    };
    int loginsBefore = 0;
    const TCase cases[] = {
        {"tsWelcome", "wait tsWelcome\n", idle("tsWelcome"), &service, 10, nullptr},
        {"tsLicense", toLicense + "wait tsLicense\n", idle("tsLicense"), &service, 10, nullptr},
        {"tsAccCreateSelect", toAccount + "wait tsAccCreateSelect\n", idle("tsAccCreateSelect"), &service, 10,
         nullptr},
        {"tsImport", toImport + "wait tsImport\n", idle("tsImport"), &service, 10, nullptr},
        {"during an account call", toImport,
         [&](const QString&) { return silent.Commands().count("replybylogin") > loginsBefore; }, &silent, 3,
         "tsImport"},
        {"during the import", toBuild,
         [](const QString& Output) { return Output.contains("page: tsBuildTree"); }, &service, 3,
         "tsGetSites"},
    };
    QStringList table;
    for (const TCase& c : cases) {
        const QString script = home.file(QStringLiteral("case%1.script").arg(&c - cases));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.steps.toUtf8());
        f.close();
        useService(*c.service);
        int ended = 0;
        for (int i = 0; i < c.tries; ++i) {
            // A start after a close on a later page resumes there; each try starts at the welcome.
            TConvSettings().SetStoredPage(QStringLiteral("tsWelcome"));
            loginsBefore = int(silent.Commands().count("replybylogin"));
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
            const auto read = [&] {
                program.waitForReadyRead(50);
                output += QString::fromUtf8(program.readAll());
            };
            const bool there = WaitFor(
                [&] {
                    read();
                    return c.ready(output) || program.state() != QProcess::Running;
                },
                120000);
            uint32_t window = 0;
            WaitFor(
                [&] {
                    window = ProcessWindow(x, pidAtom, program.processId());
                    return window != 0 && takesCloseRequests(window);
                },
                30000);
            if (!there || program.state() != QProcess::Running || !window) {
                ADD_FAILURE() << c.name << ": the case or the window did not come\n" << output.toStdString();
                program.kill();
                program.waitForFinished(30000);
                continue;
            }
            SendCloseRequest(display, window);
            if (program.waitForFinished(30000)) {
                ++ended;
                read();
                EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.name;
                EXPECT_EQ(program.exitCode(), 0) << c.name;
                if (c.notReached) {
                    EXPECT_FALSE(output.contains(QStringLiteral("page: ") + c.notReached))
                        << c.name << ": the work had ended before the close came\n"
                        << output.toStdString();
                }
            } else {
                program.kill();
                program.waitForFinished(30000);
            }
        }
        table << QStringLiteral("%1: %2 of %3 close requests ended the program")
                     .arg(c.name)
                     .arg(ended)
                     .arg(c.tries);
        EXPECT_EQ(ended, c.tries) << c.name;
    }
    std::printf("%s\n", table.join("\n").toUtf8().constData());
    service.Stop();
    silent.Stop();
    server.terminate();
    server.waitForFinished(10000);
}
