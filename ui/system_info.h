#pragma once
// What a program asks the window system about the screen and the user's settings, in the
// Windows terms the views use, and the few system-wide actions that go with them (beep, busy
// cursor).
#include "ui/controls.h"

constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CYVTHUMB = 9, SM_CXHTHUMB = 10, SM_CXICON = 11,
              SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_CYMENU = 15, SM_CYVSCROLL = 20,
              SM_CXHSCROLL = 21, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXEDGE = 45, SM_CYEDGE = 46,
              SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CXDRAG = 68, SM_CYDRAG = 69;

// The value of a system metric in pixels (0 for one this layer does not know). Scroll-bar sizes
// come from the style, drag distance from the platform's start-drag distance, screen sizes from
// the primary screen.
int GetSystemMetrics(int index);
// Logical dots per inch of the primary screen (96 unless the screen is scaled).
int ScreenPixelsPerInch();
// The primary screen without panels and docks, in screen coordinates.
TRect ScreenWorkArea();
// The work area of the screen that holds the point.
TRect ScreenWorkAreaAt(QPoint p);
// Milliseconds a drag waits before it starts (with SM_CXDRAG x SM_CYDRAG, see TDragDetector).
int DragDelay();

// MessageBeep: a short sound (MB_OK, MB_ICONERROR, ... or 0xFFFFFFFF). Tests count the calls.
void MessageBeep(UINT type);
int MessageBeepCount();

// The whole program's cursor: anything but crDefault shows over every window (the busy cursor
// while work runs on the main thread); crDefault gives each control its own again.
TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);

// Shows the busy cursor for its lifetime and restores the cursor shown before.
class TBusyCursor {
public:
    TBusyCursor() : FOld(ScreenCursor()) { SetScreenCursor(crHourGlass); }
    ~TBusyCursor() { SetScreenCursor(FOld); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    TCursor FOld;
};
