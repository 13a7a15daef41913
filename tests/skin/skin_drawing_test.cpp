#include "skin/skin_drawing.h"
#include "skin_test_support.h"
#include "ui/draw_text.h"
#include "ui/forms.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace skintest;

namespace {

// Each pixel its own colour, so a misplaced pixel shows.
QImage Distinct(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(20 + x * 17, 30 + y * 19, (x * 7 + y * 13) & 0xFF));
    return img;
}

QImage Canvas(int w, int h, QRgb fill = qRgb(1, 2, 3)) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// A 9 x 9 picture: 3 x 3 corners in red, edges in green, the centre in blue.
QImage Framed9() {
    QImage img(9, 9, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool ex = x < 3 || x >= 6, ey = y < 3 || y >= 6;
            img.setPixel(x, y, ex && ey ? qRgb(255, 0, 0) : (ex || ey) ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
        }
    return img;
}

uint32_t Word(const TBitmap& b, int x, int y) {
    return reinterpret_cast<const uint32_t*>(b.ScanLine(y))[x];
}
void SetWord(TBitmap& b, int x, int y, uint32_t v) {
    reinterpret_cast<uint32_t*>(b.ScanLine(y))[x] = v;
}

} // namespace

// ---- nine-part drawing

TEST(NinePart, DestinationOfTheImageSizeReproducesItPixelForPixel) {
    const QImage img = Distinct(12, 10);
    const TRect margins[] = {TRect(0, 0, 0, 0), TRect(3, 2, 4, 1), TRect(6, 5, 6, 5), TRect(20, 20, 20, 20),
                             TRect(1, 9, 0, 0)};
    for (const TRect& m : margins) {
        for (TInterpolationMode mode : {imNearestNeighbor, imDefault, imHighQualityBicubic}) {
            QImage target = Canvas(30, 30);
            QPainter p(&target);
            TGPGraphics g(p);
            g.InterpolationMode = mode;
            DrawGPImageByMargins(g, Bounds(5, 7, 12, 10), m, &img, nullptr);
            p.end();
            EXPECT_EQ(target.copy(5, 7, 12, 10), img) << m.Left << "," << m.Top << " mode " << mode;
            EXPECT_EQ(target.pixel(4, 7), qRgb(1, 2, 3));
            EXPECT_EQ(target.pixel(17, 16), qRgb(1, 2, 3));
        }
        // The canvas form copies the same pixels.
        TBitmap src;
        src.LoadFromImage(img);
        TBitmap dst(30, 30);
        DrawBitmapByMargins(&dst.Canvas(), Bounds(5, 7, 12, 10), m, &src, true);
        dst.Canvas().EndPaint();
        EXPECT_EQ(dst.ToOpaqueImage().copy(5, 7, 12, 10).convertToFormat(QImage::Format_RGB32),
                  img.convertToFormat(QImage::Format_RGB32));
    }
}

TEST(NinePart, ZeroMarginsStretchTheWholePicture) {
    EXPECT_EQ(NinePartPieces({2, 2}, TRect(), Bounds(0, 0, 8, 8)).size(), 1u);
    QImage img(2, 2, QImage::Format_ARGB32_Premultiplied);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 255, 0));
    img.setPixel(0, 1, qRgb(0, 0, 255));
    img.setPixel(1, 1, qRgb(255, 255, 255));
    QImage target = Canvas(8, 8);
    QPainter p(&target);
    TGPGraphics g(p);
    g.InterpolationMode = imNearestNeighbor;
    DrawGPImageByMargins(g, Bounds(0, 0, 8, 8), TRect(0, 0, 0, 0), &img, nullptr);
    p.end();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(target.pixel(x, y), img.pixel(x / 4, y / 4)) << x << "," << y;
}

TEST(NinePart, CornersKeepTheirSizeWhenEnlarged) {
    const QImage img = Framed9();
    QImage target = Canvas(27, 27);
    QPainter p(&target);
    TGPGraphics g(p);
    g.InterpolationMode = imNearestNeighbor;
    DrawGPImageByMargins(g, Bounds(0, 0, 27, 27), TRect(3, 3, 3, 3), &img, nullptr);
    p.end();
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 27; ++x) {
            const bool ex = x < 3 || x >= 24, ey = y < 3 || y >= 24;
            const QRgb want = ex && ey ? qRgb(255, 0, 0) : (ex || ey) ? qRgb(0, 255, 0) : qRgb(0, 0, 255);
            ASSERT_EQ(target.pixel(x, y), want) << x << "," << y;
        }
}

