#include "host_window_contract.h"
#include "platform/host_window.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

class TSimulatedDriver {
public:
    IHostWindowSystem& System() { return FSystem; }
    THostWindowHandle Create(const QString& title, const QRect& rect) {
        TSimulatedWindow w;
        w.Title = title;
        w.Rect = rect;
        w.ProcessId = ExpectedPid();
        w.Program = ExpectedProgram();
        return FSystem.AddWindow(w);
    }
    THostWindowHandle CreateChild(THostWindowHandle parent, const QRect& rect) {
        TSimulatedWindow w;
        w.Parent = parent;
        w.Rect = rect;
        return FSystem.AddWindow(w);
    }
    void SetTitle(THostWindowHandle h, const QString& title) { FSystem.SetTitle(h, title); }
    void SetRect(THostWindowHandle h, const QRect& rect) { FSystem.SetRect(h, rect); }
    void Destroy(THostWindowHandle h) { FSystem.CloseWindow(h); }
    std::vector<QPoint> Clicks(THostWindowHandle h) { return FSystem.Clicks(h); }
    std::vector<THostKeyStroke> Keys(THostWindowHandle h) { return FSystem.Keys(h); }
    int64_t ExpectedPid() { return 4242; }
    QString ExpectedProgram() { return QStringLiteral("/usr/lib/firefox-esr/firefox-esr"); }
    THostWindowHandle Owner(THostWindowHandle h) { return FSystem.OwnerOf(h); }

    TSimulatedHostWindowSystem FSystem;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, HostWindowContract, TSimulatedDriver);

TEST(SimulatedHostWindows, ContentAreaHandlesAndLookupsAreTheTestsToSet) {
    TSimulatedHostWindowSystem sys;
    TSimulatedWindow browser;
    browser.Handle = 77;
    browser.Title = "Quarn Favorites: x";
    browser.Rect = QRect(0, 0, 800, 600);
    browser.Content = QRect(0, 90, 800, 510);
    EXPECT_EQ(sys.AddWindow(browser), 77u);
    EXPECT_EQ(sys.AddWindow(browser), 0u); // the handle is taken
    TSimulatedWindow orphan;
    orphan.Parent = 999;
    EXPECT_EQ(sys.AddWindow(orphan), 0u); // no such parent
    const THostWindowHandle child = sys.AddWindow({0, 77, QString(), QRect(0, 90, 800, 510), {}, 0, {}});
    const THostWindowHandle guest = sys.AddWindow({0, 0, "Favorites", QRect(0, 0, 10, 10), {}, 0, {}});
    auto host = sys.Window(77);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->ContentRect(), QRect(0, 90, 800, 510));
    EXPECT_TRUE(sys.PlaceOver(guest, *host));
    EXPECT_EQ(sys.Placement(guest), QRect(0, 90, 800, 510));
    EXPECT_EQ(sys.PlacedOver(guest), 77u);
    const int before = sys.LookupCount();
    (void)sys.FindTopLevelWindows("Quarn");
    EXPECT_EQ(sys.LookupCount(), before + 1);
    sys.CloseWindow(77); // its children go with it
    EXPECT_EQ(sys.Window(child), nullptr);
    EXPECT_TRUE(sys.Window(guest));
}

namespace {

std::map<QString, QString> PageParams(const QString& query) {
    std::map<QString, QString> params;
    for (const QString& pair : query.split('&', Qt::SkipEmptyParts))
        params[pair.section('=', 0, 0)] = QUrl::fromPercentEncoding(pair.section('=', 1).toUtf8());
    return params;
}

} // namespace

