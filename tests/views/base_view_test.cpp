// The base view and its loader: filling in order, merging a changed list without recreating the
// controls of unchanged items, the visible rectangle the load gets, quick reloads, a view freed
// while it loads, wheel routing and reloads of an inactive view.
#include "common/proptree/skin_properties.h"
#include "common/proptree/skin_storage.h"
#include "platform/window_messages.h"
#include "support/ui_test_support.h"
#include "support/wait_for.h"
#include "ui/forms.h"
#include "views/base_view.h"
#include "views/item_control.h"

#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct TSourceItem {
    TGUID ID;
    TRect Rect;
};

// A view over a list the test changes. Its load can be held at a gate until the test opens it or
// the loader is stopped.
class TTestView : public TBaseView {
public:
    using TBaseView::TBaseView;
    ~TTestView() override {
        OpenGate(); // a load held past its stop ends too
        StopLoaders();
    }

    void SetSource(std::vector<TSourceItem> items, int contentWidth = 400, int contentHeight = 400) {
        std::lock_guard lock(FMutex);
        FSource = std::move(items);
        FContentWidth = contentWidth;
        FContentHeight = contentHeight;
    }
    void HoldNextLoad() {
        std::lock_guard lock(FMutex);
        FHold = true;
    }
    // The next load waits for the gate alone, also once its loader was stopped: a load inside one
    // long call that looks at no stop request.
    void HoldNextLoadPastStop() {
        std::lock_guard lock(FMutex);
        FHold = true;
        FHoldPastStop = true;
    }
    void OpenGate() {
        std::lock_guard lock(FMutex);
        FGateOpen = true;
    }
    bool LoadHeld() {
        std::lock_guard lock(FMutex);
        return FHeld;
    }
    std::vector<TRect> LoadRects() {
        std::lock_guard lock(FMutex);
        return FLoadRects;
    }

    // The loader's next content size waits at its own gate, as a slow count in the database would.
    void HoldNextSize() {
        std::lock_guard lock(FMutex);
        FHoldSize = true;
        FSizeGateOpen = false;
    }
    void OpenSizeGate() {
        std::lock_guard lock(FMutex);
        FSizeGateOpen = true;
    }
    bool SizeHeld() {
        std::lock_guard lock(FMutex);
        return FSizeHeld;
    }
    void CalcContentSize(int, int, int& cw, int& ch) override {
        std::unique_lock lock(FMutex);
        if (FHoldSize && QThread::currentThread() != QCoreApplication::instance()->thread()) {
            FHoldSize = false;
            FSizeHeld = true;
            while (!FSizeGateOpen) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
            }
        }
        cw = FContentWidth;
        ch = FContentHeight;
    }
    void LoadItems(TViewItems& items, const TRect& visible, const std::function<bool()>& cancelled) override {
        std::vector<TSourceItem> source;
        bool hold = false, pastStop = false;
        {
            std::lock_guard lock(FMutex);
            FLoadRects.push_back(visible);
            source = FSource;
            hold = FHold;
            pastStop = FHoldPastStop;
            FHold = FHoldPastStop = false;
            if (hold) {
                FHeld = true;
                FGateOpen = false;
            }
        }
        // A held load waits for the gate or for its loader to be stopped.
        while (hold && (pastStop || !cancelled())) {
            {
                std::lock_guard lock(FMutex);
                if (FGateOpen)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const TSourceItem& s : source) {
            TViewItem* item = items.Add();
            item->ID = s.ID;
            item->Left = s.Rect.Left;
            item->Top = s.Rect.Top;
            item->Width = s.Rect.Width();
            item->Height = s.Rect.Height();
        }
    }
    // With FirstScreen, the items that meet the visible rectangle are loaded first on their own.
    bool FirstScreen = false;
    bool LoadFirstScreen(TViewItems& items, const TRect& visible, const std::function<bool()>&) override {
        if (!FirstScreen)
            return false;
        std::lock_guard lock(FMutex);
        for (const TSourceItem& s : FSource)
            if (s.Rect.Left < visible.Right && s.Rect.Right > visible.Left && s.Rect.Top < visible.Bottom &&
                s.Rect.Bottom > visible.Top) {
                TViewItem* item = items.Add();
                item->ID = s.ID;
                item->Left = s.Rect.Left;
                item->Top = s.Rect.Top;
                item->Width = s.Rect.Width();
                item->Height = s.Rect.Height();
            }
        return true;
    }
    TControl* CreateItemControl(TViewItem* item, TWinControl* parent) override {
        auto* c = new TBaseViewItemControl(parent);
        c->Item = item;
        c->OnGetOptionImage = [](int, int) -> const QImage* { return nullptr; };
        c->AddOptionButton(1, "one");
        c->AddOptionButton(5, "five");
        c->OnMouseWheel = [this](TControl*, TShiftState, int, QPoint, bool& handled) {
            handled = ConsumeWheel;
            if (auto hook = OnTileWheel)
                hook(); // last: it may free the view, and with it this handler
        };
        return c;
    }
    bool ConsumeWheel = false;
    std::function<void()> OnTileWheel;
    QString HintPrefix = "Option";
    void GetOptionHint(int id, QString& hint) override { hint = QString("%1 %2").arg(HintPrefix).arg(id); }
    bool Grid = false; // Relayout places item i at (100 i, 0)
    void PlaceItem(TViewItem* item, int index) override {
        if (Grid) {
            item->Left = index * 100;
            item->Top = 0;
        }
    }

private:
    std::mutex FMutex;
    std::vector<TSourceItem> FSource;
    int FContentWidth = 400, FContentHeight = 400;
    bool FHold = false, FHoldPastStop = false, FHeld = false, FGateOpen = false;
    bool FHoldSize = false, FSizeHeld = false, FSizeGateOpen = false;
    std::vector<TRect> FLoadRects;
};

