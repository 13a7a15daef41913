// Real browsers under openbox: what a browser shows of its own over the favorites page (its
// address bar's suggestions, its questions), its close, and a click beside another window.

#include "browser_desk.h"
#include "support/processor_hog.h"

using namespace browser_e2e;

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
        desk.SaveScreen(QString("browser_own_interface_%1_%2").arg(c.Name, what));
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
    QElapsedTimer sinceKey;
    sinceKey.start();
    ASSERT_TRUE(xdo({"key", "ctrl+l"}));
    // Typed once the address bar has the keyboard (the window is out of its way by then).
    const bool asideForBar = WaitFor([&] { return focusIn(host) && !shown(); }, std::chrono::seconds(10));
    std::printf("%s: the favorites window stepped aside %lld ms after Ctrl+L\n", c.Name,
                static_cast<long long>(sinceKey.elapsed()));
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
    TManagerLook look(control, host);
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
        look.Mark();
        ASSERT_TRUE(xdo({"click", "1"}));
        // The browser window takes the keyboard (a click on Chromium's empty tab strip, where it
        // lets the window be dragged, sometimes leaves it where it was).
        WaitFor([&] { return focusIn(host); }, std::chrono::seconds(5));
        bool kept = true;
        ASSERT_TRUE(look.Wait(std::chrono::seconds(30), [&] { kept = kept && shown(); }))
            << "the manager took no report of the page after the click" << describe();
        QElapsedTimer sinceClick;
        sinceClick.start();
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
    look.Mark();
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
    bool stayed = true;
    ASSERT_TRUE(look.Wait(std::chrono::seconds(30), [&] { stayed = stayed && forward(); }))
        << "the manager took no report of the page after the click" << describe();
    QElapsedTimer steady;
    steady.start();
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

// ---- Firefox's question before it closes its tabs, on a busy machine
//
// Firefox under openbox with three tabs, two processor hogs on the test's own processors (where the
// browser, the manager and the X server run as well), the keyboard in the favorites window: the
// window manager's close button brings up Firefox's "Close 3 tabs?" over the page. Once it is seen
// (the favorites window out of its way), a click on its Cancel button at once answers it: the
// browser and its three tabs are still there, and the favorites window comes back over the page.
// Before, quiet and beside the hogs: Ctrl+L typed in the browser while the page has the keyboard
// makes the favorites window step aside (the time is printed) and Esc and a click bring it back.

namespace {

class BrowserCloseQuestion : public ::testing::TestWithParam<TOwnInterfaceCase> {};

// The question's box in a picture of the browser window: the bright pixels (the box is drawn light
// over the window darkened behind it), as the rectangle around the rows and columns that have many.
QRect BrightBox(const QImage& window) {
    const auto bright = [](QRgb p) { return qRed(p) >= 235 && qGreen(p) >= 235 && qBlue(p) >= 235; };
    QRect box;
    for (int y = 0; y < window.height(); ++y) {
        int run = 0;
        for (int x = 0; x < window.width(); ++x) {
            run = bright(window.pixel(x, y)) ? run + 1 : 0;
            if (run >= 150) {
                box |= QRect(x - run + 1, y, run, 1);
            }
        }
    }
    return box;
}

// Where the question's Cancel lies in a picture of the browser window with the question's box: its
// buttons stand in a row near the box's bottom, the blue one that closes the tabs on the right and
// Cancel, grey, just left of it. A null point when the row shows no such pair.
QPoint CancelButton(const QImage& window, const QRect& box) {
    const auto blue = [](QRgb p) { return qBlue(p) >= 200 && qRed(p) <= 60; };
    const auto grey = [](QRgb p) {
        return qRed(p) >= 215 && qRed(p) <= 248 && std::abs(qRed(p) - qBlue(p)) <= 12 &&
               std::abs(qRed(p) - qGreen(p)) <= 12;
    };
    for (int y = box.bottom() - 20; y >= box.bottom() - 60 && y > box.top(); --y) {
        int x = box.right();
        while (x > box.left() && !blue(window.pixel(x, y)))
            --x;
        while (x > box.left() && blue(window.pixel(x, y)))
            --x;
        while (x > box.left() && !grey(window.pixel(x, y)))
            --x;
        const int right = x;
        while (x > box.left() && grey(window.pixel(x, y)))
            --x;
        if (right - x >= 30)
            return QPoint((x + right) / 2, y);
    }
    return QPoint();
}

} // namespace

