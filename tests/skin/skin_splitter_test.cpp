#include "platform/clock.h"
#include "skin/skin_buttons.h"
#include "skin/skin_splitter.h"
#include "skin/splitter_render.h"
#include "skin_test_support.h"
#include "support/ui_test_support.h"
#include "ui/forms.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// A form 400 x 300 with, left to right: the neighbour (100 wide), the splitter, the rest.
struct SplitterFixture : ::testing::Test {
    TManualClock fakeClock;
    std::unique_ptr<TForm> form;
    TSkinPanel* neighbour = nullptr;
    TSkinSplitter* splitter = nullptr;
    TSkinPanel* rest = nullptr;
    int moved = 0;
    void SetUp() override {
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 400, 300);
        ASSERT_EQ(form->ClientRect().Width(), 400);
        neighbour = new TSkinPanel(form.get());
        neighbour->SetBounds(0, 0, 100, 300);
        neighbour->SetAlign(alLeft);
        splitter = new TSkinSplitter(form.get());
        splitter->SetLeft(100);
        splitter->SetClock(&fakeClock);
        splitter->OnMoved = [this](TObject*) { ++moved; };
        rest = new TSkinPanel(form.get());
        rest->SetAlign(alClient);
        form->Show();
    }
    QWidget* W() { return form->Widget(); }
    // Presses on the splitter, moves by dx (dy), waits `ms`, releases there.
    void Drag(int dx, int dy = 0, qint64 ms = 1000) {
        const QPoint from(splitter->Left() + 1, splitter->Top() + 1);
        Press(W(), from);
        Move(W(), from + QPoint(dx / 2, dy / 2), Qt::LeftButton);
        Move(W(), from + QPoint(dx, dy), Qt::LeftButton);
        fakeClock.Advance(ms);
        Release(W(), from + QPoint(dx, dy));
    }
    void ClickSplitter(qint64 ms) {
        const QPoint at(splitter->Left() + 1, splitter->Top() + 1);
        Press(W(), at);
        fakeClock.Advance(ms);
        Release(W(), at);
    }
};

} // namespace

TEST_F(SplitterFixture, DragsResizeTheNeighbourWithinItsLimits) {
    ASSERT_EQ(splitter->Left(), 100);
    ASSERT_EQ(splitter->Width(), 3);
    ASSERT_EQ(splitter->FindControl(), neighbour);
    // MaxSize: the client width less MinSize and every left or right aligned child, plus the
    // neighbour: 400 - 30 - 103 - 0 + 100 = 367.
    struct Case {
        int dx;
        bool autoSnap;
        TResizeStyle style;
        int width;
    } cases[] = {
        {50, true, rsPattern, 150},  {50, true, rsUpdate, 150},   {-80, true, rsPattern, 0},
        {-80, false, rsPattern, 30}, {-70, true, rsLine, 0},      {-69, true, rsNone, 31},
        {400, true, rsPattern, 367}, {400, false, rsUpdate, 367},
    };
    for (const Case& c : cases) {
        neighbour->SetWidth(100);
        ASSERT_EQ(splitter->Left(), 100) << "the layout puts the splitter after the neighbour";
        splitter->AutoSnap = c.autoSnap;
        splitter->ResizeStyle = c.style;
        moved = 0;
        Drag(c.dx);
        EXPECT_EQ(splitter->MaxSize(), 367) << c.dx;
        EXPECT_EQ(neighbour->Width(), c.width) << c.dx << " " << c.autoSnap << " " << c.style;
        EXPECT_EQ(splitter->Left(), c.width) << "the splitter follows through the layout";
        EXPECT_EQ(rest->Left(), c.width + 3);
        EXPECT_FALSE(splitter->Dragging());
        EXPECT_FALSE(splitter->LineVisible());
        // Once when the size is applied and once when the drag stops; the update style applies
        // each of the two moves as it comes.
        EXPECT_EQ(moved, c.style == rsUpdate ? 3 : 2) << c.dx << " " << c.style;
        EXPECT_FALSE(splitter->Minimized()) << "a drag leaves the collapsed state alone";
    }
}

TEST_F(SplitterFixture, TheResizeHandlerCanChangeOrRefuseASize) {
    struct Case {
        int offer; // what the handler makes of the size; -1 refuses
        int width;
    } cases[] = {{123, 123}, {-1, 100}};
    for (const Case& c : cases) {
        neighbour->SetWidth(100);
        splitter->OnCanResize = [&](TObject*, int& size, bool& accept) {
            if (c.offer < 0)
                accept = false;
            else
                size = c.offer;
        };
        Drag(60);
        EXPECT_EQ(neighbour->Width(), c.width) << c.offer;
    }
}

