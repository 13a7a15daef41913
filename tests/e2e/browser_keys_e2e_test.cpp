// Real browsers: keys pressed in the favorites window that it does not use reach the browser as
// the person pressed them, on the person's keyboard layout.

#include "browser_desk.h"
#include "support/processor_hog.h"

using namespace browser_e2e;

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

// Processor hogs beside the test when QUARN_E2E_HOGS asks for them: one on each of the first N
// processors the test may run on (choose them with taskset; the browser and the manager run there
// too). Every key row takes them.
std::vector<std::unique_ptr<TProcessorHog>> HogsAsAsked() {
    std::vector<std::unique_ptr<TProcessorHog>> hogs;
    const int wanted = qEnvironmentVariableIntValue("QUARN_E2E_HOGS");
    cpu_set_t own;
    if (wanted <= 0 || ::sched_getaffinity(0, sizeof own, &own) != 0)
        return hogs;
    for (int processor = 0; processor < CPU_SETSIZE && int(hogs.size()) < wanted; ++processor)
        if (CPU_ISSET(processor, &own))
            hogs.push_back(std::make_unique<TProcessorHog>(processor));
    return hogs;
}

class TReportingPages {
public:
    explicit TReportingPages(const QString& programFolder) {
        const auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
        };
        const std::string page = read(programFolder + "/index.html");
        // The addresses a person types into a new tab: "Typed address N".
        FServer.Get(R"(/typed(\d))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><title>Typed address " + req.matches[1].str() +
                                "</title><p>A typed address</p>",
                            "text/html");
        });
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
        if (windowManager) {
            ASSERT_TRUE(Desk.StartWindowManager(WindowManager)) << "openbox did not start";
        }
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
    const auto hogs = HogsAsAsked();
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
            << "the keyboard did not come back to the favorites window after Ctrl+plus" << describe()
            << ManagerLogs();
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
    const auto hogs = HogsAsAsked();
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
    // keyboard back into the favorites window the moment the stroke was typed into the browser: the
    // stroke still reaches the browser once, and none of it lands in the window to be handed on
    // again (each time zooming out one more step). (The window's own sender types a stroke as soon
    // as the browser is active; a click into the window within the moment the key is held, before
    // the browser handled it, can cost Chromium the stroke, which no sender can see.)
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
    ASSERT_TRUE(WaitFor(noneOnItsWay, std::chrono::seconds(30)))
        << "the stroke was never typed" << describe();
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

