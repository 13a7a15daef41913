#include "skin/animation.h"

#include "common/base/logger.h"

#include <QTimer>
#include <algorithm>

TAnimator::TStepTimer::TStepTimer(TAnimator& owner, IClock& clock) : FOwner(owner), FClock(clock) {
    if (FClock.Manual()) {
        FClock.Attach(this);
    } else {
        FQtTimer = std::make_unique<QTimer>();
        FQtTimer->setSingleShot(true);
        QObject::connect(FQtTimer.get(), &QTimer::timeout, [this] { Elapse(); });
    }
}

TAnimator::TStepTimer::~TStepTimer() {
    if (FClock.Manual())
        FClock.Detach(this);
}

void TAnimator::TStepTimer::Schedule(qint64 delay) {
    FDue = FClock.NowMs() + std::max<qint64>(0, delay);
    if (FQtTimer)
        FQtTimer->start(int(std::max<qint64>(0, delay)));
}

void TAnimator::TStepTimer::Stop() {
    FDue = -1;
    if (FQtTimer)
        FQtTimer->stop();
}

void TAnimator::TStepTimer::Elapse() {
    FDue = -1;
    FOwner.Step();
}

TAnimator::TAnimator(int Interval, IClock* Clock)
    : FClock(Clock ? *Clock : SystemClock()), FInterval(std::max(1, Interval)),
      FAlive(std::make_shared<bool>(true)) {
    FTimer = std::make_unique<TStepTimer>(*this, FClock);
}

TAnimator::~TAnimator() {
    *FAlive = false;
    FTimer.reset();
    for (auto& e : FEntries)
        e->Removed = true;
}

bool TAnimator::Running() const {
    return FTimer->Scheduled();
}

void TAnimator::Add(int Key, int Duration, const TRect& FromRect, const TRect& ToRect, TStepEvent OnStep,
                    TFinishEvent OnFinish) {
    auto e = std::make_shared<TEntry>();
    e->Key = Key;
    e->Duration = std::max(0, Duration);
    // Back-dated by one interval, so the first step already moves the rectangle.
    e->StartTick = FClock.NowMs() - FInterval;
    e->FromRect = FromRect;
    e->ToRect = ToRect;
    e->CurrentRect = FromRect;
    e->OnStep = std::move(OnStep);
    e->OnFinish = std::move(OnFinish);
    FEntries.push_back(std::move(e));
    // No step pending (the list was empty): the first step comes at once.
    if (!FTimer->Scheduled() && !FStepping)
        FTimer->Schedule(0);
}

void TAnimator::Drop(const std::shared_ptr<TEntry>& entry) {
    entry->Removed = true;
    FEntries.erase(std::remove(FEntries.begin(), FEntries.end(), entry), FEntries.end());
}

void TAnimator::Remove(int Key) {
    const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                                 [Key](const std::shared_ptr<TEntry>& e) { return e->Key == Key; });
    if (it != FEntries.end())
        Drop(*it);
}

int TAnimator::Interpolate(int From, int To, qint64 Elapsed, qint64 Duration) {
    if (Duration <= 0)
        return To;
    // Elapsed * (To - From) / Duration rounded half to even, in exact integer arithmetic.
    const qint64 num = Elapsed * qint64(To - From);
    qint64 q = num / Duration;
    qint64 r = num % Duration;
    if (r < 0) {
        r += Duration;
        --q;
    }
    if (2 * r > Duration || (2 * r == Duration && (q & 1)))
        ++q;
    return int(q + From);
}

void TAnimator::Step() {
    FTimer->Stop();
    if (FEntries.empty())
        return;
    const std::shared_ptr<bool> alive = FAlive;
    const qint64 now = FClock.NowMs();
    FStepping = true;
    // Handlers may add or remove entries: walk a snapshot, last to first, skipping entries
    // removed meanwhile; entries added during the step wait for the next one. Handlers get
    // copies of the key and rectangle, as a finished entry is already gone.
    const std::vector<std::shared_ptr<TEntry>> snapshot = FEntries;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        const std::shared_ptr<TEntry>& e = *it;
        if (e->Removed)
            continue;
        const qint64 elapsed = now - e->StartTick;
        const bool finished = elapsed >= e->Duration;
        if (finished) {
            e->CurrentRect = e->ToRect;
            Drop(e);
        } else {
            e->CurrentRect = TRect(Interpolate(e->FromRect.Left, e->ToRect.Left, elapsed, e->Duration),
                                   Interpolate(e->FromRect.Top, e->ToRect.Top, elapsed, e->Duration),
                                   Interpolate(e->FromRect.Right, e->ToRect.Right, elapsed, e->Duration),
                                   Interpolate(e->FromRect.Bottom, e->ToRect.Bottom, elapsed, e->Duration));
        }
        const int key = e->Key;
        const TRect current = e->CurrentRect;
        const TFinishEvent onFinish = finished ? e->OnFinish : nullptr;
        try {
            if (e->OnStep)
                e->OnStep(key, current);
            if (*alive && onFinish)
                onFinish(key);
        } catch (...) {
            ErrorLog(QStringLiteral("TAnimator.Step"), std::current_exception());
        }
        if (!*alive)
            return; // a handler freed the animator
    }
    FStepping = false;
    // The next step one interval after the end of this one, while entries are left.
    if (!FEntries.empty())
        FTimer->Schedule(FInterval);
}
