#include "skin/skin_drawing.h"

#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "ui/draw_text.h"
#include "ui/system_info.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

// ---- geometry and scaling

int ScaleFontSize(int Size, double Factor, int PixelsPerInch) {
    if (PixelsPerInch <= 0)
        PixelsPerInch = 96;
    // nearbyint rounds halves to even in the default rounding mode.
    return int(std::nearbyint(double(Size) * Factor * 96.0 / double(PixelsPerInch)));
}

int ScaleFontSize(int Size, double Factor) {
    return ScaleFontSize(Size, Factor, ScreenPixelsPerInch());
}

QSize ScaleSize(const QSize& Size, double Factor) {
    return QSize(int(std::trunc(Size.width() * Factor)), int(std::trunc(Size.height() * Factor)));
}

TRect ScaleRect(const TRect& Rect, double Factor) {
    if (!(Factor > 0))
        return Rect;
    auto t = [Factor](int v) { return int(std::trunc(v * Factor)); };
    return TRect(t(Rect.Left), t(Rect.Top), t(Rect.Right), t(Rect.Bottom));
}

TRect MirrorRectInBounds(const TRect& Rect, const TRect& Bounds, uint8_t MirrorFlags) {
    TRect r = Rect;
    if (MirrorFlags & mfLeftRight) {
        const int w = std::abs(Bounds.Width());
        r.Left = w - Rect.Right;
        r.Right = w - Rect.Left;
    }
    if (MirrorFlags & mfTopBottom) {
        const int h = std::abs(Bounds.Height());
        r.Top = h - Rect.Bottom;
        r.Bottom = h - Rect.Top;
    }
    return r;
}

TRect MirrorMargins(const TRect& Margins, uint8_t MirrorFlags) {
    TRect m = Margins;
    if (MirrorFlags & mfLeftRight)
        std::swap(m.Left, m.Right);
    if (MirrorFlags & mfTopBottom)
        std::swap(m.Top, m.Bottom);
    return m;
}

namespace {
uint8_t SwapOneTwo(uint8_t a) {
    return a == 1 ? 2 : a == 2 ? 1 : a;
}
} // namespace

uint8_t MirrorHorzAlignment(uint8_t Alignment, uint8_t MirrorFlags) {
    return (MirrorFlags & mfLeftRight) ? SwapOneTwo(Alignment) : Alignment;
}

uint8_t MirrorVertAlignment(uint8_t Alignment, uint8_t MirrorFlags) {
    return (MirrorFlags & mfTopBottom) ? SwapOneTwo(Alignment) : Alignment;
}

// ---- skin fonts

namespace {
template <class T> T* TypedProperty(const TSkinElementsHelper* Elements, const QString& Name) {
    TSkinProperty* p = Elements->FindProperty(Name);
    return p && p->InheritsFrom(&T::ClassInfo) ? static_cast<T*>(p) : nullptr;
}
} // namespace

void ReadSkinFont(const QString& Prefix, const TSkinElementsHelper* Elements, TFont* Font) {
    if (!Font || !Elements || Prefix.isEmpty())
        return;
    if (auto* p = TypedProperty<TSkinWideStringProperty>(Elements, Prefix + QStringLiteral("Name")))
        Font->SetName(p->GetAsWideString());
    if (auto* p = TypedProperty<TSkinIntegerProperty>(Elements, Prefix + QStringLiteral("Size")))
        Font->SetSize(p->GetAsInteger());
    if (auto* p = TypedProperty<TSkinColorProperty>(Elements, Prefix + QStringLiteral("Color")))
        Font->SetColor(p->GetAsColor());
    Font->SetStyle(ReadSkinFontStyle(Prefix + QStringLiteral("Style"), Elements, Font->Style()));
}