TEST(NinePart, DestinationsSmallerThanTheMarginsClampTheirPieces) {
    struct Case {
        QSize image;
        TRect margins;
        TRect dest;
    } cases[] = {
        {{9, 9}, TRect(3, 3, 3, 3), Bounds(0, 0, 4, 4)},
        {{9, 9}, TRect(3, 3, 3, 3), Bounds(10, 10, 1, 30)},
        {{9, 9}, TRect(8, 8, 8, 8), Bounds(0, 0, 50, 50)}, // margins wider than the picture
        {{9, 9}, TRect(-5, 2, -1, 2), Bounds(0, 0, 20, 20)},
        {{1, 1}, TRect(3, 3, 3, 3), Bounds(0, 0, 2, 2)},
    };
    for (const Case& c : cases) {
        int64_t area = 0;
        for (const TNinePiece& p : NinePartPieces(c.image, c.margins, c.dest)) {
            EXPECT_FALSE(p.Dest.IsEmpty());
            EXPECT_GE(p.Dest.Left, c.dest.Left);
            EXPECT_LE(p.Dest.Right, c.dest.Right);
            EXPECT_GE(p.Dest.Top, c.dest.Top);
            EXPECT_LE(p.Dest.Bottom, c.dest.Bottom);
            EXPECT_GE(p.Source.Left, 0);
            EXPECT_LE(p.Source.Right, c.image.width());
            EXPECT_GE(p.Source.Top, 0);
            EXPECT_LE(p.Source.Bottom, c.image.height());
            area += int64_t(p.Dest.Width()) * p.Dest.Height();
        }
        // The pieces tile the destination exactly.
        EXPECT_EQ(area, int64_t(c.dest.Width()) * c.dest.Height())
            << c.dest.Width() << "x" << c.dest.Height();
    }
    EXPECT_TRUE(NinePartPieces({9, 9}, TRect(1, 1, 1, 1), Bounds(0, 0, 0, 5)).empty());
    EXPECT_TRUE(NinePartPieces({0, 0}, TRect(1, 1, 1, 1), Bounds(0, 0, 5, 5)).empty());
}

TEST(NinePart, TransparentVariantShowsTheCanvasThroughKeyPixels) {
    // A frame of grey around a key-coloured (fuchsia) centre.
    TBitmap src(9, 9);
    src.Canvas().Brush().Color = clGray;
    src.Canvas().FillRect(TRect(0, 0, 9, 9));
    src.Canvas().Brush().Color = clFuchsia;
    src.Canvas().FillRect(TRect(3, 3, 6, 6));
    src.Canvas().EndPaint();
    src.SetTransparentColor(clFuchsia);
    src.SetTransparent(true);
    for (bool halftone : {false, true}) {
        TBitmap canvas(40, 40);
        canvas.Canvas().Brush().Color = clBlue;
        canvas.Canvas().FillRect(TRect(0, 0, 40, 40));
        DrawTransparentBitmapByMargins(&canvas.Canvas(), Bounds(5, 5, 27, 27), TRect(3, 3, 3, 3), &src,
                                       halftone);
        TCanvas& c = canvas.Canvas();
        EXPECT_EQ(c.Pixel(5, 5), clGray);
        EXPECT_EQ(c.Pixel(31, 31), clGray);
        EXPECT_EQ(c.Pixel(18, 18), clBlue); // the centre lets the canvas through
        EXPECT_EQ(c.Pixel(10, 20), clBlue);
        EXPECT_EQ(c.Pixel(4, 4), clBlue); // outside the destination nothing changed
        EXPECT_EQ(c.Pixel(32, 32), clBlue);
    }
    // Without transparency the key colour is drawn like any other.
    src.SetTransparent(false);
    TBitmap canvas(40, 40);
    DrawTransparentBitmapByMargins(&canvas.Canvas(), Bounds(5, 5, 27, 27), TRect(3, 3, 3, 3), &src, false);
    EXPECT_EQ(canvas.Canvas().Pixel(18, 18), clFuchsia);
    // Nothing for nothing.
    DrawTransparentBitmapByMargins(&canvas.Canvas(), Bounds(5, 5, 0, 27), TRect(3, 3, 3, 3), &src, false);
    DrawTransparentBitmapByMargins(&canvas.Canvas(), Bounds(5, 5, 10, 10), TRect(3, 3, 3, 3), nullptr, false);
}

