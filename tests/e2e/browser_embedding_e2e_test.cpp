// Real browsers on a private X server (Xvfb), each without a window manager and under openbox:
// Chromium and Firefox (throw-away profiles, loopback pages only) show the favorites page of the
// Quarnhive program's local server, and the program places its favorites window over the page
// area of that tab. One browser per case goes through every step:
//   - the favorites window lies inside the page area the page reported, and the browser's tab
//     strip and address bar stay as they were before it showed (the same pixels);
//   - a click on the browser's other tab hides it, a click back shows it in the same place;
//   - the window's own keys stay with it, and the keyboard too: typing with Left and Ctrl+A in the
//     search box, F2 over a folder tile and a name typed into its editor (stored); a browser key
//     that leaves the page showing (Ctrl+0) reaches the browser and the keyboard comes back; in
//     Chromium, Ctrl+T held 1.5 s opens one new tab;
//   - Ctrl+T pressed in the favorites window opens a new tab in the browser (the key reaches the
//     browser as real input);
//   - the browser window made smaller: the favorites window follows its page area.
// The page is served first by the test itself on the port the program takes over later, so that
// the browser's toolbars can be seen before any favorites window exists.
//
// The program starts as a later start of an installed program does (the first-run work done, the
// page-render service installed and registered): with a display, a first start asks questions and
// opens windows before its local server starts. A screenshot of the display with the favorites
// window over the browser is written to browser_embedding_<case>.png in the working folder; at each
// failed assertion, one of the display at that moment (browser_embedding_<case>_failure<N>.png),
// named in the output with the display's windows and where the keyboard focus is.
//
// A last case exports to the person's running Firefox from the tray menu: while the program asks
// to close Firefox, the favorites window over its page steps aside.
//
// Skipped (with the reason) where Xvfb, xdotool, openbox, trayer or the browser is missing or no X
// server can be started.
#include "exchange/browsers/browser_integration.h"
#include "exchange/browsers/x11_window_tree.h"
#include "group_process.h"
#include "manager_logs.h"
#include "platform/file_utils.h"
#include "platform/host_window_x11.h"
#include "platform/paths.h"
#include "support/favdb_test_support.h"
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
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>
#include <tuple>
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
        FServer.Get("/favicon.ico", [this, icon](const httplib::Request&, httplib::Response& res) {
            res.set_content(icon, "image/x-icon");
            ++FIcons;
        });
        FServer.Get("/other", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("<!DOCTYPE html><title>") + kOtherTitle +
                                "</title><p>Another page</p>",
                            "text/html");
            ++FOthers;
        });
        FServer.Get(".*", [this, page](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("pa")) {
                res.status = 204; // the page's reports: the program takes them once it serves
                ++FReports;
                const std::lock_guard<std::mutex> lock(FLastReportLock);
                FLastReport = req.target;
            } else {
                res.set_content(page, "text/html");
            }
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
    // Both pages are loaded: the other page and the icon were served, and the favorites page's
    // script runs (it reported where it is drawn).
    bool PagesLoaded() const { return FOthers > 0 && FIcons > 0 && FReports > 0; }
    // The favorites page's script runs (it reported where it is drawn).
    bool PageReported() const { return FReports > 0; }
    // The request of the page's latest report, with what the browser told of its window.
    std::string LastReport() const {
        const std::lock_guard<std::mutex> lock(FLastReportLock);
        return FLastReport;
    }
    std::string Served() const {
        return "the other page served " + std::to_string(FOthers) + " times, the icon " +
               std::to_string(FIcons) + " times, reports of the favorites page " + std::to_string(FReports);
    }

private:
    httplib::Server FServer;
    int FPort = 0;
    std::atomic<int> FOthers{0}, FIcons{0}, FReports{0};
    mutable std::mutex FLastReportLock;
    std::string FLastReport;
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

// The programs a browser case runs; Missing says which of them is not installed (the case is then
// skipped), empty when all are.
struct TCasePrograms {
    QString Browser, Xdotool, Openbox, Trayer;
    std::string Missing;
};

TCasePrograms FindCasePrograms(bool firefox, bool windowManager, bool tray = false) {
    TCasePrograms p;
    p.Browser = BrowserProgram(firefox);
    p.Xdotool = QStandardPaths::findExecutable("xdotool");
    if (windowManager)
        p.Openbox = QStandardPaths::findExecutable("openbox");
    if (tray)
        p.Trayer = QStandardPaths::findExecutable("trayer");
    if (p.Browser.isEmpty())
        p.Missing = std::string(firefox ? "Firefox" : "Chromium") + " is not installed";
    else if (p.Xdotool.isEmpty())
        p.Missing = "xdotool is not installed";
    else if (windowManager && p.Openbox.isEmpty())
        p.Missing = "openbox is not installed";
    else if (tray && p.Trayer.isEmpty())
        p.Missing = "trayer is not installed";
    return p;
}

// The browser's arguments: its own window on the display, a throw-away profile, nothing of the
// network but the loopback pages given. noFlagsBar: Chromium without its info bar about the flags
// (its shadow lies over the page's top rows).
QStringList BrowserArgs(bool firefox, const QString& profile, const QStringList& pages,
                        bool noFlagsBar = false) {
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
        if (noFlagsBar)
            args.prepend("--test-type");
    }
    return args + pages;
}

// Where two pictures of one size differ: how many pixels and the rectangle around them (all of
// them when the sizes differ).
struct TPictureDifference {
    int Pixels = 0;
    QRect Box;
};

TPictureDifference PictureDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return {std::max(a.width() * a.height(), b.width() * b.height()), QRect(QPoint(0, 0), a.size())};
    TPictureDifference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++d.Pixels;
                d.Box |= QRect(x, y, 1, 1);
            }
    return d;
}