TFontStyles ReadSkinFontStyle(const QString& Name, const TSkinElementsHelper* Elements, TFontStyles Default) {
    if (!Elements)
        return Default;
    auto* p = TypedProperty<TSkinSetProperty>(Elements, Name);
    if (!p)
        return Default;
    TFontStyles out = 0;
    for (const QString& m : p->GetAsSet()) {
        if (m.compare(QLatin1String("Bold"), Qt::CaseInsensitive) == 0)
            out |= fsBold;
        else if (m.compare(QLatin1String("Italic"), Qt::CaseInsensitive) == 0)
            out |= fsItalic;
        else if (m.compare(QLatin1String("Underline"), Qt::CaseInsensitive) == 0)
            out |= fsUnderline;
        else if (m.compare(QLatin1String("StrikeOut"), Qt::CaseInsensitive) == 0)
            out |= fsStrikeOut;
    }
    return out;
}

// ---- bitmaps

namespace {

// A colour value as a 32-bit pixel word (0xAARRGGBB) with alpha 0.
uint32_t PixelWord(TColor Color) {
    const TColor c = ColorToRGB(Color);
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | uint32_t(GetBValue(c));
}

uint32_t* Row(TBitmap* b, int y) {
    return reinterpret_cast<uint32_t*>(b->ScanLine(y));
}

// The source's key colour: the fixed colour, or the top-left pixel in automatic mode.
TColor KeyColor(const TBitmap& b) {
    return b.TransparentColor();
}

void TakeTransparency(TBitmap& to, const TBitmap& from) {
    if (from.TransparentMode() == tmFixed)
        to.SetTransparentColor(from.TransparentColor());
    to.SetTransparentMode(from.TransparentMode());
    to.SetTransparent(from.Transparent());
}

void FillWith(TBitmap& b, TColor color) {
    const uint32_t word = PixelWord(color);
    for (int y = 0; y < b.Height(); ++y) {
        uint32_t* row = Row(&b, y);
        std::fill(row, row + b.Width(), word);
    }
}

} // namespace

void FlipBitmapHorizontal(TBitmap* Bitmap) {
    if (!Bitmap || Bitmap->Empty())
        return;
    Bitmap->SetPixelFormat(pf32bit);
    for (int y = 0; y < Bitmap->Height(); ++y) {
        uint32_t* row = Row(Bitmap, y);
        std::reverse(row, row + Bitmap->Width());
    }
}

void FlipBitmapVertical(TBitmap* Bitmap) {
    if (!Bitmap || Bitmap->Empty())
        return;
    Bitmap->SetPixelFormat(pf32bit);
    const int h = Bitmap->Height();
    const size_t bytes = size_t(Bitmap->Width()) * 4;
    for (int r = 0; r < h / 2; ++r) {
        uint8_t* a = Bitmap->ScanLine(r);
        uint8_t* b = Bitmap->ScanLine(h - 1 - r);
        std::swap_ranges(a, a + bytes, b);
    }
}

std::unique_ptr<TBitmap> MirroredBitmapCopy(const TBitmap* Bitmap, uint8_t MirrorFlags) {
    if (!Bitmap)
        return nullptr;
    auto out = std::make_unique<TBitmap>();
    out->Assign(*Bitmap);
    if (MirrorFlags & mfLeftRight)
        FlipBitmapHorizontal(out.get());
    if (MirrorFlags & mfTopBottom)
        FlipBitmapVertical(out.get());
    return out;
}

void ReplaceBitmapColor(TColor Source, TColor Replacement, TBitmap* Bitmap) {
    if (!Bitmap || Bitmap->Empty())
        return;
    Bitmap->SetPixelFormat(pf32bit);
    const uint32_t from = PixelWord(Source), to = PixelWord(Replacement);
    for (int y = 0; y < Bitmap->Height(); ++y) {
        uint32_t* row = Row(Bitmap, y);
        for (int x = 0; x < Bitmap->Width(); ++x)
            if (row[x] == from)
                row[x] = to;
    }
}

std::unique_ptr<TBitmap> StretchBitmapHalftone(const TBitmap* Bitmap, int Width, int Height) {
    if (!Bitmap)
        return nullptr;
    auto out = std::make_unique<TBitmap>(std::max(Width, 0), std::max(Height, 0), pf32bit);
    if (!out->Empty() && !Bitmap->Empty()) {
        if (Bitmap->Transparent())
            FillWith(*out, KeyColor(*Bitmap));
        TCanvas& c = out->Canvas();
        const int old = c.SetStretchBltMode(HALFTONE);
        c.StretchDraw(TRect(0, 0, Width, Height), *Bitmap);
        c.SetStretchBltMode(old);
        c.EndPaint();
    }
    TakeTransparency(*out, *Bitmap);
    return out;
}

