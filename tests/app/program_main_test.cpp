#include "app/program_main.h"
#include "skin/skin_render.h"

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

TEST(ProgramMain, SkinStartUpFillsTheRenderPoolOnceBeforeAnyForm) {
    ASSERT_EQ(SkinRenderPool(), nullptr);
    InitializeSkinEngine();
    ASSERT_NE(SkinRenderPool(), nullptr);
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
    InitializeSkinEngine();
    EXPECT_EQ(SkinRenderPool()->Count(), count) << "a second start-up registers nothing twice";
    FinalizeSkinEngine();
    EXPECT_EQ(SkinRenderPool(), nullptr);
}
