#pragma once
// The skin engine's drawing and geometry functions: scaling and mirroring of sizes, rectangles,
// margins, alignments and bitmaps; skin fonts; bitmap operations with Windows' alpha-byte
// semantics; nine-part drawing ("by margins") with the GDI+ stand-in, with the canvas and with a
// key colour; the two-ring bevel; aligned wide text; page icons drawn from a stream; and the name
// table of themed elements. The module keeps no state.
//
//   // A 9-part picture: corners keep their size, edges stretch along one axis, the centre both.
//   DrawGPImageByMargins(graphics, Rect(0, 0, 120, 32), Rect(6, 6, 6, 6), &picture, nullptr);
#include "skin/skin_controls.h"
#include "skin/skin_render.h"
#include "ui/controls.h"
#include "ui/graphics.h"
#include "ui/imaging.h"
#include "ui/themes.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class QIODevice;

// ---- geometry and scaling

// Size x Factor x 96 / PixelsPerInch, rounded to the nearest integer (halves to even).
int ScaleFontSize(int Size, double Factor, int PixelsPerInch);
int ScaleFontSize(int Size, double Factor); // at the screen's pixels per inch
// Each member multiplied by Factor and truncated towards zero.
QSize ScaleSize(const QSize& Size, double Factor);
// Factor > 0: each of the four values multiplied and truncated; otherwise Rect unchanged.
TRect ScaleRect(const TRect& Rect, double Factor);

// Mirror flags: bit 1 mirrors left-right, bit 2 top-bottom (mfLeftRight, mfTopBottom).
TRect MirrorRectInBounds(const TRect& Rect, const TRect& Bounds, uint8_t MirrorFlags);
TRect MirrorMargins(const TRect& Margins, uint8_t MirrorFlags);
// Alignment codes 1 (left/top), 2 (right/bottom), 3 (centre): 1 and 2 swap under their flag.
uint8_t MirrorHorzAlignment(uint8_t Alignment, uint8_t MirrorFlags);
uint8_t MirrorVertAlignment(uint8_t Alignment, uint8_t MirrorFlags);

// ---- skin fonts

// Prefix + "Name" (wide string), "Size" (integer, points), "Color" (colour) and "Style" (set) set
// the font's attributes; a missing property or one of another type leaves the attribute as it is.
// Nothing without a font, a chain or a prefix.
void ReadSkinFont(const QString& Prefix, const TSkinElementsHelper* Elements, TFont* Font);
// The set property Name as font styles ("Bold", "Italic", "Underline", "StrikeOut", any letter
// case); Default when it is missing or not a set.
TFontStyles ReadSkinFontStyle(const QString& Name, const TSkinElementsHelper* Elements, TFontStyles Default);

// ---- bitmaps (every function that touches pixels makes the bitmap 32 bits per pixel first)

void FlipBitmapHorizontal(TBitmap* Bitmap);
void FlipBitmapVertical(TBitmap* Bitmap);
// An independent copy, flipped as the flags say; none for none.
std::unique_ptr<TBitmap> MirroredBitmapCopy(const TBitmap* Bitmap, uint8_t MirrorFlags);
// Pixels whose 32-bit value is the source colour with alpha 0 become the replacement with alpha 0;
// a pixel with a non-zero alpha byte is left alone even when its colour matches.
void ReplaceBitmapColor(TColor Source, TColor Replacement, TBitmap* Bitmap);
// A new 32-bit bitmap of the size with the source stretched over it by averaging (HALFTONE); a
// transparent source is first laid on its key colour. The result takes the source's transparency.
// A size with a side of 0 or less gives an empty bitmap.
std::unique_ptr<TBitmap> StretchBitmapHalftone(const TBitmap* Bitmap, int Width, int Height);
// A new 32-bit bitmap of the size resampled with the Mitchell filter (B = C = 1/3) over all four
// bytes. For a transparent source the key colour becomes alpha 0 and every other pixel alpha 255
// before resampling; afterwards pixels whose alpha exceeds AlphaThreshold keep their colour with
// alpha 0 and all others become the key colour. A side of 0 or less gives an empty bitmap.
std::unique_ptr<TBitmap> ResampleBitmap(const TBitmap* Bitmap, int AlphaThreshold, int Width, int Height);
// The bitmap scaled by Current / Base: a copy when there is nothing to scale (Current or Base
// below 1, equal, or a side below 2); ResampleBitmap with threshold 180 unless Classic or a new
// side is 4 or less, which stretch with HALFTONE. None for none.
std::unique_ptr<TBitmap> ScaleBitmap(const TBitmap* Bitmap, int Current, int Base, bool Classic);

// ---- nine-part drawing

// One piece of a nine-part drawing: source rectangle in image pixels, destination rectangle.
struct TNinePiece {
    TRect Source;
    TRect Dest;
};
// The pieces that have area, in drawing order (centre, top, left, right, bottom, then the corners
// top-left, top-right, bottom-left, bottom-right). Margins are clamped to the image; where the
// destination is narrower (or lower) than its two margins, both shrink in proportion so no piece
// has a negative size. Empty for an empty image or destination.
std::vector<TNinePiece> NinePartPieces(QSize ImageSize, const TRect& Margins, const TRect& Dest);