std::unique_ptr<TBitmap> ResampleBitmap(const TBitmap* Bitmap, int AlphaThreshold, int Width, int Height) {
    if (!Bitmap)
        return nullptr;
    auto out = std::make_unique<TBitmap>(std::max(Width, 0), std::max(Height, 0), pf32bit);
    if (out->Empty() || Bitmap->Empty()) {
        TakeTransparency(*out, *Bitmap);
        return out;
    }
    const bool transparent = Bitmap->Transparent();
    const uint32_t key = transparent ? PixelWord(KeyColor(*Bitmap)) : 0;
    TBitmap work(Bitmap->Width(), Bitmap->Height(), pf32bit);
    if (transparent)
        FillWith(work, KeyColor(*Bitmap));
    work.Canvas().Draw(0, 0, *Bitmap);
    work.Canvas().EndPaint();
    if (transparent) {
        for (int y = 0; y < work.Height(); ++y) {
            uint32_t* row = Row(&work, y);
            for (int x = 0; x < work.Width(); ++x)
                row[x] = (row[x] & 0x00FFFFFFu) == key ? (row[x] & 0x00FFFFFFu) : (row[x] | 0xFF000000u);
        }
    }
    const QImage resampled = ResampleChannels(work.Image(), QSize(Width, Height), rfMitchell);
    for (int y = 0; y < Height && !resampled.isNull(); ++y) {
        uint32_t* row = Row(out.get(), y);
        const auto* src = reinterpret_cast<const uint32_t*>(resampled.constScanLine(y));
        for (int x = 0; x < Width; ++x) {
            if (!transparent)
                row[x] = src[x];
            else if (int(src[x] >> 24) > AlphaThreshold)
                row[x] = src[x] & 0x00FFFFFFu;
            else
                row[x] = key;
        }
    }
    TakeTransparency(*out, *Bitmap);
    return out;
}

std::unique_ptr<TBitmap> ScaleBitmap(const TBitmap* Bitmap, int Current, int Base, bool Classic) {
    if (!Bitmap)
        return nullptr;
    if (Current < 1 || Base < 1 || Current == Base || Bitmap->Width() < 2 || Bitmap->Height() < 2) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(*Bitmap);
        return copy;
    }
    const int w = int(int64_t(Bitmap->Width()) * Current / Base);
    const int h = int(int64_t(Bitmap->Height()) * Current / Base);
    if (!Classic && w > 4 && h > 4)
        return ResampleBitmap(Bitmap, 180, w, h);
    return StretchBitmapHalftone(Bitmap, w, h);
}

// ---- nine-part drawing

std::vector<TNinePiece> NinePartPieces(QSize ImageSize, const TRect& Margins, const TRect& Dest) {
    std::vector<TNinePiece> out;
    const int W = ImageSize.width(), H = ImageSize.height();
    if (W <= 0 || H <= 0 || Dest.IsEmpty())
        return out;
    // Source margins within the image.
    // Two margins that do not fit into room shrink in proportion to share it.
    auto clampPair = [](int a, int b, int room, int& outA, int& outB) {
        a = std::max(a, 0);
        b = std::max(b, 0);
        room = std::max(room, 0);
        const int64_t sum = int64_t(a) + b;
        if (sum > room) {
            outA = int(int64_t(room) * a / sum);
            outB = int(int64_t(room) * b / sum);
        } else {
            outA = a;
            outB = b;
        }
    };
    // Source margins leave at least one pixel of the picture between them, so the edges and the
    // centre always have something to stretch.
    int l, r, t, b;
    clampPair(Margins.Left, Margins.Right, Margins.Left + Margins.Right >= W ? W - 1 : W, l, r);
    clampPair(Margins.Top, Margins.Bottom, Margins.Top + Margins.Bottom >= H ? H - 1 : H, t, b);
    // Destination margins keep their pixel size, shrunk in proportion where the destination is
    // smaller than both together.
    int dl, dr, dt, db;
    clampPair(l, r, Dest.Width(), dl, dr);
    clampPair(t, b, Dest.Height(), dt, db);
    const int L = Dest.Left, T = Dest.Top, R = Dest.Right, B = Dest.Bottom;
    const TNinePiece all[9] = {
        {TRect(l, t, W - r, H - b), TRect(L + dl, T + dt, R - dr, B - db)},
        {TRect(l, 0, W - r, t), TRect(L + dl, T, R - dr, T + dt)},
        {TRect(0, t, l, H - b), TRect(L, T + dt, L + dl, B - db)},
        {TRect(W - r, t, W, H - b), TRect(R - dr, T + dt, R, B - db)},
        {TRect(l, H - b, W - r, H), TRect(L + dl, B - db, R - dr, B)},
        {TRect(0, 0, l, t), TRect(L, T, L + dl, T + dt)},
        {TRect(W - r, 0, W, t), TRect(R - dr, T, R, T + dt)},
        {TRect(0, H - b, l, H), TRect(L, B - db, L + dl, B)},
        {TRect(W - r, H - b, W, H), TRect(R - dr, B - db, R, B)},
    };
    for (const TNinePiece& p : all)
        if (!p.Source.IsEmpty() && !p.Dest.IsEmpty())
            out.push_back(p);
    return out;
}

