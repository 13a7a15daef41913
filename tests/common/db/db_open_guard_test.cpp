// Damaged database files: the field reads refuse a stored length larger than the column, and the
// guarded open checks a copy of the file in a child process first, within bounds set by the file,
// so neither damaged fixture can take the process down, and the file is kept byte for byte; only
// a check that found the file sound opens it. The check is left out for a file that
// is as the program left it at its clean close.
#include "common/db/db_open_guard.h"
#include "db_test_support.h"
#include "platform/file_utils.h"
#include "support/damaged_db_fixtures.h"
#include "support/processor_hog.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <ibase.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

// The folders of checks beside the files in folder (none once every check has ended).
QStringList CheckFolders(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".*.check-*")}, QDir::Dirs | QDir::Hidden);
}

// Reads every text column of every row of the table, as a careless reader would.
void ReadAllText(TFBDatabase& db, const QString& table) {
    TFBTransaction tr(&db, TFBTransactionKind::tkReadOnlyCommitted);
    tr.StartTransaction();
    TFBQuery q(&db, &tr);
    q.SetSQLText(QStringLiteral("select * from ") + table);
    for (q.ExecQuery(); !q.Eof(); q.Next())
        for (int i = 0; i < q.FieldCount(); ++i)
            (void)q.Field(i).AsString();
}

// The relation ID of the table named table in the database at path.
int TableId(const QString& path, const QString& table) {
    TFBDatabase db;
    db.SetDatabaseName(path);
    db.Connect();
    TFBTransaction tr(&db, TFBTransactionKind::tkReadOnlyCommitted);
    tr.StartTransaction();
    TFBQuery q(&db, &tr);
    q.SetSQLText(QStringLiteral("select RDB$RELATION_ID from RDB$RELATIONS where RDB$RELATION_NAME = '%1'")
                     .arg(table));
    q.ExecQuery();
    return q.Field(0).AsInteger();
}

// One indexed table T of 3,000 rows: data pages and index leaf pages to damage.
QString IndexedTableScript() {
    return QStringLiteral("create table T (NAME varchar(60));\n"
                          "create index T_NAME on T (NAME);\n"
                          "set term ^ ;\n"
                          "execute block as declare i integer = 0; begin while (i < 3000) do begin "
                          "insert into T values ('row number ' || :i || ' of the table'); i = i + 1; "
                          "end end^\n"
                          "set term ; ^\n"
                          "commit;\n");
}

} // namespace

// Checks of damaged copies of one sound database.
class DbCheckTest : public DbTest {
protected:
    // A sound database, sound.fdb, with the indexed table T (IndexedTableScript): its path, and
    // T's relation ID in tableT.
    QString SoundIndexedDb(int& tableT) {
        {
            TFBDatabase db;
            CreateDb(db, IndexedTableScript(), QStringLiteral("sound.fdb"));
        }
        const QString path = DbPath(QStringLiteral("sound.fdb"));
        tableT = TableId(path, "T");
        return path;
    }
    // A copy of sound, damaged.fdb, with the damage made in it; empty, with a failure added, when
    // it could not be made.
    QString DamagedCopy(const QString& sound, TFavDbDamage damage, int tableT) {
        const QString damaged = DbPath(QStringLiteral("damaged.fdb"));
        QFile::remove(damaged);
        QString error;
        if (!QFile::copy(sound, damaged)) {
            ADD_FAILURE() << "no copy of " << sound.toStdString();
            return {};
        }
        if (!DamageFavoritesDatabase(damaged, damage, tableT, &error)) {
            ADD_FAILURE() << error.toStdString();
            return {};
        }
        return damaged;
    }
};

TEST_F(DbTest, AStoredTextLengthLargerThanItsColumnIsAnErrorNamingTheColumn) {
    const QString path = DbPath(QStringLiteral("conv.fdb"));
    QString error;
    ASSERT_TRUE(ExtractDamagedDatabase(QStringLiteral("text-length-overread"), path, &error))
        << error.toStdString();
    TFBDatabase db;
    db.SetDatabaseName(path);
    db.Connect(); // this file attaches; only one row's text is damaged
    try {
        ReadAllText(db, QStringLiteral("CONV_BOOKMARKS"));
        FAIL() << "the damaged row was read";
    } catch (const EFBError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("damaged"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("CONV_BOOKMARKS."))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("65281"))) << e.Message().toStdString();
    }
}

