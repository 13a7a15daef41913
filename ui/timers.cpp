#include "ui/timers.h"

#include "common/logger.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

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

void TManualClock::Attach(TTimer* t) {
    if (std::find(FTimers.begin(), FTimers.end(), t) == FTimers.end())
        FTimers.push_back(t);
}

void TManualClock::Detach(TTimer* t) {
    FTimers.erase(std::remove(FTimers.begin(), FTimers.end(), t), FTimers.end());
}

void TManualClock::Advance(qint64 ms) {
    const qint64 target = FNow + std::max<qint64>(0, ms);
    for (;;) {
        TTimer* next = nullptr;
        for (TTimer* t : FTimers)
            if (t->FEnabled && t->FInterval > 0 && t->FDue <= target && (!next || t->FDue < next->FDue))
                next = t;
        if (!next)
            break;
        FNow = next->FDue;
        next->FDue += next->FInterval;
        next->Fire();
    }
    FNow = target;
}

TTimer::TTimer(IClock* clock) : FClock(clock ? clock : &SystemClock()) {
    if (FClock->Manual()) {
        FClock->Attach(this);
    } else {
        FQtTimer = std::make_unique<QTimer>();
        QObject::connect(FQtTimer.get(), &QTimer::timeout, [this] { Fire(); });
    }
    Restart();
}

TTimer::~TTimer() {
    if (FClock->Manual())
        FClock->Detach(this);
}

void TTimer::SetInterval(int ms) {
    if (ms == FInterval)
        return;
    FInterval = std::max(0, ms);
    Restart();
}

void TTimer::SetEnabled(bool v) {
    if (v == FEnabled)
        return;
    FEnabled = v;
    Restart();
}

void TTimer::Restart() {
    FDue = FClock->NowMs() + FInterval;
    if (FQtTimer) {
        FQtTimer->stop();
        if (FEnabled && FInterval > 0)
            FQtTimer->start(FInterval);
    }
}

void TTimer::Fire() {
    try {
        if (OnTimer)
            OnTimer(this);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TTimer.Timer"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ErrorLog(QStringLiteral("TTimer.Timer"), QStringLiteral("unknown exception"));
    }
}
