#pragma once
// How long the person at the session has given no keyboard or mouse input.
//
// On X11 the X server keeps that count for the whole session (the MIT-SCREEN-SAVER extension):
// input into any program counts, as the memory timer needs. On Wayland the display server tells
// no other program about input, so there is no session-wide count: Available() is false and the
// caller falls back on its own windows' input.
#include <QString>
#include <QtGlobal>
#include <mutex>

struct xcb_connection_t;

class TSessionIdleClock {
public:
    // Connects to the X display Display (empty: $DISPLAY). Without an X display, inside a Wayland
    // session or without the extension on the server the clock is not available.
    explicit TSessionIdleClock(const QString& Display = QString());
    ~TSessionIdleClock();
    TSessionIdleClock(const TSessionIdleClock&) = delete;
    TSessionIdleClock& operator=(const TSessionIdleClock&) = delete;

    bool Available() const { return FConnection != nullptr; }
    // Milliseconds since the last keyboard or mouse input of the session; -1 when unknown
    // (not available, or the server did not answer). Thread-safe.
    qint64 IdleMilliseconds();

private:
    std::mutex FLock;
    xcb_connection_t* FConnection = nullptr;
    quint32 FRoot = 0;
};

// Whether the session is a Wayland session (XDG_SESSION_TYPE or WAYLAND_DISPLAY say so), where an
// X server sees only the input of the programs that run on it.
bool SessionIsWayland();
