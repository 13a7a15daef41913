// What the real-browser end-to-end tests share: an X server of their own, the favorites page
// served before the program takes its port, the browser and manager processes of one case, and
// looks at the display (pictures, the keyboard focus, the windows the program placed).
#pragma once

#include "exchange/browsers/browser_integration.h"
#include "exchange/browsers/x11_window_tree.h"
#include "group_process.h"
#include "manager_logs.h"
#include "platform/file_utils.h"
#include "platform/host_window_x11.h"
#include "platform/paths.h"
#include "program_settings.h"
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

namespace browser_e2e {

inline const QString kPrefix = "Quarn Favorites:";
inline const char* const kOtherTitle = "Another page";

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

inline QString BrowserProgram(bool firefox) {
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

inline TCasePrograms FindCasePrograms(bool firefox, bool windowManager, bool tray = false) {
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

inline TPictureDifference PictureDifference(const QImage& a, const QImage& b) {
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

inline std::string RectText(const QRect& r) {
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
inline bool ManagerEnvironment(const QString& display, const TempHome& home, QProcessEnvironment& env) {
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

inline bool RunXdotool(const QString& xdotool, const QProcessEnvironment& env, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(xdotool, args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Whether the tab strip of a picture of a browser window shows the page icon of each of its tabs,
// which a browser draws once a tab's page has loaded (a loading tab shows a spinner of another
// blue). Each icon has about 127 pixels of the program icon's blue.
inline bool TabIconsShown(const QImage& window, int tabs) {
    const auto iconBlue = [](QRgb p) {
        return std::abs(qRed(p) - 47) <= 3 && std::abs(qGreen(p) - 111) <= 3 && std::abs(qBlue(p) - 235) <= 3;
    };
    int pixels = 0;
    for (int y = 0; y < std::min(window.height(), 40); ++y)
        for (int x = 0; x < window.width(); ++x)
            pixels += iconBlue(window.pixel(x, y)) ? 1 : 0;
    return pixels >= tabs * 110;
}

// How many of every second pixel of every second row of a picture differ from the same place of
// another of its size by more than a shade.
inline int SampledDifference(const QImage& a, const QImage& b) {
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

// A picture of a rectangle of the screen once it has looked the same for 1.5 s; null when it kept
// changing for the whole limit.
inline QImage SteadyPicture(TXDisplay& display, const std::function<QRect()>& rect,
                            std::chrono::seconds limit) {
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
inline QImage SettledScreen(TXDisplay& display) {
    const QRect screen(0, 0, 1280, 800); // the test display's size
    const QImage settled = SteadyPicture(
        display, [&] { return screen; }, std::chrono::seconds(10));
    return settled.isNull() ? display.Grab(screen) : settled;
}

// The settings the manager of a browser case starts with: no import question over the page, and
// with linksOnly no page loaded for pictures.
inline bool WriteBrowserCaseSettings(bool linksOnly = false) {
    TProgramSettings options;
    return options.WriteBoolean("Import\\Done", true) &&
           (!linksOnly || options.WriteBoolean("LoadLinksOnly", true));
}

// The window has the keyboard focus, itself or one of its children.
inline bool FocusIn(TXDisplay& display, TX11HostWindowSystem& windows, uint32_t window) {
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
inline std::optional<TItem> PageAreaItem(TTestControlClient& control, uint32_t host) {
    for (const TItem& i : control.List())
        if (i.Kind == "pagearea" && i.Text == QString::number(host))
            return i;
    return std::nullopt;
}

// How many keyboard reports of its pages the program took for a browser window (Extra 2) and how
// many follow steps it ran (Extra 3); -1 each while it tells nothing of the window.
inline std::pair<int64_t, int64_t> ManagerCounts(TTestControlClient& control, uint32_t host) {
    const std::optional<TItem> item = PageAreaItem(control, host);
    if (!item || item->Extra.size() < 4)
        return {-1, -1};
    return {item->Extra.value(2).toLongLong(), item->Extra.value(3).toLongLong()};
}

// A sign that the manager acted on what the test did: Mark() before the step, then Wait() until it
// took a keyboard report of the page made after the mark and ran a follow step after taking it (a
// page that did not change repeats its report every 2 s). A check that something does not happen
// starts after it, so that a slow machine cannot let it pass before the manager has looked.
class TManagerLook {
public:
    TManagerLook(TTestControlClient& control, uint32_t host) : FControl(control), FHost(host) {}
    void Mark() { FReports = ManagerCounts(FControl, FHost).first; }
    // each: called at every look (a test samples what must not happen meanwhile).
    bool Wait(std::chrono::seconds limit, const std::function<void()>& each = {}) {
        int64_t stepsAfterReport = -1;
        return FReports >= 0 && WaitFor(
                                    [&] {
                                        if (each)
                                            each();
                                        const auto [reports, steps] = ManagerCounts(FControl, FHost);
                                        if (stepsAfterReport < 0 && reports > FReports)
                                            stepsAfterReport = steps;
                                        return stepsAfterReport >= 0 && steps > stepsAfterReport;
                                    },
                                    limit);
    }

private:
    TTestControlClient& FControl;
    uint32_t FHost;
    int64_t FReports = -1;
};

// The page area the page reported for a browser window, as the program keeps it; empty while it
// keeps none.
inline QRect ReportedPageArea(TTestControlClient& control, uint32_t host) {
    const std::optional<TItem> item = PageAreaItem(control, host);
    return item && item->Extra.value(0) == "1" ? item->Rect : QRect();
}

// The manager's shown window that lies exactly on the rectangle; 0 when none does.
inline uint32_t ManagerWindowOn(TX11HostWindowSystem& windows, int64_t managerPid, const QRect& rect) {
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
    // The screen as it is now, into Name.png in the test's folder, for a person to look at.
    void SaveScreen(const QString& Name) const {
        const QString file = QDir::current().absoluteFilePath(Name + ".png");
        if (GrabScreen(X.Display()).save(file))
            std::printf("screenshot: %s\n", qPrintable(file));
    }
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

// The white rectangle of the page in a picture of its browser window, in the window's
// coordinates: from a point near the bottom left of the page (clear of the page's note) up, down,
// left and right as far as the pixels are white. Empty when that point is not white.
inline QRect MeasuredPageArea(const QImage& window) {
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

} // namespace browser_e2e
