#include "skin/image_dabs.h"

#include <QIODevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

TRect Offset(const TRect& r, int dx, int dy) {
    return TRect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
}

// Runs Paint with a GDI+ graphics object on the canvas's pixels.
template <class F> void WithGraphics(TCanvas* Canvas, TInterpolationMode Mode, F Paint) {
    if (!Canvas || !Canvas->HandleAllocated())
        return;
    Canvas->Changing();
    QPainter& p = Canvas->Painter();
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    TGPGraphics g(p);
    g.InterpolationMode = Mode;
    Paint(g, p);
    p.restore();
    Canvas->Changed();
}

TARGB OpaqueARGB(TColor Color) {
    const TColor c = ColorToRGB(Color);
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// The image rectangle mirrored within the drawing rectangle D by the flags.
TRect MirrorImageRect(const TRect& R, const TRect& D, uint8_t Flags) {
    TRect out = R;
    if (Flags & 1) {
        out.Left = D.Right - R.Right;
        out.Right = D.Right - R.Left;
    }
    if (Flags & 2) {
        out.Top = D.Bottom - R.Bottom;
        out.Bottom = D.Bottom - R.Top;
    }
    return out;
}

} // namespace

TColorPairs ReadColorPairs(const TSkinElementsHelper* Elements, const QString& Prefix) {
    TColorPairs pairs;
    if (!Elements || Prefix.isEmpty())
        return pairs;
    auto color = [&](const QString& name) -> TSkinColorProperty* {
        TSkinProperty* p = Elements->FindProperty(name);
        return p && p->InheritsFrom(&TSkinColorProperty::ClassInfo) ? static_cast<TSkinColorProperty*>(p)
                                                                    : nullptr;
    };
    for (int n = 1;; ++n) {
        auto* s = color(Prefix + QStringLiteral("Source") + QString::number(n));
        if (!s)
            break;
        auto* r = color(Prefix + QStringLiteral("Replace") + QString::number(n));
        if (!r)
            break;
        pairs.emplace_back(s->GetAsColor(), r->GetAsColor());
    }
    return pairs;
}

// ---- TImageDab

void TImageDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    MirrorFlags = 0;
    FPrepared.reset();
    FPreparedMargins = TRect();
    auto* move = Read<TSkinBooleanProperty>(MoveOnClicksName);
    FMoveOnClicks = move ? move->GetAsBoolean() : true;
    FPairs = ReadColorPairs(FElements, ImageColorPrefix);
    FSource.reset();
    // The prepared copy is made anew for the data read here at the next scale check.
    ScaleValue = -1;
    auto* bp = Read<TSkinBitmapProperty>(ImageName);
    if (!bp)
        return;
    const QImage img = bp->GetAsCreateBitmap();
    if (img.isNull())
        return;
    FSource = std::make_unique<TBitmap>();
    FSource->LoadFromImage(img.convertToFormat(QImage::Format_RGB32));
    // A bitmap read from a file carries no alpha: its fourth byte is 0, as the colour pairs expect.
    for (int y = 0; y < FSource->Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(FSource->ScanLine(y));
        for (int x = 0; x < FSource->Width(); ++x)
            row[x] &= 0x00FFFFFFu;
    }
    if (bp->TransparentMode == TSkinTransparentMode::tmFixed)
        FSource->SetTransparentColor(bp->TransparentColor);
    else
        FSource->SetTransparentMode(tmAuto);
    FSource->SetTransparent(bp->Transparent);
    for (const auto& [from, to] : FPairs)
        ReplaceBitmapColor(from, to, FSource.get());
    auto* margins = Read<TSkinRectProperty>(ImageMarginsName);
    FMargins = margins ? SkinRectToRect(margins->GetAsRect()) : TRect();
    auto* mirror = Read<TSkinBooleanProperty>(ImageMirrorName);
    FImageMirror = mirror ? mirror->GetAsBoolean() : true;
    auto* classic = Read<TSkinBooleanProperty>(ResamleClassicName);
    FClassic = classic ? classic->GetAsBoolean() : false;
    auto* rect = Read<TSkinRectProperty>(ImageRectName);
    FImageRectOn = rect != nullptr;
    FImageRect = rect ? SkinRectToRect(rect->GetAsRect()) : TRect();
}

void TImageDab::ScaleChanged() {
    MirrorFlags = GetMirror();
    ScaleValue = OnGetScale ? OnGetScale() : 0;
    if (!FSource)
        return;
    FPreparedMargins = MirrorMargins(FMargins, MirrorFlags);
    FPreparedImageRect = FImageRect;
    FPrepared = MirroredBitmapCopy(FSource.get(), FImageMirror ? MirrorFlags : 0);
    const double f = ScaleFactor();
    if (f != 1.0 && FPrepared) {
        FPreparedMargins = ScaleRect(FPreparedMargins, f);
        FPreparedImageRect = ScaleRect(FPreparedImageRect, f);
        FPrepared = ScaleBitmap(FPrepared.get(), ScaleValue, DefScale, FClassic);
    }
}