TEST(PageAreaReport, TheViewportOnTheScreenAsEachBrowserReportsIt) {
    // What the favorites page reported under Xvfb (a screen of 1280 x 800), and where the browsers
    // drew it, at page zooms and screen scales: Firefox gives everything in CSS pixels, Chromium
    // its window and the screen in its own scaled pixels and the viewport in CSS pixels.
    const std::vector<QSize> screen{QSize(1280, 800)};
    const struct {
        const char* Browser;
        QString Query;
        QRect Area;
    } cases[] = {
        {"Chromium without a window manager (its infobar above the page)",
         "sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1&scw=1280&sch=800", QRect(40, 173, 1100, 577)},
        {"Chromium under openbox (a frame of 4 pixels)",
         "sx=40&sy=30&ow=1100&oh=720&iw=1092&ih=573&dpr=1&scw=1280&sch=800", QRect(44, 173, 1092, 573)},
        {"Chromium of a page that does not tell the screen",
         "sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1", QRect(40, 173, 1100, 577)},
        {"Chromium zoomed to 125 %", "sx=0&sy=0&ow=1000&oh=700&iw=800&ih=480&dpr=1.25&scw=1280&sch=800",
         QRect(0, 100, 1000, 600)},
        {"Chromium at a screen scale of 1.5",
         "sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1.5&scw=853&sch=533", QRect(60, 260, 1650, 865)},
        {"Chromium at a screen scale of 1.5 zoomed to 125 %",
         "sx=40&sy=30&ow=1100&oh=720&iw=880&ih=462&dpr=1.875&scw=853&sch=533", QRect(60, 259, 1650, 866)},
        {"Chromium past the screen's top left corner",
         "sx=-40&sy=-30&ow=1100&oh=720&iw=1100&ih=577&dpr=1&scw=1280&sch=800", QRect(-40, 113, 1100, 577)},
        {"Firefox under openbox (outer rectangle with the title bar)",
         "sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&mx=1&my=105&scw=1280&sch=800",
         QRect(1, 105, 1098, 610)},
        {"Firefox zoomed to 150 %", "sx=0&sy=0&ow=733&oh=480&iw=600&ih=400&dpr=1.5&mx=10&my=60",
         QRect(15, 90, 900, 600)},
        {"Firefox zoomed to 133 %",
         "sx=0&sy=0&ow=846&oh=554&iw=843&ih=487&dpr=1.3043478260869565&scw=981&sch=613&mx=0&my=65."
         "16666412353516",
         QRect(0, 85, 1100, 635)},
        {"Firefox at a screen scale of 1.5 zoomed to 133 % under openbox (its window a little narrower "
         "than its viewport)",
         "sx=20&sy=14&ow=616&oh=382&iw=620&ih=306&dpr=1.935483870967742&scw=661&sch=413&mx=20.66666603088379&"
         "my=89.9000015258789",
         QRect(40, 174, 1200, 592)},
        {"Firefox past the screen's top left corner",
         "sx=-8&sy=-20&ow=1100&oh=720&iw=1100&ih=635&dpr=1&mx=-8&my=65", QRect(-8, 65, 1100, 635)},
    };
    for (const auto& c : cases) {
        TPageAreaReport report;
        QString why;
        ASSERT_TRUE(ParsePageAreaReport(PageParams(c.Query), report, why))
            << c.Browser << ": " << why.toStdString();
        EXPECT_EQ(PageAreaOnScreen(report, PageOuterScale(report, screen)), c.Area) << c.Browser;
    }
}

