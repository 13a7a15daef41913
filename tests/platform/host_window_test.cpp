#include "host_window_contract.h"
#include "platform/host_window.h"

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
        params[pair.section('=', 0, 0)] = pair.section('=', 1);
    return params;
}

} // namespace

TEST(PageAreaReport, TheViewportOnTheScreenAsEachBrowserReportsIt) {
    // What the favorites page reported under Xvfb, and where the browsers drew it.
    const struct {
        const char* Browser;
        QString Query;
        QRect Area;
    } cases[] = {
        {"Chromium without a window manager (its infobar above the page)",
         "sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1", QRect(40, 173, 1100, 577)},
        {"Chromium under openbox (a frame of 4 pixels)", "sx=40&sy=30&ow=1100&oh=720&iw=1092&ih=573&dpr=1",
         QRect(44, 173, 1092, 573)},
        {"Chromium zoomed to 125 %", "sx=0&sy=0&ow=1000&oh=700&iw=800&ih=480&dpr=1.25",
         QRect(0, 100, 1000, 600)},
        {"Firefox under openbox (outer rectangle with the title bar)",
         "sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&mx=1&my=105", QRect(1, 105, 1098, 610)},
        {"Firefox zoomed to 150 %", "sx=0&sy=0&ow=1100&oh=720&iw=600&ih=400&dpr=1.5&mx=10&my=60",
         QRect(15, 90, 900, 600)},
    };
    for (const auto& c : cases) {
        TPageAreaReport report;
        QString why;
        ASSERT_TRUE(ParsePageAreaReport(PageParams(c.Query), report, why))
            << c.Browser << ": " << why.toStdString();
        EXPECT_EQ(PageAreaOnScreen(report), c.Area) << c.Browser;
    }
}

TEST(PageAreaReport, ABadReportIsRefused) {
    const char* const bad[] = {
        "sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1",                  // no screenX
        "sx=abc&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1",           // no number
        "sx=nan&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1",           // not finite
        "sx=-40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=1",           // negative
        "sx=40&sy=30&ow=1100&oh=720&iw=-1100&ih=577&dpr=1",           // negative size
        "sx=40&sy=30&ow=1100&oh=720&iw=1300&ih=577&dpr=1",            // wider than its window
        "sx=40&sy=30&ow=1100&oh=720&iw=1000&ih=577&dpr=2",            // wider once scaled
        "sx=40&sy=30&ow=1100&oh=720&iw=1100&ih=577&dpr=0",            // no scale
        "sx=40&sy=30&ow=1100&oh=720&iw=0&ih=577&dpr=1",               // empty
        "sx=40&sy=30&ow=1e9&oh=720&iw=1100&ih=577&dpr=1",             // beyond any screen
        "sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&mx=1",         // half of Firefox's position
        "sx=0&sy=0&ow=1100&oh=720&iw=1098&ih=610&dpr=1&mx=1&my=-105", // negative position
    };
    for (const char* query : bad) {
        TPageAreaReport report;
        QString why;
        EXPECT_FALSE(ParsePageAreaReport(PageParams(QString::fromLatin1(query)), report, why)) << query;
        EXPECT_FALSE(why.isEmpty()) << query;
    }
}