void DrawGPImageByMargins(TGPGraphics& Graphics, const TRect& DestRect, const TRect& Margins,
                          const QImage* Image, const TGPImageAttributes* Attributes) {
    if (!Image || Image->isNull() || DestRect.IsEmpty())
        return;
    // The attributes change the picture the same way for every piece: applied once.
    const QImage adjusted = Attributes && !Attributes->IsEmpty() ? Attributes->Apply(*Image) : *Image;
    for (const TNinePiece& p : NinePartPieces(adjusted.size(), Margins, DestRect))
        Graphics.DrawImage(adjusted, QRectF(p.Dest.ToQRect()), QRectF(p.Source.ToQRect()));
}

void DrawBitmapByMargins(TCanvas* Canvas, const TRect& DestRect, const TRect& Margins, TBitmap* Bitmap,
                         bool Halftone) {
    if (!Canvas || !Bitmap || Bitmap->Empty() || DestRect.IsEmpty())
        return;
    const int old = Halftone ? Canvas->SetStretchBltMode(HALFTONE) : Canvas->StretchBltMode();
    TCanvas& source = Bitmap->Canvas();
    for (const TNinePiece& p : NinePartPieces(QSize(Bitmap->Width(), Bitmap->Height()), Margins, DestRect))
        Canvas->CopyRect(p.Dest, source, p.Source);
    source.EndPaint();
    Canvas->SetStretchBltMode(old);
}

void DrawTransparentBitmapByMargins(TCanvas* Canvas, const TRect& DestRect, const TRect& Margins,
                                    TBitmap* Bitmap, bool Halftone) {
    if (!Canvas || !Bitmap || Bitmap->Empty() || DestRect.IsEmpty())
        return;
    TBitmap work(DestRect.Width(), DestRect.Height(), pf32bit);
    if (work.Empty())
        return;
    if (Bitmap->Transparent())
        FillWith(work, KeyColor(*Bitmap));
    DrawBitmapByMargins(&work.Canvas(), TRect(0, 0, DestRect.Width(), DestRect.Height()), Margins, Bitmap,
                        Halftone);
    work.Canvas().EndPaint();
    if (Bitmap->Transparent()) {
        // The work bitmap keeps the source's key colour itself (in automatic mode its own top-left
        // pixel might be a piece of the picture).
        work.SetTransparentColor(KeyColor(*Bitmap));
        work.SetTransparent(true);
    }
    Canvas->Draw(DestRect.Left, DestRect.Top, work);
}

// ---- other drawing