std::string RectText(const QRect& r) {
    return r.isNull()
               ? std::string("none")
               : QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Calls OnFailure at each failed assertion of the running test, at the moment it fails (for a
// picture of the display as it was then).
class TFailureWatch : public ::testing::EmptyTestEventListener {
public:
    explicit TFailureWatch(std::function<void()> OnFailure) : FOnFailure(std::move(OnFailure)) {
        ::testing::UnitTest::GetInstance()->listeners().Append(this);
    }
    ~TFailureWatch() override { ::testing::UnitTest::GetInstance()->listeners().Release(this); }
    TFailureWatch(const TFailureWatch&) = delete;
    TFailureWatch& operator=(const TFailureWatch&) = delete;
    void OnTestPartResult(const ::testing::TestPartResult& Result) override {
        if (Result.failed())
            FOnFailure();
    }

private:
    std::function<void()> FOnFailure;
};

// What a failed assertion reports at once: a picture of the whole display (<prefix>_failureN.png
// in the working folder) and what describe says the display shows.
std::function<void()> ScreenAtFailure(const QString& display, const QString& prefix,
                                      std::function<std::string()> describe) {
    auto failures = std::make_shared<int>(0);
    return [=] {
        const QString shot =
            QDir::current().absoluteFilePath(QString("%1_failure%2.png").arg(prefix).arg(++*failures));
        const QImage screen = GrabScreen(display);
        std::printf("at the failure above, %s%s\n",
                    !screen.isNull() && screen.save(shot) ? qPrintable("the screen is in " + shot)
                                                          : "no picture of the screen could be taken",
                    describe().c_str());
        std::fflush(stdout);
    };
}

// The environment of the manager and the tools on the test display: X only, links opened by a
// script that does nothing, and the manager's test channel in the home folder.
bool ManagerEnvironment(const QString& display, const TempHome& home, QProcessEnvironment& env) {
    const QString opener = home.file("opener.sh");
    if (!WriteFileAtomically(opener, "#!/bin/sh\nexit 0\n",
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    env.insert("MOZ_ENABLE_WAYLAND", "0");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QUARN_URL_OPENER", opener);
    env.insert("QUARN_TEST_CONTROL", home.file("control.sock"));
    return true;
}

bool RunXdotool(const QString& xdotool, const QProcessEnvironment& env, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(xdotool, args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Whether the tab strip of a picture of a browser window shows the page icon of each of its tabs,
// which a browser draws once a tab's page has loaded (a loading tab shows a spinner of another
// blue). Each icon has about 127 pixels of the program icon's blue.
bool TabIconsShown(const QImage& window, int tabs) {
    const auto iconBlue = [](QRgb p) {
        return std::abs(qRed(p) - 47) <= 3 && std::abs(qGreen(p) - 111) <= 3 && std::abs(qBlue(p) - 235) <= 3;
    };
    int pixels = 0;
    for (int y = 0; y < std::min(window.height(), 40); ++y)
        for (int x = 0; x < window.width(); ++x)
            pixels += iconBlue(window.pixel(x, y)) ? 1 : 0;
    return pixels >= tabs * 110;
}

// A picture of a rectangle of the screen once it has looked the same for 1.5 s; null when it kept
// changing for the whole limit.
QImage SteadyPicture(TXDisplay& display, const std::function<QRect()>& rect, std::chrono::seconds limit) {
    QImage last;
    QElapsedTimer steady;
    steady.start();
    const bool settled = WaitFor(
        [&] {
            const QImage now = display.Grab(rect());
            if (now.isNull() || now != last) {
                last = now;
                steady.restart();
            }
            return !last.isNull() && steady.elapsed() >= 1500;
        },
        limit);
    return settled ? last : QImage();
}

// The whole screen for a person to look at: once it is drawn (steady), or as it is after 10 s.
QImage SettledScreen(TXDisplay& display) {
    const QRect screen(0, 0, 1280, 800); // the test display's size
    const QImage settled = SteadyPicture(
        display, [&] { return screen; }, std::chrono::seconds(10));
    return settled.isNull() ? display.Grab(screen) : settled;
}

// The settings the manager of a browser case starts with: no import question over the page, and
// with linksOnly no page loaded for pictures.
bool WriteBrowserCaseSettings(bool linksOnly = false) {
    TRegistryOptionsManager options;
    options.SetRootKey(HKEY_CURRENT_USER);
    options.SetRootPath("Software\\Brellwick\\Quarn Favorites");
    return options.WriteBoolean("Import\\Done", true) &&
           (!linksOnly || options.WriteBoolean("LoadLinksOnly", true));
}

// The window has the keyboard focus, itself or one of its children.
bool FocusIn(TXDisplay& display, TX11HostWindowSystem& windows, uint32_t window) {
    for (uint32_t w = display.InputFocus(); w > 1 && w != display.Root(); w = windows.ParentOf(w))
        if (w == window)
            return true;
    return false;
}

// What the display shows, for the failure messages: its top-level windows bottom to top (the
// browser window, the favorites window and the manager's others named) and where the keyboard
// focus is.
std::string DescribeDisplay(TXDisplay& display, TX11HostWindowSystem& windows, qint64 elapsedMs,
                            uint32_t host, uint32_t guest, int64_t managerPid) {
    std::string text = "\n  the display after " + std::to_string(elapsedMs) +
                       " ms, its top-level windows bottom to top (keyboard focus on " +
                       std::to_string(display.InputFocus()) + "):";
    for (uint32_t w : windows.TopLevelWindowIds()) {
        const int64_t pid = windows.PidOf(w);
        const std::string who = w == host && host != 0         ? " [the browser window]"
                                : w == guest && guest != 0     ? " [the favorites window]"
                                : pid == managerPid && pid > 0 ? " [the manager's]"
                                                               : "";
        text += "\n    " + std::to_string(w) + who + " '" + windows.TitleOf(w).toStdString() + "' " +
                RectText(windows.Geometry(w)) + (windows.IsViewable(w) ? " shown" : " not shown") +
                (FocusIn(display, windows, w) ? ", has the focus" : "");
    }
    // Pop-ups are in no window manager's list: the root's children that are shown, of any size
    // but the invisible helpers' (a few pixels).
    for (uint32_t w : windows.ChildrenOf(display.Root())) {
        const QRect at = windows.Geometry(w);
        if (at.width() > 8 && at.height() > 8 && display.ShownPopup(w))
            text += "\n    pop-up " + std::to_string(w) + " of pid " + std::to_string(windows.PidOf(w)) +
                    " '" + windows.TitleOf(w).toStdString() + "' " + RectText(at);
    }
    if (!display.PointerFree())
        text += "\n  a program holds the pointer";
    return text;
}

// What the program keeps of a browser window's page: its area (Rect; Extra 0 "1" once the page
// reported it) and its last keyboard report (Extra 1: 1 has it, 0 not, -1 not told).
std::optional<TItem> PageAreaItem(TTestControlClient& control, uint32_t host) {
    for (const TItem& i : control.List())
        if (i.Kind == "pagearea" && i.Text == QString::number(host))
            return i;
    return std::nullopt;
}

// The page area the page reported for a browser window, as the program keeps it; empty while it
// keeps none.
QRect ReportedPageArea(TTestControlClient& control, uint32_t host) {
    const std::optional<TItem> item = PageAreaItem(control, host);
    return item && item->Extra.value(0) == "1" ? item->Rect : QRect();
}

// The manager's shown window that lies exactly on the rectangle; 0 when none does.
uint32_t ManagerWindowOn(TX11HostWindowSystem& windows, int64_t managerPid, const QRect& rect) {
    uint32_t found = 0;
    for (uint32_t w : windows.TopLevelWindowIds())
        if (windows.PidOf(w) == managerPid && windows.IsViewable(w) && windows.Geometry(w) == rect)
            found = w;
    return found;
}

// Requests the favorites page from the program at most every 2 s while a test waits for its
// window: each request keeps the program looking for the browser windows for 5 s.
class TPagePoke {
public:
    explicit TPagePoke(int Port) : FPort(Port) { FSince.start(); }
    void operator()() {
        if (FSince.elapsed() > 2000) {
            HttpGet("127.0.0.1", FPort, "/", 5000);
            FSince.restart();
        }
    }

private:
    int FPort;
    QElapsedTimer FSince;
};

// What each real-browser test stands on: the programs its case needs, a display of its own, a home
// with the program's settings, the environment the programs start with, and the display's windows.
// Open skips the test where a program or the X server is missing and fails it where a step fails;
// the test goes on only where it returns true.
class TBrowserDesk {
public:
    enum TSettings { kNoSettings, kSettings, kLinksOnly };
    bool Open(bool firefox, bool windowManager, TSettings settings, bool tray = false) {
        OpenSteps(firefox, windowManager, settings, tray);
        return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure();
    }
    // What a test uses most, by name: auto [display, windows, env, home] = desk.Parts();
    std::tuple<TXDisplay&, TX11HostWindowSystem&, QProcessEnvironment&, const TempHome&> Parts() {
        return {*Display, *Windows, Env, *Home};
    }
    bool Xdo(const QStringList& args) const { return RunXdotool(Programs.Xdotool, Env, args); }
    // The browser windows that show the favorites page (not the program's own), bottom to top.
    std::vector<uint32_t> PageWindows(int64_t managerPid) {
        std::vector<uint32_t> found;
        for (uint32_t w : Windows->TopLevelWindowIds())
            if (Windows->PidOf(w) > 0 && Windows->PidOf(w) != managerPid && Windows->IsViewable(w) &&
                Windows->TitleOf(w).startsWith(kPrefix))
                found.push_back(w);
        return found;
    }
    // The favorites window over a browser window: the manager's shown window transient for it; 0
    // when none.
    uint32_t GuestOf(uint32_t browserWindow, int64_t managerPid) {
        for (uint32_t w : Windows->TopLevelWindowIds())
            if (Windows->PidOf(w) == managerPid && Windows->IsViewable(w)) {
                const QByteArray owner = Display->Property(w, XCB_ATOM_WM_TRANSIENT_FOR);
                if (owner.size() == 4 &&
                    *reinterpret_cast<const uint32_t*>(owner.constData()) == browserWindow)
                    return w;
            }
        return 0;
    }
    // Activates a window (asked again while it does not have the keyboard); false when it does not
    // get the keyboard within 30 s.
    bool Activate(uint32_t window) {
        return WaitFor(
            [&] {
                if (!FocusIn(*Display, *Windows, window))
                    Xdo({"windowactivate", QString::number(window)});
                return FocusIn(*Display, *Windows, window);
            },
            std::chrono::seconds(30));
    }
    // The program takes the test's page server's port over (the pages report to it from now on):
    // started as manager.
    bool TakeOverPages(TPageServer& pages, TGroupProcess& manager) {
        pages.Stop();
        Env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(pages.Port()));
        return manager.Start(QUARNHIVE_PROGRAM, {}, Env);
    }
    // A picture of a browser window once it sits still with the page icons of its tabs shown (its
    // pages loaded; on a slow machine a browser can sit still for seconds before it draws them);
    // null when it does not within 120 s.
    QImage LoadedBrowserPicture(uint32_t window, int tabs) {
        QImage picture;
        const bool loaded = WaitFor(
            [&] {
                picture = SteadyPicture(
                    *Display, [&] { return Windows->Geometry(window); }, std::chrono::seconds(30));
                return TabIconsShown(picture, tabs);
            },
            std::chrono::seconds(120));
        return loaded ? picture : QImage();
    }
    // Starts openbox; true once it manages the screen.
    bool StartWindowManager(TGroupProcess& windowManager) {
        return windowManager.Start(Programs.Openbox, {}, Env) &&
               WaitFor([&] { return Display->SelectionOwner("WM_S0") != 0; }, std::chrono::seconds(30));
    }

    TCasePrograms Programs;
    TVirtualDisplay X;
    std::optional<TempHome> Home;
    QProcessEnvironment Env;
    std::optional<TXDisplay> Display;
    std::optional<TX11HostWindowSystem> Windows;

private:
    void OpenSteps(bool firefox, bool windowManager, TSettings settings, bool tray) {
        Programs = FindCasePrograms(firefox, windowManager, tray);
        if (!Programs.Missing.empty())
            GTEST_SKIP() << Programs.Missing;
        QString why;
        if (!X.Start(why))
            GTEST_SKIP() << "no X server can be started here: " << why.toStdString();
        Home.emplace();
        PrepareLaterStart();
        if (::testing::Test::HasFatalFailure())
            return;
        if (settings != kNoSettings) {
            ASSERT_TRUE(WriteBrowserCaseSettings(settings == kLinksOnly));
        }
        ASSERT_TRUE(ManagerEnvironment(X.Display(), *Home, Env));
        Env.insert("MOZ_CRASHREPORTER_DISABLE", "1");
        Display.emplace(X.Display());
        ASSERT_TRUE(Display->Connected());
        Windows.emplace(X.Display());
        ASSERT_TRUE(Windows->Connected());
    }
};

class BrowserEmbedding : public ::testing::TestWithParam<TBrowserCase> {};

} // namespace

TEST_P(BrowserEmbedding, TheFavoritesWindowCoversThePageAreaOfItsTabAndPassesBrowserKeysOn) {
    const TBrowserCase c = GetParam();
    // Most waits grab the browser window at each poll: a few times a second is enough.
    const TWaitForPollInterval poll(std::chrono::milliseconds(150));
    TBrowserDesk desk;
    if (!desk.Open(c.Firefox, c.WindowManager, TBrowserDesk::kNoSettings))
        return;
    const QString& program = desk.Programs.Browser;
    auto [display, windows, env, home] = desk.Parts();
    const auto xdo = [&](const QStringList& args) { return desk.Xdo(args); };

    // What the display shows, for the failure messages: the top-level windows bottom to top (the
    // browser's, the favorites window, the manager's others) and where the keyboard focus is.
    QElapsedTimer clock;
    clock.start();
    uint32_t host = 0, guest = 0;
    int64_t managerPid = -1;
    const auto focusIn = [&](uint32_t window) { return FocusIn(display, windows, window); };
    const auto describe = [&] {
        return DescribeDisplay(display, windows, clock.elapsed(), host, guest, managerPid);
    };
    // At each failed assertion, at once: a picture of the whole display and what it shows.
    const TFailureWatch failureWatch(
        ScreenAtFailure(desk.X.Display(), QString("browser_embedding_%1").arg(c.Name), describe));

    TGroupProcess windowManager;
    if (c.WindowManager) {
        ASSERT_TRUE(desk.StartWindowManager(windowManager)) << "openbox did not take the screen";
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
    TX11WindowTree tree(desk.X.Display());
    ASSERT_TRUE(tree.Connected());
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& w : windows.FindTopLevelWindows(QString()))
                if (windows.PidOf(uint32_t(w->Handle())) > 0 && windows.IsViewable(uint32_t(w->Handle())) &&
                    (w->Title().startsWith(kPrefix) || w->Title().startsWith(kOtherTitle)))
                    host = uint32_t(w->Handle());
            return host != 0 || !browser.Running();
        },
        std::chrono::seconds(120)))
        << "no browser window showing one of the two pages appeared within 120 s" << describe();
    ASSERT_TRUE(browser.Running()) << "the browser ended by itself";
    const QRect hostAt = windows.Geometry(host);
    // The two tabs on the tab strip: each about 230 pixels wide from the strip's left end.
    const QPoint pageTab = hostAt.topLeft() + QPoint(150, 20), otherTab = hostAt.topLeft() + QPoint(380, 20);
    // A click on a tab, then the pointer away from the tab strip (a pointer resting on a tab
    // brings up the browser's preview of the tab over the page).
    const auto click = [&](QPoint at) {
        const bool clicked =
            xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        xdo({"mousemove", "1270", "790"});
        return clicked;
    };
    const auto pageInFront = [&] { return windows.TitleOf(host).startsWith(kPrefix); };
    const auto title = [&] {
        return "the browser window's title is '" + windows.TitleOf(host).toStdString() + "'";
    };
    if (!WaitFor(pageInFront, std::chrono::seconds(5))) {
        ASSERT_TRUE(click(pageTab));
        ASSERT_TRUE(WaitFor(pageInFront, std::chrono::seconds(30)))
            << "a click on the favorites page's tab did not bring it to the front: " << title() << describe();
    }
    xdo({"mousemove", "1270", "790"}); // the pointer away from the tab strip
    // The browser as the active window (it draws its tab strip otherwise while another window has
    // the keyboard): asked again until the focus is in it.
    const QString focusCommand = c.WindowManager ? "windowactivate" : "windowfocus";
    const auto focusBrowser = [&] {
        if (!focusIn(host))
            xdo({focusCommand, QString::number(host)});
        return focusIn(host);
    };
    // The browser's own look before any favorites window exists: both pages loaded (the other
    // page, the icon and the favorites page's script each reached the test's server, and both tabs
    // show the icon), the page in front, the browser with the focus, and then the same picture for
    // 1.5 s.
    QImage before;
    QElapsedTimer steady;
    steady.start();
    ASSERT_TRUE(WaitFor(
        [&] {
            const QImage now = display.Grab(windows.Geometry(host));
            const bool ready =
                pages.PagesLoaded() && TabIconsShown(now, 2) && pageInFront() && focusBrowser();
            if (!ready || now.isNull() || now != before) {
                before = ready ? now : QImage();
                steady.restart();
            }
            return !before.isNull() && steady.elapsed() >= 1500;
        },
        std::chrono::seconds(90)))
        << "the browser did not settle within 90 s: " << pages.Served() << "; " << title()
        << (focusIn(host) ? "" : "; the focus is not in the browser window") << describe();
    const QRect hostBefore = windows.Geometry(host);
    const QString beforeName =
        QDir::current().absoluteFilePath(QString("browser_embedding_%1_before.png").arg(c.Name));
    std::printf("%s: the browser settled after %lld ms\n", c.Name, static_cast<long long>(clock.elapsed()));

    // The program takes the port over; the open page reports its area to it.
    TGroupProcess manager;
    ASSERT_TRUE(desk.TakeOverPages(pages, manager));
    managerPid = manager.Pid();
    TTestControlClient control(home.file("control.sock"));
    const auto reportedArea = [&] { return ReportedPageArea(control, host); };
    TPagePoke poke(port);
    QRect area;
    // The browser's look is taken again as late as it can be without a window of the manager on
    // the screen: under load Firefox drew the other tab's icon and its address anew long after it
    // had looked the same for a while.
    const auto managerShows = [&] {
        for (uint32_t w : windows.TopLevelWindowIds())
            if (windows.PidOf(w) == manager.Pid() && windows.IsViewable(w))
                return true;
        return false;
    };
    const auto lookAgain = [&] {
        if (managerShows() || !focusBrowser() || windows.Geometry(host) != hostBefore)
            return;
        const QImage now = display.Grab(hostBefore);
        if (!now.isNull() && !managerShows())
            before = now;
    };
    const bool placed = WaitFor(
        [&] {
            poke();
            lookAgain();
            area = reportedArea();
            guest = ManagerWindowOn(windows, managerPid, area);
            return (guest != 0 && !area.isEmpty()) || !manager.Running();
        },
        std::chrono::seconds(120));
    before.save(beforeName);
    ASSERT_TRUE(placed && manager.Running())
        << (manager.Running() ? "" : "the manager ended; ")
        << "no favorites window was placed over the reported page area within 120 s; the page area as the "
           "manager keeps it: "
        << RectText(area) << describe() << ManagerLogs();
    const QRect hostRect = windows.Geometry(host);
    std::printf("%s: browser window %s, page area %s, placed after %lld ms\n", c.Name,
                RectText(hostRect).c_str(), RectText(area).c_str(), static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(hostRect.contains(area))
        << "the page area " << RectText(area) << " is not inside the browser window " << RectText(hostRect);
    EXPECT_GE(area.top() - hostRect.top(), 60)
        << "the page area " << RectText(area)
        << " takes the tab strip and the address bar of the browser window " << RectText(hostRect);

    // The window's own question (whether to import bookmarks) is answered No, as a person would:
    // a click on its No button once the question is on the screen there, again while it stays.
    const auto noButton = [&]() -> std::optional<TItem> {
        for (const TItem& i : control.List())
            if (i.Kind == "button" && QString(i.Text).remove('&') == "No")
                return i;
        return std::nullopt;
    };
    const auto questionShownAt = [&](QPoint at) {
        for (uint32_t w : windows.TopLevelWindowIds())
            if (w != guest && windows.PidOf(w) == manager.Pid() && windows.IsViewable(w) &&
                windows.Geometry(w).contains(at))
                return true;
        return false;
    };
    std::optional<TItem> no;
    ASSERT_TRUE(WaitFor([&] { return (no = noButton()).has_value(); }, std::chrono::seconds(60)))
        << "the favorites window did not ask whether to import bookmarks within 60 s" << describe()
        << ManagerLogs();
    QElapsedTimer sinceClick;
    int clicks = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::optional<std::vector<TItem>> items = control.Ask();
            if (!items)
                return false; // no answer: the question's state unknown
            no.reset();
            for (const TItem& i : *items)
                if (i.Kind == "button" && QString(i.Text).remove('&') == "No")
                    no = i;
            if (!no)
                return true;
            if ((clicks == 0 || sinceClick.elapsed() >= 5000) && questionShownAt(no->Centre())) {
                click(no->Centre());
                ++clicks;
                sinceClick.restart();
            }
            return false;
        },
        std::chrono::seconds(60)))
        << "the import question stayed; its No button at " << (no ? RectText(no->Rect) : std::string("?"))
        << " was "
        << (clicks ? "clicked " + std::to_string(clicks) + " times" : std::string("never on the screen"))
        << describe() << ManagerLogs();
    // The tab strip and the address bar look as they did before the favorites window showed: the
    // browser with the focus again, once the favorites window is drawn.
    ASSERT_TRUE(WaitFor(
        [&] { return display.Grab(area) != before.copy(area.translated(-hostBefore.topLeft())); }, 10000))
        << "the favorites window was not drawn over the page area" << describe() << ManagerLogs();
    EXPECT_EQ(windows.Geometry(host), hostBefore) << "the browser window moved or changed its size";
    const QRect band(0, 0, hostRect.width(), area.top() - hostRect.top());
    // The same picture, up to a few pixels of a tab's rounded corner that Chromium sometimes draws
    // anew with other shades under openbox (a window over the band would change thousands).
    TPictureDifference changed;
    QImage after;
    bool focused = false;
    const bool bandKept = WaitFor(
        [&] {
            focused = focusBrowser();
            after = display.Grab(hostRect).copy(band);
            changed = PictureDifference(after, before.copy(band));
            return focused && changed.Pixels <= 16;
        },
        15000);
    if (!bandKept) {
        const QString name =
            QDir::current().absoluteFilePath(QString("browser_embedding_%1_band").arg(c.Name));
        before.copy(band).save(name + "_before.png");
        after.save(name + "_after.png");
        std::string over;
        for (uint32_t w : windows.TopLevelWindowIds())
            if (windows.PidOf(w) == manager.Pid() && windows.IsViewable(w) &&
                windows.Geometry(w).intersects(band.translated(hostRect.topLeft())))
                over += " " + std::to_string(w) + " " + RectText(windows.Geometry(w));
        ADD_FAILURE() << "the browser's tab strip and address bar ("
                      << RectText(band.translated(hostRect.topLeft()))
                      << " on the screen) do not look as before the favorites window showed: "
                      << changed.Pixels << " pixels changed (at most 16 expected), within "
                      << RectText(changed.Box.translated(hostRect.topLeft()))
                      << " on the screen; the manager's windows over the band:"
                      << (over.empty() ? " none" : over)
                      << (focused ? "" : "; the browser window did not keep the keyboard focus")
                      << "; the band before and now: " << qPrintable(name) << "_before.png, _after.png"
                      << describe() << ManagerLogs();
    }
    const QString shot = QDir::current().absoluteFilePath(QString("browser_embedding_%1.png").arg(c.Name));
    if (GrabScreen(desk.X.Display()).save(shot))
        std::printf("screenshot: %s\n", qPrintable(shot));
    const std::vector<uint32_t> stacking = windows.TopLevelWindowIds(); // bottom to top
    const auto at = [&](uint32_t w) {
        return std::find(stacking.begin(), stacking.end(), w) - stacking.begin();
    };
    if (!c.WindowManager) {
        EXPECT_GT(at(guest), at(host)) << "the favorites window is below the browser window" << describe();
    }

    // Another tab: the favorites window steps aside; the page's tab again: it is back in place.
    ASSERT_TRUE(click(otherTab));
    EXPECT_TRUE(
        WaitFor([&] { return windows.TitleOf(host).startsWith(kOtherTitle); }, std::chrono::seconds(30)))
        << "the click on the other tab at " << otherTab.x() << "," << otherTab.y()
        << " did not bring it to the front within 30 s: " << title() << describe();
    EXPECT_TRUE(WaitFor([&] { return !windows.IsViewable(guest); }, std::chrono::seconds(30)))
        << "the favorites window still covers the browser 30 s after another tab came to the front: "
        << title() << describe() << ManagerLogs();
    ASSERT_TRUE(click(pageTab));
    EXPECT_TRUE(WaitFor([&] { return windows.IsViewable(guest) && windows.Geometry(guest) == area; },
                        std::chrono::seconds(30)))
        << "the favorites window did not come back over the page area " << RectText(area)
        << " within 30 s of a click on the page's tab at " << pageTab.x() << "," << pageTab.y()
        << ": it is at " << RectText(windows.Geometry(guest))
        << (windows.IsViewable(guest) ? "" : ", not shown") << "; " << title() << describe() << ManagerLogs();

    // The window's own keys stay with it and so does the keyboard: in the search box "abc", Left
    // and "XY" give "abXYc", and Ctrl+A selects that text, so that "Q" typed then replaces it.
    const qint64 ownKeysFrom = clock.elapsed();
    const auto focusGuest = [&] {
        return WaitFor(
            [&] {
                if (!focusIn(guest))
                    xdo({focusCommand, QString::number(guest)});
                return focusIn(guest);
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(focusGuest()) << "the favorites window did not take the keyboard focus within 30 s"
                              << describe();
    // The program's items inside the favorites window.
    const auto itemsInGuest = [&](const QString& kind) {
        std::vector<TItem> found;
        const QRect in = windows.Geometry(guest);
        for (const TItem& i : control.List())
            if (i.Kind == kind && in.contains(i.Rect.center()))
                found.push_back(i);
        return found;
    };
    const auto searchText = [&]() -> std::optional<QString> {
        const std::vector<TItem> edits = itemsInGuest("edit");
        return edits.size() == 1 ? std::optional<QString>(edits.front().Text) : std::nullopt;
    };
    const std::vector<TItem> searchBoxes = itemsInGuest("edit");
    ASSERT_EQ(searchBoxes.size(), 1u)
        << "no single search box in the favorites window" << TTestControlClient::Describe(control.List());
    ASSERT_TRUE(click(searchBoxes.front().Centre()));
    ASSERT_TRUE(xdo({"type", "--delay", "50", "abc"}) && xdo({"key", "Left"}) &&
                xdo({"type", "--delay", "50", "XY"}));
    EXPECT_TRUE(WaitFor([&] { return searchText() == QString("abXYc"); }, std::chrono::seconds(30)))
        << "the search box holds '" << searchText().value_or("(none)").toStdString()
        << "' after \"abc\", Left, \"XY\" (\"abXYc\" expected)" << describe() << ManagerLogs();
    EXPECT_TRUE(focusIn(guest)) << "the keyboard left the favorites window while typing" << describe();
    ASSERT_TRUE(xdo({"key", "ctrl+a"}) && xdo({"type", "Q"}));
    EXPECT_TRUE(WaitFor([&] { return searchText() == QString("Q"); }, std::chrono::seconds(30)))
        << "the search box holds '" << searchText().value_or("(none)").toStdString()
        << "' after Ctrl+A and \"Q\" (\"Q\" expected)" << describe() << ManagerLogs();
    EXPECT_TRUE(focusIn(guest)) << "Ctrl+A moved the keyboard out of the favorites window" << describe();
    ASSERT_TRUE(focusGuest()) << describe();
    ASSERT_TRUE(xdo({"key", "BackSpace"}));
    EXPECT_TRUE(WaitFor([&] { return searchText() == QString(); }, std::chrono::seconds(30)));

    // F2 over a folder tile opens its name editor; a name typed there (after Ctrl+A) is stored. The
    // folder is made from the view's own menu, on its empty place (a click there gives the view the
    // keyboard).
    {
        const QRect in = windows.Geometry(guest);
        QRect tiles;
        for (const TItem& i : itemsInGuest("tile"))
            tiles |= i.Rect;
        const QPoint empty = tiles.isNull() ? QPoint(in.left() + 60, in.top() + in.height() / 2)
                                            : QPoint(tiles.left() + 20, tiles.bottom() + 40);
        ASSERT_TRUE(in.contains(empty)) << "no empty place in the folder view below " << RectText(tiles);
        ASSERT_TRUE(xdo({"mousemove", QString::number(empty.x()), QString::number(empty.y()), "click", "3"}));
        const std::optional<TItem> create = control.WaitItem("menu", "Create Folder", false, 30000);
        ASSERT_TRUE(create) << "no menu of the view at " << empty.x() << "," << empty.y() << describe();
        ASSERT_TRUE(click(create->Centre()));
        ASSERT_TRUE(control.WaitItem("tile", "New Folder", true, 30000)) << "the new folder is not shown";
        ASSERT_TRUE(click(empty));
    }
    const std::optional<TItem> folder = control.WaitItem("tile", "New Folder", true, 30000);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(focusGuest()) << describe();
    ASSERT_TRUE(
        xdo({"mousemove", QString::number(folder->Centre().x()), QString::number(folder->Centre().y())}));
    ASSERT_TRUE(xdo({"key", "F2"}));
    EXPECT_TRUE(control.WaitItem("edit", "New Folder", true, 30000))
        << "no name editor 30 s after F2 over the folder tile" << TTestControlClient::Describe(control.List())
        << describe() << ManagerLogs();
    ASSERT_TRUE(xdo({"key", "ctrl+a"}) && xdo({"type", "--delay", "50", "Reading"}) &&
                xdo({"key", "Return"}));
    xdo({"mousemove", "1270", "790"});
    const QString database = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/qrn.fdb";
    const auto storedFolders = [&](const QString& name) {
        std::unique_ptr<TFIBDatabaseShell> db = OpenTestShell(database);
        return db ? Scalar(*db,
                           "select count(*) from FAVORITIES_DOCUMENTS where NAME = :N and DELETED is null",
                           {name})
                        .toInt()
                  : -1;
    };
    EXPECT_TRUE(WaitFor([&] { return storedFolders("Reading") == 1; }, std::chrono::seconds(30)))
        << "the name typed after F2 and Ctrl+A was not stored: folders named 'Reading' "
        << storedFolders("Reading") << ", 'New Folder' " << storedFolders("New Folder") << describe()
        << ManagerLogs();
    EXPECT_TRUE(focusIn(guest)) << "the rename moved the keyboard out of the favorites window" << describe();

    // A browser key that leaves the page showing (Ctrl+0, the zoom back to 100 %: nothing changes
    // on the screen) goes to the browser, and the keyboard then comes back to the favorites window.
    ASSERT_TRUE(focusGuest()) << describe();
    ASSERT_TRUE(xdo({"key", "ctrl+0"}));
    EXPECT_TRUE(WaitFor([&] { return !focusIn(guest); }, std::chrono::seconds(30)))
        << "Ctrl+0 did not reach the browser: the keyboard never left the favorites window" << describe()
        << ManagerLogs();
    EXPECT_TRUE(WaitFor([&] { return focusIn(guest); }, std::chrono::seconds(30)))
        << "the keyboard did not come back to the favorites window within 30 s of Ctrl+0" << describe()
        << ManagerLogs();
    // Ctrl+T held 1.5 s in the favorites window (a person's slow stroke; the keyboard repeats the
    // key meanwhile) opens one new tab once it is let go: Chromium acts on no key pressed while it
    // is still held (a repeat). The row runs where that was seen, in Chromium.
    if (!c.Firefox) {
        ASSERT_TRUE(focusGuest()) << describe();
        const auto newTabInFront = [&] {
            const QString now = windows.TitleOf(host);
            return !now.isEmpty() && !now.startsWith(kPrefix) && !now.startsWith(kOtherTitle);
        };
        ASSERT_TRUE(xdo({"keydown", "ctrl+t"}));
        QElapsedTimer holding;
        holding.start();
        while (holding.elapsed() < 1500) // the person holds the keys
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(xdo({"keyup", "t"}) && xdo({"keyup", "ctrl"}));
        EXPECT_TRUE(WaitFor(newTabInFront, std::chrono::seconds(30)))
            << "no new tab opened within 30 s of Ctrl+T held 1.5 s in the favorites window: " << title()
            << describe() << ManagerLogs();
        // One tab: closing it shows one of the two pages again, not a second new tab.
        ASSERT_TRUE(xdo({"key", "ctrl+w"}));
        EXPECT_TRUE(WaitFor([&] { return !newTabInFront(); }, std::chrono::seconds(30)))
            << "Ctrl+T held 1.5 s opened more than one tab: " << title() << describe();
        if (!WaitFor(pageInFront, std::chrono::seconds(5))) {
            ASSERT_TRUE(click(pageTab));
        }
        ASSERT_TRUE(
            WaitFor([&] { return pageInFront() && windows.IsViewable(guest); }, std::chrono::seconds(30)))
            << "the favorites page and its window did not come back after the held Ctrl+T: " << title()
            << describe();
    }
    std::printf("%s: the window's own keys checked in %lld ms\n", c.Name,
                static_cast<long long>(clock.elapsed() - ownKeysFrom));

    // Ctrl+T pressed in the favorites window opens a new tab in the browser.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!focusIn(guest))
                xdo({focusCommand, QString::number(guest)});
            return focusIn(guest);
        },
        std::chrono::seconds(30)))
        << "the favorites window did not take the keyboard focus within 30 s" << describe();
    ASSERT_TRUE(xdo({"key", "ctrl+t"}));
    EXPECT_TRUE(WaitFor(
        [&] {
            const QString now = windows.TitleOf(host);
            return !now.isEmpty() && !now.startsWith(kPrefix) && !now.startsWith(kOtherTitle);
        },
        std::chrono::seconds(30)))
        << "no new tab opened within 30 s of Ctrl+T in the favorites window: " << title() << describe()
        << ManagerLogs();
    EXPECT_TRUE(WaitFor([&] { return !windows.IsViewable(guest); }, std::chrono::seconds(30)))
        << "the favorites window still covers the browser 30 s after a new tab opened: " << title()
        << describe() << ManagerLogs();

    // Back to the page's tab, then the browser window made smaller: the window follows.
    ASSERT_TRUE(xdo({"key", "ctrl+w"}));
    if (!WaitFor(pageInFront, std::chrono::seconds(5))) {
        ASSERT_TRUE(click(pageTab));
    }
    ASSERT_TRUE(WaitFor(pageInFront, std::chrono::seconds(30)))
        << "the favorites page did not come to the front again after Ctrl+W: " << title() << describe();
    ASSERT_TRUE(WaitFor([&] { return windows.IsViewable(guest); }, std::chrono::seconds(30)))
        << "the favorites window did not show again with its page in front" << describe() << ManagerLogs();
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
        << "the favorites window did not follow the browser window made 900x600 within 30 s: the browser "
           "window "
        << RectText(windows.Geometry(host)) << ", the page area as the manager keeps it " << RectText(smaller)
        << " (before " << RectText(area) << "), the favorites window " << RectText(windows.Geometry(guest))
        << describe() << ManagerLogs();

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

