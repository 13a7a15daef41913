#pragma once
// The dabs that draw pictures: a skin bitmap ("bmp") or a skin image ("gpbmp") by margins, a skin
// image tiled along a strip, a picture the control supplies fitted into a box, and a page icon
// from a stream. The skin-picture dabs prepare a scaled and mirrored copy when the scale value or
// the mirror flags change, so a paint only draws.
#include "skin/dabs.h"
#include "ui/imaging.h"

#include <QImage>
#include <utility>
#include <vector>

class QIODevice;

using TColorPairs = std::vector<std::pair<TColor, TColor>>;
// Prefix + "Source" + n and Prefix + "Replace" + n for n = 1, 2, ... while both are colours.
TColorPairs ReadColorPairs(const TSkinElementsHelper* Elements, const QString& Prefix);

// A skin bitmap drawn by margins (nine parts), its key colour showing the canvas through.
class TImageDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    void AssignSkinData() override;
    void ScaleChanged() override;
    void Draw() override;
    void DoDraw() override;
    const TBitmap* Source() const { return FSource.get(); }
    const TBitmap* Prepared() const { return FPrepared.get(); }
    const TColorPairs& ColorPairs() const { return FPairs; }

    QString MoveOnClicksName = QStringLiteral("MoveOnClicks");
    QString ImageColorPrefix = QStringLiteral("ImageColor");
    QString ImageName = QStringLiteral("Image");
    QString ImageMarginsName = QStringLiteral("ImageMargins");
    QString ImageMirrorName = QStringLiteral("ImageMirror");
    QString ResamleClassicName = QStringLiteral("ResamleClassic");
    QString ImageRectName = QStringLiteral("ImageRect");
    TGetBoolEvent OnGetPressed;

private:
    bool FMoveOnClicks = true;
    TColorPairs FPairs;
    std::unique_ptr<TBitmap> FSource, FPrepared;
    TRect FMargins, FPreparedMargins;
    bool FImageMirror = true;
    bool FClassic = false;
    bool FImageRectOn = false;
    TRect FImageRect, FPreparedImageRect;
};

// A skin image drawn by margins with a colour remap table and a colour key.
class TGPImageDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    void AssignSkinData() override;
    void ScaleChanged() override;
    void Draw() override;
    void DoDraw() override;
    QSize GetImageSize() const { return FSource.isNull() ? QSize(0, 0) : FSource.size(); }
    const QImage& Prepared() const { return FPreparedIsSource ? FSource : FPrepared; }
    const TGPImageAttributes& Attributes() const { return FAttributes; }

    QString MoveOnClicksName = QStringLiteral("MoveOnClicks");
    QString ImageColorPrefix = QStringLiteral("ImageColor");
    QString ImageTransparentColorName = QStringLiteral("ImageTransparentColor");
    QString ImageName = QStringLiteral("Image");
    QString ImageMarginsName = QStringLiteral("ImageMargins");
    QString ImageMirrorName = QStringLiteral("ImageMirror");
    QString ResamleTypeName = QStringLiteral("ResamleType");
    QString ImageRectName; // read only when a render names it
    TGetBoolEvent OnGetPressed;

protected:
    // The destination: the image rectangle mirrored within the drawing rectangle, or the latter.
    TRect Destination() const;
    bool FMoveOnClicks = true;
    TGPImageAttributes FAttributes;
    QImage FSource, FPrepared;
    bool FPreparedIsSource = false;
    TRect FMargins, FPreparedMargins;
    bool FImageMirror = true;
    TInterpolationMode FInterpolation = imNearestNeighbor;
    bool FImageRectOn = false;
    TRect FImageRect, FPreparedImageRect;
};

// A skin image repeated to the right along the strip, each tile as wide as the picture is when
// scaled to the strip's height.
class TGPHorizTileImageDab : public TGPImageDab {
public:
    using TGPImageDab::TGPImageDab;
    void DoDraw() override;
    // The tile rectangles for a destination (empty when a tile would be narrower than a pixel).
    static std::vector<TRect> Tiles(QSize Prepared, const TRect& Dest);
};

// A picture owned by the control (a button's glyph) fitted into a box.
class TGlyphDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    void AssignSkinData() override;
    void DoDraw() override;
    // Where a picture of ImageSize goes for the drawing rectangle (null rectangle: nothing drawn).
    TRect GlyphRect(const TRect& Rect, QSize ImageSize, uint8_t Mirror, bool Pressed) const;

    QString MoveOnClicksName = QStringLiteral("MoveOnClicks");
    QString DrawImageName = QStringLiteral("DrawImage");
    QString ResamleTypeName = QStringLiteral("ResamleType");
    QString ImageAlignHorizontalName = QStringLiteral("ImageAlignHorizontal");
    QString ImageAlignVerticalName = QStringLiteral("ImageAlignVertical");
    QString ImageMarginsName = QStringLiteral("ImageMargins");
    QString ProportionalName = QStringLiteral("Proportional");
    TGetBoolEvent OnGetPressed;
    std::function<const QImage*()> OnGetImage;

private:
    bool FMoveOnClicks = true;
    bool FDrawImage = true;
    TInterpolationMode FInterpolation = imNearestNeighbor;
    int FHorz = haLeft, FVert = vaTop;
    TRect FMargins;
    bool FProportional = false;
};

// A page icon from a stream the caller owns.
class TIconDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    void DoDraw() override;
    std::function<QIODevice*()> OnGetIconStream;
};