// ---- geometry, scaling and mirroring

TEST(SkinGeometry, ScalingAndRoundingTable) {
    struct FontCase {
        int size;
        double factor;
        int ppi;
        int want;
    } fonts[] = {
        {9, 1.5, 96, 14},   // 13.5: halves go to even
        {11, 1.5, 96, 16},  // 16.5
        {10, 1.25, 96, 12}, // 12.5
        {8, 1.0, 96, 8},    {10, 1.0, 120, 8}, {10, 2.0, 192, 10}, {-9, 1.5, 96, -14},
    };
    for (const FontCase& f : fonts)
        EXPECT_EQ(ScaleFontSize(f.size, f.factor, f.ppi), f.want)
            << f.size << " x " << f.factor << " @" << f.ppi;

    EXPECT_EQ(ScaleRect(TRect(3, 3, 3, 3), 1.5), TRect(4, 4, 4, 4));
    EXPECT_EQ(ScaleRect(TRect(-3, 5, 7, 9), 1.5), TRect(-4, 7, 10, 13)); // towards zero
    EXPECT_EQ(ScaleRect(TRect(1, 2, 3, 4), 0), TRect(1, 2, 3, 4));
    EXPECT_EQ(ScaleRect(TRect(1, 2, 3, 4), -2), TRect(1, 2, 3, 4));
    EXPECT_EQ(ScaleSize(QSize(3, 5), 1.5), QSize(4, 7));
    EXPECT_EQ(ScaleSize(QSize(3, 5), 0), QSize(0, 0));
}

TEST(SkinGeometry, MirrorTable) {
    const TRect bounds(10, 0, 110, 50); // 100 wide, 50 high
    EXPECT_EQ(MirrorRectInBounds(TRect(5, 10, 25, 20), bounds, 0), TRect(5, 10, 25, 20));
    EXPECT_EQ(MirrorRectInBounds(TRect(5, 10, 25, 20), bounds, mfLeftRight), TRect(75, 10, 95, 20));
    EXPECT_EQ(MirrorRectInBounds(TRect(5, 10, 25, 20), bounds, mfTopBottom), TRect(5, 30, 25, 40));
    EXPECT_EQ(MirrorRectInBounds(TRect(5, 10, 25, 20), TRect(100, 50, 0, 0), 3), TRect(75, 30, 95, 40));
    EXPECT_EQ(MirrorMargins(TRect(1, 2, 3, 4), mfLeftRight), TRect(3, 2, 1, 4));
    EXPECT_EQ(MirrorMargins(TRect(1, 2, 3, 4), mfTopBottom), TRect(1, 4, 3, 2));
    EXPECT_EQ(MirrorMargins(TRect(1, 2, 3, 4), 3), TRect(3, 4, 1, 2));
    struct AlignCase {
        uint8_t code, flags, horz, vert;
    } aligns[] = {{1, 1, 2, 1}, {2, 1, 1, 2}, {3, 1, 3, 3}, {1, 2, 1, 2},
                  {2, 3, 1, 1}, {3, 3, 3, 3}, {1, 0, 1, 1}};
    for (const AlignCase& a : aligns) {
        EXPECT_EQ(MirrorHorzAlignment(a.code, a.flags), a.horz) << int(a.code) << "/" << int(a.flags);
        EXPECT_EQ(MirrorVertAlignment(a.code, a.flags), a.vert) << int(a.code) << "/" << int(a.flags);
    }
}

// ---- bitmaps