TEST_F(DbTest, DamagedFilesAreReportedByTheCheckerAndKeptWithoutBeingOpened) {
    for (const QString& name : DamagedDatabaseFixtures()) {
        SCOPED_TRACE(name.toStdString());
        const QString path = DbPath(name + QStringLiteral(".fdb"));
        ASSERT_TRUE(ExtractDamagedDatabase(name, path));
        const std::optional<QByteArray> bytes = ReadWholeFile(path);
        ASSERT_TRUE(bytes);

        const TDatabaseCheckResult check = CheckDatabaseInChild(path);
        EXPECT_EQ(check.Kind, TDatabaseCheckResult::dcDamaged) << check.Reason.toStdString();
        EXPECT_FALSE(check.Reason.isEmpty());
        EXPECT_FALSE(check.Reason.contains(QStringLiteral(".check-"))) << check.Reason.toStdString();
        EXPECT_EQ(ReadWholeFile(path), bytes) << "the check changed the file";

        bool opened = false;
        try {
            GuardedDatabaseOpen(path, QStringLiteral("test"), [&] { opened = true; }).End();
            ADD_FAILURE() << "a damaged file was opened";
        } catch (const EDBDamaged& e) {
            EXPECT_EQ(e.Path(), path);
            EXPECT_TRUE(e.Message().contains(path));
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(ReadWholeFile(path), bytes) << "the guarded open changed the file";
        EXPECT_FALSE(QFileInfo::exists(DatabaseOpenMarkerPath(path)));
        EXPECT_EQ(CheckFolders(Home.path()), QStringList());
    }
}

TEST_F(DbTest, TheCheckIsLeftOutOnlyForAFileUnchangedSinceTheProgramsCleanClose) {
    // The checker is a probe that records the file it was given and finds it sound.
    const QString probe = Home.file(QStringLiteral("probe.sh"));
    const QString given = Home.file(QStringLiteral("given.txt"));
    ASSERT_TRUE(
        WriteFileAtomically(probe,
                            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(given) +
                                "'\necho 'QuarnDBCheck: sound'\n",
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const auto checkedFiles = [&] {
        const std::optional<QByteArray> text = ReadWholeFile(given);
        return text ? QString::fromUtf8(*text).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    };
    {
        TFBDatabase db;
        CreateDb(db, QStringLiteral("create table T (NAME varchar(10));"), QStringLiteral("sound.fdb"));
    }
    const QString sound = DbPath(QStringLiteral("sound.fdb"));
    const auto setModified = [](const QString& path, timespec modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, modified};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    };
    const auto rewriteStamp = [](const QString& path, const QByteArray& from, const QByteArray& to) {
        std::optional<QByteArray> text = ReadWholeFile(DatabaseCloseStampPath(path));
        return text && text->contains(from) &&
               WriteFileAtomically(DatabaseCloseStampPath(path), text->replace(from, to));
    };
    struct TCase {
        const char* Name;
        std::function<bool(const QString& path)> Change; // after the clean close
        bool Checked;
    };
    const TCase cases[] = {
        {"unchanged since the clean close", [](const QString&) { return true; }, false},
        {"never closed cleanly",
         [](const QString& path) { return QFile::remove(DatabaseCloseStampPath(path)); }, true},
        {"touched",
         [&](const QString& path) {
             return setModified(path, {1000000000, 0});
         },
         true},
        {"touched and set back to its time to the nanosecond",
         [&](const QString& path) {
             struct stat st {};
             return ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
                    setModified(path, {1000000000, 0}) && setModified(path, st.st_mtim);
         },
         true},
        {"grown",
         [](const QString& path) {
             QFile f(path);
             return f.open(QIODevice::Append) && f.write(QByteArray(16384, 0)) == 16384;
         },
         true},
        {"replaced by a copy",
         [](const QString& path) {
             return QFile::copy(path, path + QStringLiteral(".new")) &&
                    ::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                             QFile::encodeName(path).constData()) == 0;
         },
         true},
        {"closed by another version of the program",
         [&](const QString& path) {
             return rewriteStamp(path, "program " QUARN_VERSION_STRING, "program 0.0.1");
         },
         true},
        {"a stamp that cannot be read",
         [](const QString& path) { return WriteFileAtomically(DatabaseCloseStampPath(path), "\x01\x02"); },
         true},
        {"an open that did not finish",
         [](const QString& path) { return WriteFileAtomically(DatabaseOpenMarkerPath(path), {}); }, true},
    };
    SetDatabaseCheckerProgram(probe);
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = DbPath(QStringLiteral("case%1.fdb").arg(++n));
        ASSERT_TRUE(QFile::copy(sound, path));
        QString error;
        ASSERT_TRUE(RecordDatabaseCleanClose(path, &error)) << error.toStdString();
        EXPECT_EQ(QFileInfo(DatabaseCloseStampPath(path)).permissions() & 0x0077, 0)
            << "the stamp is private";
        ASSERT_TRUE(c.Change(path));
        const std::optional<QByteArray> bytes = ReadWholeFile(path);
        const int before = int(checkedFiles().size());
        bool opened = false;
        GuardedDatabaseOpen(path, QStringLiteral("test"), [&] { opened = true; }).End();
        EXPECT_TRUE(opened);
        const QStringList files = checkedFiles();
        ASSERT_EQ(files.size(), before + (c.Checked ? 1 : 0));
        if (c.Checked) {
            // The checker was given a copy in a private folder beside the file, gone afterwards.
            EXPECT_NE(files.last(), path);
            EXPECT_TRUE(files.last().startsWith(Home.path() + QStringLiteral("/.case")))
                << files.last().toStdString();
            EXPECT_FALSE(QFileInfo::exists(files.last()));
        }
        EXPECT_EQ(ReadWholeFile(path), bytes);
        // The file is the program's now: a start after a crash from here on checks it.
        EXPECT_FALSE(QFileInfo::exists(DatabaseCloseStampPath(path)));
        EXPECT_FALSE(DatabaseUnchangedSinceCleanClose(path));
    }
    SetDatabaseCheckerProgram(QString());
    EXPECT_EQ(CheckFolders(Home.path()), QStringList());

    // No stamp while a connection is still attached: the engine may write to the file until it
    // detaches.
    const QString path = DbPath(QStringLiteral("attached.fdb"));
    ASSERT_TRUE(QFile::copy(sound, path));
    {
        TFBDatabase db;
        db.SetDatabaseName(path);
        db.Connect();
        QString error;
        EXPECT_FALSE(RecordDatabaseCleanClose(path, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("still open"))) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(DatabaseCloseStampPath(path)));
    }
    EXPECT_TRUE(RecordDatabaseCleanClose(path));
    EXPECT_TRUE(DatabaseUnchangedSinceCleanClose(path));
}

TEST_F(DbTest, ASoundFileIsCheckedAsItIsAndKeptByteForByte) {
    {
        TFBDatabase db;
        CreateDb(db,
                 QStringLiteral("create table T (NAME varchar(10)); insert into T values ('abc'); commit;"));
    }
    const QString path = DbPath();
    const std::optional<QByteArray> bytes = ReadWholeFile(path);
    ASSERT_TRUE(bytes);
    // A check folder that a killed check left behind goes with the next check.
    const QString left = Home.file(QStringLiteral(".test.fdb.check-999999999-abcdef"));
    ASSERT_TRUE(QDir().mkpath(left));
    const TDatabaseCheckResult check = CheckDatabaseInChild(path);
    EXPECT_EQ(check.Kind, TDatabaseCheckResult::dcSound) << check.Reason.toStdString();
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_EQ(CheckFolders(Home.path()), QStringList());
}