// Under openbox: keys typed right after a stroke the favorites window hands on follow it to where
// it put the keyboard, and the window takes the keyboard back only from the page. Ctrl+T and an
// address typed at once (110 ms a letter, as a person types) load that address in the new tab,
// as the same keys pressed in the browser itself do (checked first), and nothing lands in the
// favorites window's search box. Ctrl+0, which leaves the keyboard on the page, and letters typed
// at once: the letters land in the search box, in order. The browser's own panel keeps the keyboard:
// Chromium's tab search (Ctrl+Shift+A) stays open 3 s after the window's follow step decided, and the letters
// typed then find the typed tab; Firefox's web search (Ctrl+J) keeps the keyboard 3 s, and the letters typed
// then are drawn in its bar.
TEST_P(BrowserKeys, KeysTypedAfterAHandedOnStrokeFollowItUnderOpenbox) {
    const TKeysCase c = GetParam();
    const TWaitForPollInterval poll(std::chrono::milliseconds(100));
    const auto hogs = HogsAsAsked();
    TKeysStage stage(c, QString("browser_keys_follow_%1").arg(c.Name));
    if (!stage.Open("us", true))
        return;
    auto [display, windows, env, home] = stage.Desk.Parts();
    TTestControlClient& control = *stage.Control;
    const uint32_t host = stage.Host, guest = stage.Guest;
    const auto describe = [&] { return stage.Describe() + ManagerLogs(); };
    const QString tab = c.Firefox ? "alt+" : "ctrl+";
    const QString address = QString("127.0.0.1:%1/typed").arg(stage.Port);
    const auto titled = [&](const QString& text) { return windows.TitleOf(host).contains(text); };
    // The favorites window's search box (the window shown), its text.
    const auto searchText = [&]() -> std::optional<QString> {
        std::vector<TItem> edits;
        for (const TItem& i : control.List())
            if (i.Kind == "edit" && windows.Geometry(guest).contains(i.Rect.center()))
                edits.push_back(i);
        return edits.size() == 1 ? std::optional<QString>(edits.front().Text) : std::nullopt;
    };
    // The follow steps the favorites window has taken after the strokes it handed on.
    const auto followSteps = [&] {
        for (const TItem& i : control.List())
            if (i.Kind == "keyfollow" && i.Rect == windows.Geometry(guest))
                return i.Text.toInt();
        return -1;
    };
    // The page's tab in front with the favorites window over it and the keyboard in its search box,
    // as a person's click puts it there.
    const auto inSearchBox = [&] {
        if (!stage.PageInFront() &&
            !(WaitFor([&] { return !windows.IsViewable(guest); }, std::chrono::seconds(30)) &&
              stage.Xdo({"key", tab + "1"})))
            return false;
        // A window that stepped aside for the browser's own bar comes back with a click on the page.
        if (!WaitFor([&] { return stage.PageInFront(); }, std::chrono::seconds(30)))
            return false;
        if (!windows.IsViewable(guest)) {
            const QRect page = ReportedPageArea(control, host);
            stage.Xdo({"mousemove", QString::number(page.center().x()), QString::number(page.center().y()),
                       "click", "1", "mousemove", "1270", "790"});
        }
        if (!stage.BackToPage() || !stage.FocusGuest())
            return false;
        std::optional<TItem> box;
        WaitFor(
            [&] {
                for (const TItem& i : control.List())
                    if (i.Kind == "edit" && windows.Geometry(guest).contains(i.Rect.center()))
                        box = i;
                return box.has_value();
            },
            std::chrono::seconds(30));
        return box &&
               stage.Xdo({"mousemove", QString::number(box->Centre().x()), QString::number(box->Centre().y()),
                          "click", "1", "mousemove", "1270", "790"}) &&
               stage.FocusGuest();
    };
    // Ctrl+T, then the address typed 110 ms a letter (one xdotool run, as a person types), then Enter.
    const auto typeIntoNewTab = [&](int n) {
        return stage.Xdo({"key", "ctrl+t", "sleep", "0.11", "type", "--delay", "110",
                          address + QString::number(n)}) &&
               stage.Xdo({"key", "Return"});
    };
    const auto newTabOpened = [&] {
        return WaitFor([&] { return !stage.PageInFront(); }, std::chrono::seconds(30));
    };

    // First the same keys pressed in the browser itself: where they load the address in the new tab,
    // so must the keys pressed in the favorites window.
    ASSERT_TRUE(stage.BackToPage()) << stage.Title() << describe();
    ASSERT_TRUE(stage.Desk.Activate(host)) << describe();
    ASSERT_TRUE(typeIntoNewTab(1));
    ASSERT_TRUE(newTabOpened()) << "Ctrl+T in the browser itself opened no tab" << describe();
    const bool browserLoads = WaitFor([&] { return titled("Typed address 1"); }, std::chrono::seconds(20));
    std::printf("%s: Ctrl+T and an address typed at once in the browser itself %s\n", c.Name,
                browserLoads ? "load the address in the new tab"
                             : "do not load it (the new tab shows no address)");
    ASSERT_TRUE(stage.Xdo({"key", "ctrl+w"}));

    // Pressed in the favorites window's search box: the same, and nothing of it lands there.
    ASSERT_TRUE(inSearchBox()) << stage.Title() << describe();
    ASSERT_TRUE(typeIntoNewTab(2));
    EXPECT_TRUE(newTabOpened()) << "Ctrl+T in the favorites window opened no tab" << describe();
    if (browserLoads) {
        EXPECT_TRUE(WaitFor([&] { return titled("Typed address 2"); }, std::chrono::seconds(30)))
            << "Ctrl+T and the address typed at once in the favorites window did not load it in the new tab: "
            << stage.Title() << describe();
    }
    ASSERT_TRUE(inSearchBox()) << stage.Title() << describe();
    EXPECT_EQ(searchText().value_or("(no search box)"), QString())
        << "what was typed after Ctrl+T landed in the favorites window" << describe();

    // A stroke that leaves the keyboard on the page (Ctrl+0: the zoom as it is) and letters typed at
    // once: they come back to the favorites window's search box, in order, none lost in the page.
    ASSERT_TRUE(inSearchBox()) << stage.Title() << describe();
    ASSERT_TRUE(stage.Xdo({"key", "ctrl+0", "sleep", "0.11", "type", "--delay", "110", "quarn"}));
    EXPECT_TRUE(WaitFor([&] { return searchText() == QString("quarn"); }, std::chrono::seconds(30)))
        << "the search box holds '" << searchText().value_or("(no search box)").toStdString()
        << "' after Ctrl+0 and \"quarn\" typed at once (\"quarn\" expected)" << describe();
    ASSERT_TRUE(WaitFor([&] { return stage.FocusIn(guest); }, std::chrono::seconds(30))) << describe();
    ASSERT_TRUE(stage.Xdo({"key", "ctrl+a", "key", "BackSpace"}));
    ASSERT_TRUE(WaitFor([&] { return searchText() == QString(); }, std::chrono::seconds(30))) << describe();

    // The browser's own panel keeps the keyboard, and the letters typed then reach it.
    // Chromium draws its tab search inside its window, over the page's top left corner: seen there
    // as a picture that is neither the favorites window's nor the bare page's (white).
    const QRect page = ReportedPageArea(control, host), outer = windows.Geometry(host);
    ASSERT_FALSE(page.isEmpty());
    const QRect corner(page.left(), page.top(), 300, 120);
    const auto notWhite = [](const QImage& picture) {
        int pixels = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                pixels += (picture.pixel(x, y) | 0xff000000) != qRgb(255, 255, 255) ? 1 : 0;
        return pixels;
    };
    // The band of the browser window above the page (its tabs and bars), on the screen.
    const QRect bars(outer.left(), outer.top(), outer.width(), page.top() - outer.top());
    ASSERT_TRUE(inSearchBox()) << stage.Title() << describe();
    const int steps = followSteps();
    EXPECT_GE(steps, 0) << "the manager does not tell its follow steps";
    const QString panelKey = c.Firefox ? "ctrl+j" : "ctrl+shift+a";
    const std::string panel = c.Firefox ? "the web search bar" : "the tab search";
    const QImage windowCorner = display.Grab(corner);
    QImage panelCorner;
    const auto panelShown = [&] {
        const QImage now = display.Grab(corner);
        return PictureDifference(now, windowCorner).Pixels > 2000 && notWhite(now) > 2000;
    };
    ASSERT_TRUE(stage.Xdo({"key", panelKey}));
    if (!c.Firefox) {
        EXPECT_TRUE(WaitFor(panelShown, std::chrono::seconds(30)))
            << "Ctrl+Shift+A showed no tab search" << describe();
    }
    // The sign that the window decided where the keyboard stays; then 3 s in which it stays there.
    if (steps >= 0) {
        EXPECT_TRUE(WaitFor([&] { return followSteps() > steps; }, std::chrono::seconds(30)))
            << "the favorites window took no follow step after " << panelKey.toStdString() << describe();
    }
    QElapsedTimer kept;
    kept.start();
    std::string lost;
    while (kept.elapsed() < 3000 && lost.empty()) {
        if (stage.FocusIn(guest))
            lost = "the favorites window took the keyboard";
        else if (!c.Firefox && !panelShown())
            lost = "the tab search closed";
        QThread::msleep(50);
    }
    EXPECT_EQ(lost, "") << panel << " lost the keyboard after " << kept.elapsed() << " ms" << describe();
    const QImage barsBefore = display.Grab(bars);
    // The other tab: the typed address's, or the new tab where the browser loads no address typed at
    // once.
    const QString otherTab = browserLoads ? "Typed address 2" : "New Tab";
    ASSERT_TRUE(stage.Xdo({"type", "--delay", "110", otherTab}));
    if (c.Firefox) {
        // The letters drawn in the bar (many more pixels than its caret).
        EXPECT_TRUE(WaitFor([&] { return PictureDifference(barsBefore, display.Grab(bars)).Pixels > 300; },
                            std::chrono::seconds(30)))
            << "the letters typed did not reach " << panel << describe();
        stage.Xdo({"key", "Escape", "key", "Escape"});
    } else {
        // The tab search finds the typed tab, and Enter brings it to the front.
        ASSERT_TRUE(stage.Xdo({"key", "Return"}));
        EXPECT_TRUE(
            WaitFor([&] { return !stage.PageInFront() && titled(otherTab); }, std::chrono::seconds(30)))
            << "the letters typed did not reach " << panel << ": " << stage.Title() << describe();
    }
    ASSERT_TRUE(inSearchBox()) << stage.Title() << describe();
    EXPECT_EQ(searchText().value_or("(no search box)"), QString())
        << "what was typed into " << panel << " landed in the favorites window" << describe();
}

INSTANTIATE_TEST_SUITE_P(RealBrowsers, BrowserKeys,
                         ::testing::Values(TKeysCase{"Chromium", false}, TKeysCase{"Firefox", true}),
                         [](const ::testing::TestParamInfo<TKeysCase>& info) { return info.param.Name; });
