// Damaged database files: the field reads refuse a stored length larger than the column, and the
// guarded open checks a file in a child process first, so neither damaged fixture can take the
// process down, and the file is kept.
#include "common/db/db_open_guard.h"
#include "db_test_support.h"
#include "support/damaged_db_fixtures.h"

#include <QFileInfo>

namespace {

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
        const qint64 size = QFileInfo(path).size();

        const TDatabaseCheckResult check = CheckDatabaseInChild(path);
        EXPECT_EQ(check.Kind, TDatabaseCheckResult::dcDamaged) << check.Reason.toStdString();
        EXPECT_FALSE(check.Reason.isEmpty());

        bool opened = false;
        try {
            GuardedDatabaseOpen(path, QStringLiteral("test"), [&] { opened = true; });
            ADD_FAILURE() << "a damaged file was opened";
        } catch (const EDBDamaged& e) {
            EXPECT_EQ(e.Path(), path);
            EXPECT_TRUE(e.Message().contains(path));
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(QFileInfo(path).size(), size); // kept where it was (the engine may touch its header)
        EXPECT_FALSE(QFileInfo::exists(DatabaseOpenMarkerPath(path)));
    }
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
}
