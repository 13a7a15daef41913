#include "app/program_main.h"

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
