#include "skin/page_controller_renders.h"
#include "skin/skin_buttons.h"
#include "skin_test_support.h"
#include "ui/forms.h"
#include "ui/themes.h"

#include <gtest/gtest.h>

using namespace skintest;

namespace {

void Bmp(TSkinElement* e, const QString& name, QRgb color) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(color);
    e->CreateAndAddProperty(name, &TSkinBitmapProperty::ClassInfo)->SetAsCreateBitmap(img);
}

// A controller 300 x 200 with captions of 7 pixels a character, drawn by the render named.
struct TabRenderFixture : ::testing::Test {
    TSkinStorage storage{"Skin"};
    std::unique_ptr<TForm> form;
    TSkinPageController* c = nullptr;
    bool styles = true;
    void SetUp() override {
        InitializeSkinRenderPool();
        RegisterPageControllerRenders();
        styles = ThemeServices().VisualStylesActive();
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 320, 220);
        c = new TSkinPageController(form.get());
        c->SetBounds(0, 0, 300, 200);
        c->TextMeasurer = [](const QString& s) { return QSize(7 * int(s.size()), 14); };
        form->Show();
    }
    void TearDown() override {
        form.reset();
        ThemeServices().SetVisualStylesActive(styles);
        FinalizeSkinRenderPool();
    }
    TSkinElement* Styled(const QString& render, const QString& name = QString()) {
        TSkinElement* e = Element(storage, name.isEmpty() ? render : name);
        Str(e, "Render", render);
        Color(e, "TabsBackColor", clWhite);
        Color(e, "ActiveBorderColor", clNavy);
        Color(e, "InactiveBorderColor", clSilver);
        Color(e, "DropPlaceColor", clLime);
        Bool(e, "DrawText", true);
        Str(e, "FontName", "DejaVu Sans");
        Int(e, "FontSize", 14);
        Color(e, "FontColor", clBlack);
        Color(e, "FontColorHotTab", clBlue);
        Color(e, "FontColorDisabledTab", clRed);
        return e;
    }
    void Bind(const QString& element) {
        c->SetSkinStorage(&storage);
        c->SetSkinElement(element);
    }
    uint32_t At(const QImage& shot, int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; }
    static uint32_t Rgb(TColor col) { return ToQColor(ColorToRGB(col)).rgb() & 0xFFFFFF; }
    template <class P> int Count(const QImage& shot, TRect r, P pred) {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                n += pred(QColor(shot.pixel(x, y)));
        return n;
    }
};

} // namespace

TEST_F(TabRenderFixture, TheRendersDrawOnlyPageControllersAndNothingForAnEmptyPage) {
    Styled("ClassicPageControllerRender");
    TSkinPanel panel(form.get());
    panel.SetSkinStorage(&storage);
    panel.SetSkinElement("ClassicPageControllerRender");
    EXPECT_EQ(panel.SkinRender(), nullptr) << "not valid for another control";
    Bind("ClassicPageControllerRender");
    ASSERT_NE(c->SkinRender(), nullptr);
    TSkinPage* p = c->AddPage();
    c->SetActivePage(0, true);
    QImage shot = form->PaintToImage();
    EXPECT_NE(At(shot, 150, 190), Rgb(clWhite))
        << "an empty page draws nothing, not even the tabs background";
    p->AddTab("Alpha");
    p->SetActiveTab(0);
    shot = form->PaintToImage();
    EXPECT_EQ(At(shot, 150, 190), Rgb(clWhite));
}

TEST_F(TabRenderFixture, DrawRenderLayersTheActiveTabLastAndTheDropPlaceOverAll) {
    TSkinElement* e = Styled("DrawPageControllerRender");
    Bmp(e, "ImageTab", qRgb(0xC0, 0x80, 0x40));
    Bmp(e, "ImageSelTab", qRgb(0x40, 0x80, 0xC0));
    Bind("DrawPageControllerRender");
    TSkinPage* p = c->AddPage();
    for (const char* s : {"Alpha", "Beta", "Gamma"})
        p->AddTab(s);
    c->SetActivePage(0, true);
    // Tabs: Alpha 26..69 (active), Beta 67..107 and Gamma 103..150 (inactive, 2 larger).
    const QImage shot = form->PaintToImage();
    EXPECT_EQ(At(shot, 200, 171), Rgb(clNavy)) << "the strip above the row that holds the active tab";
    EXPECT_EQ(At(shot, 200, 190), Rgb(clWhite)) << "the tabs background";
    EXPECT_EQ(At(shot, 68, 190), 0x4080C0u) << "the active tab over its larger neighbour";
    EXPECT_EQ(At(shot, 90, 195), 0xC08040u);
    EXPECT_EQ(At(shot, 104, 173), 0xC08040u) << "the tabs over the strip";
    // While a tab drag hovers over a place, the bar is painted over the tabs.
    c->DragRunner = [&](QMimeData* data) {
        Qt::DropAction effect = Qt::IgnoreAction;
        c->DragEnter(data, QPoint(125, 185), effect);
        const QImage over = form->PaintToImage();
        const TRect bar = c->DropPlaceRect();
        EXPECT_FALSE(bar.IsEmpty());
        EXPECT_EQ(At(over, bar.Left, bar.Top + 5), Rgb(clLime));
        c->DragLeave();
        return Qt::IgnoreAction;
    };
    c->StartTabDrag(0);
    EXPECT_NE(At(form->PaintToImage(), 149, 190), Rgb(clLime));
}