TEST(PageAreaReport, ChromiumsScreenScaleComesFromTheScreenItsPageSees) {
    const auto scale = [](const char* query, const std::vector<QSize>& screens) {
        TPageAreaReport report;
        QString why;
        EXPECT_TRUE(ParsePageAreaReport(PageParams(QString::fromLatin1(query)), report, why)) << query;
        return PageOuterScale(report, screens);
    };
    const char* const atOneAndAHalf = "sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1.5&scw=853&sch=533";
    EXPECT_DOUBLE_EQ(scale(atOneAndAHalf, {QSize(1280, 800)}), 1.5);
    // Two screens: the one whose size the page's matches.
    EXPECT_DOUBLE_EQ(scale(atOneAndAHalf, {QSize(1920, 1080), QSize(1280, 800)}), 1.5);
    // A screen of another shape matches at no scale: 1.
    EXPECT_DOUBLE_EQ(scale(atOneAndAHalf, {QSize(1920, 1080)}), 1.0);
    // Two screens of one shape: the scale nearest the viewport's own ratio (1280 x 720 at 1 and
    // 1920 x 1080 at 1.5 both show 1280 x 720 to a page).
    EXPECT_DOUBLE_EQ(scale("sx=0&sy=0&ow=1000&oh=700&iw=1000&ih=557&dpr=1.5&scw=1280&sch=720",
                           {QSize(1280, 720), QSize(1920, 1080)}),
                     1.5);
    EXPECT_DOUBLE_EQ(scale("sx=0&sy=0&ow=1000&oh=700&iw=1000&ih=557&dpr=1&scw=1280&sch=720",
                           {QSize(1280, 720), QSize(1920, 1080)}),
                     1.0);
    // A scale of dots per inch (110 / 96) is taken as it is.
    EXPECT_DOUBLE_EQ(
        scale("sx=0&sy=0&ow=1000&oh=700&iw=1000&ih=557&dpr=1.1458333&scw=1117&sch=698", {QSize(1280, 800)}),
        110.0 / 96);
    // Firefox: its pixel ratio, whatever the screens.
    EXPECT_DOUBLE_EQ(
        scale("sx=0&sy=0&ow=846&oh=554&iw=843&ih=487&dpr=1.3&mx=0&my=65&scw=981&sch=613", {QSize(1280, 800)}),
        1.3);
    // Chromium's viewport larger than its window once both are in screen pixels: no area.
    TPageAreaReport report;
    QString why;
    ASSERT_TRUE(ParsePageAreaReport(
        PageParams("sx=40&sy=30&ow=1100&oh=720&iw=1000&ih=577&dpr=2&scw=1280&sch=800"), report, why));
    EXPECT_TRUE(PageAreaOnScreen(report, PageOuterScale(report, {QSize(1280, 800)})).isEmpty());
}

TEST(PageAreaReport, ThePageTellsWhetherItHasTheKeyboardAndWhichPageItIs) {
    const struct {
        const char* Query;
        int Keyboard;
        const char* Page;
        int Shown;
        int Losses;
        TPageKey Key; // the last key it saw released
    } cases[] = {
        {"sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1&kf=1", 1, "", -1, -1, {}},
        {"sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1&kf=0&pg=m2x9abc&vis=1&kl=3",
         0,
         "m2x9abc",
         1,
         3,
         {}},
        {"sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1&kf=0&pg=Z0&vis=0&kl=0", 0, "Z0", 0, 0, {}},
        {"sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1&kf=1&pg=Z0&vis=1&kl=0&kn=4&kc=61&km=3",
         1,
         "Z0",
         1,
         0,
         {4, 61, hkShift | hkCtrl}},
        {"sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1&kf=1&kn=0&kc=0&km=0", 1, "", -1, -1, {0, 0, 0}},
        // Typed in the page: 5 keys, the last three "b", Backspace, Enter.
        {"sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1&kf=1&kn=5&kc=13&km=0&kd=1&kt=5&kx=b%08%0D",
         1,
         "",
         -1,
         -1,
         {5, 13, 0, true, 5, QStringLiteral("b\b\r")}},
        {"sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1", -1, "", -1, -1, {}}, // a page that does not tell
    };
    for (const auto& c : cases) {
        TPageAreaReport report;
        QString why;
        ASSERT_TRUE(ParsePageAreaReport(PageParams(QString::fromLatin1(c.Query)), report, why)) << c.Query;
        EXPECT_EQ(report.Keyboard, c.Keyboard) << c.Query;
        EXPECT_EQ(report.Page, QString::fromLatin1(c.Page)) << c.Query;
        EXPECT_EQ(report.Shown, c.Shown) << c.Query;
        EXPECT_EQ(report.Losses, c.Losses) << c.Query;
        EXPECT_EQ(report.Key, c.Key) << c.Query;
    }
}

