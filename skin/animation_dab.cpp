#include "skin/animation_dab.h"

#include "common/base/logger.h"
#include "platform/clock.h"
#include "ui/controls.h"
#include "ui/timers.h"

#include <QPainter>
#include <algorithm>
#include <exception>

// ---- TAnimationDab

TAnimationDab::~TAnimationDab() {
    SetAnimating(false);
}

void TAnimationDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    FFrames.clear();
    FIndex = 0;
    for (int n = 1;; ++n) {
        auto* p = Read<TSkinGPBitmapProperty>(AnimationImagePrefix + QString::number(n));
        if (!p)
            break;
        const QImage img = p->GetAsCreateGPBitmap();
        FFrames.push_back(img.isNull() ? QImage() : GPClone(img, img.rect()));
    }
    FInterpolation = imNearestNeighbor;
    if (FElements) {
        const QString mode = FElements->GetStringValue(ResamleTypeName, QString(), true);
        if (!mode.isEmpty())
            FInterpolation = InterpolationModeFromName(mode, imNearestNeighbor);
    }
    if (auto* p = Read<TSkinIntegerProperty>(AnimationIntervalName))
        FInterval = p->GetAsInteger();
}

const QImage* TAnimationDab::CurrentFrame() const {
    return FIndex >= 0 && FIndex < FrameCount() ? &FFrames[FIndex] : nullptr;
}

void TAnimationDab::DoDraw() {
    if (!FAnimating || !FCanvas || !FCanvas->HandleAllocated())
        return;
    const QImage* frame = CurrentFrame();
    if (!frame || frame->width() <= 0 || frame->height() <= 0)
        return;
    try {
        const TRect r = GetRect();
        const int x = (r.Left + r.Right - frame->width()) / 2, y = (r.Top + r.Bottom - frame->height()) / 2;
        FCanvas->Changing();
        QPainter& p = FCanvas->Painter();
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        TGPGraphics g(p);
        g.InterpolationMode = FInterpolation;
        g.DrawImage(*frame, QRectF(x, y, frame->width(), frame->height()), QRectF(frame->rect()));
        p.restore();
        FCanvas->Changed();
    } catch (const std::exception&) {
        // a frame that cannot be drawn is skipped
    }
}

void TAnimationDab::SetAnimating(bool Value) {
    if (Value == FAnimating)
        return;
    FAnimating = Value;
    if (TDabAnimator* a = DabAnimator())
        a->SetAnimating(this, Value);
}

void TAnimationDab::NextFrame(bool Cancel) {
    if (Cancel || !FAnimating || FFrames.empty())
        return;
    if (++FIndex >= FrameCount())
        FIndex = 0;
    if (AnimatedControl && AnimatedControl->Visible()) {
        if (OnRepaint)
            OnRepaint();
        else
            AnimatedControl->Invalidate();
    }
}

// ---- TDabAnimator

TDabAnimator::TDabAnimator(IClock* Clock) : FClock(Clock ? Clock : &SystemClock()) {}

TDabAnimator::~TDabAnimator() {
    FTimer.reset();
    FEntries.clear();
}

int TDabAnimator::Count() const {
    return static_cast<int>(
        std::count_if(FEntries.begin(), FEntries.end(), [](const TEntry& e) { return e.Dab; }));
}

bool TDabAnimator::Running() const {
    return FTimer && FTimer->Enabled();
}

void TDabAnimator::SetAnimating(TAnimationDab* Dab, bool On) {
    if (!Dab)
        return;
    if (On) {
        FEntries.push_back(TEntry{Dab, Dab->Interval(), FClock->NowMs() + Dab->Interval()});
        if (!FTimer) {
            FTimer = std::make_unique<TTimer>(FClock);
            FTimer->SetInterval(TickInterval);
            FTimer->OnTimer = [this](TTimer*) { Tick(); };
        }
        if (!FTimer->Enabled())
            FTimer->SetEnabled(true);
        return;
    }
    auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return e.Dab == Dab; });
    if (it == FEntries.end())
        return;
    // During a tick the entry is only marked: the tick is walking the list.
    if (FTicking)
        it->Dab = nullptr;
    else
        FEntries.erase(it);
}

void TDabAnimator::Tick() {
    if (FTicking)
        return;
    if (Count() == 0) {
        Purge();
        if (FTimer)
            FTimer->SetEnabled(false);
        return;
    }
    FTicking = true;
    // From the last entry to the first; entries added by a handler wait for the next tick.
    for (size_t i = FEntries.size(); i-- > 0;) {
        if (!FEntries[i].Dab)
            continue;
        if (FEntries[i].Due > FClock->NowMs())
            continue;
        TAnimationDab* dab = FEntries[i].Dab;
        try {
            dab->NextFrame(false);
        } catch (const std::exception& e) {
            ErrorLog("TDabAnimator.Tick", e);
        }
        // The handler may have switched this or any other entry off, or added entries.
        if (i < FEntries.size() && FEntries[i].Dab == dab)
            FEntries[i].Due = FClock->NowMs() + FEntries[i].Interval;
    }
    FTicking = false;
    Purge();
}

void TDabAnimator::Purge() {
    FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(), [](const TEntry& e) { return !e.Dab; }),
                   FEntries.end());
}

namespace {
std::unique_ptr<TDabAnimator> GAnimator;
}

void InitializeDabAnimator(IClock* Clock) {
    GAnimator = std::make_unique<TDabAnimator>(Clock);
}

void FinalizeDabAnimator() {
    GAnimator.reset();
}

TDabAnimator* DabAnimator() {
    return GAnimator.get();
}
