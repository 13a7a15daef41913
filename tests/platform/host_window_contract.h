#pragma once
// What every host-window system must do, as typed tests over a driver that creates and changes
// windows of "another program" and observes what reaches them. Each implementation's test
// program instantiates the suite with its own driver:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, HostWindowContract, TSimulatedDriver);
#include "platform/host_window.h"
#include "support/wait_for.h"

#include <algorithm>
#include <gtest/gtest.h>

// The interface a driver offers (checked by use):
//   IHostWindowSystem& System();
//   THostWindowHandle Create(const QString& title, const QRect& rect);
//   THostWindowHandle CreateChild(THostWindowHandle parent, const QRect& rect);
//   void SetTitle(THostWindowHandle, const QString&);
//   void SetRect(THostWindowHandle, const QRect&);           // moves and sizes a top-level window
//   void Destroy(THostWindowHandle);
//   std::vector<QPoint> Clicks(THostWindowHandle);          // complete clicks received so far
//   std::vector<THostKeyStroke> Keys(THostWindowHandle);     // key presses received so far
//   int64_t ExpectedPid(); QString ExpectedProgram();        // the owner of created windows
//   THostWindowHandle Owner(THostWindowHandle);              // the window SetOwner made its owner

template <class TDriver> class HostWindowContract : public ::testing::Test {
protected:
    TDriver driver;
    std::vector<THostWindowHandle> Found(const QString& prefix) {
        std::vector<THostWindowHandle> out;
        for (const auto& w : driver.System().FindTopLevelWindows(prefix))
            out.push_back(w->Handle());
        return out;
    }
};
TYPED_TEST_SUITE_P(HostWindowContract);

TYPED_TEST_P(HostWindowContract, FindsTopLevelWindowsByTitlePrefixInStackingOrder) {
    auto& d = this->driver;
    const THostWindowHandle a = d.Create("Quarn Favorites: first", QRect(10, 10, 120, 80));
    const THostWindowHandle b = d.Create("Another page", QRect(20, 20, 120, 80));
    const THostWindowHandle c = d.Create("Quarn Favorites: second", QRect(30, 30, 120, 80));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(this->Found("Quarn Favorites:"), (std::vector<THostWindowHandle>{a, c}));
    EXPECT_TRUE(this->Found("quarn favorites:").empty()); // letter case counts
    d.SetTitle(b, "Quarn Favorites: renamed");
    EXPECT_EQ(this->Found("Quarn Favorites:"), (std::vector<THostWindowHandle>{a, b, c}));
    d.Destroy(a);
    EXPECT_EQ(this->Found("Quarn Favorites:"), (std::vector<THostWindowHandle>{b, c}));
    const auto all = this->Found("");
    EXPECT_TRUE(std::find(all.begin(), all.end(), b) != all.end());
}

TYPED_TEST_P(HostWindowContract, ReportsRectangleTitleAndOwnerWhileAlive) {
    auto& d = this->driver;
    const QRect rect(40, 50, 220, 140);
    const THostWindowHandle h = d.Create("Quarn Favorites: page", rect);
    std::unique_ptr<IHostWindow> w = d.System().Window(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Handle(), h);
    EXPECT_TRUE(w->Alive());
    EXPECT_EQ(w->Rect(), rect);
    EXPECT_FALSE(w->ContentRect().isEmpty());
    EXPECT_TRUE(rect.contains(w->ContentRect()));
    EXPECT_EQ(w->Title(), "Quarn Favorites: page");
    EXPECT_EQ(w->OwnerProcessId(), d.ExpectedPid());
    EXPECT_EQ(w->OwnerProgram(), d.ExpectedProgram());
    d.SetTitle(h, "Quarn Favorites: \u00e9t\u00e9 \u2014 next");
    EXPECT_EQ(w->Title(), QString::fromUtf8("Quarn Favorites: \u00e9t\u00e9 \u2014 next"));

    d.Destroy(h);
    EXPECT_FALSE(w->Alive());
    EXPECT_TRUE(w->Rect().isEmpty());
    EXPECT_TRUE(w->Title().isEmpty());
    EXPECT_FALSE(w->PostClick(QPoint(1, 1)));
    EXPECT_FALSE(w->SendKeys({{'A', 0}}));
    EXPECT_EQ(w->TopmostChild(), 0u);
    EXPECT_EQ(d.System().Window(h), nullptr);
}

