#include "ui/graphics.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace {

// Classic Windows values for system colours that the palette does not carry.
TColor ClassicSysColor(int index) {
    switch (index) {
    case COLOR_SCROLLBAR:
        return RGB(200, 200, 200);
    case COLOR_BACKGROUND:
        return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION:
        return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION:
        return RGB(191, 205, 219);
    case COLOR_CAPTIONTEXT:
        return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER:
        return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER:
        return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE:
        return RGB(171, 171, 171);
    case COLOR_INACTIVECAPTIONTEXT:
        return RGB(67, 78, 84);
    case COLOR_GRADIENTACTIVECAPTION:
        return RGB(185, 209, 234);
    case COLOR_GRADIENTINACTIVECAPTION:
        return RGB(215, 228, 242);
    default:
        return RGB(0, 0, 0);
    }
}

} // namespace

TColor FromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

TColor GetSysColor(int index) {
    if (!qGuiApp)
        return ClassicSysColor(index);
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case COLOR_MENU:
        return FromQColor(pal.color(QPalette::Window));
    case COLOR_MENUBAR:
        return FromQColor(pal.color(QPalette::Window));
    case COLOR_WINDOW:
        return FromQColor(pal.color(QPalette::Base));
    case COLOR_WINDOWFRAME:
        return FromQColor(pal.color(QPalette::Shadow));
    case COLOR_MENUTEXT:
        return FromQColor(pal.color(QPalette::WindowText));
    case COLOR_WINDOWTEXT:
        return FromQColor(pal.color(QPalette::Text));
    case COLOR_HIGHLIGHT:
        return FromQColor(pal.color(QPalette::Highlight));
    case COLOR_MENUHILIGHT:
        return FromQColor(pal.color(QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT:
        return FromQColor(pal.color(QPalette::HighlightedText));
    case COLOR_BTNFACE:
        return FromQColor(pal.color(QPalette::Button));
    case COLOR_BTNSHADOW:
        return FromQColor(pal.color(QPalette::Dark));
    case COLOR_GRAYTEXT:
        return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT:
        return FromQColor(pal.color(QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT:
        return FromQColor(pal.color(QPalette::Light));
    case COLOR_3DDKSHADOW:
        return FromQColor(pal.color(QPalette::Shadow));
    case COLOR_3DLIGHT:
        return FromQColor(pal.color(QPalette::Midlight));
    case COLOR_INFOTEXT:
        return FromQColor(pal.color(QPalette::ToolTipText));
    case COLOR_INFOBK:
        return FromQColor(pal.color(QPalette::ToolTipBase));
    case COLOR_HOTLIGHT:
        return FromQColor(pal.color(QPalette::Link));
    default:
        return ClassicSysColor(index);
    }
}

TColor ColorToRGB(TColor color) {
    if ((color & clSystemColor) == clSystemColor)
        return GetSysColor(color & 0xFF);
    return color & 0xFFFFFF;
}

QColor ToQColor(TColor color) {
    const TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// ---- TFont

QString DefaultFontName() {
    static const QString name = [] {
        if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
            return QStringLiteral("DejaVu Sans");
        return QFont().family();
    }();
    return name;
}

TFont::TFont() : FName(qGuiApp ? DefaultFontName() : QStringLiteral("DejaVu Sans")) {}

void TFont::Changed() {
    if (OnChange)
        OnChange();
}
void TFont::SetName(const QString& v) {
    if (v != FName) {
        FName = v;
        Changed();
    }
}
void TFont::SetSize(int points) {
    if (points != FSize) {
        FSize = points;
        Changed();
    }
}
int TFont::Height() const {
    return -static_cast<int>(std::lround(FSize * FPixelsPerInch / 72.0));
}
void TFont::SetHeight(int pixels) {
    SetSize(static_cast<int>(std::lround(std::abs(pixels) * 72.0 / FPixelsPerInch)));
}
void TFont::SetColor(TColor v) {
    if (v != FColor) {
        FColor = v;
        Changed();
    }
}
void TFont::SetStyle(TFontStyles v) {
    if (v != FStyle) {
        FStyle = v;
        Changed();
    }
}
void TFont::SetPixelsPerInch(int v) {
    if (v > 0 && v != FPixelsPerInch) {
        FPixelsPerInch = v;
        Changed();
    }
}
void TFont::Assign(const TFont& o) {
    FName = o.FName;
    FSize = o.FSize;
    FColor = o.FColor;
    FStyle = o.FStyle;
    FPixelsPerInch = o.FPixelsPerInch;
    Changed();
}
QFont TFont::ToQFont() const {
    QFont f(FName);
    f.setPixelSize(std::max(1, -Height()));
    f.setBold(FStyle & fsBold);
    f.setItalic(FStyle & fsItalic);
    f.setUnderline(FStyle & fsUnderline);
    f.setStrikeOut(FStyle & fsStrikeOut);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// ---- TCanvas

TCanvas::TCanvas(QImage* image) : FImage(image) {}

TCanvas::~TCanvas() {
    EndPaint();
}

void TCanvas::SetImage(QImage* image) {
    EndPaint();
    FImage = image;
}

void TCanvas::SelectHandle(TCanvas* dc) {
    if (dc == this)
        dc = nullptr;
    if (!FDC)
        EndPaint();
    FDC = dc;
}

QPainter& TCanvas::Painter() {
    if (FDC)
        return FDC->Painter();
    if (!FPainter) {
        FPainter = std::make_unique<QPainter>();
        if (AlphaGuardActive()) {
            // The painter sees the pixels as opaque RGB, so colours with alpha 0 are not lost to
            // premultiplication; the alpha bytes are set after each operation.
            FView = QImage(FImage->bits(), FImage->width(), FImage->height(), FImage->bytesPerLine(),
                           QImage::Format_RGB32);
            FPainter->begin(&FView);
        } else if (HandleAllocated()) {
            FPainter->begin(FImage);
        }
        FPainter->translate(FOrigin);
        if (FClip)
            FPainter->setClipRect(FClip->ToQRect());
    }
    return *FPainter;
}

void TCanvas::EndPaint() {
    if (FPainter) {
        if (FPainter->isActive())
            FPainter->end();
        FPainter.reset();
    }
    FView = QImage();
}

void TCanvas::SetAlphaIsData(bool v) {
    if (v == FAlphaIsData)
        return;
    EndPaint();
    FAlphaIsData = v;
}

bool TCanvas::AlphaGuardActive() const {
    return FAlphaIsData && FImage && !FImage->isNull() && FImage->format() == QImage::Format_ARGB32;
}

QRect TCanvas::DeviceClip() const {
    if (!FImage)
        return QRect();
    QRect r = FImage->rect();
    if (FClip)
        r &= FClip->ToQRect().translated(FOrigin);
    return r;
}

void TCanvas::Changing() {
    TCanvas* t = FDC ? FDC : this;
    if (t->FChangeDepth++ == 0 && t->AlphaGuardActive()) {
        t->FGuardRect = t->DeviceClip();
        t->FGuardBefore = t->FGuardRect.isEmpty() ? QImage() : t->FImage->copy(t->FGuardRect);
    }
    if (OnChanging)
        OnChanging();
}

void TCanvas::Changed() {
    TCanvas* t = FDC ? FDC : this;
    if (t->FChangeDepth > 0 && --t->FChangeDepth == 0 && !t->FGuardBefore.isNull()) {
        // Pixels the operation changed get alpha 0; the others keep what they had.
        if (!t->FView.isNull()) {
            const QRect& r = t->FGuardRect;
            for (int y = 0; y < r.height(); ++y) {
                auto* cur = reinterpret_cast<uint32_t*>(t->FView.scanLine(r.top() + y)) + r.left();
                const auto* old = reinterpret_cast<const uint32_t*>(t->FGuardBefore.constScanLine(y));
                for (int x = 0; x < r.width(); ++x)
                    if (cur[x] != old[x])
                        cur[x] &= 0x00FFFFFFu;
            }
        }
        t->FGuardBefore = QImage();
    }
    if (OnChange)
        OnChange();
}

void TCanvas::SetAlphaInRect(const QRect& deviceRect, const QImage* sourceAlpha, QPoint sourceAt) {
    TCanvas* t = FDC ? FDC : this;
    if (!t->AlphaGuardActive())
        return;
    const QRect r = deviceRect & t->DeviceClip();
    if (r.isEmpty())
        return;
    uchar* bits = t->FView.isNull() ? t->FImage->bits() : t->FView.bits();
    const qsizetype bpl = t->FImage->bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits + bpl * y);
        for (int x = r.left(); x <= r.right(); ++x) {
            uint32_t a = 0;
            if (sourceAlpha) {
                const QPoint sp = QPoint(x, y) - deviceRect.topLeft() + sourceAt;
                if (sourceAlpha->rect().contains(sp))
                    a = reinterpret_cast<const uint32_t*>(sourceAlpha->constScanLine(sp.y()))[sp.x()] &
                        0xFF000000u;
            }
            row[x] = (row[x] & 0x00FFFFFFu) | a;
            // The operation's own alpha: the guard that ends it must leave these pixels alone.
            if (!t->FGuardBefore.isNull() && t->FGuardRect.contains(x, y))
                reinterpret_cast<uint32_t*>(
                    t->FGuardBefore.scanLine(y - t->FGuardRect.top()))[x - t->FGuardRect.left()] = row[x];
        }
    }
}

void TCanvas::SetOrigin(QPoint origin) {
    if (FDC) {
        FDC->SetOrigin(origin);
        return;
    }
    FOrigin = origin;
    if (FPainter) {
        FPainter->resetTransform();
        FPainter->translate(FOrigin);
        // The clip follows the logical coordinates it was given in.
        if (FClip)
            FPainter->setClipRect(FClip->ToQRect());
        else
            FPainter->setClipping(false);
    }
}

void TCanvas::SetClipRect(const std::optional<TRect>& clip) {
    if (FDC) {
        FDC->SetClipRect(clip);
        return;
    }
    FClip = clip;
    if (FPainter) {
        if (FClip)
            FPainter->setClipRect(FClip->ToQRect());
        else
            FPainter->setClipping(false);
    }
}

TRect TCanvas::ClipRect() const {
    if (FDC)
        return FDC->ClipRect();
    if (FClip)
        return *FClip;
    if (!FImage)
        return TRect();
    return TRect(-FOrigin.x(), -FOrigin.y(), FImage->width() - FOrigin.x(), FImage->height() - FOrigin.y());
}

void TCanvas::Save() {
    if (FDC) {
        FDC->Save();
        return;
    }
    FStates.push_back({FOrigin, FClip});
}

void TCanvas::Restore() {
    if (FDC) {
        FDC->Restore();
        return;
    }
    if (FStates.isEmpty())
        return;
    const State s = FStates.takeLast();
    FClip = s.Clip;
    SetOrigin(s.Origin);
}

void TCanvas::ResetComposition(QPainter& p) const {
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::ApplyPen(QPainter& p) const {
    QPen pen;
    QColor color = ToQColor(FPen.Color);
    auto mode = QPainter::CompositionMode_SourceOver;
    switch (FPen.Mode) {
    case pmBlack:
        color = Qt::black;
        break;
    case pmWhite:
        color = Qt::white;
        break;
    case pmNot:
        mode = QPainter::RasterOp_NotDestination;
        break;
    case pmNotCopy:
        mode = QPainter::RasterOp_NotSource;
        break;
    case pmMerge:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    case pmMask:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case pmXor:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case pmNotXor:
        mode = QPainter::RasterOp_NotSourceXorDestination;
        break;
    case pmMaskNotPen:
        mode = QPainter::RasterOp_NotSourceAndDestination;
        break;
    case pmMaskPenNot:
        mode = QPainter::RasterOp_SourceAndNotDestination;
        break;
    case pmNotMerge:
        mode = QPainter::RasterOp_NotSourceAndNotDestination;
        break;
    case pmNotMask:
        mode = QPainter::RasterOp_NotSourceOrNotDestination;
        break;
    case pmMergeNotPen:
        mode = QPainter::RasterOp_NotSourceOrDestination;
        break;
    case pmMergePenNot:
        mode = QPainter::RasterOp_SourceOrNotDestination;
        break;
    default:
        break;
    }
    pen.setColor(color);
    pen.setWidth(std::max(1, FPen.Width));
    switch (FPen.Style) {
    case psClear:
        pen.setStyle(Qt::NoPen);
        break;
    case psDash:
        pen.setStyle(Qt::DashLine);
        break;
    case psDot:
        pen.setStyle(Qt::DotLine);
        break;
    case psDashDot:
        pen.setStyle(Qt::DashDotLine);
        break;
    case psDashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    if (FPen.Mode == pmNop)
        pen.setStyle(Qt::NoPen);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setCompositionMode(mode);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void TCanvas::ApplyBrush(QPainter& p) const {
    Qt::BrushStyle style = Qt::SolidPattern;
    switch (FBrush.Style) {
    case bsClear:
        style = Qt::NoBrush;
        break;
    case bsHorizontal:
        style = Qt::HorPattern;
        break;
    case bsVertical:
        style = Qt::VerPattern;
        break;
    case bsFDiagonal:
        style = Qt::FDiagPattern;
        break;
    case bsBDiagonal:
        style = Qt::BDiagPattern;
        break;
    case bsCross:
        style = Qt::CrossPattern;
        break;
    case bsDiagCross:
        style = Qt::DiagCrossPattern;
        break;
    default:
        break;
    }
    p.setBrush(QBrush(ToQColor(FBrush.Color), style));
}

void TCanvas::ApplyFont(QPainter& p) const {
    p.setFont(FFont.ToQFont());
    p.setPen(ToQColor(FFont.Color()));
}

void TCanvas::MoveTo(int x, int y) {
    FPenPos = QPoint(x, y);
}

void TCanvas::LineTo(int x, int y) {
    if (!HandleAllocated())
        return;
    Changing();
    QPainter& p = Painter();
    ApplyPen(p);
    // GDI draws from the start point up to, not including, the end point.
    const QPoint from = FPenPos, to(x, y);
    if (from != to && FPen.Width <= 1 && FPen.Style == psSolid) {
        // A thin solid line pixel by pixel (Bresenham), so that the pixels are exactly GDI's.
        QVector<QPoint> pixels;
        const int dx = std::abs(to.x() - from.x()), dy = -std::abs(to.y() - from.y());
        const int sx = from.x() < to.x() ? 1 : -1, sy = from.y() < to.y() ? 1 : -1;
        int err = dx + dy, px = from.x(), py = from.y();
        pixels.reserve(std::max(dx, -dy));
        while (px != to.x() || py != to.y()) {
            pixels.push_back(QPoint(px, py));
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                px += sx;
            }
            if (e2 <= dx) {
                err += dx;
                py += sy;
            }
        }
        QPen pen = p.pen();
        pen.setWidth(1);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawPoints(pixels.constData(), int(pixels.size()));
    } else if (from != to) {
        const QLineF line(from, to);
        const QPointF dir = (QPointF(to) - QPointF(from)) / line.length();
        p.drawLine(QLineF(QPointF(from) + QPointF(0.5, 0.5), QPointF(to) - dir + QPointF(0.5, 0.5)));
    }
    ResetComposition(p);
    FPenPos = to;
    Changed();
}

void TCanvas::FillRect(const TRect& r) {
    if (!HandleAllocated() || r.IsEmpty() || FBrush.Style == bsClear)
        return;
    Changing();
    QPainter& p = Painter();
    ApplyBrush(p);
    p.fillRect(r.ToQRect(), p.brush());
    Changed();
}

void TCanvas::FrameRect(const TRect& r) {
    if (!HandleAllocated() || r.IsEmpty())
        return;
    Changing();
    QPainter& p = Painter();
    const QColor c = ToQColor(FBrush.Color);
    p.fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
    p.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
    p.fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
    p.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
    Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (!HandleAllocated() || x2 <= x1 || y2 <= y1)
        return;
    Changing();
    QPainter& p = Painter();
    if (FBrush.Style != bsClear) {
        ApplyBrush(p);
        p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), p.brush());
    }
    if (FPen.Style != psClear) {
        ApplyPen(p);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
        ResetComposition(p);
    }
    Changed();
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int rx, int ry) {
    if (!HandleAllocated())
        return;
    Changing();
    QPainter& p = Painter();
    ApplyPen(p);
    ApplyBrush(p);
    p.drawRoundedRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), rx / 2.0, ry / 2.0);
    ResetComposition(p);
    Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    if (!HandleAllocated())
        return;
    Changing();
    QPainter& p = Painter();
    ApplyPen(p);
    ApplyBrush(p);
    p.drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    ResetComposition(p);
    Changed();
}

void TCanvas::Polygon(const QVector<QPoint>& points) {
    if (!HandleAllocated() || points.isEmpty())
        return;
    Changing();
    QPainter& p = Painter();
    ApplyPen(p);
    ApplyBrush(p);
    p.drawPolygon(points.constData(), static_cast<int>(points.size()));
    ResetComposition(p);
    Changed();
}

void TCanvas::Polyline(const QVector<QPoint>& points) {
    if (points.isEmpty())
        return;
    MoveTo(points[0].x(), points[0].y());
    for (int i = 1; i < points.size(); ++i)
        LineTo(points[i].x(), points[i].y());
}

void TCanvas::InvertRect(const TRect& r) {
    if (!HandleAllocated() || r.IsEmpty())
        return;
    Changing();
    QPainter& p = Painter();
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.fillRect(r.ToQRect(), Qt::black);
    ResetComposition(p);
    Changed();
}

void TCanvas::DrawFocusRect(const TRect& r) {
    if (!HandleAllocated() || r.IsEmpty())
        return;
    Changing();
    QPainter& p = Painter();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // Every other pixel of the frame, so that drawing twice restores the pixels.
    auto dot = [&](int x, int y) { p.fillRect(QRect(x, y, 1, 1), Qt::white); };
    for (int x = r.Left; x < r.Right; x += 2) {
        dot(x, r.Top);
        if (r.Bottom - 1 != r.Top)
            dot(x, r.Bottom - 1);
    }
    for (int y = r.Top + 2; y < r.Bottom - 1; y += 2) {
        dot(r.Left, y);
        if (r.Right - 1 != r.Left)
            dot(r.Right - 1, y);
    }
    ResetComposition(p);
    Changed();
}

QSize TCanvas::TextExtent(const QString& text) {
    const QFontMetrics fm(FFont.ToQFont());
    return QSize(fm.horizontalAdvance(text), fm.height());
}

void TCanvas::TextOut(int x, int y, const QString& text) {
    if (!HandleAllocated())
        return;
    Changing();
    QPainter& p = Painter();
    const QFont f = FFont.ToQFont();
    const QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(text);
    if (FBrush.Style != bsClear)
        p.fillRect(QRect(x, y, w, fm.height()), ToQColor(FBrush.Color));
    ApplyFont(p);
    p.drawText(QPoint(x, y + fm.ascent()), text);
    FPenPos = QPoint(x + w, y);
    Changed();
}

void TCanvas::TextRect(const TRect& r, int x, int y, const QString& text) {
    if (!HandleAllocated())
        return;
    QPainter& p = Painter();
    p.save();
    p.setClipRect(r.ToQRect(), Qt::IntersectClip);
    TextOut(x, y, text);
    p.restore();
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
    if (!HandleAllocated() || bitmap.Empty())
        return;
    if (bitmap.PixelFormat() == pf32bit && bitmap.AlphaFormat != afIgnored) {
        AlphaBlendDraw(x, y, bitmap);
        return;
    }
    if (bitmap.Transparent()) {
        Changing();
        QPainter& p = Painter();
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QPoint(x, y), bitmap.ToKeyedImage());
        Changed();
        return;
    }
    Changing();
    QPainter& p = Painter();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(x, y), bitmap.ToOpaqueImage());
    ResetComposition(p);
    // A copy onto a 32-bit bitmap takes the source's alpha bytes (a 24-bit source has none: 0).
    const QRect dest(QPoint(x, y) + Origin(), bitmap.Image().size());
    SetAlphaInRect(dest, bitmap.PixelFormat() == pf32bit ? &bitmap.Image() : nullptr, QPoint(0, 0));
    Changed();
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& bitmap) {
    if (!HandleAllocated() || bitmap.Empty() || r.IsEmpty())
        return;
    Changing();
    QPainter& p = Painter();
    const bool halftone = StretchBltMode() == HALFTONE;
    const QSize size(r.Width(), r.Height());
    if (bitmap.Transparent()) {
        // Keyed pixels are left out; halftone edges blend into what is below.
        const QImage keyed = bitmap.ToKeyedImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(r.ToQRect().topLeft(),
                    keyed.scaled(size, Qt::IgnoreAspectRatio,
                                 halftone ? Qt::SmoothTransformation : Qt::FastTransformation));
    } else {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(r.ToQRect().topLeft(), bitmap.ToOpaqueImage().scaled(size, Qt::IgnoreAspectRatio,
                                                                         halftone ? Qt::SmoothTransformation
                                                                                  : Qt::FastTransformation));
        SetAlphaInRect(r.ToQRect().translated(Origin()), nullptr, QPoint(0, 0));
    }
    ResetComposition(p);
    Changed();
}