TGUID Id(int n) {
    TGUID g;
    g.D1 = uint32_t(n);
    return g;
}

TSourceItem Tile(int n, int left, int top) {
    return {Id(n), Bounds(left, top, 100, 100)};
}

struct BaseView : ::testing::Test {
    std::unique_ptr<TForm> form;
    TTestView* view = nullptr;
    void SetUp() override {
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 321, 221);
        view = new TTestView(form.get());
        view->SetBounds(0, 0, 301, 201); // scroller 300 x 200
        form->Show();
    }
    // Waits until the view has no loader running and its result (if any) was applied: a loader
    // posts its result before it counts as finished.
    bool Settled() {
        const bool ended =
            WaitFor([&] { return !view->Loader->Current || view->Loader->Current->Finished(); });
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return ended;
    }
    std::vector<int> ShownIds() {
        std::vector<int> ids;
        for (const auto& item : view->Items->List)
            ids.push_back(int(item->ID.D1));
        return ids;
    }
    TControl* ControlOf(int n) {
        const int i = view->Items->IndexOfID(Id(n));
        return i < 0 ? nullptr : view->Items->Get(i)->Control();
    }
};

TEST_F(BaseView, FillsInOrderAndPlacesTheControls) {
    view->SetSource({Tile(1, 0, 0), Tile(2, 100, 0), Tile(3, 0, 100)}, 300, 600);
    view->Activate();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3}));
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        TControl* c = ControlOf(n);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Parent(), view->ItemsParent);
        EXPECT_EQ(c->BoundsRect(), view->Items->Get(view->Items->IndexOfID(Id(n)))->BoundsRect());
    }
    // The scroll range is the content size plus one.
    EXPECT_EQ(view->ExtentMarker->Left(), 301);
    EXPECT_EQ(view->ExtentMarker->Top(), 601);
    EXPECT_TRUE(view->Scroller->VertScrollBar().IsScrollBarVisible());
}