TEST_F(DbTest, TheOpenMarkerLivesAsLongAsTheOpenAndOnlyASoundCheckOpensTheFile) {
    // A sound file, with and without a marker that an open which did not finish left behind, and
    // with the checker missing: a file that could not be checked is never opened, and an earlier
    // marker stays then.
    struct TCase {
        const char* Name;
        bool MarkerLeft;
        bool CheckerMissing;
        bool Opens;
    };
    const TCase cases[] = {
        {"sound", false, false, true},
        {"after an unfinished open", true, false, true},
        {"checker missing", false, true, false},
        {"checker missing after an unfinished open", true, true, false},
    };
    {
        TFBDatabase db;
        CreateDb(db, QStringLiteral("create table T (NAME varchar(10));"));
        db.DefaultTransaction()->StartTransaction();
        db.ExecuteImmediate(QStringLiteral("insert into T values ('abc')"));
        db.DefaultTransaction()->Commit();
    }
    const QString path = DbPath();
    const QString marker = DatabaseOpenMarkerPath(path);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.MarkerLeft) {
            QFile f(marker);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        if (c.CheckerMissing)
            SetDatabaseCheckerProgram(Home.file(QStringLiteral("no-such-checker")));
        const std::optional<QByteArray> bytes = ReadWholeFile(path);
        bool markerDuringOpen = false;
        bool opened = false;
        try {
            TDatabaseOpen open = GuardedDatabaseOpen(path, QStringLiteral("test"), [&] {
                markerDuringOpen = QFileInfo::exists(marker);
                TFBDatabase db;
                db.SetDatabaseName(path);
                db.Connect();
                opened = true;
            });
            EXPECT_TRUE(open.Active());
            EXPECT_TRUE(QFileInfo::exists(marker)) << "the open ended before its holder ended it";
        } catch (const EDBRefused& e) {
            EXPECT_EQ(e.Refusal(), TDatabaseRefusal::drNotChecked);
            EXPECT_EQ(e.NotCheckedWhy(), TNotCheckedWhy::ncChecker);
            EXPECT_EQ(ReadWholeFile(path), bytes);
        }
        SetDatabaseCheckerProgram(QString());
        EXPECT_EQ(opened, c.Opens);
        EXPECT_EQ(markerDuringOpen, c.Opens);
        // Gone with the open; an earlier one stays when the file was refused.
        EXPECT_EQ(QFileInfo::exists(marker), c.MarkerLeft && !c.Opens);
        QFile::remove(marker);
    }
    // An open that fails without ending the process passes its error on and leaves no marker.
    EXPECT_THROW(
        (void)GuardedDatabaseOpen(path, QStringLiteral("test"), [] { throw EFBError(QStringLiteral("no")); }),
        EFBError);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // A holder that goes on using the file keeps the marker until it ends the open, however it ends
    // it; the open moves with its holder.
    {
        TDatabaseOpen held;
        {
            TDatabaseOpen open = GuardedDatabaseOpen(path, QStringLiteral("test"), [] {});
            held = std::move(open);
        }
        EXPECT_TRUE(QFileInfo::exists(marker));
        // The same file opened again by the same holder: the marker is the new open's.
        held = GuardedDatabaseOpen(path, QStringLiteral("test"), [] {});
        EXPECT_TRUE(QFileInfo::exists(marker));
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
    TDatabaseOpen open = GuardedDatabaseOpen(path, QStringLiteral("test"), [] {});
    open.End();
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// How a failure of the engine's verifying attach is taken: the file's unless it is the machine's,
// wherever the engine put its codes.
TEST(DbOpenGuard, AnEngineFailureIsDamageUnlessItIsTheMachines) {
    const char* tip = "cannot find tip page (165), file: tra.cpp line: 2375";
    const char* read = "read";
    const struct {
        const char* Name;
        std::vector<intptr_t> Status;
        TDatabaseCheckResult::TKind Kind;
        TNotCheckedWhy Why;
        bool Newer;
    } cases[] = {
        {"a consistency check after a scan error",
         {isc_arg_gds, isc_random, isc_arg_string, intptr_t("Error during scan of table"), isc_arg_gds,
          isc_bug_check, isc_arg_string, intptr_t(tip), isc_arg_end},
         TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther,
         false},
        {"a code the check does not know",
         {isc_arg_gds, isc_random, isc_arg_end},
         TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther,
         false},
        {"a read past the end",
         {isc_arg_gds, isc_io_error, isc_arg_string, intptr_t(read), isc_arg_gds, isc_io_read_err,
          isc_arg_end},
         TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther,
         false},
        {"a write past the size bound",
         {isc_arg_gds, isc_io_error, isc_arg_string, intptr_t("write"), isc_arg_gds, isc_io_write_err,
          isc_arg_unix, EFBIG, isc_arg_end},
         TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther,
         false},
        {"a full disk",
         {isc_arg_gds, isc_io_error, isc_arg_string, intptr_t("write"), isc_arg_gds, isc_io_write_err,
          isc_arg_unix, ENOSPC, isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncNoRoom,
         false},
        {"no permission",
         {isc_arg_gds, isc_io_error, isc_arg_string, intptr_t("open"), isc_arg_gds, isc_io_open_err,
          isc_arg_unix, EACCES, isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncOther,
         false},
        {"a lock held by another process",
         {isc_arg_gds, isc_lock_conflict, isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncOther,
         false},
        {"damage beside a machine's reason",
         {isc_arg_gds, isc_lock_conflict, isc_arg_gds, isc_db_corrupt, isc_arg_end},
         TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther,
         false},
        {"an unknown code beside a machine's reason",
         {isc_arg_gds, isc_lock_conflict, isc_arg_gds, isc_random, isc_arg_string, intptr_t("odd"),
          isc_arg_end},
         TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther,
         false},
        {"a read error of the disk beside a machine's reason",
         {isc_arg_gds, isc_lock_timeout, isc_arg_gds, isc_io_error, isc_arg_string, intptr_t(read),
          isc_arg_gds, isc_io_read_err, isc_arg_unix, EIO, isc_arg_end},
         TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther,
         false},
        {"too many open files, with the operation that met it",
         {isc_arg_gds, isc_io_error, isc_arg_string, intptr_t("open"), isc_arg_gds, isc_io_open_err,
          isc_arg_unix, EMFILE, isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncNoFiles,
         false},
        // Under an address-space limit the engine reports a shortage under many names.
        {"a mapping the system refused for want of memory",
         {isc_arg_gds, isc_sys_request, isc_arg_string, intptr_t("mmap"), isc_arg_unix, ENOMEM, isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncNoMemory,
         false},
        {"the engine's own allocation",
         {isc_arg_gds, isc_virmemexh, isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncNoMemory,
         false},
        {"a thread the system would not start",
         {isc_arg_gds, isc_sys_request, isc_arg_string, intptr_t("pthread_create"), isc_arg_unix, EAGAIN,
          isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncNoThreads,
         false},
        {"the lock manager's thread the system would not start",
         {isc_arg_gds, isc_lockmanerr, isc_arg_gds, isc_sys_request, isc_arg_string,
          intptr_t("pthread_create"), isc_arg_unix, EAGAIN, isc_arg_gds, isc_random, isc_arg_string,
          intptr_t("blocking thread failed"), isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncNoThreads,
         false},
        {"a consistency check beside a shortage of memory",
         {isc_arg_gds, isc_bug_check, isc_arg_string, intptr_t(tip), isc_arg_gds, isc_virmemexh, isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncNoMemory,
         false},
        // The engine's client library shuts its connections down when asked (by a signal it took).
        {"the connection shut down from outside",
         {isc_arg_gds, isc_att_shutdown, isc_arg_end},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncEnded,
         false},
        {"a database shut down by a database tool",
         {isc_arg_gds, isc_shutdown, isc_arg_string, intptr_t("f.fdb"), isc_arg_end},
         TDatabaseCheckResult::dcShutDown,
         TNotCheckedWhy::ncOther,
         false},
        {"a newer on-disk structure",
         {isc_arg_gds, isc_wrong_ods, isc_arg_string, intptr_t("f.fdb"), isc_arg_number, 0x800D,
          isc_arg_number, 0, isc_arg_number, 12, isc_arg_number, 0, isc_arg_end},
         TDatabaseCheckResult::dcUnsupported,
         TNotCheckedWhy::ncOther,
         true},
        {"a raised minor version of the same on-disk structure",
         {isc_arg_gds, isc_wrong_ods, isc_arg_string, intptr_t("f.fdb"), isc_arg_number, 0x800C,
          isc_arg_number, 5, isc_arg_number, 12, isc_arg_number, 0, isc_arg_end},
         TDatabaseCheckResult::dcUnsupported,
         TNotCheckedWhy::ncOther,
         true},
        {"an older on-disk structure",
         {isc_arg_gds, isc_wrong_ods, isc_arg_string, intptr_t("f.fdb"), isc_arg_number, 11, isc_arg_number,
          2, isc_arg_number, 12, isc_arg_number, 0, isc_arg_end},
         TDatabaseCheckResult::dcUnsupported,
         TNotCheckedWhy::ncOther,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDatabaseCheckResult result =
            ClassifyEngineFailure(c.Status.data(), QStringLiteral("the engine's text"));
        EXPECT_EQ(result.Kind, c.Kind);
        if (result.Kind == TDatabaseCheckResult::dcNotChecked) {
            EXPECT_EQ(result.Why, c.Why);
        }
        if (result.Kind == TDatabaseCheckResult::dcUnsupported) {
            EXPECT_EQ(result.Newer, c.Newer);
        }
        EXPECT_TRUE(result.Reason.contains(QStringLiteral("the engine's text")))
            << result.Reason.toStdString();
    }
}

// A check that does not end within its bounds is damage, and a checker that does not answer as
// it should is never taken as sound.
TEST_F(DbTest, ACheckStoppedByItsBoundsIsDamage) {
    {
        TFBDatabase db;
        CreateDb(db, QStringLiteral("create table T (NAME varchar(10));"));
    }
    const QString path = DbPath();
    const std::optional<QByteArray> bytes = ReadWholeFile(path);
    const struct {
        const char* Name;
        const char* Script;
        const char* Reason;
    } cases[] = {
        {"processor time", "while :; do :; done\n", "processor time bound"},
        {"no verdict", "exit 0\n", "checker exit code 0"},
        {"an unknown verdict", "echo 'QuarnDBCheck: perhaps'\n", ""},
        {"a crash", "kill -SEGV $$\n", "crashed"},
        // The engine names the files it looked at: those of the check's copy, said to be so (a
        // file beside the original may exist where the copy had none).
        {"a reason that names the copy", "echo \"QuarnDBCheck: damaged cannot open $1.delta\"\n",
         "test.fdb.delta "},
    };
    // A whole time far beyond the processor bound: a loaded machine gives the busy checker its
    // second of processor time well within it (at 3 s, on a machine at load 20, it had had 0.8 s
    // and was rightly taken as starved).
    SetDatabaseCheckBoundsForTests(TDatabaseCheckBounds{64 * 1024 * 1024, 1, 30});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString checker = Home.file(QStringLiteral("checker.sh"));
        ASSERT_TRUE(
            WriteFileAtomically(checker, QByteArray("#!/bin/sh\necho 'QuarnDBCheck: started'\n") + c.Script,
                                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        SetDatabaseCheckerProgram(checker);
        QElapsedTimer clock;
        clock.start();
        const TDatabaseCheckResult check = CheckDatabaseInChild(path);
        EXPECT_LT(clock.elapsed(), 60000);
        EXPECT_EQ(check.Kind, TDatabaseCheckResult::dcDamaged) << check.Reason.toStdString();
        EXPECT_TRUE(check.Reason.contains(QLatin1String(c.Reason))) << check.Reason.toStdString();
        if (check.Reason.contains(QLatin1String(".delta"))) {
            EXPECT_TRUE(check.Reason.contains(QLatin1String(".check-")) &&
                        check.Reason.contains(QLatin1String("the check worked on a copy of the file")))
                << check.Reason.toStdString();
            EXPECT_FALSE(check.Reason.contains(path + QLatin1String(".delta"))) << check.Reason.toStdString();
        }
    }
    SetDatabaseCheckerProgram(QString());
    SetDatabaseCheckBoundsForTests(std::nullopt);
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_EQ(CheckFolders(Home.path()), QStringList());
}

// How a checker ended, as its program saw it, tells what the check says of the file: its verdict
// when it gave one; otherwise a bound it used up or a crash of the engine is damage, a signal from
// outside ends the check unchecked, and a shortage of the machine (an allocation that failed, the
// out-of-memory killer, a loader that could not map a library) is named as such.
TEST(DbOpenGuard, ACheckersEndIsToldByItsCause) {
    const QByteArray started = "QuarnDBCheck: started\n";
    const QByteArray memoryShort = started + "QuarnDBCheck: memoryshort\n";
    const QByteArray loader =
        "QuarnDBCheck: error while loading shared libraries: libicudata.so.72: failed to map "
        "segment from shared object\n";
    const qint64 MB = 1024 * 1024;
    const auto ended = TNotCheckedWhy::ncEnded;
    const auto noMemory = TNotCheckedWhy::ncNoMemory;
    const struct {
        const char* Name;
        QByteArray Output, Errors;
        int Signal, ExitCode;
        bool BoundUsed, OutOfMemoryKill;
        qint64 AddressSpaceLimit;
        TDatabaseCheckResult::TKind Kind;
        TNotCheckedWhy Why;
        const char* Said;
    } cases[] = {
        // Its own word.
        {"sound", started + "QuarnDBCheck: sound \n", "", 0, 0, false, false, 0,
         TDatabaseCheckResult::dcSound, TNotCheckedWhy::ncOther, ""},
        {"a verdict, then a signal at its exit", started + "QuarnDBCheck: sound \n", "", SIGTERM, 0, false,
         false, 0, TDatabaseCheckResult::dcSound, TNotCheckedWhy::ncOther, ""},
        {"a termination it took while it checked", started + "QuarnDBCheck: signalled 15\n", "", SIGTERM, 0,
         false, false, 0, TDatabaseCheckResult::dcNotChecked, ended, "SIGTERM"},
        {"an interrupt it took while it checked", started + "QuarnDBCheck: signalled 2\n", "", SIGINT, 0,
         false, false, 0, TDatabaseCheckResult::dcNotChecked, ended, "SIGINT"},
        {"memory that ran short in the engine", started + "QuarnDBCheck: nomemory mmap failed\n", "", 0, 3,
         false, false, 0, TDatabaseCheckResult::dcNotChecked, noMemory, "mmap failed"},
        {"a thread the system would not start", started + "QuarnDBCheck: nothreads pthread_create failed\n",
         "", 0, 3, false, false, 0, TDatabaseCheckResult::dcNotChecked, TNotCheckedWhy::ncNoThreads,
         "pthread_create"},
        {"too many open files", started + "QuarnDBCheck: nofiles open failed\n", "", 0, 3, false, false, 0,
         TDatabaseCheckResult::dcNotChecked, TNotCheckedWhy::ncNoFiles, "open failed"},
        {"the engine's connection shut down", started + "QuarnDBCheck: ended connection shutdown\n", "", 0, 3,
         false, false, 0, TDatabaseCheckResult::dcNotChecked, ended, "connection shutdown"},
        {"damage", started + "QuarnDBCheck: damaged 2 index page errors\n", "", 0, 2, false, false, 0,
         TDatabaseCheckResult::dcDamaged, TNotCheckedWhy::ncOther, "2 index page errors"},
        {"a word not known here", started + "QuarnDBCheck: perhaps\n", "", 0, 0, false, false, 0,
         TDatabaseCheckResult::dcDamaged, TNotCheckedWhy::ncOther, ""},
        // No verdict: the bounds.
        {"the processor bound's soft limit", started, "", SIGXCPU, 0, false, false, 0,
         TDatabaseCheckResult::dcDamaged, TNotCheckedWhy::ncOther, "processor time bound"},
        {"the file-size bound", started, "", SIGXFSZ, 0, false, false, 0, TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther, "file-size bound"},
        {"the processor bound's hard limit", started, "", SIGKILL, 0, true, false, 0,
         TDatabaseCheckResult::dcDamaged, TNotCheckedWhy::ncOther, "once it had used"},
        // Crashes: the engine's on the file, unless an allocation had failed.
        {"a segmentation fault", started, "", SIGSEGV, 0, false, false, 0, TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther, "crashed"},
        {"a bus error", started, "", SIGBUS, 0, false, false, 0, TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther, "crashed"},
        {"an abort", started, "", SIGABRT, 0, false, false, 0, TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther, "crashed"},
        {"an illegal instruction", started, "", SIGILL, 0, false, false, 0, TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther, "crashed"},
        {"an arithmetic fault", started, "", SIGFPE, 0, false, false, 0, TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther, "crashed"},
        {"an abort after an allocation failed", memoryShort, "", SIGABRT, 0, false, false, 0,
         TDatabaseCheckResult::dcNotChecked, noMemory, "allocation failed"},
        {"a segmentation fault after an allocation failed", memoryShort, "", SIGSEGV, 0, false, false, 0,
         TDatabaseCheckResult::dcNotChecked, noMemory, "allocation failed"},
        {"an exit without a verdict", started, "", 0, 1, false, false, 0, TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther, "checker exit code 1"},
        {"an exit without a verdict after an allocation failed", memoryShort, "", 0, 1, false, false, 0,
         TDatabaseCheckResult::dcNotChecked, noMemory, "allocation failed"},
        // Signals from outside.
        {"a kill from outside", started, "", SIGKILL, 0, false, false, 0, TDatabaseCheckResult::dcNotChecked,
         ended, "SIGKILL"},
        {"the out-of-memory killer", started, "", SIGKILL, 0, false, true, 0,
         TDatabaseCheckResult::dcNotChecked, noMemory, "out-of-memory killer"},
        {"a termination before it kept its signals", started, "", SIGTERM, 0, false, false, 0,
         TDatabaseCheckResult::dcNotChecked, ended, "SIGTERM"},
        {"a hang-up of the session", started, "", SIGHUP, 0, false, false, 0,
         TDatabaseCheckResult::dcNotChecked, ended, "SIGHUP"},
        {"a quit from a terminal", started, "", SIGQUIT, 0, false, false, 0,
         TDatabaseCheckResult::dcNotChecked, ended, "SIGQUIT"},
        // Before its own code ran.
        {"a library the loader could not map", "", loader, 0, 127, false, false, 0,
         TDatabaseCheckResult::dcNotChecked, noMemory, "failed to map segment"},
        {"a runtime that could not start under an address-space limit", "", "runtime: out of address space\n",
         0, 1, false, false, 96 * MB, TDatabaseCheckResult::dcNotChecked, noMemory,
         "address-space limit of 96 MB"},
        {"a missing library", "",
         "QuarnDBCheck: error while loading shared libraries: libfbclient.so.2: cannot open shared object "
         "file: No "
         "such file or directory\n",
         0, 127, false, false, 0, TDatabaseCheckResult::dcNotChecked, TNotCheckedWhy::ncChecker,
         "libfbclient"},
        {"a termination as it started", "", "", SIGTERM, 0, false, false, 0,
         TDatabaseCheckResult::dcNotChecked, ended, "SIGTERM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCheckerEnd end;
        end.Output = c.Output;
        end.Errors = c.Errors;
        end.Signal = c.Signal;
        end.ExitCode = c.ExitCode;
        end.BoundUsed = c.BoundUsed;
        end.OutOfMemoryKill = c.OutOfMemoryKill;
        end.AddressSpaceLimit = c.AddressSpaceLimit;
        const TDatabaseCheckResult result = JudgeCheckerEnd(end);
        EXPECT_EQ(result.Kind, c.Kind) << result.Reason.toStdString();
        if (result.Kind == TDatabaseCheckResult::dcNotChecked) {
            EXPECT_EQ(result.Why, c.Why) << result.Reason.toStdString();
        }
        EXPECT_TRUE(result.Reason.contains(QLatin1String(c.Said))) << result.Reason.toStdString();
    }
}

// A failure of the engine in a checker whose address space was nearly used up is a shortage of
// memory, whatever the engine called it; far from its limit, or without one, it stays as it was.
// The engine's own report of its pages' errors is not a failure and is never taken for one.
TEST(DbOpenGuard, AnEngineFailureNearTheAddressSpaceLimitIsAShortageOfMemory) {
    const qint64 MB = 1024 * 1024;
    TDatabaseCheckResult damaged;
    damaged.Kind = TDatabaseCheckResult::dcDamaged;
    damaged.Reason = QStringLiteral("unavailable database");
    TDatabaseCheckResult threads;
    threads.Kind = TDatabaseCheckResult::dcNotChecked;
    threads.Why = TNotCheckedWhy::ncNoThreads;
    TDatabaseCheckResult ended;
    ended.Kind = TDatabaseCheckResult::dcNotChecked;
    ended.Why = TNotCheckedWhy::ncEnded;
    const struct {
        const char* Name;
        TDatabaseCheckResult Failure;
        TAddressSpaceUse Use;
        bool Shortage;
    } cases[] = {
        {"a failure at 91 of 92 MB", damaged, {92 * MB, 91 * MB}, true},
        {"a thread refused at 74 of 76 MB", threads, {76 * MB, 74 * MB}, true},
        {"a failure at 100 of 400 MB (no mapping of the engine is that large)",
         damaged,
         {400 * MB, 100 * MB},
         false},
        {"a failure without a limit", damaged, {0, 900 * MB}, false},
        {"a thread refused without a limit", threads, {0, 900 * MB}, false},
        {"a connection shut down from outside near the limit", ended, {92 * MB, 91 * MB}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDatabaseCheckResult result = WithAddressSpaceShortage(c.Failure, c.Use);
        if (c.Shortage) {
            EXPECT_EQ(result.Kind, TDatabaseCheckResult::dcNotChecked);
            EXPECT_EQ(result.Why, TNotCheckedWhy::ncNoMemory);
            EXPECT_TRUE(result.Reason.contains(QStringLiteral("of its limit of %1 MB").arg(c.Use.Limit / MB)))
                << result.Reason.toStdString();
        } else {
            EXPECT_EQ(result.Kind, c.Failure.Kind);
            EXPECT_EQ(result.Why, c.Failure.Why);
        }
    }
}

// The scheduler's statistics as /proc gives them, and what the looks at a checker stopped at its whole
// time say: held stopped from outside (a stop signal or a debugger), starved (runnable in most
// looks) or blocked with the processor free.
TEST(DbOpenGuard, ACheckerStoppedAtItsWholeTimeIsStarvedOnlyWhenItWaitedForTheProcessor) {
    const struct {
        const char* Text;
        std::optional<TSchedStat> Stat;
    } texts[] = {
        {"1838443 7683514 3\n", TSchedStat{1838443, 7683514}},
        {"111927086 11503892 707", TSchedStat{111927086, 11503892}},
        {"0 0 0\n", TSchedStat{0, 0}},
        {"", std::nullopt},
        {"12345\n", std::nullopt},
        {"run wait slices\n", std::nullopt},
        {"-5 10 1\n", std::nullopt},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.Text);
        const std::optional<TSchedStat> stat = ParseSchedStat(QByteArray(t.Text));
        ASSERT_EQ(stat.has_value(), t.Stat.has_value());
        if (stat) {
            EXPECT_EQ(stat->RunNs, t.Stat->RunNs);
            EXPECT_EQ(stat->WaitNs, t.Stat->WaitNs);
        }
    }
    // Runnable in most looks: it wanted the processor and was not given it (given it, it would
    // have used its processor bound up first); mostly not runnable: blocked.
    const struct {
        const char* Name;
        int Runnable, Samples;
        bool Starved;
    } cases[] = {
        {"idle policy beside a hog: hardly ever given a processor (its statistics show a wait no longer than "
         "its runs)",
         12, 12, true},
        {"a processor quota of 3 %", 250, 260, true},
        {"a loaded machine, half of the time each", 6, 12, true},
        {"asleep at a pause after its start on a loaded machine", 0, 12, false},
        {"asleep most of the time", 5, 12, false},
        {"never looked at", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CheckerWasStarved(c.Runnable, c.Samples), c.Starved);
    }
    // At the whole time: its processor bound used is damage; stopped in any look, it was held from
    // outside; then starved or blocked.
    const TDatabaseCheckBounds bounds{64 * 1024 * 1024, 20, 60};
    const TSchedStat sched{1000000000, 500000000};
    const struct {
        const char* Name;
        TCheckerWatch Watch;
        TDatabaseCheckResult::TKind Kind;
        TNotCheckedWhy Why;
    } watched[] = {
        {"its processor bound used",
         {false, 20.5, 240, 240, 0, sched},
         TDatabaseCheckResult::dcDamaged,
         TNotCheckedWhy::ncOther},
        {"stopped by a signal from the start",
         {false, 0.3, 240, 0, 240, sched},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncStopped},
        {"stopped for a while, then blocked",
         {false, 0.3, 240, 0, 12, sched},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncStopped},
        {"starved",
         {false, 2.0, 240, 230, 0, sched},
         TDatabaseCheckResult::dcNotChecked,
         TNotCheckedWhy::ncBusy},
        {"blocked with the processor free",
         {false, 0.3, 240, 3, 0, sched},
         TDatabaseCheckResult::dcHung,
         TNotCheckedWhy::ncOther},
    };
    for (const auto& c : watched) {
        SCOPED_TRACE(c.Name);
        const TDatabaseCheckResult result = JudgeCheckerAtItsWholeTime(c.Watch, bounds);
        EXPECT_EQ(result.Kind, c.Kind) << result.Reason.toStdString();
        if (result.Kind == TDatabaseCheckResult::dcNotChecked) {
            EXPECT_EQ(result.Why, c.Why) << result.Reason.toStdString();
        }
    }
}

// A check that runs out of its whole time while it has used little of its processor time: a
// checker starved of the processor (the idle policy, on a processor that a hog keeps busy) is not
// checked (a busy machine), nor is one held stopped by a stop signal; one asleep while the processor
// was free hung on the file. Every way the file is kept as it is.
TEST_F(DbTest, ACheckThatRunsOutOfTimeIsBusyOnlyWhenTheProcessorWasNotGiven) {
    {
        TFBDatabase db;
        CreateDb(db, QStringLiteral("create table T (NAME varchar(10));"));
    }
    const QString path = DbPath();
    const std::optional<QByteArray> bytes = ReadWholeFile(path);
    const int processor = FirstUsableProcessor();
    ASSERT_GE(processor, 0);
    const TProcessorClaim claim({processor});
    const struct {
        const char* Name;
        QByteArray Script;
        bool Hog;
        TDatabaseCheckResult::TKind Kind;
        const char* Said;
    } cases[] = {
        {"starved",
         "exec chrt -i 0 taskset -c " + QByteArray::number(processor) + " sh -c 'while :; do :; done'\n",
         true, TDatabaseCheckResult::dcNotChecked, "the machine was too busy"},
        {"asleep", "exec sleep 60\n", false, TDatabaseCheckResult::dcHung, "made no progress"},
        {"stopped", "kill -STOP $$\n", false, TDatabaseCheckResult::dcNotChecked,
         "held stopped from outside"},
    };
    const QString checker = Home.file(QStringLiteral("checker.sh"));
    SetDatabaseCheckBoundsForTests(TDatabaseCheckBounds{64 * 1024 * 1024, 20, 3});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(
            WriteFileAtomically(checker, "#!/bin/sh\n" + c.Script,
                                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        SetDatabaseCheckerProgram(checker);
        // The hog keeps the checker's processor busy at the usual priority, above the idle policy.
        std::optional<TProcessorHog> hog;
        if (c.Hog)
            hog.emplace(processor);
        QElapsedTimer clock;
        clock.start();
        const TDatabaseCheckResult check = CheckDatabaseInChild(path);
        hog.reset();
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_EQ(check.Kind, c.Kind) << check.Reason.toStdString();
        if (check.Kind == TDatabaseCheckResult::dcNotChecked) {
            EXPECT_EQ(check.Why, c.Hog ? TNotCheckedWhy::ncBusy : TNotCheckedWhy::ncStopped);
        }
        EXPECT_TRUE(check.Reason.contains(QLatin1String(c.Said))) << check.Reason.toStdString();
    }
    SetDatabaseCheckerProgram(QString());
    SetDatabaseCheckBoundsForTests(std::nullopt);
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_EQ(CheckFolders(Home.path()), QStringList());
}

// The header's state as the engine's tools leave it: every shutdown mode and a backup lock are
// read from the file's first bytes, which are only read.
TEST_F(DbTest, TheHeaderSaysWhetherADatabaseToolShutTheFileDownOrLockedItForABackup) {
    if (QStandardPaths::findExecutable(QStringLiteral("gfix")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("nbackup")).isEmpty())
        GTEST_SKIP() << "gfix or nbackup is not installed";
    {
        TFBDatabase db;
        CreateDb(db, QStringLiteral("create table T (NAME varchar(10));"));
    }
    const QString sound = DbPath();
    const auto header = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(64) : QByteArray();
    };
    const TDatabaseHeaderState soundState = ReadDatabaseHeaderState(header(sound));
    EXPECT_TRUE(soundState.OwnStructure);
    EXPECT_EQ(soundState.ShutDown, TDatabaseHeaderState::sdNone);
    EXPECT_EQ(soundState.Backup, TDatabaseHeaderState::bkNormal);
    const struct {
        const char* Name;
        const char* Tool;
        QStringList Args;
        TDatabaseHeaderState::TShutDown ShutDown;
        TDatabaseHeaderState::TBackup Backup;
    } cases[] = {
        {"shut down, full",
         "gfix",
         {"-shut", "full", "-force", "0"},
         TDatabaseHeaderState::sdFull,
         TDatabaseHeaderState::bkNormal},
        {"shut down, single",
         "gfix",
         {"-shut", "single", "-force", "0"},
         TDatabaseHeaderState::sdSingle,
         TDatabaseHeaderState::bkNormal},
        {"shut down, multi",
         "gfix",
         {"-shut", "multi", "-force", "0"},
         TDatabaseHeaderState::sdMulti,
         TDatabaseHeaderState::bkNormal},
        {"locked for a backup",
         "nbackup",
         {"-L"},
         TDatabaseHeaderState::sdNone,
         TDatabaseHeaderState::bkLocked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = DbPath(QStringLiteral("state.fdb"));
        QFile::remove(path);
        QFile::remove(path + ".delta");
        ASSERT_TRUE(QFile::copy(sound, path));
        QProcess tool;
        tool.start(QString::fromLatin1(c.Tool),
                   QString::fromLatin1(c.Tool) == "gfix"
                       ? c.Args + QStringList{path, "-user", "SYSDBA"}
                       : QStringList{"-U", "SYSDBA"} + c.Args + QStringList{path});
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const TDatabaseHeaderState state = ReadDatabaseHeaderState(header(path));
        EXPECT_TRUE(state.OwnStructure);
        EXPECT_EQ(state.ShutDown, c.ShutDown);
        EXPECT_EQ(state.Backup, c.Backup);
    }
    // A header of another structure says nothing of these.
    QByteArray other = header(sound);
    other[18] = char(11);
    EXPECT_FALSE(ReadDatabaseHeaderState(other).OwnStructure);
    EXPECT_FALSE(ReadDatabaseHeaderState(QByteArray(10, '\1')).OwnStructure);
}

// An engine failure keeps its whole status: the system's reason after the engine's code (no such
// file here) reaches the check's classification, which takes it as the machine's.
TEST_F(DbTest, AnEngineFailureKeepsTheSystemsReason) {
    TFBDatabase db;
    db.SetDatabaseName(Home.file(QStringLiteral("missing.fdb")));
    try {
        db.Connect();
        FAIL() << "a missing file was attached";
    } catch (const EFBError& e) {
        const std::vector<intptr_t>& codes = e.StatusCodes();
        bool told = false;
        for (size_t i = 0; i + 1 < codes.size(); i += codes[i] == isc_arg_cstring ? 3 : 2)
            told = told || (codes[i] == isc_arg_unix && codes[i + 1] == ENOENT);
        EXPECT_TRUE(told) << e.Message().toStdString();
        const TDatabaseCheckResult result = ClassifyEngineFailure(codes.data(), e.Message());
        EXPECT_EQ(result.Kind, TDatabaseCheckResult::dcNotChecked) << e.Message().toStdString();
    }
}

// The engine's validation finds what reading every row does not: a damaged leaf page of an index.
TEST_F(DbTest, TheEnginesValidationFindsADamagedIndexPageThatReadingTheRowsMisses) {
    {
        TFBDatabase db;
        CreateDb(db, IndexedTableScript());
    }
    const QString path = DbPath();
    EXPECT_EQ(ValidateDatabaseFile(path).Kind, TDatabaseCheckResult::dcSound);
    QString error;
    ASSERT_TRUE(DamageFavoritesDatabase(path, TFavDbDamage::fdIndexLeafPage, TableId(path, "T"), &error))
        << error.toStdString();
    const std::optional<QByteArray> bytes = ReadWholeFile(path);
    // Reading every row, as the check did alone before, finds nothing wrong (on a copy: the
    // engine writes to what it attaches).
    const QString copy = DbPath(QStringLiteral("copy.fdb"));
    ASSERT_TRUE(QFile::copy(path, copy));
    {
        TFBDatabase db;
        db.SetDatabaseName(copy);
        db.Connect();
        EXPECT_NO_THROW(ReadAllText(db, QStringLiteral("T")));
    }
    const TDatabaseCheckResult check = CheckDatabaseInChild(path);
    EXPECT_EQ(check.Kind, TDatabaseCheckResult::dcDamaged) << check.Reason.toStdString();
    EXPECT_TRUE(check.Reason.contains(QStringLiteral("index page error"))) << check.Reason.toStdString();
    EXPECT_EQ(ReadWholeFile(path), bytes);
}

// The validation's counts come with every run: the same damaged file, validated again and again,
// is damaged each time, with the kind of error its damage is.
TEST_F(DbCheckTest, TheEnginesValidationReportsTheSameErrorsAtEveryRun) {
    int table = 0;
    const QString sound = SoundIndexedDb(table);
    const struct {
        const char* Name;
        TFavDbDamage Damage;
        const char* Finding;
    } cases[] = {
        {"a data page", TFavDbDamage::fdDataPage,
         "the engine's validation of its pages found 1 data page errors"},
        {"an index leaf page", TFavDbDamage::fdIndexLeafPage,
         "the engine's validation of its pages found 1 index page errors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString damaged = DamagedCopy(sound, c.Damage, table);
        ASSERT_FALSE(damaged.isEmpty());
        for (int run = 0; run < 20; ++run) {
            // A copy each time: the engine writes to what it attaches.
            const QString copy = DbPath(QStringLiteral("copy.fdb"));
            QFile::remove(copy);
            ASSERT_TRUE(QFile::copy(damaged, copy));
            const TDatabaseCheckResult check = ValidateDatabaseFile(copy);
            EXPECT_EQ(check.Kind, TDatabaseCheckResult::dcDamaged) << "run " << run;
            EXPECT_EQ(check.Reason.toStdString(), c.Finding) << "run " << run;
        }
    }
}

// A file whose writer was killed in the middle of its work is not damaged: the validation then
// reports warnings (pages allocated and not yet used), and warnings alone leave the file sound.
TEST_F(DbTest, AFileWhoseWriterWasKilledIsSoundDespiteTheValidationsWarnings) {
    const QString isql = QStandardPaths::findExecutable("isql-fb");
    if (isql.isEmpty())
        GTEST_SKIP() << "isql-fb is not installed";
    {
        TFBDatabase db;
        CreateDb(db, QStringLiteral("create table T (ID integer not null primary key, NAME varchar(60));\n"
                                    "create index T_NAME on T (NAME);\n"));
    }
    const QString path = DbPath();
    const qint64 before = QFileInfo(path).size();
    QProcess writer; // inherits FIREBIRD and FIREBIRD_LOCK, which this process set
    writer.start(isql, {"-q", "-u", "SYSDBA", path});
    ASSERT_TRUE(writer.waitForStarted(10000));
    writer.write("set term ^ ;\n"
                 "execute block as declare i integer = 0; begin while (i < 100000000) do begin "
                 "insert into T values (:i, 'row number ' || :i || ' of the table'); "
                 "if (mod(i, 2000) = 0) then in autonomous transaction do "
                 "insert into T values (-1 - :i, 'committed on the way'); i = i + 1; end end^\n");
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForBytesWritten(10000));
    // Killed once its work has grown the file by a few pages.
    EXPECT_TRUE(WaitFor([&] { return QFileInfo(path).size() > before + 256 * 1024; }, 120000))
        << writer.readAll().toStdString();
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(30000));

    const TDatabaseCheckResult check = CheckDatabaseInChild(path);
    EXPECT_EQ(check.Kind, TDatabaseCheckResult::dcSound) << check.Reason.toStdString();
}

// Files the engine cannot read through: each is refused by the check as what it is, within the
// file's bounds, and kept byte for byte.
TEST_F(DbCheckTest, TheCheckRefusesWhatTheEngineCannotReadThroughAsWhatItIs) {
    int table = 0;
    const QString sound = SoundIndexedDb(table);
    const struct {
        const char* Name;
        TFavDbDamage Damage;
        TDatabaseCheckResult::TKind Kind;
        const char* Said;
    } cases[] = {
        {"a record of a transaction the file never saw", TFavDbDamage::fdRecordTransaction,
         TDatabaseCheckResult::dcDamaged, "cannot find tip page"},
        {"a zeroed page inventory page", TFavDbDamage::fdZeroedPageInventory, TDatabaseCheckResult::dcDamaged,
         "grew past its bound"},
        {"a wrong page size", TFavDbDamage::fdWrongPageSize, TDatabaseCheckResult::dcDamaged,
         "does not fit its pages"},
        {"a newer on-disk structure", TFavDbDamage::fdNewerStructure, TDatabaseCheckResult::dcUnsupported,
         "found 13.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString damaged = DamagedCopy(sound, c.Damage, table);
        ASSERT_FALSE(damaged.isEmpty());
        const std::optional<QByteArray> bytes = ReadWholeFile(damaged);
        const TDatabaseCheckBounds bounds = DatabaseCheckBounds(QFileInfo(damaged).size());
        QElapsedTimer clock;
        clock.start();
        const TDatabaseCheckResult check = CheckDatabaseInChild(damaged);
        EXPECT_LT(clock.elapsed(), qint64(bounds.WallSeconds) * 1000 + 10000);
        EXPECT_EQ(check.Kind, c.Kind) << check.Reason.toStdString();
        if (check.Kind == TDatabaseCheckResult::dcUnsupported) {
            EXPECT_TRUE(check.Newer) << check.Reason.toStdString();
        }
        EXPECT_TRUE(check.Reason.contains(QLatin1String(c.Said))) << check.Reason.toStdString();
        EXPECT_EQ(ReadWholeFile(damaged), bytes);
        EXPECT_EQ(CheckFolders(Home.path()), QStringList());
    }
}
