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
