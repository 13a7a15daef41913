#include "platform/clock.h"
#include "platform/paths.h"
#include "skin/skin_buttons.h"
#include "skin/view_renders.h"
#include "skin_test_support.h"
#include "support/wait_for.h"
#include "ui/forms.h"
#include "ui/themes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

using namespace skintest;

namespace {

void GPBmp(TSkinElement* e, const QString& name, QRgb color, QSize size = {4, 4}) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    e->CreateAndAddProperty(name, &TSkinGPBitmapProperty::ClassInfo)->SetAsCreateGPBitmap(img);
}
void Bmp(TSkinElement* e, const QString& name, QRgb color) {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(color);
    e->CreateAndAddProperty(name, &TSkinBitmapProperty::ClassInfo)->SetAsCreateBitmap(img);
}

struct ViewRenderFixture : ::testing::Test {
    TSkinStorage storage{"Skin"};
    std::unique_ptr<TForm> form;
    void SetUp() override {
        InitializeSkinRenderPool();
        RegisterViewRenders();
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 300, 200);
        form->Show();
    }
    void TearDown() override {
        form.reset();
        FinalizeSkinRenderPool();
    }
    TSkinElement* Styled(const QString& name, const QString& render) {
        TSkinElement* e = Element(storage, name);
        Str(e, "Render", render);
        return e;
    }
    template <class C> void Bind(C& c, const QString& element) {
        c.SetSkinStorage(&storage);
        c.SetSkinElement(element);
    }
    uint32_t At(int x, int y) { return form->PaintToImage().pixel(x, y) & 0xFFFFFF; }
};

struct TileAnimationFixture : ViewRenderFixture {
    TManualClock clock;
    void SetUp() override {
        ViewRenderFixture::SetUp();
        InitializeDabAnimator(&clock);
    }
    void TearDown() override {
        ViewRenderFixture::TearDown();
        FinalizeDabAnimator();
    }
};

} // namespace

TEST(ViewRenders, ALinkGivesWayBeforeItsLastSlashUntilItFits) {
    const QString link = "host/abcdefgh/page"; // slashes at 4 and 13
    struct Case {
        QString text;
        int room; // characters that fit
        QString shown;
    } cases[] = {
        {link, 100, link},
        {link, 17, "host/abcd.../page"}, // four characters give way to "..."
        {link, 16, "host/abc.../page"},  // then one more at a time
        {link, 13, "host/.../page"},     // at most up to the first slash
        {link, 12, link},                // nothing fits: whole (the end ellipsis cuts it)
        {"ab/cdef/x", 3, "ab/cdef/x"},   // slashes five apart: never shortened
        {"noslash-at-all", 3, "noslash-at-all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TClassicThumbnailControlRender::ShortenLink(
                      c.text, [&](const QString& t) { return t.size() <= c.room; }),
                  c.shown)
            << c.text.toStdString() << " in " << c.room;
}

TEST(ViewRenders, TheLinkIsShownWithoutItsSchemeAndOneTrailingSlash) {
    struct Case {
        const char* link;
        const char* text;
    } cases[] = {{"https://example.org/", "example.org"},
                 {"http://a.example/b/", "a.example/b"},
                 {"ftp://files.example/", "ftp://files.example"},
                 {"http://x.example https://y.example//", "y.example/"},
                 // Cyrillic as a person reads it: the host's "xn--" form and the path's percent codes
                 {"http://xn--d1acpjx3f.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C/", "яндекс.рф/путь"},
                 {"https://example.org/a%20b?q=%D1%8F", "example.org/a b?q=я"},
                 // an encoded slash stays encoded: it is not a path's separator
                 {"https://example.org/a%2Fb", "example.org/a%2Fb"}};
    for (const Case& c : cases)
        EXPECT_EQ(ShortLinkText(QString::fromUtf8(c.link)), QString::fromUtf8(c.text)) << c.link;
}

