// A real browser on a private X server: Chromium (with a window, a throw-away profile) opens the
// page of the Quarnhive program's local server; the X11 finder finds Chromium's window by the
// page title, and the program places a favorites window over it; when another tab comes to the
// front, the favorites window steps aside. A screenshot of the display (with the favorites window
// over the browser) is written to browser_embedding.png in the working folder.
//
// The program starts as a later start of an installed program does (the first-run work done, the
// page-render service installed and registered): with a display, a first start asks questions and
// opens windows before its local server starts.
//
// Skipped (with the reason) where Xvfb or Chromium is missing or no X server can be started.
#include "core/options_manager.h"
#include "exchange/browsers/browser_integration.h"
#include "exchange/browsers/x11_window_tree.h"
#include "group_process.h"
#include "manager_logs.h"
#include "platform/file_utils.h"
#include "platform/host_window_x11.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/http_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

const QString kPrefix = "Quarn Favorites:";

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

} // namespace

TEST(BrowserEmbedding, ChromiumShowingTheLocalPageGetsAFavoritesWindowOverIt) {
    QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        chromium = QStandardPaths::findExecutable("chromium-browser");
    if (chromium.isEmpty())
        GTEST_SKIP() << "Chromium is not installed";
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
    const int port = FreeLoopbackPort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.Display());
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(port));
    env.insert("QUARN_URL_OPENER", opener);

    // The manager, serving its page.
    TGroupProcess manager;
    ASSERT_TRUE(manager.Start(QUARNHIVE_PROGRAM, {}, env));
    ASSERT_TRUE(
        WaitFor([&] { return !manager.Running() || HttpGet("127.0.0.1", port, "/", 5000).Status == 200; },
                std::chrono::seconds(120)))
        << "the manager's local server did not answer" << ManagerLogs();
    ASSERT_TRUE(manager.Running()) << "the manager ended by itself" << ManagerLogs();

    // Chromium with a window of its own on the private display.
    const QString page = QString("http://127.0.0.1:%1/").arg(port);
    QStringList args = {"--user-data-dir=" + home.file("chromium-profile"),
                        "--ozone-platform=x11",
                        "--no-first-run",
                        "--no-default-browser-check",
                        "--disable-gpu",
                        "--disable-dev-shm-usage",
                        "--disable-extensions",
                        "--disable-sync",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--password-store=basic",
                        "--window-position=40,30",
                        "--window-size=1100,720"};
    if (::geteuid() == 0)
        args << "--no-sandbox"; // Chromium refuses to run its sandbox as root
    args << page;
    TGroupProcess browser;
    ASSERT_TRUE(browser.Start(chromium, args, env));

    // The X11 finder finds Chromium's window by the page's title.
    TX11WindowTree tree(x.Display());
    ASSERT_TRUE(tree.Connected());
    std::vector<TBrowserPageWindow> pages;
    ASSERT_TRUE(WaitFor(
        [&] {
            pages.clear();
            return FindTopLevelBrowserPageWindows(tree, kPrefix, pages) || !browser.Running();
        },
        std::chrono::seconds(120)))
        << "no browser window with the page's title appeared";
    ASSERT_TRUE(browser.Running()) << "Chromium ended by itself";
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Kind, bkChrome);
    const uint32_t host = uint32_t(pages[0].Window);
    TX11HostWindowSystem windows(x.Display());
    ASSERT_TRUE(windows.Connected());
    const auto managerWindows = [&] {
        std::vector<uint32_t> found;
        for (uint32_t w : windows.TopLevelWindowIds())
            if (windows.PidOf(w) == manager.Pid() && windows.IsViewable(w))
                found.push_back(w);
        return found;
    };
    QImage before = GrabScreen(x.Display());
    if (!managerWindows().empty())
        before = QImage(); // the manager was quicker than this picture

    // The manager places a window of its own over it, above it. Page requests keep the manager
    // looking (it looks for 5 s after each one).
    QElapsedTimer sincePoke;
    sincePoke.start();
    uint32_t guest = 0;
    const bool placed = WaitFor(
        [&] {
            if (sincePoke.elapsed() > 2000) {
                HttpGet("127.0.0.1", port, "/", 5000);
                sincePoke.restart();
            }
            guest = 0;
            const QRect hostArea = windows.Geometry(host);
            for (uint32_t w : managerWindows())
                if (windows.Geometry(w) == hostArea)
                    guest = w;
            return guest != 0 || !manager.Running();
        },
        std::chrono::seconds(120));
    // For the picture: wait until the window has been drawn over the browser's page (when it was
    // not there yet when the browser window was found).
    if (placed && !before.isNull()) {
        const QRect area = windows.Geometry(guest);
        WaitFor([&] { return GrabScreen(x.Display()).copy(area) != before.copy(area); },
                std::chrono::seconds(30));
    }
    const QImage screen = GrabScreen(x.Display());
    const QString shot = QDir::current().absoluteFilePath("browser_embedding.png");
    if (!screen.isNull() && screen.save(shot))
        std::printf("screenshot: %s\n", qPrintable(shot));
    ASSERT_TRUE(placed && manager.Running())
        << "no favorites window was placed over the browser window" << ManagerLogs();
    const std::vector<uint32_t> stacking = windows.TopLevelWindowIds(); // bottom to top
    const auto at = [&](uint32_t w) {
        return std::find(stacking.begin(), stacking.end(), w) - stacking.begin();
    };
    EXPECT_GT(at(guest), at(host)) << "the favorites window is below the browser window";
    EXPECT_FALSE(windows.TitleOf(guest).startsWith(kPrefix))
        << "the favorites window would be taken for a host";

    // Another page comes to the front in a new tab (a second start of Chromium hands its address to
    // the running one, as when a favorite opens in a new tab): the favorites window steps aside.
    QStringList again = args;
    again.removeLast();
    again << "data:text/html,<title>Another page</title>";
    TGroupProcess second;
    ASSERT_TRUE(second.Start(chromium, again, env));
    EXPECT_TRUE(WaitFor([&] { return !windows.IsViewable(guest); }, std::chrono::seconds(60)))
        << "the favorites window still covers the browser after another tab came to the front: "
        << windows.TitleOf(host).toStdString();

    second.Stop();
    browser.Stop();
    manager.Stop();
}