// Empty: refused only for a size of 0, as a browser window that is still being made reports.
TEST(PageAreaReport, ABadReportIsRefused) {
    const struct {
        const char* Query;
        bool Empty;
    } bad[] = {
        {"sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1", false},                 // no screenX
        {"sx=abc&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1", false},          // no number
        {"sx=nan&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1", false},          // not finite
        {"sx=40&sy=30&ow=1100&oh=720&iw=-1100&ih=577&dpr=1", false},          // negative size
        {"sx=40&sy=30&ow=-1100&oh=720&iw=1100&ih=577&dpr=1", false},          // negative window
        {"sx=-40000&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1", false},       // beyond any screen
        {"sx=0&sy=0&ow=1100&oh=720&iw=1300&ih=610&dpr=1&mx=1&my=105", false}, // wider than its window
        {"sx=0&sy=0&ow=846&oh=554&iw=843&ih=600&dpr=1.3&mx=0&my=65", false},  // taller, zoomed
        {"sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=0", false},           // no scale
        {"sx=40&sy=30&ow=1100&oh=720&iw=0&ih=577&dpr=1", true},               // empty viewport
        {"sx=0&sy=0&ow=0&oh=0&iw=0&ih=0&dpr=1&mx=0&my=0", true},              // a window being made
        {"sx=40&sy=30&ow=1e9&oh=720&iw=1100&ih=577&dpr=1", false},            // beyond any screen
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&mx=1", false},        // half of Firefox's position
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&scw=1280", false},    // half of the screen
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&scw=1280&sch=-800", false}, // a negative screen
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kf=yes", false},   // keyboard neither 0 nor 1
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kf=", false},      // keyboard empty
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&pg=", false},      // a page without a name
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&pg=a%3Cb", false}, // not a name
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&pg=abcdefghijklmnopqrstuvwxyz0123456",
         false},                                                                   // too long
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&vis=2", false},            // shown neither 0 nor 1
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kl=-1", false},            // a negative count
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kl=x", false},             // no count
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kn=-1&kc=48&km=2", false}, // a negative count of keys
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kn=1&km=2", false},        // a key without its code
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kn=1&kc=48&km=8", false},  // no modifiers
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kn=1&kc=99999&km=0", false}, // no key code
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kn=1&kc=48&km=0&kd=2",
         false},                                                             // pressed neither 0 nor 1
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kt=-1", false},      // a negative count of typed keys
        {"sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&kt=1&kx=ab", false}, // more typed than counted
    };
    for (const auto& c : bad) {
        TPageAreaReport report;
        QString why;
        bool empty = !c.Empty;
        EXPECT_FALSE(ParsePageAreaReport(PageParams(QString::fromLatin1(c.Query)), report, why, &empty))
            << c.Query;
        EXPECT_FALSE(why.isEmpty()) << c.Query;
        EXPECT_EQ(empty, c.Empty) << c.Query;
    }
}

// The last key a page saw released is the shown page's own, and it is told at the report that first
// brought it: the same key told again in the page's reports every moment is no new key.
TEST(PageKeyboardMemory, TheShownPagesLastKeyIsToldWhenItFirstCame) {
    TPageKeyboardMemory memory;
    QString page;
    TPageKey key;
    int64_t toldMs = -1;
    EXPECT_FALSE(memory.ShownKey(page, key, toldMs));
    memory.Report("a", true, true, 0, true, 100, TPageKey{0, 0, 0});
    memory.Report("a", true, true, 0, true, 200, TPageKey{1, 48, hkCtrl});
    memory.Report("a", true, true, 0, true, 300, TPageKey{1, 48, hkCtrl});
    ASSERT_TRUE(memory.ShownKey(page, key, toldMs));
    EXPECT_EQ(page, QString("a"));
    EXPECT_EQ(key, (TPageKey{1, 48, hkCtrl}));
    EXPECT_EQ(toldMs, 200);
    // A tab at the back that saw a key: not the shown page's.
    memory.Report("b", false, false, 0, true, 400, TPageKey{5, 27, 0});
    ASSERT_TRUE(memory.ShownKey(page, key, toldMs));
    EXPECT_EQ(page, QString("a"));
    EXPECT_EQ(toldMs, 200);
    // That tab comes to the front: its key, told when it came.
    memory.Report("b", true, true, 0, true, 500, TPageKey{5, 27, 0});
    ASSERT_TRUE(memory.ShownKey(page, key, toldMs));
    EXPECT_EQ(page, QString("b"));
    EXPECT_EQ(key.Code, 27);
    EXPECT_EQ(toldMs, 400);
}
