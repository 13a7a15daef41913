#include "platform/clock.h"
#include "skin/animation_dab.h"
#include "skin_test_support.h"
#include "ui/controls.h"

#include <gtest/gtest.h>

using namespace skintest;

namespace {

struct AnimationFixture : ::testing::Test {
    TManualClock clock;
    TSkinStorage storage{"Skin"};
    TSkinElement* e = Element(storage, "Busy");
    std::unique_ptr<TSkinElementsHelper> chain;
    TBitmap canvas{20, 20};
    void SetUp() override {
        InitializeDabAnimator(&clock);
        const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
        for (int i = 0; i < 3; ++i)
            e->CreateAndAddProperty(QString("AnimationImage%1").arg(i + 1), &TSkinGPBitmapProperty::ClassInfo)
                ->SetAsCreateGPBitmap(Solid(4, 4, colours[i]));
        e->CreateAndAddProperty("AnimationImage5", &TSkinGPBitmapProperty::ClassInfo)
            ->SetAsCreateGPBitmap(Solid(4, 4, 0)); // after the gap: not a frame
        Int(e, "AnimationInterval", 100);
        chain = std::make_unique<TSkinElementsHelper>("Busy", &storage);
    }
    void TearDown() override { FinalizeDabAnimator(); }
    std::unique_ptr<TAnimationDab> MakeDab() {
        auto d = std::make_unique<TAnimationDab>(&canvas.Canvas(), chain.get());
        d->OnGetRect = [] { return TRect(0, 0, 11, 11); };
        d->Update();
        return d;
    }
};

} // namespace

TEST_F(AnimationFixture, FramesAdvanceAtTheIntervalOnTheClockAndDrawCentred) {
    auto dab = MakeDab();
    EXPECT_EQ(dab->FrameCount(), 3);
    EXPECT_EQ(dab->Interval(), 100);
    canvas.Canvas().Brush().Color = clWhite;
    canvas.Canvas().FillRect(TRect(0, 0, 20, 20));
    dab->Draw();
    EXPECT_EQ(canvas.Canvas().Pixel(5, 5), clWhite) << "not animating: nothing drawn";
    dab->SetAnimating(true);
    EXPECT_TRUE(DabAnimator()->Running());
    struct Step {
        int advance, frame;
    } steps[] = {{90, 0}, {30, 1}, {90, 1}, {30, 2}, {120, 0}};
    for (const Step& s : steps) {
        clock.Advance(s.advance);
        EXPECT_EQ(dab->FrameIndex(), s.frame) << clock.NowMs();
    }
    dab->Draw();
    // A 4 x 4 frame in (0, 0, 11, 11) sits at ((11 - 4) div 2, ...) = (3, 3).
    EXPECT_EQ(canvas.Canvas().Pixel(3, 3), clRed);
    EXPECT_EQ(canvas.Canvas().Pixel(6, 6), clRed);
    EXPECT_EQ(canvas.Canvas().Pixel(2, 2), clWhite);
    EXPECT_EQ(canvas.Canvas().Pixel(7, 7), clWhite);
    dab->SetAnimating(false);
    clock.Advance(500);
    EXPECT_EQ(dab->FrameIndex(), 0);
    EXPECT_FALSE(DabAnimator()->Running()) << "the timer stops at a tick with no entry";
}

TEST_F(AnimationFixture, AHandlerThatFreesOrAddsDabsDuringATickIsSafe) {
    auto a = MakeDab(), b = MakeDab(), c = MakeDab();
    std::unique_ptr<TAnimationDab> added;
    // b's repaint frees a (visited after it, entries go from last to first) and starts a new dab.
    TControl control(nullptr);
    control.SetVisible(true);
    b->AnimatedControl = &control;
    b->OnRepaint = [&] {
        a.reset();
        if (!added) {
            added = MakeDab();
            added->SetAnimating(true);
        }
    };
    a->SetAnimating(true);
    b->SetAnimating(true);
    c->SetAnimating(true);
    clock.Advance(120);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b->FrameIndex(), 1);
    EXPECT_EQ(c->FrameIndex(), 1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->FrameIndex(), 0) << "a dab added during a tick waits for its interval";
    EXPECT_EQ(DabAnimator()->Count(), 3);
    clock.Advance(120);
    EXPECT_EQ(added->FrameIndex(), 1);
    // A dab freed while animating takes its entry with it.
    c.reset();
    EXPECT_EQ(DabAnimator()->Count(), 2);
    b->OnRepaint = nullptr;
    clock.Advance(120);
    EXPECT_EQ(b->FrameIndex(), 0);
}