void TCanvas::AlphaBlendDraw(int x, int y, const TBitmap& bitmap, int constantAlpha) {
    if (!HandleAllocated() || bitmap.Empty())
        return;
    QImage src = bitmap.Image();
    if (bitmap.PixelFormat() == pf32bit)
        src.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    else
        src = bitmap.ToOpaqueImage();
    TCanvas* t = FDC ? FDC : this;
    if (t->AlphaGuardActive()) {
        // Onto a 32-bit bitmap the blend covers all four bytes: dst = src + (1 - srcA) x dst.
        if (OnChanging)
            OnChanging();
        Painter(); // the target's own painter is begun on the same pixels
        QImage pm(t->FImage->bits(), t->FImage->width(), t->FImage->height(), t->FImage->bytesPerLine(),
                  QImage::Format_ARGB32_Premultiplied);
        if (!t->FView.isNull())
            pm = QImage(t->FView.bits(), t->FView.width(), t->FView.height(), t->FView.bytesPerLine(),
                        QImage::Format_ARGB32_Premultiplied);
        QPainter q(&pm);
        q.setClipRect(t->DeviceClip());
        q.setOpacity(std::clamp(constantAlpha, 0, 255) / 255.0);
        q.drawImage(QPoint(x, y) + Origin(), src);
        q.end();
        if (OnChange)
            OnChange();
        return;
    }
    Changing();
    QPainter& p = Painter();
    p.setOpacity(std::clamp(constantAlpha, 0, 255) / 255.0);
    p.drawImage(QPoint(x, y), src);
    p.setOpacity(1.0);
    Changed();
}

