// The item control base: the option-button layout, its scale, the buttons' press, click and hint,
// the drag detection and what may happen to the control while its handlers run.
#include "common/proptree/skin_properties.h"
#include "common/proptree/skin_storage.h"
#include "platform/clock.h"
#include "support/ui_test_support.h"
#include "ui/forms.h"
#include "views/base_view.h"
#include "views/item_control.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace uitest;

namespace {

struct LayoutCase {
    const char* name;
    QSize control;
    int count;
    double scale;
    std::vector<TRect> expected;
};

TEST(OptionButtonLayout, ColumnsFromTheTopRightCorner) {
    const std::vector<LayoutCase> cases = {
        {"five on 120x120",
         {120, 120},
         5,
         1.0,
         {{92, 4, 116, 28}, {92, 30, 116, 54}, {92, 56, 116, 80}, {92, 82, 116, 106}, {66, 4, 90, 28}}},
        {"five at scale 2 on 240x240",
         {240, 240},
         5,
         2.0,
         {{184, 8, 232, 56},
          {184, 60, 232, 108},
          {184, 112, 232, 160},
          {184, 164, 232, 212},
          {132, 8, 180, 56}}},
        {"two rows of a short tile",
         {120, 60},
         5,
         1.0,
         // r = (56 - 4 + 2) div 26 = 2, c = 3
         {{92, 4, 116, 28}, {92, 30, 116, 54}, {66, 4, 90, 28}, {66, 30, 90, 54}, {40, 4, 64, 28}}},
        {"exactly one button fits", {32, 32}, 1, 1.0, {{4, 4, 28, 28}}},
        {"one pixel too low for one row", {32, 31}, 1, 1.0, {}},
        {"too narrow for two columns", {55, 120}, 5, 1.0, {}},
        {"just wide enough for two columns",
         {58, 120},
         5,
         1.0,
         {{30, 4, 54, 28}, {30, 30, 54, 54}, {30, 56, 54, 80}, {30, 82, 54, 106}, {4, 4, 28, 28}}},
        {"no buttons", {120, 120}, 0, 1.0, {}},
        {"empty control", {0, 0}, 3, 1.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LayoutOptionButtons(c.control, c.count, c.scale, TOptionButtonMetrics{}), c.expected);
    }
}

const QImage* NoImage(int, int) {
    return nullptr;
}

// A tile as the favorite tiles use the base: a press first tries the buttons, the release lets
// them go.
class TTile : public TBaseViewItemControl {
public:
    using TBaseViewItemControl::TBaseViewItemControl;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
        if (!PressButtonAt(X, Y))
            TBaseViewItemControl::MouseDown(Button, Shift, X, Y);
    }
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
        TBaseViewItemControl::MouseUp(Button, Shift, X, Y);
        ReleaseButtons();
    }
};

struct ItemControl : ::testing::Test {
    std::unique_ptr<TForm> form;
    TTile* tile = nullptr;
    TViewItem item;
    TManualClock clock;
    std::vector<int> optionClicks;
    int tileClicks = 0;
    void SetUp() override {
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 400, 300);
        tile = new TTile(form.get());
        tile->SetBounds(10, 10, 120, 120);
        tile->Item = &item;
        tile->Clock = &clock;
        tile->OnGetOptionImage = NoImage;
        tile->OnOptionClick = [this](TBaseViewItemControl*, int id) { optionClicks.push_back(id); };
        tile->OnClick = [this](TControl*) { ++tileClicks; };
        for (int id = 1; id <= 5; ++id)
            tile->AddOptionButton(id, QString("Option %1").arg(id));
        form->Show();
    }
    QWidget* w() const { return form->Widget(); }
    // A point of the tile in the form's coordinates.
    static QPoint At(int x, int y) { return QPoint(10 + x, 10 + y); } // the tile sits at (10, 10)
};

