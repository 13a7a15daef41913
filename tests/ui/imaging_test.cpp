#include "ui/graphics.h"
#include "ui/imaging.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A 1-pixel black and white checkerboard.
QImage Checkerboard(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    return img;
}

// A horizontal grey ramp: pixel x has value x * step.
QImage Ramp(int w, int step) {
    QImage img(w, 1, QImage::Format_ARGB32);
    for (int x = 0; x < w; ++x)
        img.setPixel(x, 0, qRgb(x * step, x * step, x * step));
    return img;
}

int Gray(const QImage& img, int x, int y) {
    return qRed(img.pixel(x, y));
}

bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qAlpha(a) - qAlpha(b)) <= tolerance && std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

TEST(Imaging, InterpolationModesGiveTheirPixels) {
    const QImage quad = [] {
        QImage q(2, 2, QImage::Format_ARGB32);
        q.setPixel(0, 0, 0xFFFF0000u);
        q.setPixel(1, 0, 0xFF00FF00u);
        q.setPixel(0, 1, 0xFF0000FFu);
        q.setPixel(1, 1, 0xFFFFFFFFu);
        return q;
    }();
    // Nearest neighbour enlarges into exact blocks.
    const QImage nearest = GPScaledImage(quad, quad.rect(), QSize(4, 4), imNearestNeighbor);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(nearest.pixel(x, y), quad.pixel(x / 2, y / 2)) << x << "," << y;

    // Reducing a checkerboard by two: nearest keeps pure black or white; the high-quality
    // modes average every covered pixel to mid grey.
    const QImage board = Checkerboard(8, 8);
    const QImage n = GPScaledImage(board, board.rect(), QSize(4, 4), imNearestNeighbor);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(Gray(n, x, y) == 0 || Gray(n, x, y) == 255);
    for (TInterpolationMode m : {imHighQualityBilinear, imHighQualityBicubic, imHighQuality}) {
        const QImage hq = GPScaledImage(board, board.rect(), QSize(4, 4), m);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_NEAR(Gray(hq, x, y), 128, 12) << "mode " << m << " at " << x << "," << y;
    }

    // Enlarging a ramp: bilinear and bicubic reproduce a straight ramp between the pixel
    // centres (a cubic keeps linear data linear); the ends stay exact.
    const QImage ramp = Ramp(5, 60); // 0, 60, 120, 180, 240
    for (TInterpolationMode m : {imBilinear, imDefault, imBicubic, imHighQualityBicubic}) {
        const QImage up = GPScaledImage(ramp, ramp.rect(), QSize(10, 1), m);
        EXPECT_NEAR(Gray(up, 0, 0), 0, 5) << m;
        EXPECT_NEAR(Gray(up, 9, 0), 240, 5) << m;
        for (int x = 2; x < 8; ++x) {
            // Destination pixel x samples source position (x + 0.5) / 2 - 0.5.
            const double expected = std::clamp(((x + 0.5) / 2 - 0.5) * 60, 0.0, 240.0);
            EXPECT_NEAR(Gray(up, x, 0), expected, 3) << "mode " << m << " at " << x;
        }
    }
    // Bicubic differs from bilinear where the data curves: an edge overshoots less smoothly.
    QImage step(4, 1, QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x)
        step.setPixel(x, 0, x < 2 ? 0xFF000000u : 0xFFFFFFFFu);
    const QImage bl = GPScaledImage(step, step.rect(), QSize(16, 1), imBilinear);
    const QImage bc = GPScaledImage(step, step.rect(), QSize(16, 1), imBicubic);
    int differing = 0;
    for (int x = 0; x < 16; ++x)
        differing += std::abs(Gray(bl, x, 0) - Gray(bc, x, 0)) > 4;
    EXPECT_GT(differing, 0);

    // Only the source rectangle is drawn.
    const QImage part = GPScaledImage(quad, QRect(1, 1, 1, 1), QSize(3, 3), imBicubic);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(part.pixel(x, y), 0xFFFFFFFFu);
}