TEST(SkinBitmaps, ReplaceBitmapColorChangesOnlyPixelsWithAlphaZero) {
    TBitmap b(3, 1, pf32bit);
    SetWord(b, 0, 0, 0x00FF0000u); // red, alpha 0
    SetWord(b, 1, 0, 0x07FF0000u); // red, alpha 7
    SetWord(b, 2, 0, 0x000000FFu); // blue, alpha 0
    ReplaceBitmapColor(clRed, clLime, &b);
    EXPECT_EQ(Word(b, 0, 0), 0x0000FF00u);
    EXPECT_EQ(Word(b, 1, 0), 0x07FF0000u);
    EXPECT_EQ(Word(b, 2, 0), 0x000000FFu);
    // A 24-bit bitmap becomes 32 bits with alpha 0 first, so its pixels of the colour all change.
    TBitmap c(2, 1);
    c.Canvas().SetPixel(0, 0, clRed);
    c.Canvas().SetPixel(1, 0, clNavy);
    c.Canvas().EndPaint();
    ReplaceBitmapColor(clRed, clYellow, &c);
    EXPECT_EQ(c.PixelFormat(), pf32bit);
    EXPECT_EQ(Word(c, 0, 0), 0x00FFFF00u);
    EXPECT_EQ(Word(c, 1, 0), 0x00000080u);
}

TEST(SkinBitmaps, ResampleBitmapCarriesTheKeyThroughTheAlphaByte) {
    // Left half key colour (fuchsia), right half red.
    TBitmap src(8, 8);
    src.Canvas().Brush().Color = clFuchsia;
    src.Canvas().FillRect(TRect(0, 0, 4, 8));
    src.Canvas().Brush().Color = clRed;
    src.Canvas().FillRect(TRect(4, 0, 8, 8));
    src.Canvas().EndPaint();
    src.SetTransparentColor(clFuchsia);
    src.SetTransparent(true);
    auto out = ResampleBitmap(&src, 180, 16, 16);
    ASSERT_EQ(out->Width(), 16);
    EXPECT_EQ(out->PixelFormat(), pf32bit);
    EXPECT_TRUE(out->Transparent());
    EXPECT_EQ(out->TransparentColor(), clFuchsia);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(Word(*out, x, y), 0x00FF00FFu) << x; // the key colour, alpha 0
        for (int x = 11; x < 16; ++x)
            ASSERT_EQ(Word(*out, x, y), 0x00FF0000u) << x; // red kept, alpha 0
        for (int x = 5; x < 11; ++x) {
            const uint32_t w = Word(*out, x, y);
            ASSERT_EQ(w >> 24, 0u);
            ASSERT_TRUE(w == 0x00FF00FFu || (w & 0x0000FF00u) == 0) << std::hex << w;
        }
    }
    // An opaque source keeps its colour (resampled as straight values, not premultiplied).
    TBitmap plain(4, 4);
    plain.Canvas().Brush().Color = RGB(10, 200, 30);
    plain.Canvas().FillRect(TRect(0, 0, 4, 4));
    plain.Canvas().EndPaint();
    auto big = ResampleBitmap(&plain, 180, 9, 7);
    ASSERT_EQ(big->Height(), 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(Word(*big, x, y) & 0x00FFFFFFu, 0x000AC81Eu);
}

TEST(SkinBitmaps, ScaleBitmapCopiesStretchesOrResamples) {
    TBitmap src(8, 8);
    src.Canvas().Brush().Color = clNavy;
    src.Canvas().FillRect(TRect(0, 0, 8, 8));
    src.Canvas().EndPaint();
    // Nothing to scale: an independent copy of the same size.
    for (auto [cur, base] : {std::pair{100, 100}, std::pair{0, 100}, std::pair{100, 0}}) {
        auto copy = ScaleBitmap(&src, cur, base, false);
        ASSERT_EQ(copy->Width(), 8);
        copy->Canvas().SetPixel(0, 0, clRed);
        copy->Canvas().EndPaint();
        EXPECT_EQ(src.Canvas().Pixel(0, 0), clNavy);
    }
    EXPECT_EQ(ScaleBitmap(nullptr, 2, 1, false), nullptr);
    // 8 x 150 / 100 = 12; down to 4 or less takes the halftone stretch even when not classic.
    auto up = ScaleBitmap(&src, 150, 100, false);
    EXPECT_EQ(QSize(up->Width(), up->Height()), QSize(12, 12));
    src.SetTransparentColor(clNavy);
    src.SetTransparent(true);
    auto small = ScaleBitmap(&src, 1, 2, false);
    auto halftone = StretchBitmapHalftone(&src, 4, 4);
    ASSERT_EQ(small->Width(), 4);
    EXPECT_EQ(small->Image(), halftone->Image());
    // The resampled form of a fully keyed picture is the key colour everywhere.
    auto resampled = ScaleBitmap(&src, 3, 2, false);
    EXPECT_EQ(Word(*resampled, 5, 5), 0x00000080u);
    // Scaling to nothing gives an empty bitmap, not a crash.
    auto none = ScaleBitmap(&src, 1, 100, false);
    EXPECT_TRUE(none->Empty());
    EXPECT_TRUE(StretchBitmapHalftone(&src, 0, 5)->Empty());
    EXPECT_TRUE(ResampleBitmap(&src, 180, 5, 0)->Empty());
}