// GDI+ nine-part drawing with the graphics' interpolation mode; Attributes may be null.
void DrawGPImageByMargins(TGPGraphics& Graphics, const TRect& DestRect, const TRect& Margins,
                          const QImage* Image, const TGPImageAttributes* Attributes);
// Nine copies of the bitmap's pieces onto the canvas; Halftone averages while stretching. The
// canvas's stretch mode is restored afterwards.
void DrawBitmapByMargins(TCanvas* Canvas, const TRect& DestRect, const TRect& Margins, TBitmap* Bitmap,
                         bool Halftone);
// As DrawBitmapByMargins through a work bitmap that keeps the source's key colour: where the
// source is transparent, the canvas shows through.
void DrawTransparentBitmapByMargins(TCanvas* Canvas, const TRect& DestRect, const TRect& Margins,
                                    TBitmap* Bitmap, bool Halftone);

// ---- other drawing

// Kind 0 draws nothing, 1 a lowered bevel, any other a raised one: two rings of Width pixels.
void DrawSkinBevel(TCanvas* Canvas, const TRect& Rect, int Kind, int Width, bool WindowStyle);
// Text in the rectangle with an end ellipsis, no prefix characters, wrapped or on one line;
// HorzAlign and VertAlign are alignment codes. Wrapped text shorter than the rectangle is moved
// down (bottom) or to the middle (centre) by hand; taller text stays at the top.
void DrawWideTextAligned(TCanvas* Canvas, const QString& Text, const TRect& Rect, int HorzAlign,
                         int VertAlign, bool WordWrap);
// What the parent shows under the control, painted into the control's canvas; nothing for a
// windowless control or one without a parent.
void DrawParentBackground(TControl* Control, TCanvas& DC);

// ---- page icons

// An icon file's directory, read and checked without decoding any image: the header, then each
// 16-byte entry whose data lies inside the stream. Only the chosen image is decoded, and only
// when its own header says it is no larger than an icon image may be.
class TIconReader {
public:
    struct TEntry {
        int Width = 0;
        int Height = 0;
        int BitCount = 0; // from the directory, else from the image's own header
        uint32_t Offset = 0;
        uint32_t Size = 0;
        bool Png = false;
    };
    static constexpr qint64 MaxStreamBytes = 8 * 1024 * 1024;
    static constexpr int MaxImageSide = 1024;

    // False (and no images) for anything that is not an icon file with at least one usable entry.
    bool LoadFromStream(QIODevice* Stream);
    bool LoadFromBytes(const QByteArray& Bytes);
    int Count() const { return int(FEntries.size()); }
    const TEntry& Entry(int Index) const { return FEntries[size_t(Index)]; }
    // The reader's own choice of image (the first); switched off, CurrentIndex is used.
    bool AutoSelect = true;
    int CurrentIndex = 0;
    // The selected image decoded (32-bit ARGB); a null image when it does not decode.
    QImage DecodeCurrent() const;
    // Draws the selected image stretched into Rect; false when nothing was drawn.
    bool Draw(TCanvas& Canvas, const TRect& Rect) const;

private:
    QByteArray FData;
    std::vector<TEntry> FEntries;
};

// The image whose width is nearest the rectangle's width (the larger at equal distance), and of
// those the first with the highest colour depth; 0 with fewer than two images.
int FindBestIconIndex(const TIconReader& Icon, const TRect& Rect);
// A picture (PNG, JPEG, GIF, BMP...) from the stream drawn stretched into Rect; false for an icon
// file, for what does not decode and on any failure.
bool DrawImageStreamWithGDIPlus(QIODevice* Stream, TCanvas* Canvas, const TRect& Rect);
// An icon file from the stream: the image FindBestIconIndex picks, drawn stretched into Rect.
bool DrawIconStreamWithIconReader(QIODevice* Stream, TCanvas* Canvas, const TRect& Rect);
// A page icon or picture held in the stream drawn into Rect; true when something was drawn.
// Never throws: bytes from web pages that are not a picture give false.
bool DrawFavIconStream(QIODevice* Stream, TCanvas* Canvas, const TRect& Rect);

// ---- themed elements

// A themed element named as the class library names it ("tbPushButtonNormal", "ttTabItemHot",
// "tsArrowBtnUpPressed", ...): the visual-style class, part and state numbers, and what the
// theme services draw for it through the style.
struct TThemedDetails {
    QString ThemeClass; // "BUTTON", "TAB", ...
    int Part = 0;
    int State = 0;
    TThemedElementDetails Drawing; // element and state for TThemeServices::DrawElement
};
// False for an empty name and for a name no enumeration knows (Details is then left as it is).
// Names compare without regard to case; the enumerations are searched in the class library's
// order (button, clock, combo box, edit, explorer bar, header, list view, menu, page, progress,
// rebar, scroll bar, spin, start panel, status, tab, task band, task bar, tool bar, tool tip,
// track bar, tray notify, tree view, window) and the first that knows the name wins.
bool ThemedElementFromName(const QString& Name, TThemedDetails& Details);
// Every name the table knows, in search order (for the catalogue and tests).
QStringList ThemedElementNames();
// Draws the element through the theme services; false when nothing is drawn for it.
bool DrawThemedElement(TCanvas& Canvas, const TThemedDetails& Details, const TRect& Rect);
