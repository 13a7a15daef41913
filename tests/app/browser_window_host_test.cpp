#include "app/browser_window_host.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Records the clicks and keys that reach it.
class TRecordingWidget : public QWidget {
public:
    std::vector<QPoint> Clicks;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> Keys;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override { Clicks.push_back(e->position().toPoint()); }
    void keyPressEvent(QKeyEvent* e) override { Keys.emplace_back(e->key(), e->modifiers()); }
};

} // namespace

TEST(StandaloneHostWindows, OwnTopLevelWindowsHostTheFavoritesWindow) {
    TStandaloneHostWindowSystem sys;
    auto host = std::make_unique<QWidget>();
    host->setWindowTitle("Quarn Favorites: standalone");
    host->setGeometry(50, 60, 400, 300);
    host->show();
    auto other = std::make_unique<QWidget>();
    other->setWindowTitle("Something else");
    other->show();

    const auto found = sys.FindTopLevelWindows("Quarn Favorites:");
    ASSERT_EQ(found.size(), 1u);
    IHostWindow& w = *found[0];
    EXPECT_EQ(w.Handle(), TStandaloneHostWindowSystem::HandleOf(host.get()));
    EXPECT_TRUE(w.Alive());
    EXPECT_EQ(w.Title(), "Quarn Favorites: standalone");
    EXPECT_EQ(w.Rect().size(), QSize(400, 300));
    EXPECT_EQ(w.OwnerProcessId(), QCoreApplication::applicationPid());
    EXPECT_EQ(w.TopmostChild(), 0u);

    // The favorites window becomes a child that fills the host and gets what is sent to it.
    auto* guest = new TRecordingWidget;
    guest->setFocusPolicy(Qt::StrongFocus);
    EXPECT_TRUE(sys.PlaceOver(TStandaloneHostWindowSystem::HandleOf(guest), w));
    EXPECT_EQ(guest->parentWidget(), host.get());
    EXPECT_EQ(guest->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(w.TopmostChild(), TStandaloneHostWindowSystem::HandleOf(guest));
    guest->setFocus();
    EXPECT_TRUE(w.PostClick(QPoint(40, 8)));
    EXPECT_TRUE(w.SendKeys({{'T', hkCtrl}, {0x0D, 0}}));
    ASSERT_TRUE(WaitFor([&] { return !guest->Clicks.empty() && guest->Keys.size() == 2; },
                        std::chrono::seconds(10), true));
    EXPECT_EQ(guest->Clicks.front(), QPoint(40, 8));
    EXPECT_EQ(guest->Keys[0].first, Qt::Key_T);
    EXPECT_EQ(guest->Keys[0].second, Qt::ControlModifier);
    EXPECT_EQ(guest->Keys[1].first, Qt::Key_Return);

    // A window that is gone: no answers, nothing placed, and its handle finds nothing.
    const THostWindowHandle handle = w.Handle();
    host.reset();
    EXPECT_FALSE(w.Alive());
    EXPECT_TRUE(w.Title().isEmpty());
    EXPECT_FALSE(w.PostClick(QPoint(1, 1)));
    EXPECT_EQ(sys.Window(handle), nullptr);
    auto loose = std::make_unique<QWidget>();
    EXPECT_FALSE(sys.PlaceOver(TStandaloneHostWindowSystem::HandleOf(loose.get()), w));
}

TEST(BrowserWindowHost, FindsPageWindowsThroughItsWindowSystem) {
    auto owner = std::make_unique<TSimulatedBrowserWindowHost>();
    TSimulatedBrowserWindowHost* sim = owner.get();
    SetBrowserWindowHost(std::move(owner));
    sim->AddWindow({0x51, "Quarn Favorites: one"});
    sim->AddWindow({0x52, "Elsewhere"});
    const auto pages = BrowserWindowHost().FindPageWindows("Quarn Favorites:");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Handle, 0x51u);
    EXPECT_EQ(pages[0].Title, "Quarn Favorites: one");
    EXPECT_EQ(sim->LookupCount(), 1);
    sim->RemoveWindow(0x51);
    EXPECT_TRUE(BrowserWindowHost().FindPageWindows("Quarn Favorites:").empty());
    SetBrowserWindowHost(nullptr);
    // Offscreen there is no X server: the program's own windows are the hosts.
    EXPECT_TRUE(dynamic_cast<TStandaloneHostWindowSystem*>(&BrowserWindowHost().Windows()));
    SetBrowserWindowHost(nullptr);
}
