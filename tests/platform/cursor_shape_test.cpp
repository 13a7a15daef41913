#include "platform/cursor_shape.h"

#include <gtest/gtest.h>
#include <vector>

TEST(CursorShape, TheMarginEndsAtTheLastVisibleRowBelowTheHotSpot) {
    // A 4 x 6 picture with visible pixels in the rows listed.
    auto picture = [](std::initializer_list<int> rows) {
        std::vector<uint32_t> argb(4 * 6, 0x00FFFFFFu); // transparent white
        for (int r : rows)
            argb[size_t(r) * 4 + 1] = 0xFF000000u;
        return argb;
    };
    struct Case {
        std::vector<uint32_t> argb;
        int hotY, want;
    } cases[] = {
        {picture({0, 1, 2, 3, 4, 5}), 0, 6},
        {picture({0, 1, 2}), 0, 3}, // transparent rows at the bottom do not count
        {picture({0, 1, 2}), 1, 2}, // counted from the hot spot
        {picture({0, 1, 2}), 5, 0}, // a hot spot below the picture gives no margin
        {picture({}), 0, 0},        // nothing visible
        {picture({4}), 2, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CursorMarginFromImage(4, 6, c.hotY, c.argb.data()), c.want) << c.hotY;
    // A half-transparent pixel is visible.
    std::vector<uint32_t> faint(4 * 6, 0);
    faint[5 * 4] = 0x01000000u;
    EXPECT_EQ(CursorMarginFromImage(4, 6, 0, faint.data()), 6);
    EXPECT_EQ(CursorMarginFromImage(0, 6, 0, faint.data()), 0);
    EXPECT_EQ(CursorMarginFromImage(4, 6, 0, nullptr), 0);
}