TEST_F(ItemControl, ScaleFactorAndScaledLayout) {
    struct Case {
        int scaleValue, defScale;
        double factor;
    };
    for (const Case& c : {Case{0, 16, 1.0}, Case{-4, 16, 1.0}, Case{32, 16, 2.0}, Case{24, 16, 1.5},
                          Case{32, 0, 1.0}, Case{32, -1, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.scaleValue << "/" << c.defScale);
        tile->DefScale = c.defScale;
        tile->SetScaleValue(c.scaleValue);
        EXPECT_DOUBLE_EQ(tile->GetScaleFactor(), c.factor);
    }
    tile->DefScale = 16;
    tile->SetBounds(10, 10, 240, 240);
    tile->SetScaleValue(32);
    EXPECT_EQ(tile->OptionButtons[0]->Rect, TRect(184, 8, 232, 56));
    EXPECT_EQ(tile->OptionButtons[4]->Rect, TRect(132, 8, 180, 56));
}

TEST_F(ItemControl, OptionButtonsExistOnlyWithAnImageQuery) {
    TTile bare(form.get());
    bare.AddOptionButton(1, "One");
    EXPECT_TRUE(bare.OptionButtons.empty());
    bare.AddChildButton(101, "Copy", nullptr);
    ASSERT_EQ(bare.ChildButtons.size(), 1u);
    EXPECT_EQ(bare.ChildButtons[0]->GetImage(0), nullptr);

    QImage picture(4, 4, QImage::Format_ARGB32);
    tile->OnGetOptionImage = [&](int id, int state) { return id == 3 && state == 1 ? &picture : nullptr; };
    EXPECT_EQ(tile->FindButton(3)->GetImage(1), &picture);
    EXPECT_EQ(tile->FindButton(3)->GetImage(0), nullptr);
    EXPECT_EQ(tile->FindButton(9), nullptr);
}

TEST_F(ItemControl, ShownButtonsAreHitAndKeepTheirPlaceWhenTheTileShrinks) {
    EXPECT_EQ(tile->ChildAtPoint(100, 10), nullptr); // hidden buttons are not hit
    tile->ShowOptionButtons(true);
    EXPECT_TRUE(tile->OptionsShown);
    EXPECT_EQ(tile->ChildAtPoint(100, 10), tile->FindButton(1));
    EXPECT_EQ(tile->ChildAtPoint(70, 10), tile->FindButton(5));
    EXPECT_EQ(tile->ChildAtPoint(60, 10), nullptr);

    tile->SetBounds(10, 10, 30, 30); // too small: the rectangles stay as they were
    EXPECT_EQ(tile->FindButton(1)->Rect, TRect(92, 4, 116, 28));

    TTile small(form.get());
    small.OnGetOptionImage = NoImage;
    small.SetBounds(0, 0, 20, 20);
    small.AddOptionButton(1, "One");
    small.ShowOptionButtons(true);
    EXPECT_TRUE(small.FindButton(1)->Visible);
    EXPECT_TRUE(small.FindButton(1)->Rect.IsEmpty());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(small.ChildAtPoint(x, y), nullptr);

    tile->ShowOptionButtons(false);
    EXPECT_FALSE(tile->OptionsShown);
    EXPECT_FALSE(tile->FindButton(1)->Visible);
}

TEST_F(ItemControl, LockedLayoutWaitsForTheUnlock) {
    tile->LayoutChildren();
    ASSERT_EQ(tile->FindButton(1)->Rect, TRect(92, 4, 116, 28));
    tile->SetLayoutLocked(true);
    tile->SetBounds(10, 10, 240, 240);
    EXPECT_EQ(tile->FindButton(1)->Rect, TRect(92, 4, 116, 28));
    tile->SetLayoutLocked(false);
    EXPECT_EQ(tile->FindButton(1)->Rect, TRect(212, 4, 236, 28));
}

TEST_F(ItemControl, ButtonClickReplacesTheTileClick) {
    tile->ShowOptionButtons(true);
    Press(w(), At(100, 35)); // option 2
    EXPECT_TRUE(tile->FindButton(2)->Pressed);
    Release(w(), At(100, 35));
    EXPECT_EQ(optionClicks, std::vector<int>{2});
    EXPECT_EQ(tileClicks, 0);
    EXPECT_FALSE(tile->FindButton(2)->Pressed);

    // Pressed on a button, released beside it: neither the button nor the tile is clicked.
    Press(w(), At(100, 35));
    Release(w(), At(50, 60));
    EXPECT_EQ(optionClicks, std::vector<int>{2});
    EXPECT_EQ(tileClicks, 1); // the release inside the tile, off the button, is the tile's click
    EXPECT_FALSE(tile->FindButton(2)->Pressed);

    Click(w(), At(20, 100));
    EXPECT_EQ(tileClicks, 2);
    EXPECT_EQ(optionClicks, std::vector<int>{2});
}

TEST_F(ItemControl, ButtonHintBecomesTheTileHint) {
    tile->ShowOptionButtons(true);
    tile->Hint = "Tile";
    EXPECT_TRUE(tile->UpdateButtonHint(100, 60));
    EXPECT_EQ(tile->Hint, "Option 3");
    EXPECT_FALSE(tile->UpdateButtonHint(20, 100));
    EXPECT_EQ(tile->Hint, "Option 3");
}

TEST_F(ItemControl, DragStartsOnlyAfterTheDelayOutsideTheDragRectangle) {
    std::vector<QPoint> starts;
    bool draggingInside = false;
    tile->OnStartDrag = [&](QPoint p, TBaseViewItemControl* c) {
        starts.push_back(p);
        draggingInside = c->Dragging && c->GetSelected();
    };
    // Released before any move left the rectangle: no drag, and the release is a click.
    Press(w(), At(30, 30));
    clock.Advance(500);
    Move(w(), At(31, 31), Qt::LeftButton);
    Release(w(), At(31, 31));
    Move(w(), At(80, 80), Qt::LeftButton);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(tileClicks, 1);

    // Out of the rectangle too early: not yet; later, with the button still held: the drag starts.
    Press(w(), At(30, 30));
    clock.Advance(100);
    Move(w(), At(60, 60), Qt::LeftButton);
    EXPECT_TRUE(starts.empty());
    clock.Advance(150);
    Move(w(), At(62, 62), Qt::LeftButton);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], QPoint(30, 30));
    EXPECT_TRUE(draggingInside);
    EXPECT_FALSE(tile->Dragging);
    EXPECT_TRUE(item.Selected);
    Release(w(), At(62, 62));
    EXPECT_EQ(tileClicks, 1); // the release after a drag is no click

    // A press on a shown button never starts a drag.
    tile->ShowOptionButtons(true);
    Press(w(), At(100, 10));
    clock.Advance(500);
    Move(w(), At(20, 100), Qt::LeftButton);
    EXPECT_EQ(starts.size(), 1u);
    Release(w(), At(20, 100));
}