TEST(Imaging, RemapTableAndColorKeyChangeOnlyWhatTheyName) {
    QImage img(3, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, 0xFFFF0000u); // red: remapped to blue
    img.setPixel(1, 0, 0xFFFF00FFu); // magenta: the key, transparent
    img.setPixel(2, 0, 0xFF102030u); // other: unchanged
    TGPImageAttributes attrs;
    attrs.SetRemapTable({{0xFFFF0000u, 0xFF0000FFu}});
    attrs.SetColorKey(0x00FF00FFu, 0xFFFF00FFu);
    const QImage original = img.copy();

    for (TInterpolationMode m : {imNearestNeighbor, imHighQualityBicubic}) {
        QImage canvas(6, 2, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(0xFF00FF00u); // green shows through the keyed pixel
        QPainter p(&canvas);
        GPDrawImage(p, img, QRectF(0, 0, 6, 2), QRectF(img.rect()), m, &attrs);
        p.end();
        const QImage out = canvas.convertToFormat(QImage::Format_ARGB32);
        // The centre of each 2x2 block; with bicubic the inner columns take neighbours' colour.
        EXPECT_TRUE(Near(out.pixel(0, 0), 0xFF0000FFu, 3)) << m;
        EXPECT_TRUE(Near(out.pixel(5, 1), 0xFF102030u, 3)) << m;
        if (m == imNearestNeighbor) {
            EXPECT_EQ(out.pixel(2, 0), 0xFF00FF00u);
            EXPECT_EQ(out.pixel(3, 1), 0xFF00FF00u);
        } else {
            EXPECT_EQ(qAlpha(out.pixel(2, 0)), 255);
            EXPECT_GT(qGreen(out.pixel(3, 0)), 100); // mostly the green below
        }
    }
    EXPECT_EQ(img, original); // the attributes change the drawing, not the image

    // A key range takes every colour within it; alpha plays no part in the comparison.
    TGPImageAttributes range;
    range.SetColorKey(0x00100000u, 0x00300000u);
    QImage two(2, 1, QImage::Format_ARGB32);
    two.setPixel(0, 0, 0x80200000u);
    two.setPixel(1, 0, 0xFF400000u);
    const QImage keyed = range.Apply(two).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(keyed.pixel(0, 0)), 0);
    EXPECT_EQ(keyed.pixel(1, 0), 0xFF400000u);
    EXPECT_EQ(InterpolationModeFromName("highqualitybicubic", imNearestNeighbor), imHighQualityBicubic);
    EXPECT_EQ(InterpolationModeFromName("Cubic", imNearestNeighbor), imNearestNeighbor);
    EXPECT_EQ(InterpolationModeFromName("", imBilinear), imBilinear);
}