TYPED_TEST_P(HostWindowContract, ClicksAndKeysReachTheWindow) {
    auto& d = this->driver;
    const THostWindowHandle h = d.Create("Quarn Favorites: input", QRect(0, 0, 200, 100));
    const THostWindowHandle other = d.Create("Quarn Favorites: other", QRect(0, 0, 200, 100));
    std::unique_ptr<IHostWindow> w = d.System().Window(h);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->PostClick(QPoint(40, 8)));
    ASSERT_TRUE(WaitFor([&] { return !d.Clicks(h).empty(); }, 10000));
    EXPECT_EQ(d.Clicks(h), (std::vector<QPoint>{QPoint(40, 8)}));
    const QVector<THostKeyStroke> keys = {{'T', hkCtrl}, {0x0D, 0}, {'N', hkCtrl | hkShift}, {0x70, hkAlt}};
    EXPECT_TRUE(w->SendKeys(keys));
    ASSERT_TRUE(WaitFor([&] { return d.Keys(h).size() >= size_t(keys.size()); }, 10000));
    EXPECT_EQ(d.Keys(h), std::vector<THostKeyStroke>(keys.begin(), keys.end()));
    EXPECT_TRUE(d.Clicks(other).empty());
    EXPECT_TRUE(d.Keys(other).empty());
}

TYPED_TEST_P(HostWindowContract, TopmostChildIsTheLastOneStacked) {
    auto& d = this->driver;
    const THostWindowHandle h = d.Create("Quarn Favorites: parent", QRect(0, 0, 200, 100));
    std::unique_ptr<IHostWindow> w = d.System().Window(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->TopmostChild(), 0u);
    const THostWindowHandle c1 = d.CreateChild(h, QRect(0, 0, 50, 50));
    const THostWindowHandle c2 = d.CreateChild(h, QRect(10, 10, 50, 50));
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(w->TopmostChild(), c2);
    d.Destroy(c2);
    EXPECT_EQ(w->TopmostChild(), c1);
    // Children are not top-level windows.
    const auto found = this->Found("");
    EXPECT_TRUE(std::find(found.begin(), found.end(), c1) == found.end());
}

TYPED_TEST_P(HostWindowContract, PlacesAWindowOverTheHostsContentArea) {
    auto& d = this->driver;
    const THostWindowHandle guest = d.Create("Favorites window", QRect(0, 0, 60, 40));
    const THostWindowHandle host = d.Create("Quarn Favorites: host", QRect(30, 40, 320, 200));
    std::unique_ptr<IHostWindow> hw = d.System().Window(host);
    ASSERT_TRUE(hw);
    const auto before = this->Found("");
    ASSERT_LT(std::find(before.begin(), before.end(), guest), std::find(before.begin(), before.end(), host));

    EXPECT_TRUE(d.System().PlaceOver(guest, *hw));
    std::unique_ptr<IHostWindow> gw = d.System().Window(guest);
    ASSERT_TRUE(gw);
    EXPECT_TRUE(WaitFor([&] { return gw->Rect() == hw->ContentRect(); }, 10000))
        << "placed at " << gw->Rect().x();
    const auto after = this->Found("");
    EXPECT_GT(std::find(after.begin(), after.end(), guest), std::find(after.begin(), after.end(), host))
        << "the guest is stacked above its host";

    d.Destroy(host);
    EXPECT_FALSE(d.System().PlaceOver(guest, *hw));
    EXPECT_FALSE(d.System().PlaceOver(0xFFFFFFF0u, *gw));
}

