// main() of test programs that create widgets: a QApplication (offscreen in tests), then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test opens the person's browser: without a test's own hook or opener, addresses go to a
    // program that does nothing.
    if (qEnvironmentVariableIsEmpty("QUARN_URL_OPENER"))
        qputenv("QUARN_URL_OPENER", "/bin/true");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