TEST(SkinBitmaps, FlipsAndMirroredCopies) {
    TBitmap b(3, 2);
    b.Canvas().SetPixel(0, 0, clRed);
    b.Canvas().SetPixel(2, 1, clBlue);
    b.Canvas().EndPaint();
    auto lr = MirroredBitmapCopy(&b, mfLeftRight);
    EXPECT_EQ(lr->Canvas().Pixel(2, 0), clRed);
    EXPECT_EQ(lr->Canvas().Pixel(0, 1), clBlue);
    auto both = MirroredBitmapCopy(&b, mfLeftRight | mfTopBottom);
    EXPECT_EQ(both->Canvas().Pixel(2, 1), clRed);
    EXPECT_EQ(both->Canvas().Pixel(0, 0), clBlue);
    auto none = MirroredBitmapCopy(&b, 0);
    none->Canvas().SetPixel(0, 0, clLime);
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clRed); // no shared pixels
    FlipBitmapVertical(&b);
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    EXPECT_EQ(b.Canvas().Pixel(0, 1), clRed);
}

// ---- fonts

TEST(SkinFonts, ReadSkinFontTakesTypedPropertiesOnly) {
    TSkinStorage storage("Skin");
    TSkinElement* e = Element(storage, "Caption");
    Str(e, "TitleName", "DejaVu Serif");
    Int(e, "TitleSize", 13);
    Color(e, "TitleColor", clMaroon);
    Set(e, "TitleStyle", {"bold", "STRIKEOUT", "Shadow"});
    Str(e, "BadName", "Ignored");
    Str(e, "BadSize", "14");    // not an integer property
    Int(e, "BadColor", 255);    // not a colour property
    Str(e, "BadStyle", "Bold"); // not a set
    TSkinElementsHelper h("Caption", &storage);
    TFont f;
    f.SetName("DejaVu Sans");
    f.SetSize(8);
    f.SetColor(clBlack);
    f.SetStyle(fsItalic);
    ReadSkinFont("Title", &h, &f);
    EXPECT_EQ(f.Name(), "DejaVu Serif");
    EXPECT_EQ(f.Size(), 13);
    EXPECT_EQ(f.Color(), clMaroon);
    EXPECT_EQ(f.Style(), fsBold | fsStrikeOut);
    TFont g;
    g.SetSize(8);
    g.SetColor(clBlack);
    g.SetStyle(fsItalic);
    ReadSkinFont("Bad", &h, &g);
    EXPECT_EQ(g.Name(), "Ignored");
    EXPECT_EQ(g.Size(), 8);
    EXPECT_EQ(g.Color(), clBlack);
    EXPECT_EQ(g.Style(), fsItalic);
    ReadSkinFont("", &h, &g);
    ReadSkinFont("Title", nullptr, &g);
    ReadSkinFont("Title", &h, nullptr);
    EXPECT_EQ(g.Size(), 8);
    EXPECT_EQ(ReadSkinFontStyle("Missing", &h, fsUnderline), fsUnderline);
}

// ---- bevel

