#include "skin/dabs.h"
#include "skin_test_support.h"

#include <gtest/gtest.h>

using namespace skintest;

namespace {

// A white bitmap with a readable font, and its inked area.
void Whiten(TBitmap& b) {
    b.Canvas().Brush().Style = bsSolid;
    b.Canvas().Brush().Color = clWhite;
    b.Canvas().FillRect(TRect(0, 0, b.Width(), b.Height()));
    b.Canvas().Font().SetName("DejaVu Sans");
    b.Canvas().Font().SetSize(10);
    b.Canvas().Font().SetColor(clBlack);
}
QRect Ink(const TBitmap& b) {
    QRect r;
    const QImage img = b.ToOpaqueImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                r |= QRect(x, y, 1, 1);
    return r;
}

struct DabFixture {
    TSkinStorage storage{"Skin"};
    TSkinElement* e = Element(storage, "Item");
    std::vector<std::unique_ptr<TSkinElementsHelper>> chains;
    TSkinElementsHelper* Chain() {
        chains.push_back(std::make_unique<TSkinElementsHelper>("Item", &storage));
        return chains.back().get();
    }
};

} // namespace

TEST(TextDab, DrawsOnlyWithDrawTextAndPlacesTheCaptionByMarginsMirrorAndPress) {
    const TRect area(10, 10, 190, 50);
    struct Case {
        const char* name;
        bool drawText, moveOnClicks, pressed;
        uint8_t mirror;
        TSkinRect margins;
    } cases[] = {
        {"no DrawText", false, true, false, 0, {}},
        {"defaults", true, true, false, 0, {}},
        {"mirrored margins", true, true, false, 1, {10, 0, 2, 0}},
        {"pressed moves", true, true, true, 0, {}},
        {"pressed stays", true, false, true, 0, {}},
    };
    QRect reference;
    for (const Case& c : cases) {
        DabFixture f;
        if (c.drawText) {
            Bool(f.e, "DrawText", true);
            if (!c.moveOnClicks)
                Bool(f.e, "MoveOnClicks", false);
            if (c.margins.Left || c.margins.Right)
                RectProp(f.e, "TextRect", c.margins);
        }
        TBitmap b(200, 60);
        Whiten(b);
        TTextDab dab(&b.Canvas(), f.Chain());
        dab.OnGetRect = [&] { return area; };
        dab.OnGetCaption = [] { return QString("Wide"); };
        dab.OnGetMirror = [&] { return c.mirror; };
        dab.OnGetPressed = [&] { return c.pressed; };
        dab.Update();
        dab.Draw();
        const QRect ink = Ink(b);
        if (!c.drawText) {
            EXPECT_TRUE(ink.isNull()) << c.name;
            continue;
        }
        ASSERT_FALSE(ink.isNull()) << c.name;
        if (QString(c.name) == "defaults") {
            reference = ink;
            EXPECT_LE(ink.left() - area.Left, 2) << "left-aligned";
            const int above = ink.top() - area.Top, below = area.Bottom - 1 - ink.bottom();
            EXPECT_LE(std::abs(above - below), 4) << "vertically centred";
        } else if (c.mirror) {
            EXPECT_LE(area.Right - 10 - 1 - ink.right(), 2) << "right-aligned 10 pixels from the right edge";
            EXPECT_GE(area.Right - 10 - 1 - ink.right(), 0);
        } else {
            const int shift = c.moveOnClicks ? 1 : 0;
            EXPECT_EQ(ink.topLeft(), reference.topLeft() + QPoint(shift, shift)) << c.name;
        }
    }
}

