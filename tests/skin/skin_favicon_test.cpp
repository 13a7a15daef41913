// Page icons from bytes that web pages send: real PNG, ICO and JPEG pictures draw; damaged and
// hostile icon files give false without reading outside their data (run under ASan).
#include "skin/skin_drawing.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray Encode(const QImage& img, const char* format) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, format));
    return out;
}

QImage SolidArgb(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

void Put16(QByteArray& b, uint16_t v) {
    uchar t[2];
    qToLittleEndian(v, t);
    b.append(reinterpret_cast<const char*>(t), 2);
}
void Put32(QByteArray& b, uint32_t v) {
    uchar t[4];
    qToLittleEndian(v, t);
    b.append(reinterpret_cast<const char*>(t), 4);
}

// A device-independent bitmap entry: 32 bits per pixel, or 8 bits with a grey palette.
QByteArray DibEntry(const QImage& img, int bits) {
    QByteArray b;
    const int w = img.width(), h = img.height();
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h * 2));
    Put16(b, 1);
    Put16(b, uint16_t(bits));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, bits == 8 ? 256 : 0);
    Put32(b, 0);
    if (bits == 8) {
        for (int i = 0; i < 256; ++i)
            Put32(b, uint32_t(i) | uint32_t(i) << 8 | uint32_t(i) << 16);
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < w; ++x) {
            const QRgb p = img.pixel(x, y);
            if (bits == 32)
                Put32(row, p | 0xFF000000u);
            else
                row.append(char(qGray(p)));
        }
        while (row.size() % 4)
            row.append('\0');
        b.append(row);
    }
    const int maskRow = ((w + 31) / 32) * 4;
    b.append(QByteArray(maskRow * h, '\0'));
    return b;
}

// The CRC of a PNG chunk (over its type and data).
uint32_t Crc32(const char* data, int size) {
    uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        c ^= uchar(data[i]);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

struct IcoEntry {
    int w, h, dirBits;
    QByteArray data;
};
QByteArray IcoFile(const std::vector<IcoEntry>& entries) {
    QByteArray b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, uint16_t(entries.size()));
    uint32_t offset = 6 + 16 * uint32_t(entries.size());
    for (const IcoEntry& e : entries) {
        b.append(char(e.w >= 256 ? 0 : e.w)).append(char(e.h >= 256 ? 0 : e.h)).append('\0').append('\0');
        Put16(b, 1);
        Put16(b, uint16_t(e.dirBits));
        Put32(b, uint32_t(e.data.size()));
        Put32(b, offset);
        offset += uint32_t(e.data.size());
    }
    for (const IcoEntry& e : entries)
        b.append(e.data);
    return b;
}

// Draws the bytes into (0, 0, size, size) of a white 48 x 48 bitmap.
bool DrawBytes(const QByteArray& bytes, TBitmap& b, int size = 24) {
    b.SetSize(48, 48);
    b.Canvas().Brush().Color = clWhite;
    b.Canvas().FillRect(TRect(0, 0, 48, 48));
    QByteArray copy = bytes;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    buf.seek(copy.size() / 2); // the functions rewind the stream themselves
    const bool drawn = DrawFavIconStream(&buf, &b.Canvas(), TRect(0, 0, size, size));
    b.Canvas().EndPaint();
    return drawn;
}

bool Untouched(TBitmap& b) {
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (b.Canvas().Pixel(x, y) != clWhite)
                return false;
    return true;
}

} // namespace

