// The lock beside a database file: who may share the file, who is kept out, what a holder that
// has gone leaves behind, and the holder text; then the room the engine's lock tables need.
#include "common/db/checker/db_check_analysis.h"
#include "common/db/db_file_lock.h"
#include "db_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const TLockFolderIdentity kHere{"host-a", "boot-1", "/run/user/1000/quarn-firebird"};
const TLockFolderIdentity kOtherFolder{"host-a", "boot-1", "/tmp/other-run/quarn-firebird"};
const TLockFolderIdentity kOtherHost{"host-b", "boot-1", "/run/user/1000/quarn-firebird"};
const TLockFolderIdentity kOtherBoot{"host-a", "boot-2", "/run/user/1000/quarn-firebird"};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QList<qint64> Pids(const TDatabaseLockText& text) {
    QList<qint64> pids;
    for (const TDatabaseLockHolder& h : text.Holders)
        pids << h.Pid;
    return pids;
}

} // namespace

// Each open of the lock file is its own holder (an open file description), as another process's
// would be.
TEST(DatabaseFileLock, AFileIsTakenSharedOrRefusedByTheLockFolderOfItsHolder) {
    enum class Before { Nothing, StaleTextOfAnotherFolder, HeldBy, HeldWithUnreadableText };
    struct Case {
        const char* name;
        Before before;
        TLockFolderIdentity holder;
        TDatabaseFileLock::TResult expected;
    };
    using R = TDatabaseFileLock::TResult;
    const Case cases[] = {
        {"no lock file yet", Before::Nothing, {}, R::Taken},
        {"a holder that ended left its text", Before::StaleTextOfAnotherFolder, kOtherFolder, R::Taken},
        {"held through another lock folder", Before::HeldBy, kOtherFolder, R::Refused},
        {"held through the same folder path on another host", Before::HeldBy, kOtherHost, R::Refused},
        {"held through the same folder in another boot", Before::HeldBy, kOtherBoot, R::Refused},
        {"held with a text that cannot be read", Before::HeldWithUnreadableText, kHere, R::Refused},
        {"held through the same lock folder", Before::HeldBy, kHere, R::Shared},
    };
    const qint64 firstPid = ::getpid(), secondPid = ::getppid(); // both alive
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = DatabaseLockPath(dir.filePath("qrn.fdb"));
        TDatabaseFileLock first(path);
        if (c.before == Before::StaleTextOfAnotherFolder)
            Write(path, FormatDatabaseLockText({c.holder, {{4242, "Quarnhive"}}}));
        if (c.before == Before::HeldBy || c.before == Before::HeldWithUnreadableText)
            ASSERT_EQ(first.Acquire(c.holder, {firstPid, "Quarnhive"}), R::Taken);
        if (c.before == Before::HeldWithUnreadableText)
            Write(path, "not a lock text\n");

        TDatabaseFileLock second(path);
        ASSERT_EQ(second.Acquire(kHere, {secondPid, "Quarnshift"}), c.expected);
        const std::optional<TDatabaseLockText> text = ParseDatabaseLockText(ReadAll(path));
        switch (c.expected) {
        case R::Taken:
            ASSERT_TRUE(text);
            EXPECT_EQ(text->LockFolder, kHere);
            EXPECT_EQ(Pids(*text), QList<qint64>{secondPid});
            break;
        case R::Shared:
            ASSERT_TRUE(text);
            EXPECT_EQ(Pids(*text), (QList<qint64>{firstPid, secondPid}));
            break;
        case R::Refused:
            EXPECT_FALSE(second.Held());
            if (c.before == Before::HeldBy) {
                EXPECT_EQ(second.Holder().LockFolder, c.holder);
                EXPECT_EQ(Pids(second.Holder()), QList<qint64>{firstPid});
                EXPECT_EQ(second.Holder().Holders.first().Program, "Quarnhive");
            } else {
                EXPECT_TRUE(second.Holder().Holders.isEmpty());
            }
            break;
        case R::Failed:
            break;
        }
    }
}

// A holder that leaves takes its line along; the file is free once the last one has gone.
TEST(DatabaseFileLock, TheFileIsFreeForAnotherFolderOnlyWhenEveryHolderHasGone) {
    QTemporaryDir dir;
    const QString path = DatabaseLockPath(dir.filePath("qrn.fdb"));
    TDatabaseFileLock manager(path), converter(path), elsewhere(path);
    ASSERT_EQ(manager.Acquire(kHere, {::getpid(), "Quarnhive"}), TDatabaseFileLock::TResult::Taken);
    ASSERT_EQ(converter.Acquire(kHere, {::getppid(), "Quarnshift"}), TDatabaseFileLock::TResult::Shared);

    manager.Release();
    EXPECT_EQ(elsewhere.Acquire(kOtherFolder, {1, "Quarnhive"}), TDatabaseFileLock::TResult::Refused);
    EXPECT_EQ(Pids(elsewhere.Holder()), QList<qint64>{::getppid()});

    converter.Release();
    EXPECT_EQ(elsewhere.Acquire(kOtherFolder, {1, "Quarnhive"}), TDatabaseFileLock::TResult::Taken);
}

