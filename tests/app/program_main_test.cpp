#include "app/program_main.h"
#include "skin/animation_dab.h"
#include "skin/skin_forms.h"
#include "skin/skin_render.h"
#include "views/fav_drag_drop.h"
#include "views/shared_objects.h"

#include <gtest/gtest.h>

TEST(ProgramMain, TheExitSwitchIsASubstringOfAnyLowerCasedArgument) {
    const struct {
        QStringList args;
        bool exit;
    } cases[] = {
        {{}, false},
        {{"exit"}, true},
        {{"/EXIT"}, true},
        {{"-Exiting"}, true},
        {{"foo", "preEXITpost"}, true},
        {{"ex it", "exi"}, false},
        {{"/minimized"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasExitSwitch(c.args), c.exit) << c.args.join(' ').toStdString();
}

// The exit deadline is only ever made longer by the environment (a run under valgrind), and
// within its bound.
TEST(ProgramMain, TheExitDeadlineFromTheEnvironmentIsNeverShorterThanTheProgramsOwn) {
    const struct {
        const char* value; // null: unset
        int ms;
    } cases[] = {
        {nullptr, ExitDeadlineMs},       {"60000", 60000},       {"1000", ExitDeadlineMs},
        {"0", ExitDeadlineMs},           {"-5", ExitDeadlineMs}, {"soon", ExitDeadlineMs},
        {"99999999", MaxExitDeadlineMs},
    };
    for (const auto& c : cases) {
        if (c.value)
            qputenv("QUARN_EXIT_DEADLINE_MS", c.value);
        else
            qunsetenv("QUARN_EXIT_DEADLINE_MS");
        EXPECT_EQ(ExitDeadlineFromEnvironment(), c.ms) << (c.value ? c.value : "unset");
    }
    qunsetenv("QUARN_EXIT_DEADLINE_MS");
}

TEST(ProgramMain, StartUpMakesEverySharedObjectOnceBeforeAnyForm) {
    ASSERT_EQ(SkinRenderPool(), nullptr);
    ASSERT_EQ(DragDropObject(), nullptr);
    ASSERT_EQ(DabAnimator(), nullptr);
    InitializeSharedObjects();
    ASSERT_NE(SkinRenderPool(), nullptr);
    // Without these, drags of favorites and the capture animation of pending tiles do nothing.
    TDragDropObject* drag = DragDropObject();
    TDabAnimator* animator = DabAnimator();
    TSkinGlassFormPool* glass = SkinGlassFormPool();
    EXPECT_NE(drag, nullptr);
    EXPECT_NE(animator, nullptr);
    EXPECT_NE(glass, nullptr);
    for (const char* name : {"ClassicRender",
                             "GradientRender",
                             "ImageRender",
                             "GPImageRender",
                             "XPRender",
                             "XPUserButtonRender",
                             "ClassicUserButtonRender",
                             "ClassicPowerButtonRender",
                             "GlyphOnlyButtonRender",
                             "HorizTileRender",
                             "ClassicPageControllerRender",
                             "XPPageControllerRender",
                             "DrawPageControllerRender",
                             "SplitterRender",
                             "ClassicThumbnailControlRender",
                             "HotXPRender",
                             "NavigationBarRender",
                             "ThumbnailStackRender",
                             "ThumbnailLineRender",
                             "ClassicThumbnailFolderRender",
                             "ChildFolderControlRender"})
        EXPECT_GE(SkinRenderPool()->IndexOf(QLatin1String(name)), 0) << name;
    const int count = SkinRenderPool()->Count();
    InitializeSharedObjects();
    EXPECT_EQ(SkinRenderPool()->Count(), count) << "a second start-up registers nothing twice";
    EXPECT_EQ(DragDropObject(), drag) << "nor makes any object again";
    EXPECT_EQ(DabAnimator(), animator);
    EXPECT_EQ(SkinGlassFormPool(), glass);
    FinalizeSharedObjects();
    EXPECT_EQ(SkinRenderPool(), nullptr);
    EXPECT_EQ(DragDropObject(), nullptr);
    EXPECT_EQ(DabAnimator(), nullptr);
    EXPECT_EQ(SkinGlassFormPool(), nullptr);
}
