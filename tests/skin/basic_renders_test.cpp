#include "skin/basic_renders.h"
#include "skin/skin_buttons.h"
#include "skin_test_support.h"
#include "support/ui_test_support.h"
#include "ui/forms.h"
#include "ui/themes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

using namespace skintest;
using namespace uitest;

namespace {

void GPBmp(TSkinElement* e, const QString& name, const QImage& img) {
    e->CreateAndAddProperty(name, &TSkinGPBitmapProperty::ClassInfo)->SetAsCreateGPBitmap(img);
}

struct RenderFixture : ::testing::Test {
    TSkinStorage storage{"Skin"};
    std::unique_ptr<TForm> form;
    bool styles = true;
    void SetUp() override {
        InitializeSkinRenderPool();
        RegisterBasicRenders();
        styles = ThemeServices().VisualStylesActive();
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 300, 200);
        form->Show();
        QElapsedTimer t;
        t.start();
        while (!(form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed()) &&
               t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    void TearDown() override {
        form.reset();
        ThemeServices().SetVisualStylesActive(styles);
        FinalizeSkinRenderPool();
    }
    TSkinElement* Styled(const QString& name, const QString& render) {
        TSkinElement* e = Element(storage, name);
        Str(e, "Render", render);
        return e;
    }
    template <class C> void Bind(C& c, const QString& element, TRect bounds) {
        c.SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
        c.SetSkinStorage(&storage);
        c.SetSkinElement(element);
    }
    uint32_t At(const QImage& shot, int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; }
    static uint32_t Rgb(TColor c) { return ToQColor(ColorToRGB(c)).rgb() & 0xFFFFFF; }
};

// Pixels of the shot inside r that satisfy pred.
template <class P> int Count(const QImage& shot, TRect r, P pred) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            n += pred(QColor(shot.pixel(x, y)));
    return n;
}

} // namespace

TEST_F(RenderFixture, StartUpRegistersTheTenBasicRendersOnce) {
    for (const char* name :
         {"ClassicRender", "GradientRender", "ImageRender", "GPImageRender", "XPRender", "XPUserButtonRender",
          "ClassicUserButtonRender", "ClassicPowerButtonRender", "GlyphOnlyButtonRender", "HorizTileRender"})
        EXPECT_GE(SkinRenderPool()->IndexOf(name), 0) << name;
    EXPECT_EQ(SkinRenderPool()->Count(), 10);
    EXPECT_EQ(RegisterBasicRenders(), 0);
    // Renders that need a glyph button are not valid on another control.
    TSkinElement* e = Styled("Glyphs", "GlyphOnlyButtonRender");
    Q_UNUSED(e);
    TSkinButtonWE plain(form.get());
    Bind(plain, "Glyphs", Bounds(0, 0, 20, 20));
    EXPECT_EQ(plain.SkinRender(), nullptr);
    TSkinGlyphButton glyph(form.get());
    Bind(glyph, "Glyphs", Bounds(0, 0, 20, 20));
    EXPECT_NE(glyph.SkinRender(), nullptr);
}

TEST_F(RenderFixture, ClassicRenderFillsAndBevelsLoweredWhilePressed) {
    TSkinElement* only = Styled("OnlyColor", "ClassicRender");
    Color(only, "Color", clTeal);
    TSkinElement* bevel = Styled("Bevelled", "ClassicRender");
    Color(bevel, "Color", clTeal);
    RectProp(bevel, "BevelRect", {0, 0, 0, 0});
    TSkinButtonWE a(form.get()), b(form.get());
    Bind(a, "OnlyColor", Bounds(10, 10, 60, 30));
    Bind(b, "Bevelled", Bounds(100, 10, 60, 30));
    QImage shot = form->PaintToImage();
    const uint32_t teal = Rgb(clTeal);
    EXPECT_EQ(Count(shot, Bounds(11, 11, 58, 28), [&](QColor c) { return (c.rgb() & 0xFFFFFF) != teal; }), 0);
    EXPECT_EQ(At(shot, 130, 10), Rgb(clBtnHighlight)) << "raised";
    EXPECT_EQ(At(shot, 130, 25), teal);
    WORD space = VK_SPACE;
    b.KeyDown(space, 0);
    ASSERT_FALSE(b.Up());
    ASSERT_TRUE(dynamic_cast<TSkinRenderSimpleCanvas*>(b.SkinRender())->GetPressed());
    shot = form->PaintToImage();
    EXPECT_EQ(At(shot, 130, 10), Rgb(cl3DDkShadow)) << "lowered while pressed";
    b.KeyUp(space, 0);
}