void TCanvas::DrawImage(const TRect& r, const QImage& image) {
    if (!HandleAllocated() || image.isNull() || r.IsEmpty())
        return;
    Changing();
    Painter().drawImage(r.ToQRect(), image);
    Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
    if (!HandleAllocated() || !source.HandleAllocated() || dest.IsEmpty() || src.IsEmpty())
        return;
    Changing();
    const QRect s = src.ToQRect().translated(source.Origin());
    QImage part = source.Image()->copy(s);
    const bool sourceAlphaIsData = (source.FDC ? source.FDC : &source)->AlphaGuardActive();
    const QImage sourceAlpha = sourceAlphaIsData ? part : QImage();
    if (sourceAlphaIsData) {
        // Colours under alpha 0 are data too: copy them as opaque RGB.
        auto* bits = reinterpret_cast<uint32_t*>(part.bits());
        for (qsizetype i = 0, n = qsizetype(part.width()) * part.height(); i < n; ++i)
            bits[i] |= 0xFF000000u;
        part.reinterpretAsFormat(QImage::Format_RGB32);
    }
    const bool stretched = dest.Width() != src.Width() || dest.Height() != src.Height();
    if (stretched)
        part = part.scaled(QSize(dest.Width(), dest.Height()), Qt::IgnoreAspectRatio,
                           StretchBltMode() == HALFTONE ? Qt::SmoothTransformation : Qt::FastTransformation);
    QPainter& p = Painter();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(dest.ToQRect().topLeft(), part);
    ResetComposition(p);
    const bool sameSize = dest.Width() == src.Width() && dest.Height() == src.Height();
    SetAlphaInRect(dest.ToQRect().translated(Origin()),
                   sameSize && sourceAlphaIsData ? &sourceAlpha : nullptr, QPoint(0, 0));
    Changed();
}

