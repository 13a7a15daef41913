// The import tree: its snapshot records with the converter's prefix, the staged progress, the
// hit-count ranking, and the build over real browser stores and a database made by the manager.
#include "converter/import_tree.h"

#include "common/db/db_firebird.h"
#include "core/db_schema.h"
#include "support/bookmark_test_util.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TConvBookmarkItem* Add(TBookmarkItem* parent, TBookmarkKind kind, const QString& title, int hits = 0) {
    auto* item = TBookmarkItem::Create<TConvBookmarkItem>(
        parent, kind, title, kind == bkBookmark ? "https://x.example/" + title : "");
    item->SetHitCount(hits);
    return item;
}

TBookmarkItem* Find(TBookmarkItem* item, const QString& title) {
    for (TBookmarkItem* child : item->Items()) {
        if (child->Title() == title)
            return child;
        if (TBookmarkItem* found = Find(child, title))
            return found;
    }
    return nullptr;
}

void ForEach(TBookmarkItem* item, const std::function<void(TConvBookmarkItem*)>& call) {
    for (TBookmarkItem* child : item->Items()) {
        call(static_cast<TConvBookmarkItem*>(child));
        ForEach(child, call);
    }
}

void Exec(const QString& path, const QString& sql, const std::function<void(TFBQuery&)>& bind = {}) {
    TFBDatabase db;
    db.SetDatabaseName(path);
    db.Connect();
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

void InsertFav(const QString& path, const TGUID& id, const TGUID& fid, int type, const QString& name,
               int pos) {
    Exec(path,
         "insert into FAVORITIES_DOCUMENTS (ID, FID, NAME, LINK, OBJECT_TYPE, SORTORDERNUM, CREATED, "
         "MODIFIED, "
         "POS_NUM) values (:ID, :FID, :NAME, :LINK, :T, 0, current_timestamp, current_timestamp, :P)",
         [&](TFBQuery& q) {
             q.ParamByName("ID").SetAsGUID(id);
             q.ParamByName("FID").SetAsGUID(fid);
             q.ParamByName("NAME").SetAsString(name);
             q.ParamByName("LINK").SetAsString(type == 0 ? "https://db.example/" + name : QString());
             q.ParamByName("T").SetAsInteger(type);
             q.ParamByName("P").SetAsInteger(pos);
         });
}

} // namespace

TEST(ImportTree, SnapshotRecordsCarryTheWorkFlagsAndAnUnreadableFileLeavesAnEmptyTree) {
    TempHome home;
    TConvBookmarkTree tree;
    tree.RootItem()->SetID(ConvRootFolderID);
    TConvBookmarkItem* folder = Add(tree.RootItem(), bkFolder, "Folder");
    TConvBookmarkItem* a = Add(folder, bkBookmark, "a", 7);
    a->SetSource(bsFF);
    a->Rendered = true;
    a->SetID(TGUID::Create());
    TConvBookmarkItem* b = Add(tree.RootItem(), bkBookmark, "b", -3);
    b->SetSource(bsYahoo);
    b->Checked = false;
    b->Sent = true;

    // The prefix of the first child record: source, hit count (little-endian), three flags.
    QByteArray bytes;
    a->SaveToStream(bytes);
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("0307000000010100"));
    QByteArray all;
    tree.SaveToStream(all);
    EXPECT_EQ(qint64(all.size()), tree.RootItem()->GetStreamSize());

    const QString file = home.file("ImportTree.sbt");
    ASSERT_TRUE(SaveImportTree(tree, file));
    TConvBookmarkTree back;
    ASSERT_TRUE(LoadImportTree(back, file));
    QByteArray again;
    back.SaveToStream(again);
    EXPECT_EQ(again, all);
    auto* b2 = static_cast<TConvBookmarkItem*>(back.RootItem()->GetItem(1));
    EXPECT_EQ(b2->Source(), bsYahoo);
    EXPECT_EQ(b2->HitCount(), -3);
    EXPECT_FALSE(b2->Checked);
    EXPECT_TRUE(b2->Sent);
    EXPECT_EQ(back.RootItem()->GetItem(0)->GetItem(0)->ID(), a->ID());

    // A missing file leaves the tree as it is; a cut or foreign file empties it.
    EXPECT_TRUE(LoadImportTree(back, home.file("missing.sbt")));
    EXPECT_EQ(back.RootItem()->Count(), 2);
    for (const QByteArray& damaged : {all.left(all.size() - 5), QByteArray("not a tree at all"),
                                      QByteArray::fromHex("09") + all.mid(1)}) {
        bmtest::WriteBytes(file, damaged);
        TConvBookmarkTree t;
        Add(t.RootItem(), bkBookmark, "old");
        EXPECT_FALSE(LoadImportTree(t, file));
        EXPECT_EQ(t.RootItem()->Count(), 0);
    }
}

