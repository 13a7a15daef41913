// Real browsers under openbox: where each favorites window lies among the browser windows, the
// browsers' own pop-ups and the windows in front of them.

#include "browser_desk.h"

using namespace browser_e2e;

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
    desk.SaveScreen(QString("browser_stacking_%1").arg(c.Name));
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
    desk.SaveScreen(QString("browser_stacking_%1_equal").arg(c.Name));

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
    desk.SaveScreen(QString("browser_stacking_%1_popup").arg(c.Name));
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
        desk.SaveScreen(QString("browser_stacking_%1_quit_question").arg(c.Name));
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

// ---- two favorites tabs in one browser window, and a favorites window destroyed from outside
//
// One browser window under openbox with two tabs of the favorites page and another page. Switched
// six times between the two favorites tabs (Ctrl+Page Down, Ctrl+Page Up): the favorites window is
// shown all along, sampled from each key until the manager took a report of the tab in front and
// looked at it, and a moment more. Then its window is destroyed from outside (xdotool windowclose
// destroys the X window): a new favorites window comes over the page.
TEST_P(BrowserStacking, TwoFavoritesTabsKeepTheWindowAndADestroyedWindowIsReplaced) {
    const TStackingCase c = GetParam();
    const TWaitForPollInterval poll(std::chrono::milliseconds(20));
    TBrowserDesk desk;
    if (!desk.Open(c.Firefox, true, TBrowserDesk::kSettings))
        return;
    auto [display, windows, env, home] = desk.Parts();
    const auto xdo = [&](const QStringList& args) { return desk.Xdo(args); };
    QElapsedTimer clock;
    clock.start();
    int64_t managerPid = -1;
    uint32_t host = 0, guest = 0;
    const auto describe = [&] {
        return DescribeDisplay(display, windows, clock.elapsed(), host, guest, managerPid);
    };
    const TFailureWatch failureWatch(
        ScreenAtFailure(desk.X.Display(), QString("browser_two_tabs_%1").arg(c.Name), describe));

    TGroupProcess windowManager;
    ASSERT_TRUE(desk.StartWindowManager(windowManager)) << "openbox did not take the screen";
    TPageServer pages(QFileInfo(QUARNHIVE_PROGRAM).absolutePath());
    const int port = pages.Port();
    const QString page = QString("http://127.0.0.1:%1/").arg(port);
    TGroupProcess browser;
    ASSERT_TRUE(browser.Start(desk.Programs.Browser,
                              BrowserArgs(c.Firefox, home.file("browser-profile"),
                                          {page, page + "index.html", page + "other"}, true),
                              env));
    ASSERT_TRUE(WaitFor([&] { return desk.PageWindows(managerPid).size() == 1 || !browser.Running(); },
                        std::chrono::seconds(120)))
        << "no browser window showed the favorites page within 120 s" << describe();
    host = desk.PageWindows(managerPid).front();
    ASSERT_TRUE(desk.Activate(host)) << describe();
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
            guest = desk.GuestOf(host, managerPid);
            return guest != 0 || !manager.Running();
        },
        std::chrono::seconds(120)))
        << "the favorites window did not show within 120 s" << describe() << ManagerLogs();
    // What the manager took of the page's keyboard reports and how many follow steps it ran.
    TTestControlClient control(home.file("control.sock"));
    // The window placed on the page area the page reported (a first placement on a busy machine may
    // come before the browser window settled in its frame).
    QRect area;
    ASSERT_TRUE(WaitFor(
        [&] {
            area = ReportedPageArea(control, host);
            return !area.isEmpty() && windows.Geometry(guest) == area;
        },
        std::chrono::seconds(30)))
        << "the favorites window does not lie on the page area " << RectText(area) << describe();
    const QRect hostRect = windows.Geometry(host);
    const QImage covered = SteadyPicture(
        display, [&] { return area; }, std::chrono::seconds(30));
    ASSERT_FALSE(covered.isNull()) << "the favorites window did not settle" << describe();
    // The page without the favorites window over it.
    const QImage pageBare = browserBefore.copy(area.translated(-hostRect.topLeft()));

    const auto counts = [&] { return ManagerCounts(control, host); };
    // The tab strip, whose picture tells which tab is in front.
    const QRect strip(hostRect.x(), hostRect.y(), hostRect.width(), std::min(40, area.y() - hostRect.y()));
    QImage stripBefore = display.Grab(strip);
    ASSERT_TRUE(desk.Activate(host)) << describe();
    // A manager that tells no counts (an older program) is given 2 s after each switch instead; the
    // counts are asked for at the end.
    bool countsTold = true;
    for (int round = 1; round <= 6; ++round) {
        const auto [reportsBefore, stepsBefore] = counts();
        countsTold = countsTold && reportsBefore >= 0;
        ASSERT_TRUE(xdo({"key", round % 2 ? "ctrl+Next" : "ctrl+Prior"}));
        // Sampled until the other tab is in front, the manager took a report after it and ran a
        // follow step after that, and 1.5 s more.
        bool switched = false, looked = false, kept = true;
        int64_t stepsAfterReport = -1;
        QElapsedTimer since, after;
        since.start();
        while (since.elapsed() < 30000 && kept) {
            kept = windows.IsViewable(guest);
            if (!switched && display.Grab(strip) != stripBefore) {
                switched = true;
                if (!countsTold) {
                    looked = true;
                    after.start();
                }
            }
            if (switched && !looked) {
                const auto [reports, steps] = counts();
                if (stepsAfterReport < 0 && reports > reportsBefore)
                    stepsAfterReport = steps;
                if (stepsAfterReport >= 0 && steps > stepsAfterReport) {
                    looked = true;
                    after.start();
                }
            }
            if (looked && after.elapsed() >= (countsTold ? 1500 : 2000))
                break;
            QThread::msleep(20);
        }
        EXPECT_TRUE(kept) << "switch " << round << ": the favorites window was not shown " << since.elapsed()
                          << " ms after the key, with a favorites tab in front" << describe()
                          << ManagerLogs();
        ASSERT_TRUE(switched && looked) << "switch " << round << ": "
                                        << (switched ? "the manager took no report of the tab in front"
                                                     : "the tab in front did not change")
                                        << describe();
        stripBefore = display.Grab(strip);
        if (!kept)
            break;
    }
    // Over the page: shown there, and drawn (not the bare page).
    const auto overPage = [&](uint32_t window) {
        return window != 0 && windows.IsViewable(window) && windows.Geometry(window) == area &&
               SampledDifference(display.Grab(area), pageBare) > 2000;
    };
    EXPECT_TRUE(WaitFor([&] { return overPage(guest); }, std::chrono::seconds(20)))
        << "the favorites window does not show over the page after the switches" << describe();

    // Destroyed from outside: a new window takes its place.
    ASSERT_TRUE(xdo({"windowclose", QString::number(guest)}));
    const uint32_t destroyed = guest;
    QElapsedTimer sinceClose;
    sinceClose.start();
    const bool replaced = WaitFor(
        [&] {
            guest = desk.GuestOf(host, managerPid);
            return guest != destroyed && overPage(guest);
        },
        std::chrono::seconds(30));
    std::printf("%s: a favorites window destroyed from outside was replaced after %lld ms\n", c.Name,
                static_cast<long long>(sinceClose.elapsed()));
    EXPECT_TRUE(replaced) << "no favorites window came back over the page after its window was destroyed"
                          << describe() << ManagerLogs();
    EXPECT_TRUE(manager.Running()) << ManagerLogs();
    EXPECT_TRUE(countsTold) << "the manager told no counts of the page's reports and its follow steps";

    browser.Stop();
    manager.Stop();
    windowManager.Stop();
}

INSTANTIATE_TEST_SUITE_P(RealBrowsers, BrowserStacking,
                         ::testing::Values(TStackingCase{"ChromiumUnderOpenbox", false},
                                           TStackingCase{"FirefoxUnderOpenbox", true}),
                         [](const ::testing::TestParamInfo<TStackingCase>& info) { return info.param.Name; });