TEST_F(BaseView, ChangedListMergesWithoutRecreatingUnchangedControls) {
    view->SetSource({Tile(1, 0, 0), Tile(2, 100, 0), Tile(3, 200, 0)});
    view->Activate();
    ASSERT_TRUE(Settled());
    TControl* one = ControlOf(1);
    TControl* three = ControlOf(3);
    std::weak_ptr<bool> twoAlive = ControlOf(2)->Alive();

    // 2 goes, 3 moves, 4 comes.
    view->SetSource({Tile(1, 0, 0), Tile(4, 100, 0), Tile(3, 0, 100)});
    view->Reload();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ShownIds(), (std::vector<int>{1, 3, 4})); // new items go to the end of the list
    EXPECT_EQ(ControlOf(1), one);
    EXPECT_EQ(ControlOf(3), three);
    EXPECT_EQ(three->BoundsRect(), Bounds(0, 100, 100, 100));
    EXPECT_TRUE(twoAlive.expired());
    ASSERT_NE(ControlOf(4), nullptr);
    EXPECT_EQ(ControlOf(4)->BoundsRect(), Bounds(100, 0, 100, 100));
}

TEST_F(BaseView, SameItemsApplyOnlyWhenTheirOrderChanged) {
    view->SetSource({Tile(1, 0, 0), Tile(2, 100, 0)});
    view->Activate();
    ASSERT_TRUE(Settled());
    TControl* one = ControlOf(1);
    TControl* two = ControlOf(2);
    // Moved by hand: a reload that applied anything would put it back.
    one->SetBounds(250, 150, 100, 100);

    view->Reload(); // the same items in the same places: nothing is applied
    ASSERT_TRUE(Settled());
    EXPECT_EQ(one->BoundsRect(), Bounds(250, 150, 100, 100));

    view->SetSource({Tile(2, 100, 0), Tile(1, 0, 0)}); // the same items in another order
    view->Reload();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ControlOf(1), one);
    EXPECT_EQ(ControlOf(2), two);
    EXPECT_EQ(one->BoundsRect(), Bounds(0, 0, 100, 100));
}

TEST_F(BaseView, ContentShrunkBelowTheVisibleAreaMovesTheLoadRectangleUp) {
    std::vector<TSourceItem> many;
    for (int i = 0; i < 10; ++i)
        many.push_back(Tile(i + 1, 0, i * 100));
    view->SetSource(many, 300, 1000);
    view->Activate();
    ASSERT_TRUE(Settled());
    view->Scroller->VertScrollBar().SetPosition(300);
    const TRect visible = view->GetVisibleRect();
    ASSERT_EQ(visible.Top, 300);

    view->SetSource({Tile(1, 0, 0), Tile(2, 0, 100)}, 300, 350);
    view->Reload();
    ASSERT_TRUE(Settled());
    const TRect loaded = view->LoadRects().back();
    EXPECT_EQ(loaded.Bottom, 351);
    EXPECT_EQ(loaded.Height(), visible.Height());
    EXPECT_EQ(loaded.Left, visible.Left);

    // Content that still reaches below the visible area leaves the rectangle as it is.
    const TRect before = view->GetVisibleRect();
    view->SetSource(many, 300, 1000);
    view->Reload();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(view->LoadRects().back(), before);
}

TEST_F(BaseView, QuickReloadsParkTheStoppedLoaderAndNeverApplyItsResult) {
    view->SetSource({Tile(1, 0, 0)});
    // (A load that left at the stop could end before the stop looks, and be freed at once.)
    view->HoldNextLoadPastStop();
    view->Activate();
    ASSERT_TRUE(WaitFor([&] { return view->LoadHeld(); }));
    TDataLoaderThread* first = view->Loader->Current.get();

    view->SetSource({Tile(2, 0, 0), Tile(3, 100, 0)});
    view->Reload(); // the held loader is stopped but still inside its load: parked
    ASSERT_EQ(view->Loader->FinishingCount(), 1);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ShownIds(), (std::vector<int>{2, 3}));

    // The stopped loader ends without applying its list.
    view->OpenGate();
    ASSERT_TRUE(WaitFor([&] { return first->Finished(); }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ShownIds(), (std::vector<int>{2, 3}));
    view->Reload(); // sweeps the ended loader
    ASSERT_TRUE(Settled());
    EXPECT_EQ(view->Loader->FinishingCount(), 0);
    EXPECT_EQ(ShownIds(), (std::vector<int>{2, 3}));
}

