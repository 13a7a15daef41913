#include "skin/image_dabs.h"
#include "skin_test_support.h"

#include <gtest/gtest.h>

using namespace skintest;

namespace {

void Bmp(TSkinElement* e, const QString& name, const QImage& img) {
    e->CreateAndAddProperty(name, &TSkinBitmapProperty::ClassInfo)->SetAsCreateBitmap(img);
}
void GPBmp(TSkinElement* e, const QImage& img) {
    e->CreateAndAddProperty("Image", &TSkinGPBitmapProperty::ClassInfo)->SetAsCreateGPBitmap(img);
}

// A picture whose left column is red and the rest blue.
QImage RedLeft(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 255));
    for (int y = 0; y < h; ++y)
        img.setPixel(0, y, qRgb(255, 0, 0));
    return img;
}

struct ImageDabFixture {
    TSkinStorage storage{"Skin"};
    TSkinElement* e = Element(storage, "Item");
    std::vector<std::unique_ptr<TSkinElementsHelper>> chains;
    TSkinElementsHelper* Chain() {
        chains.push_back(std::make_unique<TSkinElementsHelper>("Item", &storage));
        return chains.back().get();
    }
};

void Fill(TBitmap& b, TColor c) {
    b.Canvas().Brush().Style = bsSolid;
    b.Canvas().Brush().Color = c;
    b.Canvas().FillRect(TRect(0, 0, b.Width(), b.Height()));
}

} // namespace

TEST(ImageDabs, BitmapTypePicksTheGdiOrTheGdiPlusDab) {
    for (bool gp : {false, true}) {
        ImageDabFixture f;
        if (gp)
            GPBmp(f.e, RedLeft(4, 2));
        else
            Bmp(f.e, "Image", RedLeft(4, 2));
        TBitmap b(8, 4);
        TImageDab gdi(&b.Canvas(), f.Chain());
        TGPImageDab plus(&b.Canvas(), f.Chain());
        gdi.Update();
        plus.Update();
        EXPECT_EQ(gdi.Source() != nullptr, !gp);
        EXPECT_EQ(plus.GetImageSize(), gp ? QSize(4, 2) : QSize(0, 0));
        // The dab of the other type draws nothing.
        Fill(b, clWhite);
        gdi.OnGetRect = plus.OnGetRect = [] { return TRect(0, 0, 8, 4); };
        (gp ? static_cast<TDab&>(gdi) : static_cast<TDab&>(plus)).Draw();
        EXPECT_EQ(b.Canvas().Pixel(0, 0), clWhite) << gp;
        (gp ? static_cast<TDab&>(plus) : static_cast<TDab&>(gdi)).Draw();
        EXPECT_EQ(b.Canvas().Pixel(0, 0), clRed) << gp;
        EXPECT_EQ(b.Canvas().Pixel(7, 3), clBlue) << gp;
    }
}

