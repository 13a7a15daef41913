// Damaged database files: the field reads refuse a stored length larger than the column, and the
// guarded open checks a copy of the file in a child process first, so neither damaged fixture can
// take the process down, and the file is kept byte for byte. The check is left out for a file that
// is as the program left it at its clean close.
#include "common/db/db_open_guard.h"
#include "db_test_support.h"
#include "platform/file_utils.h"
#include "support/damaged_db_fixtures.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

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
            GuardedDatabaseOpen(path, QStringLiteral("test"), [&] { opened = true; });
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
        GuardedDatabaseOpen(path, QStringLiteral("test"), [&] { opened = true; });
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

TEST_F(DbTest, TheOpenMarkerLivesOnlyWhileTheFileIsOpened) {
    // A sound file, with and without a marker that an open which did not finish left behind, and
    // with the checker missing: a left marker then means the file is not opened.
    struct TCase {
        const char* Name;
        bool MarkerLeft;
        bool CheckerMissing;
        bool Opens;
    };
    const TCase cases[] = {
        {"sound", false, false, true},
        {"after an unfinished open", true, false, true},
        {"checker missing", false, true, true},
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
        bool markerDuringOpen = false;
        bool opened = false;
        try {
            GuardedDatabaseOpen(path, QStringLiteral("test"), [&] {
                markerDuringOpen = QFileInfo::exists(marker);
                TFBDatabase db;
                db.SetDatabaseName(path);
                db.Connect();
                opened = true;
            });
        } catch (const EDBDamaged&) {
        }
        SetDatabaseCheckerProgram(QString());
        EXPECT_EQ(opened, c.Opens);
        EXPECT_EQ(markerDuringOpen, c.Opens);
        EXPECT_EQ(QFileInfo::exists(marker), !c.Opens); // kept only when the file was refused
        QFile::remove(marker);
    }
    // An open that fails without ending the process passes its error on and leaves no marker.
    EXPECT_THROW(
        GuardedDatabaseOpen(path, QStringLiteral("test"), [] { throw EFBError(QStringLiteral("no")); }),
        EFBError);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // A caller that goes on using the file keeps the marker until it ends the open itself; an
    // earlier process's marker is not its to end.
    GuardedDatabaseOpen(
        path, QStringLiteral("test"), [] {}, TOpenMarkerEnd::omByCaller);
    EXPECT_TRUE(QFileInfo::exists(marker));
    EndDatabaseOpen(path);
    EXPECT_FALSE(QFileInfo::exists(marker));
    {
        QFile f(marker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EndDatabaseOpen(path);
    EXPECT_TRUE(QFileInfo::exists(marker));
    QFile::remove(marker);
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
TEST_F(DbTest, TheEnginesValidationReportsTheSameErrorsAtEveryRun) {
    {
        TFBDatabase db;
        CreateDb(db, IndexedTableScript(), QStringLiteral("sound.fdb"));
    }
    const QString sound = DbPath(QStringLiteral("sound.fdb"));
    const int table = TableId(sound, "T");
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
        const QString damaged = DbPath(QStringLiteral("damaged.fdb"));
        QFile::remove(damaged);
        ASSERT_TRUE(QFile::copy(sound, damaged));
        QString error;
        ASSERT_TRUE(DamageFavoritesDatabase(damaged, c.Damage, table, &error)) << error.toStdString();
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