TEST_F(ViewRenderFixture, ATileFillsItsPictureRegionByItsStateAtAnyScale) {
    TSkinElement* e = Styled("Tile", "ClassicThumbnailControlRender");
    Color(e, "ImageRegionColor", clBlue);
    Color(e, "ImageRegionRefreshColor", clYellow);
    Color(e, "ImageRegionNoImageColor", clSilver);
    TThumbnailLook tile(form.get());
    tile.SetBounds(0, 0, 120, 100);
    tile.ImageRect = TRect(10, 10, 60, 40);
    Bind(tile, "Tile");
    ASSERT_NE(tile.SkinRender(), nullptr);
    const auto colour = [](TColor c) { return ToQColor(ColorToRGB(c)).rgb() & 0xFFFFFF; };
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    struct Case {
        bool showPicture, refresh, thumbnail;
        uint32_t region;
    } cases[] = {{true, true, false, colour(clYellow)},
                 {false, true, false, colour(clYellow)},
                 {true, false, false, colour(clSilver)},
                 {true, false, true, colour(clBlue)},
                 {true, true, true, colour(clBlue)}};
    for (int scale : {0, -4, 16}) {
        tile.SetScaleValue(scale);
        for (const Case& c : cases) {
            tile.ShowPicture = c.showPicture;
            tile.RefreshSite = c.refresh;
            tile.Thumbnail = c.thumbnail ? picture : QImage();
            EXPECT_EQ(At(30, 30), c.region) << scale << " " << c.showPicture << c.refresh << c.thumbnail;
        }
    }
    // The display bitmap at its origin, over the region colour.
    tile.ShowPicture = true;
    tile.RefreshSite = false;
    tile.Thumbnail = picture;
    tile.DisplayBitmap = picture;
    tile.ImageOrigin = QPoint(20, 20);
    EXPECT_EQ(At(22, 22), 0xFF0000u);
    EXPECT_EQ(At(40, 35), colour(clBlue));
    // An empty picture region: no colour at all.
    tile.ImageRect = TRect();
    tile.DisplayBitmap = QImage();
    EXPECT_NE(At(30, 30), colour(clBlue));
}

TEST_F(ViewRenderFixture, StackLineAndNavigationBarDrawTheirStateOnly) {
    TSkinElement* s = Styled("Stack", "ThumbnailStackRender");
    GPBmp(s, "DropPlaceImage", qRgb(0, 200, 0));
    TThumbnailStackLook stack(form.get());
    stack.SetBounds(0, 0, 100, 50);
    Bind(stack, "Stack");
    stack.DropPlaceRect = TRect(10, 10, 90, 14);
    EXPECT_NE(At(50, 12), 0x00C800u);
    stack.DropPlaceShown = true;
    EXPECT_EQ(At(50, 12), 0x00C800u);

    TSkinElement* l = Styled("Line", "ThumbnailLineRender");
    GPBmp(l, "HImage", qRgb(200, 0, 0));
    GPBmp(l, "VImage", qRgb(0, 0, 200));
    TThumbLineLook line(form.get());
    line.SetBounds(0, 60, 100, 10);
    Bind(line, "Line");
    EXPECT_EQ(At(50, 65), 0xC80000u);
    line.Orientation = 1;
    EXPECT_EQ(At(50, 65), 0x0000C8u);

    TSkinElement* n = Styled("Bar", "NavigationBarRender");
    Bmp(n, "ImageNormNavLeft", qRgb(10, 10, 10));
    Bmp(n, "ImageDisabledNavLeft", qRgb(20, 20, 20));
    Bmp(n, "ImageSelNavLeft", qRgb(30, 30, 30));
    Bmp(n, "ImageNormPathSingle", qRgb(40, 40, 40));
    Bmp(n, "ImageNormPathLeft", qRgb(50, 50, 50));
    Bmp(n, "ImageNormPathCenter", qRgb(60, 60, 60));
    Bmp(n, "ImageNormPathRight", qRgb(70, 70, 70));
    Bmp(n, "ImageSelPathCenter", qRgb(80, 80, 80));
    TNavigationBarLook bar(form.get());
    bar.SetBounds(0, 100, 300, 30);
    Bind(bar, "Bar");
    bar.BackRect = TRect(0, 0, 20, 30);
    const struct {
        bool enabled, pressed;
        uint32_t color;
    } back[] = {{false, true, 0x141414}, {true, true, 0x1E1E1E}, {true, false, 0x0A0A0A}};
    for (const auto& b : back) {
        bar.BackEnabled = b.enabled;
        bar.BackPressed = b.pressed;
        EXPECT_EQ(At(10, 115), b.color) << b.enabled << b.pressed;
    }
    auto item = [&](int left) {
        auto p = std::make_unique<TPathItem>();
        p->ButtonRect = TRect(left, 0, left + 40, 30);
        bar.PathItems.push_back(std::move(p));
    };
    item(30);
    EXPECT_EQ(At(50, 115), 0x282828u) << "one item: the single images";
    item(80);
    item(130);
    bar.PathItems[1]->Pressed = true;
    EXPECT_EQ(At(50, 115), 0x323232u);
    EXPECT_EQ(At(100, 115), 0x505050u) << "the pressed middle item";
    EXPECT_EQ(At(150, 115), 0x464646u);
}

