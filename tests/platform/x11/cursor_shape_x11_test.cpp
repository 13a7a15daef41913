// The pointer's picture as a real X server hands it out.
#include "platform/cursor_shape.h"

#include <gtest/gtest.h>

TEST(CursorShapeX11, TheCurrentCursorsMarginIsReadFromTheServer) {
    // The server's default pointer (the root window's) reaches below its hot spot, but not by
    // more than its own height.
    const int margin = CurrentCursorMargin();
    EXPECT_GT(margin, 0);
    EXPECT_LE(margin, 256);
}
