// Thumbnail geometry: the cut of a page picture, the rebuilt page picture, where a thumbnail is
// drawn in a tile, the resting rectangle and the region's drag and zoom limits, including scales
// that are zero, negative or not a number and rectangles without room.
#include "views/thumb_geometry.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr int IntMax = std::numeric_limits<int>::max();

// A picture whose pixel (x, y) tells where it came from: red = x mod 256, green = y mod 256,
// blue = x / 256.
QImage CoordinatePicture(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, x / 256));
    return img;
}

QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

} // namespace

TEST(ThumbGeometry, ScalesFromTheDatabaseAreClamped) {
    struct Case {
        double in, out;
    } cases[] = {{2, 2}, {0.5, 0.5}, {0, 1}, {-1, 1}, {NaN, 1}, {Inf, 1}, {-Inf, 1}, {0.01, 0.1}, {50, 10}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ClampThumbScale(c.in), c.out) << c.in;
}

TEST(ThumbGeometry, CutOfThePagePicture) {
    struct Case {
        const char* what;
        QSize picture;
        double scale;
        QPoint origin;
        QSize stored;
        QRect region;
        QSize shown;
    } cases[] = {
        {"past the right edge slides left, above the top starts at 0",
         {1024, 3000},
         2,
         {600, -10},
         {512, 1500},
         {512, 0, 512, 1500},
         {290, 849}},
        {"zoomed out: the whole picture", {200, 150}, 0.5, {0, 0}, {200, 150}, {0, 0, 200, 150}, {200, 150}},
        {"scale 1 of a long page", {1024, 3000}, 1, {0, 0}, {1024, 3000}, {0, 0, 1024, 3000}, {290, 849}},
        {"cut at the bottom", {400, 400}, 2, {0, 300}, {200, 100}, {0, 300, 200, 100}, {200, 100}},
        {"odd sizes: width truncated, height rounded half to even",
         {101, 51},
         2,
         {0, 0},
         {50, 26},
         {0, 0, 50, 26},
         {50, 26}},
        {"odd sizes: 26.5 rounds to 26", {101, 53}, 2, {0, 0}, {50, 26}, {0, 0, 50, 26}, {50, 26}},
        {"zero scale reads as 1", {300, 200}, 0, {0, 0}, {300, 200}, {0, 0, 300, 200}, {290, 193}},
        {"negative scale reads as 1", {300, 200}, -1, {10, 10}, {300, 190}, {0, 10, 300, 190}, {290, 183}},
        {"NaN scale reads as 1", {300, 200}, NaN, {0, 0}, {300, 200}, {0, 0, 300, 200}, {290, 193}},
        {"region below the picture: nothing", {100, 100}, 2, {0, 120}, {50, 0}, {}, {}},
        {"region too small for one pixel", {5, 5}, 10, {0, 0}, {0, 0}, {}, {}},
        {"no picture", {0, 0}, 1, {0, 0}, {}, {}, {}},
        {"a 291-wide region is reduced", {291, 100}, 1, {0, 0}, {291, 100}, {0, 0, 291, 100}, {290, 99}},
        {"origin at the largest x slides to the right edge",
         {400, 400},
         2,
         {IntMax, 10},
         {200, 200},
         {200, 10, 200, 200},
         {200, 200}},
        {"origin at the largest y: nothing", {400, 400}, 2, {0, IntMax}, {200, 0}, {}, {}},
        {"origin at the largest x and y: nothing", {400, 400}, 2, {IntMax, IntMax}, {200, 0}, {}, {}},
    };
    for (const auto& c : cases) {
        const TThumbnailCut cut = ThumbnailCut(c.picture, c.scale, c.origin);
        EXPECT_EQ(cut.StoredSize, c.stored) << c.what;
        EXPECT_EQ(cut.Region, c.region) << c.what;
        EXPECT_EQ(ThumbnailSizeFor(cut.Region.size()), c.shown) << c.what;
        if (c.picture.width() > 0) {
            QSize stored(-1, -1);
            const QImage thumb = BuildThumbnail(CoordinatePicture(c.picture.width(), c.picture.height()),
                                                c.scale, c.origin, &stored);
            EXPECT_EQ(stored, c.stored) << c.what;
            if (c.region.isEmpty())
                EXPECT_TRUE(thumb.isNull()) << c.what;
            else
                EXPECT_EQ(thumb.size(), c.shown) << c.what;
        }
    }
}

