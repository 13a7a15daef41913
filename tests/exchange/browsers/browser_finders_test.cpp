#include "exchange/browsers/browser_integration.h"

#include "browser_fixture.h"

#include <gtest/gtest.h>

namespace {
const QString kPrefix = "Quarn Favorites";

TWindowId topLevel(TSimulatedWindowTree& tree, const QString& cls, const QString& text = QString(),
                   const QString& program = QString()) {
    TSimulatedTreeWindow w;
    w.ClassName = cls;
    w.Text = text;
    w.Program = program;
    return tree.Add(w);
}

TWindowId accessibleChild(TSimulatedWindowTree& tree, TWindowId parent, const QString& cls,
                          std::optional<QString> name) {
    TSimulatedTreeWindow w;
    w.Parent = parent;
    w.ClassName = cls;
    w.AccessibleName = std::move(name);
    return tree.Add(w);
}

// An Internet Explorer tab: TabWindowClass > Shell DocObject View > Internet Explorer_Server.
TWindowId ieTab(TSimulatedWindowTree& tree, TWindowId parent, const QString& title) {
    const TWindowId tab = tree.AddChild(parent, "TabWindowClass", title);
    return tree.AddChild(tree.AddChild(tab, "Shell DocObject View"), "Internet Explorer_Server");
}
} // namespace