TEST(FavIcon, RealPicturesDraw) {
    TBitmap b;
    ASSERT_TRUE(DrawBytes(Encode(SolidArgb(16, 16, qRgb(220, 0, 0)), "PNG"), b));
    EXPECT_EQ(b.Canvas().Pixel(12, 12), RGB(220, 0, 0));
    EXPECT_EQ(b.Canvas().Pixel(30, 30), clWhite); // only the rectangle
    ASSERT_TRUE(DrawBytes(Encode(SolidArgb(16, 16, qRgb(0, 90, 200)), "JPEG"), b));
    const TColor jpeg = b.Canvas().Pixel(12, 12);
    EXPECT_NEAR(GetBValue(jpeg), 200, 8);
    EXPECT_NEAR(GetRValue(jpeg), 0, 8);
    ASSERT_TRUE(DrawBytes(Encode(SolidArgb(8, 8, qRgb(0, 160, 0)), "BMP"), b));
    EXPECT_EQ(b.Canvas().Pixel(3, 3), RGB(0, 160, 0));
    // An icon file goes through the icon reader, which picks the image for the size.
    const QByteArray ico = IcoFile({{16, 16, 32, DibEntry(SolidArgb(16, 16, qRgb(0, 0, 255)), 32)},
                                    {32, 32, 32, DibEntry(SolidArgb(32, 32, qRgb(0, 255, 0)), 32)},
                                    {48, 48, 0, Encode(SolidArgb(48, 48, qRgb(255, 0, 0)), "PNG")}});
    ASSERT_TRUE(DrawBytes(ico, b, 24));
    EXPECT_EQ(b.Canvas().Pixel(12, 12), RGB(0, 255, 0)); // 16 and 32 are as near: the larger
    ASSERT_TRUE(DrawBytes(ico, b, 44));
    EXPECT_EQ(b.Canvas().Pixel(20, 20), RGB(255, 0, 0)); // the PNG entry
    ASSERT_TRUE(DrawBytes(ico, b, 10));
    EXPECT_EQ(b.Canvas().Pixel(5, 5), RGB(0, 0, 255));
}

TEST(FavIcon, BestIconIndexByWidthThenDepth) {
    const QImage g32 = SolidArgb(32, 32, qRgb(128, 128, 128));
    TIconReader r;
    ASSERT_TRUE(r.LoadFromBytes(IcoFile({{16, 16, 32, DibEntry(SolidArgb(16, 16, 0), 32)},
                                         {32, 32, 32, DibEntry(g32, 32)},
                                         {48, 48, 32, DibEntry(SolidArgb(48, 48, 0), 32)}})));
    EXPECT_EQ(FindBestIconIndex(r, TRect(0, 0, 24, 24)), 1);
    EXPECT_EQ(FindBestIconIndex(r, TRect(0, 0, 40, 40)), 2); // 32 and 48 at 8: the larger
    EXPECT_EQ(FindBestIconIndex(r, TRect(0, 0, 100, 100)), 2);
    EXPECT_EQ(FindBestIconIndex(r, TRect(0, 0, 1, 1)), 0);
    // Of two 32-pixel images the deeper one; a directory depth of 0 is read from the image.
    ASSERT_TRUE(r.LoadFromBytes(IcoFile({{32, 32, 0, DibEntry(g32, 8)}, {32, 32, 0, DibEntry(g32, 32)}})));
    EXPECT_EQ(r.Entry(0).BitCount, 8);
    EXPECT_EQ(r.Entry(1).BitCount, 32);
    EXPECT_EQ(FindBestIconIndex(r, TRect(0, 0, 32, 32)), 1);
    ASSERT_TRUE(r.LoadFromBytes(IcoFile({{32, 32, 32, DibEntry(g32, 32)}, {32, 32, 8, DibEntry(g32, 8)}})));
    EXPECT_EQ(FindBestIconIndex(r, TRect(0, 0, 32, 32)), 0); // equal depth later does not win
    // One image: always 0. The 8-bit entry decodes through the icon reader.
    ASSERT_TRUE(r.LoadFromBytes(IcoFile({{32, 32, 8, DibEntry(g32, 8)}})));
    EXPECT_EQ(FindBestIconIndex(r, TRect(0, 0, 16, 16)), 0);
    r.AutoSelect = false;
    r.CurrentIndex = 0;
    const QImage decoded = r.DecodeCurrent();
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(qGray(decoded.pixel(5, 5)), 128);
}