TEST_F(SplitterFixture, AQuickClickCollapsesAndRestoresTheNeighbour) {
    ClickSplitter(100);
    EXPECT_EQ(neighbour->Width(), 30);
    EXPECT_TRUE(splitter->Minimized());
    EXPECT_EQ(splitter->RestoreSize(), 100);
    EXPECT_EQ(splitter->Left(), 30);
    ClickSplitter(500);
    EXPECT_EQ(neighbour->Width(), 100) << "at 500 ms it is still a click";
    EXPECT_FALSE(splitter->Minimized());
    ClickSplitter(501);
    EXPECT_EQ(neighbour->Width(), 100) << "a click 501 ms after the press does not toggle";
    // Restore while larger than MinSize, Minimize while at most MinSize: nothing changes.
    splitter->Restore();
    EXPECT_EQ(neighbour->Width(), 100);
    splitter->Minimize();
    EXPECT_EQ(neighbour->Width(), 30);
    EXPECT_TRUE(splitter->Minimized());
    splitter->Minimize();
    EXPECT_EQ(neighbour->Width(), 30);
    EXPECT_EQ(splitter->RestoreSize(), 100);
    splitter->Restore();
    EXPECT_EQ(neighbour->Width(), 100);
    EXPECT_FALSE(splitter->Minimized());
}

TEST_F(SplitterFixture, EscapeEndsADragWithoutResizing) {
    splitter->ResizeStyle = rsPattern;
    const QPoint from(101, 10);
    Press(W(), from);
    Move(W(), from + QPoint(60, 0), Qt::LeftButton);
    ASSERT_TRUE(splitter->Dragging());
    EXPECT_TRUE(splitter->LineVisible());
    EXPECT_EQ(splitter->NewSize(), 160);
    moved = 0;
    Key(W(), Qt::Key_Escape);
    EXPECT_FALSE(splitter->Dragging());
    EXPECT_FALSE(splitter->LineVisible());
    EXPECT_EQ(moved, 1);
    fakeClock.Advance(1000);
    Release(W(), from + QPoint(60, 0));
    EXPECT_EQ(neighbour->Width(), 100);
}

TEST_F(SplitterFixture, RightAndBottomSplittersMoveTheNeighboursEdge) {
    // Right: the neighbour is at the right; dragging left widens it, its right edge stays.
    auto host = std::make_unique<TForm>();
    host->SetBounds(0, 0, 400, 300);
    auto* right = new TSkinPanel(host.get());
    right->SetBounds(300, 0, 100, 300);
    right->SetAlign(alRight);
    auto* rs = new TSkinSplitter(host.get());
    rs->SetAlign(alRight);
    rs->SetLeft(297);
    EXPECT_EQ(rs->Cursor, crHSplit);
    auto* bottom = new TSkinPanel(host.get());
    bottom->SetBounds(0, 200, 297, 100);
    bottom->SetAlign(alBottom);
    auto* bs = new TSkinSplitter(host.get());
    bs->SetAlign(alBottom);
    bs->SetHeight(3);
    EXPECT_EQ(bs->Cursor, crVSplit);
    host->Show();
    ASSERT_EQ(rs->FindControl(), right);
    ASSERT_EQ(bs->FindControl(), bottom);
    QWidget* w = host->Widget();
    auto drag = [&](TSkinSplitter* s, QPoint d) {
        const QPoint from(s->Left() + 1, s->Top() + 1);
        Press(w, from);
        Move(w, from + d, Qt::LeftButton);
        Release(w, from + d);
    };
    drag(rs, {-40, 0});
    EXPECT_EQ(right->Width(), 140);
    EXPECT_EQ(right->Left() + right->Width(), 400);
    drag(bs, {0, -50});
    EXPECT_EQ(bottom->Height(), 150);
    EXPECT_EQ(bottom->Top() + bottom->Height(), 300);
}

TEST_F(SplitterFixture, HiddenChildrenCountForTopAndBottomOnly) {
    // A hidden top-aligned child counts against a top splitter's room; a hidden left-aligned one
    // does not count for a left splitter.
    auto hiddenLeft = new TSkinPanel(form.get());
    hiddenLeft->SetBounds(0, 0, 50, 300);
    hiddenLeft->SetAlign(alLeft);
    hiddenLeft->SetVisible(false);
    Drag(10);
    EXPECT_EQ(splitter->MaxSize(), 367);

    auto host = std::make_unique<TForm>();
    host->SetBounds(0, 0, 400, 300);
    auto* top = new TSkinPanel(host.get());
    top->SetBounds(0, 0, 400, 100);
    top->SetAlign(alTop);
    auto* ts = new TSkinSplitter(host.get());
    ts->SetAlign(alTop);
    ts->SetBounds(0, 100, 400, 3);
    auto* hiddenTop = new TSkinPanel(host.get());
    hiddenTop->SetBounds(0, 103, 400, 40);
    hiddenTop->SetAlign(alTop);
    hiddenTop->SetVisible(false);
    host->Show();
    ASSERT_EQ(ts->FindControl(), top);
    const QPoint from(ts->Left() + 1, ts->Top() + 1);
    Press(host->Widget(), from);
    // 300 - 30 - (100 + 3 + 40) + 100
    EXPECT_EQ(ts->MaxSize(), 227);
    Release(host->Widget(), from);
}

