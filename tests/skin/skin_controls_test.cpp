#include "skin/skin_controls.h"
#include "skin_test_support.h"
#include "support/ui_test_support.h"
#include "ui/forms.h"

#include <QElapsedTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace skintest;
using namespace uitest;

namespace {

// A render that fills its control with the element's colour and counts its drawings.
class TFillRender : public TSkinRender {
public:
    using TSkinRender::TSkinRender;
    static inline int Draws = 0;
    TColor Fill = clBlack;
    void AssignSkinDataValues() override { Fill = ElementsHelper()->GetColor(clBlack); }
    void Draw() override {
        ++Draws;
        TCanvas* c = nullptr;
        if (auto* g = dynamic_cast<TSkinGraphicControlWE*>(Control()))
            c = &g->Canvas();
        else if (auto* w = dynamic_cast<TSkinCustomControl*>(Control()))
            c = &w->Canvas();
        if (!c)
            return;
        c->Brush().Color = Fill;
        c->FillRect(Control()->ClientRect());
    }
};

// Only the left half takes the pointer.
class THalfControl : public TSkinGraphicControlWE {
public:
    using TSkinGraphicControlWE::TSkinGraphicControlWE;
    bool IsPointInControl(int X, int Y) override {
        return TSkinGraphicControlWE::IsPointInControl(X, Y) && X <= Width() / 2;
    }
};

struct SkinFixture : ::testing::Test {
    TSkinStorage storage{"Skin"};
    std::unique_ptr<TForm> form;
    void SetUp() override {
        InitializeSkinRenderPool();
        SkinRenderPool()->RegisterRender("FillRender", RenderClassOf<TFillRender>());
        TSkinElement* tile = Element(storage, "Tile");
        Str(tile, "Render", "FillRender");
        Color(tile, "Color", clRed);
        TSkinElement* view = Element(storage, "View");
        Str(view, "Render", "FillRender");
        Color(view, "Color", clWhite);
        Element(storage, "NoRender");
        TFillRender::Draws = 0;
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 400, 300);
        form->Show();
        QElapsedTimer t;
        t.start();
        while (!(form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed()) &&
               t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    void TearDown() override {
        form.reset();
        FinalizeSkinRenderPool();
    }
    QWidget* W() { return form->Widget(); }
};

} // namespace

TEST_F(SkinFixture, SkinNeedsBothStorageAndElement) {
    int assigned = 0;
    TSkinGraphicControlWE a(form.get());
    a.OnSkinAssign = [&](TObject*) { ++assigned; };
    a.SetSkinStorage(&storage);
    EXPECT_EQ(a.ElementsHelper(), nullptr);
    EXPECT_EQ(a.SkinRender(), nullptr);
    TSkinGraphicControlWE b(form.get());
    b.OnSkinAssign = [&](TObject*) { ++assigned; };
    b.SetSkinElement("Tile");
    EXPECT_EQ(b.ElementsHelper(), nullptr);
    EXPECT_EQ(assigned, 0);
    b.SetSkinStorage(&storage);
    ASSERT_NE(b.SkinRender(), nullptr);
    EXPECT_EQ(static_cast<TFillRender*>(b.SkinRender())->Fill, clRed);
    EXPECT_EQ(assigned, 1);
    b.SetSkinElement("Missing"); // rebuilt from scratch: nothing found, no event
    EXPECT_EQ(b.ElementsHelper(), nullptr);
    EXPECT_EQ(b.SkinRender(), nullptr);
    EXPECT_EQ(assigned, 1);
    b.SetSkinElement("NoRender"); // an element without a render: a chain, no render, the event
    EXPECT_NE(b.ElementsHelper(), nullptr);
    EXPECT_EQ(b.SkinRender(), nullptr);
    EXPECT_EQ(assigned, 2);
}

TEST_F(SkinFixture, WindowedControlPassesSkinDownOnlyWhenItsElementExists) {
    TSkinStorage other("Skin");
    Element(other, "Tile");
    TSkinCustomControl view(form.get());
    TSkinGraphicControlWE tile(&view);
    TSkinCustomControl inner(&view);
    TSkinGraphicControlWE grandchild(&inner);
    tile.SetSkinElement("Tile");
    view.SetSkinElement("View");
    view.SetSkinStorage(&storage);
    EXPECT_EQ(tile.SkinStorage(), &storage);
    EXPECT_EQ(inner.SkinStorage(), &storage);
    EXPECT_EQ(grandchild.SkinStorage(), nullptr); // only direct children; inner has no element
    ASSERT_NE(tile.SkinRender(), nullptr);
    view.SetSkinElement("Missing");
    view.SetSkinStorage(&other);
    EXPECT_EQ(tile.SkinStorage(), &storage); // kept the previous skin
    EXPECT_EQ(view.ElementsHelper(), nullptr);
}

TEST_F(SkinFixture, HitAreaIncludesRightAndBottomEdges) {
    TSkinGraphicControlWE c(form.get());
    c.SetBounds(10, 10, 30, 20);
    EXPECT_TRUE(c.IsPointInControl(30, 20));
    EXPECT_TRUE(c.IsPointInControl(0, 0));
    EXPECT_FALSE(c.IsPointInControl(-1, 0));
    EXPECT_FALSE(c.IsPointInControl(31, 0));
    EXPECT_FALSE(c.IsPointInControl(0, 21));
    int clicks = 0;
    c.OnClick = [&](TControl*) { ++clicks; };
    Click(W(), {40, 30}); // the parent's point at the control's (Width, Height)
    EXPECT_EQ(clicks, 1);
}

TEST_F(SkinFixture, ReleaseOutsideGivesMouseUpButNoClick) {
    TSkinGraphicControlWE c(form.get());
    c.SetBounds(10, 10, 50, 50);
    int clicks = 0, ups = 0;
    QPoint upAt;
    c.OnClick = [&](TControl*) { ++clicks; };
    c.OnMouseUp = [&](TControl*, TMouseButton b, TShiftState, int x, int y) {
        ++ups;
        EXPECT_EQ(b, mbLeft);
        upAt = QPoint(x, y);
    };
    Press(W(), {20, 20});
    EXPECT_TRUE(c.MouseCapture());
    Move(W(), {200, 100}, Qt::LeftButton);
    Release(W(), {200, 100});
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(upAt, QPoint(190, 90)); // client coordinates, outside the control
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(c.MouseCapture());
    Click(W(), {20, 20});
    EXPECT_EQ(clicks, 1);
}

TEST_F(SkinFixture, MouseEnterOnlyAfterTheBoundsNotice) {
    THalfControl c(form.get());
    c.SetBounds(100, 100, 100, 50);
    std::vector<QString> log;
    c.OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
    c.OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
    // A move inside the hit area before the bounds notice raises nothing.
    c.Perform(WM_MOUSEMOVE, 0, PointToLParam({10, 10}));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(c.Hot());
    // Through real events: outside, in the bounds but outside the hit area, then inside.
    Enter(W(), {10, 10});
    Move(W(), {10, 10});
    Move(W(), {190, 120});
    EXPECT_TRUE(c.MouseInBounds());
    EXPECT_TRUE(log.empty());
    Move(W(), {120, 120});
    EXPECT_EQ(log, std::vector<QString>{"enter"});
    EXPECT_TRUE(c.Hot());
    Move(W(), {190, 120}); // out of the hit area, still in the bounds
    EXPECT_EQ(log, (std::vector<QString>{"enter", "leave"}));
    EXPECT_FALSE(c.Hot());
    Move(W(), {120, 120});
    Move(W(), {10, 10}); // out of the bounds
    EXPECT_FALSE(c.MouseInBounds());
    EXPECT_FALSE(c.Hot());
    EXPECT_EQ(log.back(), "leave");
}

TEST_F(SkinFixture, NonRectangularControlPassesClicksToTheOneBehind) {
    TSkinGraphicControlWE back(form.get());
    back.SetBounds(0, 0, 100, 100);
    THalfControl front(form.get());
    front.SetBounds(0, 0, 100, 100);
    int backClicks = 0, frontClicks = 0;
    back.OnClick = [&](TControl*) { ++backClicks; };
    front.OnClick = [&](TControl*) { ++frontClicks; };
    Click(W(), {20, 50});
    Click(W(), {80, 50});
    EXPECT_EQ(frontClicks, 1);
    EXPECT_EQ(backClicks, 1);
}

TEST_F(SkinFixture, FreeingParentOrEitherPartFreesBothOnce) {
    {
        auto* panel = new TSkinCustomControl(form.get());
        auto* c = new TSkinGraphicControlWE(panel);
        auto controlAlive = c->Alive();
        auto hookAlive = c->HookControl()->Alive();
        EXPECT_EQ(c->HookControl()->Parent(), panel);
        delete panel;
        EXPECT_TRUE(controlAlive.expired());
        EXPECT_TRUE(hookAlive.expired());
    }
    {
        auto* c = new TSkinGraphicControlWE(form.get());
        auto controlAlive = c->Alive();
        delete c->HookControl(); // the hook goes first
        EXPECT_TRUE(controlAlive.expired());
    }
    {
        auto* c = new TSkinGraphicControlWE(form.get());
        auto hookAlive = c->HookControl()->Alive();
        delete c;
        EXPECT_TRUE(hookAlive.expired());
    }
    // The hook comes after its control in the parent's children: freeing the parent deletes
    // the hook first, in the other order the control first.
    auto* panel = new TSkinCustomControl(form.get());
    auto* a = new TSkinGraphicControlWE(panel);
    auto* b = new TSkinGraphicControlWE(panel);
    b->HookControl()->SendToBack();
    auto aAlive = a->Alive(), bAlive = b->Alive();
    delete panel;
    EXPECT_TRUE(aAlive.expired());
    EXPECT_TRUE(bAlive.expired());
    EXPECT_EQ(form->ControlCount(), 0);
}

TEST_F(SkinFixture, HookFollowsPositionEnabledAndVisible) {
    TSkinCustomControl panel(form.get()); // freed after c: a parent frees its children
    TSkinGraphicControlWE c(form.get());
    c.SetBounds(30, 40, 50, 50);
    EXPECT_EQ(c.HookControl()->BoundsRect(), Bounds(30, 40, 0, 0));
    c.SetEnabled(false);
    EXPECT_FALSE(c.HookControl()->Enabled());
    c.HookControl()->SetEnabled(true);
    EXPECT_TRUE(c.Enabled());
    c.HookControl()->SetVisible(false);
    EXPECT_FALSE(c.Visible());
    c.SetVisible(true);
    EXPECT_TRUE(c.HookControl()->Visible());
    c.SetParent(&panel);
    EXPECT_EQ(c.HookControl()->Parent(), &panel);
}

TEST_F(SkinFixture, TabOrderAndKeysAcrossWindowlessControls) {
    TSkinGraphicControlWE a(form.get()), b(form.get()), c(form.get());
    std::vector<QString> log;
    for (auto [ctl, name] : {std::pair{&a, "a"}, std::pair{&b, "b"}, std::pair{&c, "c"}}) {
        ctl->SetTabStop(true);
        QString n = name;
        ctl->OnEnter = [&log, n](TObject*) { log.push_back(n + ":enter"); };
        ctl->OnExit = [&log, n](TObject*) { log.push_back(n + ":exit"); };
        ctl->OnKeyDown = [&log, n](TObject*, WORD& key, TShiftState) {
            log.push_back(n + ":key" + QString::number(key));
        };
    }
    TSkinGraphicControlWE none(form.get());
    EXPECT_FALSE(none.GetTabStop());
    c.SetTabOrder(0);
    EXPECT_EQ(c.GetTabOrder(), 0);
    EXPECT_LT(a.GetTabOrder(), b.GetTabOrder());
    QApplication::setActiveWindow(W());
    c.SetFocused(true);
    ASSERT_TRUE(c.GetFocused());
    Key(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(a.GetFocused());
    Key(QApplication::focusWidget(), Qt::Key_Down);
    Key(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(b.GetFocused());
    const std::vector<QString> expected{"c:enter", "c:exit", "a:enter", "a:key40", "a:exit", "b:enter"};
    EXPECT_EQ(log, expected);
    b.SetFocused(false);
    EXPECT_FALSE(b.GetFocused());
}

TEST_F(SkinFixture, SmallRepaintDrawsOnlyTilesInTheUpdateRectangle) {
    TSkinCustomControl view(form.get());
    view.SetBounds(0, 0, 400, 300);
    view.SetSkinElement("View");
    std::vector<std::unique_ptr<TSkinGraphicControlWE>> tiles;
    for (int i = 0; i < 100; ++i) {
        tiles.push_back(std::make_unique<TSkinGraphicControlWE>(&view));
        tiles.back()->SetBounds((i % 10) * 40, (i / 10) * 30, 36, 26);
        tiles.back()->SetSkinElement("Tile");
    }
    view.SetSkinStorage(&storage);
    ASSERT_NE(tiles[0]->SkinRender(), nullptr);
    QCoreApplication::processEvents();
    view.Repaint();
    TFillRender::Draws = 0;
    view.Widget()->repaint(QRect(45, 35, 30, 10)); // tile 11 only
    EXPECT_EQ(TFillRender::Draws, 2);              // the view and one tile
    EXPECT_EQ(view.UpdateRect(), Bounds(45, 35, 30, 10));
    // A full paint draws every tile.
    TFillRender::Draws = 0;
    const QImage shot = view.PaintToImage();
    EXPECT_EQ(TFillRender::Draws, 101);
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(38, 5), QColor(Qt::white));
}

TEST_F(SkinFixture, ScaleValueOfWindowedControlDoesNotRepaintByItself) {
    struct TCounting : TSkinCustomControl {
        using TSkinCustomControl::TSkinCustomControl;
        int Paints = 0;
        void DefaultPaint() override { ++Paints; }
    } view(form.get());
    view.SetBounds(0, 0, 100, 100);
    QCoreApplication::processEvents();
    view.Paints = 0;
    view.SetScaleValue(150);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Paints, 0);
    EXPECT_EQ(view.ScaleValue(), 150);
    view.SetMirror(mfLeftRight);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Paints, 1);

    TSkinGraphicControlWE tile(&view);
    tile.SetBounds(0, 0, 10, 10);
    QCoreApplication::processEvents();
    view.Paints = 0;
    tile.SetScaleValue(120); // the windowless one does repaint
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Paints, 1);
}

TEST(UnicodeCanvas, TextOutMovesThePenAndHonoursRightToLeft) {
    QImage img(200, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    TUnicodeControlCanvas c;
    c.SetImage(&img);
    const QString text = QString::fromUtf8("Привет");
    const int w = c.UnicodeTextWidth(text);
    EXPECT_GT(w, 0);
    EXPECT_EQ(c.UnicodeTextHeight(text), c.UnicodeTextExtent(text).height());
    c.UnicodeTextOut(10, 5, text);
    EXPECT_EQ(c.PenPos(), QPoint(10 + w, 5));
    c.CanvasOrientation = coRightToLeft;
    c.UnicodeTextOut(10, 5, text);
    EXPECT_EQ(c.PenPos(), QPoint(10 + w + 1 + w, 5));
}