TEST(ImageDabs, ColourPairsStopAtTheFirstGapAndLeaveTheSkinBitmapAlone) {
    struct Case {
        QStringList present;
        size_t pairs;
    } cases[] = {
        {{"Source1", "Replace1", "Replace3", "Source3"}, 1},
        {{"Source1", "Replace1", "Source2", "Replace2"}, 2},
        {{"Replace1", "Source2", "Replace2"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        ImageDabFixture f;
        for (const QString& name : c.present)
            Color(f.e, "ImageColor" + name, name.startsWith("Source") ? clBlue : clLime);
        Bmp(f.e, "Image", RedLeft(3, 3));
        TBitmap b(3, 3);
        TImageDab dab(&b.Canvas(), f.Chain());
        dab.OnGetRect = [] { return TRect(0, 0, 3, 3); };
        dab.Update();
        EXPECT_EQ(dab.ColorPairs().size(), c.pairs) << c.present.join(",").toStdString();
        dab.Draw();
        EXPECT_EQ(b.Canvas().Pixel(2, 2), c.pairs ? clLime : clBlue);
        EXPECT_EQ(b.Canvas().Pixel(0, 2), clRed);
        // The skin's own picture keeps its colours.
        EXPECT_EQ(f.e->FindPropertyByName("Image")->GetAsCreateBitmap().pixel(2, 2) & 0xFFFFFF, 0x0000FFu);
    }
}

TEST(ImageDabs, MirroredImageRectAndImageMirror) {
    // ImageRect (2, 0, 6, 2) in a drawing rectangle 20 wide: mirrored it covers columns 14..17.
    struct Case {
        bool mirrorImage;
        uint8_t flags;
        int redColumn, firstColumn;
    } cases[] = {
        {true, 0, 2, 2},
        {true, 1, 17, 14},
        {false, 1, 14, 14},
    };
    for (const Case& c : cases) {
        for (bool gp : {false, true}) {
            ImageDabFixture f;
            if (gp)
                GPBmp(f.e, RedLeft(4, 2));
            else
                Bmp(f.e, "Image", RedLeft(4, 2));
            RectProp(f.e, "ImageRect", {2, 0, 6, 2});
            Bool(f.e, "ImageMirror", c.mirrorImage);
            TBitmap b(20, 4);
            Fill(b, clWhite);
            std::unique_ptr<TSkinBasicDab> dab;
            if (gp) {
                auto d = std::make_unique<TGPImageDab>(&b.Canvas(), f.Chain());
                d->ImageRectName = "ImageRect";
                dab = std::move(d);
            } else
                dab = std::make_unique<TImageDab>(&b.Canvas(), f.Chain());
            dab->OnGetRect = [] { return TRect(0, 0, 20, 4); };
            dab->OnGetMirror = [&] { return c.flags; };
            dab->Update();
            dab->Draw();
            EXPECT_EQ(b.Canvas().Pixel(c.redColumn, 1), clRed) << gp << c.mirrorImage << int(c.flags);
            EXPECT_EQ(b.Canvas().Pixel(c.firstColumn - 1, 1), clWhite);
            EXPECT_NE(b.Canvas().Pixel(c.firstColumn + 3, 1), clWhite);
            EXPECT_EQ(b.Canvas().Pixel(c.firstColumn + 4, 1), clWhite);
        }
    }
}

TEST(ImageDabs, GdiPlusColourKeyAtEveryScaleAndTinyScalesDrawNothing) {
    struct Case {
        int scale;
        int size; // drawn size of the 4 x 4 picture
    } cases[] = {{16, 4}, {32, 8}};
    for (const Case& c : cases) {
        ImageDabFixture f;
        GPBmp(f.e, RedLeft(4, 4));
        Color(f.e, "ImageTransparentColor", clBlue);
        Int(f.e, "DefScale", 16);
        TBitmap b(16, 16);
        Fill(b, clWhite);
        TGPImageDab dab(&b.Canvas(), f.Chain());
        dab.OnGetScale = [&] { return c.scale; };
        dab.OnGetRect = [&] { return TRect(0, 0, c.size, c.size); };
        dab.Update();
        dab.Draw();
        EXPECT_EQ(b.Canvas().Pixel(0, 1), clRed) << c.scale;
        EXPECT_EQ(b.Canvas().Pixel(c.size - 1, 1), clWhite) << "the key colour is transparent at " << c.scale;
    }
    // 4 x 4 at 3/16 truncates to 0 x 0: no picture, nothing drawn.
    ImageDabFixture f;
    GPBmp(f.e, RedLeft(4, 4));
    Int(f.e, "DefScale", 16);
    TBitmap b(8, 8);
    Fill(b, clWhite);
    TGPImageDab dab(&b.Canvas(), f.Chain());
    dab.OnGetScale = [] { return 3; };
    dab.OnGetRect = [] { return TRect(0, 0, 8, 8); };
    dab.Update();
    dab.Draw();
    EXPECT_TRUE(dab.Prepared().isNull());
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clWhite);
}

TEST(ImageDabs, HorizontalTileGeometry) {
    struct Case {
        QSize picture;
        TRect dest;
        std::vector<TRect> tiles;
    } cases[] = {
        {{30, 20}, {0, 0, 100, 20}, {{0, 0, 30, 20}, {30, 0, 60, 20}, {60, 0, 90, 20}, {90, 0, 120, 20}}},
        {{20, 40}, {5, 0, 25, 20}, {{5, 0, 15, 20}, {15, 0, 25, 20}}},
        {{1, 100}, {0, 0, 100, 2}, {}}, // a tile that rounds to 0 draws nothing
        {{30, 20}, {0, 0, 0, 20}, {}},
        {{30, 0}, {0, 0, 100, 20}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TGPHorizTileImageDab::Tiles(c.picture, c.dest), c.tiles)
            << c.picture.width() << "x" << c.picture.height();
    // Drawn: the last tile is cut at the strip's end.
    ImageDabFixture f;
    GPBmp(f.e, RedLeft(30, 20));
    TBitmap b(110, 20);
    Fill(b, clWhite);
    TGPHorizTileImageDab dab(&b.Canvas(), f.Chain());
    dab.OnGetRect = [] { return TRect(0, 0, 100, 20); };
    dab.Update();
    dab.Draw();
    for (int x : {0, 30, 60, 90})
        EXPECT_EQ(b.Canvas().Pixel(x, 10), clRed) << x;
    EXPECT_EQ(b.Canvas().Pixel(99, 10), clBlue);
    EXPECT_EQ(b.Canvas().Pixel(100, 10), clWhite);
    // The narrow picture in a low strip returns at once and leaves the canvas alone.
    ImageDabFixture n;
    GPBmp(n.e, RedLeft(1, 100));
    TGPHorizTileImageDab narrow(&b.Canvas(), n.Chain());
    narrow.OnGetRect = [] { return TRect(0, 0, 100, 2); };
    narrow.Update();
    Fill(b, clWhite);
    narrow.Draw();
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clWhite);
}

TEST(GlyphDab, PlacementTableAndNothingWithoutAPicture) {
    struct Case {
        bool proportional;
        const char* horz;
        const char* vert;
        QSize image;
        TSkinRect margins;
        uint8_t mirror;
        bool pressed;
        TRect expected;
    } cases[] = {
        {true, "alCenter", "alTop", {16, 32}, {}, 0, false, {8, 0, 24, 32}},
        {true, "alLeft", "alTop", {8, 8}, {}, 0, false, {0, 0, 32, 32}}, // enlarged to fit
        {true, "alRight", "alBottom", {32, 16}, {}, 0, false, {0, 16, 32, 32}},
        {false, "alLeft", "alTop", {16, 32}, {2, 3, 4, 5}, 0, false, {2, 3, 28, 27}},
        {true, "alLeft", "alTop", {16, 32}, {}, 1, false, {16, 0, 32, 32}}, // mirrored: right
        {true, "alCenter", "alCenter", {16, 16}, {}, 0, true, {1, 1, 33, 33}},
        {true, "alLeft", "alTop", {16, 16}, {16, 0, 16, 0}, 0, false, {}}, // box narrower than a pixel
    };
    for (const Case& c : cases) {
        ImageDabFixture f;
        Bool(f.e, "Proportional", c.proportional);
        Str(f.e, "ImageAlignHorizontal", c.horz);
        Str(f.e, "ImageAlignVertical", c.vert);
        RectProp(f.e, "ImageMargins", c.margins);
        TBitmap b(4, 4);
        TGlyphDab dab(&b.Canvas(), f.Chain());
        dab.Update();
        EXPECT_EQ(dab.GlyphRect(TRect(0, 0, 32, 32), c.image, c.mirror, c.pressed), c.expected)
            << c.horz << c.vert << c.image.width() << "x" << c.image.height();
    }
    QImage red(2, 2, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    for (int variant = 0; variant < 3; ++variant) {
        ImageDabFixture f;
        if (variant == 1)
            Bool(f.e, "DrawImage", false);
        TBitmap b(8, 8);
        Fill(b, clWhite);
        TGlyphDab dab(&b.Canvas(), f.Chain());
        dab.OnGetRect = [] { return TRect(0, 0, 8, 8); };
        if (variant != 2)
            dab.OnGetImage = [&] { return &red; };
        dab.Update();
        dab.Draw();
        EXPECT_EQ(b.Canvas().Pixel(4, 4), variant == 0 ? clRed : clWhite) << variant;
    }
}