TEST(DatabaseFileLock, HolderTextsAreReadBackOrRejected) {
    const TDatabaseLockText odd{{"host-a", "boot-1", "/home/a b/100%\nfolder"},
                                {{12, "Quarn hive"}, {13, ""}}};
    const std::optional<TDatabaseLockText> back = ParseDatabaseLockText(FormatDatabaseLockText(odd));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->LockFolder, odd.LockFolder);
    ASSERT_EQ(back->Holders.size(), 2);
    EXPECT_EQ(back->Holders[0].Program, "Quarn hive");
    EXPECT_EQ(back->Holders[1].Pid, 13);

    const QByteArray good = FormatDatabaseLockText({kHere, {{7, "Quarnhive"}}});
    struct Case {
        const char* name;
        QByteArray text;
        bool read;
        QList<qint64> pids;
    };
    const Case cases[] = {
        {"empty", "", false, {}},
        {"another file", "[Database]\n1=x\n", false, {}},
        {"cut short in a line", good.left(good.size() - 3), false, {}},
        {"no lock folder", "Quarn Favorites database lock\nhost=a\nholder=7 Quarnhive\n", false, {}},
        {"a holder line that names no process is left out",
         good + "holder=x Quarnhive\nholder=-5 Quarnhive\nholder=9\n",
         true,
         {7, 9}},
        {"unknown lines are left out", good + "later=1\n", true, {7}},
    };
    for (const Case& c : cases) {
        const std::optional<TDatabaseLockText> text = ParseDatabaseLockText(c.text);
        EXPECT_EQ(text.has_value(), c.read) << c.name;
        if (text)
            EXPECT_EQ(Pids(*text), c.pids) << c.name;
    }
}

// The program's own call: another lock folder's holder raises the refusal naming it; a holder of
// this process's lock folder shares the file.
TEST(DatabaseFileLock, ProgramsAreRefusedWithTheHolderOrShareTheirOwnFolder) {
    TempHome home;
    QTemporaryDir dir;
    const QString database = dir.filePath("qrn.fdb");
    {
        TDatabaseFileLock other(DatabaseLockPath(database));
        ASSERT_EQ(other.Acquire(kOtherFolder, {4321, "Quarnhive"}), TDatabaseFileLock::TResult::Taken);
        try {
            AcquireDatabaseLock(database, "Quarnhive");
            FAIL() << "not refused";
        } catch (const EDBInUse& e) {
            EXPECT_EQ(e.HolderPid(), 4321);
            EXPECT_EQ(e.HolderHost(), "host-a");
            EXPECT_EQ(e.HolderProgram(), "Quarnhive");
            EXPECT_TRUE(e.Message().contains("4321")) << e.Message().toStdString();
        }
        // Reached through a symbolic link, the file is the same file.
        QFile(database).open(QIODevice::WriteOnly);
        const QString link = dir.filePath("link.fdb");
        ASSERT_TRUE(QFile::link(database, link));
        EXPECT_THROW(AcquireDatabaseLock(link, "Quarnhive"), EDBInUse);
    }
    TDatabaseFileLock sameFolder(DatabaseLockPath(database));
    ASSERT_EQ(sameFolder.Acquire(ThisLockFolderIdentity(), {::getppid(), "Quarnshift"}),
              TDatabaseFileLock::TResult::Taken);
    EXPECT_NO_THROW(AcquireDatabaseLock(database, "Quarnhive"));
    const std::optional<TDatabaseLockText> text = ParseDatabaseLockText(ReadAll(DatabaseLockPath(database)));
    ASSERT_TRUE(text);
    EXPECT_EQ(Pids(*text), (QList<qint64>{::getppid(), ::getpid()}));
    ReleaseDatabaseLock(database);
    sameFolder.Release();
}

// The engine's lock tables get their blocks, and a folder without room for them is refused
// before any table is mapped.
TEST(DatabaseLockFolderRoom, TablesAreBackedAndAFullFolderIsRefused) {
    QTemporaryDir dir;
    EXPECT_EQ(LockTablesRoomNeeded(dir.path()), LockTablesRoom);
    const QString table = dir.filePath("fb_lock_test");
    {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(1024 * 1024)); // sparse, as the engine's ftruncate leaves it
    }
    QString why;
    ASSERT_TRUE(BackLockTables(dir.path(), &why)) << why.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(table).constData(), &st), 0);
    EXPECT_GE(qint64(st.st_blocks) * 512, st.st_size);
    EXPECT_EQ(LockTablesRoomNeeded(dir.path()), LockTablesRoom - 1024 * 1024);

    // A small file system filled up.
    QTemporaryDir small;
    if (::mount("tmpfs", QFile::encodeName(small.path()).constData(), "tmpfs", 0, "size=2m,mode=0700") != 0)
        GTEST_SKIP() << "a small file system cannot be made here (mount needs root)";
    struct Unmount {
        QString Path;
        ~Unmount() { ::umount2(QFile::encodeName(Path).constData(), MNT_DETACH); }
    } unmount{small.path()};
    {
        QFile filler(small.filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    try {
        EnsureLockFolderRoom(small.path());
        ADD_FAILURE() << "a full folder was not refused";
    } catch (const EDBLockFolderFull& e) {
        EXPECT_EQ(e.Folder(), small.path());
        EXPECT_EQ(e.RoomNeeded(), LockTablesRoom);
    }
    {
        QFile sparse(small.filePath("fb_event_test"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(512 * 1024));
    }
    EXPECT_FALSE(BackLockTables(small.path(), &why));
    EXPECT_TRUE(why.contains("fb_event_test")) << why.toStdString();
}

// A check whose engine meets a full lock folder says "not checked, no room", never "damaged".
TEST(DatabaseLockFolderRoom, AFullFolderMetByTheCheckIsNoRoomNotDamage) {
    const EDBLockFolderFull full("/run/user/1000/quarn-firebird", LockTablesRoom, "0 bytes are free");
    const TDatabaseCheckResult result = ClassifyEngineFailure(full.StatusCodes().data(), full.Message());
    EXPECT_EQ(result.Kind, TDatabaseCheckResult::dcNotChecked);
    EXPECT_EQ(result.Why, TNotCheckedWhy::ncNoRoom);
}