TEST_F(ViewRenderFixture, HotButtonShowsItsHotPictureAndFolderKindsNeverDraw) {
    TSkinElement* h = Styled("Hot", "HotXPRender");
    Bmp(h, "Image", qRgb(0, 0, 255));
    Bmp(h, "HotImage", qRgb(255, 128, 0));
    TSkinPanel panel(form.get());
    panel.SetBounds(0, 0, 40, 40);
    Bind(panel, "Hot");
    ASSERT_NE(panel.SkinRender(), nullptr);
    EXPECT_EQ(At(20, 20), 0x0000FFu);
    panel.Perform(CM_MOUSEENTER, 0, 0);
    ASSERT_TRUE(panel.Hot());
    EXPECT_EQ(At(20, 20), 0xFF8000u);

    for (const char* name : {"ClassicThumbnailFolderRender", "ChildFolderControlRender"}) {
        Styled(name, name);
        TThumbnailLook tile(form.get());
        Bind(tile, name);
        EXPECT_EQ(tile.SkinRender(), nullptr) << name;
    }
}

TEST_F(TileAnimationFixture, APendingPictureAnimatesInTheTopLeftCornerWhileTheTileIsVisible) {
    TSkinElement* e = Styled("Tile", "ClassicThumbnailControlRender");
    GPBmp(e, "AnimationImage1", qRgb(255, 0, 0));
    GPBmp(e, "AnimationImage2", qRgb(0, 255, 0));
    Int(e, "AnimationInterval", 100);
    Size(e, "AnimationImageSize", QSize(4, 4));
    TThumbnailLook tile(form.get());
    tile.SetBounds(0, 0, 120, 100);
    Bind(tile, "Tile");
    auto* render = dynamic_cast<TClassicThumbnailControlRender*>(tile.SkinRender());
    ASSERT_NE(render, nullptr);
    const uint32_t background = At(3, 2);
    ASSERT_NE(background, 0xFF0000u);
    ASSERT_FALSE(render->Animating());

    tile.ShowPicture = true;
    tile.RefreshSite = true;
    // The frame sits at client (3, 2) at the skin's animation size and nowhere else.
    EXPECT_EQ(At(3, 2), 0xFF0000u);
    EXPECT_EQ(At(6, 5), 0xFF0000u);
    EXPECT_EQ(At(7, 6), background);
    EXPECT_EQ(At(2, 1), background);
    EXPECT_TRUE(render->Animating());
    clock.Advance(120);
    EXPECT_EQ(At(3, 2), 0x00FF00u) << "the next frame after one interval";

    // Without the picture shown the animation keeps running but no frame is drawn.
    tile.ShowPicture = false;
    EXPECT_EQ(At(3, 2), background);
    EXPECT_TRUE(render->Animating());

    // The picture arrives: the animation stops.
    tile.ShowPicture = true;
    tile.RefreshSite = false;
    EXPECT_EQ(At(3, 2), background);
    EXPECT_FALSE(render->Animating());

    // A tile whose window is hidden stops at its next frame.
    tile.RefreshSite = true;
    EXPECT_NE(At(3, 2), background) << "a frame again";
    ASSERT_TRUE(render->Animating());
    form->Hide();
    clock.Advance(120);
    EXPECT_FALSE(render->Animating());
    EXPECT_EQ(DabAnimator()->Count(), 0);
}