TEST_F(BaseView, TheMainThreadTakesTheItemsWhileTheLoaderWorksOutTheContentSize) {
    view->SetSource({Tile(1, 0, 0)});
    view->Activate();
    ASSERT_TRUE(Settled());
    view->SetSource({Tile(1, 0, 0), Tile(2, 100, 0)});
    view->HoldNextSize();
    view->Reload();
    ASSERT_TRUE(WaitFor([&] { return view->SizeHeld(); }));
    // A watchdog opens the gate after a generous limit, so that a loader that held the lock
    // across the size makes this test fail instead of hang.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> openedByWatchdog{false};
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
            openedByWatchdog = true;
            view->OpenSizeGate();
        }
    });
    // What a drag-over, a wheel or a relayout does on the main thread.
    view->Items->Lock();
    const int count = view->Items->Count();
    view->Items->Unlock();
    view->Relayout();
    const bool tookItWhileTheSizeWasPending = !openedByWatchdog;
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    view->OpenSizeGate();
    EXPECT_TRUE(tookItWhileTheSizeWasPending);
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2}));
}

TEST_F(BaseView, ViewFreedWhileItsLoaderRunsOrItsResultIsOnItsWay) {
    // Freed while the load is still running: the destructor stops the loader and waits for it.
    view->SetSource({Tile(1, 0, 0)});
    view->HoldNextLoad();
    view->Activate();
    ASSERT_TRUE(WaitFor([&] { return view->LoadHeld(); }));
    delete view;
    view = nullptr;
    QCoreApplication::processEvents();

    // Freed after the loader posted its list but before the main thread took it.
    view = new TTestView(form.get());
    view->SetBounds(0, 0, 301, 201);
    view->SetSource({Tile(1, 0, 0), Tile(2, 100, 0)});
    view->Activate();
    TDataLoaderThread* loader = view->Loader->Current.get();
    ASSERT_TRUE(WaitFor([&] { return loader->Finished(); })); // no events handled meanwhile
    ASSERT_NE(loader->NewItems, nullptr);
    delete view;
    view = nullptr;
    QCoreApplication::processEvents(); // the posted result finds no view
    EXPECT_EQ(form->ControlCount(), 0);
}

TEST_F(BaseView, DeactivatedViewDropsItsItemsAndARunningLoad) {
    view->SetSource({Tile(1, 0, 0)});
    view->Activate();
    ASSERT_TRUE(Settled());
    view->SetSource({Tile(1, 0, 0), Tile(2, 100, 0)});
    view->HoldNextLoad();
    view->Reload();
    ASSERT_TRUE(WaitFor([&] { return view->LoadHeld(); }));
    TDataLoaderThread* running = view->Loader->Current.get();
    view->Deactivate();
    EXPECT_EQ(view->Items->Count(), 0);
    view->OpenGate();
    ASSERT_TRUE(WaitFor([&] { return running->Finished(); }));
    // Whatever the stopped load read, it never fills the inactive view.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(view->Items->Count(), 0);
}

TEST_F(BaseView, InactiveViewIgnoresReloads) {
    view->SetSource({Tile(1, 0, 0)});
    view->Reload();
    view->Perform(TBaseView::WM_RELOAD);
    PostMessage(view->Handle(), TBaseView::WM_RELOAD, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->Loader->Current, nullptr);
    EXPECT_EQ(view->Items->Count(), 0);

    view->Active = true;
    view->Perform(TBaseView::WM_RELOAD);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ShownIds(), std::vector<int>{1});
}