TEST(ThumbGeometry, ThumbnailHoldsTheRegionInThePicturesFormat) {
    const QImage picture = CoordinatePicture(600, 400);
    // A region narrow enough to be kept as it is: its pixels are the picture's at the slid origin.
    const QImage kept = BuildThumbnail(picture, 3, QPoint(500, 7));
    ASSERT_EQ(kept.size(), QSize(200, 133));
    EXPECT_EQ(kept.format(), picture.format());
    EXPECT_EQ(kept.pixel(0, 0), picture.pixel(400, 7));
    EXPECT_EQ(kept.pixel(199, 132), picture.pixel(599, 139));
    // A wide one is reduced: its left and right ends come from the region's ends.
    const QImage reduced = BuildThumbnail(picture, 1, QPoint(0, 0));
    ASSERT_EQ(reduced.size(), QSize(290, 193));
    EXPECT_LE(qRed(reduced.pixel(0, 0)), 2);
    EXPECT_GE(qRed(reduced.pixel(289, 0)) + 256 * qBlue(reduced.pixel(289, 0)), 596);
    EXPECT_TRUE(BuildThumbnail(QImage(), 1, QPoint()).isNull());
}

TEST(ThumbGeometry, PagePictureRebuiltFromTheThumbnail) {
    const QImage red = Solid(10, 10, Qt::red);
    struct Case {
        const char* what;
        double scale;
        QPoint origin;
        QPoint redAt, whiteAt;
    } cases[] = {
        {"scale 2: white page, thumbnail 512 wide at the origin",
         2,
         {100, 50},
         {100 + 511, 50 + 511},
         {100 + 513, 50}},
        {"scale 1: the thumbnail covers the page from the origin", 1, {0, 0}, {1023, 1023}, {-1, -1}},
        {"zero scale reads as 1", 0, {0, 0}, {1023, 1023}, {-1, -1}},
        {"scale 4 at the origin 0", 4, {0, 0}, {255, 255}, {256, 0}},
        {"zoomed out: the thumbnail covers all of it", 0.5, {300, 300}, {0, 0}, {-1, -1}},
    };
    for (const auto& c : cases) {
        const QImage page = RebuildOriginalPicture(red, c.scale, c.origin);
        ASSERT_EQ(page.size(), QSize(1024, 1024)) << c.what;
        EXPECT_EQ(page.format(), QImage::Format_ARGB32_Premultiplied) << c.what;
        EXPECT_EQ(QColor(page.pixel(c.redAt)), QColor(Qt::red)) << c.what;
        if (c.whiteAt.x() >= 0) {
            EXPECT_EQ(QColor(page.pixel(c.whiteAt)), QColor(Qt::white)) << c.what;
        }
    }
    EXPECT_TRUE(RebuildOriginalPicture(QImage(), 2, QPoint()).isNull());
}

