#pragma once
// How far the mouse pointer's visible picture reaches below its hot spot, so that a hint shown
// "below the cursor" starts under the picture rather than over it.
//
// On X11 the server hands out the current cursor's picture (the XFIXES extension); elsewhere (no
// X display, Wayland, offscreen) the margin is unknown.
#include <cstdint>

// The rows from the hot spot down to the last row of a cursor picture (Width x Height, 32-bit
// ARGB, row by row) that holds a pixel not fully transparent; 0 for a fully transparent picture.
int CursorMarginFromImage(int Width, int Height, int HotSpotY, const uint32_t* Argb);

// The margin of the cursor shown now; -1 when it cannot be read. Thread-safe.
int CurrentCursorMargin();