TEST(FavIcon, HostileInputGivesFalse) {
    const QByteArray dib = DibEntry(SolidArgb(16, 16, qRgb(9, 9, 9)), 32);
    auto header = [](uint16_t count) {
        QByteArray b;
        Put16(b, 0);
        Put16(b, 1);
        Put16(b, count);
        return b;
    };
    auto entry = [](int w, int bits, uint32_t size, uint32_t offset) {
        QByteArray b;
        b.append(char(w)).append(char(w)).append('\0').append('\0');
        Put16(b, 1);
        Put16(b, uint16_t(bits));
        Put32(b, size);
        Put32(b, offset);
        return b;
    };
    QByteArray bigDib = dib;
    qToLittleEndian<uint32_t>(65535, reinterpret_cast<uchar*>(bigDib.data()) + 4);
    qToLittleEndian<uint32_t>(131070, reinterpret_cast<uchar*>(bigDib.data()) + 8);
    QByteArray hugePng = Encode(SolidArgb(4, 4, 0), "PNG");
    qToBigEndian<uint32_t>(60000, reinterpret_cast<uchar*>(hugePng.data()) + 16);
    qToBigEndian<uint32_t>(60000, reinterpret_cast<uchar*>(hugePng.data()) + 20);
    qToBigEndian<uint32_t>(Crc32(hugePng.constData() + 12, 17),
                           reinterpret_cast<uchar*>(hugePng.data()) + 29);
    QByteArray negative = dib;
    qToLittleEndian<int32_t>(-16, reinterpret_cast<uchar*>(negative.data()) + 4);

    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("this is not a picture at all, only text from a page")},
        {"html", QByteArray("<html><body>404</body></html>")},
        {"header only", header(1)},
        {"count 65535 in 22 bytes", header(65535) + entry(16, 32, 8, 6)},
        {"offset past the end", header(1) + entry(16, 32, uint32_t(dib.size()), 4000) + dib},
        {"size past the end", header(1) + entry(16, 32, 0x7FFFFFFFu, 22) + dib},
        {"offset and size overflow", header(1) + entry(16, 32, 0x20, 0xFFFFFFF0u) + dib},
        {"size zero", header(1) + entry(16, 32, 0, 22) + dib},
        {"bitmap header claims 65535 pixels",
         header(1) + entry(16, 32, uint32_t(bigDib.size()), 22) + bigDib},
        {"negative bitmap width", header(1) + entry(16, 32, uint32_t(negative.size()), 22) + negative},
        {"truncated bitmap", header(1) + entry(16, 32, 60, 22) + dib.left(60)},
        {"png entry claims 60000 pixels", header(1) + entry(0, 32, uint32_t(hugePng.size()), 22) + hugePng},
        {"png claims 60000 pixels", hugePng},
        {"truncated png", Encode(SolidArgb(16, 16, 0), "PNG").left(40)},
        {"cursor file",
         [&] {
             QByteArray b = IcoFile({{16, 16, 32, dib}});
             b[2] = 2;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        TBitmap b;
        EXPECT_FALSE(DrawBytes(c.bytes, b)) << c.what;
        EXPECT_TRUE(Untouched(b)) << c.what;
        TIconReader r;
        r.LoadFromBytes(c.bytes);
        r.AutoSelect = false;
        for (int i = 0; i < r.Count(); ++i) {
            r.CurrentIndex = i;
            EXPECT_TRUE(r.DecodeCurrent().isNull()) << c.what;
        }
    }
    // A stream that is not open, and no canvas.
    QBuffer closed;
    TBitmap b(8, 8);
    EXPECT_FALSE(DrawFavIconStream(&closed, &b.Canvas(), TRect(0, 0, 8, 8)));
    EXPECT_FALSE(DrawFavIconStream(nullptr, &b.Canvas(), TRect(0, 0, 8, 8)));
    QByteArray png = Encode(SolidArgb(4, 4, 0), "PNG");
    QBuffer ok(&png);
    ok.open(QIODevice::ReadOnly);
    EXPECT_FALSE(DrawFavIconStream(&ok, nullptr, TRect(0, 0, 8, 8)));
}