TColor TCanvas::Pixel(int x, int y) const {
    if (!HandleAllocated())
        return clNone;
    const QPoint pt = QPoint(x, y) + Origin();
    if (!Image()->rect().contains(pt))
        return clNone;
    const QRgb v = Image()->pixel(pt);
    return RGB(qRed(v), qGreen(v), qBlue(v));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    if (!HandleAllocated())
        return;
    const QPoint pt = QPoint(x, y) + Origin();
    QImage* img = Image();
    if (!img->rect().contains(pt))
        return;
    Changing();
    const TColor c = ColorToRGB(color);
    TCanvas* t = FDC ? FDC : this;
    if (!t->FView.isNull()) {
        t->FView.setPixel(pt, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    } else {
        const QRgb old = img->pixel(pt);
        img->setPixel(pt, qRgba(GetRValue(c), GetGValue(c), GetBValue(c),
                                img->format() == QImage::Format_ARGB32 ? qAlpha(old) : 255));
    }
    Changed();
}

int TCanvas::SetStretchBltMode(int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    if (FDC)
        return FDC->SetStretchBltMode(mode);
    const int old = FStretchMode;
    FStretchMode = mode;
    return old;
}

void TCanvas::Lock() {
    FLock.lock();
    std::lock_guard<std::mutex> g(FLockState);
    FLockOwner = std::this_thread::get_id();
    ++FLockCount;
}

bool TCanvas::TryLock() {
    if (!FLock.try_lock())
        return false;
    std::lock_guard<std::mutex> g(FLockState);
    FLockOwner = std::this_thread::get_id();
    ++FLockCount;
    return true;
}

void TCanvas::Unlock() {
    {
        std::lock_guard<std::mutex> g(FLockState);
        if (FLockCount == 0 || FLockOwner != std::this_thread::get_id())
            return;
        if (--FLockCount == 0)
            FLockOwner = std::thread::id();
    }
    FLock.unlock();
}

int TCanvas::LockCount() const {
    std::lock_guard<std::mutex> g(FLockState);
    return FLockCount;
}

// ---- TBitmap

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) : FFormat(format) {
    SetSize(width, height);
}

