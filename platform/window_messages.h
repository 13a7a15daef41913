#pragma once
// Window handles, window messages and their delivery on the main thread.
//
// A window handle is an id in one process-wide table; each handle has a window procedure.
// PostMessage from any thread queues the message for the main thread; SendMessage on the main
// thread calls the procedure at once, from another thread it blocks until the main thread has
// handled it. Registered messages get the same id in every process (a stable hash of the name
// into 0xC000..0xFFFF). A broadcast reaches this process's top-level windows and, through a
// per-user socket folder, the top-level windows of the user's other running programs.
#include <QList>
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

// ---- Delivery details ------------------------------------------------------------------------
//
// The main thread is the thread of the QCoreApplication. Posted messages and messages sent from
// other threads travel through the application's event loop; a message for a handle that was
// deallocated meanwhile is dropped (a pending SendMessage then returns 0). Without an application
// object PostMessage returns false and SendMessage calls the procedure on the calling thread. An
// exception thrown by a window procedure is caught and logged (source "TWindowMessages.Deliver");
// it never escapes into the event loop.
//
// Waiting on a worker from the main thread: a worker that calls SendMessage blocks until the main
// thread handles the message, so a main thread that blocks on that worker (QThread::wait, a
// future, a condition) would wait forever. Every main-thread wait for a worker therefore goes
// through WaitProcessingSentMessages, which keeps handling the messages sent to the main thread
// while it waits. At shutdown StopMessageDelivery releases every blocked sender (result 0) and
// makes later cross-thread sends return 0 at once, so threads can be joined.

// Handles every message that other threads are waiting on in SendMessage (main thread only).
void ProcessSentMessages();
// Waits on the main thread until done() is true or timeoutMs passed (negative: no limit),
// handling sent messages meanwhile. True when done() became true.
bool WaitProcessingSentMessages(const std::function<bool()>& done, int timeoutMs);
void StopMessageDelivery();
void RestartMessageDelivery(); // tests: undo StopMessageDelivery
// How many senders on other threads wait for the main thread to handle their message.
int SentMessagesWaiting();

// The top-level handles of this process, in the order they were allocated.
QList<HWND> TopLevelWindows();
// Posts to the top-level windows of this process only (the receiving side of a broadcast).
void PostToTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam);
// PostMessage(HWND_BROADCAST, ...) also hands the message to this forwarder, which carries it to
// the user's other programs (platform/broadcast.h installs it). Empty: this process only.
void SetBroadcastForwarder(std::function<void(UINT, WPARAM, LPARAM)> forwarder);