TEST(SkinBevel, RingsOwnTheirPixelsAsPolylinesDraw) {
    const TColor HL = ColorToRGB(clBtnHighlight), DK = ColorToRGB(cl3DDkShadow), LT = ColorToRGB(cl3DLight),
                 SH = ColorToRGB(clBtnShadow);
    struct Case {
        int kind;
        bool window;
        TColor outerTL, outerBR, innerTL, innerBR;
    } cases[] = {
        {2, false, HL, DK, LT, SH},
        {1, false, DK, HL, SH, LT},
        {2, true, LT, DK, HL, SH},
        {1, true, LT, HL, HL, LT},
    };
    for (const Case& c : cases) {
        TBitmap b(10, 8);
        b.Canvas().Brush().Color = clFuchsia;
        b.Canvas().FillRect(TRect(0, 0, 10, 8));
        DrawSkinBevel(&b.Canvas(), TRect(0, 0, 10, 8), c.kind, 1, c.window);
        TCanvas& k = b.Canvas();
        EXPECT_EQ(k.Pixel(0, 0), c.outerTL) << c.kind << c.window;
        EXPECT_EQ(k.Pixel(5, 0), c.outerTL);
        EXPECT_EQ(k.Pixel(0, 4), c.outerTL);
        EXPECT_EQ(k.Pixel(9, 0), c.outerBR); // top-right corner: the bottom-right colour
        EXPECT_EQ(k.Pixel(0, 7), c.outerBR); // bottom-left corner too
        EXPECT_EQ(k.Pixel(9, 7), c.outerBR);
        EXPECT_EQ(k.Pixel(1, 1), c.innerTL);
        EXPECT_EQ(k.Pixel(8, 1), c.innerBR);
        EXPECT_EQ(k.Pixel(1, 6), c.innerBR);
        EXPECT_EQ(k.Pixel(8, 6), c.innerBR);
        EXPECT_EQ(k.Pixel(2, 2), clFuchsia); // exactly two one-pixel rings
        EXPECT_EQ(k.Pixel(7, 5), clFuchsia);
    }
    TBitmap b(10, 8);
    b.Canvas().Brush().Color = clFuchsia;
    b.Canvas().FillRect(TRect(0, 0, 10, 8));
    DrawSkinBevel(&b.Canvas(), TRect(0, 0, 10, 8), 0, 3, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(b.Canvas().Pixel(x, y), clFuchsia);
    // Width 2: two pixels of each ring.
    TBitmap w(12, 12);
    w.Canvas().Brush().Color = clFuchsia;
    w.Canvas().FillRect(TRect(0, 0, 12, 12));
    DrawSkinBevel(&w.Canvas(), TRect(0, 0, 12, 12), 2, 2, false);
    EXPECT_EQ(w.Canvas().Pixel(1, 1), HL);
    EXPECT_EQ(w.Canvas().Pixel(10, 10), DK);
    EXPECT_EQ(w.Canvas().Pixel(2, 2), LT);
    EXPECT_EQ(w.Canvas().Pixel(3, 3), LT);
    EXPECT_EQ(w.Canvas().Pixel(8, 8), SH);
    EXPECT_EQ(w.Canvas().Pixel(4, 4), clFuchsia);
    EXPECT_EQ(w.Canvas().Pixel(7, 7), clFuchsia);
}

// ---- text

namespace {
// The rows and columns that hold ink (not the white background).
QRect Ink(const TBitmap& b) {
    QRect r;
    const QImage img = b.ToOpaqueImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                r |= QRect(x, y, 1, 1);
    return r;
}
TBitmap* White(TBitmap& b) {
    b.Canvas().Brush().Color = clWhite;
    b.Canvas().FillRect(TRect(0, 0, b.Width(), b.Height()));
    b.Canvas().Brush().Style = bsClear;
    b.Canvas().Font().SetName("DejaVu Sans");
    b.Canvas().Font().SetSize(10);
    b.Canvas().Font().SetColor(clBlack);
    return &b;
}
} // namespace

TEST(SkinText, AlignedAndWrappedTextAsWindowsDrawsIt) {
    const TRect r(10, 10, 190, 110); // 180 x 100
    const QString words = "Quarn keeps favorites";
    struct Case {
        int h, v;
        bool wrap;
    } cases[] = {{haLeft, vaTop, true},
                 {haRight, vaBottom, true},
                 {haCenter, vaCenter, true},
                 {haLeft, vaBottom, false},
                 {haCenter, vaCenter, false}};
    for (const Case& c : cases) {
        TBitmap b(200, 120);
        DrawWideTextAligned(&White(b)->Canvas(), words, r, c.h, c.v, c.wrap);
        b.Canvas().EndPaint();
        const QRect ink = Ink(b);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.left(), r.Left);
        EXPECT_LT(ink.right(), r.Right);
        if (c.h == haLeft) {
            EXPECT_LT(ink.left(), r.Left + 3);
        }
        if (c.h == haRight) {
            EXPECT_GT(ink.right(), r.Right - 4);
        }
        if (c.h == haCenter) {
            EXPECT_LE(std::abs((ink.left() + ink.right()) / 2 - (r.Left + r.Right) / 2), 3);
        }
        if (c.v == vaTop) {
            EXPECT_LT(ink.top(), r.Top + 5);
        }
        if (c.v == vaBottom) {
            EXPECT_GT(ink.bottom(), r.Bottom - 8);
        }
        if (c.v == vaCenter) {
            EXPECT_LE(std::abs((ink.top() + ink.bottom()) / 2 - (r.Top + r.Bottom) / 2), 4);
        }
    }
}