TBitmap::~TBitmap() {
    FCanvas.reset();
}

static QImage::Format QtFormatOf(TPixelFormat f) {
    return f == pf32bit ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

void TBitmap::SetSize(int width, int height) {
    if (width == Width() && height == Height() && !FImage.isNull())
        return;
    if (FCanvas)
        FCanvas->EndPaint();
    if (width <= 0 || height <= 0) {
        FImage = QImage();
        return;
    }
    QImage img(width, height, QtFormatOf(FFormat));
    // A new bitmap is black; a 32-bit one has alpha 0 everywhere.
    img.fill(FFormat == pf32bit ? 0u : 0xFF000000u);
    if (!FImage.isNull()) {
        for (int y = 0; y < std::min(height, FImage.height()); ++y)
            memcpy(img.scanLine(y), FImage.constScanLine(y), size_t(std::min(width, FImage.width())) * 4);
    }
    FImage = img;
    if (FCanvas)
        FCanvas->SetImage(&FImage);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == FFormat)
        return;
    if (FCanvas)
        FCanvas->EndPaint();
    FFormat = format;
    if (FImage.isNull())
        return;
    QImage img = FImage;
    img.detach();
    uint32_t* bits = reinterpret_cast<uint32_t*>(img.bits());
    const qsizetype n = qsizetype(img.width()) * img.height();
    if (format == pf24bit) {
        for (qsizetype i = 0; i < n; ++i)
            bits[i] |= 0xFF000000u;
    } else {
        for (qsizetype i = 0; i < n; ++i)
            bits[i] &= 0x00FFFFFFu; // a new alpha byte starts at 0
    }
    img.reinterpretAsFormat(QtFormatOf(format));
    FImage = img;
    if (FCanvas) {
        FCanvas->SetImage(&FImage);
        FCanvas->SetAlphaIsData(FFormat == pf32bit);
    }
}

