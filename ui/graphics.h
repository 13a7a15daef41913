#pragma once
// GDI-like drawing on Qt: colours in the Windows layout, fonts, pens, brushes, a canvas over a
// QPainter on a read-back image, and bitmaps with Windows' alpha-byte semantics.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ui/colors.h"

// The RGB value of a colour: system colours through the application palette.
TColor ColorToRGB(TColor color);
TColor GetSysColor(int index);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// A Windows rectangle: right and bottom are exclusive.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    // Whether the two overlap: each starts before the other ends, across and down.
    constexpr bool Meets(const TRect& o) const {
        return Left < o.Right && o.Left < Right && Top < o.Bottom && o.Top < Bottom;
    }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
    static TRect FromQRect(const QRect& r) {
        return TRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
    }
    constexpr bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) {
    return TRect(l, t, r, b);
}
inline TRect Bounds(int l, int t, int w, int h) {
    return TRect(l, t, l + w, t + h);
}

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

// A font: size in points at PixelsPerInch (96 unless scaled), colour, style flags.
class TFont {
public:
    TFont();
    QString Name() const { return FName; }
    void SetName(const QString& v);
    int Size() const { return FSize; }
    void SetSize(int points);
    int Height() const; // pixels, negative (character height) as Windows reports it
    void SetHeight(int pixels);
    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles v);
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int v);
    void Assign(const TFont& other);
    QFont ToQFont() const;
    std::function<void()> OnChange;

private:
    void Changed();
    QString FName;
    int FSize = 8;
    TColor FColor = clWindowText;
    TFontStyles FStyle = 0;
    int FPixelsPerInch = 96;
};
QString DefaultFontName(); // "DejaVu Sans" where installed, else the application font family

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
};
enum TBrushStyle {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

enum TCanvasOrientation { coLeftToRight, coRightToLeft };

// Stretch modes: how StretchDraw and a stretching CopyRect scale. HALFTONE averages the source
// pixels each destination pixel covers; the others pick one source pixel.
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;

class TBitmap;

// Drawing on an image buffer. The canvas does not own its image. Coordinates are logical: the
// layer moves the origin to a windowless child's top-left corner and clips to what it may paint.
class TCanvas {
public:
    TCanvas() = default;
    explicit TCanvas(QImage* image);
    virtual ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    void SetImage(QImage* image);
    QImage* Image() const { return FDC ? FDC->Image() : FImage; }
    bool HandleAllocated() const { return Image() != nullptr && !Image()->isNull(); }
    // Binds the canvas to another one (a device context handed over by a paint message): it then
    // draws through that canvas's painter, origin and clip with its own font, pen and brush.
    // nullptr unbinds.
    void SelectHandle(TCanvas* dc);
    TCanvas* Handle() { return FDC ? FDC : this; }
    // The painter (begun on first use); the canvas applies its own state before each call.
    QPainter& Painter();
    void EndPaint(); // ends the painter so the image may be used elsewhere

    TFont& Font() { return FFont; }
    TPen& Pen() { return FPen; }
    TBrush& Brush() { return FBrush; }
    QPoint PenPos() const { return FPenPos; }
    void SetPenPos(QPoint p) { FPenPos = p; }
    int TextFlags = 0;
    TCanvasOrientation CanvasOrientation = coLeftToRight;

    // The origin in image pixels of logical (0, 0) and the clip in logical coordinates.
    QPoint Origin() const { return FDC ? FDC->Origin() : FOrigin; }
    void SetOrigin(QPoint origin);
    void SetClipRect(const std::optional<TRect>& clip);
    TRect ClipRect() const; // the clip, or the whole image, in logical coordinates
    void Save();
    void Restore();

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void RoundRect(int x1, int y1, int x2, int y2, int rx, int ry);
    void Ellipse(int x1, int y1, int x2, int y2);
    void Polygon(const QVector<QPoint>& points);
    void Polyline(const QVector<QPoint>& points);
    void InvertRect(const TRect& r);
    void DrawFocusRect(const TRect& r); // dotted, drawn with XOR: a second call removes it

    void TextOut(int x, int y, const QString& text);
    void TextRect(const TRect& r, int x, int y, const QString& text);
    QSize TextExtent(const QString& text);
    int TextWidth(const QString& text) { return TextExtent(text).width(); }
    int TextHeight(const QString& text) { return TextExtent(text).height(); }