TEST(SkinText, TallWrappedTextStaysAtTheTopAndPrefixesAreShown) {
    const TRect r(0, 0, 60, 30);
    const QString longText = "one two three four five six seven eight nine ten";
    TBitmap bottom(60, 30), top(60, 30);
    DrawWideTextAligned(&White(bottom)->Canvas(), longText, r, haLeft, vaBottom, true);
    DrawWideTextAligned(&White(top)->Canvas(), longText, r, haLeft, vaTop, true);
    bottom.Canvas().EndPaint();
    top.Canvas().EndPaint();
    EXPECT_FALSE(Ink(top).isEmpty());
    EXPECT_EQ(bottom.Image(), top.Image()); // d is not positive: no shift

    // "&" is no prefix: the text reads as written (the ampersand takes room).
    TBitmap amp(200, 30), plain(200, 30);
    DrawWideTextAligned(&White(amp)->Canvas(), "Save && Go", TRect(0, 0, 200, 30), haLeft, vaTop, false);
    DrawWideTextAligned(&White(plain)->Canvas(), "Save & Go", TRect(0, 0, 200, 30), haLeft, vaTop, false);
    amp.Canvas().EndPaint();
    plain.Canvas().EndPaint();
    EXPECT_GT(Ink(amp).width(), Ink(plain).width());

    // An empty text draws nothing.
    TBitmap empty(50, 20);
    DrawWideTextAligned(&White(empty)->Canvas(), "", TRect(0, 0, 50, 20), haCenter, vaCenter, true);
    empty.Canvas().EndPaint();
    EXPECT_TRUE(Ink(empty).isEmpty());
}

// ---- themed elements