TEST(TextDab, ScaledMarginsAndFontFollowTheScaleValue) {
    DabFixture f;
    Bool(f.e, "DrawText", true);
    Int(f.e, "FontSize", 10);
    Int(f.e, "DefScale", 16);
    RectProp(f.e, "TextRect", {4, 0, 0, 0});
    TBitmap b(200, 60);
    Whiten(b);
    TTextDab dab(&b.Canvas(), f.Chain());
    int scale = 32;
    dab.OnGetScale = [&] { return scale; };
    dab.OnGetRect = [] { return TRect(0, 0, 200, 60); };
    dab.OnGetCaption = [] { return QString("H"); };
    dab.Update();
    EXPECT_DOUBLE_EQ(dab.ScaleFactor(), 2.0);
    EXPECT_EQ(dab.Font().Size(), ScaleFontSize(10, 2.0));
    dab.Draw();
    EXPECT_GE(Ink(b).left(), 8);
    EXPECT_LE(Ink(b).left(), 10);
    // A DefScale of 0 leaves every factor at 1.
    DabFixture g;
    Int(g.e, "DefScale", 0);
    TColorDab plain(&b.Canvas(), g.Chain());
    plain.OnGetScale = [] { return 32; };
    plain.Update();
    EXPECT_DOUBLE_EQ(plain.ScaleFactor(), 1.0);
    // TextFits: the rectangle less the scaled margins.
    dab.OnGetRect = [] { return TRect(0, 0, 30, 20); };
    EXPECT_TRUE(dab.TextFits("H"));
    EXPECT_FALSE(dab.TextFits("HHHHHHHHHHHH"));
}

TEST(BevelDab, OffsetsMirrorWithTheirSignsAndPressDrawsLowered) {
    const TColor HL = ColorToRGB(clBtnHighlight), DK = ColorToRGB(cl3DDkShadow);
    struct Case {
        uint8_t mirror;
        bool pressed, lowered;
        int left, right; // the outer ring's columns
        TColor topLeft;
    } cases[] = {
        {0, false, false, 3, 18, HL}, // (left + 3, right - 1)
        {1, false, false, 1, 16, HL}, // mirrored: (left + 1, right - 3)
        {0, true, false, 3, 18, DK},  // pressed: lowered
        {0, false, true, 3, 18, DK},
    };
    for (const Case& c : cases) {
        DabFixture f;
        RectProp(f.e, "BevelRect", {3, 0, -1, 0});
        if (c.lowered)
            Bool(f.e, "BevelLowered", true);
        TBitmap b(20, 10);
        b.Canvas().Brush().Color = clFuchsia;
        b.Canvas().FillRect(TRect(0, 0, 20, 10));
        TBevelDab dab(&b.Canvas(), f.Chain());
        dab.OnGetRect = [] { return TRect(0, 0, 20, 10); };
        dab.OnGetMirror = [&] { return c.mirror; };
        dab.OnGetPressed = [&] { return c.pressed; };
        dab.Update();
        dab.Draw();
        EXPECT_EQ(b.Canvas().Pixel(c.left, 5), c.topLeft) << int(c.mirror) << c.pressed << c.lowered;
        EXPECT_EQ(b.Canvas().Pixel(c.left - 1, 5), clFuchsia);
        EXPECT_NE(b.Canvas().Pixel(c.right, 5), clFuchsia);
        EXPECT_EQ(b.Canvas().Pixel(c.right + 1, 5), clFuchsia);
    }
    // Without BevelRect nothing is drawn.
    DabFixture f;
    TBitmap b(20, 10);
    b.Canvas().Brush().Color = clFuchsia;
    b.Canvas().FillRect(TRect(0, 0, 20, 10));
    TBevelDab dab(&b.Canvas(), f.Chain());
    dab.OnGetRect = [] { return TRect(0, 0, 20, 10); };
    dab.Update();
    dab.Draw();
    EXPECT_TRUE(Ink(b) == QRect(0, 0, 20, 10) && b.Canvas().Pixel(0, 0) == clFuchsia);
}