// ---- the page area at any page zoom and screen scale, of one of two windows of one rectangle,
// and after full screen
//
// Each case measures the page area itself before the program starts: the favorites page is white
// up to its edges, the browser's toolbars, info bars and frames are not. The favorites window must
// then lie exactly there.

namespace {

// What a case does to the browser, any of them together.
enum TPageAreaStep : unsigned {
    // Ctrl+plus three times before the program starts: Firefox 133 %, Chromium 150 %.
    kZoomIn = 1,
    // A screen scale of 1.5: Chromium's device scale factor, Firefox's device pixel ratio.
    kScale150 = 2,
    // F11 twice once the favorites window lies on the page.
    kFullScreenTwice = 4,
    // A second browser window with the page on top, both maximised.
    kTwoMaximised = 8,
};

struct TPageAreaCase {
    const char* Name;
    bool Firefox;
    bool WindowManager;
    unsigned Steps;
};

// The white rectangle of the page in a picture of its browser window, in the window's
// coordinates: from a point near the bottom left of the page (clear of the page's note) up, down,
// left and right as far as the pixels are white. Empty when that point is not white.
QRect MeasuredPageArea(const QImage& window) {
    const QRgb white = qRgb(255, 255, 255);
    const int x = window.width() / 20;
    int bottom = window.height() - 1;
    while (bottom > 0 && (window.pixel(x, bottom) | 0xff000000) != white)
        --bottom;
    if (bottom <= 0)
        return QRect();
    int top = bottom;
    while (top > 0 && (window.pixel(x, top - 1) | 0xff000000) == white)
        --top;
    const int y = top + (bottom - top) * 9 / 10;
    int left = x, right = x;
    while (left > 0 && (window.pixel(left - 1, y) | 0xff000000) == white)
        --left;
    while (right < window.width() - 1 && (window.pixel(right + 1, y) | 0xff000000) == white)
        ++right;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Asks the window manager to maximise a window (_NET_WM_STATE).
bool Maximise(const QString& display, uint32_t window) {
    uint32_t root = 0;
    xcb_connection_t* c = ConnectX11Screen(display, &root);
    if (!c)
        return false;
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const uint32_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = atom("_NET_WM_STATE");
    e.data.data32[0] = 1; // add
    e.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    e.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    e.data.data32[3] = 1; // a normal application
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    xcb_disconnect(c);
    return true;
}

bool NearRect(const QRect& a, const QRect& b, int pixels) {
    return std::abs(a.left() - b.left()) <= pixels && std::abs(a.top() - b.top()) <= pixels &&
           std::abs(a.right() - b.right()) <= pixels && std::abs(a.bottom() - b.bottom()) <= pixels;
}

class BrowserPageArea : public ::testing::TestWithParam<TPageAreaCase> {};

} // namespace

TEST_P(BrowserPageArea, TheFavoritesWindowLiesOnTheMeasuredPageArea) {
    const TPageAreaCase c = GetParam();
    TBrowserDesk desk;
    if (!desk.Open(c.Firefox, c.WindowManager, TBrowserDesk::kSettings))
        return;
    const QString& program = desk.Programs.Browser;
    auto [display, windows, env, home] = desk.Parts();
    const auto xdo = [&](const QStringList& args) { return desk.Xdo(args); };
    QElapsedTimer clock;
    clock.start();
    int64_t managerPid = -1;
    const auto describe = [&] {
        return DescribeDisplay(display, windows, clock.elapsed(), 0, 0, managerPid);
    };
    const TFailureWatch failureWatch(
        ScreenAtFailure(desk.X.Display(), QString("browser_page_area_%1").arg(c.Name), describe));

    TGroupProcess windowManager;
    if (c.WindowManager) {
        ASSERT_TRUE(desk.StartWindowManager(windowManager)) << "openbox did not take the screen";
    }

    TPageServer pages(QFileInfo(QUARNHIVE_PROGRAM).absolutePath());
    const int port = pages.Port();
    const QString page = QString("http://127.0.0.1:%1/").arg(port);
    QStringList args = BrowserArgs(c.Firefox, home.file("browser-profile"), {page}, true);
    if (c.Steps & kScale150) { // 1200 x 720 screen pixels: all of it on the screen
        if (c.Firefox) {
            QFile prefs(home.file("browser-profile/user.js"));
            ASSERT_TRUE(prefs.open(QIODevice::Append));
            prefs.write("user_pref(\"layout.css.devPixelsPerPx\", \"1.5\");\n");
            const qsizetype width = args.indexOf("-width"), height = args.indexOf("-height");
            ASSERT_TRUE(width >= 0 && height >= 0);
            args[width + 1] = "800";
            args[height + 1] = "480";
        } else {
            args.replaceInStrings("--window-size=1100,720", "--window-size=800,480")
                .prepend("--force-device-scale-factor=1.5");
        }
    }
    TGroupProcess browser;
    ASSERT_TRUE(browser.Start(program, args, env));
    const auto pageWindows = [&] { return desk.PageWindows(managerPid); };
    ASSERT_TRUE(
        WaitFor([&] { return (!pageWindows().empty() && pages.PageReported()) || !browser.Running(); },
                std::chrono::seconds(120)))
        << "no browser window showed the favorites page within 120 s" << describe();
    ASSERT_TRUE(browser.Running()) << "the browser ended by itself";
    uint32_t host = pageWindows().back();
    const QString focusCommand = c.WindowManager ? "windowactivate" : "windowfocus";
    const auto focus = [&](uint32_t w) {
        return WaitFor(
            [&] {
                xdo({focusCommand, QString::number(w)});
                for (uint32_t f = display.InputFocus(); f > 1 && f != display.Root(); f = windows.ParentOf(f))
                    if (f == w)
                        return true;
                return false;
            },
            std::chrono::seconds(30));
    };
    xdo({"mousemove", "1270", "790"}); // the pointer away from the browser's toolbars

    if (c.Steps & kZoomIn) {
        ASSERT_TRUE(focus(host)) << "the browser window did not take the keyboard focus" << describe();
        for (int i = 0; i < 3; ++i) // Firefox 110, 120, 133 %; Chromium 110, 125, 150 %
            ASSERT_TRUE(xdo({"key", "ctrl+plus"}));
    }
    TGroupProcess secondBrowser;
    if (c.Steps & kTwoMaximised) {
        // A second window with the page (a second browser with a profile of its own), on top;
        // both maximised.
        const QStringList more = BrowserArgs(c.Firefox, home.file("browser-profile-2"), {page}, true);
        ASSERT_TRUE(secondBrowser.Start(program, more, env));
        ASSERT_TRUE(WaitFor([&] { return pageWindows().size() == 2 || !secondBrowser.Running(); },
                            std::chrono::seconds(120)))
            << "the second browser window did not show the favorites page" << describe();
        const uint32_t second = pageWindows().back() == host ? pageWindows().front() : pageWindows().back();
        // Asked again while a window is not maximised: a browser that has just mapped its window
        // may still set its own size over the window manager's.
        QElapsedTimer sinceAsked;
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::vector<uint32_t> both = pageWindows();
                if (!sinceAsked.isValid() || sinceAsked.elapsed() >= 1000) {
                    for (uint32_t w : both)
                        if (windows.Geometry(w).width() <= 1200)
                            Maximise(desk.X.Display(), w);
                    sinceAsked.start();
                }
                return both.size() == 2 && windows.Geometry(both[0]) == windows.Geometry(both[1]) &&
                       windows.Geometry(both[0]).width() > 1200;
            },
            std::chrono::seconds(30)))
            << "the two browser windows were not maximised" << describe();
        ASSERT_TRUE(focus(second));
        host = pageWindows().back();
        ASSERT_EQ(host, second) << "the window opened last is not on top" << describe();
    }
    xdo({"mousemove", "1270", "790"});

    // The page area as the screen shows it, once the browser looks the same for 1.5 s.
    const QImage before = SteadyPicture(
        display, [&] { return windows.Geometry(host); }, std::chrono::seconds(90));
    ASSERT_FALSE(before.isNull()) << "the browser did not settle within 90 s" << describe();
    const QRect hostRect = windows.Geometry(host);
    const QRect measured = MeasuredPageArea(before).translated(hostRect.topLeft());
    before.save(QDir::current().absoluteFilePath(QString("browser_page_area_%1_before.png").arg(c.Name)));
    ASSERT_FALSE(measured.isEmpty()) << "no white page in the browser window" << describe();
    ASSERT_GE(measured.top() - hostRect.top(), 60)
        << "the measured page area " << RectText(measured) << " takes the toolbars of " << RectText(hostRect);

    // The program takes the port over; the open page reports its area to it.
    pages.Stop();
    std::printf("%s: the page reported %s\n", c.Name, pages.LastReport().c_str());
    TGroupProcess manager;
    ASSERT_TRUE(desk.TakeOverPages(pages, manager));
    managerPid = manager.Pid();
    TTestControlClient control(home.file("control.sock"));
    // The favorites window over a browser window: the manager's window transient for it.
    const auto guestOf = [&](uint32_t browserWindow) { return desk.GuestOf(browserWindow, managerPid); };
    const auto reportedArea = [&] { return ReportedPageArea(control, host); };
    TPagePoke poke(port);
    uint32_t guest = 0;
    const auto onTheMeasuredArea = [&](const QRect& expected) {
        poke();
        guest = guestOf(host);
        return guest != 0 && NearRect(windows.Geometry(guest), expected, 1);
    };
    const bool placed =
        WaitFor([&] { return onTheMeasuredArea(measured) || !manager.Running(); }, std::chrono::seconds(60));
    std::printf("%s: browser window %s, measured page area %s, the program's page area %s, the favorites "
                "window %s\n",
                c.Name, RectText(hostRect).c_str(), RectText(measured).c_str(),
                RectText(reportedArea()).c_str(),
                RectText(guest ? windows.Geometry(guest) : QRect()).c_str());
    std::fflush(stdout);
    EXPECT_TRUE(placed && manager.Running())
        << (manager.Running() ? "" : "the manager ended; ")
        << "the favorites window is not on the measured page area " << RectText(measured)
        << " within 60 s: it is at " << RectText(guest ? windows.Geometry(guest) : QRect())
        << ", the program's page area " << RectText(reportedArea()) << describe() << ManagerLogs();

    if (c.Steps & kFullScreenTwice) {
        // Full screen and back: the toolbars go and come back, and the window takes the whole
        // screen and its size back (with no window manager it keeps its size); the favorites
        // window follows the page both ways.
        ASSERT_TRUE(focus(host)) << describe();
        ASSERT_TRUE(xdo({"key", "F11"}));
        EXPECT_TRUE(
            WaitFor([&] { return onTheMeasuredArea(windows.Geometry(host)); }, std::chrono::seconds(30)))
            << "in full screen the favorites window does not cover the browser window "
            << RectText(windows.Geometry(host)) << ": it is at "
            << RectText(guest ? windows.Geometry(guest) : QRect()) << describe() << ManagerLogs();
        ASSERT_TRUE(focus(host)) << describe();
        ASSERT_TRUE(xdo({"key", "F11"}));
        QElapsedTimer back;
        back.start();
        const bool returned = WaitFor([&] { return onTheMeasuredArea(measured); }, std::chrono::seconds(30));
        std::printf(
            "%s: after full screen the favorites window is at %s (measured page area %s) after %lld ms\n",
            c.Name, RectText(guest ? windows.Geometry(guest) : QRect()).c_str(), RectText(measured).c_str(),
            static_cast<long long>(back.elapsed()));
        EXPECT_TRUE(returned) << "30 s after full screen ended the favorites window is at "
                              << RectText(guest ? windows.Geometry(guest) : QRect())
                              << ", not on the page area " << RectText(measured) << describe()
                              << ManagerLogs();
    }
    const QString shot = QDir::current().absoluteFilePath(QString("browser_page_area_%1.png").arg(c.Name));
    if (SettledScreen(display).save(shot))
        std::printf("screenshot: %s\n", qPrintable(shot));

    browser.Stop();
    secondBrowser.Stop();
    manager.Stop();
    windowManager.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    RealBrowsers, BrowserPageArea,
    ::testing::Values(
        TPageAreaCase{"FirefoxZoomedAndFullScreenTwice", true, false, kZoomIn | kFullScreenTwice},
        TPageAreaCase{"ChromiumZoomedAndFullScreenTwice", false, false, kZoomIn | kFullScreenTwice},
        TPageAreaCase{"ChromiumAtScale1_5", false, false, kScale150},
        TPageAreaCase{"FirefoxAtScale1_5ZoomedAndFullScreenTwiceUnderOpenbox", true, true,
                      kScale150 | kZoomIn | kFullScreenTwice},
        TPageAreaCase{"ChromiumAtScale1_5ZoomedAndFullScreenTwiceUnderOpenbox", false, true,
                      kScale150 | kZoomIn | kFullScreenTwice},
        TPageAreaCase{"FirefoxTwoMaximisedUnderOpenbox", true, true, kTwoMaximised},
        TPageAreaCase{"ChromiumTwoMaximisedUnderOpenbox", false, true, kTwoMaximised}),
    [](const ::testing::TestParamInfo<TPageAreaCase>& info) { return info.param.Name; });

