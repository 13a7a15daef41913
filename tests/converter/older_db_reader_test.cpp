// The manager's favorites database read as an import source: files made by the manager's own
// schema code (current and an older layout), a damaged file with a parent cycle, and files the
// engine cannot open.
#include "converter/older_db_reader.h"

#include "common/db/db_file_lock.h"
#include "common/db/db_firebird.h"
#include "converter/conv_texts.h"
#include "core/db_schema.h"
#include "support/bookmark_test_util.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using bmtest::Titles;

struct TFav {
    TGUID ID;
    TGUID FID;
    int Type;
    QString Name;
    int PosNum = 0;
    int SortOrder = 0;
};

void Exec(TFBDatabase& db, const QString& sql, const std::function<void(TFBQuery&)>& bind = {}) {
    TFBTransaction tr(&db);
    tr.StartTransaction();
    TFBQuery q(&db, &tr);
    q.SetSQLText(sql);
    if (bind)
        bind(q);
    q.ExecQuery();
    q.Close();
    tr.Commit();
}

void Insert(TFBDatabase& db, const TFav& f, bool withPositions = true) {
    Exec(db,
         QStringLiteral(
             "insert into FAVORITIES_DOCUMENTS (ID, FID, NAME, LINK, OBJECT_TYPE, SORTORDERNUM, CREATED, "
             "MODIFIED") +
             (withPositions
                  ? QStringLiteral(", POS_NUM) values (:ID, :FID, :NAME, :LINK, :T, :S, current_timestamp, "
                                   "current_timestamp, :P)")
                  : QStringLiteral(") values (:ID, :FID, :NAME, :LINK, :T, :S, current_timestamp, "
                                   "current_timestamp)")),
         [&](TFBQuery& q) {
             q.ParamByName("ID").SetAsGUID(f.ID);
             q.ParamByName("FID").SetAsGUID(f.FID);
             q.ParamByName("NAME").SetAsString(f.Name);
             q.ParamByName("LINK").SetAsString(f.Type == 0 ? "https://example.org/" + f.Name : QString());
             q.ParamByName("T").SetAsInteger(f.Type);
             q.ParamByName("S").SetAsInteger(f.SortOrder);
             if (withPositions)
                 q.ParamByName("P").SetAsInteger(f.PosNum);
         });
}

const TBookmarkItem* Child(const TBookmarkItem* item, const QString& title) {
    for (int i = 0; i < item->Count(); ++i)
        if (item->GetItem(i)->Title() == title)
            return item->GetItem(i);
    return nullptr;
}

int Depth(const TBookmarkItem* item) {
    int deepest = 0;
    for (int i = 0; i < item->Count(); ++i)
        deepest = std::max(deepest, Depth(item->GetItem(i)));
    return deepest + 1;
}

} // namespace