TEST_F(RenderFixture, XPRenderPicksItsPictureDabByTypeAndDrawsClassicallyWithoutStyles) {
    TSkinElement* gp = Styled("GP", "XPRender");
    GPBmp(gp, "Image", Solid(4, 4, qRgb(255, 0, 0)));
    TSkinElement* gdi = Styled("GDI", "XPRender");
    gdi->CreateAndAddProperty("Image", &TSkinBitmapProperty::ClassInfo)
        ->SetAsCreateBitmap(Solid(4, 4, qRgb(255, 0, 0)));
    TSkinElement* none = Styled("None", "XPRender");
    Str(none, "Image", "not a picture");
    TSkinButtonWE b(form.get());
    struct Case {
        const char* element;
        bool has, gdiPlus;
    } cases[] = {{"GP", true, true}, {"GDI", true, false}, {"None", false, false}};
    for (const Case& c : cases) {
        Bind(b, c.element, Bounds(10, 10, 40, 20));
        auto* r = dynamic_cast<TXPRender*>(b.SkinRender());
        ASSERT_NE(r, nullptr) << c.element;
        EXPECT_EQ(r->HasPictureDab(), c.has) << c.element;
        EXPECT_EQ(r->PictureIsGdiPlus(), c.gdiPlus) << c.element;
    }
    // Without visual styles: colour, bevel, picture, text.
    TSkinElement* classic = Styled("Classic", "XPRender");
    Color(classic, "Color", clTeal);
    RectProp(classic, "BevelRect", {0, 0, 0, 0});
    Str(classic, "ElementNormal", "tbPushButtonNormal");
    ThemeServices().SetVisualStylesActive(false);
    Bind(b, "Classic", Bounds(10, 10, 40, 20));
    const QImage shot = form->PaintToImage();
    EXPECT_EQ(At(shot, 10, 10), Rgb(clBtnHighlight));
    EXPECT_EQ(At(shot, 30, 20), Rgb(clTeal));
}

TEST_F(RenderFixture, PowerButtonCaptionColoursFollowFocus) {
    TSkinElement* e = Styled("Power", "ClassicPowerButtonRender");
    Color(e, "Color", clWhite);
    Color(e, "ColorSelected", clYellow);
    Bool(e, "DrawText", true);
    Str(e, "FontName", "DejaVu Sans");
    Int(e, "FontSize", 14);
    Color(e, "FontColorSelected", clRed);
    TSkinButtonWE b(form.get());
    b.SetCaption("MMMM");
    Bind(b, "Power", Bounds(10, 10, 120, 40));
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto black = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
    QImage shot = form->PaintToImage();
    EXPECT_EQ(At(shot, 125, 45), Rgb(clWhite));
    EXPECT_GT(Count(shot, Bounds(10, 10, 120, 40), black), 10);
    EXPECT_EQ(Count(shot, Bounds(10, 10, 120, 40), red), 0);
    b.SetFocused(true);
    if (!b.GetFocused() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP()
            << "the form is not the active window on this window system; the offscreen run checks focus";
    ASSERT_TRUE(b.GetFocused());
    shot = form->PaintToImage();
    EXPECT_EQ(At(shot, 125, 45), Rgb(clYellow));
    EXPECT_GT(Count(shot, Bounds(10, 10, 120, 40), red), 10);
}

TEST_F(RenderFixture, GlyphOnlyButtonShowsTheHotPictureOnlyWhileTheMouseIsInside) {
    Styled("Glyph", "GlyphOnlyButtonRender");
    TSkinGlyphButton b(form.get());
    const QImage blue = Solid(8, 8, qRgb(0, 0, 255)), green = Solid(8, 8, qRgb(0, 255, 0));
    b.SetPicture(&blue);
    Bind(b, "Glyph", Bounds(20, 20, 8, 8));
    QWidget* w = form->Widget();
    Enter(w, {5, 5});
    Move(w, {24, 24});
    ASSERT_TRUE(b.Hot());
    EXPECT_EQ(At(form->PaintToImage(), 24, 24), 0x0000FFu) << "no hot picture: the picture while hot";
    b.SetHotPicture(&green);
    EXPECT_EQ(At(form->PaintToImage(), 24, 24), 0x00FF00u);
    Move(w, {100, 100});
    ASSERT_FALSE(b.Hot());
    EXPECT_EQ(At(form->PaintToImage(), 24, 24), 0x0000FFu);
}

TEST_F(RenderFixture, HorizTileRenderDrawsTheStripThenTheFixedPicture) {
    TSkinElement* e = Styled("Strip", "HorizTileRender");
    QImage tile = Solid(20, 40, qRgb(0, 0, 255));
    for (int y = 0; y < 40; ++y)
        tile.setPixel(0, y, qRgb(255, 0, 0));
    GPBmp(e, "TileImage", tile);
    GPBmp(e, "FixedImage", Solid(10, 10, qRgb(0, 255, 0)));
    RectProp(e, "FixedImageRect", {5, 5, 15, 15});
    TSkinPanel p(form.get());
    Bind(p, "Strip", Bounds(0, 100, 200, 40));
    const QImage shot = form->PaintToImage();
    for (int i = 0; i < 10; ++i) {
        const int x = i * 20;
        EXPECT_EQ(At(shot, x, 130), 0xFF0000u) << "tile " << i;
        EXPECT_EQ(At(shot, x + 10, 130), 0x0000FFu) << "tile " << i;
    }
    EXPECT_EQ(At(shot, 10, 110), 0x00FF00u) << "the fixed picture over the tiles";
    EXPECT_EQ(At(shot, 20, 110), 0xFF0000u);
}

TEST_F(RenderFixture, DisabledButtonsDrawAGreyCaptionAndTheirDisabledState) {
    // Every basic render with a caption, with and without visual styles: an enabled button writes
    // its caption in the font colour (black), a disabled one in the system's grey text colour.
    struct Case {
        const char* render;
        bool styles;
    } cases[] = {{"XPRender", true},           {"XPRender", false},
                 {"ClassicRender", false},     {"ClassicPowerButtonRender", false},
                 {"XPUserButtonRender", true}, {"ClassicUserButtonRender", false}};
    const QColor grey = ToQColor(ColorToRGB(clGrayText));
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
               std::abs(a.blue() - b.blue()) < 24;
    };
    auto black = [](QColor c) { return c.red() < 50 && c.green() < 50 && c.blue() < 50; };
    for (const Case& c : cases) {
        const QString name = QStringLiteral("%1%2").arg(QLatin1String(c.render)).arg(c.styles);
        TSkinElement* e = Styled(name, QLatin1String(c.render));
        Color(e, "Color", clWhite);
        Str(e, "ElementNormal", "tbPushButtonNormal");
        Str(e, "ElementDisabled", "tbPushButtonDisabled");
        Bool(e, "DrawText", true);
        Str(e, "TextHorizontal", "alCenter");
        Str(e, "FontName", "DejaVu Sans");
        Int(e, "FontSize", 14);
        Color(e, "FontColor", clBlack);
        ThemeServices().SetVisualStylesActive(c.styles);
        TSkinGlyphButton b(form.get());
        b.SetCaption("MMMM");
        Bind(b, name, Bounds(10, 10, 120, 40));
        ASSERT_NE(b.SkinRender(), nullptr) << name.toStdString();
        const TRect area = Bounds(12, 12, 116, 36);
        QImage shot = form->PaintToImage();
        EXPECT_GT(Count(shot, area, black), 20) << name.toStdString() << " enabled";
        b.SetEnabled(false);
        shot = form->PaintToImage();
        EXPECT_EQ(Count(shot, area, black), 0) << name.toStdString() << " disabled";
        EXPECT_GT(Count(shot, area, [&](QColor p) { return near(p, grey); }), 20) << name.toStdString();
    }
}