// ---- the favorites window out of the way while the program asks the person to close Firefox
//
// The program writes a browser's store only while that browser is closed; while it runs, the
// program asks the person to close it (Retry/Cancel). Firefox, once asked to close, shows its own
// question in its page area: the favorites window over that page steps aside for as long as the
// program's question is on the screen, and comes back once it is answered. The person's own
// Firefox here is a real firefox-esr on the profile that profiles.ini in the home names, showing
// the favorites page; the export to it starts from the tray menu, as a person starts it.

namespace {

// The bookmarks of a Firefox store while Firefox may write it: read from a private copy of the
// database and its write-ahead log. How many there are and how many are titled Title; -1 when the
// copy could not be read.
struct TFirefoxBookmarks {
    int All = -1, Titled = -1;
};

TFirefoxBookmarks ReadFirefoxBookmarks(const QString& places, const QString& title) {
    TFirefoxBookmarks found;
    QTemporaryDir copy;
    if (!copy.isValid() || !QFile::copy(places, copy.filePath("places.sqlite")))
        return found;
    if (QFileInfo::exists(places + "-wal") &&
        !QFile::copy(places + "-wal", copy.filePath("places.sqlite-wal")))
        return found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(copy.filePath("places.sqlite")).constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        const auto count = [&](const char* sql, const QByteArray& parameter) {
            sqlite3_stmt* statement = nullptr;
            int n = -1;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
                (parameter.isNull() ||
                 sqlite3_bind_text(statement, 1, parameter.constData(), int(parameter.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK) &&
                sqlite3_step(statement) == SQLITE_ROW)
                n = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
            return n;
        };
        found.All = count("select count(*) from moz_bookmarks", QByteArray());
        found.Titled = count("select count(*) from moz_bookmarks where title = ?1", title.toUtf8());
    }
    sqlite3_close(db);
    return found;
}

} // namespace

TEST(BrowserCloseQuestion, TheFavoritesWindowOverFirefoxStepsAsideWhileTheProgramAsksToCloseFirefox) {
    const TWaitForPollInterval poll(std::chrono::milliseconds(150));
    TBrowserDesk desk;
    if (!desk.Open(true, false, TBrowserDesk::kLinksOnly, true))
        return;
    const QString &program = desk.Programs.Browser, &trayer = desk.Programs.Trayer;
    auto [display, windows, env, home] = desk.Parts();
    const auto xdo = [&](const QStringList& args) { return desk.Xdo(args); };
    env.remove("DBUS_SESSION_BUS_ADDRESS"); // the tray icon in the X tray
    const auto click = [&](QPoint at, const QString& button = "1") {
        const bool clicked =
            xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", button});
        xdo({"mousemove", "1270", "790"});
        return clicked;
    };
    QElapsedTimer clock;
    clock.start();
    uint32_t host = 0, guest = 0;
    int64_t managerPid = -1;
    const auto describe = [&] {
        return DescribeDisplay(display, windows, clock.elapsed(), host, guest, managerPid);
    };
    const TFailureWatch failureWatch(ScreenAtFailure(desk.X.Display(), "browser_close_question", describe));

    // The tray at the top right of the screen, clear of the browser window.
    TGroupProcess tray;
    ASSERT_TRUE(tray.Start(trayer, TrayHostArguments().replaceInStrings("left", "right"), env));
    ASSERT_TRUE(
        WaitFor([&] { return display.SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }, std::chrono::seconds(60)))
        << "the tray host did not take the tray";

    // The person's Firefox profile, as profiles.ini names it, with the favorites page open.
    const QString profile = home.file(".mozilla/firefox/e2e.default-esr");
    ASSERT_TRUE(QDir().mkpath(profile));
    ASSERT_TRUE(WriteFileAtomically(home.file(".mozilla/firefox/profiles.ini"),
                                    "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-esr\n"
                                    "IsRelative=1\nPath=e2e.default-esr\nDefault=1\n"));
    const QString places = profile + "/places.sqlite";
    TPageServer pages(QFileInfo(QUARNHIVE_PROGRAM).absolutePath());
    const int port = pages.Port();
    // A narrower window than the other cases': the program's windows fit beside its page area.
    QStringList args = BrowserArgs(true, profile, {QString("http://127.0.0.1:%1/").arg(port)});
    args.replaceInStrings("1100", "660");
    TGroupProcess browser;
    ASSERT_TRUE(browser.Start(program, args, env));
    ASSERT_TRUE(WaitFor(
        [&] {
            for (uint32_t w : windows.TopLevelWindowIds())
                if (windows.PidOf(w) > 0 && windows.IsViewable(w) && windows.TitleOf(w).startsWith(kPrefix))
                    host = w;
            return (host != 0 && pages.PageReported() && QFileInfo::exists(places)) || !browser.Running();
        },
        std::chrono::seconds(120)))
        << "Firefox did not show the favorites page with its store in " << places.toStdString()
        << " within 120 s" << describe();
    ASSERT_TRUE(browser.Running()) << "Firefox ended by itself";
    xdo({"mousemove", "1270", "790"});

    // The program takes the port over and lays its favorites window over the page area.
    TGroupProcess manager;
    ASSERT_TRUE(desk.TakeOverPages(pages, manager));
    managerPid = manager.Pid();
    TTestControlClient control(home.file("control.sock"));
    QRect area;
    TPagePoke poke(port);
    ASSERT_TRUE(WaitFor(
        [&] {
            poke();
            area = ReportedPageArea(control, host);
            guest = ManagerWindowOn(windows, managerPid, area);
            return (guest != 0 && !area.isEmpty()) || !manager.Running();
        },
        std::chrono::seconds(120)))
        << "no favorites window over the page area within 120 s; the page area as the manager keeps it: "
        << RectText(area) << describe() << ManagerLogs();
    ASSERT_TRUE(manager.Running()) << "the manager ended" << ManagerLogs();
    const auto backInPlace = [&] { return windows.IsViewable(guest) && windows.Geometry(guest) == area; };

    // Something to export: a folder made from the favorites window's own menu.
    {
        const QRect in = windows.Geometry(guest);
        const QPoint empty(in.left() + 60, in.top() + in.height() / 2); // no favorites yet: no tiles
        ASSERT_TRUE(click(empty, "3"));
        const std::optional<TItem> create = control.WaitItem("menu", "Create Folder", false, 30000);
        ASSERT_TRUE(create) << "no menu of the favorites window at " << empty.x() << "," << empty.y()
                            << describe();
        ASSERT_TRUE(click(create->Centre()));
        ASSERT_TRUE(control.WaitItem("tile", "New Folder", true, 30000))
            << "the new folder is not shown" << describe() << ManagerLogs();
    }
    const TFirefoxBookmarks before = ReadFirefoxBookmarks(places, "New Folder");
    ASSERT_GE(before.All, 0) << "Firefox's store " << places.toStdString() << " cannot be read";
    ASSERT_EQ(before.Titled, 0);

    // The tray menu's export, moved beside the browser's page area, with Firefox chosen.
    std::optional<TItem> step;
    ASSERT_TRUE(WaitFor([&] { return ManagerTrayIcon(display) != 0; }, std::chrono::seconds(60)))
        << "no tray icon" << describe();
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!control.Find("menu", "Export Bookmarks", false)) {
                xdo({"windowraise", QString::number(TWindows{display}.TopLevel(ManagerTrayIcon(display)))});
                click(display.Origin(ManagerTrayIcon(display)) + QPoint(6, 6), "3");
            }
            return (step = control.WaitItem("menu", "Export Bookmarks", false, 10000)).has_value();
        },
        std::chrono::seconds(60)))
        << "the tray menu did not show its export entry" << describe();
    ASSERT_TRUE(click(step->Centre()));
    uint32_t exportWindow = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (uint32_t w : windows.TopLevelWindowIds())
                if (windows.PidOf(w) == managerPid && windows.IsViewable(w) &&
                    windows.TitleOf(w).contains("Export"))
                    exportWindow = w;
            return exportWindow != 0;
        },
        std::chrono::seconds(60)))
        << "the export window did not open" << describe();
    const QPoint aside(std::max(area.right(), windows.Geometry(host).right()) + 10, 40);
    ASSERT_TRUE(xdo({"windowmove", QString::number(exportWindow), QString::number(aside.x()),
                     QString::number(aside.y())}));
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<TItem> w = control.Find("window", "Export", false);
            return w && w->Rect.topLeft() == aside && windows.Geometry(exportWindow).topLeft() == aside;
        },
        std::chrono::seconds(30)))
        << "the export window did not move beside the browser's page area" << describe();
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<TItem> box = control.Find("button", "FireFox");
            if (!box)
                return false;
            if (box->Extra.value(0) == "1")
                return true;
            click(QPoint(box->Rect.left() + 8, box->Centre().y()));
            return WaitFor(
                [&] {
                    const std::optional<TItem> now = control.Find("button", "FireFox");
                    return now && now->Extra.value(0) == "1";
                },
                5000);
        },
        std::chrono::seconds(30)))
        << "Firefox could not be chosen" << TTestControlClient::Describe(control.List());

    // Export: the program asks to close the Firefox that runs on the store.
    const QString questionText = "Please close the following application";
    const std::optional<TItem> exportButton = control.WaitItem("button", "Export", true, 30000);
    ASSERT_TRUE(exportButton) << TTestControlClient::Describe(control.List());
    ASSERT_TRUE(click(exportButton->Centre()));
    // The question's own items, its window first. A window's list holds the items of the windows
    // it owns too: the question's window is the smallest that lists its text.
    const auto questionItems = [&] {
        std::vector<TItem> block, found;
        bool asking = false;
        const auto take = [&] {
            if (asking && block.front().Kind == "window" &&
                (found.empty() || block.front().Rect.width() * block.front().Rect.height() <
                                      found.front().Rect.width() * found.front().Rect.height()))
                found = block;
            block.clear();
            asking = false;
        };
        for (const TItem& i : control.List()) {
            if (i.Kind == "window")
                take();
            block.push_back(i);
            asking = asking || (i.Kind == "label" && i.Text.contains(questionText));
        }
        take();
        return found;
    };
    std::vector<TItem> question;
    ASSERT_TRUE(WaitFor([&] { return !(question = questionItems()).empty(); }, std::chrono::seconds(60)))
        << "the program did not ask to close Firefox within 60 s of the export; showing:"
        << TTestControlClient::Describe(control.List()) << describe() << ManagerLogs();
    QString asked;
    std::optional<TItem> cancel;
    for (const TItem& i : question) {
        if (i.Kind == "label" && i.Text.contains(questionText))
            asked = i.Text;
        if (i.Kind == "button" && QString(i.Text).remove('&') == "Cancel" &&
            question.front().Rect.contains(i.Rect))
            cancel = i;
    }
    std::printf("the question after %lld ms: %s\n", static_cast<long long>(clock.elapsed()),
                qPrintable(QString(asked).replace('\n', ' ')));
    // The Firefox the test started holds the store: the question names one of its processes.
    const int named = QRegularExpression(R"(\(process (\d+)\))").match(asked).captured(1).toInt();
    EXPECT_TRUE(asked.contains("FireFox") && named > 0 && ::getpgid(named) == browser.Pid())
        << "the question does not name the running Firefox (process group " << browser.Pid()
        << "): " << asked.toStdString();
    ASSERT_TRUE(cancel) << "the question has no Cancel button" << TTestControlClient::Describe(question);

    // While it is shown: the favorites window is not, and nothing of the manager but the question
    // lies over the page area (where Firefox shows its own question when it is asked to close).
    const QRect questionBox = question.front().Rect;
    const auto managerOverPage = [&] {
        std::string over;
        for (uint32_t w : windows.TopLevelWindowIds())
            if (windows.PidOf(w) == managerPid && windows.IsViewable(w) &&
                windows.Geometry(w).intersects(area) && windows.Geometry(w) != questionBox)
                over += " " + std::to_string(w) + " '" + windows.TitleOf(w).toStdString() + "' " +
                        RectText(windows.Geometry(w));
        return over;
    };
    EXPECT_TRUE(WaitFor([&] { return !windows.IsViewable(guest); }, std::chrono::seconds(10)))
        << "the favorites window still covers Firefox's page area " << RectText(area)
        << " 10 s after the program asked to close Firefox" << describe() << ManagerLogs();
    const std::string over = managerOverPage();
    EXPECT_EQ(over, "") << "the manager's windows over Firefox's page area " << RectText(area)
                        << " beside the question " << RectText(questionBox) << ":" << over << describe();
    const QString shot = QDir::current().absoluteFilePath("browser_close_question.png");
    if (SettledScreen(display).save(shot))
        std::printf("screenshot: %s\n", qPrintable(shot));
    // Still so just before the answer: the follow steps meanwhile did not bring it back.
    EXPECT_FALSE(windows.IsViewable(guest))
        << "the favorites window came back while the question is open" << describe();
    ASSERT_FALSE(questionItems().empty()) << "the question went away by itself" << describe();

    // Cancel: the question goes, the favorites window comes back over the page area, and Firefox's
    // store holds what it held.
    EXPECT_TRUE(WaitFor(
        [&] {
            if (questionItems().empty())
                return true;
            click(cancel->Centre());
            return WaitFor([&] { return questionItems().empty(); }, 5000);
        },
        std::chrono::seconds(30)))
        << "Cancel did not close the question" << describe();
    EXPECT_TRUE(WaitFor(backInPlace, std::chrono::seconds(30)))
        << "the favorites window did not come back over the page area " << RectText(area)
        << " within 30 s of the answer: it is at " << RectText(windows.Geometry(guest))
        << (windows.IsViewable(guest) ? "" : ", not shown") << describe() << ManagerLogs();
    const TFirefoxBookmarks after = ReadFirefoxBookmarks(places, "New Folder");
    EXPECT_EQ(after.All, before.All) << "the cancelled export changed the bookmarks of Firefox's store";
    EXPECT_EQ(after.Titled, 0) << "the cancelled export wrote the folder into Firefox's store";
    EXPECT_TRUE(browser.Running()) << "Firefox ended";
    std::printf("the favorites window was back after %lld ms\n", static_cast<long long>(clock.elapsed()));

    manager.Stop();
    browser.Stop();
    tray.Stop();
}