TYPED_TEST_P(HostWindowContract, MakesAWindowOwnedByAnotherWithoutMovingIt) {
    auto& d = this->driver;
    const THostWindowHandle guest = d.Create("Settings", QRect(50, 60, 200, 100));
    const THostWindowHandle host = d.Create("Quarn Favorites: host", QRect(30, 40, 320, 200));
    std::unique_ptr<IHostWindow> hw = d.System().Window(host);
    std::unique_ptr<IHostWindow> gw = d.System().Window(guest);
    ASSERT_TRUE(hw);
    ASSERT_TRUE(gw);
    const QRect before = gw->Rect();

    EXPECT_TRUE(d.System().SetOwner(guest, *hw));
    EXPECT_TRUE(WaitFor([&] { return d.Owner(guest) == host; }, 10000));
    EXPECT_EQ(gw->Rect(), before) << "the guest stays where it is";

    d.Destroy(host);
    EXPECT_FALSE(d.System().SetOwner(guest, *hw));
}

TYPED_TEST_P(HostWindowContract, AReportedPageAreaStaysWithItsWindow) {
    auto& d = this->driver;
    IHostWindowSystem& system = d.System();
    const THostWindowHandle a = d.Create("Quarn Favorites: page", QRect(100, 50, 600, 400));
    const THostWindowHandle b = d.Create("Another page", QRect(300, 100, 600, 400));
    ASSERT_TRUE(a && b);
    std::unique_ptr<IHostWindow> wa = system.Window(a), wb = system.Window(b);
    ASSERT_TRUE(wa && wb);
    // A viewport that lies in no window (larger than any) is refused.
    EXPECT_FALSE(system.ReportPageArea(QRect(90, 40, 900, 700), QRect(90, 40, 900, 700)));
    // The page of a: its viewport below the toolbars, inside a frame of 4 pixels.
    const QRect page(104, 140, 592, 306);
    ASSERT_TRUE(system.ReportPageArea(page, QRect(100, 50, 600, 400)));
    EXPECT_EQ(wa->ContentRect(), page);
    EXPECT_TRUE(wa->ContentKnown());
    EXPECT_NE(wb->ContentRect(), page);
    // a moves and grows: the page keeps its distances from the window's edges.
    d.SetRect(a, QRect(150, 80, 700, 500));
    EXPECT_TRUE(WaitFor([&] { return wa->ContentRect() == QRect(154, 170, 692, 406); }, 10000))
        << wa->ContentRect().x() << "," << wa->ContentRect().y() << " " << wa->ContentRect().width() << "x"
        << wa->ContentRect().height();
    // A viewport inside both windows goes to the one whose rectangle the page reported.
    ASSERT_TRUE(system.ReportPageArea(QRect(310, 200, 500, 250), QRect(300, 100, 600, 400)));
    EXPECT_EQ(wb->ContentRect(), QRect(310, 200, 500, 250));
    EXPECT_EQ(wa->ContentRect(), QRect(154, 170, 692, 406));
}

// Two browser windows with one rectangle (both maximised): the page that reports is the one on
// top, the one a person sees; the window below does not take its area.
TYPED_TEST_P(HostWindowContract, AReportOfEqualWindowsGoesToTheTopOne) {
    auto& d = this->driver;
    IHostWindowSystem& system = d.System();
    const QRect rect(100, 50, 600, 400);
    const THostWindowHandle below = d.Create("Quarn Favorites: page", rect);
    const THostWindowHandle top = d.Create("Quarn Favorites: page", rect);
    ASSERT_TRUE(below && top);
    std::unique_ptr<IHostWindow> wBelow = system.Window(below), wTop = system.Window(top);
    ASSERT_TRUE(wBelow && wTop);
    const QRect page(100, 85, 600, 365);
    ASSERT_TRUE(system.ReportPageArea(page, rect));
    EXPECT_EQ(wTop->ContentRect(), page);
    EXPECT_TRUE(wTop->ContentKnown());
    EXPECT_NE(wBelow->ContentRect(), page);
}

REGISTER_TYPED_TEST_SUITE_P(HostWindowContract, AReportedPageAreaStaysWithItsWindow,
                            AReportOfEqualWindowsGoesToTheTopOne,
                            FindsTopLevelWindowsByTitlePrefixInStackingOrder,
                            ReportsRectangleTitleAndOwnerWhileAlive, ClicksAndKeysReachTheWindow,
                            TopmostChildIsTheLastOneStacked, PlacesAWindowOverTheHostsContentArea,
                            MakesAWindowOwnedByAnotherWithoutMovingIt);
