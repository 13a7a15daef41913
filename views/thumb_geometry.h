#pragma once
// Thumbnail geometry shared by every tile that shows a favorite's page picture: the thumbnail cut
// out of the stored page picture by a region and a scale, a page picture rebuilt from a thumbnail,
// where the thumbnail is drawn inside the tile's picture rectangle (with empty margins where the
// region leaves the page), the resting picture rectangle, and the region's drag and zoom limits.
// Pure functions over images and rectangles: no entity, no widget.
//
// A thumbnail scale divides the page picture's size: scale 2 shows half the page's width. Scales
// come from the database and from synchronization, so every function here takes them through
// ClampThumbScale; rectangles without width or height are skipped rather than divided by.
#include "ui/graphics.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

// Limits of a region's scale (also the zoom limits of region selection) and the zoom step.
constexpr double MinRegionScale = 0.1;
constexpr double MaxRegionScale = 10.0;
constexpr double RegionZoomStep = 0.1;
// Thumbnails are never wider than this; a wider region is reduced to it.
constexpr int MaxThumbnailWidth = 290;
// The side of a page picture rebuilt from a thumbnail.
constexpr int RebuiltPictureSide = 1024;
// A region's origin stays at least this far above the page picture's bottom.
constexpr int RegionBottomReserve = 20;

// A scale that is not a positive finite number (NaN, infinite, zero, negative) means 1, the
// picture as it is; any other scale is limited to MinRegionScale .. MaxRegionScale.
double ClampThumbScale(double Scale);

// Where the thumbnail of a page picture comes from.
struct TThumbnailCut {
    // The region's size to keep with the favorite (its stored origin stays as it was): w × h.
    QSize StoredSize;
    // The part of the page picture that is cut out: the origin moved inside the picture (a region
    // past the right edge slides left, one past the bottom is cut there). Empty: no thumbnail.
    QRect Region;
};

// The cut for a page picture of size Picture at Scale with the stored region origin Origin:
// w = trunc(W / scale), h = round(H / scale) (ties to even), both at most the picture's size; a
// negative origin counts as 0. Nothing is cut from a picture without width or height.
TThumbnailCut ThumbnailCut(QSize Picture, double Scale, QPoint Origin);

// The size a cut region is shown at: unchanged up to MaxThumbnailWidth wide, otherwise
// MaxThumbnailWidth × trunc(MaxThumbnailWidth × h / w).
QSize ThumbnailSizeFor(QSize Region);

// The thumbnail of Picture (in the picture's own pixel format) and, in StoredSize when given, the
// region size to keep with the favorite. A null image when nothing can be cut.
QImage BuildThumbnail(const QImage& Picture, double Scale, QPoint Origin, QSize* StoredSize = nullptr);

// A page picture for a favorite that kept only its thumbnail: 1024 × 1024, 32-bit premultiplied
// ARGB. At a scale of 1 or more it is white with the thumbnail drawn at Origin with the side
// trunc(1024 / scale); below 1 the thumbnail covers all of it. A null image without a thumbnail.
QImage RebuildOriginalPicture(const QImage& Thumb, double Scale, QPoint Origin);

// Where a thumbnail is drawn inside a tile's picture rectangle.
struct TThumbPlacement {
    bool Valid = false; // false: nothing is drawn (no thumbnail, or no room)
    QRect Draw;         // where the thumbnail's top-left corner and width go
    QRect Clip;         // the visible part; the display bitmap is drawn at its top-left corner
    QRect Source;       // the part of the thumbnail that the picture rectangle's shape shows
};

// Placement of a Thumb-sized thumbnail in Display for a region at Origin and Scale of a page
// picture of size Picture (an empty size when the page picture is not at hand). A region that is
// zoomed out (scale below 1) is drawn narrower and centred; where the region lies left of, above,
// or right of the page picture, that part stays empty.
TThumbPlacement PlaceThumbnail(const QRect& Display, double Scale, QPoint Origin, QSize Picture, QSize Thumb);

// The cached drawing of the visible part of the thumbnail: Clip's size, 32-bit premultiplied ARGB,
// transparent where the thumbnail does not reach. A null image when the placement is not valid.
QImage BuildDisplayBitmap(const QImage& Thumb, const TThumbPlacement& Placement);

// The resting picture rectangle inside the full one: its top lowered by trunc(ReduceSize × Factor),
// the same aspect ratio, centred horizontally. A ReduceSize of 0 or less keeps Full. With an
// AlignStep above 0 the left and top edges move on to the next multiple of it and the right and
// bottom edges move back by as much (a step of 0 or less aligns nothing). Empty when Full is.
TRect RestingThumbRect(const TRect& Full, int ReduceSize, double Factor, int AlignStep = 0);

// The region origin while its picture is dragged: the press point moved to Point moves the region
// the other way, in page picture pixels (the picture follows the mouse). DisplayWidth is the width
// of the tile's picture rectangle, PictureWidth the page picture's. PressOrigin when either is 0.
QPoint DraggedRegionOrigin(QPoint PressOrigin, QPoint PressPoint, QPoint Point, int DisplayWidth,
                           int PictureWidth, double Scale);

// The origin kept when a drag or a zoom ends: 0 ≤ x ≤ trunc(W × (1 − 1 / scale)) (x = 0 at a scale of
// 1 or less) and 0 ≤ y ≤ H − RegionBottomReserve.
QPoint ClampRegionOrigin(QPoint Origin, QSize Picture, double Scale);

// A zoom request limited to MinRegionScale .. MaxRegionScale (NaN keeps Current).
double ZoomedScale(double Current, double Requested);

// The scale after a wheel turn of Delta (120 a notch): a notch forward lowers it by RegionZoomStep.
double WheelZoomedScale(double Current, int Delta);
