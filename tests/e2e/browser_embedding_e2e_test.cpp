// Real browsers on a private X server (Xvfb), each without a window manager and under openbox:
// Chromium and Firefox (throw-away profiles, loopback pages only) show the favorites page of the
// Quarnhive program's local server, and the program places its favorites window over the page
// area of that tab. One browser per case goes through every step:
//   - the favorites window lies inside the page area the page reported, and the browser's tab
//     strip and address bar stay as they were before it showed (the same pixels);
//   - a click on the browser's other tab hides it, a click back shows it in the same place;
//   - Ctrl+T pressed in the favorites window opens a new tab in the browser (the key reaches the
//     browser as real input);
//   - the browser window made smaller: the favorites window follows its page area.
// The page is served first by the test itself on the port the program takes over later, so that
// the browser's toolbars can be seen before any favorites window exists.
//
// The program starts as a later start of an installed program does (the first-run work done, the
// page-render service installed and registered): with a display, a first start asks questions and
// opens windows before its local server starts. A screenshot of the display with the favorites
// window over the browser is written to browser_embedding_<case>.png in the working folder.
//
// Skipped (with the reason) where Xvfb, xdotool, openbox or the browser is missing or no X server
// can be started.
#include "exchange/browsers/browser_integration.h"
#include "exchange/browsers/x11_window_tree.h"
#include "group_process.h"
#include "manager_logs.h"
#include "platform/file_utils.h"
#include "platform/host_window_x11.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "test_control_client.h"
#include "x_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kPrefix = "Quarn Favorites:";
const char* const kOtherTitle = "Another page";

// Xvfb on a display it picks itself; empty Display() when it did not start.
class TVirtualDisplay {
public:
    bool Start(QString& why) {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) {
            why = "Xvfb is not installed";
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!FServer.Start(xvfb,
                           {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
                           env)) {
            why = "Xvfb did not start";
            return false;
        }
        QByteArray out;
        WaitFor(
            [&] {
                FServer.Process().waitForReadyRead(100);
                out += FServer.Process().readAllStandardOutput();
                return out.contains('\n') || !FServer.Running();
            },
            std::chrono::seconds(30));
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok) {
            why = "Xvfb named no display";
            return false;
        }
        FDisplay = ":" + QString::number(number);
        return true;
    }
    QString Display() const { return FDisplay; }

private:
    TGroupProcess FServer;
    QString FDisplay;
};

// The favorites page as the program serves it, from this test until the program takes the port
// over, and a second page for the browser's other tab.
class TPageServer {
public:
    explicit TPageServer(const QString& programFolder) {
        const auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
        };
        const std::string page = read(programFolder + "/index.html"),
                          icon = read(programFolder + "/quarn.ico");
        FServer.Get("/favicon.ico", [icon](const httplib::Request&, httplib::Response& res) {
            res.set_content(icon, "image/x-icon");
        });
        FServer.Get("/other", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("<!DOCTYPE html><title>") + kOtherTitle +
                                "</title><p>Another page</p>",
                            "text/html");
        });
        FServer.Get(".*", [page](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("pa"))
                res.status = 204; // the page's reports: the program takes them once it serves
            else
                res.set_content(page, "text/html");
        });
        // Closed connections leave nothing behind (no TIME_WAIT that would keep the program from
        // the port): accepted sockets take the listening socket's linger setting.
        FServer.set_socket_options([](socket_t sock) {
            const int on = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            const linger hard{1, 0};
            ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        WaitFor([&] { return FServer.is_running(); }, 10000);
    }
    ~TPageServer() { Stop(); }
    void Stop() {
        FServer.stop();
        if (FThread.joinable())
            FThread.join();
    }
    int Port() const { return FPort; }

private:
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
};

struct TBrowserCase {
    const char* Name;
    bool Firefox;
    bool WindowManager;
};

QString BrowserProgram(bool firefox) {
    if (firefox)
        return QStandardPaths::findExecutable("firefox-esr").isEmpty()
                   ? QStandardPaths::findExecutable("firefox")
                   : QStandardPaths::findExecutable("firefox-esr");
    const QString chromium = QStandardPaths::findExecutable("chromium");
    return chromium.isEmpty() ? QStandardPaths::findExecutable("chromium-browser") : chromium;
}