TEST(ColorAndFocusDabs, FillOnlyWithTheirPropertyAndTheFocusFrameUndoesItself) {
    DabFixture f;
    Color(f.e, "ColorSelected", clRed);
    TBitmap b(20, 10);
    b.Canvas().Brush().Color = clWhite;
    b.Canvas().FillRect(TRect(0, 0, 20, 10));
    TColorDab plain(&b.Canvas(), f.Chain()), renamed(&b.Canvas(), f.Chain());
    renamed.ColorName = "ColorSelected";
    for (TColorDab* d : {&plain, &renamed}) {
        d->OnGetRect = [] { return TRect(2, 2, 6, 6); };
        d->Update();
    }
    EXPECT_EQ(plain.Color(), clNone);
    plain.Draw();
    EXPECT_EQ(b.Canvas().Pixel(3, 3), clWhite);
    renamed.Draw();
    EXPECT_EQ(b.Canvas().Pixel(3, 3), clRed);
    EXPECT_EQ(b.Canvas().Pixel(6, 6), clWhite);

    Size(f.e, "InflateFocus", QSize(2, 1));
    TFocusDab focus(&b.Canvas(), f.Chain());
    bool focused = false;
    focus.OnGetFocused = [&] { return focused; };
    focus.OnGetRect = [] { return TRect(0, 0, 20, 10); };
    focus.Update();
    const QImage before = b.ToOpaqueImage();
    focus.Draw();
    EXPECT_EQ(b.ToOpaqueImage(), before) << "not focused: nothing";
    focused = true;
    focus.Draw();
    const QImage framed = b.ToOpaqueImage();
    EXPECT_NE(framed, before);
    EXPECT_EQ(framed.pixel(1, 1), before.pixel(1, 1)) << "inset by (2, 1)";
    EXPECT_EQ(framed.pixel(2, 2), before.pixel(2, 2)); // the inset frame is on row 1 and column 2 only
    focus.Draw();
    EXPECT_EQ(b.ToOpaqueImage(), before) << "a second frame removes the first";
    EXPECT_EQ(b.Canvas().Brush().Color, clBtnFace);
}

TEST(GradientDab, RunsLeftToRightWithTruncatedStepsAndSwapsUnderMirror) {
    struct Case {
        bool second;
        uint8_t mirror;
        TColor left, right;
    } cases[] = {
        {false, 0, clRed, clRed},
        {true, 0, clRed, clBlue},
        {true, 1, clBlue, clRed},
    };
    for (const Case& c : cases) {
        DabFixture f;
        Color(f.e, "Color", clRed);
        if (c.second)
            Color(f.e, "GradientColor", clBlue);
        TBitmap b(256, 4);
        TGradientDab dab(&b.Canvas(), f.Chain());
        dab.OnGetRect = [] { return TRect(0, 0, 256, 4); };
        dab.OnGetMirror = [&] { return c.mirror; };
        dab.Update();
        dab.Draw();
        EXPECT_EQ(b.Canvas().Pixel(0, 2), c.left) << c.second << int(c.mirror);
        EXPECT_EQ(b.Canvas().Pixel(255, 2), c.right);
    }
    // Entry i of a channel is a + (b - a) * i / 255, truncated towards zero (blue, green, red, 0).
    DabFixture f;
    Color(f.e, "Color", TColor(0x000A64C8)); // red 200, green 100, blue 10
    Color(f.e, "GradientColor", TColor(0x00C8640A));
    TBitmap b(10, 1);
    TGradientDab dab(&b.Canvas(), f.Chain());
    dab.Update();
    const auto& t = dab.Table();
    EXPECT_EQ(t[0], 10u | 100u << 8 | 200u << 16);
    EXPECT_EQ(t[1], (10u + 190u * 1 / 255) | 100u << 8 | (200u - 190u * 1 / 255) << 16);
    EXPECT_EQ(t[128], (10u + 190u * 128 / 255) | 100u << 8 | (200u - 190u * 128 / 255) << 16);
    EXPECT_EQ(t[255], 200u | 100u << 8 | 10u << 16);
    // No Color: nothing drawn.
    DabFixture none;
    TBitmap w(8, 2);
    w.Canvas().Brush().Color = clWhite;
    w.Canvas().FillRect(TRect(0, 0, 8, 2));
    TGradientDab off(&w.Canvas(), none.Chain());
    off.OnGetRect = [] { return TRect(0, 0, 8, 2); };
    off.Update();
    off.Draw();
    EXPECT_EQ(w.Canvas().Pixel(4, 1), clWhite);
}