void Wheel(QWidget* w, QPoint p, int delta) {
    QWheelEvent e(QPointF(p), QPointF(w->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

TEST_F(BaseView, WheelGoesToTheItemUnderThePointerElseScrollsOneLine) {
    view->SetSource({Tile(1, 0, 0), Tile(2, 0, 500)}, 300, 800);
    view->Activate();
    ASSERT_TRUE(Settled());
    QWidget* scroller = view->Scroller->Widget();
    auto& vbar = view->Scroller->VertScrollBar();
    ASSERT_TRUE(vbar.IsScrollBarVisible());

    view->ConsumeWheel = true;
    Wheel(scroller, QPoint(50, 50), -120); // over tile 1, which takes it
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(vbar.Position(), 0);

    view->ConsumeWheel = false;
    Wheel(scroller, QPoint(50, 50), -120); // the tile leaves it: one line down
    ASSERT_TRUE(WaitFor([&] { return vbar.Position() == 80; }, std::chrono::seconds(30), true));
    Wheel(scroller, QPoint(200, 150), -120); // empty space
    ASSERT_TRUE(WaitFor([&] { return vbar.Position() == 160; }, std::chrono::seconds(30), true));
    Wheel(scroller, QPoint(200, 150), 120);
    ASSERT_TRUE(WaitFor([&] { return vbar.Position() == 80; }, std::chrono::seconds(30), true));

    // A tile's wheel handler that frees the whole view (a notice in a nested loop could).
    view->OnTileWheel = [this] {
        delete view;
        view = nullptr;
    };
    Wheel(scroller, QPoint(50, 10), -120); // tile 1, scrolled up by 80
    EXPECT_EQ(view, nullptr);
    QCoreApplication::processEvents();
}

TEST_F(BaseView, WheelScrollsSidewaysWithoutAVerticalBar) {
    view->SetSource({Tile(1, 0, 0), Tile(2, 600, 0)}, 800, 150);
    view->Activate();
    ASSERT_TRUE(Settled());
    auto& hbar = view->Scroller->HorzScrollBar();
    ASSERT_FALSE(view->Scroller->VertScrollBar().IsScrollBarVisible());
    ASSERT_TRUE(hbar.IsScrollBarVisible());
    Wheel(view->Scroller->Widget(), QPoint(200, 50), -120);
    ASSERT_TRUE(WaitFor([&] { return hbar.Position() == 80; }, std::chrono::seconds(30), true));
    // Scrolled items keep their place in content coordinates; their controls moved with the view.
    EXPECT_EQ(ControlOf(2)->Left(), 520);
}

// A click in the view's scroller gives the view the keyboard focus first; a view that cannot
// take the focus gets no click at all.
TEST_F(BaseView, AClickInTheScrollerFocusesTheViewOrGoesNoFurther) {
    struct TCase {
        const char* name;
        bool enabled, visible;
        bool passes; // the view holds the focus and the scroller handles the press
    };
    const TCase cases[] = {
        {"a view that takes the focus", true, true, true},
        {"a disabled view", false, true, false},
        {"a hidden view", true, false, false},
    };
    int presses = 0;
    view->Scroller->OnMouseDown = [&](TControl*, TMouseButton, TShiftState, int, int) { ++presses; };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (QWidget* focused = form->Widget()->focusWidget())
            focused->clearFocus();
        view->SetEnabled(c.enabled);
        view->SetVisible(c.visible);
        presses = 0;
        const LRESULT result = view->Scroller->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 100));
        view->Scroller->Perform(WM_LBUTTONUP, 0, MAKELPARAM(150, 100));
        EXPECT_EQ(result, c.passes ? 0 : 1);
        EXPECT_EQ(presses, c.passes ? 1 : 0);
        EXPECT_EQ(form->Widget()->focusWidget() == view->Widget(), c.passes);
    }
    view->SetEnabled(true);
    view->SetVisible(true);
}

TEST_F(BaseView, RelayoutPlacesItemsInSortedOrder) {
    view->SetSource({Tile(3, 0, 0), Tile(1, 100, 0), Tile(2, 200, 0)});
    view->Activate();
    ASSERT_TRUE(Settled());
    view->Grid = true;
    view->SortCompare = [](const TViewItem* a, const TViewItem* b) { return int(a->ID.D1) - int(b->ID.D1); };
    view->Relayout();
    EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ControlOf(1)->Left(), 0);
    EXPECT_EQ(ControlOf(2)->Left(), 100);
    EXPECT_EQ(ControlOf(3)->Left(), 200);
}

