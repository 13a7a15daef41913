// A program started for the person (a browser, the opener of addresses) is watched for a moment
// after its start: one that ends then with an error is written to the error log with its exit code
// or signal and its last words, and the program's handler hears of it; one that ends well, or only
// after the watch time, is not reported. Nothing waits on the calling thread.
#include "platform/platform_log.h"
#include "platform/processes.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

struct TReport {
    QString Source, Text;
};

// The process whose id the script wrote has been collected (a process that ended but was not
// collected yet still has its /proc entry).
bool Collected(const QString& pidFile) {
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = f.readAll().trimmed();
    return !pid.isEmpty() && !QFileInfo::exists("/proc/" + QString::fromLatin1(pid));
}

} // namespace

TEST(ProgramWatch, AProgramThatEndsAtOnceWithAnErrorIsLoggedWithItsWordsAndReported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<TReport> logged;
    std::vector<TProgramEndedAtOnce> reported;
    SetPlatformLogSink([&](const QString& source, const QString& text) { logged.push_back({source, text}); });
    SetProgramEndedAtOnceHandler([&](const TProgramEndedAtOnce& facts) { reported.push_back(facts); });
    SetProgramWatchMilliseconds(1500);

    const struct {
        const char* Name;
        const char* Script; // after it has written its process id
        bool Reported;
        int ExitCode, Signal;
        const char* Words; // the last lines it wrote, as reported
    } cases[] = {
        {"an error and exit code 1",
         "echo 'first line' >&2\necho 'Running as root without --no-sandbox is not supported.' >&2\nexit 1\n",
         true, 1, 0, "first line\nRunning as root without --no-sandbox is not supported."},
        {"ended by a signal, silent", "kill -TERM $$\n", true, 0, 15, ""},
        {"handed its work on and ended well", "echo 'Opening in existing browser session.' >&2\nexit 0\n",
         false, 0, 0, nullptr},
        {"an error only after the watch time", "sleep 3\necho late >&2\nexit 1\n", false, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        logged.clear();
        reported.clear();
        const QString script = dir.filePath(QString::fromLatin1(c.Name).replace(' ', '_') + ".sh");
        const QString pidFile = script + ".pid";
        {
            QFile f(script);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\n" + c.Script);
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QElapsedTimer call;
        call.start();
        ASSERT_TRUE(StartProgramWatched(script, {"http://example.org/a"}, dir.path(), "Test.Start"));
        EXPECT_LT(call.elapsed(), 1000) << "the start waited for the program";
        // The decision is made when the watch collects the process.
        ASSERT_TRUE(WaitFor([&] { return Collected(pidFile); }, std::chrono::seconds(30), true));
        WaitFor([&] { return !reported.empty(); }, std::chrono::milliseconds(c.Reported ? 10000 : 0), true);
        ASSERT_EQ(reported.size(), c.Reported ? 1u : 0u);
        ASSERT_EQ(logged.size(), c.Reported ? 1u : 0u);
        if (!c.Reported)
            continue;
        const TProgramEndedAtOnce& facts = reported.front();
        EXPECT_EQ(facts.Program, script);
        EXPECT_EQ(facts.Arguments, QStringList{"http://example.org/a"});
        EXPECT_EQ(facts.ExitCode, c.ExitCode);
        EXPECT_EQ(facts.Signal, c.Signal);
        EXPECT_EQ(facts.LastWords, QString::fromUtf8(c.Words));
        EXPECT_EQ(logged.front().Source, "Test.Start");
        const QString text = logged.front().Text;
        EXPECT_TRUE(text.contains(QFileInfo(script).fileName())) << text.toStdString();
        EXPECT_TRUE(
            text.contains(c.Signal ? QStringLiteral("by signal 15") : QStringLiteral("with exit code 1")))
            << text.toStdString();
        if (*c.Words)
            EXPECT_TRUE(text.contains("Running as root without --no-sandbox is not supported."))
                << text.toStdString();
    }
    // The program holds none of this process's files: a descriptor left open across programs is
    // not there in it.
    {
        const int held = ::open("/dev/null", O_RDONLY); // no close-on-exec
        ASSERT_GE(held, 3);
        const QString script = dir.filePath("files.sh");
        const QString pidFile = script + ".pid";
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nif [ -e /proc/$$/fd/" +
                QByteArray::number(held) + " ]; then echo held >&2; else echo free >&2; fi\nexit 3\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        reported.clear();
        ASSERT_TRUE(StartProgramWatched(script, {}, QString(), "Test.Start"));
        ASSERT_TRUE(WaitFor([&] { return !reported.empty(); }, std::chrono::seconds(30), true));
        EXPECT_EQ(reported.front().LastWords, "free");
        ::close(held);
        reported.clear();
    }
    // A program that cannot be started is refused at once, and nothing is watched.
    EXPECT_FALSE(StartProgramWatched(dir.filePath("missing"), {}, QString(), "Test.Start"));
    EXPECT_TRUE(reported.empty());
    SetProgramWatchMilliseconds(0);
    SetProgramEndedAtOnceHandler(nullptr);
    SetPlatformLogSink(nullptr);
}
