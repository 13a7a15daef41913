// The Quarnhive program started as real processes: a second start wakes the running instance, a
// start with the exit switch ends it.
#include "platform/broadcast.h"
#include "platform/file_utils.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

struct QuarnhiveRun : ::testing::Test {
    void SetUp() override {
        opened = home.file("opened.txt");
        const QString script = home.file("opener.sh");
        ASSERT_TRUE(WriteFileAtomically(
            script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(opened) + "'\n",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QUARN_URL_OPENER", script);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM"); // the program must choose the offscreen platform itself
    }
    void TearDown() override {
        for (QProcess* p : running)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        qDeleteAll(running);
    }
    QProcess* Start(const QString& program, const QStringList& args) {
        auto* p = new QProcess;
        running.append(p);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // Runs a short-lived start to its end; its exit code.
    int RunToEnd(const QString& program, const QStringList& args) {
        QProcess* p = Start(program, args);
        EXPECT_TRUE(p->waitForFinished(30000));
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    bool Listening(QProcess* p) {
        return QFileInfo::exists(BroadcastFolder() + "/" + QString::number(p->processId()) + ".sock");
    }
    QString OpenedText() {
        const auto bytes = ReadWholeFile(opened);
        return bytes ? QString::fromUtf8(*bytes) : QString();
    }

    TempHome home;
    QString opened;
    QProcessEnvironment env;
    QList<QProcess*> running;
};

} // namespace

TEST_F(QuarnhiveRun, ASecondStartWakesTheFirstAndAnExitStartEndsIt) {
    // The exit switch with nothing running ends at once.
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"/EXIT"}), 0);

    QProcess* first = Start(QUARNHIVE_PROGRAM, {});
    const QString firstSocket = BroadcastFolder() + "/" + QString::number(first->processId()) + ".sock";
    ASSERT_TRUE(WaitFor([&] { return Listening(first) || first->state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(first->state(), QProcess::Running) << "the first instance ended by itself";

    // A second start ends by itself and makes the first open its page.
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {}), 0);
    EXPECT_TRUE(WaitFor([&] { return OpenedText().contains("http://127.0.0.1:8998/"); }, 120000))
        << OpenedText().toStdString();
    EXPECT_EQ(OpenedText().count('\n'), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    // A copy under another file name is another program: it runs beside the first.
    const QString copy = home.file("QuarnhiveCopy");
    ASSERT_TRUE(QFile::link(QUARNHIVE_PROGRAM, copy));
    QProcess* other = Start(copy, {});
    ASSERT_TRUE(WaitFor([&] { return Listening(other) || other->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(other->state(), QProcess::Running);

    // A start with the exit switch ends every running instance, and itself.
    EXPECT_EQ(RunToEnd(QUARNHIVE_PROGRAM, {"--please-Exit-now"}), 0);
    ASSERT_TRUE(first->waitForFinished(120000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    ASSERT_TRUE(other->waitForFinished(120000));
    EXPECT_EQ(other->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(firstSocket)); // the socket went with the program
}
