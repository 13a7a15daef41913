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
#include "browser_desk.h"

using namespace browser_e2e;

namespace {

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
    desk.SaveScreen(QString("browser_embedding_%1").arg(c.Name));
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