void TImageDab::Draw() {
    UpdateMirror();
    TSkinBasicDab::Draw();
}

void TImageDab::DoDraw() {
    if (!FPrepared || FPrepared->Empty() || !FCanvas)
        return;
    const bool pressed = Ask(OnGetPressed);
    const TRect d = GetRect();
    TRect dest = FImageRectOn ? MirrorImageRect(FPreparedImageRect, d, MirrorFlags) : d;
    if (pressed && FMoveOnClicks)
        dest = Offset(dest, 1, 1);
    DrawTransparentBitmapByMargins(FCanvas, dest, FPreparedMargins, FPrepared.get(), !FClassic);
}

// ---- TGPImageDab

void TGPImageDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    MirrorFlags = 0;
    FPrepared = QImage();
    FPreparedIsSource = false;
    FPreparedMargins = TRect();
    ScaleValue = -1;
    auto* move = Read<TSkinBooleanProperty>(MoveOnClicksName);
    FMoveOnClicks = move ? move->GetAsBoolean() : true;
    FAttributes = TGPImageAttributes();
    QVector<TColorMap> map;
    for (const auto& [from, to] : ReadColorPairs(FElements, ImageColorPrefix))
        map.append(TColorMap{OpaqueARGB(from), OpaqueARGB(to)});
    if (!map.isEmpty())
        FAttributes.SetRemapTable(map);
    if (auto* key = Read<TSkinColorProperty>(ImageTransparentColorName)) {
        const TARGB c = OpaqueARGB(key->GetAsColor());
        FAttributes.SetColorKey(c & 0x00FFFFFFu, c);
    }
    FSource = QImage();
    auto* gp = Read<TSkinGPBitmapProperty>(ImageName);
    if (!gp)
        return;
    const QImage img = gp->GetAsCreateGPBitmap();
    if (img.isNull())
        return;
    FSource = GPClone(img, img.rect());
    auto* margins = Read<TSkinRectProperty>(ImageMarginsName);
    FMargins = margins ? SkinRectToRect(margins->GetAsRect()) : TRect();
    auto* mirror = Read<TSkinBooleanProperty>(ImageMirrorName);
    FImageMirror = mirror ? mirror->GetAsBoolean() : true;
    FInterpolation =
        FElements ? InterpolationModeFromName(FElements->GetStringValue(ResamleTypeName, QString(), true),
                                              imNearestNeighbor)
                  : imNearestNeighbor;
    auto* rect = Read<TSkinRectProperty>(ImageRectName);
    FImageRectOn = rect != nullptr;
    FImageRect = rect ? SkinRectToRect(rect->GetAsRect()) : TRect();
}

void TGPImageDab::ScaleChanged() {
    MirrorFlags = GetMirror();
    ScaleValue = OnGetScale ? OnGetScale() : 0;
    if (FSource.isNull())
        return;
    FPreparedMargins = MirrorMargins(FMargins, MirrorFlags);
    FPreparedImageRect = FImageRect;
    const double f = ScaleFactor();
    FPrepared = QImage();
    FPreparedIsSource = false;
    if ((FImageMirror && MirrorFlags) || f != 1.0) {
        const int w = static_cast<int>(FSource.width() * f), h = static_cast<int>(FSource.height() * f);
        // A size that truncates to nothing leaves no prepared image: nothing is drawn.
        if (w > 0 && h > 0) {
            FPrepared = GPCreateBitmap(w, h);
            QPainter p(&FPrepared);
            GPDrawImage(p, FSource, QRectF(0, 0, w, h), QRectF(FSource.rect()), FInterpolation, &FAttributes);
        }
    } else
        FPreparedIsSource = true;
    FPreparedMargins = ScaleRect(FPreparedMargins, f);
    FPreparedImageRect = ScaleRect(FPreparedImageRect, f);
    if (FImageMirror && !FPreparedIsSource && !FPrepared.isNull()) {
        if ((MirrorFlags & 3) == 3)
            GPRotateFlip(FPrepared, Rotate180FlipNone);
        else if (MirrorFlags & 1)
            GPRotateFlip(FPrepared, RotateNoneFlipX);
        else if (MirrorFlags & 2)
            GPRotateFlip(FPrepared, RotateNoneFlipY);
    }
}

void TGPImageDab::Draw() {
    UpdateMirror();
    TSkinBasicDab::Draw();
}

TRect TGPImageDab::Destination() const {
    const TRect d = GetRect();
    return FImageRectOn ? MirrorImageRect(FPreparedImageRect, d, MirrorFlags) : d;
}

void TGPImageDab::DoDraw() {
    const QImage& img = Prepared();
    if (img.isNull())
        return;
    TRect dest = Destination();
    if (Ask(OnGetPressed) && FMoveOnClicks)
        dest = Offset(dest, 1, 1);
    const TGPImageAttributes* attrs = FPreparedIsSource ? &FAttributes : nullptr;
    WithGraphics(FCanvas, FInterpolation, [&](TGPGraphics& g, QPainter&) {
        DrawGPImageByMargins(g, dest, FPreparedMargins, &img, attrs);
    });
}