TEST(ImportTree, CountsWithConditions) {
    TConvBookmarkTree tree;
    TConvBookmarkItem* f = Add(tree.RootItem(), bkFolder, "f");
    f->Checked = false; // an unchecked folder still has its children counted
    TConvBookmarkItem* a = Add(f, bkBookmark, "a");
    TConvBookmarkItem* b = Add(f, bkBookmark, "b");
    b->Rendered = true;
    TConvBookmarkItem* c = Add(tree.RootItem(), bkBookmark, "c");
    c->Checked = false;
    Add(tree.RootItem(), bkSeparator, "");
    a->Sent = true;
    EXPECT_EQ(CountToCapture(tree.RootItem()), 1); // a
    EXPECT_EQ(CountCaptured(tree.RootItem()), 1);  // b
    EXPECT_EQ(CountToSend(tree.RootItem()), 2);    // b and the separator
    EXPECT_EQ(tree.ConvRoot()->GetCountWithConditions(false, false, false, false, false, false, false, false,
                                                      bsUnknown, false),
              3);
    c->SetSource(bsIE);
    EXPECT_EQ(tree.ConvRoot()->GetCountWithConditions(true, false, false, false, true, false, false, false,
                                                      bsIE, true),
              2);
}

TEST(ImportTree, StagesSplitTheProgressAndNameTheSource) {
    struct TCase {
        int Stages, Stage, Min, Max;
    };
    for (const TCase& c :
         {TCase{0, 0, 0, 100}, TCase{1, 0, 0, 100}, TCase{2, 1, 50, 100}, TCase{3, 1, 33, 67},
          TCase{8, 1, 12, 25}, TCase{8, 2, 25, 38}, TCase{8, 5, 62, 75}, TCase{3, 7, 67, 100}}) {
        TProgressObject p({});
        p.SetStages(c.Stages);
        p.SetStage(c.Stage);
        EXPECT_EQ(p.StageMin(), c.Min) << c.Stages << "/" << c.Stage;
        EXPECT_EQ(p.StageMax(), c.Max) << c.Stages << "/" << c.Stage;
    }
    int shown = -1;
    QString text;
    TProgressObject p([&](int progress, const QString& t, bool& cancel) {
        shown = progress;
        text = t;
        cancel = progress > 60;
    });
    p.SetStages(2);
    p.SetStage(1);
    p.SetSourceName("IE");
    bool cancel = false;
    p.DoProgress(50, "https://a.example/", cancel);
    EXPECT_EQ(shown, 75);
    EXPECT_EQ(text, "Importing: (IE) Site: https://a.example/");
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(p.Cancel());
    p.SetSourceName(QString());
    p.DoProgress(0, QString(), cancel);
    EXPECT_EQ(text, "Importing:");
}