// The browser's arguments: its own window on the display, a throw-away profile, nothing of the
// network but the loopback pages given.
QStringList BrowserArgs(bool firefox, const QString& profile, const QStringList& pages) {
    QStringList args;
    if (firefox) {
        QDir().mkpath(profile);
        QFile prefs(profile + "/user.js");
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                        "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                        "user_pref(\"browser.newtabpage.enabled\", false);\n"
                        "user_pref(\"browser.startup.page\", 0);\n"
                        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                        "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                        "user_pref(\"app.update.disabledForTesting\", true);\n"
                        "user_pref(\"network.captive-portal-service.enabled\", false);\n"
                        "user_pref(\"network.connectivity-service.enabled\", false);\n"
                        "user_pref(\"extensions.pocket.enabled\", false);\n"
                        "user_pref(\"browser.safebrowsing.update.enabled\", false);\n"
                        "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n");
        args << "--profile" << profile << "--no-remote"
             << "--new-instance"
             << "-width"
             << "1100"
             << "-height"
             << "720";
    } else {
        args << "--user-data-dir=" + profile << "--ozone-platform=x11"
             << "--no-first-run"
             << "--no-default-browser-check"
             << "--disable-gpu"
             << "--disable-dev-shm-usage"
             << "--disable-extensions"
             << "--disable-sync"
             << "--disable-background-networking"
             << "--disable-component-update"
             << "--password-store=basic"
             << "--window-position=40,30"
             << "--window-size=1100,720";
        if (::geteuid() == 0)
            args << "--no-sandbox"; // Chromium refuses to run its sandbox as root
    }
    return args + pages;
}

// The pixels that differ between two pictures of one size (all of them when the sizes differ).
int DifferentPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

class BrowserEmbedding : public ::testing::TestWithParam<TBrowserCase> {};

} // namespace