TEST(OlderDatabase, ReadsTheManagersTreeStackAndTopLinksAndStopsWhenCancelled) {
    TempHome home;
    const QString path = home.file("qrn.fdb");
    CopyFreshDatabase(path);
    const TGUID root = DBSchema::RootFolderID(), stack = DBSchema::TemporalRootFolderID();
    const TGUID work = TGUID::Create(), deep = TGUID::Create();
    {
        TFBDatabase db;
        db.SetDatabaseName(path);
        db.Connect();
        Insert(db, {TGUID::Create(), root, 0, "first", 5});
        Insert(db, {DBSchema::BookmarksPanelFolderID(), root, 5, "Bar", 10});
        Insert(db, {TGUID::Create(), root, 4, "a line", 20});
        Insert(db, {work, root, 1, "Work", 30});
        Insert(db, {DBSchema::TopLinksFolderID(), root, 1, "Top Links", 40});
        Insert(db, {TGUID::Create(), work, 0, "w2", 2});
        Insert(db, {TGUID::Create(), work, 0, "w1", 1});
        Insert(db, {deep, work, 1, "deep", 3});
        Insert(db, {TGUID::Create(), deep, 0, "d1", 1});
        for (int i = 0; i < 17; ++i)
            Insert(db, {TGUID::Create(), DBSchema::TopLinksFolderID(), 0, QString("top%1").arg(i), i + 1});
        Insert(db, {TGUID::Create(), stack, 0, "s-third", 0, 3});
        Insert(db, {TGUID::Create(), stack, 0, "s-first", 0, 1});
        Insert(db, {TGUID::Create(), stack, 0, "s-second", 0, 2});
        Exec(db, "update SYSTEMDATA set SYSTEMVALUE = '260' where NAME = 'Version'");
    }
    int lastProgress = -1;
    bool rising = true;
    auto tree = LoadQuarnFavsTree(path, [&](int progress, const QString&, bool&) {
        rising = rising && progress >= lastProgress && progress <= 100;
        lastProgress = progress;
    });
    ASSERT_TRUE(tree);
    const TBookmarkItem* top = tree->RootItem();
    EXPECT_EQ(Titles(top), (QStringList{"first", "Bar", "Work", "Top Links", "Stack"})); // no line
    EXPECT_EQ(top->GetItem(0)->Source(), bsQN);
    EXPECT_EQ(Child(top, "Bar")->FolderType(), ftBookmarkBar);
    EXPECT_EQ(Child(top, "Work")->ID(), work);
    EXPECT_EQ(Titles(Child(top, "Work")), (QStringList{"w1", "w2", "deep"}));
    EXPECT_EQ(Titles(Child(Child(top, "Work"), "deep")), QStringList{"d1"});
    const TBookmarkItem* stackItem = Child(top, "Stack");
    ASSERT_TRUE(stackItem);
    EXPECT_EQ(stackItem->ID(), stack);
    EXPECT_EQ(Titles(stackItem), (QStringList{"s-first", "s-second", "s-third"}));
    const TBookmarkItem* topLinks = Child(top, "Top Links");
    ASSERT_EQ(topLinks->Count(), 17);
    EXPECT_EQ(topLinks->GetItem(0)->HitCount(), 66);
    EXPECT_EQ(topLinks->GetItem(16)->HitCount(), 50);
    EXPECT_EQ(Child(Child(top, "Work"), "w1")->HitCount(), 0);
    EXPECT_EQ(lastProgress, 100);
    EXPECT_TRUE(rising);

    // Cancelling from the progress handler keeps what was read so far.
    int reports = 0;
    auto partial =
        LoadQuarnFavsTree(path, [&](int, const QString&, bool& cancel) { cancel = ++reports == 3; });
    ASSERT_TRUE(partial);
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(Titles(partial->RootItem()), (QStringList{"first", "Bar", "Work"}));
    EXPECT_EQ(partial->RootItem()->GetItem(2)->Count(), 0);
}

// A file of the manager's older layout (before positions) is ordered by its grid places; without
// a version it is not taken for a favorites database.
TEST(OlderDatabase, AnOlderLayoutIsOrderedByGridPlacesAndOneWithoutVersionIsNotRead) {
    TempHome home;
    const QString path = home.file("old.fdb");
    CopyOldDatabase(path);
    EXPECT_FALSE(LoadQuarnFavsTree(path, {}));
    {
        TFBDatabase db;
        db.SetDatabaseName(path);
        db.Connect();
        Exec(db, "insert into SYSTEMDATA (NAME, SYSTEMVALUE) values ('Version', '250')");
    }
    auto tree = LoadQuarnFavsTree(path, {});
    ASSERT_TRUE(tree);
    const QStringList titles = Titles(tree->RootItem());
    EXPECT_FALSE(titles.contains("deleted"));
    EXPECT_LT(titles.indexOf("gamma"), titles.indexOf("alpha")); // (-5,-5) before (3,0)
    EXPECT_LT(titles.indexOf("alpha"), titles.indexOf("beta"));  // (3,0) before (3,3)
    ASSERT_TRUE(Child(tree->RootItem(), "Top Links"));
    EXPECT_EQ(Titles(Child(tree->RootItem(), "Top Links")), QStringList{"child"});
    EXPECT_EQ(Child(tree->RootItem(), "Bar")->FolderType(), ftBookmarkBar);
}