TEST(ImportTree, HitCountsRankTheRootTheBarAndOtherwiseTheFirstBookmark) {
    struct TCase {
        const char* Name;
        std::function<void(TBookmarkItem* root)> Fill;
        std::map<QString, int> Hits;
    };
    const TCase cases[] = {
        {"no visits: the first bookmark in document order",
         [](TBookmarkItem* r) {
             TBookmarkItem* f = Add(r, bkFolder, "f");
             Add(f, bkBookmark, "deep");
             Add(Add(r, bkFolder, "g"), bkBookmark, "later");
         },
         {{"deep", 1}, {"later", 0}}},
        {"a folder's own bookmarks before its sub-folders",
         [](TBookmarkItem* r) {
             TBookmarkItem* f = Add(r, bkFolder, "f");
             Add(Add(f, bkFolder, "sub"), bkBookmark, "nested");
             Add(f, bkBookmark, "own");
         },
         {{"own", 1}, {"nested", 0}}},
        {"root and bar bonuses",
         [](TBookmarkItem* r) {
             TBookmarkItem* bar = Add(r, bkFolder, "bar");
             bar->SetID(ConvBookmarksBarID);
             Add(bar, bkBookmark, "on bar", 2);
             Add(Add(bar, bkFolder, "in bar folder"), bkBookmark, "below bar");
             Add(r, bkBookmark, "in root");
         },
         {{"on bar", 152}, {"below bar", 0}, {"in root", 100}}},
        {"a visited bookmark keeps the others at zero",
         [](TBookmarkItem* r) {
             TBookmarkItem* f = Add(r, bkFolder, "f");
             Add(f, bkBookmark, "first");
             Add(f, bkBookmark, "visited", 4);
         },
         {{"first", 0}, {"visited", 4}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TConvBookmarkTree tree;
        tree.RootItem()->SetID(ConvRootFolderID);
        c.Fill(tree.RootItem());
        AddPanelHitCounts(tree.RootItem());
        if (!FindFirstVisitedBookmark(tree.RootItem()))
            if (TBookmarkItem* first = FindFirstBookmark(tree.RootItem()))
                first->SetHitCount(1);
        for (const auto& [title, hits] : c.Hits)
            EXPECT_EQ(Find(tree.RootItem(), title)->HitCount(), hits) << title.toStdString();
    }
}

TEST(ImportTree, BuildsFromTheManagersDatabaseAndTwoBrowsers) {
    TempHome home;
    // Chromium's and Firefox's stores as those browsers wrote them.
    bmtest::WriteBytes(home.path() + "/.config/chromium/Default/Bookmarks",
                       bmtest::ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/chromium_Bookmarks"));
    const QString ff = home.path() + "/.config/mozilla/firefox";
    QDir().mkpath(ff + "/used.default-esr");
    bmtest::WriteBytes(ff + "/profiles.ini",
                       "[Install3B6073811A6ABF12]\nDefault=used.default-esr\nLocked=1\n");
    bmtest::WriteBytes(ff + "/used.default-esr/places.sqlite",
                       bmtest::ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/firefox_used_profile/places.sqlite"));
    // The manager's database with a bookmark in the root and one on its bookmarks bar.
    const QString db = home.file("favorites.fdb");
    CopyFreshDatabase(db);
    InsertFav(db, TGUID::Create(), DBSchema::RootFolderID(), 0, "from the manager", 1);
    InsertFav(db, DBSchema::BookmarksPanelFolderID(), DBSchema::RootFolderID(), 5, "Bar", 2);
    InsertFav(db, TGUID::Create(), DBSchema::BookmarksPanelFolderID(), 0, "manager's bar link", 1);
    Exec(db, "update SYSTEMDATA set SYSTEMVALUE = '260' where NAME = 'Version'");

    TSourcesList sources;
    for (int number : {2, 4})
        sources.push_back({ImportSources()[number - 1], true, false, nullptr});
    struct TReport {
        int Progress;
        QString Text;
    };
    std::vector<TReport> reports;
    TConvBookmarkTree tree;
    Add(tree.RootItem(), bkBookmark, "left from before");
    ASSERT_TRUE(BuildImportTree(
        sources, true, db,
        [&](int p, const QString& t, bool&) {
            reports.push_back({p, t});
        },
        tree));
    EXPECT_TRUE(sources[0].Loaded);
    EXPECT_TRUE(sources[1].Loaded);

    // Three stages: the database (its reader's own reports), Firefox 33..67, Chrome 67..100.
    int firefox = 0, chrome = 0;
    for (const TReport& r : reports) {
        if (r.Text.contains("(FireFox)")) {
            ++firefox;
            EXPECT_TRUE(r.Progress >= 33 && r.Progress <= 67) << r.Progress;
        }
        if (r.Text.contains("(Google Chrome)")) {
            ++chrome;
            EXPECT_TRUE(r.Progress >= 67 && r.Progress <= 100) << r.Progress;
        }
    }
    EXPECT_GT(firefox, 0);
    EXPECT_GT(chrome, 0);

    TBookmarkItem* root = tree.RootItem();
    EXPECT_EQ(root->ID(), ConvRootFolderID);
    EXPECT_FALSE(Find(root, "left from before"));
    ASSERT_TRUE(Find(root, "from the manager"));
    EXPECT_EQ(Find(root, "from the manager")->Source(), bsQN);
    EXPECT_EQ(Find(root, "from the manager")->HitCount(), 100);
    // The bookmarks bars of all three are one folder with the manager's bar identity.
    TBookmarkItem* bar = Find(root, "manager's bar link")->Parent();
    EXPECT_EQ(bar->ID(), ConvBookmarksBarID);
    ASSERT_TRUE(Find(bar, "Debian"));
    EXPECT_EQ(Find(bar, "Debian")->Parent(), bar);
    EXPECT_GE(Find(bar, "Debian")->HitCount(), 150);
    EXPECT_EQ(Find(root, "Emoji 😀")->Source(), bsChrome);
    EXPECT_EQ(Find(root, "About Mozilla")->Source(), bsFF);
    int items = 0;
    ForEach(root, [&](TConvBookmarkItem* i) {
        ++items;
        EXPECT_TRUE(i->Checked && !i->Rendered && !i->Sent) << i->Title().toStdString();
        EXPECT_FALSE(i->ID().IsNull()) << i->Title().toStdString();
    });
    EXPECT_GT(items, 10);

    // No source chosen: nothing is built.
    TSourcesList none;
    EXPECT_FALSE(BuildImportTree(none, false, QString(), {}, tree));
    EXPECT_EQ(tree.RootItem()->Count(), 0);
}