TEST(ThumbGeometry, ThumbnailPlacementInTheTile) {
    struct Case {
        const char* what;
        QRect display;
        double scale;
        QPoint origin;
        QSize picture, thumb;
        bool valid;
        QRect draw, clip, source;
    } cases[] = {
        {"the region inside the page: drawn over the whole rectangle, source cut to its shape",
         {10, 20, 200, 100},
         1,
         {0, 0},
         {1000, 3000},
         {290, 870},
         true,
         {10, 20, 200, 100},
         {10, 20, 200, 100},
         {0, 0, 290, 145}},
        {"left of the page: empty margin on the left",
         {0, 0, 200, 100},
         2,
         {-100, 0},
         {1000, 1000},
         {290, 290},
         true,
         {40, 0, 200, 100},
         {40, 0, 160, 100},
         {0, 0, 290, 145}},
        {"above the page: empty margin on top",
         {0, 0, 200, 100},
         2,
         {0, -50},
         {1000, 1000},
         {290, 290},
         true,
         {0, 20, 200, 100},
         {0, 20, 200, 80},
         {0, 0, 290, 145}},
        {"past the right edge: empty margin on the right",
         {0, 0, 200, 100},
         2,
         {600, 0},
         {1000, 1000},
         {290, 290},
         true,
         {-40, 0, 200, 100},
         {0, 0, 160, 100},
         {0, 0, 290, 145}},
        {"zoomed out: narrower and centred",
         {0, 0, 200, 100},
         0.5,
         {0, 0},
         {1000, 1000},
         {290, 290},
         true,
         {50, 0, 100, 100},
         {50, 0, 100, 100},
         {0, 0, 290, 290}},
        {"a short thumbnail keeps its height",
         {0, 0, 200, 100},
         1,
         {0, 0},
         {1000, 170},
         {290, 50},
         true,
         {0, 0, 200, 34},
         {0, 0, 200, 100},
         {0, 0, 290, 50}},
        {"zero scale reads as 1",
         {0, 0, 200, 100},
         0,
         {0, 0},
         {1000, 3000},
         {290, 870},
         true,
         {0, 0, 200, 100},
         {0, 0, 200, 100},
         {0, 0, 290, 145}},
        {"NaN scale reads as 1",
         {0, 0, 200, 100},
         NaN,
         {0, 0},
         {1000, 3000},
         {290, 870},
         true,
         {0, 0, 200, 100},
         {0, 0, 200, 100},
         {0, 0, 290, 145}},
        {"no page picture: no margins",
         {0, 0, 200, 100},
         2,
         {-100, -100},
         {},
         {290, 290},
         true,
         {0, 0, 200, 100},
         {0, 0, 200, 100},
         {0, 0, 290, 145}},
        {"odd sizes",
         {3, 5, 101, 51},
         3,
         {-7, 0},
         {999, 1001},
         {290, 291},
         true,
         {5, 5, 101, 50},
         {5, 5, 99, 51},
         {0, 0, 290, 146}},
        {"empty rectangle", {0, 0, 0, 100}, 1, {0, 0}, {1000, 1000}, {290, 290}, false, {}, {}, {}},
        {"no thumbnail", {0, 0, 200, 100}, 1, {0, 0}, {1000, 1000}, {0, 0}, false, {}, {}, {}},
        {"zoomed out in a 1-pixel rectangle",
         {0, 0, 1, 100},
         0.5,
         {0, 0},
         {1000, 1000},
         {290, 290},
         false,
         {},
         {},
         {}},
        {"a region far left of the page leaves nothing to see",
         {0, 0, 200, 100},
         2,
         {-100000, 0},
         {1000, 1000},
         {290, 290},
         false,
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        const TThumbPlacement p = PlaceThumbnail(c.display, c.scale, c.origin, c.picture, c.thumb);
        EXPECT_EQ(p.Valid, c.valid) << c.what;
        if (!c.valid || !p.Valid)
            continue;
        EXPECT_EQ(p.Draw, c.draw) << c.what;
        EXPECT_EQ(p.Clip, c.clip) << c.what;
        EXPECT_EQ(p.Source, c.source) << c.what;
    }
}

TEST(ThumbGeometry, DisplayBitmapShowsTheVisiblePart) {
    // Past the right edge: the thumbnail's left 40 pixels lie left of the clip box.
    const QImage thumb = CoordinatePicture(200, 200);
    TThumbPlacement p =
        PlaceThumbnail(QRect(0, 0, 200, 100), 2, QPoint(600, 0), QSize(1000, 1000), thumb.size());
    ASSERT_TRUE(p.Valid);
    QImage bitmap = BuildDisplayBitmap(thumb, p);
    ASSERT_EQ(bitmap.size(), QSize(160, 100));
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NEAR(qRed(bitmap.pixel(0, 0)), 40, 1);
    EXPECT_NEAR(qRed(bitmap.pixel(159, 50)), 199, 1);

    // A short thumbnail: transparent below it.
    const QImage wide = Solid(290, 50, Qt::blue);
    p = PlaceThumbnail(QRect(0, 0, 200, 100), 1, QPoint(0, 0), QSize(1000, 170), wide.size());
    bitmap = BuildDisplayBitmap(wide, p);
    ASSERT_EQ(bitmap.size(), QSize(200, 100));
    EXPECT_EQ(QColor(bitmap.pixel(100, 10)), QColor(Qt::blue));
    EXPECT_EQ(qAlpha(bitmap.pixel(100, 90)), 0);

    EXPECT_TRUE(BuildDisplayBitmap(thumb, TThumbPlacement{}).isNull());
}

TEST(ThumbGeometry, RestingRectangle) {
    struct Case {
        const char* what;
        TRect full;
        int reduce;
        double factor;
        int step;
        TRect resting;
    } cases[] = {
        {"reduced, centred, aligned to the grid", {0, 0, 200, 140}, 10, 1, 5, {10, 10, 190, 140}},
        {"no alignment", {0, 0, 200, 140}, 10, 1, 0, {7, 10, 193, 140}},
        {"a step that truncated to 0 aligns nothing", {0, 0, 200, 140}, 10, 1, -1, {7, 10, 193, 140}},
        {"scaled tile", {0, 0, 200, 140}, 10, 2, 0, {14, 20, 186, 140}},
        {"square tile inside a frame", {2, 2, 118, 96}, 10, 1, 0, {8, 12, 112, 96}},
        {"no reduction", {0, 0, 200, 140}, 0, 1, 5, {0, 0, 200, 140}},
        {"negative reduction", {0, 0, 200, 140}, -3, 1, 5, {0, 0, 200, 140}},
        {"left of the origin aligns to 0", {-7, 0, 93, 100}, 10, 1, 5, {0, 10, 86, 100}},
        {"reduced to nothing", {0, 0, 200, 8}, 10, 1, 0, {0, 8, 0, 8}},
        {"empty full rectangle", {0, 0, 0, 140}, 10, 1, 5, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const TRect r = RestingThumbRect(c.full, c.reduce, c.factor, c.step);
        EXPECT_EQ(r, c.resting) << c.what << ": " << r.Left << "," << r.Top << "," << r.Right << ","
                                << r.Bottom;
    }
}

TEST(ThumbGeometry, RegionDragAndItsLimits) {
    // The picture follows the mouse: moving right by 40 tile pixels at 0.4 tile pixels a page pixel
    // moves the region 100 page pixels left.
    EXPECT_EQ(DraggedRegionOrigin({300, 200}, {100, 50}, {140, 50}, 200, 1000, 2), QPoint(200, 200));
    EXPECT_EQ(DraggedRegionOrigin({300, 200}, {100, 50}, {100, 30}, 200, 1000, 2), QPoint(300, 250));
    EXPECT_EQ(DraggedRegionOrigin({0, 0}, {100, 50}, {101, 50}, 200, 1000, 2), QPoint(-2, 0)); // 2.5 → 2
    EXPECT_EQ(DraggedRegionOrigin({7, 8}, {0, 0}, {50, 50}, 0, 1000, 2), QPoint(7, 8));
    EXPECT_EQ(DraggedRegionOrigin({7, 8}, {0, 0}, {50, 50}, 200, 0, 2), QPoint(7, 8));
    EXPECT_EQ(DraggedRegionOrigin({0, 0}, {0, 0}, {-20, 0}, 200, 1000, NaN), QPoint(100, 0));

    struct Case {
        const char* what;
        QPoint origin;
        QSize picture;
        double scale;
        QPoint kept;
    } cases[] = {
        {"scale 2: right limit at half the width", {600, 10}, {1024, 3000}, 2, {512, 10}},
        {"negative origin", {-5, -5}, {1024, 3000}, 2, {0, 0}},
        {"scale 1: x stays 0", {100, 10}, {1024, 3000}, 1, {0, 10}},
        {"zoomed out: x stays 0", {100, 10}, {1024, 3000}, 0.5, {0, 10}},
        {"bottom reserve", {0, 2990}, {1024, 3000}, 2, {0, 2980}},
        {"a picture lower than the reserve", {0, 5}, {1024, 10}, 2, {0, 0}},
        {"zero scale reads as 1", {100, 10}, {1024, 3000}, 0, {0, 10}},
        {"odd width at scale 3", {1000, 0}, {1001, 100}, 3, {667, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClampRegionOrigin(c.origin, c.picture, c.scale), c.kept) << c.what;
}

TEST(ThumbGeometry, ZoomLimits) {
    struct Case {
        const char* what;
        double current;
        double requested; // NaN with wheel != 0: a wheel turn
        int wheel;
        double result;
    } cases[] = {
        {"zoom in at the top stays", 10, 10.1, 0, 10},
        {"zoom out at the bottom stays", 0.1, 0.0, 0, 0.1},
        {"a step", 1, 1.1, 0, 1.1},
        {"no request", 2, NaN, 0, 2},
        {"a notch forward shows more of the page", 1, NaN, 120, 0.9},
        {"two notches back", 1, NaN, -240, 1.2},
        {"a notch forward at the bottom", 0.1, NaN, 120, 0.1},
        {"half a notch", 1, NaN, 60, 0.95},
    };
    for (const auto& c : cases) {
        const double r =
            c.wheel != 0 ? WheelZoomedScale(c.current, c.wheel) : ZoomedScale(c.current, c.requested);
        EXPECT_DOUBLE_EQ(r, c.result) << c.what;
    }
    EXPECT_DOUBLE_EQ(WheelZoomedScale(1.5, 0), 1.5);
    // Ten steps of 0.1 land on 2 exactly.
    double s = 1;
    for (int i = 0; i < 10; ++i)
        s = ZoomedScale(s, s + RegionZoomStep);
    EXPECT_DOUBLE_EQ(s, 2.0);
}