// ---- two browser windows under a window manager: each favorites window lies just above its own
// browser window, under the windows in front of it and under the browser's own pop-ups
//
// Two browser windows of the favorites page (two browsers with their own profiles), first
// overlapping (the back one higher up, so that a favorites window over its page area would cover
// the front one's toolbars), then the front one moved onto the back one's rectangle, then the back
// one raised by the person. Then a menu of the front browser over its page area: Chromium's app
// menu, Firefox's File menu (Alt+F in both). In Firefox, whose windows have three tabs each,
// Ctrl+Q pressed in the favorites window brings up Firefox's question whether to quit or close the
// tab: the favorites window steps aside from it, and after Esc comes back over the page.

namespace {

struct TStackingCase {
    const char* Name;
    bool Firefox;
};

class BrowserStacking : public ::testing::TestWithParam<TStackingCase> {};

// A shown child of the root: a window manager's frame, a window of its own (no manager), or a
// pop-up (override-redirect: menus, bubbles, suggestions).
struct TRootChild {
    uint32_t Window = 0;
    QRect Rect;
    bool Popup = false;
};

// The root's shown children, bottom to top.
std::vector<TRootChild> ShownRootChildren(const QString& display) {
    std::vector<TRootChild> out;
    uint32_t root = 0;
    xcb_connection_t* c = ConnectX11Screen(display, &root);
    if (!c)
        return out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree) {
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, ids[i]), nullptr);
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, ids[i]), nullptr);
            if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE)
                out.push_back({ids[i], QRect(g->x, g->y, g->width, g->height), a->override_redirect != 0});
            std::free(a);
            std::free(g);
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return out;
}

} // namespace

TEST_P(BrowserStacking, EachFavoritesWindowLiesJustAboveItsOwnBrowserWindowAndUnderItsPopups) {
    const TStackingCase c = GetParam();
    const TWaitForPollInterval poll(std::chrono::milliseconds(150));
    TBrowserDesk desk;
    if (!desk.Open(c.Firefox, true, TBrowserDesk::kSettings))
        return;
    const QString& program = desk.Programs.Browser;
    auto [display, windows, env, home] = desk.Parts();
    const auto xdo = [&](const QStringList& args) { return desk.Xdo(args); };
    QElapsedTimer clock;
    clock.start();
    int64_t managerPid = -1;
    uint32_t back = 0, front = 0;
    // The favorites window over a browser window: the manager's shown window transient for it.
    const auto guestOf = [&](uint32_t browserWindow) { return desk.GuestOf(browserWindow, managerPid); };
    // The stacking order of the window manager's clients, bottom to top, the two browser windows
    // and their favorites windows named.
    const auto order = [&] {
        std::string text;
        const uint32_t backGuest = guestOf(back), frontGuest = guestOf(front);
        for (uint32_t w : windows.TopLevelWindowIds()) {
            if (!windows.IsViewable(w))
                continue;
            text += w == back                          ? " [back browser]"
                    : w == front                       ? " [front browser]"
                    : w == backGuest && backGuest != 0 ? " [its favorites window]"
                    : w == frontGuest && frontGuest != 0
                        ? " [the front one's favorites window]"
                        : " " + std::to_string(w) + " '" + windows.TitleOf(w).toStdString() + "'";
        }
        return text;
    };
    const auto describe = [&] {
        return DescribeDisplay(display, windows, clock.elapsed(), 0, 0, managerPid) +
               "\n  the shown windows bottom to top:" + order();
    };
    const TFailureWatch failureWatch(
        ScreenAtFailure(desk.X.Display(), QString("browser_stacking_%1").arg(c.Name), describe));

    TGroupProcess windowManager;
    ASSERT_TRUE(desk.StartWindowManager(windowManager)) << "openbox did not take the screen";

    TPageServer pages(QFileInfo(QUARNHIVE_PROGRAM).absolutePath());
    const int port = pages.Port();
    const QString page = QString("http://127.0.0.1:%1/").arg(port), other = page + "other";
    const auto pageWindows = [&] { return desk.PageWindows(managerPid); };
    // Two browsers, each with its own profile and three tabs, the favorites page's in front.
    TGroupProcess firstBrowser, secondBrowser;
    QStringList args = BrowserArgs(c.Firefox, home.file("browser-profile"), {page, other, other}, true);
    ASSERT_TRUE(firstBrowser.Start(program, args, env));
    ASSERT_TRUE(WaitFor([&] { return pageWindows().size() == 1 || !firstBrowser.Running(); },
                        std::chrono::seconds(120)))
        << "no browser window showed the favorites page within 120 s" << describe();
    back = pageWindows().front();
    args = BrowserArgs(c.Firefox, home.file("browser-profile-2"), {page, other, other}, true);
    ASSERT_TRUE(secondBrowser.Start(program, args, env));
    ASSERT_TRUE(WaitFor([&] { return pageWindows().size() == 2 || !secondBrowser.Running(); },
                        std::chrono::seconds(120)))
        << "the second browser window did not show the favorites page within 120 s" << describe();
    for (uint32_t w : pageWindows())
        if (w != back)
            front = w;
    ASSERT_NE(front, 0u);

    // Overlapping: the back window higher up and to the left, the front one over its lower right.
    const QRect backAt(40, 30, 1000, 600), frontAt(220, 170, 1000, 600);
    const auto moveTo = [&](uint32_t w, const QRect& r) {
        xdo({"windowsize", QString::number(w), QString::number(r.width()), QString::number(r.height())});
        xdo({"windowmove", QString::number(w), QString::number(r.x()), QString::number(r.y())});
    };
    const auto sized = [&](uint32_t w, const QRect& r) { return windows.Geometry(w).size() == r.size(); };
    const auto focusIn = [&](uint32_t window) { return FocusIn(display, windows, window); };
    const auto activate = [&](uint32_t w) { return desk.Activate(w); };
    // Shown with the page in front, the front window above the back one.
    const auto stackedAbove = [&](uint32_t upper, uint32_t lower) {
        const std::vector<uint32_t> ids = windows.TopLevelWindowIds();
        const auto u = std::find(ids.begin(), ids.end(), upper), l = std::find(ids.begin(), ids.end(), lower);
        return u != ids.end() && l != ids.end() && u > l;
    };
    QElapsedTimer sinceMoved;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!sinceMoved.isValid() || sinceMoved.elapsed() > 2000) {
                moveTo(back, backAt);
                moveTo(front, frontAt);
                sinceMoved.start();
            }
            return sized(back, backAt) && sized(front, frontAt) &&
                   windows.Geometry(front).top() > windows.Geometry(back).top() + 100;
        },
        std::chrono::seconds(60)))
        << "the two browser windows could not be laid out" << describe();
    ASSERT_TRUE(activate(front)) << describe();
    ASSERT_TRUE(WaitFor([&] { return stackedAbove(front, back); }, std::chrono::seconds(30))) << describe();
    // The person's look at the front window's toolbars while another window has the keyboard (as
    // once the favorites windows show): the back window takes it without being raised.
    xdo({"mousemove", "1270", "790"});
    xdo({"windowfocus", QString::number(back)});
    ASSERT_TRUE(WaitFor([&] { return focusIn(back); }, std::chrono::seconds(30))) << describe();
    // Settled means loaded: on a slow machine a browser can sit still for seconds before it draws
    // the tabs' page icons (Firefox also greys the address's scheme and port then), and that
    // change would later be taken for a window over the toolbars.
    const QImage frontBefore = desk.LoadedBrowserPicture(front, 3);
    ASSERT_FALSE(frontBefore.isNull())
        << "the front browser did not settle with its three tabs' page icons within 120 s; " << pages.Served()
        << describe();
    const QRect frontRect = windows.Geometry(front);
    const QRect frontPage = MeasuredPageArea(frontBefore).translated(frontRect.topLeft());
    ASSERT_FALSE(frontPage.isEmpty()) << "no white page in the front browser window" << describe();
    ASSERT_TRUE(stackedAbove(front, back)) << describe();
    // The front window's tab strip and toolbars, which the back window's page area reaches over.
    const QRect band(0, 0, frontRect.width(), frontPage.top() - frontRect.top());
    frontBefore.save(QDir::current().absoluteFilePath(QString("browser_stacking_%1_before.png").arg(c.Name)));

    // The program takes the port over; both pages report their areas to it.
    TGroupProcess manager;
    ASSERT_TRUE(desk.TakeOverPages(pages, manager));
    managerPid = manager.Pid();
    TPagePoke poke(port);
    ASSERT_TRUE(WaitFor(
        [&] {
            poke();
            return (guestOf(back) != 0 && guestOf(front) != 0) || !manager.Running();
        },
        std::chrono::seconds(120)))
        << "the two favorites windows did not show within 120 s" << describe() << ManagerLogs();
    ASSERT_TRUE(manager.Running()) << ManagerLogs();

    // Each favorites window directly above its own browser window: nothing shown between them.
    const auto justAbove = [&](uint32_t browserWindow) {
        const uint32_t guest = guestOf(browserWindow);
        const std::vector<uint32_t> ids = windows.TopLevelWindowIds();
        const auto b = std::find(ids.begin(), ids.end(), browserWindow),
                   g = std::find(ids.begin(), ids.end(), guest);
        if (!guest || b == ids.end() || g == ids.end() || g < b)
            return false;
        for (auto it = b + 1; it != g; ++it)
            if (windows.IsViewable(*it))
                return false;
        return true;
    };
    const auto bothJustAbove = [&](uint32_t lower, uint32_t upper) {
        return justAbove(lower) && justAbove(upper) && stackedAbove(upper, guestOf(lower));
    };
    EXPECT_TRUE(WaitFor([&] { return bothJustAbove(back, front); }, std::chrono::seconds(20)))
        << "overlapping browser windows: the favorites windows do not lie each just above its own browser "
           "window, the back one's below the front browser"
        << describe() << ManagerLogs();
    // The front window's toolbars and the top of its page area look as before: no favorites window
    // of the back browser over them.
    TPictureDifference changed;
    QImage after;
    const bool bandKept = WaitFor(
        [&] {
            if (focusIn(front)) // drawn as the active window: the keyboard to the back one again
                xdo({"windowfocus", QString::number(back)});
            after = display.Grab(windows.Geometry(front)).copy(band);
            changed = PictureDifference(after, frontBefore.copy(band));
            return changed.Pixels <= 16 && !focusIn(front);
        },
        std::chrono::seconds(20));
    const QString shot = QDir::current().absoluteFilePath(QString("browser_stacking_%1.png").arg(c.Name));
    if (GrabScreen(desk.X.Display()).save(shot))
        std::printf("screenshot: %s\n", qPrintable(shot));
    if (!bandKept) {
        const QString name =
            QDir::current().absoluteFilePath(QString("browser_stacking_%1_band").arg(c.Name));
        frontBefore.copy(band).save(name + "_before.png");
        after.save(name + "_after.png");
        ADD_FAILURE() << "the front browser's tab strip and toolbars ("
                      << RectText(band.translated(frontRect.topLeft())) << " on the screen) changed in "
                      << changed.Pixels << " pixels within "
                      << RectText(changed.Box.translated(frontRect.topLeft()))
                      << (focusIn(front) ? "; the front browser has the keyboard" : "")
                      << "; the band before and now: " << qPrintable(name) << "_before.png, _after.png"
                      << describe();
    }

    // The same rectangle: the front window moved onto the back one's.
    // Asked again by what is left: a window manager's frame puts the window that much off the
    // position asked for.
    QElapsedTimer sinceEqual;
    QPoint asked = windows.Geometry(back).topLeft();
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!sinceEqual.isValid() || sinceEqual.elapsed() > 2000) {
                if (sinceEqual.isValid())
                    asked += windows.Geometry(back).topLeft() - windows.Geometry(front).topLeft();
                moveTo(front, QRect(asked, windows.Geometry(back).size()));
                sinceEqual.start();
            }
            return windows.Geometry(front) == windows.Geometry(back);
        },
        std::chrono::seconds(60)))
        << "the front browser window did not move onto the back one" << describe();
    // The front one's favorites window has followed its browser window there.
    EXPECT_TRUE(WaitFor(
        [&] {
            return bothJustAbove(back, front) && guestOf(front) != 0 &&
                   windows.Geometry(front).contains(windows.Geometry(guestOf(front)));
        },
        std::chrono::seconds(20)))
        << "browser windows of one rectangle: the favorites windows do not lie each just above its own "
           "browser window, the back one's below the front browser, the front one's inside its browser window"
        << describe() << ManagerLogs();
    const QString equalShot =
        QDir::current().absoluteFilePath(QString("browser_stacking_%1_equal.png").arg(c.Name));
    if (GrabScreen(desk.X.Display()).save(equalShot))
        std::printf("screenshot: %s\n", qPrintable(equalShot));

    // The person raises the back window: its favorites window follows just above it.
    ASSERT_TRUE(activate(back)) << describe();
    EXPECT_TRUE(WaitFor([&] { return bothJustAbove(front, back); }, std::chrono::seconds(20)))
        << "the raised browser window's favorites window did not follow it" << describe() << ManagerLogs();
    std::swap(back, front);
    std::printf("%s: the stacking checked after %lld ms\n", c.Name, static_cast<long long>(clock.elapsed()));

    // A pop-up of the front browser over its page area shows over the favorites window.
    const uint32_t frontGuest = guestOf(front);
    ASSERT_NE(frontGuest, 0u) << describe();
    const QRect guestRect = windows.Geometry(frontGuest);
    const QImage guestBefore = SteadyPicture(
        display, [&] { return guestRect; }, std::chrono::seconds(30));
    ASSERT_FALSE(guestBefore.isNull()) << "the favorites window did not settle" << describe();
    const std::vector<TRootChild> shownBefore = ShownRootChildren(desk.X.Display());
    const auto isNew = [&](uint32_t w) {
        return std::none_of(shownBefore.begin(), shownBefore.end(),
                            [&](const TRootChild& b) { return b.Window == w; });
    };
    ASSERT_TRUE(activate(front)) << describe();
    ASSERT_TRUE(xdo({"key", "alt+f"})); // the app menu in Chromium, the File menu in Firefox
    // The pop-up: a window shown since, over the favorites window's rectangle.
    QRect popup;
    // The pop-up lies above the favorites window (its window manager's frame, or itself) among
    // the root's shown children.
    bool popupAbove = false;
    uint32_t guestTop = frontGuest;
    while (windows.ParentOf(guestTop) != 0)
        guestTop = windows.ParentOf(guestTop);
    const auto popupShown = [&] {
        bool guestSeen = false;
        for (const TRootChild& w : ShownRootChildren(desk.X.Display())) {
            guestSeen = guestSeen || w.Window == guestTop;
            if (isNew(w.Window) && w.Rect.intersects(guestRect) && w.Rect.width() > 100 &&
                w.Rect.height() > 60) {
                popup = w.Rect.intersected(guestRect);
                popupAbove = guestSeen || !windows.IsViewable(frontGuest);
            }
        }
        return !popup.isEmpty();
    };
    const auto shownSince = [&] {
        std::string text;
        for (const TRootChild& w : ShownRootChildren(desk.X.Display()))
            if (isNew(w.Window))
                text += " " + std::to_string(w.Window) + (w.Popup ? " (pop-up) " : " ") + RectText(w.Rect);
        return text.empty() ? std::string(" none") : text;
    };
    ASSERT_TRUE(WaitFor(popupShown, std::chrono::seconds(30)))
        << "no pop-up of the browser over its page area " << RectText(guestRect)
        << " within 30 s; the windows shown since:" << shownSince() << describe();
    // It is seen: it lies above the favorites window (or the window stepped aside) and its pixels
    // are on the screen, most of them differing from the window's own, or, for a menu drawn white
    // over the window's white tile area, a tenth of them.
    int differing = 0;
    const bool seen = WaitFor(
        [&] {
            popupShown();
            const QImage now = display.Grab(popup);
            const QImage was = guestBefore.copy(popup.translated(-guestRect.topLeft()));
            differing = PictureDifference(now, was).Pixels;
            const int area = popup.width() * popup.height();
            return differing * 3 >= area || (popupAbove && differing * 10 >= area);
        },
        std::chrono::seconds(10));
    const QString popupShot =
        QDir::current().absoluteFilePath(QString("browser_stacking_%1_popup.png").arg(c.Name));
    if (GrabScreen(desk.X.Display()).save(popupShot))
        std::printf("screenshot: %s\n", qPrintable(popupShot));
    EXPECT_TRUE(seen) << "the browser's pop-up over its page area " << RectText(popup)
                      << " is hidden under the favorites window: " << differing << " of "
                      << popup.width() * popup.height() << " pixels differ from the favorites window's own"
                      << describe();
    xdo({"key", "Escape"}); // the menu closes (Firefox keeps its window mapped, empty)

    // Firefox: Ctrl+Q in the favorites window over its window of three tabs. Its question whether
    // to quit or close the tab is seen; after Esc the favorites window is back over the page.
    if (c.Firefox) {
        ASSERT_TRUE(WaitFor([&] { return windows.IsViewable(frontGuest); }, std::chrono::seconds(30)))
            << describe();
        const QRect page = windows.Geometry(frontGuest);
        ASSERT_TRUE(activate(frontGuest)) << "the favorites window did not take the keyboard" << describe();
        ASSERT_TRUE(xdo({"key", "ctrl+q"}));
        // The question shows over the page: the favorites window is out of the way, and the page
        // area shows something else than the page (white, its note in the middle).
        int notWhite = 0;
        const bool asked = WaitFor(
            [&] {
                if (windows.IsViewable(frontGuest))
                    return false;
                const QImage now = display.Grab(page);
                notWhite = 0;
                for (int y = 0; y < now.height(); y += 2)
                    for (int x0 = 0; x0 < now.width(); x0 += 2)
                        notWhite += (now.pixel(x0, y) | 0xff000000) != qRgb(255, 255, 255);
                return notWhite >= 2000;
            },
            std::chrono::seconds(20));
        // The screenshot once the question has been drawn (the page is dimmed first).
        if (asked)
            SteadyPicture(
                display, [&] { return page; }, std::chrono::seconds(10));
        const QString questionShot =
            QDir::current().absoluteFilePath(QString("browser_stacking_%1_quit_question.png").arg(c.Name));
        if (GrabScreen(desk.X.Display()).save(questionShot))
            std::printf("screenshot: %s\n", qPrintable(questionShot));
        EXPECT_TRUE(asked)
            << "Firefox's question after Ctrl+Q is not seen over its page: the favorites window "
            << (windows.IsViewable(frontGuest) ? "still covers the page" : "stepped aside") << ", "
            << notWhite << " sampled pixels of the page area not white" << describe() << ManagerLogs();
        // Esc answers it (cancelled: Firefox keeps running), and the favorites window comes back.
        ASSERT_TRUE(xdo({"key", "Escape"}));
        // Over the page area, below the toolbars (Firefox may have hidden its menu bar meanwhile:
        // the area is then a little taller).
        EXPECT_TRUE(WaitFor(
            [&] {
                const QRect now = windows.Geometry(frontGuest), browserRect = windows.Geometry(front);
                return windows.IsViewable(frontGuest) && browserRect.contains(now) &&
                       now.top() >= browserRect.top() + 60 && now.height() >= page.height() - 40;
            },
            std::chrono::seconds(30)))
            << "the favorites window did not come back over the page within 30 s of Esc" << describe()
            << ManagerLogs();
        EXPECT_TRUE(firstBrowser.Running()) << "Firefox quit"; // its window is the front one now
    }

    firstBrowser.Stop();
    secondBrowser.Stop();
    manager.Stop();
    windowManager.Stop();
}