// ---- TGPHorizTileImageDab

std::vector<TRect> TGPHorizTileImageDab::Tiles(QSize Prepared, const TRect& Dest) {
    std::vector<TRect> tiles;
    if (Prepared.width() <= 0 || Prepared.height() <= 0 || Dest.IsEmpty())
        return tiles;
    const double width =
        std::nearbyint(Prepared.width() / (static_cast<double>(Prepared.height()) / Dest.Height()));
    // A tile narrower than a pixel would never advance: nothing is drawn.
    if (width < 1)
        return tiles;
    const int w = static_cast<int>(width);
    for (int left = Dest.Left; left < Dest.Right; left += w)
        tiles.emplace_back(left, Dest.Top, left + w, Dest.Bottom);
    return tiles;
}

void TGPHorizTileImageDab::DoDraw() {
    const QImage& img = Prepared();
    if (img.isNull() || img.height() == 0)
        return;
    const TRect dest = Destination();
    const std::vector<TRect> tiles = Tiles(img.size(), dest);
    if (tiles.empty())
        return;
    const TGPImageAttributes* attrs = FPreparedIsSource ? &FAttributes : nullptr;
    WithGraphics(FCanvas, FInterpolation, [&](TGPGraphics& g, QPainter& p) {
        p.setClipRect(dest.ToQRect());
        for (const TRect& t : tiles)
            DrawGPImageByMargins(g, t, FPreparedMargins, &img, attrs);
    });
}

// ---- TGlyphDab

void TGlyphDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    auto* move = Read<TSkinBooleanProperty>(MoveOnClicksName);
    FMoveOnClicks = move ? move->GetAsBoolean() : true;
    auto* draw = Read<TSkinBooleanProperty>(DrawImageName);
    FDrawImage = draw ? draw->GetAsBoolean() : true;
    FInterpolation =
        FElements ? InterpolationModeFromName(FElements->GetStringValue(ResamleTypeName, QString(), true),
                                              imNearestNeighbor)
                  : imNearestNeighbor;
    FHorz = FElements ? FElements->GetHorzAlignment(ImageAlignHorizontalName, haLeft) : haLeft;
    FVert = FElements ? FElements->GetVertAlignment(ImageAlignVerticalName, vaTop) : vaTop;
    auto* margins = Read<TSkinRectProperty>(ImageMarginsName);
    FMargins = margins ? SkinRectToRect(margins->GetAsRect()) : TRect();
    auto* prop = Read<TSkinBooleanProperty>(ProportionalName);
    FProportional = prop ? prop->GetAsBoolean() : false;
}

TRect TGlyphDab::GlyphRect(const TRect& Rect, QSize ImageSize, uint8_t Mirror, bool Pressed) const {
    const TRect m = MirrorMargins(ScaleRect(FMargins, ScaleFactor()), Mirror);
    const TRect box(Rect.Left + m.Left, Rect.Top + m.Top, Rect.Right - m.Right, Rect.Bottom - m.Bottom);
    const int h = MirrorHorzAlignment(static_cast<uint8_t>(FHorz), Mirror);
    const int v = MirrorVertAlignment(static_cast<uint8_t>(FVert), Mirror);
    if (box.Width() < 1 || box.Height() < 1 || ImageSize.width() < 1 || ImageSize.height() < 1)
        return TRect();
    int w = box.Width(), hh = box.Height();
    if (FProportional) {
        const double s = 1.0 / std::max(static_cast<double>(ImageSize.width()) / box.Width(),
                                        static_cast<double>(ImageSize.height()) / box.Height());
        w = static_cast<int>(std::nearbyint(ImageSize.width() * s));
        hh = static_cast<int>(std::nearbyint(ImageSize.height() * s));
    }
    TRect out = box;
    if (h == haRight)
        out.Left = box.Right - w;
    else if (h == haCenter)
        out.Left = box.Left + (box.Width() - w) / 2;
    out.Right = out.Left + w;
    if (v == vaBottom)
        out.Top = box.Bottom - hh;
    else if (v == vaCenter)
        out.Top = box.Top + (box.Height() - hh) / 2;
    out.Bottom = out.Top + hh;
    if (Pressed && FMoveOnClicks)
        out = Offset(out, 1, 1);
    return out;
}

void TGlyphDab::DoDraw() {
    if (!FDrawImage || !OnGetImage)
        return;
    const QImage* img = OnGetImage();
    if (!img || img->isNull())
        return;
    const TRect r = GlyphRect(GetRect(), img->size(), GetMirror(), Ask(OnGetPressed));
    if (r.IsEmpty())
        return;
    WithGraphics(FCanvas, FInterpolation, [&](TGPGraphics& g, QPainter&) {
        g.DrawImage(*img, QRectF(r.ToQRect()), QRectF(img->rect()));
    });
}

// ---- TIconDab

void TIconDab::DoDraw() {
    if (!OnGetIconStream || !FCanvas)
        return;
    if (QIODevice* s = OnGetIconStream())
        DrawFavIconStream(s, FCanvas, GetRect());
}
