#include "platform/clock.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>

namespace {
class TSystemClock : public IClock {
public:
    TSystemClock() { FTimer.start(); }
    qint64 NowMs() const override { return FTimer.elapsed(); }

private:
    QElapsedTimer FTimer;
};
} // namespace

IClock& SystemClock() {
    static TSystemClock clock;
    return clock;
}

qint64 MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TManualClock::Attach(IClockTimer* t) {
    if (std::find(FTimers.begin(), FTimers.end(), t) == FTimers.end())
        FTimers.push_back(t);
}

void TManualClock::Detach(IClockTimer* t) {
    FTimers.erase(std::remove(FTimers.begin(), FTimers.end(), t), FTimers.end());
}

void TManualClock::Advance(qint64 ms) {
    const qint64 target = FNow + std::max<qint64>(0, ms);
    for (;;) {
        IClockTimer* next = nullptr;
        qint64 nextDue = 0;
        for (IClockTimer* t : FTimers) {
            const qint64 due = t->NextDue();
            if (due >= 0 && due <= target && (!next || due < nextDue)) {
                next = t;
                nextDue = due;
            }
        }
        if (!next)
            break;
        FNow = nextDue;
        next->Elapse();
    }
    FNow = target;
}