TEST_F(BaseView, ResizeRelaysOutAndLanguageAndSkinReachTheTiles) {
    view->SetSource({Tile(3, 0, 100), Tile(1, 100, 100), Tile(2, 200, 100)});
    view->Activate();
    ASSERT_TRUE(Settled());
    view->Grid = true;
    view->SetBounds(0, 0, 251, 181); // a resize relays the items out
    ASSERT_TRUE(WaitFor([&] { return view->Scroller->Width() == 250; }, std::chrono::seconds(30), true));
    EXPECT_EQ(view->Scroller->Height(), 180);
    EXPECT_EQ(ControlOf(3)->BoundsRect(), Bounds(0, 0, 100, 100));
    EXPECT_EQ(ControlOf(1)->BoundsRect(), Bounds(100, 0, 100, 100));
    EXPECT_EQ(ControlOf(2)->BoundsRect(), Bounds(200, 0, 100, 100));

    view->HintPrefix = "Option after the language changed:";
    view->UpdateOptionHints();
    auto* tile = static_cast<TBaseViewItemControl*>(ControlOf(2));
    EXPECT_EQ(tile->FindButton(5)->Hint, "Option after the language changed: 5");

    TSkinStorage storage("Skin");
    storage.RootSkinElement()->CreateAndAddChild("View");
    view->SetSkinElement("View");
    view->SetSkinStorage(&storage);
    for (int n : {1, 2, 3})
        EXPECT_EQ(static_cast<TBaseViewItemControl*>(ControlOf(n))->SkinStorage(), &storage);
    view->SetSkinStorage(nullptr);

    view->Scroller->SetEnabled(false); // the tiles follow the scroller
    EXPECT_FALSE(ControlOf(1)->Enabled());
    view->Scroller->SetEnabled(true);
    EXPECT_TRUE(ControlOf(1)->Enabled());
}

// Fills its item control red.
class TRedRender : public TSkinRender {
public:
    using TSkinRender::TSkinRender;
    void Draw() override {
        auto* c = static_cast<TBaseViewItemControl*>(Control());
        c->Canvas().Brush().Color = clRed;
        c->Canvas().FillRect(c->ClientRect());
    }
};

TEST(ItemControlPaint, TilesOutsideTheScrollersRepaintedAreaSkipTheirDrawing) {
    InitializeSkinRenderPool();
    SkinRenderPool()->RegisterRender("RedRender", RenderClassOf<TRedRender>());
    TSkinStorage storage("Skin");
    storage.RootSkinElement()
        ->CreateAndAddChild("Tile")
        ->CreateAndAddProperty("Render", &TSkinWideStringProperty::ClassInfo)
        ->SetAsWideString("RedRender");
    {
        TForm form;
        form.SetBounds(0, 0, 300, 200);
        auto* scroller = new TScroller(&form);
        scroller->SetBounds(0, 0, 300, 200);
        auto* inside = new TBaseViewItemControl(scroller);
        auto* outside = new TBaseViewItemControl(scroller);
        inside->SetBounds(0, 0, 40, 40);
        outside->SetBounds(150, 100, 40, 40);
        for (TBaseViewItemControl* c : {inside, outside}) {
            c->SetSkinStorage(&storage);
            c->SetSkinElement("Tile");
        }
        form.Show();
        QImage whole(300, 200, QImage::Format_RGB32);
        {
            TCanvas canvas(&whole);
            canvas.SetClipRect(TRect(0, 0, 60, 60)); // a paint of the top-left corner only
            scroller->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&canvas), 0);
        }
        ASSERT_EQ(scroller->UpdateRect(), TRect(0, 0, 60, 60));

        struct Case {
            TBaseViewItemControl* control;
            LPARAM forced;
            bool drawn;
        };
        for (const Case& c : {Case{inside, 0, true}, Case{outside, 0, false}, Case{outside, 1, true}}) {
            SCOPED_TRACE(testing::Message() << c.control->Left() << " forced " << c.forced);
            QImage image(40, 40, QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                TCanvas canvas(&image);
                c.control->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&canvas), c.forced);
            }
            EXPECT_EQ(image.pixelColor(20, 20) == QColor(Qt::red), c.drawn);
        }
    }
    FinalizeSkinRenderPool();
}

} // namespace