uint8_t* TBitmap::ScanLine(int row) {
    if (FCanvas)
        FCanvas->EndPaint();
    if (row < 0 || row >= Height())
        return nullptr;
    return FImage.scanLine(row);
}

const uint8_t* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= Height())
        return nullptr;
    return FImage.constScanLine(row);
}

TCanvas& TBitmap::Canvas() {
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>(&FImage);
        FCanvas->SetAlphaIsData(FFormat == pf32bit);
    }
    return *FCanvas;
}

void TBitmap::Assign(const TBitmap& other) {
    if (&other == this)
        return;
    if (FCanvas)
        FCanvas->EndPaint();
    FFormat = other.FFormat;
    AlphaFormat = other.AlphaFormat;
    FTransparent = other.FTransparent;
    FTransparentColor = other.FTransparentColor;
    FTransparentMode = other.FTransparentMode;
    FImage = other.FImage.copy();
    if (FCanvas) {
        FCanvas->SetImage(&FImage);
        FCanvas->SetAlphaIsData(FFormat == pf32bit);
    }
}

void TBitmap::LoadFromImage(const QImage& image) {
    if (FCanvas)
        FCanvas->EndPaint();
    FFormat = pf32bit;
    FImage = image.convertToFormat(QImage::Format_ARGB32);
    if (FCanvas) {
        FCanvas->SetImage(&FImage);
        FCanvas->SetAlphaIsData(true);
    }
}

