// The rectangle animator on a manual clock: step timing and rounding, removal, handlers that change
// the entry list, an entry added right after the list ran empty, and an animator freed mid-way.
#include "skin/animation.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct TRecorder {
    struct TCall {
        qint64 at;
        int key;
        TRect rect;
        bool finish;
    };
    std::vector<TCall> calls;
    TManualClock* clock = nullptr;
    TAnimator::TStepEvent Step() {
        return [this](int key, const TRect& r) { calls.push_back({clock->NowMs(), key, r, false}); };
    }
    TAnimator::TFinishEvent Finish() {
        return [this](int key) { calls.push_back({clock->NowMs(), key, TRect(), true}); };
    }
    int Finishes(int key) const {
        int n = 0;
        for (const TCall& c : calls)
            n += c.finish && c.key == key;
        return n;
    }
};

} // namespace

TEST(Animator, TwoHundredMillisecondsInFiftyMillisecondSteps) {
    TManualClock clock;
    TRecorder rec{{}, &clock};
    TAnimator animator(50, &clock);
    animator.Add(7, 200, TRect(0, 0, 100, 100), TRect(-5, 5, 200, 101), rec.Step(), rec.Finish());
    clock.Advance(1000);
    // First step at once (the start is back-dated by one interval), then one interval after each.
    ASSERT_EQ(rec.calls.size(), 5u);
    const std::vector<std::pair<qint64, TRect>> expected = {
        {0, TRect(-1, 1, 125, 100)},   // 25 %: -1.25 -> -1, 1.25 -> 1, 100.25 -> 100
        {50, TRect(-2, 2, 150, 100)},  // 50 %: -2.5 -> -2, 2.5 -> 2 (halves to the even neighbour)
        {100, TRect(-4, 4, 175, 101)}, // 75 %: -3.75 -> -4, 3.75 -> 4, 100.75 -> 101
        {150, TRect(-5, 5, 200, 101)}, // the end rectangle
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rec.calls[i].at, expected[i].first) << i;
        EXPECT_EQ(rec.calls[i].rect, expected[i].second) << i;
        EXPECT_FALSE(rec.calls[i].finish) << i;
    }
    EXPECT_TRUE(rec.calls[4].finish);
    EXPECT_EQ(rec.calls[4].at, 150);
    EXPECT_EQ(animator.Count(), 0);
    EXPECT_FALSE(animator.Running()); // no entries, no timer
}

TEST(Animator, RoundingTable) {
    struct TCase {
        int from, to;
        qint64 elapsed, duration;
        int expected;
    } cases[] = {
        {0, 5, 1, 2, 2}, {0, 7, 1, 2, 4}, {0, -5, 1, 2, -2}, {0, -7, 1, 2, -4}, {10, 10, 3, 4, 10},
        {0, 3, 1, 3, 1}, {0, 2, 1, 3, 1}, {0, 1, 0, 5, 0},   {3, 9, 5, 5, 9},   {3, 9, 0, 0, 9},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TAnimator::Interpolate(c.from, c.to, c.elapsed, c.duration), c.expected)
            << c.from << "->" << c.to << " at " << c.elapsed << "/" << c.duration;
}

TEST(Animator, StillAndInstantAnimationsFinish) {
    TManualClock clock;
    TRecorder rec{{}, &clock};
    TAnimator animator(50, &clock);
    const TRect still(1, 2, 3, 4);
    animator.Add(1, 200, still, still, rec.Step(), rec.Finish());
    animator.Add(2, 0, TRect(), still, rec.Step(), rec.Finish());
    clock.Advance(0);
    EXPECT_EQ(rec.Finishes(2), 1); // a zero duration finishes on the first step
    EXPECT_EQ(rec.Finishes(1), 0);
    clock.Advance(1000);
    EXPECT_EQ(rec.Finishes(1), 1);
    for (const auto& c : rec.calls) {
        if (!c.finish) {
            EXPECT_EQ(c.rect, still);
        }
    }
}