// Deactivating a view of many items empties its list at once; their controls go between events,
// and an activation that comes first frees them before it loads, so no old control stays beside
// the new ones.
TEST_F(BaseView, DeactivatingManyItemsEmptiesTheListAtOnceAndNoOldControlOutlivesTheNextActivation) {
    std::vector<TSourceItem> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(Tile(i + 1, (i % 3) * 100, (i / 3) * 100));
    view->SetSource(many, 300, 10000);
    const auto allMade = [&] {
        if (view->Items->List.size() != many.size())
            return false;
        for (const auto& item : view->Items->List)
            if (!item->Control())
                return false;
        return true;
    };
    const auto oldControls = [&] {
        std::vector<std::weak_ptr<bool>> alive;
        for (const auto& item : view->Items->List)
            alive.push_back(item->Control()->Alive());
        return alive;
    };
    const auto anyAlive = [](const std::vector<std::weak_ptr<bool>>& alive) {
        return std::any_of(alive.begin(), alive.end(), [](const auto& a) { return !a.expired(); });
    };
    view->Activate();
    ASSERT_TRUE(WaitFor(allMade, std::chrono::seconds(60), true));
    const int children = view->ItemsParent->ControlCount(); // the tiles (with their parts), the marker
    std::vector<std::weak_ptr<bool>> old = oldControls();
    view->Deactivate();
    EXPECT_TRUE(view->Items->List.empty());
    EXPECT_TRUE(WaitFor([&] { return !anyAlive(old); }, std::chrono::seconds(30), true));

    view->Activate();
    ASSERT_TRUE(WaitFor(allMade, std::chrono::seconds(60), true));
    old = oldControls();
    view->Deactivate();
    view->Activate(); // before the event loop ran
    EXPECT_FALSE(anyAlive(old));
    ASSERT_TRUE(WaitFor(allMade, std::chrono::seconds(60), true));
    EXPECT_EQ(view->ItemsParent->ControlCount(), children);
}

// A large list: the first screen's items come first (while the whole list is still being read)
// with their controls; with the whole list every item gets its control, those scrolled into view
// among the first.
TEST_F(BaseView, ALargeListShowsItsFirstScreenFirstAndMakesEveryControl) {
    std::vector<TSourceItem> many;
    for (int i = 0; i < 600; ++i)
        many.push_back(Tile(i + 1, (i % 3) * 100, (i / 3) * 100));
    view->SetSource(many, 300, 20000);
    view->FirstScreen = true;
    view->HoldNextLoad();
    view->Activate();
    ASSERT_TRUE(WaitFor([&] { return view->LoadHeld(); }));
    // The visible 300 x 200: two rows of three.
    ASSERT_TRUE(WaitFor([&] { return view->Items->List.size() == 6; }, std::chrono::seconds(30), true));
    EXPECT_EQ(ShownIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (int n = 1; n <= 6; ++n)
        EXPECT_NE(ControlOf(n), nullptr) << n;

    view->OpenGate();
    ASSERT_TRUE(WaitFor([&] { return view->Items->List.size() == 600; }, std::chrono::seconds(30), true));
    std::vector<int> order = ShownIds();
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())); // the rest follow in their order
    view->Scroller->VertScrollBar().SetPosition(15000);
    const auto allMade = [&] {
        for (const auto& item : view->Items->List)
            if (!item->Control())
                return false;
        return true;
    };
    ASSERT_TRUE(WaitFor(allMade, std::chrono::seconds(60), true));
    for (int n : {1, 300, 451, 600}) {
        SCOPED_TRACE(n);
        TControl* c = ControlOf(n);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Parent(), view->ItemsParent);
    }
    // A reload of the same list applies nothing and keeps every control.
    TControl* last = ControlOf(600);
    view->FirstScreen = true;
    view->Reload();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ControlOf(600), last);
    EXPECT_EQ(view->Items->List.size(), 600u);
}
