#include "ui/graphics.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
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
        if (HandleAllocated())
            FPainter->begin(FImage);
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
    // GDI leaves out the last point of a line.
    const QPoint from = FPenPos, to(x, y);
    if (from != to) {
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
    Changing();
    QPainter& p = Painter();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(x, y), bitmap.ToOpaqueImage());
    ResetComposition(p);
    Changed();
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& bitmap) {
    if (!HandleAllocated() || bitmap.Empty() || r.IsEmpty())
        return;
    Changing();
    QPainter& p = Painter();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(r.ToQRect(), bitmap.ToOpaqueImage());
    ResetComposition(p);
    Changed();
}

void TCanvas::AlphaBlendDraw(int x, int y, const TBitmap& bitmap, int constantAlpha) {
    if (!HandleAllocated() || bitmap.Empty())
        return;
    Changing();
    QImage src = bitmap.Image();
    if (bitmap.PixelFormat() == pf32bit)
        src.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    else
        src = bitmap.ToOpaqueImage();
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
    const QImage part = source.Image()->copy(s);
    QPainter& p = Painter();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(dest.ToQRect(), part);
    ResetComposition(p);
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
    const QRgb old = img->pixel(pt);
    img->setPixel(pt, qRgba(GetRValue(c), GetGValue(c), GetBValue(c),
                            img->format() == QImage::Format_ARGB32 ? qAlpha(old) : 255));
    Changed();
}

void TCanvas::Lock() {
    ++FLockCount;
}
void TCanvas::Unlock() {
    if (FLockCount > 0)
        --FLockCount;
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
    if (FCanvas)
        FCanvas->SetImage(&FImage);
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
    if (!FCanvas)
        FCanvas = std::make_unique<TCanvas>(&FImage);
    return *FCanvas;
}

void TBitmap::Assign(const TBitmap& other) {
    if (&other == this)
        return;
    if (FCanvas)
        FCanvas->EndPaint();
    FFormat = other.FFormat;
    AlphaFormat = other.AlphaFormat;
    FImage = other.FImage.copy();
    if (FCanvas)
        FCanvas->SetImage(&FImage);
}

void TBitmap::LoadFromImage(const QImage& image) {
    if (FCanvas)
        FCanvas->EndPaint();
    FFormat = pf32bit;
    FImage = image.convertToFormat(QImage::Format_ARGB32);
    if (FCanvas)
        FCanvas->SetImage(&FImage);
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