INSTANTIATE_TEST_SUITE_P(RealBrowsers, BrowserStacking,
                         ::testing::Values(TStackingCase{"ChromiumUnderOpenbox", false},
                                           TStackingCase{"FirefoxUnderOpenbox", true}),
                         [](const ::testing::TestParamInfo<TStackingCase>& info) { return info.param.Name; });

// ---- keys the favorites window does not use, on the person's keyboard layout
//
// One browser start per browser (no window manager): the favorites page in one tab, the program's
// favorites window over it. Keys pressed in the favorites window that it does not use reach the
// browser, each read from the browser itself (a new tab and its title, a dialog or menu window, a
// bar that shrinks the page's viewport as the page reports it). Ctrl+Shift+B (the bookmarks bar)
// leaves the keyboard with the favorites window: text typed after it lands in the search box. The
// keyboard has a German layout throughout ("=" needs Shift there): Ctrl+plus zooms the page in (the
// pixel ratio the page reports grows) and Ctrl+0 sets it back.
//
// The page is served by the test on the port the browser uses, which passes each request on to the
// program once it runs and reads the page's reports on the way.

namespace {

class TReportingPages {
public:
    explicit TReportingPages(const QString& programFolder) {
        const auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
        };
        const std::string page = read(programFolder + "/index.html");
        FServer.Get(".*", [this, page](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("pa")) {
                const std::lock_guard<std::mutex> lock(FLock);
                FLast.clear();
                for (const auto& [name, value] : req.params)
                    FLast[name] = QString::fromStdString(value).toDouble();
                ++FReports;
            }
            if (const int to = FProgramPort) {
                httplib::Client program("127.0.0.1", to);
                program.set_connection_timeout(5);
                program.set_read_timeout(20);
                if (httplib::Result r = program.Get(req.target)) {
                    res.status = r->status;
                    res.set_content(r->body, r->get_header_value("Content-Type"));
                    return;
                }
            }
            if (req.has_param("pa"))
                res.status = 204;
            else
                res.set_content(page, "text/html");
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        WaitFor([&] { return FServer.is_running(); }, 10000);
    }
    ~TReportingPages() {
        FServer.stop();
        if (FThread.joinable())
            FThread.join();
    }
    int Port() const { return FPort; }
    // From now on every request goes to the program's server on that port.
    void PassTo(int programPort) { FProgramPort = programPort; }
    int Reports() const { return FReports; }
    // A value of the page's latest report (iw, ih: its viewport; dpr: its pixel ratio); 0 before
    // any.
    double Reported(const std::string& name) const {
        const std::lock_guard<std::mutex> lock(FLock);
        const auto it = FLast.find(name);
        return it == FLast.end() ? 0 : it->second;
    }

private:
    httplib::Server FServer;
    int FPort = 0;
    std::atomic<int> FProgramPort{0}, FReports{0};
    mutable std::mutex FLock;
    std::map<std::string, double> FLast;
    std::thread FThread;
};

struct TKeysCase {
    const char* Name;
    bool Firefox;
};

class BrowserKeys : public ::testing::TestWithParam<TKeysCase> {};

// A browser showing the favorites page alone, with the favorites window over it, on a display
// whose keyboard has the given layout from the start (under openbox when windowManager is set).
// Open fails or skips the test where a step fails; the test goes on only where it returns true.
class TKeysStage {
public:
    // shots: the name the screenshots at a failure begin with.
    TKeysStage(const TKeysCase& c, QString shots)
        : Case(c), Pages(QFileInfo(QUARNHIVE_PROGRAM).absolutePath()), FShots(std::move(shots)) {
        Clock.start();
    }
    ~TKeysStage() {
        Manager.Stop();
        Browser.Stop();
    }
    bool Open(const QString& layout, bool windowManager) {
        OpenSteps(layout, windowManager);
        return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure();
    }
    bool Xdo(const QStringList& args) const { return Desk.Xdo(args); }
    bool FocusIn(uint32_t window) { return ::FocusIn(*Desk.Display, *Desk.Windows, window); }
    std::string Describe() {
        return DescribeDisplay(*Desk.Display, *Desk.Windows, Clock.elapsed(), Host, Guest, ManagerPid);
    }
    bool PageInFront() { return Desk.Windows->TitleOf(Host).startsWith(kPrefix); }
    std::string Title() {
        return "the browser window's title is '" + Desk.Windows->TitleOf(Host).toStdString() + "'";
    }
    // The keyboard in the favorites window, as the person's click would put it there.
    bool FocusGuest() {
        return WaitFor(
            [&] {
                if (!FocusIn(Guest))
                    Xdo({"windowfocus", QString::number(Guest)});
                return FocusIn(Guest);
            },
            std::chrono::seconds(30));
    }
    // The page's tab in front with the favorites window over it, as before a row.
    bool BackToPage() {
        return WaitFor([&] { return PageInFront() && Desk.Windows->IsViewable(Guest); },
                       std::chrono::seconds(30));
    }

    const TKeysCase Case;
    TBrowserDesk Desk;
    TGroupProcess WindowManager;
    TReportingPages Pages;
    TGroupProcess Browser;
    TGroupProcess Manager;
    std::optional<TTestControlClient> Control;
    QElapsedTimer Clock;
    uint32_t Host = 0, Guest = 0;
    int64_t ManagerPid = -1;
    int Port = 0;

private:
    void OpenSteps(const QString& layout, bool windowManager) {
        const QString setxkbmap = QStandardPaths::findExecutable("setxkbmap");
        if (setxkbmap.isEmpty())
            GTEST_SKIP() << "setxkbmap is not installed";
        if (!Desk.Open(Case.Firefox, windowManager, TBrowserDesk::kLinksOnly))
            return;
        auto [display, windows, env, home] = Desk.Parts();
        FFailureWatch.emplace(ScreenAtFailure(Desk.X.Display(), FShots, [this] { return Describe(); }));
        if (windowManager)
            ASSERT_TRUE(Desk.StartWindowManager(WindowManager)) << "openbox did not start";
        {
            QProcess setLayout;
            setLayout.setProcessEnvironment(env);
            setLayout.start(setxkbmap, {"-display", Desk.X.Display(), layout});
            ASSERT_TRUE(setLayout.waitForFinished(30000) && setLayout.exitCode() == 0)
                << "setxkbmap " << layout.toStdString()
                << " failed: " << setLayout.readAllStandardError().toStdString();
        }

        // The browser with the favorites page alone.
        Port = Pages.Port();
        ASSERT_TRUE(Browser.Start(Desk.Programs.Browser,
                                  BrowserArgs(Case.Firefox, home.file("browser-profile"),
                                              {QString("http://127.0.0.1:%1/").arg(Port)}),
                                  env));
        ASSERT_TRUE(WaitFor(
            [&] {
                for (uint32_t w : windows.TopLevelWindowIds())
                    if (windows.PidOf(w) > 0 && windows.IsViewable(w) &&
                        windows.TitleOf(w).startsWith(kPrefix))
                        Host = w;
                return (Host != 0 && Pages.Reports() > 0) || !Browser.Running();
            },
            std::chrono::seconds(120)))
            << "the browser did not show the favorites page within 120 s" << Describe();
        ASSERT_TRUE(Browser.Running()) << "the browser ended by itself";
        Xdo({"mousemove", "1270", "790"});

        // The program on a port of its own: the test passes the page's requests on to it.
        const int programPort = FreeLoopbackPort();
        ASSERT_GT(programPort, 0);
        env.insert("QUARN_LOCAL_SERVER_PORT", QString::number(programPort));
        Pages.PassTo(programPort);
        ASSERT_TRUE(Manager.Start(QUARNHIVE_PROGRAM, {}, env));
        ManagerPid = Manager.Pid();
        Control.emplace(home.file("control.sock"));
        TPagePoke poke(Port);
        QRect area;
        ASSERT_TRUE(WaitFor(
            [&] {
                poke();
                area = ReportedPageArea(*Control, Host);
                Guest = ManagerWindowOn(windows, ManagerPid, area);
                return (Guest != 0 && !area.isEmpty()) || !Manager.Running();
            },
            std::chrono::seconds(120)))
            << "no favorites window over the page area within 120 s; the page area as the manager keeps it: "
            << RectText(area) << Describe() << ManagerLogs();
        ASSERT_TRUE(Manager.Running()) << "the manager ended" << ManagerLogs();
        std::printf("%s: the favorites window placed after %lld ms\n", Case.Name,
                    static_cast<long long>(Clock.elapsed()));
    }

    QString FShots;
    std::optional<TFailureWatch> FFailureWatch;
};

} // namespace

