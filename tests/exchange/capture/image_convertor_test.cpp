// Compact gray copies of page pictures: gray levels, accepted pixel formats, PNG and JPEG settings,
// the choice of the smaller encoding, smoothing.
#include "exchange/capture/image_convertor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include <QRandomGenerator>

namespace {

QImage Filled(QImage::Format format, int w, int h, QColor color) {
    QImage img(w, h, format);
    img.fill(color);
    return img;
}

// Bytes 24..28 of a PNG file: bit depth, colour type, compression, filter method, interlace.
struct TPngHeader {
    int bitDepth, colorType, interlace;
};
TPngHeader PngHeader(const QByteArray& png) {
    return {uchar(png[24]), uchar(png[25]), uchar(png[28])};
}

bool IsProgressiveGrayJpeg(const QByteArray& jpg) {
    if (!jpg.startsWith("\xFF\xD8"))
        return false;
    // The progressive frame header (SOF2) and its component count of 1.
    const int sof = jpg.indexOf("\xFF\xC2");
    return sof > 0 && uchar(jpg[sof + 9]) == 1;
}

TEST(ImageConvertor, GrayPngHasThirtyTwoLevelsForEveryAcceptedFormat) {
    const QImage::Format formats[] = {QImage::Format_RGB888, QImage::Format_BGR888, QImage::Format_RGB32,
                                      QImage::Format_ARGB32};
    const struct {
        QColor color;
        int gray;
    } levels[] = {{QColor(255, 255, 255), 252},
                  {QColor(0, 0, 0), 4},
                  {QColor(10, 20, 30), 20},
                  {QColor(200, 0, 0), 68}};
    for (QImage::Format format : formats)
        for (const auto& level : levels) {
            const auto png =
                TImageConvertor::EncodeGrayPNG(TGPBitmap::FromImage(Filled(format, 5, 3, level.color)));
            ASSERT_TRUE(png) << format;
            const TPngHeader header = PngHeader(*png);
            EXPECT_EQ(header.bitDepth, 8);
            EXPECT_EQ(header.colorType, 0); // gray
            EXPECT_EQ(header.interlace, 0);
            const QImage decoded = QImage::fromData(*png);
            ASSERT_EQ(decoded.size(), QSize(5, 3));
            EXPECT_EQ(qGray(decoded.pixel(4, 2)), level.gray)
                << format << " " << level.color.name().toStdString();
        }
}

TEST(ImageConvertor, OtherPixelFormatsGiveNoPngAndTheJpegIsUsedAlone) {
    for (QImage::Format format : {QImage::Format_Indexed8, QImage::Format_ARGB32_Premultiplied}) {
        QImage img = Filled(QImage::Format_ARGB32, 40, 30, QColor(90, 120, 30)).convertToFormat(format);
        ASSERT_EQ(img.format(), format);
        const TGPBitmap bitmap = TGPBitmap::FromImage(img);
        EXPECT_FALSE(TImageConvertor::EncodeGrayPNG(bitmap)) << format;
        const auto chosen = TImageConvertor::MakeCompactGrayImage(bitmap);
        ASSERT_TRUE(chosen) << format;
        EXPECT_TRUE(IsProgressiveGrayJpeg(*chosen)) << format;
        EXPECT_TRUE(QImage::fromData(*chosen).isGrayscale());
    }
}

TEST(ImageConvertor, TheSmallerEncodingIsChosen) {
    // Sharp thin lines on white, as in a page of text: the coarse PNG is far smaller than the
    // JPEG, and it is chosen.
    QImage lines(400, 300, QImage::Format_RGB32);
    lines.fill(Qt::white);
    for (int x = 0; x < lines.width(); x += 3)
        for (int y = 0; y < lines.height(); ++y)
            lines.setPixel(x, y, qRgb(0, 0, 0));
    const TGPBitmap sharp = TGPBitmap::FromImage(lines);
    const auto sharpPng = TImageConvertor::EncodeGrayPNG(sharp);
    const auto sharpJpg = TImageConvertor::EncodeGrayJPEG(sharp);
    ASSERT_TRUE(sharpPng && sharpJpg);
    EXPECT_LT(sharpPng->size() * 3, sharpJpg->size());
    EXPECT_EQ(TImageConvertor::MakeCompactGrayImage(sharp), sharpPng);

    // Noise: whichever is smaller wins, and it decodes to a gray picture of the same size.
    QImage noise(300, 200, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, rng.generate() | 0xFF000000u);
    const TGPBitmap noisy = TGPBitmap::FromImage(noise);
    const auto png = TImageConvertor::EncodeGrayPNG(noisy);
    const auto jpg = TImageConvertor::EncodeGrayJPEG(noisy);
    ASSERT_TRUE(png && jpg);
    EXPECT_TRUE(IsProgressiveGrayJpeg(*jpg));
    const auto chosen = TImageConvertor::MakeCompactGrayImage(noisy);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, png->size() < jpg->size() ? *png : *jpg);
    const QImage decoded = QImage::fromData(*chosen);
    EXPECT_EQ(decoded.size(), QSize(300, 200));
    EXPECT_TRUE(decoded.isGrayscale());