TEST(XPElementDab, StatePrecedenceFallbacksAndMirroredDrawing) {
    DabFixture f;
    Str(f.e, "ElementNormal", " tbPushButtonNormal ");
    Str(f.e, "ElementHot", "tbPushButtonHot");
    Str(f.e, "ElementDisabled", "noSuchElement");
    TBitmap b(40, 20);
    b.Canvas().Brush().Color = clFuchsia;
    b.Canvas().FillRect(TRect(0, 0, 40, 20));
    TXPElementDab dab(&b.Canvas(), f.Chain());
    bool pressed = false, hot = false, disabled = false;
    dab.OnGetPressed = [&] { return pressed; };
    dab.OnGetHot = [&] { return hot; };
    dab.OnGetDisabled = [&] { return disabled; };
    dab.OnGetRect = [] { return TRect(0, 0, 40, 20); };
    dab.Update();
    TThemedDetails normal, hotDetails;
    ASSERT_TRUE(ThemedElementFromName("tbPushButtonNormal", normal));
    ASSERT_TRUE(ThemedElementFromName("tbPushButtonHot", hotDetails));
    struct Case {
        bool pressed, hot, disabled;
        int state;
    } cases[] = {
        {false, false, false, normal.State},
        {false, true, false, hotDetails.State},
        {true, true, false, normal.State},  // pressed wins; empty ElementPressed is the normal part
        {false, false, true, normal.State}, // an unresolved name draws the normal part
    };
    for (const Case& c : cases) {
        pressed = c.pressed;
        hot = c.hot;
        disabled = c.disabled;
        ASSERT_NE(dab.CurrentDetails(), nullptr);
        EXPECT_EQ(dab.CurrentDetails()->State, c.state) << c.pressed << c.hot << c.disabled;
    }
    EXPECT_TRUE(dab.StateName(TXPElementDab::stDisabled).isEmpty());
    pressed = hot = disabled = false;
    dab.Draw();
    EXPECT_NE(b.ToOpaqueImage().pixel(20, 10), QColor(255, 0, 255).rgb()) << "the part is drawn";

    // Mirrored: the part appears flipped over an unchanged background.
    DabFixture m;
    Str(m.e, "ElementNormal", "tbPushButtonNormal");
    Bool(m.e, "ForceSizeAsWidth", true);
    RectProp(m.e, "ThemeShift", {0, 0, 10, 20});
    TBitmap plain(40, 20), flipped(40, 20);
    for (TBitmap* t : {&plain, &flipped}) {
        t->Canvas().Brush().Color = clFuchsia;
        t->Canvas().FillRect(TRect(0, 0, 40, 20));
    }
    TXPElementDab a(&plain.Canvas(), m.Chain()), c(&flipped.Canvas(), m.Chain());
    for (TXPElementDab* d : {&a, &c})
        d->OnGetRect = [] { return TRect(0, 0, 40, 20); };
    c.OnGetMirror = [] { return uint8_t(1); };
    a.Update();
    c.Update();
    a.Draw();
    c.Draw();
    const QImage pi = plain.ToOpaqueImage(), fi = flipped.ToOpaqueImage();
    EXPECT_NE(pi.copy(0, 0, 10, 20), fi.copy(0, 0, 10, 20));
    EXPECT_EQ(pi.copy(0, 0, 10, 20).mirrored(true, false), fi.copy(30, 0, 10, 20));
    EXPECT_EQ(fi.pixel(5, 10), QColor(255, 0, 255).rgb()) << "background left unchanged";

    // A normal name that does not resolve turns the dab off.
    DabFixture bad;
    Str(bad.e, "ElementNormal", "noSuchElement");
    TXPElementDab off(&b.Canvas(), bad.Chain());
    off.Update();
    EXPECT_EQ(off.CurrentDetails(), nullptr);
}