TEST_P(BrowserKeys, KeysTheFavoritesWindowDoesNotUseReachTheBrowserAsThePersonsKeys) {
    const TKeysCase c = GetParam();
    const TWaitForPollInterval poll(std::chrono::milliseconds(150));
    // The person's keyboard has a German layout from the start.
    TKeysStage stage(c, QString("browser_keys_%1").arg(c.Name));
    if (!stage.Open("de", false))
        return;
    auto [display, windows, env, home] = stage.Desk.Parts();
    const auto xdo = [&](const QStringList& args) { return stage.Xdo(args); };
    QElapsedTimer& clock = stage.Clock;
    const uint32_t host = stage.Host, guest = stage.Guest;
    const int64_t managerPid = stage.ManagerPid;
    const int port = stage.Port;
    TReportingPages& pages = stage.Pages;
    TTestControlClient& control = *stage.Control;
    const auto focusIn = [&](uint32_t window) { return stage.FocusIn(window); };
    const auto describe = [&] { return stage.Describe(); };

    const auto pageInFront = [&] { return stage.PageInFront(); };
    const auto title = [&] { return stage.Title(); };
    const auto focusGuest = [&] { return stage.FocusGuest(); };
    const auto backToPage = [&] { return stage.BackToPage(); };
    // The viewport the page reports, and whether it is smaller now than it was (a bar of the
    // browser's took room from it).
    const double widthBefore = pages.Reported("iw"), heightBefore = pages.Reported("ih");
    ASSERT_GT(widthBefore, 0);
    const auto viewportSmaller = [&] {
        return pages.Reported("iw") < widthBefore - 20 || pages.Reported("ih") < heightBefore - 10;
    };
    const auto viewportAsBefore = [&] {
        return std::abs(pages.Reported("iw") - widthBefore) < 1 &&
               std::abs(pages.Reported("ih") - heightBefore) < 1;
    };
    // The program's items inside the favorites window.
    const auto searchText = [&]() -> std::optional<QString> {
        std::vector<TItem> edits;
        const QRect in = windows.Geometry(guest);
        for (const TItem& i : control.List())
            if (i.Kind == "edit" && in.contains(i.Rect.center()))
                edits.push_back(i);
        return edits.size() == 1 ? std::optional<QString>(edits.front().Text) : std::nullopt;
    };

    // Ctrl+Shift+B shows the browser's bookmarks bar and leaves the page's tab in front: the
    // keyboard comes back to the favorites window, and what the person types then lands in its
    // search box.
    {
        ASSERT_TRUE(focusGuest()) << describe();
        std::optional<TItem> searchBox;
        ASSERT_TRUE(WaitFor(
            [&] {
                searchBox.reset();
                int found = 0;
                for (const TItem& i : control.List())
                    if (i.Kind == "edit" && windows.Geometry(guest).contains(i.Rect.center()) && ++found)
                        searchBox = i;
                return found == 1;
            },
            std::chrono::seconds(30)))
            << "no single search box in the favorites window" << TTestControlClient::Describe(control.List());
        // The person types in the search box, presses Ctrl+Shift+B, and types on.
        ASSERT_TRUE(xdo({"mousemove", QString::number(searchBox->Centre().x()),
                         QString::number(searchBox->Centre().y()), "click", "1"}));
        xdo({"mousemove", "1270", "790"});
        ASSERT_TRUE(focusGuest()) << describe();
        ASSERT_TRUE(xdo({"key", "ctrl+shift+b"}));
        EXPECT_TRUE(WaitFor(viewportSmaller, std::chrono::seconds(30)))
            << "Ctrl+Shift+B in the favorites window showed no bookmarks bar: the page reports a viewport of "
            << pages.Reported("iw") << "x" << pages.Reported("ih") << " (" << widthBefore << "x"
            << heightBefore << " before)" << describe() << ManagerLogs();
        EXPECT_TRUE(WaitFor([&] { return focusIn(guest); }, std::chrono::seconds(30)))
            << "the keyboard stayed with the browser after Ctrl+Shift+B" << describe() << ManagerLogs();
        ASSERT_TRUE(xdo({"type", "--delay", "50", "abc"}));
        EXPECT_TRUE(WaitFor([&] { return searchText() == QString("abc"); }, std::chrono::seconds(30)))
            << "the search box holds '" << searchText().value_or("(none)").toStdString()
            << "' after Ctrl+Shift+B and \"abc\" typed (\"abc\" expected)" << describe() << ManagerLogs();
        // The bar hidden again, the search box emptied.
        ASSERT_TRUE(focusGuest()) << describe();
        ASSERT_TRUE(xdo({"key", "ctrl+shift+b"}));
        ASSERT_TRUE(WaitFor(viewportAsBefore, std::chrono::seconds(30)))
            << "the bookmarks bar did not go with Ctrl+Shift+B again" << describe();
        ASSERT_TRUE(focusGuest()) << describe();
        ASSERT_TRUE(xdo({"key", "ctrl+a"}) && xdo({"key", "BackSpace"}));
        ASSERT_TRUE(WaitFor([&] { return searchText() == QString(); }, std::chrono::seconds(30)));
    }

    // The keys: each pressed in the favorites window, its effect read from the browser, then undone
    // there (the keyboard is with the browser after each).
    // The windows on the screen: the root's children (without a window manager the browser's
    // dialogs themselves, and its menus too).
    std::set<uint32_t> shownBefore;
    const auto snapshot = [&] {
        shownBefore.clear();
        for (uint32_t w : windows.ChildrenOf(display.Root()))
            if (windows.IsViewable(w))
                shownBefore.insert(w);
    };
    // A window of the browser's that was not shown before the key (a dialog, a menu), its title
    // containing text; 0 while there is none.
    const auto newWindow = [&](const QString& text) -> uint32_t {
        for (uint32_t w : windows.ChildrenOf(display.Root()))
            if (windows.IsViewable(w) && !shownBefore.count(w) && w != guest &&
                (managerPid <= 0 || windows.PidOf(w) != managerPid) && windows.TitleOf(w).contains(text))
                return w;
        return 0;
    };
    const auto tabTitled = [&](const QString& text) {
        return !pageInFront() && windows.TitleOf(host).contains(text);
    };
    const auto closeTab = [&] { return xdo({"key", "ctrl+w"}) && backToPage(); };
    const auto closeWindow = [&](const QString& text) {
        return WaitFor(
                   [&] {
                       const uint32_t w = newWindow(text);
                       if (w) {
                           xdo({"windowfocus", QString::number(w)});
                           xdo({"key", "Escape"});
                       }
                       return newWindow(text) == 0;
                   },
                   std::chrono::seconds(30)) &&
               backToPage();
    };
    struct TKeyRow {
        QString Key, Effect;
        std::function<bool()> Done;
        std::function<bool()> Undo;
    };
    std::vector<TKeyRow> rows = {
        {"ctrl+u", "a tab of the page's source (titled with its address)",
         [&] { return tabTitled(QString("127.0.0.1:%1").arg(port)); }, closeTab},
        {"ctrl+s", "the save dialog", [&] { return newWindow("Save") != 0; },
         [&] { return closeWindow("Save"); }},
        {"ctrl+o", "the open dialog", [&] { return newWindow("Open") != 0; },
         [&] { return closeWindow("Open"); }},
    };
    if (c.Firefox) {
        rows.push_back({"ctrl+shift+a", "the add-ons tab", [&] { return tabTitled("Add-ons"); }, closeTab});
        rows.push_back(
            {"ctrl+b", "the bookmarks sidebar", viewportSmaller, [&] {
                 // Pressed again once the sidebar has the keyboard (the favorites window stepped
                 // aside for it), as a person sees it come: a second toggle while Firefox still sets
                 // up the sidebar may leave it open.
                 return WaitFor([&] { return !windows.IsViewable(guest); }, std::chrono::seconds(30)) &&
                        xdo({"key", "ctrl+b"}) && WaitFor(viewportAsBefore, std::chrono::seconds(30));
             }});
        rows.push_back(
            {"F3", "the find bar", viewportSmaller, [&] {
                 return xdo({"key", "Escape"}) && WaitFor(viewportAsBefore, std::chrono::seconds(30));
             }});
    } else {
        rows.push_back({"ctrl+shift+Delete", "the settings tab to clear the history",
                        [&] { return tabTitled("Settings"); }, closeTab});
        rows.push_back({"alt+f", "the browser's menu", [&] { return newWindow("") != 0; },
                        [&] { return closeWindow(""); }});
        rows.push_back({"ctrl+shift+j", "the developer tools' console",
                        [&] { return viewportSmaller() || newWindow("DevTools") != 0; },
                        [&] {
                            return xdo({"key", "F12"}) &&
                                   WaitFor([&] { return viewportAsBefore() && newWindow("DevTools") == 0; },
                                           std::chrono::seconds(30));
                        }});
    }
    for (const TKeyRow& row : rows) {
        SCOPED_TRACE(row.Key.toStdString());
        ASSERT_TRUE(backToPage()) << title() << describe();
        ASSERT_TRUE(focusGuest()) << describe();
        snapshot();
        const qint64 from = clock.elapsed();
        ASSERT_TRUE(xdo({"key", row.Key}));
        const bool done = WaitFor(row.Done, std::chrono::seconds(30));
        EXPECT_TRUE(done) << row.Key.toStdString() << " in the favorites window did not bring up "
                          << row.Effect.toStdString() << " within 30 s: " << title()
                          << "; the page reports a viewport of " << pages.Reported("iw") << "x"
                          << pages.Reported("ih") << describe() << ManagerLogs();
        std::printf("%s: %s gave %s after %lld ms\n", c.Name, qPrintable(row.Key), qPrintable(row.Effect),
                    static_cast<long long>(clock.elapsed() - from));
        if (done) {
            ASSERT_TRUE(row.Undo()) << "what " << row.Key.toStdString()
                                    << " brought up did not go again: " << title() << describe();
        }
    }

    // On the German layout "+" is a key of its own and "=" needs Shift: Ctrl+plus zooms the page in
    // (its pixel ratio grows), and with the keyboard back in the favorites window, Ctrl+0 sets the
    // zoom back.
    {
        ASSERT_TRUE(backToPage()) << title() << describe();
        const double ratio = pages.Reported("dpr");
        ASSERT_GT(ratio, 0);
        ASSERT_TRUE(focusGuest()) << describe();
        ASSERT_TRUE(xdo({"key", "ctrl+plus"}));
        EXPECT_TRUE(WaitFor([&] { return pages.Reported("dpr") > ratio + 0.01; }, std::chrono::seconds(30)))
            << "Ctrl+plus on a German layout did not zoom the page in: its pixel ratio is "
            << pages.Reported("dpr") << " (" << ratio << " before)" << describe() << ManagerLogs();
        EXPECT_TRUE(WaitFor([&] { return focusIn(guest); }, std::chrono::seconds(30)))
            << "the keyboard did not come back to the favorites window after Ctrl+plus" << describe();
        ASSERT_TRUE(focusGuest()) << describe();
        ASSERT_TRUE(xdo({"key", "ctrl+0"}));
        EXPECT_TRUE(WaitFor([&] { return std::abs(pages.Reported("dpr") - ratio) < 0.001; },
                            std::chrono::seconds(30)))
            << "Ctrl+0 on a German layout did not set the zoom back: the page's pixel ratio is "
            << pages.Reported("dpr") << " (" << ratio << " before Ctrl+plus)" << describe() << ManagerLogs();
    }
}

// Under openbox with a French layout: a second quick press of a key is a stroke of its own (Ctrl+T
// twice, 120 ms apart, opens two tabs), and keys the toolkit names by an accented letter go on as
// the keys of their places: Ctrl+é is the browser's Ctrl+2 (the second tab; Alt+é, Alt+2 in Firefox),
// Ctrl+à its Ctrl+0 (the zoom set back, read from the pixel ratio the page reports). The test goes
// to the first tab with Ctrl+& pressed in the browser itself and to the third with Ctrl+" pressed in
// the favorites window (Alt in Firefox).
TEST_P(BrowserKeys, EveryPressGoesOnAsPressedOnAFrenchLayoutUnderOpenbox) {
    const TKeysCase c = GetParam();
    const TWaitForPollInterval poll(std::chrono::milliseconds(150));
    TKeysStage stage(c, QString("browser_keys_fr_%1").arg(c.Name));
    if (!stage.Open("fr", true))
        return;
    const auto describe = [&] { return stage.Describe() + ManagerLogs(); };
    const auto notPage = [&] { return !stage.PageInFront(); };
    // The tab keys: Chromium's Ctrl+digit, Firefox's Alt+digit (on Linux).
    const QString tab = c.Firefox ? "alt+" : "ctrl+";
    // The strokes the favorites window handed on so far, as its log counts them; waited for before
    // the next step, with none still on its way (the manager's test control tells), so that no
    // stroke comes between the test's keys.
    const auto handedOn = [] { return int(ManagerLogText("debug.log").count("|ForwardKeyToHost|key ")); };
    const auto noneOnItsWay = [&] {
        const std::vector<TItem> items = stage.Control->List();
        return std::none_of(items.begin(), items.end(),
                            [](const TItem& i) { return i.Kind == "keysontheirway" && i.Text != "0"; });
    };
    const auto allHandedOn = [&](int count) {
        return WaitFor([&] { return handedOn() >= count && noneOnItsWay(); }, std::chrono::seconds(30));
    };
    // The first tab (the page's) in front, pressed in the browser, then the keyboard in the
    // favorites window.
    // With another tab in front the favorites window has gone first: else the wait for it over the
    // page could end on the state before the switch, which the window then leaves.
    const auto toPageAndWindow = [&] {
        if (!stage.PageInFront()) {
            if (!WaitFor([&] { return !stage.Desk.Windows->IsViewable(stage.Guest); },
                         std::chrono::seconds(30)))
                return false;
            stage.Xdo({"key", tab + "ampersand"});
        }
        return stage.BackToPage() && stage.FocusGuest();
    };

    ASSERT_TRUE(toPageAndWindow()) << stage.Title() << describe();
    int strokes = handedOn();
    ASSERT_TRUE(stage.Xdo({"key", "--delay", "120", "ctrl+t", "ctrl+t"}));
    // The second press lands in the favorites window and is handed on as a stroke of its own, or,
    // when the machine held xdotool back past the window's pause for typing, in the browser that
    // the first stroke gave the keyboard to: either way the browser opens two tabs (the third tab
    // is looked for below).
    EXPECT_TRUE(allHandedOn(strokes + 1)) << "Ctrl+T was not handed on" << describe();
    ASSERT_TRUE(WaitFor(notPage, std::chrono::seconds(30)))
        << "Ctrl+T twice in the favorites window opened no tab: " << stage.Title() << describe();
    ASSERT_TRUE(toPageAndWindow()) << tab.toStdString()
                                   << "& in the browser did not bring the first tab back with the favorites "
                                      "window over it: "
                                   << stage.Title() << describe();
    ASSERT_TRUE(stage.Xdo({"key", tab + "quotedbl"}));
    EXPECT_TRUE(WaitFor(notPage, std::chrono::seconds(30)))
        << "Ctrl+T twice 120 ms apart in the favorites window did not open two tabs (" << tab.toStdString()
        << "\" found no third tab): " << stage.Title() << describe();

    // Ctrl+é (Firefox: Alt+é): the second tab.
    ASSERT_TRUE(toPageAndWindow()) << stage.Title() << describe();
    strokes = handedOn();
    ASSERT_TRUE(stage.Xdo({"key", tab + "eacute"}));
    EXPECT_TRUE(WaitFor(notPage, std::chrono::seconds(30)))
        << tab.toStdString()
        << "é in the favorites window did not bring the second tab to the front: " << stage.Title()
        << describe();
    allHandedOn(strokes + 1); // none is on its way when Ctrl+é was not handed on

    // Ctrl+minus on the keypad zooms the page out, Ctrl+à sets the zoom back. The person puts the
    // keyboard back into the favorites window the moment the browser took it for the stroke: the
    // stroke still reaches the browser once, and none of it lands in the window to be handed on
    // again (each time zooming out one more step).
    ASSERT_TRUE(toPageAndWindow()) << stage.Title() << describe();
    const double ratio = stage.Pages.Reported("dpr");
    ASSERT_GT(ratio, 0);
    strokes = handedOn();
    ASSERT_TRUE(stage.Xdo({"key", "ctrl+KP_Subtract"}));
    {
        // Looked for closely: the browser has the keyboard only a moment before the keys go.
        const TWaitForPollInterval closely(std::chrono::milliseconds(2));
        ASSERT_TRUE(WaitFor([&] { return stage.FocusIn(stage.Host); }, std::chrono::seconds(30)))
            << "the stroke never gave the browser the keyboard" << describe();
    }
    ASSERT_TRUE(stage.Xdo({"windowfocus", QString::number(stage.Guest)}));
    ASSERT_TRUE(WaitFor([&] { return stage.Pages.Reported("dpr") < ratio - 0.01; }, std::chrono::seconds(30)))
        << "Ctrl+minus on the keypad did not zoom the page out: its pixel ratio is "
        << stage.Pages.Reported("dpr") << " (" << ratio << " before)" << describe();
    ASSERT_TRUE(allHandedOn(strokes + 1)) << describe();
    ASSERT_TRUE(stage.FocusGuest()) << describe();
    ASSERT_TRUE(stage.Xdo({"key", "ctrl+agrave"}));
    EXPECT_TRUE(WaitFor([&] { return std::abs(stage.Pages.Reported("dpr") - ratio) < 0.001; },
                        std::chrono::seconds(30)))
        << "Ctrl+à in the favorites window did not set the zoom back: the page's pixel ratio is "
        << stage.Pages.Reported("dpr") << " (" << ratio << " before Ctrl+minus)" << describe();
    ASSERT_TRUE(allHandedOn(strokes + 2)) << describe();
    EXPECT_EQ(handedOn(), strokes + 2)
        << "a stroke came back to the favorites window and was handed on again" << describe();
    EXPECT_TRUE(std::abs(stage.Pages.Reported("dpr") - ratio) < 0.001)
        << "the page zoomed again after Ctrl+à: its pixel ratio is " << stage.Pages.Reported("dpr")
        << describe();
}

INSTANTIATE_TEST_SUITE_P(RealBrowsers, BrowserKeys,
                         ::testing::Values(TKeysCase{"Chromium", false}, TKeysCase{"Firefox", true}),
                         [](const ::testing::TestParamInfo<TKeysCase>& info) { return info.param.Name; });

// ---- what the browser shows of its own over the page, its close, and a click beside another window
//
// One browser per case under openbox, with three tabs (the favorites page's in front) and the
// program's favorites window over the page:
//   - Ctrl+L in the favorites window and a few letters typed: the address bar's suggestion rows
//     are seen over the page area (the favorites window stepped aside); Esc and a click on the page
//     bring the window back; a click on the favorites page's tab or on the empty tab strip keeps it;
//   - another program's window (xmessage) over part of the page: a click on the favorites window
//     brings the browser window forward with the favorites window just above it, over the other
//     window, and so it stays;
//   - Firefox: its close button (the window manager's) with three tabs: its "Close tabs?" question
//     is seen over the page; Esc answers it;
//   - Alt+F4 in the favorites window (the window manager's close of the window that has the
//     keyboard) closes the browser window, or brings up Firefox's question whether to close its
//     tabs; the page is never left bare under no favorites window.