namespace {

// One frame on the inclusive rectangle (l, t, r, b) as two GDI polylines draw it, which leave out
// their end points: (l, b) -> (l, t) -> (r, t) in the top-left colour, then (r, t) -> (r, b) ->
// (l - 1, b) in the bottom-right colour. The bottom-right colour so owns the whole right column
// and bottom row, corners included; the top-left colour the rest of the left column and top row.
// Filled pixel runs give exactly those pixels.
void DrawBevelFrame(TCanvas* Canvas, int l, int t, int r, int b, TColor TopLeft, TColor BottomRight) {
    if (r < l || b < t)
        return;
    Canvas->Brush().Style = bsSolid;
    Canvas->Brush().Color = TopLeft;
    Canvas->FillRect(TRect(l, t, l + 1, b)); // left column above the bottom row
    Canvas->FillRect(TRect(l, t, r, t + 1)); // top row left of the right column
    Canvas->Brush().Color = BottomRight;
    Canvas->FillRect(TRect(r, t, r + 1, b + 1)); // right column
    Canvas->FillRect(TRect(l, b, r + 1, b + 1)); // bottom row
}

void DrawBevelRings(TCanvas* Canvas, TRect& R, int Width, TColor TopLeft, TColor BottomRight) {
    Canvas->Pen().Width = 1;
    R.Right -= 1;
    R.Bottom -= 1;
    for (int i = 0; i < Width; ++i) {
        DrawBevelFrame(Canvas, R.Left, R.Top, R.Right, R.Bottom, TopLeft, BottomRight);
        R = TRect(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
    }
    R.Right += 1;
    R.Bottom += 1;
}

} // namespace

void DrawSkinBevel(TCanvas* Canvas, const TRect& Rect, int Kind, int Width, bool WindowStyle) {
    if (!Canvas || Kind == 0 || Width <= 0)
        return;
    const bool lowered = Kind == 1;
    TColor outerTL = lowered ? cl3DDkShadow : clBtnHighlight;
    const TColor outerBR = lowered ? clBtnHighlight : cl3DDkShadow;
    TColor innerTL = lowered ? clBtnShadow : cl3DLight;
    const TColor innerBR = lowered ? cl3DLight : clBtnShadow;
    if (WindowStyle) {
        outerTL = cl3DLight;
        innerTL = clBtnHighlight;
    }
    const TBrush brush = Canvas->Brush();
    TRect r = Rect;
    DrawBevelRings(Canvas, r, Width, outerTL, outerBR);
    DrawBevelRings(Canvas, r, Width, innerTL, innerBR);
    Canvas->Brush() = brush;
}

void DrawWideTextAligned(TCanvas* Canvas, const QString& Text, const TRect& Rect, int HorzAlign,
                         int VertAlign, bool WordWrap) {
    if (!Canvas || Text.isEmpty())
        return;
    UINT format = DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS;
    format |= WordWrap ? DT_WORDBREAK : DT_SINGLELINE;
    if (HorzAlign == haRight)
        format |= DT_RIGHT;
    else if (HorzAlign == haCenter)
        format |= DT_CENTER;
    if (VertAlign == vaBottom)
        format |= DT_BOTTOM;
    else if (VertAlign == vaCenter)
        format |= DT_VCENTER;
    TRect r = Rect;
    if (WordWrap && VertAlign != vaTop) {
        TRect measured = Rect;
        DrawText(*Canvas, Text, measured, format | DT_CALCRECT);
        const int d = r.Bottom - measured.Bottom;
        if (d > 0) {
            if (VertAlign == vaCenter) {
                r.Top += d / 2;
                r.Bottom -= d / 2;
            } else if (VertAlign == vaBottom) {
                r.Top += d;
            }
        }
    }
    DrawText(*Canvas, Text, r, format);
}

void DrawParentBackground(TControl* Control, TCanvas& DC) {
    if (!Control || !Control->Parent() || !Control->IsWindowed())
        return;
    DrawParentBackground(static_cast<TWinControl*>(Control), DC);
}

// ---- page icons

namespace {

uint16_t U16(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<uint16_t>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
uint32_t U32(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<uint32_t>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
int32_t I32(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<int32_t>(reinterpret_cast<const uchar*>(d.constData()) + at);
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Reads at most max + 1 bytes from the start of the stream; tooLarge when there are more.
bool ReadAllBounded(QIODevice* Stream, qint64 max, QByteArray& out) {
    if (!Stream || !Stream->isOpen() || !Stream->isReadable())
        return false;
    if (!Stream->isSequential() && !Stream->seek(0))
        return false;
    out = Stream->read(max + 1);
    return out.size() <= max;
}

// Draws a decoded picture stretched into Rect on the canvas (default interpolation).
bool DrawPicture(TCanvas& Canvas, const QImage& Image, const TRect& Rect) {
    if (Image.isNull() || Rect.IsEmpty() || !Canvas.HandleAllocated())
        return false;
    Canvas.Changing();
    QPainter& p = Canvas.Painter();
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    TGPGraphics g(p);
    g.InterpolationMode = imDefault;
    g.DrawImage(Image, QRectF(Rect.ToQRect()), QRectF(Image.rect()));
    p.restore();
    Canvas.Changed();
    return true;
}

} // namespace

bool TIconReader::LoadFromBytes(const QByteArray& Bytes) {
    FData.clear();
    FEntries.clear();
    CurrentIndex = 0;
    const qsizetype n = Bytes.size();
    if (n < 6 || n > MaxStreamBytes || U16(Bytes, 0) != 0 || U16(Bytes, 2) != 1)
        return false;
    const int count = U16(Bytes, 4);
    // The directory itself must lie inside the data.
    if (count == 0 || 6 + qsizetype(count) * 16 > n)
        return false;
    for (int i = 0; i < count; ++i) {
        const qsizetype e = 6 + qsizetype(i) * 16;
        TEntry entry;
        const int w = uchar(Bytes[e]), h = uchar(Bytes[e + 1]);
        entry.Width = w == 0 ? 256 : w;
        entry.Height = h == 0 ? 256 : h;
        entry.BitCount = U16(Bytes, e + 6);
        entry.Size = U32(Bytes, e + 8);
        entry.Offset = U32(Bytes, e + 12);
        if (entry.Size < 8 || uint64_t(entry.Offset) + entry.Size > uint64_t(n))
            continue;
        const QByteArray head = Bytes.mid(entry.Offset, std::min<qsizetype>(entry.Size, 64));
        if (head.startsWith(kPngSignature)) {
            // Signature, IHDR length and type, then width, height, depth and colour type.
            if (head.size() < 26 || head.mid(12, 4) != "IHDR")
                continue;
            entry.Png = true;
            const uint32_t pw =
                qFromBigEndian<uint32_t>(reinterpret_cast<const uchar*>(head.constData()) + 16);
            const uint32_t ph =
                qFromBigEndian<uint32_t>(reinterpret_cast<const uchar*>(head.constData()) + 20);
            if (pw == 0 || ph == 0 || pw > uint32_t(MaxImageSide) || ph > uint32_t(MaxImageSide))
                continue;
            if (entry.BitCount == 0) {
                const int depth = uchar(head[24]);
                const int channels[] = {1, 0, 3, 1, 2, 0, 4};
                const int type = uchar(head[25]);
                entry.BitCount = type < 7 ? depth * channels[type] : 0;
            }
        } else {
            // A device-independent bitmap: its header, then the XOR and AND masks.
            if (head.size() < 40 || U32(head, 0) < 40)
                continue;
            const int32_t bw = I32(head, 4), bh = I32(head, 8);
            const int bits = U16(head, 14);
            if (bw <= 0 || bw > MaxImageSide || bh == 0 || std::abs(int64_t(bh)) > 2 * int64_t(MaxImageSide))
                continue;
            if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
                continue;
            // The header, palette, colour rows and mask rows must all lie inside the entry.
            const int64_t h = std::abs(int64_t(bh)) / 2;
            const int64_t colors =
                bits <= 8 ? (U32(head, 32) ? std::min<int64_t>(U32(head, 32), 256) : 1 << bits) : 0;
            const int64_t rowBytes = (int64_t(bw) * bits + 31) / 32 * 4;
            const int64_t maskBytes = (int64_t(bw) + 31) / 32 * 4;
            const int64_t needed = int64_t(U32(head, 0)) + colors * 4 + (rowBytes + maskBytes) * h;
            if (h == 0 || needed > int64_t(entry.Size))
                continue;
            if (entry.BitCount == 0)
                entry.BitCount = bits;
        }
        FEntries.push_back(entry);
    }
    if (FEntries.empty())
        return false;
    FData = Bytes;
    return true;
}

bool TIconReader::LoadFromStream(QIODevice* Stream) {
    QByteArray bytes;
    if (!ReadAllBounded(Stream, MaxStreamBytes, bytes)) {
        FData.clear();
        FEntries.clear();
        return false;
    }
    return LoadFromBytes(bytes);
}

QImage TIconReader::DecodeCurrent() const {
    const int index = AutoSelect ? 0 : CurrentIndex;
    if (index < 0 || index >= Count())
        return QImage();
    const TEntry& e = FEntries[size_t(index)];
    const QByteArray entry = FData.mid(e.Offset, e.Size);
    QByteArray file;
    const char* format = "png";
    if (e.Png) {
        file = entry;
    } else {
        // The entry alone as an icon file of one image, which Qt's icon reader decodes.
        format = "ico";
        file.reserve(22 + entry.size());
        file.append(FData.constData(), 4);
        file.append('\x01').append('\x00');
        file.append(FData.constData() + 6 + qsizetype(index) * 16, 12);
        uchar at[4];
        qToLittleEndian<uint32_t>(22, at);
        file.append(reinterpret_cast<const char*>(at), 4);
        file.append(entry);
    }
    QBuffer buf(&file);
    if (!buf.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buf, format);
    reader.setAutoDetectImageFormat(false);
    const QSize declared = reader.size();
    if (declared.isValid() && (declared.width() > MaxImageSide || declared.height() > MaxImageSide))
        return QImage();
    QImage img = reader.read();
    if (img.isNull() || img.width() > MaxImageSide || img.height() > MaxImageSide)
        return QImage();
    return img.convertToFormat(QImage::Format_ARGB32);
}

bool TIconReader::Draw(TCanvas& Canvas, const TRect& Rect) const {
    return DrawPicture(Canvas, DecodeCurrent(), Rect);
}

int FindBestIconIndex(const TIconReader& Icon, const TRect& Rect) {
    const int n = Icon.Count();
    if (n < 2)
        return 0;
    const int target = Rect.Width();
    int best = Icon.Entry(0).Width;
    for (int i = 1; i < n; ++i) {
        const int w = Icon.Entry(i).Width;
        const int d = std::abs(w - target), bd = std::abs(best - target);
        if (d < bd || (d == bd && w > best))
            best = w;
    }
    int result = 0, depth = 0;
    for (int i = 0; i < n; ++i) {
        if (Icon.Entry(i).Width == best && Icon.Entry(i).BitCount > depth) {
            depth = Icon.Entry(i).BitCount;
            result = i;
        }
    }
    return result;
}

bool DrawImageStreamWithGDIPlus(QIODevice* Stream, TCanvas* Canvas, const TRect& Rect) {
    try {
        if (!Stream || !Canvas || !Stream->isOpen() || !Stream->isReadable())
            return false;
        if (!Stream->isSequential() && !Stream->seek(0))
            return false;
        // The reader only references the stream; Qt's allocation limit bounds what a declared
        // image size may make it allocate.
        QImageReader reader(Stream);
        const QByteArray format = reader.format();
        if (format.isEmpty() || format == "ico" || format == "cur")
            return false;
        QImage img = reader.read();
        if (img.isNull())
            return false;
        return DrawPicture(*Canvas, img, Rect);
    } catch (...) {
        return false;
    }
}

bool DrawIconStreamWithIconReader(QIODevice* Stream, TCanvas* Canvas, const TRect& Rect) {
    try {
        if (!Canvas)
            return false;
        TIconReader icon;
        if (!icon.LoadFromStream(Stream))
            return false;
        icon.AutoSelect = false;
        icon.CurrentIndex = FindBestIconIndex(icon, Rect);
        return icon.Draw(*Canvas, Rect);
    } catch (...) {
        return false;
    }
}

bool DrawFavIconStream(QIODevice* Stream, TCanvas* Canvas, const TRect& Rect) {
    try {
        if (DrawImageStreamWithGDIPlus(Stream, Canvas, Rect))
            return true;
        return DrawIconStreamWithIconReader(Stream, Canvas, Rect);
    } catch (...) {
        return false;
    }
}