namespace {
// A tile that counts the reads of its page icon (each read is decoded for the paint).
class TIconCountingTile : public TThumbnailLook {
public:
    using TThumbnailLook::TThumbnailLook;
    const QByteArray* GetIconStream() const override {
        ++IconReads;
        return TThumbnailLook::GetIconStream();
    }
    mutable int IconReads = 0;
};
} // namespace

TEST_F(TileAnimationFixture, AFrameStepRepaintsTheFrameOnlyWithoutTheIcon) {
    TSkinElement* e = Styled("Tile", "ClassicThumbnailControlRender");
    GPBmp(e, "AnimationImage1", qRgb(255, 0, 0));
    GPBmp(e, "AnimationImage2", qRgb(0, 255, 0));
    Int(e, "AnimationInterval", 100);
    Size(e, "AnimationImageSize", QSize(4, 4));
    TIconCountingTile tile(form.get());
    tile.SetBounds(0, 0, 120, 100);
    tile.ShowLink = true;
    tile.Link = QStringLiteral("https://example.org/");
    tile.IconRect = TRect(4, 80, 20, 96);
    tile.ShowPicture = true;
    tile.RefreshSite = true;
    Bind(tile, "Tile");
    // The whole tile paints once with its icon.
    ASSERT_TRUE(WaitFor([&] { return tile.IconReads > 0; }, std::chrono::seconds(30), true));
    QCoreApplication::processEvents();
    const int reads = tile.IconReads;
    clock.Advance(120);
    ASSERT_TRUE(
        WaitFor([&] { return tile.UpdateRect() == TRect(3, 2, 7, 6); }, std::chrono::seconds(30), true))
        << "the frame step painted " << tile.UpdateRect().Left << "," << tile.UpdateRect().Top << ","
        << tile.UpdateRect().Right << "," << tile.UpdateRect().Bottom;
    EXPECT_EQ(tile.IconReads, reads) << "the icon was read and decoded again for a frame";
    EXPECT_EQ(At(3, 2), 0x00FF00u) << "the next frame is on the screen";
}

TEST_F(ViewRenderFixture, APageWithoutAnIconShowsTheProgramsOwnIcon) {
    QFile own(ProgramFolder() + "quarn.ico");
    ASSERT_TRUE(own.open(QIODevice::ReadOnly)) << "the program's icon is copied beside the programs";
    const QByteArray programIcon = own.readAll();
    QImage green(16, 16, QImage::Format_ARGB32);
    green.fill(qRgb(0, 160, 0));
    QByteArray greenPng;
    {
        QBuffer b(&greenPng);
        b.open(QIODevice::WriteOnly);
        green.save(&b, "PNG");
    }
    Styled("Tile", "ClassicThumbnailControlRender");
    TThumbnailLook tile(form.get());
    tile.SetBounds(0, 0, 120, 100);
    tile.IconRect = TRect(10, 10, 26, 26);
    Bind(tile, "Tile");
    ASSERT_NE(tile.SkinRender(), nullptr);
    const auto iconArea = [&] { return form->PaintToImage().copy(10, 10, 16, 16); };
    const QImage background = iconArea();
    tile.ShowLink = true;
    tile.Icon = programIcon;
    const QImage programs = iconArea();
    ASSERT_NE(programs, background) << "the program's icon draws something";

    struct Case {
        const char* what;
        bool showLink, optionButtons;
        QByteArray icon;
        QImage expected;
    } cases[] = {
        {"no icon", true, false, QByteArray(), programs},
        {"its own icon", true, false, greenPng, QImage()},
        {"option buttons shown", true, true, QByteArray(), background},
        {"link not shown", false, false, greenPng, background},
    };
    for (const Case& c : cases) {
        tile.ShowLink = c.showLink;
        tile.OptionButtonsShown = c.optionButtons;
        tile.Icon = c.icon;
        const QImage shown = iconArea();
        if (c.expected.isNull())
            EXPECT_EQ(shown.pixel(8, 8) & 0xFFFFFF, 0x00A000u) << c.what;
        else
            EXPECT_EQ(shown, c.expected) << c.what;
    }
}