TEST_F(ItemControl, DoubleClickOpensExceptDuringADrag) {
    tile->ControlStyle |= csDoubleClicks;
    int opens = 0;
    tile->OnOpen = [&](TBaseViewItemControl*) { ++opens; };
    Mouse(w(), QEvent::MouseButtonDblClick, At(30, 30), Qt::LeftButton, Qt::LeftButton);
    Release(w(), At(30, 30));
    EXPECT_EQ(opens, 1);

    tile->OnStartDrag = [&](QPoint, TBaseViewItemControl* c) {
        c->Perform(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    };
    Press(w(), At(30, 30));
    clock.Advance(300);
    Move(w(), At(70, 70), Qt::LeftButton);
    EXPECT_EQ(opens, 1);
    Release(w(), At(70, 70));
}

TEST_F(ItemControl, FailingOrFreeingDragHandlerLeavesNoTrace) {
    tile->OnStartDrag = [](QPoint, TBaseViewItemControl*) { throw std::runtime_error("drag failed"); };
    Press(w(), At(30, 30));
    clock.Advance(300);
    Move(w(), At(70, 70), Qt::LeftButton);
    EXPECT_FALSE(tile->Dragging);
    Release(w(), At(70, 70));

    // The drag's own loop lets a notice free the tile: nothing touches it afterwards.
    tile->OnStartDrag = [this](QPoint, TBaseViewItemControl* c) {
        delete c;
        tile = nullptr;
    };
    Press(w(), At(30, 30));
    clock.Advance(300);
    Move(w(), At(70, 70), Qt::LeftButton);
    EXPECT_EQ(tile, nullptr);
    Release(w(), At(70, 70));
}

TEST_F(ItemControl, OptionHandlerMayFreeTheTile) {
    tile->ShowOptionButtons(true);
    tile->OnOptionClick = [this](TBaseViewItemControl* c, int id) {
        optionClicks.push_back(id);
        delete c;
        tile = nullptr;
    };
    Press(w(), At(100, 10));
    Release(w(), At(100, 10));
    EXPECT_EQ(optionClicks, std::vector<int>{1});
    EXPECT_EQ(tile, nullptr);
    EXPECT_EQ(tileClicks, 0);
}

TEST_F(ItemControl, LeavingHidesTheOptionButtons) {
    tile->ShowOptionButtons(true);
    Enter(w(), At(50, 50));
    Move(w(), At(50, 50));
    ASSERT_TRUE(tile->OptionsShown);
    Move(w(), At(300, 250));
    EXPECT_FALSE(tile->OptionsShown);

    tile->ShowOptionButtons(true);
    tile->Perform(CM_EXIT);
    EXPECT_FALSE(tile->OptionsShown);
}

TEST_F(ItemControl, SkinSizesStartFromTheDefaults) {
    TSkinStorage storage("Skin");
    TSkinElement* e = storage.RootSkinElement()->CreateAndAddChild("Tile");
    e->CreateAndAddProperty("DefScale", &TSkinIntegerProperty::ClassInfo)->SetAsInteger(32);
    e->CreateAndAddProperty("OptionButtonSize", &TSkinSizeProperty::ClassInfo)->SetAsSize(QSize(30, 20));
    storage.RootSkinElement()->CreateAndAddChild("Plain");
    tile->SetSkinStorage(&storage);
    tile->SetSkinElement("Tile");
    EXPECT_EQ(tile->DefScale, 32);
    EXPECT_EQ(tile->OptionButtonSize, QSize(30, 20));
    EXPECT_EQ(tile->OptionsPanelOffset, QSize(2, 2));
    tile->SetSkinElement("Plain"); // a new skin starts from the defaults
    EXPECT_EQ(tile->DefScale, 16);
    EXPECT_EQ(tile->OptionButtonSize, QSize(24, 24));
    tile->SetSkinStorage(nullptr);
}

} // namespace
