#include "ui/timers.h"

#include "common/base/logger.h"

#include <QTimer>
#include <algorithm>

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
    // Only a manual clock knows its timers. The system clock is a static that can be gone before a
    // timer held by another static (the program ending from outside the event loop), so it is not asked.
    if (!FQtTimer)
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