TEST_F(SplitterFixture, ARoomSmallerThanTheMinimumNeverGivesANegativeSize) {
    // A form 60 wide: neighbour 20, splitter 3, a right panel 30. The maximum is
    // 60 - 30 - 53 + 20 = -3, below the minimum of 30.
    auto host = std::make_unique<TForm>();
    host->SetBounds(0, 0, 60, 100);
    auto* left = new TSkinPanel(host.get());
    left->SetBounds(0, 0, 20, 100);
    left->SetAlign(alLeft);
    auto* s = new TSkinSplitter(host.get());
    s->SetLeft(20);
    s->AutoSnap = false;
    auto* right = new TSkinPanel(host.get());
    right->SetBounds(30, 0, 30, 100);
    right->SetAlign(alRight);
    host->Show();
    ASSERT_EQ(host->ClientRect().Width(), 60);
    int seen = 1;
    s->OnCanResize = [&](TObject*, int& size, bool&) { seen = std::min(seen, size); };
    const QPoint from(21, 10);
    Press(host->Widget(), from);
    EXPECT_EQ(s->MaxSize(), -3);
    EXPECT_GE(s->NewSize(), 0);
    Move(host->Widget(), from + QPoint(30, 0), Qt::LeftButton);
    EXPECT_GE(seen, 0) << "the size offered is never negative";
    EXPECT_GE(s->NewSize(), 0);
    Release(host->Widget(), from + QPoint(30, 0));
    EXPECT_GE(left->Width(), 0);
}

TEST_F(SplitterFixture, ANeighbourOfNoWidthIsFoundAndNoNeighbourMeansNothing) {
    neighbour->SetWidth(0);
    ASSERT_EQ(splitter->Left(), 0);
    EXPECT_EQ(splitter->FindControl(), neighbour);
    splitter->Restore();
    EXPECT_EQ(neighbour->Width(), 180) << "the restore size at start";

    auto host = std::make_unique<TForm>();
    host->SetBounds(0, 0, 200, 100);
    auto* alone = new TSkinSplitter(host.get());
    alone->SetClock(&fakeClock);
    int calls = 0;
    alone->OnMoved = [&](TObject*) { ++calls; };
    host->Show();
    ASSERT_EQ(alone->FindControl(), nullptr);
    Press(host->Widget(), {1, 5});
    EXPECT_FALSE(alone->Dragging());
    Release(host->Widget(), {1, 5});
    alone->Minimize();
    alone->Restore();
    EXPECT_FALSE(alone->Minimized());
    EXPECT_EQ(calls, 0);
}

TEST_F(SplitterFixture, TheSplitterRenderDrawsItsBackgroundAndTheGripOfItsState) {
    InitializeSkinRenderPool();
    ASSERT_EQ(RegisterSplitterRender(), 1);
    TSkinStorage storage{"Skin"};
    TSkinElement* e = skintest::Element(storage, "Splitter");
    skintest::Str(e, "Render", "SplitterRender");
    skintest::Int(e, "DefaultWidth", 8);
    auto image = [&](const char* name, QRgb color) {
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(color);
        e->CreateAndAddProperty(name, &TSkinGPBitmapProperty::ClassInfo)->SetAsCreateGPBitmap(img);
    };
    image("ImageBackVertical", qRgb(0, 0, 255));
    image("ImageBackHorizontal", qRgb(0, 255, 255));
    image("ImageVertNorm", qRgb(255, 0, 0));
    image("ImageVertMin", qRgb(0, 255, 0));
    image("ImageHorizNorm", qRgb(255, 0, 255));
    skintest::Size(e, "ImageVertNormSize", {4, 10});
    skintest::Size(e, "ImageVertMinSize", {4, 10});
    splitter->SetSkinStorage(&storage);
    splitter->SetSkinElement("Splitter");
    ASSERT_NE(splitter->SkinRender(), nullptr);
    ASSERT_EQ(splitter->Width(), 8) << "the skin's DefaultWidth";
    auto at = [&](int x, int y) { return form->PaintToImage().pixel(splitter->Left() + x, y) & 0xFFFFFF; };
    // A vertical bar: the grip 4 x 10 centred over the background (the splitter is 300 high).
    EXPECT_EQ(at(4, 150), 0xFF0000u);
    EXPECT_EQ(at(1, 150), 0x0000FFu);
    EXPECT_EQ(at(4, 140), 0x0000FFu);
    splitter->Minimize();
    EXPECT_EQ(at(4, 150), 0x00FF00u) << "the collapsed grip";
    // The scale doubles the grip; a DefScale of 0 scales nothing and divides by nothing.
    splitter->Restore();
    splitter->SetScaleValue(32);
    EXPECT_EQ(at(4, 142), 0xFF0000u) << "20 high at scale 2";
    skintest::Int(e, "DefScale", 0);
    splitter->SetSkinElement("Splitter");
    EXPECT_EQ(at(4, 142), 0x0000FFu);
    EXPECT_EQ(at(4, 150), 0xFF0000u);
    // Along the top: the horizontal images; without a grip size only the background.
    splitter->SetAlign(alTop);
    splitter->SetScaleValue(0);
    const QImage shot = form->PaintToImage();
    const TRect r = splitter->BoundsRect();
    EXPECT_EQ(shot.pixel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2) & 0xFFFFFF, 0x00FFFFu);
    FinalizeSkinRenderPool();
}
