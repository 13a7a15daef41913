#pragma once
// Timers and animation clocks with an injectable clock: the system clock runs timers through Qt,
// a manual clock runs them when a test advances it.
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TTimer;

class IClock {
public:
    virtual ~IClock() = default;
    virtual qint64 NowMs() const = 0; // monotonic milliseconds
    virtual bool Manual() const { return false; }
    virtual void Attach(TTimer*) {}
    virtual void Detach(TTimer*) {}
};

IClock& SystemClock();

// A clock that moves only when Advance is called; due timers fire in time order.
class TManualClock : public IClock {
public:
    qint64 NowMs() const override { return FNow; }
    bool Manual() const override { return true; }
    void Attach(TTimer* t) override;
    void Detach(TTimer* t) override;
    void Advance(qint64 ms);

private:
    qint64 FNow = 0;
    std::vector<TTimer*> FTimers;
};

class TTimer {
public:
    explicit TTimer(IClock* clock = nullptr); // nullptr: the system clock
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    int Interval() const { return FInterval; }
    void SetInterval(int ms);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    IClock& Clock() const { return *FClock; }
    std::function<void(TTimer*)> OnTimer;

    qint64 DueAt() const { return FDue; } // manual clocks
    void Fire();                          // runs OnTimer (errors are logged)

private:
    friend class TManualClock;
    void Restart();
    IClock* FClock;
    std::unique_ptr<QTimer> FQtTimer;
    int FInterval = 1000;
    bool FEnabled = true;
    qint64 FDue = 0;
};