    void Draw(int x, int y, const TBitmap& bitmap);          // copies, alpha ignored
    void StretchDraw(const TRect& r, const TBitmap& bitmap); // copies, alpha ignored
    void AlphaBlendDraw(int x, int y, const TBitmap& bitmap, int constantAlpha = 255); // premultiplied alpha
    void DrawImage(const TRect& r, const QImage& image); // a Qt image, its alpha used
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);

    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // Returns the previous mode; an unknown mode changes nothing and returns 0.
    int SetStretchBltMode(int mode);
    int StretchBltMode() const { return FDC ? FDC->StretchBltMode() : FStretchMode; }

    // Exclusive use across threads: Lock blocks while another thread holds the canvas; the
    // holding thread may lock again (each Lock needs its Unlock). Unlock by a thread that does
    // not hold the canvas does nothing.
    void Lock();
    void Unlock();
    bool TryLock();
    int LockCount() const;

    // Drawing on a 32-bit bitmap whose alpha byte is data: pixels that an operation changes get
    // alpha 0 (as GDI leaves it); pixels it does not change keep their alpha. Set by TBitmap.
    void SetAlphaIsData(bool v);
    bool AlphaIsData() const { return FAlphaIsData; }

    std::function<void()> OnChange;
    std::function<void()> OnChanging;
    // Every drawing operation runs between Changing and Changed (they nest).
    void Changing();
    void Changed();

private:
    void ApplyPen(QPainter& p) const;
    void ApplyBrush(QPainter& p) const;
    void ApplyFont(QPainter& p) const;
    void ResetComposition(QPainter& p) const;
    bool AlphaGuardActive() const;
    QRect DeviceClip() const; // the clip in image pixels, within the image
    void SetAlphaInRect(const QRect& deviceRect, const QImage* sourceAlpha, QPoint sourceAt);
    QImage* FImage = nullptr;
    QImage FView; // the 32-bit bitmap's pixels seen as RGB32 while its alpha is data
    bool FAlphaIsData = false;
    int FStretchMode = COLORONCOLOR;
    int FChangeDepth = 0;
    QRect FGuardRect;
    QImage FGuardBefore;
    TCanvas* FDC = nullptr;
    std::unique_ptr<QPainter> FPainter;
    TFont FFont;
    TPen FPen;
    TBrush FBrush;
    QPoint FPenPos;
    QPoint FOrigin;
    std::optional<TRect> FClip;
    struct State {
        QPoint Origin;
        std::optional<TRect> Clip;
    };
    QVector<State> FStates;
    mutable std::mutex FLockState;
    std::recursive_mutex FLock;
    std::thread::id FLockOwner;
    int FLockCount = 0;
};

enum TPixelFormat { pf24bit, pf32bit };
enum TTransparentMode { tmAuto, tmFixed };
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };

// A bitmap. pf32bit keeps its alpha byte as data (0 when created or resized, kept by ScanLine
// writes); Draw copies it like BitBlt (alpha ignored), AlphaBlendDraw uses it as premultiplied
// alpha. Drawing on a pf32bit bitmap's canvas leaves alpha 0 in the pixels it changes, as GDI
// does; Draw/CopyRect of a same-size pf32bit source copy the source's alpha bytes, and an
// AlphaBlendDraw onto it blends all four bytes. pf24bit rows are stored 4 bytes a pixel (B, G, R, unused) so
// XOR drawing works on them.
class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = pf24bit);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    bool Empty() const { return FImage.isNull(); }
    void SetSize(int width, int height);
    TPixelFormat PixelFormat() const { return FFormat; }
    void SetPixelFormat(TPixelFormat format);
    TAlphaFormat AlphaFormat = afIgnored;
    uint8_t* ScanLine(int row);
    const uint8_t* ScanLine(int row) const;
    TCanvas& Canvas();
    QImage& Image() { return FImage; }
    const QImage& Image() const { return FImage; }
    void Assign(const TBitmap& other);
    void LoadFromImage(const QImage& image); // 32-bit, alpha taken from the image (not premultiplied)
    QImage ToOpaqueImage() const;            // RGB32 copy, alpha byte ignored

    // Transparency by a key colour: when Transparent, Draw and StretchDraw leave out the pixels
    // of the key colour. The key is TransparentColor in tmFixed mode and the top-left pixel in
    // tmAuto mode; setting a colour selects tmFixed.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v) { FTransparent = v; }
    TColor TransparentColor() const; // the key colour in use (clNone for an empty bitmap in tmAuto)
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode mode) { FTransparentMode = mode; }
    // ToOpaqueImage as ARGB32 with the key colour's pixels transparent when Transparent.
    QImage ToKeyedImage() const;

private:
    QImage FImage;
    TPixelFormat FFormat = pf24bit;
    bool FTransparent = false;
    TColor FTransparentColor = clNone;
    TTransparentMode FTransparentMode = tmAuto;
    std::unique_ptr<TCanvas> FCanvas;
};
