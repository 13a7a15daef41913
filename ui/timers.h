#pragma once
// Timers and animation clocks with an injectable clock: the system clock runs timers through Qt,
// a manual clock runs them when a test advances it.
#include "platform/clock.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

class TTimer : public IClockTimer {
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

    qint64 NextDue() const override { return FEnabled && FInterval > 0 ? FDue : -1; }
    void Elapse() override {
        FDue += FInterval;
        Fire();
    }

private:
    void Restart();
    IClock* FClock;
    std::unique_ptr<QTimer> FQtTimer;
    int FInterval = 1000;
    bool FEnabled = true;
    qint64 FDue = 0;
};