TEST_F(RenderFixture, ThemedButtonsShowHotAndDisabledDifferentlyFromNormal) {
    TSkinElement* e = Styled("Themed", "XPRender");
    Str(e, "ElementNormal", "tbPushButtonNormal");
    Str(e, "ElementHot", "tbPushButtonHot");
    Str(e, "ElementDisabled", "tbPushButtonDisabled");
    ThemeServices().SetVisualStylesActive(true);
    TSkinButtonWE b(form.get());
    Bind(b, "Themed", Bounds(10, 10, 80, 30));
    auto centre = [&] { return At(form->PaintToImage(), 50, 25); };
    const uint32_t normal = centre();
    b.MouseEnter();
    ASSERT_TRUE(b.Hot());
    const uint32_t hot = centre();
    EXPECT_NE(hot, normal);
    // A disabled button under the pointer is not drawn hot.
    b.SetEnabled(false);
    auto* r = dynamic_cast<TSkinRenderSimpleCanvas*>(b.SkinRender());
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->GetDisabled());
    EXPECT_NE(centre(), hot);
}

TEST_F(RenderFixture, XPUserButtonRenderDrawsTheButtonPictureAsItsGlyph) {
    TSkinElement* e = Styled("User", "XPUserButtonRender");
    Str(e, "ElementNormal", "tbPushButtonNormal");
    Bool(e, "DrawGlyph", true);
    RectProp(e, "GlyphMargins", {6, 6, 6, 6});
    Bool(e, "Proportional", true);
    Str(e, "ImageAlignHorizontal", "alLeft");
    Str(e, "ImageAlignVertical", "alCenter");
    TSkinGlyphButton b(form.get());
    const QImage blue = Solid(16, 16, qRgb(0, 0, 255));
    b.SetPicture(&blue);
    for (bool styles : {true, false}) {
        ThemeServices().SetVisualStylesActive(styles);
        Bind(b, "User", Bounds(10, 10, 100, 28));
        const QImage shot = form->PaintToImage();
        // The box is 88 x 16 inside the margins: the picture keeps its 16 x 16 at the left.
        EXPECT_EQ(At(shot, 16, 16), 0x0000FFu) << styles;
        EXPECT_EQ(At(shot, 31, 31), 0x0000FFu) << styles;
        EXPECT_NE(At(shot, 33, 24), 0x0000FFu) << styles;
    }
}