namespace {

struct TOwnInterfaceCase {
    const char* Name;
    bool Firefox;
};

class BrowserOwnInterface : public ::testing::TestWithParam<TOwnInterfaceCase> {};

// How many of every second pixel of every second row of a picture differ from the same place of
// another of its size by more than a shade.
int SampledDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return std::numeric_limits<int>::max();
    int n = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                     std::abs(qBlue(p) - qBlue(q)) >
                 24;
        }
    return n;
}

} // namespace

TEST_P(BrowserOwnInterface, WhatTheBrowserShowsOverThePageIsSeenAndItsCloseIsTheBrowsers) {
    const TOwnInterfaceCase c = GetParam();
    const TWaitForPollInterval poll(std::chrono::milliseconds(100));
    TBrowserDesk desk;
    if (!desk.Open(c.Firefox, true, TBrowserDesk::kSettings))
        return;
    const QString xmessage = QStandardPaths::findExecutable("xmessage");
    if (xmessage.isEmpty())
        GTEST_SKIP() << "xmessage is not installed";
    auto [display, windows, env, home] = desk.Parts();
    const auto xdo = [&](const QStringList& args) { return desk.Xdo(args); };
    QElapsedTimer clock;
    clock.start();
    int64_t managerPid = -1;
    uint32_t host = 0;
    const auto guestOf = [&](uint32_t browserWindow) { return desk.GuestOf(browserWindow, managerPid); };
    // The manager's window over the browser, shown or not.
    uint32_t guest = 0;
    const auto describe = [&] {
        return DescribeDisplay(display, windows, clock.elapsed(), host, guest, managerPid);
    };
    const TFailureWatch failureWatch(
        ScreenAtFailure(desk.X.Display(), QString("browser_own_interface_%1").arg(c.Name), describe));
    const auto shot = [&](const QString& what) {
        const QString file =
            QDir::current().absoluteFilePath(QString("browser_own_interface_%1_%2.png").arg(c.Name, what));
        if (GrabScreen(desk.X.Display()).save(file))
            std::printf("screenshot: %s\n", qPrintable(file));
    };

    TGroupProcess windowManager;
    ASSERT_TRUE(desk.StartWindowManager(windowManager)) << "openbox did not take the screen";
    TPageServer pages(QFileInfo(QUARNHIVE_PROGRAM).absolutePath());
    const int port = pages.Port();
    const QString page = QString("http://127.0.0.1:%1/").arg(port), other = page + "other";
    TGroupProcess browser;
    const QStringList browserArgs =
        BrowserArgs(c.Firefox, home.file("browser-profile"), {page, other, other}, true);
    if (c.Firefox) {
        // The person's setting that Firefox asks before it closes a window of several tabs.
        QFile prefs(home.file("browser-profile") + "/user.js");
        ASSERT_TRUE(prefs.open(QIODevice::Append));
        prefs.write("user_pref(\"browser.tabs.warnOnClose\", true);\n");
    }
    ASSERT_TRUE(browser.Start(desk.Programs.Browser, browserArgs, env));
    ASSERT_TRUE(WaitFor([&] { return desk.PageWindows(managerPid).size() == 1 || !browser.Running(); },
                        std::chrono::seconds(120)))
        << "no browser window showed the favorites page within 120 s" << describe();
    host = desk.PageWindows(managerPid).front();
    const auto focusIn = [&](uint32_t window) { return FocusIn(display, windows, window); };
    const auto activate = [&](uint32_t w) { return desk.Activate(w); };
    ASSERT_TRUE(activate(host)) << describe();
    // The page without the favorites window (its note on white), once loaded.
    const QImage browserBefore = desk.LoadedBrowserPicture(host, 3);
    ASSERT_FALSE(browserBefore.isNull())
        << "the browser did not settle with its three tabs' page icons; " << pages.Served() << describe();

    TGroupProcess manager;
    ASSERT_TRUE(desk.TakeOverPages(pages, manager));
    managerPid = manager.Pid();
    TPagePoke poke(port);
    ASSERT_TRUE(WaitFor(
        [&] {
            poke();
            guest = guestOf(host);
            return guest != 0 || !manager.Running();
        },
        std::chrono::seconds(120)))
        << "the favorites window did not show within 120 s" << describe() << ManagerLogs();
    const QRect area = windows.Geometry(guest);
    const QRect hostRect = windows.Geometry(host);
    // The favorites window's own picture, and the bare page's at the same place.
    const QImage covered = SteadyPicture(
        display, [&] { return area; }, std::chrono::seconds(30));
    ASSERT_FALSE(covered.isNull()) << "the favorites window did not settle" << describe();
    const QImage bare = browserBefore.copy(area.translated(-hostRect.topLeft()));
    const auto shown = [&] { return windows.IsViewable(guest); };
    // (The failure messages say how much of the picture differs.)
    int differs = 0;
    const auto backOverPage = [&] {
        return WaitFor(
            [&] {
                differs = SampledDifference(display.Grab(area), covered);
                return shown() && differs < 200;
            },
            std::chrono::seconds(20));
    };
    const auto pictureText = [&] {
        return "; " + std::to_string(differs) +
               " sampled pixels of the page area differ from the favorites "
               "window's picture";
    };
    std::printf("%s: the favorites window shows after %lld ms\n", c.Name,
                static_cast<long long>(clock.elapsed()));

    // Ctrl+L and a few letters: the address bar's suggestions over the top of the page area.
    ASSERT_TRUE(activate(guest)) << "the favorites window did not take the keyboard" << describe();
    ASSERT_TRUE(xdo({"key", "ctrl+l"}));
    // Typed once the address bar has the keyboard (the window is out of its way by then).
    const bool asideForBar = WaitFor([&] { return focusIn(host) && !shown(); }, std::chrono::seconds(10));
    ASSERT_TRUE(xdo({"type", "--delay", "150", "127.0"}));
    const QRect top(area.x(), area.y(), area.width(), std::min(area.height(), 160));
    const QImage bareTop = bare.copy(top.translated(-area.topLeft())),
                 coveredTop = covered.copy(top.translated(-area.topLeft()));
    int fromBare = 0, fromCovered = 0;
    const bool suggestionsSeen = WaitFor(
        [&] {
            const QImage now = display.Grab(top);
            fromBare = SampledDifference(now, bareTop);
            fromCovered = SampledDifference(now, coveredTop);
            return !shown() && fromBare > 300 && fromCovered > 300;
        },
        std::chrono::seconds(15));
    shot("suggestions");
    EXPECT_TRUE(asideForBar && suggestionsSeen)
        << "the address bar's suggestions are not seen over the page: the favorites "
        << "window " << (shown() ? "covers the page" : "stepped aside") << ", " << fromBare
        << " sampled pixels differ from the bare page, " << fromCovered << " from the favorites window"
        << describe() << ManagerLogs();
    // Esc, then a click on the page: the window is back.
    ASSERT_TRUE(xdo({"key", "Escape"}));
    ASSERT_TRUE(xdo({"key", "Escape"}));
    const QPoint onPage = area.center() + QPoint(0, area.height() / 4);
    ASSERT_TRUE(xdo({"mousemove", QString::number(onPage.x()), QString::number(onPage.y())}));
    ASSERT_TRUE(xdo({"click", "1"}));
    EXPECT_TRUE(backOverPage()) << "the favorites window did not come back after Esc and a click on the page"
                                << pictureText() << describe() << ManagerLogs();

    // Ordinary clicks on the browser keep the favorites window: on the favorites page's own tab and
    // on the empty tab strip (where a window manager's title bar would be).
    // What the manager last learnt of the page's keyboard (1 has it, 0 not, -1 not told).
    TTestControlClient control(home.file("control.sock"));
    const auto pageKeyboardKnown = [&] {
        const std::optional<TItem> item = PageAreaItem(control, host);
        return item ? item->Extra.value(1).toInt() : -1;
    };
    for (const QPoint at : {hostRect.topLeft() + QPoint(150, 20), hostRect.topLeft() + QPoint(930, 20)}) {
        ASSERT_TRUE(backOverPage()) << pictureText() << describe();
        ASSERT_TRUE(activate(guest)) << describe();
        // A person's pause between the two clicks: the manager has learnt that the page lost the
        // keyboard to the favorites window before the browser takes it back. (A loss it learns
        // only after that counts as one to the browser's own interface.)
        ASSERT_TRUE(WaitFor([&] { return pageKeyboardKnown() == 0; }, std::chrono::seconds(30)))
            << "the manager never learnt that the page lost the keyboard to the favorites window"
            << describe();
        ASSERT_TRUE(xdo({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        ASSERT_TRUE(xdo({"click", "1"}));
        // The browser window takes the keyboard (a click on Chromium's empty tab strip, where it
        // lets the window be dragged, sometimes leaves it where it was).
        WaitFor([&] { return focusIn(host); }, std::chrono::seconds(5));
        QElapsedTimer sinceClick;
        sinceClick.start();
        bool kept = true;
        while (kept && sinceClick.elapsed() < 3000) {
            kept = shown();
            QThread::msleep(100);
        }
        EXPECT_TRUE(kept) << "the favorites window vanished after a click at " << at.x() << "," << at.y()
                          << " on the browser's tab strip" << describe() << ManagerLogs();
    }

    // Another program's window over the lower right of the page; a click on the favorites window
    // beside it.
    const QRect otherAt(area.right() - 420, area.bottom() - 260, 400, 200);
    TGroupProcess otherProgram;
    ASSERT_TRUE(otherProgram.Start(
        xmessage,
        {"-geometry",
         QString("%1x%2+%3+%4").arg(otherAt.width()).arg(otherAt.height()).arg(otherAt.x()).arg(otherAt.y()),
         "Another program"},
        env));
    uint32_t otherWindow = 0;
    const auto order = [&] { return windows.TopLevelWindowIds(); };
    const auto above = [&](uint32_t upper, uint32_t lower) {
        const std::vector<uint32_t> ids = order();
        const auto u = std::find(ids.begin(), ids.end(), upper), l = std::find(ids.begin(), ids.end(), lower);
        return u != ids.end() && l != ids.end() && u > l;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            for (uint32_t w : order())
                if (windows.TitleOf(w) == "xmessage" || windows.ClassOf(w) == "Xmessage")
                    otherWindow = w;
            return otherWindow != 0 && windows.IsViewable(otherWindow) && above(otherWindow, guest);
        },
        std::chrono::seconds(30)))
        << "xmessage did not show over the favorites window" << describe();
    shot("overlapped");
    const QPoint beside = area.topLeft() + QPoint(area.width() / 3, area.height() / 3);
    ASSERT_FALSE(windows.Geometry(otherWindow).contains(beside));
    ASSERT_TRUE(xdo({"mousemove", QString::number(beside.x()), QString::number(beside.y())}));
    // No program holds the pointer from an earlier click (it would take this one).
    ASSERT_TRUE(WaitFor([&] { return display.PointerFree(); }, std::chrono::seconds(10))) << describe();
    ASSERT_TRUE(xdo({"click", "1"}));
    const auto forward = [&] {
        const std::vector<uint32_t> ids = order();
        const auto h = std::find(ids.begin(), ids.end(), host), g = std::find(ids.begin(), ids.end(), guest);
        if (h == ids.end() || g == ids.end() || g < h || !shown())
            return false;
        for (auto it = h + 1; it != g; ++it)
            if (windows.IsViewable(*it))
                return false;
        return above(host, otherWindow);
    };
    EXPECT_TRUE(WaitFor(forward, std::chrono::seconds(10)))
        << "after a click on the favorites window the browser window and the favorites window just above it "
           "are not over the other program's window"
        << describe() << ManagerLogs();
    QElapsedTimer steady;
    steady.start();
    bool stayed = true;
    while (steady.elapsed() < 2000 && stayed) {
        stayed = forward();
        QThread::msleep(100);
    }
    shot("forward");
    EXPECT_TRUE(stayed)
        << "the browser window and its favorites window did not stay over the other program's "
           "window for 2 s"
        << describe();
    otherProgram.Stop();

    if (c.Firefox) {
        // The window manager's close button of Firefox's window with three tabs: its question
        // whether to close them is seen over the page, not covered.
        ASSERT_TRUE(backOverPage()) << pictureText() << describe();
        const QByteArray extents = display.Property(host, display.Atom("_NET_FRAME_EXTENTS"));
        ASSERT_EQ(extents.size(), 16) << "openbox tells no frame extents" << describe();
        const auto* e = reinterpret_cast<const uint32_t*>(extents.constData()); // left, right, top, bottom
        ASSERT_GE(e[2], 10u) << "no title bar on Firefox's frame" << describe();
        const QPoint closeButton(hostRect.right() + int(e[1]) - 10, hostRect.top() - int(e[2]) / 2);
        ASSERT_TRUE(xdo({"mousemove", QString::number(closeButton.x()), QString::number(closeButton.y())}));
        ASSERT_TRUE(xdo({"click", "1"}));
        int fromPage = 0;
        const auto questionSeen = [&] {
            const QImage now = display.Grab(area);
            fromPage = std::min(SampledDifference(now, bare), SampledDifference(now, covered));
            return windows.IsViewable(host) && !shown() && fromPage > 2000;
        };
        const bool asked = WaitFor(questionSeen, std::chrono::seconds(20));
        if (asked)
            SteadyPicture(
                display, [&] { return area; }, std::chrono::seconds(10));
        shot("close_button_question");
        EXPECT_TRUE(asked)
            << "Firefox's question whether to close its tabs is not seen: the favorites window "
            << (shown() ? "covers the page" : "stepped aside") << ", " << fromPage
            << " sampled pixels differ from the page and from the favorites window" << describe()
            << ManagerLogs();
        ASSERT_TRUE(xdo({"key", "Escape"}));
        ASSERT_TRUE(browser.Running()) << "Firefox closed without asking";
        ASSERT_TRUE(xdo({"mousemove", QString::number(onPage.x()), QString::number(onPage.y())}));
        ASSERT_TRUE(xdo({"click", "1"}));
        EXPECT_TRUE(backOverPage()) << "the favorites window did not come back after the question"
                                    << pictureText() << describe() << ManagerLogs();
    }

    // Alt+F4 with the keyboard in the favorites window: the browser's close.
    ASSERT_TRUE(backOverPage()) << pictureText() << describe();
    ASSERT_TRUE(activate(guest)) << describe();
    ASSERT_TRUE(xdo({"key", "alt+F4"}));
    int fromPage = 0;
    const bool browserClosed = WaitFor(
        [&] {
            if (!windows.Exists(host) || !windows.IsViewable(host))
                return true;
            const QImage now = display.Grab(area);
            fromPage = std::min(SampledDifference(now, bare), SampledDifference(now, covered));
            return !shown() && fromPage > 2000; // Firefox asks first
        },
        std::chrono::seconds(20));
    shot("alt_f4");
    EXPECT_TRUE(browserClosed) << "Alt+F4 in the favorites window did not reach the browser: its window "
                               << (windows.Exists(host) ? "is still there" : "went")
                               << ", the favorites window " << (shown() ? "shows" : "does not show")
                               << describe() << ManagerLogs();
    if (windows.Exists(host) && windows.IsViewable(host)) {
        // Firefox's question: cancelled, and the window is back over the page.
        ASSERT_TRUE(xdo({"key", "Escape"}));
        ASSERT_TRUE(xdo({"mousemove", QString::number(onPage.x()), QString::number(onPage.y())}));
        ASSERT_TRUE(xdo({"click", "1"}));
        EXPECT_TRUE(WaitFor(
            [&] { return guestOf(host) != 0 && SampledDifference(display.Grab(area), covered) < 200; },
            std::chrono::seconds(20)))
            << "the page was left bare after the browser's question" << describe() << ManagerLogs();
    }
    EXPECT_TRUE(manager.Running()) << ManagerLogs();
    std::printf("%s: done after %lld ms\n", c.Name, static_cast<long long>(clock.elapsed()));

    browser.Stop();
    manager.Stop();
    windowManager.Stop();
}

INSTANTIATE_TEST_SUITE_P(RealBrowsers, BrowserOwnInterface,
                         ::testing::Values(TOwnInterfaceCase{"ChromiumUnderOpenbox", false},
                                           TOwnInterfaceCase{"FirefoxUnderOpenbox", true}),
                         [](const ::testing::TestParamInfo<TOwnInterfaceCase>& info) {
                             return info.param.Name;
                         });