    EXPECT_FALSE(TImageConvertor::MakeCompactGrayImage(TGPBitmap()));
}

TEST(ImageConvertor, SmoothingUsesTheFourNeighboursAndTheCentreInPlaceOfRowZeroAndColumnZero) {
    // Channel value v(x, y) = 10 * (3y + x), the same in all three channels.
    QImage img(3, 3, QImage::Format_RGB888);
    auto v = [](int x, int y) { return 10 * (3 * y + x); };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, y, qRgb(v(x, y), v(x, y), v(x, y)));
    TImageConvertor::SmoothBitmap(img);
    const struct {
        int x, y, expected;
    } cases[] = {
        // (1,1): up and left lie in row 0 and column 0, so the centre counts three times.
        {1, 1, (3 * v(1, 1) + v(1, 2) + v(2, 1)) / 5},
        // (2,2): down and right are outside; up (2,1) and left (1,2) count.
        {2, 2, (3 * v(2, 2) + v(2, 1) + v(1, 2)) / 5},
        // Row 0 and column 0 see no usable neighbour except those inside 1..2 x 1..2.
        {0, 0, v(0, 0)},
        {1, 0, (4 * v(1, 0) + v(1, 1)) / 5},
        {0, 1, (4 * v(0, 1) + v(1, 1)) / 5},
    };
    for (const auto& c : cases) {
        const QRgb p = img.pixel(c.x, c.y);
        EXPECT_EQ(qRed(p), c.expected) << c.x << "," << c.y;
        EXPECT_EQ(qGreen(p), c.expected) << c.x << "," << c.y;
    }
}

TEST(ImageConvertor, SmoothingGivesThePerPixelRuleOnEverySizeAndInBothByteOrders) {
    // The rule pixel by pixel: a neighbour outside rows and columns 1 .. size - 1 counts as the
    // centre.
    const auto expected = [](const QImage& in, int x, int y, int c) {
        const int w = in.width(), h = in.height();
        const auto at = [&](int px, int py) { return int(in.constScanLine(py)[3 * px + c]); };
        const auto usable = [&](int px, int py) { return py >= 1 && py <= h - 1 && px >= 1 && px <= w - 1; };
        const int centre = at(x, y);
        int sum = centre;
        for (const auto& [dx, dy] : {std::pair{0, -1}, {0, 1}, {-1, 0}, {1, 0}})
            sum += usable(x + dx, y + dy) ? at(x + dx, y + dy) : centre;
        return sum / 5;
    };
    std::uint32_t seed = 12345;
    const QSize sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 7}, {17, 9}, {64, 3}, {3, 64}};
    for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_BGR888}) {
        for (const QSize size : sizes) {
            QImage img(size, format);
            for (int y = 0; y < img.height(); ++y)
                for (int i = 0; i < 3 * img.width(); ++i)
                    img.scanLine(y)[i] = uchar((seed = seed * 1103515245u + 12345u) >> 24);
            const QImage before = img.copy();
            TImageConvertor::SmoothBitmap(img);
            int wrong = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    for (int c = 0; c < 3; ++c)
                        wrong += img.constScanLine(y)[3 * x + c] != expected(before, x, y, c);
            EXPECT_EQ(wrong, 0) << size.width() << "x" << size.height() << " format " << int(format);
        }
    }
}

} // namespace