TEST(BrowserFinders, InternetExplorerTabsByTitle) {
    TSimulatedWindowTree tree;
    std::vector<TWindowId> list;
    EXPECT_FALSE(FindIEPageWindows(tree, kPrefix, list)) << "no Internet Explorer window";

    const TWindowId frame = topLevel(tree, "IEFrame", "Windows Internet Explorer");
    std::vector<TWindowId> expected;
    struct Case {
        QString title;
        bool found;
    };
    const std::vector<Case> cases = {
        {"Quarn Favorites", true},
        {"My QUARN FAVORITES page", true},
        {"T", true},
        {"t", true},
        {"Tt", false},
        {"Quarn", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const TWindowId server = ieTab(tree, frame, c.title);
        if (c.found)
            expected.push_back(server);
    }
    // A matching tab without its document view, and one below the tab layer of version 8.
    tree.AddChild(tree.AddChild(frame, "TabWindowClass", "Quarn Favorites"), "Internet Explorer_Server");
    expected.push_back(ieTab(tree, tree.AddChild(frame, "Frame Tab"), "quarn favorites"));
    // A tab of another program's window class is not looked at.
    ieTab(tree, topLevel(tree, "CabinetWClass", "Quarn Favorites"), "Quarn Favorites");

    EXPECT_TRUE(FindIEPageWindows(tree, kPrefix, list));
    EXPECT_EQ(list, expected);
}

TEST(BrowserFinders, ClassicInternetExplorerByFrameTitleAndVersion) {
    TSimulatedWindowTree tree;
    tree.SetProgramVersion("C:\\ie6\\iexplore.exe", QVersionNumber(6, 0, 2900));
    tree.SetProgramVersion("C:\\ie7\\iexplore.exe", QVersionNumber(7, 0));
    struct Case {
        QString title, program;
        bool found;
    };
    const std::vector<Case> cases = {
        {"Quarn Favorites - Microsoft Internet Explorer", "C:\\ie6\\iexplore.exe", true},
        {"Quarn Favorites - Windows Internet Explorer", "C:\\ie7\\iexplore.exe", false},
        {"quarn favorites - Microsoft Internet Explorer", "C:\\ie6\\iexplore.exe", false}, // case counts
        {"Quarn Favorites", "", true}, // no version: older
    };
    std::vector<TWindowId> expected;
    for (const Case& c : cases) {
        const TWindowId frame = topLevel(tree, "IEFrame", c.title, c.program);
        const TWindowId server =
            tree.AddChild(tree.AddChild(frame, "Shell DocObject View"), "Internet Explorer_Server");
        if (c.found)
            expected.insert(expected.begin(), server); // the newest window is on top
    }
    std::vector<TWindowId> list;
    EXPECT_TRUE(FindIEClassicPageWindows(tree, kPrefix, list));
    EXPECT_EQ(list, expected);
}

TEST(BrowserFinders, FirefoxByAccessibleNameFromVersion36) {
    TSimulatedWindowTree tree;
    tree.SetProgramVersion("/ff36/firefox", QVersionNumber(3, 6));
    const TWindowId top = topLevel(tree, "MozillaUIWindowClass", "Mozilla Firefox", "/ff36/firefox");
    const TWindowId deck = tree.AddChild(top, "MozillaWindowClass");
    std::vector<TWindowId> expected;
    struct Case {
        std::optional<QString> name;
        bool withPage;
        bool found;
    };
    const std::vector<Case> cases = {
        {QString("Quarn Favorites"), true, true},   {QString("Start - quarn favorites"), true, true},
        {QString("Other page"), true, false},       {std::nullopt, true, false}, // the query fails
        {QString("Quarn Favorites"), false, false},
    };
    for (const Case& c : cases) {
        const TWindowId content = accessibleChild(tree, deck, "MozillaContentWindowClass", c.name);
        if (c.withPage) {
            const TWindowId page = tree.AddChild(content, "MozillaWindowClass");
            if (c.found)
                expected.push_back(page);
        }
    }
    // Frames of the older layout are not looked at once the newer method applies.
    const TWindowId frames = tree.AddChild(top, "MozillaWindowClass");
    for (int i = 0; i < 5; ++i)
        tree.AddChild(frames, "MozillaContentFrameWindowClass", QString(),
                      QRect(0, 0, i < 4 ? 30 : 500, i < 4 ? 400 : 30));

    std::vector<TWindowId> list;
    EXPECT_TRUE(FindFirefoxPageWindows(tree, kPrefix, list));
    EXPECT_EQ(list, expected);
}

TEST(BrowserFinders, FirefoxBeforeVersion36ByFrameGeometry) {
    TSimulatedWindowTree tree;
    tree.SetProgramVersion("/ff35/firefox", QVersionNumber(3, 5, 19));
    const TWindowId top =
        topLevel(tree, "MozillaUIWindowClass", "Some page - Mozilla Firefox", "/ff35/firefox");
    // Group one: four frames 400 high, three of them about 30 wide, and a 30-high fifth one. The
    // title plays no part.
    const TWindowId parentA = tree.AddChild(top, "MozillaWindowClass");
    const QList<QRect> shown = {QRect(0, 0, 30, 400), QRect(0, 0, 31, 400), QRect(0, 0, 29, 400),
                                QRect(0, 0, 700, 400), QRect(0, 0, 700, 30)};
    std::vector<TWindowId> groupA;
    for (const QRect& r : shown)
        groupA.push_back(tree.AddChild(parentA, "MozillaContentFrameWindowClass", QString(), r));
    // Group two: only three frames of one height.
    const TWindowId parentB = tree.AddChild(top, "MozillaWindowClass");
    for (const QRect& r : {QRect(0, 0, 30, 400), QRect(0, 0, 30, 400), QRect(0, 0, 30, 400),
                           QRect(0, 0, 30, 300), QRect(0, 0, 700, 30)})
        tree.AddChild(parentB, "MozillaContentFrameWindowClass", QString(), r);

    std::vector<TWindowId> list;
    EXPECT_TRUE(FindFirefoxPageWindows(tree, kPrefix, list));
    EXPECT_EQ(list, std::vector<TWindowId>{groupA[4]});

    // A newer Firefox window anywhere in the run drops the older method's groups.
    tree.SetProgramVersion("/ff40/firefox", QVersionNumber(40));
    topLevel(tree, "MozillaUIWindowClass", "Mozilla Firefox", "/ff40/firefox");
    list.clear();
    EXPECT_FALSE(FindFirefoxPageWindows(tree, kPrefix, list));
    EXPECT_TRUE(list.empty());
}

TEST(BrowserFinders, SelectMozillaContentWindowGeometry) {
    struct Case {
        const char* name;
        std::vector<QSize> sizes;
        int expected; // index, -1 none
    };
    const std::vector<Case> cases = {
        {"four equal heights, three widths within one",
         {{30, 400}, {31, 400}, {29, 400}, {700, 400}, {700, 30}},
         4},
        {"the candidate is the last larger than 2 by 2",
         {{30, 400}, {31, 400}, {29, 400}, {700, 400}, {2, 30}},
         3},
        {"common height from the second and third",
         {{700, 10}, {10, 400}, {11, 400}, {9, 400}, {500, 400}},
         4},
        {"odd window in the middle", {{30, 400}, {31, 400}, {800, 30}, {29, 400}, {700, 400}}, 4},
        {"only two widths match", {{30, 400}, {35, 400}, {29, 400}, {700, 400}, {700, 30}}, -1},
        {"only three equal heights", {{30, 400}, {30, 400}, {30, 400}, {30, 300}, {700, 30}}, -1},
        {"all five of one height", {{400, 400}, {400, 400}, {400, 400}, {400, 400}, {400, 400}}, -1},
        {"no common height", {{30, 1}, {30, 2}, {30, 3}, {30, 4}, {30, 5}}, -1},
        {"no window larger than 2 by 2", {{2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 1}}, -1},
        {"four windows", {{30, 400}, {31, 400}, {29, 400}, {700, 30}}, -1},
        {"six windows", {{30, 400}, {31, 400}, {29, 400}, {700, 400}, {700, 30}, {700, 30}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedWindowTree tree;
        const TWindowId parent = topLevel(tree, "MozillaWindowClass");
        std::vector<TWindowId> group;
        for (const QSize& s : c.sizes)
            group.push_back(
                tree.AddChild(parent, "MozillaContentFrameWindowClass", QString(), QRect(QPoint(5, 5), s)));
        EXPECT_EQ(SelectMozillaContentWindow(tree, group), c.expected < 0 ? 0 : group[size_t(c.expected)]);
    }
}

TEST(BrowserFinders, OperaTabTitleMustEqualThePrefix) {
    TSimulatedWindowTree tree;
    const TWindowId top = topLevel(tree, "OpWindow", "Opera");
    // tab > OperaWindowClass > OpWindow > OperaWindowClass > OperaWindowClass > content
    const auto tab = [&](const QString& title, bool wholeChain, QSize contentSize) {
        const TWindowId t = tree.AddChild(top, "OpWindow", title);
        TWindowId w = tree.AddChild(tree.AddChild(tree.AddChild(t, "OperaWindowClass"), "OpWindow"),
                                    "OperaWindowClass");
        if (!wholeChain) {
            tree.AddChild(w, "OpWindow");
            return TWindowId(0);
        }
        w = tree.AddChild(w, "OperaWindowClass");
        tree.AddChild(w, "OperaWindowClass", QString(), QRect(0, 0, 2, 2)); // too small
        const TWindowId content = tree.AddChild(tree.AddChild(w, "OpWindow"), "OperaWindowClass", QString(),
                                                QRect(QPoint(0, 0), contentSize));
        return content;
    };
    tab("Quarn Favorites - Opera", true, {800, 600}); // starts with the prefix: not enough
    tab("Quarn Favorites", false, {800, 600});        // the chain ends early
    std::vector<TWindowId> list;
    EXPECT_FALSE(FindOperaPageWindows(tree, kPrefix, list));

    // The chain's end is reached although no content window is large enough.
    tab("QUARN FAVORITES", true, {3, 2});
    EXPECT_TRUE(FindOperaPageWindows(tree, kPrefix, list));
    EXPECT_TRUE(list.empty());

    const TWindowId content = tab("quarn favorites", true, {800, 600});
    EXPECT_TRUE(FindOperaPageWindows(tree, kPrefix, list));
    EXPECT_EQ(list, std::vector<TWindowId>{content});
}

TEST(BrowserFinders, ChromeFramesAndContainers) {
    TSimulatedWindowTree tree;
    std::vector<TWindowId> list;
    // Frames: the render widget under the frame's container (or widget) child.
    const TWindowId vista = topLevel(tree, "Chrome_VistaFrame", "Quarn Favorites - Google Chrome");
    const TWindowId viaContainer =
        tree.AddChild(tree.AddChild(vista, "Chrome_ContainerWin_0"), "Chrome_RenderWidgetHostHWND");
    const TWindowId xp = topLevel(tree, "Chrome_XPFrame", "quarn favorites - Google Chrome"); // case counts
    tree.AddChild(tree.AddChild(xp, "Chrome_ContainerWin_0"), "Chrome_RenderWidgetHostHWND");
    // Containers: under Chrome_WindowImpl_0, else directly below.
    const TWindowId impl = topLevel(tree, "Chrome_WindowImpl_0", "Quarn Favorites");
    const TWindowId viaImpl =
        tree.AddChild(tree.AddChild(impl, "Chrome_WindowImpl_0"), "Chrome_RenderWidgetHostHWND");
    // A Chrome_WidgetWin_0 window is both: its render widget is reported by both passes.
    const TWindowId both = topLevel(tree, "Chrome_WidgetWin_0", "Quarn Favorites - Chromium");
    const TWindowId inWidget =
        tree.AddChild(tree.AddChild(both, "Chrome_WidgetWin_0"), "Chrome_RenderWidgetHostHWND");
    const TWindowId direct = tree.AddChild(both, "Chrome_RenderWidgetHostHWND");
    // Another title, and a newer window class.
    tree.AddChild(topLevel(tree, "Chrome_WidgetWin_0", "Other - Chromium"), "Chrome_RenderWidgetHostHWND");
    tree.AddChild(topLevel(tree, "Chrome_WidgetWin_1", "Quarn Favorites"), "Chrome_RenderWidgetHostHWND");

    EXPECT_TRUE(FindChromePageWindows(tree, kPrefix, list));
    // Frames first, then containers, each pass top window first.
    EXPECT_EQ(list, (std::vector<TWindowId>{inWidget, viaContainer, direct, viaImpl}));
}

TEST(BrowserFinders, FinderByKind) {
    TSimulatedWindowTree tree;
    const TWindowId frame = topLevel(tree, "IEFrame", "Quarn Favorites");
    const TWindowId server = ieTab(tree, frame, "Quarn Favorites");
    tree.AddChild(
        tree.AddChild(topLevel(tree, "Chrome_VistaFrame", "Quarn Favorites"), "Chrome_ContainerWin_0"),
        "Chrome_RenderWidgetHostHWND");
    std::vector<TWindowId> list;
    EXPECT_TRUE(FindPageWindows(bkIE, tree, kPrefix, list));
    EXPECT_EQ(list, std::vector<TWindowId>{server});
    for (int kind : {int(bkStandalone), 0, 6, int(bkFirefox), int(bkOpera)}) {
        std::vector<TWindowId> none;
        EXPECT_FALSE(FindPageWindows(kind, tree, kPrefix, none)) << kind;
        EXPECT_TRUE(none.empty()) << kind;
    }
}

TEST(BrowserFinders, TopLevelBrowserWindowsOfLinuxBrowsers) {
    TSimulatedWindowTree tree;
    struct Case {
        QString cls, title, program;
        int kind; // 0: not found
    };
    const std::vector<Case> cases = {
        {"firefox-esr", "Quarn Favorites — Mozilla Firefox", "/usr/lib/firefox-esr/firefox-esr", bkFirefox},
        {"Chromium", "Quarn Favorites - Chromium", "/usr/lib/chromium/chromium", bkChrome},
        {"Google-chrome", "Quarn Favorites: start - Google Chrome", "", bkChrome},
        {"", "Quarn Favorites - Chromium", "/usr/lib/chromium/chromium", bkChrome}, // known by its program
        {"Opera", "Quarn Favorites - Opera", "", bkOpera},
        {"Chromium", "Other - Chromium", "", 0},
        {"Chromium", "quarn favorites - Chromium", "", 0},
        {"Gedit", "Quarn Favorites.txt", "/usr/bin/gedit", 0},
        {"Chromium", "", "", 0},
    };
    std::vector<TBrowserPageWindow> expected;
    for (const Case& c : cases) {
        const TWindowId w = topLevel(tree, c.cls, c.title, c.program);
        if (c.kind)
            expected.insert(expected.begin(), {w, c.kind});
    }
    std::vector<TBrowserPageWindow> list;
    EXPECT_TRUE(FindTopLevelBrowserPageWindows(tree, kPrefix, list));
    EXPECT_EQ(list, expected);
}
