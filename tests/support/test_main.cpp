// main() of every test program that needs no widgets: a QCoreApplication for event loops and
// queued calls, then GoogleTest.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // No test opens the person's browser: without a test's own hook or opener, addresses go to a
    // program that does nothing.
    if (qEnvironmentVariableIsEmpty("QUARN_URL_OPENER"))
        qputenv("QUARN_URL_OPENER", "/bin/true");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