// A damaged file (rows without keys): one folder appears under two parents, which makes a cycle,
// and a chain of folders deeper than any real tree. The walk ends, reading each folder once.
TEST(OlderDatabase, AParentCycleAndEndlessNestingInADamagedFileEnd) {
    TempHome home;
    const QString path = home.file("damaged.fdb");
    {
        TFBDatabase db;
        db.SetDatabaseName(path);
        db.CreateDatabase();
        Exec(db, "create table SYSTEMDATA (NAME varchar(100), SYSTEMVALUE varchar(1023))");
        Exec(
            db,
            "create table FAVORITIES_DOCUMENTS (ID char(16) character set octets, FID char(16) character set "
            "octets, NAME varchar(255), LINK varchar(4096), OBJECT_TYPE smallint, POS_NUM integer, "
            "SORTORDERNUM integer, POS_X integer, POS_Y integer, CREATED timestamp, MODIFIED timestamp, "
            "DELETED timestamp)");
        Exec(db, "insert into SYSTEMDATA values ('Version', '260')");
        const TGUID root = TGUID::Create(), a = TGUID::Create(), b = TGUID::Create();
        Insert(db, {root, root, 2, "Root"});
        Insert(db, {a, root, 1, "A", 1});
        Insert(db, {b, a, 1, "B", 1});
        Insert(db, {a, b, 1, "A again", 1}); // the same folder under B as well
        Insert(db, {TGUID::Create(), b, 0, "in B", 2});
        TGUID parent = root;
        for (int i = 0; i < MaxOlderDBDepth + 50; ++i) {
            const TGUID next = TGUID::Create();
            Insert(db, {next, parent, 1, QString("level %1").arg(i), 10});
            parent = next;
        }
    }
    auto tree = LoadQuarnFavsTree(path, {});
    ASSERT_TRUE(tree);
    const TBookmarkItem* a = Child(tree->RootItem(), "A");
    ASSERT_TRUE(a);
    ASSERT_EQ(Titles(a), QStringList{"B"});
    EXPECT_EQ(Titles(a->GetItem(0)), QStringList{"in B"}); // A is not read again under B
    EXPECT_LE(Depth(tree->RootItem()), MaxOlderDBDepth + 3);
}

TEST(OlderDatabase, AFileTheEngineCannotOpenAsksRetryOrIgnoreWithTheReason) {
    TempHome home;
    const QString path = home.file("not-a-database.fdb");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    QStringList asked;
    auto tree = LoadQuarnFavsTree(path, {}, [&](const QString& text) {
        asked << text;
        return asked.size() < 2; // Retry once, then Ignore
    });
    EXPECT_FALSE(tree);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].startsWith(ConvMessage(9)));
    EXPECT_TRUE(asked[0].contains(path));
    EXPECT_GT(asked[0].size(), ConvMessage(9).size() + path.size() + 8); // the engine's reason follows
    EXPECT_FALSE(LoadQuarnFavsTree(home.file("missing.fdb"), {}, [&](const QString&) {
        ADD_FAILURE() << "a missing file asks nothing";
        return false;
    }));
}

// The manager's file in use through another lock folder (another session or machine): the
// question names the holder, and a Retry once it has gone reads the file; the reader leaves the
// file free again when it is done.
TEST(OlderDatabase, AFileInUseElsewhereAsksWithTheHolderAndIsReadOnceItIsFree) {
    TempHome home;
    const QString path = home.file("qrn.fdb");
    CopyFreshDatabase(path);
    const TLockFolderIdentity elsewhere{"other-host", "boot", "/run/user/1000/quarn-firebird"};
    auto holder = std::make_unique<TDatabaseFileLock>(DatabaseLockPath(path));
    ASSERT_EQ(holder->Acquire(elsewhere, {4711, "Quarn Favorites"}), TDatabaseFileLock::TResult::Taken);
    QStringList asked;
    auto tree = LoadQuarnFavsTree(path, {}, [&](const QString& text) {
        asked << text;
        holder.reset(); // the person ends the other program, then retries
        return true;
    });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(ConvMessage(9)));
    EXPECT_TRUE(asked[0].contains(ConvMessage(10).arg("Quarn Favorites", "4711", "other-host")))
        << asked[0].toStdString();
    ASSERT_TRUE(tree);
    TDatabaseFileLock after(DatabaseLockPath(path));
    EXPECT_EQ(after.Acquire(elsewhere, {4712, "Quarn Favorites"}), TDatabaseFileLock::TResult::Taken);
}
