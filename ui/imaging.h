#pragma once
// Imaging in the manner of GDI+ on QImage: pixel formats (32-bit premultiplied ARGB by default),
// independent clones, rotation and flips, drawing a source rectangle into a destination with an
// interpolation mode, image attributes (colour-remap table, colour key), resampling filters, and
// a reader of every image of a multi-image icon file with its colour depth.
//
//   TGPImageAttributes attrs;
//   attrs.SetRemapTable({{0xFFFF0000, 0xFF0000FF}});   // red drawn as blue
//   attrs.SetColorKey(0x00FF00FF, 0xFFFF00FF);         // magenta drawn transparent
//   GPDrawImage(painter, image, QRectF(0, 0, 64, 64), QRectF(0, 0, 16, 16), imHighQualityBicubic, &attrs);
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVector>
#include <cstdint>
#include <vector>

// ARGB as GDI+ writes it: 0xAARRGGBB.
using TARGB = uint32_t;

enum TGPPixelFormat {
    PixelFormat24bppRGB,
    PixelFormat32bppRGB,
    PixelFormat32bppARGB,
    PixelFormat32bppPARGB, // premultiplied, the default of bitmaps made here
};
QImage::Format QtFormatOf(TGPPixelFormat format);

// The interpolation modes with their GDI+ numbers.
enum TInterpolationMode {
    imDefault = 0,
    imLowQuality = 1,
    imHighQuality = 2,
    imBilinear = 3,
    imBicubic = 4,
    imNearestNeighbor = 5,
    imHighQualityBilinear = 6,
    imHighQualityBicubic = 7,
};
// "Default", "Bilinear", "Bicubic", "NearestNeighbor", "HighQualityBilinear", "HighQualityBicubic"
// (any letter case); any other name gives def.
TInterpolationMode InterpolationModeFromName(const QString& name, TInterpolationMode def);

// A new bitmap of the given size, fully transparent, in the given format.
QImage GPCreateBitmap(int width, int height, TGPPixelFormat format = PixelFormat32bppPARGB);
// An independent copy of rect (clipped to the image) in the given format: it shares no pixels
// with the source. An empty or outside rectangle gives a null image.
QImage GPClone(const QImage& source, const QRect& rect, TGPPixelFormat format = PixelFormat32bppPARGB);

enum TRotateFlipType {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6, // the same as RotateNoneFlipY
    Rotate270FlipX = 7,
    RotateNoneFlipY = 6,
};
// Rotates clockwise by the given quarter turns, then flips horizontally (X) as GDI+ does.
void GPRotateFlip(QImage& image, TRotateFlipType type);

// Colour adjustments applied to an image's pixels while it is drawn (the image is not changed).
// The remap table replaces exact ARGB matches; then pixels whose red, green and blue each lie
// within the colour key's low and high values become fully transparent.
struct TColorMap {
    TARGB OldColor = 0;
    TARGB NewColor = 0;
};
class TGPImageAttributes {
public:
    void SetRemapTable(const QVector<TColorMap>& map) { FRemap = map; }
    void ClearRemapTable() { FRemap.clear(); }
    const QVector<TColorMap>& RemapTable() const { return FRemap; }
    void SetColorKey(TARGB low, TARGB high);
    void ClearColorKey() { FHasKey = false; }
    bool HasColorKey() const { return FHasKey; }
    bool IsEmpty() const { return FRemap.isEmpty() && !FHasKey; }
    // The adjusted copy of image (32-bit premultiplied ARGB); image itself when nothing applies.
    QImage Apply(const QImage& image) const;

private:
    QVector<TColorMap> FRemap;
    bool FHasKey = false;
    TARGB FKeyLow = 0, FKeyHigh = 0;
};

// Resampling filters for pre-scaling. Box averages the covered source pixels; Triangle is
// bilinear; Cubic is Catmull-Rom (B = 0, C = 1/2); Mitchell is B = C = 1/3. With prefilter set,
// a reduction widens the filter by the reduction factor so every source pixel contributes.
enum TResampleFilter { rfBox, rfTriangle, rfCubic, rfMitchell };
// Resamples all four channels of a 32-bit premultiplied copy of image to size; a size with a
// side of 0 or less gives a null image.
QImage ResampleImage(const QImage& image, QSize size, TResampleFilter filter, bool prefilter = true);

// Draws the source rectangle (image pixels) of image into dest (the painter's coordinates) with the
// interpolation mode: nearest neighbour exact, bilinear through the painter, the bicubic and
// high-quality modes pre-scaled here. Attributes may be null. Nothing for a null image or an empty
// rectangle.
void GPDrawImage(QPainter& painter, const QImage& image, const QRectF& dest, const QRectF& source,
                 TInterpolationMode mode, const TGPImageAttributes* attributes = nullptr);
// The image the call above draws into a destination of size (for tests and caches).
QImage GPScaledImage(const QImage& image, const QRect& source, QSize size, TInterpolationMode mode,
                     const TGPImageAttributes* attributes = nullptr);

// Resamples the four bytes of each pixel of a 32-bit image independently, as straight values (the
// alpha byte is data, not a premultiplier): for bitmaps whose alpha carries a mask. The result is
// Format_ARGB32; a side of 0 or less gives a null image.
QImage ResampleChannels(const QImage& image, QSize size, TResampleFilter filter, bool prefilter = true);

// A drawing surface in the manner of a GDI+ Graphics: a painter and the interpolation mode its
// image drawing uses.
class TGPGraphics {
public:
    explicit TGPGraphics(QPainter& painter) : FPainter(painter) {}
    QPainter& Painter() { return FPainter; }
    TInterpolationMode InterpolationMode = imDefault;
    // Draws the source rectangle of image into dest with the interpolation mode (see GPDrawImage).
    void DrawImage(const QImage& image, const QRectF& dest, const QRectF& source,
                   const TGPImageAttributes* attributes = nullptr) {
        GPDrawImage(FPainter, image, dest, source, InterpolationMode, attributes);
    }

private:
    QPainter& FPainter;
};

// One image of an icon file.
struct TIconImage {
    int Width = 0;
    int Height = 0;
    int BitCount = 0; // colour depth: from the directory, else from the image's own header
    bool Png = false; // stored as PNG rather than as a device-independent bitmap
    QImage Image;     // decoded, 32-bit ARGB
};
// Every image of an icon (.ico) file in directory order. Counts, offsets and sizes are checked
// against the data: entries that lie outside it or do not decode are left out (garbage gives
// none); nothing is read outside the data.
std::vector<TIconImage> ReadIconImages(const QByteArray& data);
