#pragma once
// A looping frame animation from the skin ("AnimationImage1", "AnimationImage2", ...) and the
// process-wide animator that advances every animating dab at its own interval on a main-thread
// timer (every 30 ms) and asks its control to repaint.
#include "skin/dabs.h"
#include "ui/imaging.h"

#include <QImage>
#include <functional>
#include <memory>
#include <vector>

class IClock;
class TControl;
class TTimer;

class TAnimationDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    ~TAnimationDab() override; // switches the animation off first
    void AssignSkinData() override;
    void DoDraw() override;

    void SetAnimating(bool Value);
    bool Animating() const { return FAnimating; }
    // The next frame (wrapping), then a repaint request; nothing when Cancel, when not animating
    // or without frames.
    void NextFrame(bool Cancel);
    const QImage* CurrentFrame() const;
    int FrameIndex() const { return FIndex; }
    int FrameCount() const { return static_cast<int>(FFrames.size()); }
    int Interval() const { return FInterval; }

    TControl* AnimatedControl = nullptr;
    std::function<void()> OnRepaint;
    QString AnimationImagePrefix = QStringLiteral("AnimationImage");
    QString ResamleTypeName = QStringLiteral("ResamleType");
    QString AnimationIntervalName = QStringLiteral("AnimationInterval");

private:
    std::vector<QImage> FFrames;
    int FIndex = 0;
    int FInterval = 100;
    TInterpolationMode FInterpolation = imNearestNeighbor;
    bool FAnimating = false;
};

class TDabAnimator {
public:
    static constexpr int TickInterval = 30;
    explicit TDabAnimator(IClock* Clock = nullptr); // nullptr: the system clock
    ~TDabAnimator();
    TDabAnimator(const TDabAnimator&) = delete;
    TDabAnimator& operator=(const TDabAnimator&) = delete;

    void SetAnimating(TAnimationDab* Dab, bool On);
    // Advances every dab whose frame is due; the timer stops at a tick that finds no entry.
    void Tick();
    int Count() const;
    bool Running() const;

private:
    struct TEntry {
        TAnimationDab* Dab = nullptr; // none once switched off during a tick
        int Interval = 0;
        qint64 Due = 0;
    };
    void Purge();
    IClock* FClock;
    std::vector<TEntry> FEntries;
    std::unique_ptr<TTimer> FTimer;
    bool FTicking = false;
};

// The program's animator: made by the start-up sequence (a test passes its manual clock), freed at
// shutdown; none outside that time.
void InitializeDabAnimator(IClock* Clock = nullptr);
void FinalizeDabAnimator();
TDabAnimator* DabAnimator();
