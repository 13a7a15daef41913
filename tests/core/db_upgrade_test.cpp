// Upgrades of real database files: from the oldest layout to the current version, interrupted and
// re-run, with old search-button settings, with a failed backup, and opening a current file.
#include "common/db/db_open_guard.h"
#include "core/db_schema.h"
#include "core/db_upgrade.h"
#include "core/utc_time.h"
#include "platform/file_utils.h"
#include "support/damaged_db_fixtures.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

class TTestContext : public TDBInitializationContext {
public:
    TTestContext() { OpenRetryWaitMs = CreateRetryWaitMs = 1; }
    QStringList OldSearchButtonNames() const override { return Settings.keys(); }
    QString ReadOldSearchButtonValue(const QString& name) const override {
        for (auto it = Settings.begin(); it != Settings.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value();
        return {};
    }
    void RebuildSearchIndex(const QString&) override { ++Rebuilds; }
    void RefreshSearchStatistics(const QString&) override { ++Refreshes; }
    void SetConnectionManagersPath(const QString& p) override { ManagersPath = p; }
    QMap<QString, QString> Settings;
    int Rebuilds = 0, Refreshes = 0;
    QString ManagersPath;
};

QString Hex(const TGUID& g) {
    return QString::fromLatin1(g.ToBytes().toHex());
}

class Upgrade : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(home.file("data"));
        path = home.file("data/qrn.fdb");
    }
    void TearDown() override { SetDBUpgradeStepHookForTests(nullptr); }
    QString Version() {
        auto db = OpenTestShell(path);
        return Scalar(*db, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'Version'").toString();
    }
    // The upgraded file has every object of a new one and the special rows on their identifiers.
    void ExpectCurrentLayout(TFIBDatabaseShell& db) {
        EXPECT_EQ(Column(db, "select rdb$relation_name from rdb$relations where rdb$system_flag = 0 and "
                             "rdb$view_source is null order by 1"),
                  QStringList({"DOCUMENT", "DOCUMENTFIELD", "DOCUMENTTERMPOSITION", "FAVORITIES_DOCUMENTS",
                               "HISTORY_LINKS", "HISTORY_OBJECTS", "SEARCH_BUTTONS", "SEARCH_ENGINES",
                               "SYSTEMDATA", "TERM", "WORKSPACE"}));
        EXPECT_EQ(
            Column(db, "select rdb$generator_name from rdb$generators where rdb$system_flag = 0 order by 1"),
            QStringList({"GEN_DOCUMENTFIELD_ID", "GEN_DOCUMENT_ID", "GEN_TERM_ID", "GEN_WORKSPACE_ID"}));
        EXPECT_EQ(
            Column(db, "select rdb$procedure_name from rdb$procedures where rdb$system_flag = 0 order by 1"),
            QStringList({"SELECTFAVTREE", "SP_GEN_DOCUMENTFIELD_ID", "SP_GEN_DOCUMENT_ID", "SP_GEN_TERM_ID",
                         "SP_GEN_WORKSPACE_ID", "SP_REFRESHINDEXES"}));
        EXPECT_EQ(
            Column(db, "select rdb$trigger_name from rdb$triggers where rdb$system_flag = 0 order by 1"),
            QStringList({"DOCUMENTFIELD_BI", "DOCUMENT_BI", "TERM_BI", "WORKSPACE_BI"}));
        EXPECT_EQ(Column(db, "select rdb$field_source from rdb$relation_fields where rdb$relation_name = "
                             "'FAVORITIES_DOCUMENTS' and rdb$field_name in ('ID', 'FID')"),
                  QStringList({"QRN$GUID", "QRN$GUID"}));
        EXPECT_EQ(Column(db,
                         "select rdb$constraint_name from rdb$relation_constraints where rdb$relation_name = "
                         "'FAVORITIES_DOCUMENTS' and rdb$constraint_type <> 'NOT NULL' order by 1"),
                  QStringList({"FK_FAVORITIES_SELF", "PK_FAVORITIES_DOCUMENTS"}));
        // REPLICATED and POS_NUM were added last, with the position index.
        const QStringList cols =
            Column(db, "select rdb$field_name from rdb$relation_fields where rdb$relation_name = "
                       "'FAVORITIES_DOCUMENTS' order by rdb$field_position");
        EXPECT_EQ(cols.size(), 38);
        EXPECT_EQ(cols.mid(36), QStringList({"REPLICATED", "POS_NUM"}));
        EXPECT_EQ(Column(db, "select rdb$index_name from rdb$indices where rdb$index_name = "
                             "'FAVORITIES_DOCUMENTS_POSNUM'")
                      .size(),
                  1);
        EXPECT_EQ(Scalar(db, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'Version'").toString(), "260");
        EXPECT_EQ(Column(db, "select ID from SEARCH_BUTTONS order by SORTORDERNUM"),
                  QStringList({Hex(DBSchema::DefaultSearchButtons()[0].ID),
                               Hex(DBSchema::DefaultSearchButtons()[1].ID),
                               Hex(DBSchema::DefaultSearchButtons()[2].ID)}));
        EXPECT_EQ(Scalar(db, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'Replica_Last'").toString(),
                  "0");
        EXPECT_EQ(Scalar(db, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'DB_ID'").toString().size(),
                  38);

        const QString root = Hex(DBSchema::RootFolderID());
        const QString stack = Hex(DBSchema::TemporalRootFolderID());
        const QString bar = Hex(DBSchema::BookmarksPanelFolderID());
        const QString top = Hex(DBSchema::TopLinksFolderID());
        auto parentOf = [&](const QString& idHex) {
            return Column(db, "select FID from FAVORITIES_DOCUMENTS where ID = :ID",
                          {QByteArray::fromHex(idHex.toLatin1())});
        };
        EXPECT_EQ(parentOf(root), QStringList({root}));
        EXPECT_EQ(parentOf(stack), QStringList({stack}));
        EXPECT_EQ(parentOf(bar), QStringList({root})); // not its own parent
        EXPECT_EQ(parentOf(top), QStringList({root}));
        EXPECT_EQ(parentOf(Hex(OldTopLinksChild)), QStringList({top}));
        for (const TGUID& doc : {OldDocA, OldDocB, OldDocC, OldDeletedDoc})
            EXPECT_EQ(parentOf(Hex(doc)), QStringList({root}));
        EXPECT_TRUE(parentOf(Hex(OldRootID)).isEmpty());
        EXPECT_TRUE(parentOf(Hex(OldBarID)).isEmpty());
        EXPECT_TRUE(parentOf(Hex(OldTopLinksID)).isEmpty());
        EXPECT_EQ(Scalar(db, "select NAME from FAVORITIES_DOCUMENTS where OBJECT_TYPE = 2").toString(),
                  "All Favorites");
        EXPECT_EQ(Scalar(db, "select count(*) from FAVORITIES_DOCUMENTS").toInt(), 9);
        // Positions follow the grid places; a negative coordinate counts as 0.
        EXPECT_EQ(Scalar(db, "select count(*) from FAVORITIES_DOCUMENTS where POS_NUM <> (1000 + "
                             "3500*maxvalue(POS_Y, 0) + 70*maxvalue(POS_X, 0))")
                      .toInt(),
                  0);
        EXPECT_EQ(
            Scalar(db, "select POS_NUM from FAVORITIES_DOCUMENTS where ID = :ID", {OldDeletedDoc.ToBytes()})
                .toInt(),
            25990);
    }
    TempHome home;
    QString path;
};

TEST_F(Upgrade, OldestLayoutReachesTheCurrentVersion) {
    CopyOldDatabase(path);
    TTestContext ctx;
    ASSERT_TRUE(DBInitialization(path, ctx));
    EXPECT_EQ(ctx.ManagersPath, path);
    EXPECT_EQ(ctx.Rebuilds, 1);
    EXPECT_EQ(ctx.Refreshes, 1);
    auto db = OpenTestShell(path);
    ExpectCurrentLayout(*db);
    // The root's children were laid out on the grid, in their old order.
    db->SetSQL(
        "select POS_X, POS_Y, WIDTH, HEIGHT, SORTORDERNUM, CREATED from FAVORITIES_DOCUMENTS where ID = :ID");
    db->Params()[0].Value = OldDocC.ToBytes();
    db->Open();
    EXPECT_EQ(db->FieldAsInteger("POS_X"), 3);
    EXPECT_EQ(db->FieldAsInteger("POS_Y"), 3);
    EXPECT_EQ(db->FieldAsInteger("WIDTH"), 27);
    EXPECT_EQ(db->FieldAsInteger("HEIGHT"), 18);
    EXPECT_EQ(db->FieldAsInteger("SORTORDERNUM"), -4);
    EXPECT_NEAR(db->FieldAsDateTime("CREATED"), LocalTimeToUTC(40000.5, 40000.5), 1e-6);
    db->Close();
    db->Commit();
    // The backup holds the file as it was, named after the version it holds.
    const QString backup = home.file("data/Backup/qrn-v0.fdb");
    EXPECT_EQ(UpgradeBackupPath(path, 0), backup);
    ASSERT_TRUE(QFileInfo::exists(backup));
    auto old = OpenTestShell(backup);
    EXPECT_TRUE(Column(*old, "select NAME from SYSTEMDATA where NAME = 'Version'").isEmpty());
}

TEST_F(Upgrade, InterruptedRunsResumeAndFinish) {
    for (int crashAfter : {220, 240}) {
        SCOPED_TRACE(crashAfter);
        CopyOldDatabase(path);
        TTestContext ctx;
        SetDBUpgradeStepHookForTests([crashAfter](int v) {
            if (v == crashAfter)
                throw std::runtime_error("crash");
        });
        EXPECT_THROW(DBInitialization(path, ctx), EDBIExceptionPatchDatabase);
        SetDBUpgradeStepHookForTests(nullptr);
        EXPECT_EQ(Version(), QString::number(crashAfter));
        ASSERT_TRUE(DBInitialization(path, ctx));
        EXPECT_GE(ctx.Rebuilds, 1); // the index is built although the first run set the flag
        auto db = OpenTestShell(path);
        ExpectCurrentLayout(*db);
    }
}

TEST_F(Upgrade, ARetriedUpgradeKeepsTheBackupOfTheOriginalFile) {
    CopyOldDatabase(path);
    TTestContext ctx;
    // The first attempt fails after step 220; the next start takes it up from there.
    SetDBUpgradeStepHookForTests([](int v) {
        if (v == 220)
            throw std::runtime_error("crash");
    });
    EXPECT_THROW(DBInitialization(path, ctx), EDBIExceptionPatchDatabase);
    SetDBUpgradeStepHookForTests([](int v) {
        if (v == 240)
            throw std::runtime_error("crash again");
    });
    EXPECT_THROW(DBInitialization(path, ctx), EDBIExceptionPatchDatabase);
    SetDBUpgradeStepHookForTests(nullptr);
    ASSERT_TRUE(DBInitialization(path, ctx));
    EXPECT_EQ(Version(), "260");

    // The copy of the original file is untouched by the retries: still of the oldest layout.
    auto old = OpenTestShell(UpgradeBackupPath(path, 0));
    EXPECT_TRUE(Column(*old, "select NAME from SYSTEMDATA where NAME = 'Version'").isEmpty());
    old.reset();
    // Each retry kept the half-upgraded file it started from beside it.
    for (int version : {220, 240}) {
        auto half = OpenTestShell(UpgradeBackupPath(path, version));
        EXPECT_EQ(Scalar(*half, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'Version'").toString(),
                  QString::number(version));
    }
    EXPECT_FALSE(QFileInfo::exists(UpgradeBackupPath(path, 260)));
}

TEST_F(Upgrade, StepsInterruptedHalfwayRunAgain) {
    // The index step died part way through its script; the identifier step died after creating
    // the domain, dropping both keys and moving one column. The next start completes both.
    struct TCase {
        int StoppedAfter;
        std::function<void(TFIBDatabaseShell&)> HalfStep;
    };
    const TCase cases[] = {
        {210,
         [](TFIBDatabaseShell& db) {
             const QStringList statements = SplitSqlScript(DBSchema::FullTextIndexScript());
             for (int i = 0; i < 14; ++i)
                 db.ExecuteImmediate(statements[i]);
         }},
        {230,
         [](TFIBDatabaseShell& db) {
             db.ExecuteImmediate(DBSchema::GuidDomainStatement());
             db.ExecuteImmediate("ALTER TABLE FAVORITIES_DOCUMENTS DROP CONSTRAINT FK_FAVORITIES_SELF");
             db.ExecuteImmediate("ALTER TABLE FAVORITIES_DOCUMENTS DROP CONSTRAINT PK_FAVORITIES_DOCUMENTS");
             db.ExecuteImmediate("ALTER TABLE FAVORITIES_DOCUMENTS ALTER COLUMN ID TYPE QRN$GUID");
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.StoppedAfter);
        CopyOldDatabase(path);
        TTestContext ctx;
        SetDBUpgradeStepHookForTests([&](int v) {
            if (v == c.StoppedAfter)
                throw std::runtime_error("crash");
        });
        EXPECT_THROW(DBInitialization(path, ctx), EDBIExceptionPatchDatabase);
        SetDBUpgradeStepHookForTests(nullptr);
        {
            auto db = OpenTestShell(path);
            c.HalfStep(*db);
        }
        ASSERT_TRUE(DBInitialization(path, ctx));
        auto db = OpenTestShell(path);
        ExpectCurrentLayout(*db);
    }
}

TEST_F(Upgrade, CurrentFileIsOpenedWithoutUpgrade) {
    CopyFreshDatabase(path);
    TTestContext ctx;
    ASSERT_TRUE(DBInitialization(path, ctx));
    EXPECT_FALSE(QFileInfo::exists(home.file("data/Backup")));
    EXPECT_EQ(ctx.Rebuilds + ctx.Refreshes, 0);
    EXPECT_EQ(ctx.ManagersPath, path);
}

TEST_F(Upgrade, UnreadableVersionCountsAsZeroAndEveryStepRunsAgain) {
    CopyFreshDatabase(path);
    {
        auto db = OpenTestShell(path);
        db->SetSQL("update SYSTEMDATA set SYSTEMVALUE = 'two hundred' where NAME = 'Version'");
        db->ExecSQL();
    }
    TTestContext ctx;
    ASSERT_TRUE(DBInitialization(path, ctx));
    EXPECT_TRUE(QFileInfo::exists(home.file("data/Backup/qrn-v0.fdb")));
    EXPECT_EQ(ctx.Refreshes, 1);
    auto db = OpenTestShell(path);
    EXPECT_EQ(Scalar(*db, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'Version'").toString(), "260");
    EXPECT_EQ(Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS").toInt(), 2);
    EXPECT_EQ(Scalar(*db, "select count(*) from SEARCH_BUTTONS").toInt(), 3);
    EXPECT_EQ(Scalar(*db, "select FID from FAVORITIES_DOCUMENTS where OBJECT_TYPE = 2").toByteArray(),
              DBSchema::RootFolderID().ToBytes());
}

TEST_F(Upgrade, OldSearchButtonSettingsBecomeButtons) {
    struct TCase {
        QMap<QString, QString> Settings;
        QStringList Expected; // "name|link|sort"
    };
    const TCase cases[] = {
        {{{"button0", "Find"}, {"link0", "http://a/?q=<search>"}, {"Button1", "Half"}},
         {"Find|http://a/?q=<search>|1"}},
        {{{"button0", ""}, {"link0", "http://a/"}, {"button1", "Two"}, {"LINK1", "http://b/<search>"}},
         {"Two|http://b/<search>|2"}},
    };
    for (const TCase& c : cases) {
        CopyOldDatabase(path);
        TTestContext ctx;
        ctx.Settings = c.Settings;
        ASSERT_TRUE(DBInitialization(path, ctx));
        auto db = OpenTestShell(path);
        EXPECT_EQ(
            Column(*db, "select NAME || '|' || LINK || '|' || SORTORDERNUM from SEARCH_BUTTONS order by 1"),
            c.Expected);
    }
}

TEST_F(Upgrade, FailedBackupStopsTheUpgrade) {
    CopyOldDatabase(path);
    {
        QFile blocker(home.file("data/Backup")); // a file where the backup folder should go
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    TTestContext ctx;
    EXPECT_THROW(DBInitialization(path, ctx), EDBIExceptionPatchDatabase);
    auto db = OpenTestShell(path);
    EXPECT_TRUE(Column(*db, "select NAME from SYSTEMDATA where NAME = 'Version'").isEmpty());
    EXPECT_TRUE(
        Column(*db, "select rdb$field_name from rdb$relation_fields where rdb$field_name = 'REPLICATED'")
            .isEmpty());
}

TEST_F(Upgrade, DamagedFilesAreReportedAndKept) {
    for (const QString& name : DamagedDatabaseFixtures()) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(ExtractDamagedDatabase(name, path));
        const std::optional<QByteArray> bytes = ReadWholeFile(path);
        ASSERT_TRUE(bytes);
        TTestContext ctx;
        // Every start says so again: the file is kept as it was, damage included.
        for (int start = 1; start <= 2; ++start) {
            try {
                DBInitialization(path, ctx);
                ADD_FAILURE() << "a damaged file was opened";
            } catch (const EDBIExceptionPatchDatabase& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("is damaged"))) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
            }
        }
        EXPECT_TRUE(ctx.ManagersPath.isEmpty());
        EXPECT_EQ(ReadWholeFile(path), bytes) << "the file was changed";
        QFile::remove(path);
    }
}

// Run by the next test in a process of its own: upgrades the file that QUARN_UPGRADE_CHILD_DB
// names and dies (abort) right after step 210, as a program whose engine crashed in a step would.
TEST(UpgradeChild, DISABLED_DiesInAStep) {
    const QString path = qEnvironmentVariable("QUARN_UPGRADE_CHILD_DB");
    ASSERT_FALSE(path.isEmpty());
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    SetDBUpgradeStepHookForTests([](int v) {
        if (v == 210)
            std::abort();
    });
    TTestContext ctx;
    DBInitialization(path, ctx);
}

TEST_F(Upgrade, AnUpgradeThatDiedIsReportedAtTheNextStartWithTheCopyFromBeforeIt) {
    class TAskingContext : public TTestContext {
    public:
        bool StartFromBackup(const QString& dbPath, const QString& backupPath) override {
            Asked << dbPath << backupPath;
            return Answer;
        }
        bool Answer = false;
        QStringList Asked;
    };
    for (const bool fromBackup : {true, false}) {
        SCOPED_TRACE(fromBackup ? "start from the copy" : "try again");
        CopyOldDatabase(path);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUARN_UPGRADE_CHILD_DB"), path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=UpgradeChild.DISABLED_DiesInAStep"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
        const QString backup = UpgradeBackupPath(path, 0);
        EXPECT_EQ(UnfinishedUpgradeBackup(path), backup);
        EXPECT_EQ(Version(), "210");

        TAskingContext ctx;
        ctx.Answer = fromBackup;
        ASSERT_TRUE(DBInitialization(path, ctx));
        EXPECT_EQ(ctx.Asked, QStringList({path, backup}));
        EXPECT_FALSE(QFileInfo::exists(UpgradeMarkerPath(path)));
        auto db = OpenTestShell(path);
        ExpectCurrentLayout(*db);
        db.reset();
        // Starting from the copy keeps the unfinished file beside the database.
        const QString aside = path + QStringLiteral(".unfinished-upgrade");
        EXPECT_EQ(QFileInfo::exists(aside), fromBackup);
        if (fromBackup) {
            auto unfinished = OpenTestShell(aside);
            EXPECT_EQ(
                Scalar(*unfinished, "select SYSTEMVALUE from SYSTEMDATA where NAME = 'Version'").toString(),
                "210");
        }
        // A later start asks nothing.
        TAskingContext again;
        ASSERT_TRUE(DBInitialization(path, again));
        EXPECT_TRUE(again.Asked.isEmpty());
        QDir(home.file("data")).removeRecursively();
        QDir().mkpath(home.file("data"));
    }
}

TEST_F(Upgrade, AFailedUpgradeNamesTheCopyFromBeforeItAndOffersItAtTheNextStart) {
    CopyOldDatabase(path);
    SetDBUpgradeStepHookForTests([](int v) {
        if (v == 220)
            throw std::runtime_error("the engine failed");
    });
    TTestContext ctx;
    try {
        DBInitialization(path, ctx);
        ADD_FAILURE() << "the upgrade went through";
    } catch (const EDBIExceptionPatchDatabase& e) {
        EXPECT_TRUE(e.Message().contains(UpgradeBackupPath(path, 0))) << e.Message().toStdString();
    }
    SetDBUpgradeStepHookForTests(nullptr);
    EXPECT_EQ(UnfinishedUpgradeBackup(path), UpgradeBackupPath(path, 0));
}

} // namespace
