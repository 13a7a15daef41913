#pragma once
// Window handles, window messages and their delivery on the main thread.
//
// A window handle is an id in one process-wide table; each handle has a window procedure.
// PostMessage from any thread queues the message for the main thread; SendMessage on the main
// thread calls the procedure at once, from another thread it blocks until the main thread has
// handled it. Registered messages get the same id in every process (a stable hash of the name
// into 0xC000..0xFFFF). A broadcast reaches this process's top-level windows and, through a
// per-user socket folder, the top-level windows of the user's other running programs.
#include <QString>
#include <cstdint>
#include <functional>

using HWND = uintptr_t; // 0: no window
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr HWND HWND_BROADCAST = 0xFFFF;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

using TWndProc = std::function<void(TMessage&)>;

// A new handle whose messages go to proc on the main thread. Top-level handles receive broadcasts.
HWND AllocateHWnd(TWndProc proc, bool topLevel = false);
void DeallocateHWnd(HWND wnd);
bool IsWindow(HWND wnd);

bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Stable id of a registered message name (case-insensitive), in 0xC000..0xFFFF.
UINT RegisterWindowMessage(const QString& name);
