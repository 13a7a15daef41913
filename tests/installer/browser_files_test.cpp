// The file helpers of the browser steps: finding the program that holds a profile's lock, and
// replacing files and folders so that a failure leaves the old ones intact.
#include "browser_test_files.h"
#include "installer/browser_files.h"
#include "support/program_processes.h"
#include "support/temp_home.h"

#include <QProcess>

#include <climits>
#include <gtest/gtest.h>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace rigtest;

TEST(BrowserFiles, RunningBrowserFoundThroughItsProfileLock) {
    TempHome home;
    QProcess sleeper;
    sleeper.start("sleep", {"300"});
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString pid = QString::number(sleeper.processId());
    QProcess ended;
    ended.start("true");
    ASSERT_TRUE(ended.waitForFinished());
    const QString gone = QString::number(ended.processId());
    ASSERT_TRUE(WriteBytes(home.file("plain-file"), "host-" + pid.toUtf8()));
    // The same program run by another user (a lock's id may name one after the browser ended).
    const QString otherUser = proctest::OtherUserMissing();
    const proctest::TProgramFolder programs;
    std::optional<proctest::TSleeper> othersSleep;
    if (otherUser.isEmpty()) {
        othersSleep.emplace(programs.Copy("bin/sleep"), true);
        ASSERT_NE(othersSleep->Pid(), 0);
    }
    const QString othersPid = othersSleep ? QString::number(othersSleep->Pid()) : QString();
    // Chrome's lock names the machine: only this machine's counts, as for the bookmark stores.
    char hostName[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
    const QString host = QString::fromLocal8Bit(hostName);
    struct TCase {
        const char* Name;
        const char* Link; // the lock link's name: Chrome's "SingletonLock", Firefox's "lock"
        QString Target;   // of the lock link; empty for the plain file
        QStringList Names;
        QString Expected;
        bool OtherUser = false;
    };
    const TCase cases[] = {
        {"Chrome's SingletonLock", "SingletonLock", host + "-" + pid, {"chromium", "sleep"}, "sleep"},
        {"Firefox's lock", "lock", "127.0.0.1:+" + pid, {"sleep"}, "sleep"},
        {"Firefox's lock of another address", "lock", "192.0.2.7:+" + pid, {"sleep"}, "sleep"},
        {"Chrome's lock of another machine", "SingletonLock", "otherhost-" + pid, {"sleep"}, ""},
        {"another machine whose name holds dashes", "SingletonLock", "my-" + host + "-" + pid, {"sleep"}, ""},
        {"another program holds it", "SingletonLock", host + "-" + pid, {"chromium"}, ""},
        {"a stale lock", "SingletonLock", host + "-" + gone, {"true", "sleep"}, ""},
        {"no number", "SingletonLock", host + "-", {"sleep"}, ""},
        {"a plain file", "", "", {"sleep"}, ""},
        {"the program of another user holds it",
         "SingletonLock",
         host + "-" + othersPid,
         {"sleep"},
         "",
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (proctest::NotTried(c.Name, c.OtherUser, otherUser))
            continue;
        QString lock = home.file("plain-file");
        if (!c.Target.isEmpty()) {
            lock = home.file(c.Link);
            QFile::remove(lock);
            ASSERT_TRUE(QFile::link(c.Target, lock));
        }
        EXPECT_EQ(FindRunningProgram(c.Names, {home.file("missing-lock"), lock}), c.Expected);
    }
    sleeper.kill();
    sleeper.waitForFinished();
}

TEST(BrowserFiles, FailedReplacementsKeepTheOldContent) {
    TempHome home;
    {
        SCOPED_TRACE("a file keeps its permissions and leaves no temporary file");
        const QString file = home.file("a/Preferences");
        ASSERT_TRUE(WriteBytes(file, "old"));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(WriteFileReplacing(file, "new"));
        EXPECT_EQ(ReadBytes(file), QByteArray("new"));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(QDir(home.file("a")).entryList(QDir::Files | QDir::Hidden), QStringList{"Preferences"});
    }
    {
        SCOPED_TRACE("a folder in the file's place stays");
        ASSERT_TRUE(WriteBytes(home.file("b/Preferences/inner"), "inner"));
        EXPECT_FALSE(WriteFileReplacing(home.file("b/Preferences"), "new"));
        EXPECT_EQ(ReadBytes(home.file("b/Preferences/inner")), QByteArray("inner"));
        EXPECT_EQ(QDir(home.file("b")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"Preferences"});
    }
    {
        SCOPED_TRACE("a folder is replaced whole, or not at all");
        ASSERT_TRUE(WriteBytes(home.file("src/x/one"), "1"));
        ASSERT_TRUE(WriteBytes(home.file("dst/ext/stale"), "stale"));
        EXPECT_TRUE(CopyFolderReplacing(home.file("src"), home.file("dst/ext")));
        EXPECT_EQ(Snapshot(home.file("dst")),
                  (QMap<QString, QByteArray>{{"ext", "<dir>"}, {"ext/x", "<dir>"}, {"ext/x/one", "1"}}));
        EXPECT_FALSE(CopyFolderReplacing(home.file("missing"), home.file("dst/ext")));
        EXPECT_EQ(ReadBytes(home.file("dst/ext/x/one")), QByteArray("1"));
    }
    {
        SCOPED_TRACE("removing a link leaves what it points at");
        ASSERT_TRUE(WriteBytes(home.file("precious/file"), "keep"));
        ASSERT_TRUE(QFile::link(home.file("precious"), home.file("link")));
        EXPECT_TRUE(RemovePathExactly(home.file("link")));
        EXPECT_FALSE(QFileInfo(home.file("link")).isSymLink());
        EXPECT_EQ(ReadBytes(home.file("precious/file")), QByteArray("keep"));
    }
}