TEST_P(BrowserEmbedding, TheFavoritesWindowCoversThePageAreaOfItsTabAndPassesBrowserKeysOn) {
    const TBrowserCase c = GetParam();
    const QString program = BrowserProgram(c.Firefox);
    if (program.isEmpty())
        GTEST_SKIP() << (c.Firefox ? "Firefox" : "Chromium") << " is not installed";
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (c.WindowManager && openbox.isEmpty())
        GTEST_SKIP() << "openbox is not installed";
    TVirtualDisplay x;
    QString why;
    if (!x.Start(why))
        GTEST_SKIP() << "no X server can be started here: " << why.toStdString();

    TempHome home;
    PrepareLaterStart();
    if (HasFatalFailure())
        return;
    const QString opener = home.file("opener.sh");
    ASSERT_TRUE(
        WriteFileAtomically(opener, "#!/bin/sh\nexit 0\n",
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.Display());
    env.remove("WAYLAND_DISPLAY");
    env.insert("MOZ_ENABLE_WAYLAND", "0");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QUARN_URL_OPENER", opener);
    env.insert("QUARN_TEST_CONTROL", home.file("control.sock"));

    TXDisplay display(x.Display());
    ASSERT_TRUE(display.Connected());
    TX11HostWindowSystem windows(x.Display());
    ASSERT_TRUE(windows.Connected());
    const auto xdo = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(xdotool, args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    TGroupProcess windowManager;
    if (c.WindowManager) {
        ASSERT_TRUE(windowManager.Start(openbox, {}, env));
        ASSERT_TRUE(WaitFor([&] { return display.SelectionOwner("WM_S0") != 0; }, std::chrono::seconds(30)))
            << "openbox did not take the screen";
    }

    // The browser shows the favorites page (served by the test for now) and another page.
    TPageServer pages(QFileInfo(QUARNHIVE_PROGRAM).absolutePath());
    const int port = pages.Port();
    const QString page = QString("http://127.0.0.1:%1/").arg(port);
    TGroupProcess browser;
    ASSERT_TRUE(browser.Start(program,
                              BrowserArgs(c.Firefox, home.file("browser-profile"),
                                          {page, QString("http://127.0.0.1:%1/other").arg(port)}),
                              env));
    TX11WindowTree tree(x.Display());
    ASSERT_TRUE(tree.Connected());
    uint32_t host = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& w : windows.FindTopLevelWindows(QString()))
                if (windows.PidOf(uint32_t(w->Handle())) > 0 && windows.IsViewable(uint32_t(w->Handle())) &&
                    (w->Title().startsWith(kPrefix) || w->Title().startsWith(kOtherTitle)))
                    host = uint32_t(w->Handle());
            return host != 0 || !browser.Running();
        },
        std::chrono::seconds(120)))
        << "no browser window appeared";
    ASSERT_TRUE(browser.Running()) << "the browser ended by itself";
    const QRect hostAt = windows.Geometry(host);
    // The two tabs on the tab strip: each about 230 pixels wide from the strip's left end.
    const QPoint pageTab = hostAt.topLeft() + QPoint(150, 20), otherTab = hostAt.topLeft() + QPoint(380, 20);
    const auto click = [&](QPoint at) {
        return xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    };
    const auto pageInFront = [&] { return windows.TitleOf(host).startsWith(kPrefix); };
    if (!WaitFor(pageInFront, std::chrono::seconds(5))) {
        ASSERT_TRUE(click(pageTab));
        ASSERT_TRUE(WaitFor(pageInFront, std::chrono::seconds(30))) << windows.TitleOf(host).toStdString();
    }
    xdo({"mousemove", "1270", "790"}); // the pointer away from the tab strip
    // The browser as the active window (it draws its frame paler while another has the keyboard).
    const QString focusCommand = c.WindowManager ? "windowactivate" : "windowfocus";
    xdo({focusCommand, QString::number(host)});
    // The browser's own look before any favorites window exists: once it stays the same for 1.5 s.
    QImage before = display.Grab(windows.Geometry(host));
    QElapsedTimer steady;
    steady.start();
    ASSERT_TRUE(WaitFor(
        [&] {
            const QImage now = display.Grab(windows.Geometry(host));
            if (now != before) {
                before = now;
                steady.restart();
            }
            return steady.elapsed() >= 1500;
        },
        std::chrono::seconds(60)));
    const QRect hostBefore = windows.Geometry(host);
    before.save(QDir::current().absoluteFilePath(QString("browser_embedding_%1_before.png").arg(c.Name)));

    // The program takes the port over; the open page reports its area to it.
    pages.Stop();
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    TGroupProcess manager;
    ASSERT_TRUE(manager.Start(QUARNHIVE_PROGRAM, {}, env));
    TTestControlClient control(home.file("control.sock"));
    // The page area the page reported for the browser window, as the program keeps it.
    const auto reportedArea = [&]() -> QRect {
        for (const TItem& i : control.List())
            if (i.Kind == "pagearea" && i.Text == QString::number(host) && i.Extra.value(0) == "1")
                return i.Rect;
        return QRect();
    };
    QElapsedTimer sincePoke;
    sincePoke.start();
    uint32_t guest = 0;
    QRect area;
    const bool placed = WaitFor(
        [&] {
            if (sincePoke.elapsed() > 2000) { // a page request keeps the program looking for 5 s
                HttpGet("127.0.0.1", port, "/", 5000);
                sincePoke.restart();
            }
            area = reportedArea();
            guest = 0;
            for (uint32_t w : windows.TopLevelWindowIds())
                if (windows.PidOf(w) == manager.Pid() && windows.IsViewable(w) && windows.Geometry(w) == area)
                    guest = w;
            return (guest != 0 && !area.isEmpty()) || !manager.Running();
        },
        std::chrono::seconds(120));
    const QString shotName = QString("browser_embedding_%1.png").arg(c.Name);
    const auto shoot = [&] {
        const QImage screen = GrabScreen(x.Display());
        const QString shot = QDir::current().absoluteFilePath(shotName);
        if (!screen.isNull() && screen.save(shot))
            std::printf("screenshot: %s\n", qPrintable(shot));
    };
    ASSERT_TRUE(placed && manager.Running())
        << "no favorites window was placed over the page area; reported " << area.x() << "," << area.y()
        << " " << area.width() << "x" << area.height() << ManagerLogs();
    const QRect hostRect = windows.Geometry(host);
    std::printf("%s: browser window %d,%d %dx%d, page area %d,%d %dx%d\n", c.Name, hostRect.x(), hostRect.y(),
                hostRect.width(), hostRect.height(), area.x(), area.y(), area.width(), area.height());
    EXPECT_TRUE(hostRect.contains(area)) << "the page area is not inside the browser window";
    EXPECT_GE(area.top() - hostRect.top(), 60) << "the page area takes the tab strip and the address bar";
    // The window's own question (whether to import bookmarks) is answered No, as a person would.
    const auto noButton = [&]() -> std::optional<TItem> {
        for (const TItem& i : control.List())
            if (i.Kind == "button" && QString(i.Text).remove('&') == "No")
                return i;
        return std::nullopt;
    };
    std::optional<TItem> no;
    if (WaitFor([&] { return (no = noButton()).has_value(); }, 15000))
        click(no->Centre());
    WaitFor([&] { return !noButton(); }, 15000);
    xdo({"mousemove", "1270", "790"});
    xdo({focusCommand, QString::number(host)});
    // The tab strip and the address bar look as they did before the favorites window showed.
    WaitFor([&] { return display.Grab(area) != before.copy(area.translated(-hostBefore.topLeft())); }, 10000);
    shoot();
    const QRect band(0, 0, hostRect.width(), area.top() - hostRect.top());
    EXPECT_EQ(hostRect, hostBefore);
    // The same picture, up to a few pixels of a tab's rounded corner that Chromium sometimes draws
    // anew with other shades under openbox (a window over the band would change thousands).
    int changed = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            changed = DifferentPixels(display.Grab(hostRect).copy(band), before.copy(band));
            return changed <= 16;
        },
        15000))
        << "the favorites window covers the browser's tab strip or address bar: " << changed
        << " pixels changed";
    const std::vector<uint32_t> stacking = windows.TopLevelWindowIds(); // bottom to top
    const auto at = [&](uint32_t w) {
        return std::find(stacking.begin(), stacking.end(), w) - stacking.begin();
    };
    if (!c.WindowManager)
        EXPECT_GT(at(guest), at(host)) << "the favorites window is below the browser window";

    // Another tab: the favorites window steps aside; the page's tab again: it is back in place.
    ASSERT_TRUE(click(otherTab));
    EXPECT_TRUE(
        WaitFor([&] { return windows.TitleOf(host).startsWith(kOtherTitle); }, std::chrono::seconds(30)))
        << "the click on the other tab did not reach the browser: " << windows.TitleOf(host).toStdString();
    EXPECT_TRUE(WaitFor([&] { return !windows.IsViewable(guest); }, std::chrono::seconds(30)))
        << "the favorites window still covers the browser with another tab in front";
    ASSERT_TRUE(click(pageTab));
    EXPECT_TRUE(WaitFor([&] { return windows.IsViewable(guest) && windows.Geometry(guest) == area; },
                        std::chrono::seconds(30)))
        << "the favorites window did not come back over the page area";

    // Ctrl+T pressed in the favorites window opens a new tab in the browser.
    ASSERT_TRUE(WaitFor(
        [&] {
            xdo({focusCommand, QString::number(guest)});
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(xdotool, {"getwindowfocus"});
            p.waitForFinished(10000);
            return p.readAllStandardOutput().trimmed().toUInt() == guest;
        },
        std::chrono::seconds(30)))
        << "the favorites window did not take the keyboard focus";
    ASSERT_TRUE(xdo({"key", "ctrl+t"}));
    EXPECT_TRUE(WaitFor(
        [&] {
            const QString title = windows.TitleOf(host);
            return !title.isEmpty() && !title.startsWith(kPrefix) && !title.startsWith(kOtherTitle);
        },
        std::chrono::seconds(30)))
        << "no new tab opened: " << windows.TitleOf(host).toStdString() << ManagerLogs();
    EXPECT_TRUE(WaitFor([&] { return !windows.IsViewable(guest); }, std::chrono::seconds(30)));

    // Back to the page's tab, then the browser window made smaller: the window follows.
    ASSERT_TRUE(xdo({"key", "ctrl+w"}));
    if (!WaitFor(pageInFront, std::chrono::seconds(5)))
        ASSERT_TRUE(click(pageTab));
    ASSERT_TRUE(WaitFor(pageInFront, std::chrono::seconds(30))) << windows.TitleOf(host).toStdString();
    ASSERT_TRUE(WaitFor([&] { return windows.IsViewable(guest); }, std::chrono::seconds(30)));
    ASSERT_TRUE(xdo({"windowsize", QString::number(host), "900", "600"}));
    QRect smaller;
    EXPECT_TRUE(WaitFor(
        [&] {
            const QRect now = windows.Geometry(host);
            smaller = reportedArea();
            return now.size() != hostRect.size() && !smaller.isEmpty() && now.contains(smaller) &&
                   smaller.height() < area.height() && windows.Geometry(guest) == smaller;
        },
        std::chrono::seconds(30)))
        << "the favorites window did not follow the smaller browser window: page area " << smaller.x() << ","
        << smaller.y() << " " << smaller.width() << "x" << smaller.height();

    browser.Stop();
    manager.Stop();
    windowManager.Stop();
}

INSTANTIATE_TEST_SUITE_P(RealBrowsers, BrowserEmbedding,
                         ::testing::Values(TBrowserCase{"Chromium", false, false},
                                           TBrowserCase{"ChromiumUnderOpenbox", false, true},
                                           TBrowserCase{"Firefox", true, false},
                                           TBrowserCase{"FirefoxUnderOpenbox", true, true}),
                         [](const ::testing::TestParamInfo<TBrowserCase>& info) { return info.param.Name; });
