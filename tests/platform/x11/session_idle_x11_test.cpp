// The session's input idleness as the X server counts it: input into another program counts, and
// a display that cannot be reached gives no count.
#include "platform/session_idle.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(SessionIdleClock, CountsTheInputOfEveryProgramOfTheSession) {
    TSessionIdleClock clock;
    ASSERT_TRUE(clock.Available());
    const qint64 first = clock.IdleMilliseconds();
    ASSERT_GE(first, 0);
    // Nobody types: the count grows.
    ASSERT_TRUE(WaitFor([&] { return clock.IdleMilliseconds() >= first + 1500; }, 30000));

    // Another program moves the pointer (xdotool, through the X server's test extension).
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    QElapsedTimer sinceInput;
    sinceInput.start();
    ASSERT_EQ(
        QProcess::execute(xdotool, {QStringLiteral("mousemove"), QStringLiteral("17"), QStringLiteral("23")}),
        0);
    // Counted from that input, not from before it (then it would be 1500 ms more).
    const qint64 after = clock.IdleMilliseconds();
    EXPECT_GE(after, 0);
    EXPECT_LT(after, sinceInput.elapsed() + 1000);

    // A display that does not exist: no count.
    TSessionIdleClock nowhere(QStringLiteral(":9876"));
    EXPECT_FALSE(nowhere.Available());
    EXPECT_EQ(nowhere.IdleMilliseconds(), -1);
}