TEST(Imaging, ClonesAreIndependentPremultipliedAndFlipsMoveThePixels) {
    QImage src(3, 2, QImage::Format_ARGB32);
    src.fill(0x80FF0000u); // half-transparent red
    src.setPixel(0, 0, 0xFF00FF00u);
    const QImage clone = GPClone(src, QRect(0, 0, 3, 2));
    ASSERT_EQ(clone.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(clone.pixel(1, 1), 0x80800000u); // premultiplied
    src.setPixel(1, 1, 0xFF0000FFu);
    EXPECT_EQ(clone.pixel(1, 1), 0x80800000u); // shares nothing with the source
    EXPECT_EQ(GPClone(src, QRect(1, 0, 5, 5)).size(), QSize(2, 2));
    EXPECT_TRUE(GPClone(src, QRect(10, 10, 2, 2)).isNull());
    EXPECT_TRUE(GPCreateBitmap(0, 5).isNull());

    struct Case {
        TRotateFlipType type;
        QSize size;
        QPoint green; // where the top-left pixel goes
    };
    const std::vector<Case> cases = {
        {RotateNoneFlipNone, {3, 2}, {0, 0}}, {RotateNoneFlipX, {3, 2}, {2, 0}},
        {RotateNoneFlipY, {3, 2}, {0, 1}},    {Rotate90FlipNone, {2, 3}, {1, 0}},
        {Rotate180FlipNone, {3, 2}, {2, 1}},  {Rotate270FlipNone, {2, 3}, {0, 2}},
        {Rotate90FlipX, {2, 3}, {0, 0}},
    };
    for (const Case& c : cases) {
        QImage img = GPClone(src, src.rect(), PixelFormat32bppARGB);
        img.setPixel(1, 1, 0x80FF0000u);
        GPRotateFlip(img, c.type);
        EXPECT_EQ(img.size(), c.size) << c.type;
        EXPECT_EQ(img.pixel(c.green), 0xFF00FF00u) << c.type;
    }
}

TEST(Bitmap, TransparentKeyAndHalftoneStretching) {
    // A 4x4 bitmap: magenta key everywhere except a blue 2x2 centre.
    TBitmap bmp(4, 4);
    bmp.Canvas().Brush().Color = clFuchsia;
    bmp.Canvas().FillRect(Rect(0, 0, 4, 4));
    bmp.Canvas().Brush().Color = clBlue;
    bmp.Canvas().FillRect(Rect(1, 1, 3, 3));
    bmp.Canvas().EndPaint();
    EXPECT_EQ(bmp.TransparentMode(), tmAuto);
    EXPECT_EQ(bmp.TransparentColor(), clFuchsia); // the top-left pixel
    bmp.SetTransparent(true);

    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas c(&img);
    c.Draw(0, 0, bmp);
    EXPECT_EQ(c.Pixel(0, 0), clWhite);
    EXPECT_EQ(c.Pixel(1, 1), clBlue);
    c.StretchDraw(Rect(0, 4, 8, 8), bmp); // 2x wide, 1x high
    EXPECT_EQ(c.Pixel(0, 4), clWhite);
    EXPECT_EQ(c.Pixel(3, 5), clBlue);
    // A fixed key: now blue is left out and magenta drawn.
    bmp.SetTransparentColor(clBlue);
    EXPECT_EQ(bmp.TransparentMode(), tmFixed);
    c.Brush().Color = clWhite;
    c.FillRect(Rect(0, 0, 8, 8));
    c.Draw(0, 0, bmp);
    EXPECT_EQ(c.Pixel(0, 0), clFuchsia);
    EXPECT_EQ(c.Pixel(1, 1), clWhite);
    bmp.SetTransparent(false);
    c.Draw(0, 0, bmp);
    EXPECT_EQ(c.Pixel(1, 1), clBlue);
    c.EndPaint();

    // Halftone averages what each destination pixel covers; the default mode picks pixels.
    TBitmap board(8, 8);
    board.LoadFromImage(Checkerboard(8, 8));
    board.SetPixelFormat(pf24bit);
    for (int mode : {COLORONCOLOR, HALFTONE}) {
        QImage out(4, 4, QImage::Format_RGB32);
        out.fill(Qt::red);
        TCanvas oc(&out);
        EXPECT_EQ(oc.SetStretchBltMode(mode), COLORONCOLOR);
        oc.StretchDraw(Rect(0, 0, 4, 4), board);
        TCanvas srcCanvas(&board.Image());
        oc.CopyRect(Rect(0, 0, 2, 2), srcCanvas, Rect(0, 0, 4, 4));
        oc.SetStretchBltMode(COLORONCOLOR);
        oc.EndPaint();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int g = qRed(out.pixel(x, y));
                if (mode == HALFTONE)
                    EXPECT_NEAR(g, 128, 2) << x << "," << y;
                else
                    EXPECT_TRUE(g == 0 || g == 255) << x << "," << y;
            }
    }
    TCanvas unknown;
    EXPECT_EQ(unknown.SetStretchBltMode(99), 0);
    EXPECT_EQ(unknown.StretchBltMode(), COLORONCOLOR);
}

