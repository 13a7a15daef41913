#pragma once
// Windows-style text drawing: DrawText with its flags on a TCanvas, using the canvas's font.
#include "ui/graphics.h"
#include "ui/messages.h"

constexpr UINT DT_TOP = 0x00000000, DT_LEFT = 0x00000000, DT_CENTER = 0x00000001, DT_RIGHT = 0x00000002,
               DT_VCENTER = 0x00000004, DT_BOTTOM = 0x00000008, DT_WORDBREAK = 0x00000010,
               DT_SINGLELINE = 0x00000020, DT_EXPANDTABS = 0x00000040, DT_TABSTOP = 0x00000080,
               DT_NOCLIP = 0x00000100, DT_EXTERNALLEADING = 0x00000200, DT_CALCRECT = 0x00000400,
               DT_NOPREFIX = 0x00000800, DT_INTERNAL = 0x00001000, DT_EDITCONTROL = 0x00002000,
               DT_PATH_ELLIPSIS = 0x00004000, DT_END_ELLIPSIS = 0x00008000, DT_MODIFYSTRING = 0x00010000,
               DT_RTLREADING = 0x00020000, DT_WORD_ELLIPSIS = 0x00040000,
               DT_NOFULLWIDTHCHARBREAK = 0x00080000, DT_HIDEPREFIX = 0x00100000, DT_PREFIXONLY = 0x00200000;

// Draws text into rect (or, with DT_CALCRECT, only measures it and sets rect's right and bottom).
// Returns the height of the text; with DT_VCENTER or DT_BOTTOM, the offset from rect's top to the
// bottom of the text. With DT_MODIFYSTRING and a non-null modified, the shortened text is stored.
int DrawText(TCanvas& canvas, const QString& text, TRect& rect, UINT format, QString* modified = nullptr);
// The same layout without a canvas (DT_CALCRECT is implied): measures with font.
int DrawTextMeasure(const TFont& font, const QString& text, TRect& rect, UINT format);

// The lines DrawText would draw (after wrapping, prefixes and ellipses), for tests and renders.
QStringList DrawTextLines(const TFont& font, const QString& text, int width, UINT format);