QImage TBitmap::ToOpaqueImage() const {
    if (FFormat == pf24bit)
        return FImage;
    QImage img = FImage.copy();
    uint32_t* bits = reinterpret_cast<uint32_t*>(img.bits());
    const qsizetype n = qsizetype(img.width()) * img.height();
    for (qsizetype i = 0; i < n; ++i)
        bits[i] |= 0xFF000000u;
    img.reinterpretAsFormat(QImage::Format_RGB32);
    return img;
}

TColor TBitmap::TransparentColor() const {
    if (FTransparentMode == tmFixed)
        return FTransparentColor;
    if (FImage.isNull())
        return clNone;
    const QRgb v = FImage.pixel(0, 0);
    return RGB(qRed(v), qGreen(v), qBlue(v));
}

void TBitmap::SetTransparentColor(TColor color) {
    FTransparentColor = color;
    FTransparentMode = tmFixed;
}

QImage TBitmap::ToKeyedImage() const {
    QImage img = ToOpaqueImage().convertToFormat(QImage::Format_ARGB32);
    img.detach();
    const TColor key = TransparentColor();
    if (!FTransparent || key == clNone || img.isNull())
        return img;
    const TColor k = ColorToRGB(key);
    const uint32_t rgb = (uint32_t(GetRValue(k)) << 16) | (uint32_t(GetGValue(k)) << 8) | GetBValue(k);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & 0x00FFFFFFu) == rgb)
                row[x] = 0;
    }
    return img;
}