TEST_F(TabRenderFixture, ClassicTextColoursFollowTheTabsState) {
    Styled("ClassicPageControllerRender");
    Bind("ClassicPageControllerRender");
    TSkinPage* p = c->AddPage();
    p->AddTab("MMMM");
    p->AddTab("MMMM");
    c->SetActivePage(0, true);
    auto red = [](QColor q) { return q.red() > 200 && q.green() < 60 && q.blue() < 60; };
    auto blue = [](QColor q) { return q.blue() > 200 && q.red() < 60 && q.green() < 60; };
    const TRect second = p->GetTab(1)->Rect;
    struct Case {
        bool hot, enabled;
        bool wantRed, wantBlue;
    } cases[] = {{false, true, false, false}, {true, true, false, true}, {true, false, true, false}};
    for (const Case& k : cases) {
        p->GetTab(1)->Hot = k.hot;
        p->GetTab(1)->Enabled = k.enabled;
        const QImage shot = form->PaintToImage();
        EXPECT_EQ(Count(shot, second, red) > 5, k.wantRed) << k.hot << k.enabled;
        EXPECT_EQ(Count(shot, second, blue) > 5, k.wantBlue) << k.hot << k.enabled;
    }
}

TEST_F(TabRenderFixture, XPRenderDrawsTheStylesTabAndClassicallyWithoutStyles) {
    TSkinElement* e = Styled("XPPageControllerRender");
    Str(e, "XPTabNormal", "ttTabItemNormal");
    Str(e, "XPTabPressed", "ttTabItemSelected");
    Bmp(e, "TabImageBottom", qRgb(0x10, 0xA0, 0x10));
    Bind("XPPageControllerRender");
    TSkinPage* p = c->AddPage();
    p->AddTab("Alpha");
    p->AddTab("Beta");
    c->SetActivePage(0, true);
    ThemeServices().SetVisualStylesActive(false);
    QImage shot = form->PaintToImage();
    EXPECT_EQ(At(shot, 27, 195), 0x10A010u) << "classic: the tab picture";
    ThemeServices().SetVisualStylesActive(true);
    shot = form->PaintToImage();
    EXPECT_NE(At(shot, 27, 195), 0x10A010u) << "themed: the style's tab instead";
    EXPECT_NE(At(shot, 27, 195), Rgb(clWhite));
}

TEST_F(TabRenderFixture, OnlyTheClassicDrawingBevelsTheActiveRowStrip) {
    struct Case {
        const char* render;
        bool styles;
        bool bevelled;
    } cases[] = {{"ClassicPageControllerRender", true, true},
                 {"XPPageControllerRender", false, true},
                 {"XPPageControllerRender", true, false}};
    int n = 0;
    for (const Case& k : cases) {
        // Each case binds an element of its own, named after the render and the case.
        const QString name = QStringLiteral("%1.%2").arg(QLatin1String(k.render)).arg(n++);
        TSkinElement* e = Styled(k.render, name);
        RectProp(e, "BevelRect", TSkinRect{0, 0, 0, 0});
        Bind(name);
        TSkinPage* p = c->AddPage();
        p->AddTab("Alpha");
        c->SetActivePage(c->PageCount() - 1, true);
        ThemeServices().SetVisualStylesActive(k.styles);
        const QImage shot = form->PaintToImage();
        const TRect strip = p->Rows.front().Rect;
        ASSERT_FALSE(strip.IsEmpty());
        // The strip's middle is its colour; its top-left edge is the bevel's line when there is one.
        EXPECT_EQ(At(shot, 250, (strip.Top + strip.Bottom) / 2), Rgb(clNavy)) << k.render;
        EXPECT_EQ(At(shot, 250, strip.Top) != Rgb(clNavy), k.bevelled) << k.render << " styles " << k.styles;
        c->SetSkinElement(QString());
    }
}
