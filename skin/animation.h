#pragma once
// Rectangles that move smoothly: a caller hands the animator a start and an end rectangle, a
// duration and two handlers, and the animator calls back on the main thread with the rectangle of
// the moment until the time is up. The favorites views let their tiles grow and shrink with it.
//
// The steps run on a main-thread timer restarted at the end of every step, so steps come one
// interval apart measured from the end of the previous step, also inside nested modal loops. The
// timer runs while entries are left and stops with the step that finds none; every Add starts it
// again, so an entry added at any moment is stepped.
#include "platform/clock.h"
#include "ui/graphics.h"

#include <functional>
#include <memory>
#include <vector>

class QTimer;

class TAnimator {
public:
    using TStepEvent = std::function<void(int Key, const TRect& Current)>;
    using TFinishEvent = std::function<void(int Key)>;

    // Interval: milliseconds between steps. Clock: nullptr for the system clock.
    explicit TAnimator(int Interval, IClock* Clock = nullptr);
    ~TAnimator(); // no handler is called after this
    TAnimator(const TAnimator&) = delete;
    TAnimator& operator=(const TAnimator&) = delete;

    void Add(int Key, int Duration, const TRect& FromRect, const TRect& ToRect, TStepEvent OnStep,
             TFinishEvent OnFinish);
    // Removes the first entry with this key; nothing when there is none.
    void Remove(int Key);
    // One step of every entry (what the timer runs).
    void Step();

    int Interval() const { return FInterval; }
    int Count() const { return int(FEntries.size()); }
    bool Running() const;

    // A coordinate Elapsed/Duration of the way from From to To, halves to the even neighbour.
    static int Interpolate(int From, int To, qint64 Elapsed, qint64 Duration);

private:
    struct TEntry {
        int Key = 0;
        qint64 Duration = 0;
        qint64 StartTick = 0;
        TRect FromRect, ToRect, CurrentRect;
        TStepEvent OnStep;
        TFinishEvent OnFinish;
        bool Removed = false;
    };

    // The next step, due after a delay: a single-shot Qt timer on the system clock, a manual
    // clock's timer in tests.
    class TStepTimer : public IClockTimer {
    public:
        TStepTimer(TAnimator& owner, IClock& clock);
        ~TStepTimer() override;
        void Schedule(qint64 delay);
        void Stop();
        bool Scheduled() const { return FDue >= 0; }
        qint64 NextDue() const override { return FDue; }
        void Elapse() override;

    private:
        TAnimator& FOwner;
        IClock& FClock;
        std::unique_ptr<QTimer> FQtTimer;
        qint64 FDue = -1;
    };
    void Drop(const std::shared_ptr<TEntry>& entry);

    IClock& FClock;
    int FInterval;
    std::vector<std::shared_ptr<TEntry>> FEntries;
    std::unique_ptr<TStepTimer> FTimer;
    bool FStepping = false;
    // Shared with a step in progress: false once the animator is gone.
    std::shared_ptr<bool> FAlive;
};