TEST(ThemedElements, NamesResolveToClassPartStateAndDrawing) {
    struct Case {
        const char* name;
        const char* cls;
        int part, state;
        const char* element;
        TThemeState drawState;
    } cases[] = {
        {"tbPushButtonNormal", "BUTTON", 1, 1, "Button.PushButton", tsNormal},
        {"TBPUSHBUTTONHOT", "BUTTON", 1, 2, "Button.PushButton", tsHot},
        {"tbPushButtonDefaulted", "BUTTON", 1, 5, "Button.PushButton", tsFocused},
        {"tbCheckBoxCheckedNormal", "BUTTON", 3, 5, "Button.CheckBox", tsChecked},
        {"tbCheckBoxUncheckedDisabled", "BUTTON", 3, 4, "Button.CheckBox", tsDisabled},
        {"ttTabItemSelected", "TAB", 1, 3, "Tab.TabItem", tsChecked},
        {"ttPane", "TAB", 9, 0, "Tab.Pane", tsNormal},
        {"tsArrowBtnDownPressed", "SCROLLBAR", 1, 7, "ScrollBar.ArrowBtnDown", tsPressed},
        {"tsArrowBtnUpHot", "SCROLLBAR", 1, 2, "ScrollBar.ArrowBtnUp", tsHot},
        {"tsUpNormal", "SPIN", 1, 1, "ScrollBar.ArrowBtnUp", tsNormal},
        {"tpChunk", "PROGRESS", 3, 0, "ProgressBar.Chunk", tsNormal},
        {"tpDownHot", "PAGE", 2, 2, "ScrollBar.ArrowBtnDown", tsHot},
        {"ttGlyphOpened", "TREEVIEW", 2, 2, "TreeView.Glyph", tsChecked},
        {"twCloseButtonPushed", "WINDOW", 18, 3, "Window.CloseButton", tsPressed},
        {"ttbButtonCheckedHot", "TOOLBAR", 1, 6, "ToolBar.Button", tsChecked},
        {"teEditTextReadOnly", "EDIT", 1, 6, "Edit.EditText", tsDisabled},
        {"tcTimeNormal", "CLOCK", 1, 1, "", tsNormal},
        {"tbButtonRoot", "BUTTON", 0, 0, "", tsNormal},
    };
    for (const Case& c : cases) {
        TThemedDetails d;
        ASSERT_TRUE(ThemedElementFromName(c.name, d)) << c.name;
        EXPECT_EQ(d.ThemeClass, c.cls) << c.name;
        EXPECT_EQ(d.Part, c.part) << c.name;
        EXPECT_EQ(d.State, c.state) << c.name;
        EXPECT_EQ(d.Drawing.Element, c.element) << c.name;
        EXPECT_EQ(d.Drawing.State, c.drawState) << c.name;
    }
    TThemedDetails kept;
    kept.ThemeClass = "KEEP";
    kept.Part = 7;
    for (const char* bad :
         {"", "tbPushButton", "tbPushButtonNormalX", " tbPushButtonNormal", "PushButtonNormal"})
        EXPECT_FALSE(ThemedElementFromName(bad, kept)) << bad;
    EXPECT_EQ(kept.ThemeClass, "KEEP");
    EXPECT_EQ(kept.Part, 7);
    // Every name of the table resolves to its own first entry.
    const QStringList names = ThemedElementNames();
    EXPECT_GT(names.size(), 300);
    for (const QString& n : names) {
        TThemedDetails d;
        ASSERT_TRUE(ThemedElementFromName(n.toLower(), d)) << n.toStdString();
    }
}

TEST(ThemedElements, DrawnThroughTheStyleWhereAnElementExists) {
    TThemedDetails d;
    ASSERT_TRUE(ThemedElementFromName("tbPushButtonNormal", d));
    TBitmap b(60, 24);
    b.Canvas().Brush().Color = clFuchsia;
    b.Canvas().FillRect(TRect(0, 0, 60, 24));
    EXPECT_TRUE(DrawThemedElement(b.Canvas(), d, TRect(0, 0, 60, 24)));
    EXPECT_NE(b.Canvas().Pixel(30, 12), clFuchsia);
    ASSERT_TRUE(ThemedElementFromName("tcTimeNormal", d));
    EXPECT_FALSE(DrawThemedElement(b.Canvas(), d, TRect(0, 0, 60, 24)));
}

TEST(SkinParentBackground, OnlyWindowedControlsWithAParentSeeThrough) {
    TForm form;
    form.SetBounds(0, 0, 100, 80);
    form.Color = clMaroon;
    TSkinCustomControl windowed(&form);
    windowed.SetBounds(10, 10, 30, 20);
    TSkinGraphicControlWE windowless(&form);
    windowless.SetBounds(50, 10, 30, 20);
    TSkinCustomControl orphan;
    orphan.SetBounds(0, 0, 30, 20);
    for (TControl* c : std::initializer_list<TControl*>{&windowless, &orphan, nullptr}) {
        TBitmap b(30, 20);
        b.Canvas().Brush().Color = clWhite;
        b.Canvas().FillRect(TRect(0, 0, 30, 20));
        DrawParentBackground(c, b.Canvas());
        EXPECT_EQ(b.Canvas().Pixel(15, 10), clWhite);
    }
    TBitmap b(30, 20);
    b.Canvas().Brush().Color = clWhite;
    b.Canvas().FillRect(TRect(0, 0, 30, 20));
    DrawParentBackground(static_cast<TControl*>(&windowed), b.Canvas());
    EXPECT_EQ(b.Canvas().Pixel(15, 10), clMaroon);
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clMaroon);
}
