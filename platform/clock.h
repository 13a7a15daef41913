#pragma once
// Monotonic clocks that code with time-outs and timers reads: the system clock, and a manual clock
// that moves only when a test advances it and then fires the timers attached to it in time order.
#include <QtGlobal>
#include <vector>

// Something a manual clock fires: its next due time (negative while it is stopped) and what it
// does when the clock reaches that time (including scheduling its next one).
class IClockTimer {
public:
    virtual ~IClockTimer() = default;
    virtual qint64 NextDue() const = 0;
    virtual void Elapse() = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual qint64 NowMs() const = 0; // monotonic milliseconds
    virtual bool Manual() const { return false; }
    virtual void Attach(IClockTimer*) {}
    virtual void Detach(IClockTimer*) {}
};

IClock& SystemClock();

// The machine's monotonic clock in milliseconds (the time since it started: never 0 in practice, so
// 0 may stand for "never"); for moments that are kept and compared, untouched by wall-clock steps.
qint64 MonotonicMs();

// A clock that moves only when Advance is called; due timers fire in time order.
class TManualClock : public IClock {
public:
    qint64 NowMs() const override { return FNow; }
    bool Manual() const override { return true; }
    void Attach(IClockTimer* t) override;
    void Detach(IClockTimer* t) override;
    void Advance(qint64 ms);

private:
    qint64 FNow = 0;
    std::vector<IClockTimer*> FTimers;
};