TEST(Animator, RemoveTakesTheFirstEntryOfItsKeyOnly) {
    TManualClock clock;
    TRecorder rec{{}, &clock};
    TAnimator animator(50, &clock);
    animator.Remove(3); // nothing there
    animator.Add(3, 100, TRect(), TRect(0, 0, 10, 10), rec.Step(), rec.Finish());
    animator.Add(3, 100, TRect(), TRect(0, 0, 20, 20), rec.Step(), rec.Finish());
    animator.Remove(9);
    EXPECT_EQ(animator.Count(), 2);
    animator.Remove(3);
    ASSERT_EQ(animator.Count(), 1);
    clock.Advance(1000);
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls[rec.calls.size() - 2].rect, TRect(0, 0, 20, 20)); // the second one stayed
    EXPECT_EQ(rec.Finishes(3), 1);
}

TEST(Animator, HandlersMayAddAndRemoveEntriesDuringAStep) {
    TManualClock clock;
    TAnimator animator(50, &clock);
    std::vector<int> stepped, finished;
    // Entries 1..4; the last finishes at once and removes entry 1 and 3 in its handlers; entry 2
    // adds a new entry when it finishes.
    const auto step = [&](int key, const TRect&) {
        stepped.push_back(key);
        if (key == 4) {
            animator.Remove(3);
            animator.Remove(1);
        }
    };
    const auto finish = [&](int key) {
        finished.push_back(key);
        if (key == 2)
            animator.Add(
                5, 100, TRect(), TRect(1, 1, 2, 2), [&](int k, const TRect&) { stepped.push_back(k); },
                [&](int k) { finished.push_back(k); });
    };
    animator.Add(1, 500, TRect(), TRect(0, 0, 10, 10), step, finish);
    animator.Add(2, 100, TRect(), TRect(0, 0, 10, 10), step, finish);
    animator.Add(3, 500, TRect(), TRect(0, 0, 10, 10), step, finish);
    animator.Add(4, 0, TRect(), TRect(0, 0, 10, 10), step, finish);
    clock.Advance(0);
    EXPECT_EQ(stepped, (std::vector<int>{4, 2})); // 3 and 1 went before their turn
    EXPECT_EQ(finished, (std::vector<int>{4}));
    clock.Advance(2000);
    EXPECT_EQ(finished, (std::vector<int>{4, 2, 5}));
    EXPECT_EQ(animator.Count(), 0);
}

TEST(Animator, AnEntryAddedWhenTheListRanEmptyIsStepped) {
    TManualClock clock;
    TRecorder rec{{}, &clock};
    TAnimator animator(50, &clock);
    // Added from the finish handler of the last entry: the list is empty for a moment.
    animator.Add(1, 0, TRect(), TRect(), rec.Step(),
                 [&](int) { animator.Add(2, 100, TRect(), TRect(0, 0, 8, 8), rec.Step(), rec.Finish()); });
    clock.Advance(0);
    clock.Advance(1000);
    EXPECT_EQ(rec.Finishes(2), 1);
    // And after the timer stopped: a new entry starts it again.
    ASSERT_FALSE(animator.Running());
    animator.Add(3, 100, TRect(), TRect(0, 0, 8, 8), rec.Step(), rec.Finish());
    EXPECT_TRUE(animator.Running());
    clock.Advance(1000);
    EXPECT_EQ(rec.Finishes(3), 1);
}

TEST(Animator, NoHandlerRunsAfterTheAnimatorIsFreed) {
    TManualClock clock;
    int calls = 0;
    auto animator = std::make_unique<TAnimator>(50, &clock);
    animator->Add(
        1, 1000, TRect(), TRect(0, 0, 9, 9), [&](int, const TRect&) { ++calls; }, nullptr);
    clock.Advance(60);
    const int before = calls;
    EXPECT_GT(before, 0);
    animator.reset();
    clock.Advance(2000);
    EXPECT_EQ(calls, before);

    // Freed by its own handler in the middle of a step: the step ends there.
    TAnimator* raw = new TAnimator(50, &clock);
    int later = 0;
    raw->Add(
        1, 1000, TRect(), TRect(), [&](int, const TRect&) { ++later; }, nullptr);
    raw->Add(
        2, 1000, TRect(), TRect(), [&](int, const TRect&) { delete raw; }, nullptr);
    clock.Advance(2000);
    EXPECT_EQ(later, 0);
}