TEST_P(BrowserCloseQuestion, BesideProcessorHogsItIsSeenAndItsCancelClickedAtOnceAnswersIt) {
    const TOwnInterfaceCase c = GetParam();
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
        ScreenAtFailure(desk.X.Display(), QString("browser_close_question_%1").arg(c.Name), describe));
    const auto shot = [&](const QString& what) {
        desk.SaveScreen(QString("browser_close_question_%1_%2").arg(c.Name, what));
    };

    TGroupProcess windowManager;
    ASSERT_TRUE(desk.StartWindowManager(windowManager)) << "openbox did not take the screen";
    TPageServer pages(QFileInfo(QUARNHIVE_PROGRAM).absolutePath());
    const int port = pages.Port();
    const QString page = QString("http://127.0.0.1:%1/").arg(port), other = page + "other";
    const QStringList browserArgs =
        BrowserArgs(c.Firefox, home.file("browser-profile"), {page, other, other}, true);
    {
        // The person's setting that Firefox asks before it closes a window of several tabs.
        QFile prefs(home.file("browser-profile") + "/user.js");
        ASSERT_TRUE(prefs.open(QIODevice::Append));
        prefs.write("user_pref(\"browser.tabs.warnOnClose\", true);\n");
    }
    TGroupProcess browser;
    ASSERT_TRUE(browser.Start(desk.Programs.Browser, browserArgs, env));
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
    const QRect area = windows.Geometry(guest), hostRect = windows.Geometry(host);
    const QImage covered = SteadyPicture(
        display, [&] { return area; }, std::chrono::seconds(30));
    ASSERT_FALSE(covered.isNull()) << "the favorites window did not settle" << describe();
    const QImage bare = browserBefore.copy(area.translated(-hostRect.topLeft()));
    const auto shown = [&] { return windows.IsViewable(guest); };

    TTestControlClient control(home.file("control.sock"));
    const auto pageKeyboard = [&] {
        const std::optional<TItem> item = PageAreaItem(control, host);
        return item ? item->Extra.value(1) : QString();
    };
    // How long after the page lost the keyboard (Ctrl+L typed in the browser while the page has
    // it) the favorites window is out of the way; -1 when it did not step aside, or did not come
    // back after Esc and a click on the page.
    const QPoint onPage = area.center() + QPoint(0, area.height() / 4);
    const auto asideAfterCtrlL = [&]() -> qint64 {
        if (!desk.Activate(host) || !WaitFor([&] { return pageKeyboard() == "1"; }, std::chrono::seconds(30)))
            return -1;
        QElapsedTimer sinceKey;
        sinceKey.start();
        if (!xdo({"key", "ctrl+l"}) || !WaitFor([&] { return !shown(); }, std::chrono::seconds(30)))
            return -1;
        const qint64 aside = sinceKey.elapsed();
        xdo({"key", "Escape"});
        xdo({"key", "Escape"});
        xdo({"mousemove", QString::number(onPage.x()), QString::number(onPage.y())});
        xdo({"click", "1"});
        return WaitFor(shown, std::chrono::seconds(30)) ? aside : -1;
    };
    const qint64 quietAside = asideAfterCtrlL();
    ASSERT_GE(quietAside, 0) << "Ctrl+L in the browser: the favorites window did not step aside and come back"
                             << describe() << ManagerLogs();

    const std::vector<int> processors = UsableProcessors(2);
    const TProcessorClaim claim(processors);
    TProcessorHog firstHog(processors.empty() ? -1 : processors.front()),
        secondHog(processors.size() < 2 ? -1 : processors.back());
    const qint64 busyAside = asideAfterCtrlL();
    std::printf("%s: the favorites window stepped aside %lld ms after Ctrl+L typed in the browser, %lld ms "
                "beside two processor hogs\n",
                c.Name, static_cast<long long>(quietAside), static_cast<long long>(busyAside));
    ASSERT_GE(busyAside, 0) << "Ctrl+L in the browser beside the hogs: the favorites window did not step "
                               "aside and come back"
                            << describe() << ManagerLogs();
    // The keyboard in the favorites window, as the manager learnt.
    ASSERT_TRUE(desk.Activate(guest)) << describe();
    ASSERT_TRUE(WaitFor([&] { return pageKeyboard() == "0"; }, std::chrono::seconds(30)))
        << "the manager never learnt that the page lost the keyboard to the favorites window" << describe();
    const QByteArray extents = display.Property(host, display.Atom("_NET_FRAME_EXTENTS"));
    ASSERT_EQ(extents.size(), 16) << "openbox tells no frame extents" << describe();
    const auto* e = reinterpret_cast<const uint32_t*>(extents.constData()); // left, right, top, bottom
    ASSERT_GE(e[2], 10u) << "no title bar on Firefox's frame" << describe();
    const QPoint closeButton(hostRect.right() + int(e[1]) - 10, hostRect.top() - int(e[2]) / 2);
    ASSERT_TRUE(xdo({"mousemove", QString::number(closeButton.x()), QString::number(closeButton.y())}));
    ASSERT_TRUE(shown()) << "the favorites window is not over the page before the close button" << describe()
                         << ManagerLogs();
    ASSERT_TRUE(xdo({"click", "1"}));
    QElapsedTimer sinceClose;
    sinceClose.start();
    int fromPage = 0;
    QImage now;
    qint64 asideAfter = -1;
    const bool asked = WaitFor(
        [&] {
            if (asideAfter < 0 && !shown())
                asideAfter = sinceClose.elapsed();
            now = display.Grab(hostRect);
            const QImage onPage = now.copy(area.translated(-hostRect.topLeft()));
            fromPage = std::min(SampledDifference(onPage, bare), SampledDifference(onPage, covered));
            // Seen once its Cancel button is drawn (the question fades in over the darkened page).
            return windows.IsViewable(host) && !shown() && fromPage > 2000 &&
                   !CancelButton(now, BrightBox(now)).isNull();
        },
        std::chrono::seconds(60));
    const qint64 seenAfter = sinceClose.elapsed();
    const QRect boxInWindow = BrightBox(now);
    const QRect box = boxInWindow.translated(hostRect.topLeft());
    const QPoint cancelInWindow = asked ? CancelButton(now, boxInWindow) : QPoint();
    const QPoint cancel = cancelInWindow + hostRect.topLeft();
    if (!cancelInWindow.isNull()) {
        ASSERT_TRUE(xdo({"mousemove", QString::number(cancel.x()), QString::number(cancel.y())}));
        ASSERT_TRUE(xdo({"click", "1"}));
    }
    {
        const QString file =
            QDir::current().absoluteFilePath(QString("browser_close_question_%1_question.png").arg(c.Name));
        if (now.save(file))
            std::printf("the browser window with the question: %s\n", qPrintable(file));
    }
    std::printf("%s: beside two processor hogs the favorites window stepped aside %lld ms after the close "
                "button, the question was seen after %lld ms, its box at %s\n",
                c.Name, static_cast<long long>(asideAfter), static_cast<long long>(seenAfter),
                RectText(box).c_str());
    ASSERT_TRUE(asked) << "Firefox's question whether to close its tabs is not seen: the favorites window "
                       << (shown() ? "covers the page" : "stepped aside") << ", " << fromPage
                       << " sampled pixels differ from the page and from the favorites window" << describe()
                       << ManagerLogs();
    ASSERT_FALSE(cancelInWindow.isNull())
        << "no Cancel button found in the question's box " << RectText(box) << describe() << ManagerLogs();
    // Answered: the browser, its window and its three tabs are there, the question is gone.
    const bool answered = WaitFor(
        [&] {
            if (!browser.Running() || !windows.IsViewable(host))
                return true;
            const QImage window = display.Grab(hostRect);
            const QImage onPage = window.copy(area.translated(-hostRect.topLeft()));
            return TabIconsShown(window, 3) &&
                   std::min(SampledDifference(onPage, bare), SampledDifference(onPage, covered)) < 200;
        },
        std::chrono::seconds(30));
    shot("answered");
    EXPECT_TRUE(answered && browser.Running() && windows.IsViewable(host))
        << "a click on Cancel at " << cancel.x() << "," << cancel.y()
        << " did not answer the question: the browser " << (browser.Running() ? "runs" : "has ended")
        << ", its window " << (windows.IsViewable(host) ? "is shown" : "is gone") << describe()
        << ManagerLogs();
    EXPECT_TRUE(manager.Running()) << ManagerLogs();

    browser.Stop();
    manager.Stop();
    windowManager.Stop();
}

INSTANTIATE_TEST_SUITE_P(RealBrowsers, BrowserCloseQuestion,
                         ::testing::Values(TOwnInterfaceCase{"FirefoxUnderOpenbox", true}),
                         [](const ::testing::TestParamInfo<TOwnInterfaceCase>& info) {
                             return info.param.Name;
                         });