namespace {

// Writes an icon file. Each entry: a 32-bit or 8-bit device-independent bitmap (with its AND
// mask) or a PNG; dirBits 0 leaves the depth to the image's own header.
struct TIconEntry {
    int Size;
    int Bits; // 32, 8, 4 or 0 for PNG
    int DirBits;
};

QByteArray DibEntry(int size, int bits) {
    QByteArray dib;
    auto u16 = [&](uint16_t v) {
        uchar b[2];
        qToLittleEndian(v, b);
        dib.append(reinterpret_cast<char*>(b), 2);
    };
    auto u32 = [&](uint32_t v) {
        uchar b[4];
        qToLittleEndian(v, b);
        dib.append(reinterpret_cast<char*>(b), 4);
    };
    u32(40);
    u32(uint32_t(size));
    u32(uint32_t(size * 2));
    u16(1);
    u16(uint16_t(bits));
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    const int colors = bits <= 8 ? (1 << bits) : 0;
    for (int i = 0; i < colors; ++i)
        u32(i == 1 ? 0x000000FFu : 0x00000000u); // index 1 is blue
    const int rowBytes = ((size * bits + 31) / 32) * 4;
    for (int y = 0; y < size; ++y) {
        QByteArray row(rowBytes, 0);
        for (int x = 0; x < size; ++x) {
            if (bits == 32) {
                row[x * 4] = char(0xFF); // blue, opaque
                row[x * 4 + 3] = char(0xFF);
            } else if (bits == 8) {
                row[x] = 1;
            } else if (bits == 4) {
                row[x / 2] = char(x % 2 ? 0x11 : 0x11);
            }
        }
        dib.append(row);
    }
    const int maskBytes = ((size + 31) / 32) * 4;
    dib.append(QByteArray(maskBytes * size, 0));
    return dib;
}

QByteArray PngEntry(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(0xFF0000FFu);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

QByteArray IconFile(const std::vector<TIconEntry>& entries) {
    QByteArray head, body;
    auto put16 = [](QByteArray& a, uint16_t v) {
        uchar b[2];
        qToLittleEndian(v, b);
        a.append(reinterpret_cast<char*>(b), 2);
    };
    auto put32 = [](QByteArray& a, uint32_t v) {
        uchar b[4];
        qToLittleEndian(v, b);
        a.append(reinterpret_cast<char*>(b), 4);
    };
    put16(head, 0);
    put16(head, 1);
    put16(head, uint16_t(entries.size()));
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const TIconEntry& e : entries) {
        const QByteArray data = e.Bits ? DibEntry(e.Size, e.Bits) : PngEntry(e.Size);
        head.append(char(e.Size >= 256 ? 0 : e.Size)).append(char(e.Size >= 256 ? 0 : e.Size));
        head.append(char(0)).append(char(0));
        put16(head, 1);
        put16(head, uint16_t(e.DirBits));
        put32(head, uint32_t(data.size()));
        put32(head, offset);
        offset += uint32_t(data.size());
        body.append(data);
    }
    return head + body;
}

} // namespace

TEST(Imaging, IconFilesGiveEveryImageWithItsDepth) {
    const QByteArray ico = IconFile({{16, 32, 32}, {32, 8, 0}, {32, 32, 0}, {48, 4, 4}, {256, 0, 0}});
    const std::vector<TIconImage> images = ReadIconImages(ico);
    ASSERT_EQ(images.size(), 5u);
    const int widths[] = {16, 32, 32, 48, 256};
    const int bits[] = {32, 8, 32, 4, 32};
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].Width, widths[i]) << i;
        EXPECT_EQ(images[i].Height, widths[i]) << i;
        EXPECT_EQ(images[i].BitCount, bits[i]) << i;
        EXPECT_EQ(images[i].Png, i == 4) << i;
        ASSERT_FALSE(images[i].Image.isNull()) << i;
        EXPECT_EQ(images[i].Image.pixel(widths[i] / 2, widths[i] / 2), 0xFF0000FFu) << i;
    }

    // Damaged files: nothing read outside the data, only whole entries returned.
    QByteArray hugeCount = ico.left(22);
    hugeCount[4] = char(0xFF);
    hugeCount[5] = char(0xFF);
    QByteArray pastEnd = ico;
    pastEnd[6 + 12] = char(0xF0); // first entry's offset far past the end
    pastEnd[6 + 15] = char(0x7F);
    QByteArray overflow = ico;
    for (int k = 8; k < 12; ++k) // first entry's size 0xFFFFFFFF
        overflow[6 + k] = char(0xFF);
    struct Case {
        const char* name;
        QByteArray data;
        size_t images;
    };
    const std::vector<Case> damaged = {
        {"empty", QByteArray(), 0},
        {"garbage", QByteArray("not an icon at all, just some text"), 0},
        {"count 65535", hugeCount, 0},
        {"truncated", ico.left(6 + 5 * 16 + DibEntry(16, 32).size() + 100), 1},
        {"offset past the end", pastEnd, 4},
        {"size overflow", overflow, 4},
        {"header only", ico.left(6), 0},
    };
    for (const Case& c : damaged)
        EXPECT_EQ(ReadIconImages(c.data).size(), c.images) << c.name;
}
