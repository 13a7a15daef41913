// The favorites controller against a real database file: inserted values and positions, notices,
// soft deletion of subtrees, copies into a folder's own subtree, re-indexing on store.
#include "core/db_schema.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "platform/file_utils.h"
#include "platform/paths.h"
#include "search/index_controller.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

class FavController : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file("qrn.fdb");
        UseFreshDatabase(manager, path);
        listener.OnEntityNotify = [this](TEntityListener*, TEntityMessage* m) {
            QString text = m->EntitySet() + u':' + QString::number(m->EntityAction());
            if (dynamic_cast<TFavEntityMessageMoved*>(m))
                text += QStringLiteral(":moved");
            notices << text;
            ids.push_back(m->EntityID());
        };
        listener.SetEntityProvider(&provider);
        db = OpenTestShell(path);
    }
    void TearDown() override { listener.SetEntityProvider(nullptr); }
    // Lets the postman deliver until n notices arrived (or two seconds passed).
    void WaitForNotices(int n) {
        QElapsedTimer t;
        t.start();
        while (notices.size() < n && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::unique_ptr<TFavDoc> NewDoc(const TGUID& parent, const QString& name) {
        auto doc = std::make_unique<TFavDoc>(CreateEntityGUID());
        doc->SetParentID(parent);
        doc->SetName(name);
        return doc;
    }
    std::unique_ptr<TFavFolder> NewFolder(const TGUID& parent, const QString& name) {
        auto f = std::make_unique<TFavFolder>(CreateEntityGUID());
        f->SetParentID(parent);
        f->SetName(name);
        return f;
    }
    int LiveRows() {
        return Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where DELETED is null").toInt();
    }

    TempHome home;
    QString path;
    TConnectionManager manager;
    TEntityProvider provider;
    TEntityListener listener;
    QStringList notices;
    std::vector<TGUID> ids;
    std::unique_ptr<TFIBDatabaseShell> db;
    const TGUID root = DBSchema::RootFolderID();
};

TEST_F(FavController, NewBookmarkGetsItsDefaultsPositionsAndNotices) {
    TFavEntityController c(&manager, &provider);
    auto first = std::make_unique<TFavDoc>(CreateEntityGUID());
    first->SetParentID(root);
    ASSERT_TRUE(c.StoreFavorite(*first));
    db->SetSQL("select * from FAVORITIES_DOCUMENTS where ID = :ID");
    db->Params()[0].Value = first->ID().ToBytes();
    db->Open();
    ASSERT_FALSE(db->Eof());
    const std::pair<const char*, int> ints[] = {
        {"OBJECT_TYPE", 0},      {"SHOWNAME", 1},     {"SHOWLINK", 1},
        {"SHOWPICTURE", 1},      {"REFRESHSITE", 0},  {"USECUSTOMPICTURE", 0},
        {"USECUSTOMNAME", 0},    {"REFRESHTYPE", 0},  {"REFRESHINTERVAL", 0},
        {"REFRESHTIMEUNITS", 0}, {"SORTORDERNUM", 0}, {"REPLICATED", 0},
        {"POS_NUM", 1000},       {"POS_X", 0},        {"USER_ACCESS_COUNT", 0}};
    for (const auto& [column, value] : ints)
        EXPECT_EQ(db->FieldAsInteger(column), value) << column;
    EXPECT_DOUBLE_EQ(db->FieldAsDouble("THUMB_SCALE"), 3.0);
    EXPECT_EQ(db->FieldAsDateTime("CREATED"), db->FieldAsDateTime("MODIFIED"));
    for (const char* column : {"LINK", "DESCRIPTION", "LAST_USER_ACCESS", "THUMB_X", "THUMBNAIL", "DELETED"})
        EXPECT_TRUE(db->FieldIsNull(column)) << column;
    db->Close();
    db->Commit();

    auto second = NewDoc(root, QString(300, u'n'));
    ASSERT_TRUE(c.StoreFavorite(*second));
    EXPECT_EQ(second->PosNum(), 2000);
    EXPECT_EQ(Scalar(*db, "select char_length(NAME) from FAVORITIES_DOCUMENTS where ID = :ID",
                     {second->ID().ToBytes()})
                  .toInt(),
              255);
    auto stacked = NewDoc(DBSchema::TemporalRootFolderID(), "stack");
    ASSERT_TRUE(c.StoreFavorite(*stacked));
    EXPECT_EQ(stacked->PosNum(), 0);

    // An update of a description only leaves the replicated flag alone; a name change clears it.
    db->SetSQL("update FAVORITIES_DOCUMENTS set REPLICATED = 1");
    db->ExecSQL();
    std::unique_ptr<TAbstractEntity> loaded = c.FindById(first->ID());
    ASSERT_TRUE(loaded);
    auto* doc = static_cast<TFavDoc*>(loaded.get());
    EXPECT_TRUE(doc->Replicated());
    doc->SetDescription("captured");
    ASSERT_TRUE(c.StoreFavorite(*doc));
    EXPECT_EQ(
        Scalar(*db, "select REPLICATED from FAVORITIES_DOCUMENTS where ID = :ID", {first->ID().ToBytes()})
            .toInt(),
        1);
    auto folder = NewFolder(root, "elsewhere");
    ASSERT_TRUE(c.StoreFavorite(*folder));
    doc->SetParentID(folder->ID());
    ASSERT_TRUE(c.StoreFavorite(*doc));
    EXPECT_EQ(
        Scalar(*db, "select REPLICATED from FAVORITIES_DOCUMENTS where ID = :ID", {first->ID().ToBytes()})
            .toInt(),
        0);

    WaitForNotices(11);
    EXPECT_EQ(notices, QStringList({"Favorities:0", "Replication:3", "Favorities:0", "Replication:3",
                                    "Favorities:0", "Replication:3", "Favorities:1", "Favorities:0",
                                    "Replication:3", "Favorities:1:moved", "Replication:3"}));
}

TEST_F(FavController, DeletingAFolderHidesItsWholeSubtreeFromEveryRead) {
    TFavEntityController c(&manager, &provider);
    auto folder = NewFolder(root, "folder");
    auto sub = NewFolder(folder->ID(), "sub");
    auto leaf = NewDoc(sub->ID(), "leaf");
    auto keep = NewDoc(root, "keep");
    for (TFavEntity* e : std::initializer_list<TFavEntity*>{folder.get(), sub.get(), leaf.get(), keep.get()})
        ASSERT_TRUE(c.StoreFavorite(*e));
    WaitForNotices(8);
    notices.clear();
    const TGUID folderID = folder->ID(), subID = sub->ID(), leafID = leaf->ID();
    std::unique_ptr<TAbstractEntity> victim = std::move(folder);
    ASSERT_TRUE(c.DeleteFavorite(victim));
    EXPECT_EQ(victim, nullptr);
    for (const TGUID& id : {folderID, subID, leafID})
        EXPECT_EQ(c.FindById(id), nullptr);
    TEntitySet children = c.FindChildList(root);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->ID(), keep->ID());
    EXPECT_EQ(c.GetNewPosNumForFolder(subID), 0);
    WaitForNotices(4);
    EXPECT_EQ(notices, QStringList({"Favorities:2", "Favorities:2", "Favorities:2", "Replication:3"}));
    // The root is never deleted, even when asked to.
    ASSERT_TRUE(c.DeleteByID(root));
    EXPECT_NE(c.FindSpecialFolder(fetFavRootFolder), nullptr);
    EXPECT_EQ(c.FindChildList(root).size(), 0u);
}

TEST_F(FavController, CopyIntoOwnSubtreeIsRefusedAndNothingIsLost) {
    TFavEntityController c(&manager, &provider);
    auto folder = NewFolder(root, "folder");
    auto sub = NewFolder(folder->ID(), "sub");
    auto leaf = NewDoc(sub->ID(), "leaf");
    for (TFavEntity* e : std::initializer_list<TFavEntity*>{folder.get(), sub.get(), leaf.get()})
        ASSERT_TRUE(c.StoreFavorite(*e));
    const int before = LiveRows();
    bool deleted = true;
    EXPECT_FALSE(c.CopyFavEntity(folder->ID(), CreateEntityGUID(), sub->ID(), true, 0, deleted));
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(c.CopyFavEntity(folder->ID(), CreateEntityGUID(), folder->ID(), false, 0, deleted));
    EXPECT_EQ(LiveRows(), before);
    EXPECT_NE(c.FindById(leaf->ID()), nullptr);
    // A copy elsewhere takes the whole subtree; a move deletes the source.
    auto other = NewFolder(root, "other");
    ASSERT_TRUE(c.StoreFavorite(*other));
    const TGUID copyID = CreateEntityGUID();
    ASSERT_TRUE(c.CopyFavEntity(folder->ID(), copyID, other->ID(), true, 0, deleted));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(c.FindById(folder->ID()), nullptr);
    TEntitySet copied = c.FindChildList(copyID);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(static_cast<TFavEntity*>(copied[0].get())->Name(), "sub");
    EXPECT_EQ(c.FindChildList(copied[0]->ID()).size(), 1u);
}

TEST_F(FavController, SameOrBelowReadsTheAncestorsWhateverTheDepth) {
    TFavEntityController c(&manager, &provider);
    std::vector<TGUID> chain; // chain[0] under the root, each next one inside the one before
    TGUID parent = root;
    for (int i = 0; i < 7; ++i) {
        auto f = NewFolder(parent, QString("level %1").arg(i + 1));
        ASSERT_TRUE(c.StoreFavorite(*f));
        chain.push_back(f->ID());
        parent = f->ID();
    }
    auto leaf = NewDoc(chain.back(), "leaf");
    auto sibling = NewFolder(root, "sibling");
    auto gone = NewFolder(chain[2], "gone");
    ASSERT_TRUE(c.StoreFavorite(*leaf));
    ASSERT_TRUE(c.StoreFavorite(*sibling));
    ASSERT_TRUE(c.StoreFavorite(*gone));
    ASSERT_TRUE(c.DeleteByID(gone->ID()));
    // Two folders that name each other as parent: the walk ends all the same.
    auto p = NewFolder(root, "p");
    auto q = NewFolder(p->ID(), "q");
    ASSERT_TRUE(c.StoreFavorite(*p));
    ASSERT_TRUE(c.StoreFavorite(*q));
    db->SetSQL("update FAVORITIES_DOCUMENTS set FID = :Q where ID = :P");
    db->Params()[0].Value = q->ID().ToBytes();
    db->Params()[1].Value = p->ID().ToBytes();
    db->ExecSQL();
    db->Commit();
    struct TCase {
        const char* name;
        TGUID folder, candidate;
        bool expected;
    };
    const TCase cases[] = {
        {"itself", chain[0], chain[0], true},
        {"its child", chain[0], chain[1], true},
        {"a folder seven levels down", chain[0], chain[6], true},
        {"a bookmark eight levels down", chain[0], leaf->ID(), true},
        {"everything is below the root", root, leaf->ID(), true},
        {"an ancestor is not below its descendant", chain[6], chain[0], false},
        {"a folder beside it", chain[0], sibling->ID(), false},
        {"a deleted folder below it", chain[0], gone->ID(), false},
        {"no candidate", chain[0], TGUID(), false},
        {"a cycle of parents that never reaches it", chain[0], q->ID(), false},
        {"inside the cycle", p->ID(), q->ID(), true},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(c.IsSameOrBelow(t.folder, t.candidate), t.expected);
    }
}

TEST_F(FavController, StoringANamedBookmarkReindexesIt) {
    SetSearchIndexController(std::make_unique<TSearchIndexController>(path));
    TFavEntityController c(&manager, &provider);
    auto doc = NewDoc(root, QString::fromUtf8("Весёлые котята"));
    doc->SetLink("http://example.com/");
    EXPECT_TRUE(c.StoreFavorite(*doc));
    SetSearchIndexController(nullptr);
    EXPECT_EQ(
        Column(*db,
               "select t.termtext from term t join documenttermposition p on p.termid = t.termid order by "
               "p.documenttermpositionabs"),
        QStringList({QString::fromUtf8("весел"), QString::fromUtf8("котят")}));
}

// The document is written in the store's own transaction. When that fails part-way, what it wrote
// is rolled back and the document is written again after the commit on the index's connection;
// when that fails too, the row stays committed, nothing is announced and the changes stay marked.
TEST_F(FavController, AStoreWhoseReindexFailsKeepsItsRowAndNoHalfDocument) {
    struct TCase {
        const char* Name;
        const char* FailWhen; // the condition under which writing a term position fails
        bool Indexed;         // in the end, by the second attempt
    } const cases[] = {
        {"on the store's connection only", "RDB$GET_CONTEXT('USER_SESSION', 'FAIL_INDEX') = '1'", true},
        {"on every connection", "1 = 1", false},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const QString file = home.file(QStringLiteral("fail%1.fdb").arg(&test - cases));
        TConnectionManager files;
        UseFreshDatabase(files, file);
        auto shell = OpenTestShell(file);
        shell->ExecuteScript(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER FAIL_POSITIONS FOR "
                                            "DOCUMENTTERMPOSITION BEFORE INSERT AS BEGIN IF (%1) THEN "
                                            "NEW.DOCUMENTTERMPOSITIONABS = 1 / 0; END^\nSET TERM ; ^")
                                 .arg(test.FailWhen));
        // The store gets the one idle connection, the one marked to fail.
        files.CloseIdleConnections();
        {
            IDBSession marked = files.GetDBSession(true);
            marked->Query().SetSQLText(
                "select RDB$SET_CONTEXT('USER_SESSION', 'FAIL_INDEX', '1') from RDB$DATABASE");
            marked->Query().ExecQuery();
            marked->Query().Close();
            ASSERT_TRUE(marked->Commit());
        }
        ASSERT_EQ(files.IdleConnectionCount(), 1);
        SetSearchIndexController(std::make_unique<TSearchIndexController>(file));
        TFavEntityController c(&files, &provider);
        notices.clear();
        ids.clear();
        auto doc = NewDoc(root, "striped zebras");
        doc->SetLink("http://example.com/zebra");
        EXPECT_TRUE(c.StoreFavorite(*doc));
        // A folder stored next is announced after anything the bookmark's store posted.
        auto marker = NewFolder(root, "marker");
        ASSERT_TRUE(c.StoreFavorite(*marker));
        ASSERT_TRUE(WaitFor(
            [&] {
                QCoreApplication::processEvents();
                return std::count(ids.begin(), ids.end(), marker->ID()) == 2;
            },
            std::chrono::seconds(30)));
        SetSearchIndexController(nullptr);

        EXPECT_EQ(
            Scalar(*shell, "select NAME from FAVORITIES_DOCUMENTS where ID = :ID", {doc->ID().ToBytes()})
                .toString(),
            "striped zebras");
        const bool announced = std::count(ids.begin(), ids.end(), doc->ID()) > 0;
        EXPECT_EQ(announced, test.Indexed);
        EXPECT_EQ(doc->FName->Status().Contains(fesChanged), !test.Indexed);
        // One whole document or none: nothing of the failed attempt stays.
        EXPECT_EQ(Scalar(*shell, "select count(*) from DOCUMENT").toInt(), test.Indexed ? 1 : 0);
        EXPECT_EQ(Scalar(*shell, "select count(*) from DOCUMENTFIELD").toInt(), test.Indexed ? 5 : 0);
        EXPECT_EQ(Column(*shell, "select t.TERMTEXT from TERM t join DOCUMENTTERMPOSITION p on p.TERMID = "
                                 "t.TERMID order by p.DOCUMENTTERMPOSITIONABS"),
                  test.Indexed ? QStringList({"stripe", "zebra"}) : QStringList());
        shell.reset();
    }
}

TEST_F(FavController, DeletingALargeFolderMarksExactlyItsSubtreeByKey) {
    TFavEntityController c(&manager, &provider);
    // A folder with nested folders among other rows; one row of the subtree was deleted before.
    auto big = NewFolder(root, "big");
    ASSERT_TRUE(c.StoreFavorite(*big));
    std::vector<TGUID> subtree{big->ID()};
    TGUID earlier;
    for (int f = 0; f < 4; ++f) {
        auto sub = NewFolder(big->ID(), "sub" + QString::number(f));
        ASSERT_TRUE(c.StoreFavorite(*sub));
        subtree.push_back(sub->ID());
        for (int i = 0; i < 5; ++i) {
            auto doc = NewDoc(sub->ID(), "doc");
            ASSERT_TRUE(c.StoreFavorite(*doc));
            subtree.push_back(doc->ID());
        }
    }
    earlier = subtree.back();
    subtree.pop_back();
    ASSERT_TRUE(c.DeleteByID(earlier));
    const double earlierDeleted =
        Scalar(*db, "select DELETED from FAVORITIES_DOCUMENTS where ID = :ID", {earlier.ToBytes()})
            .toDouble();
    // A sub-folder whose row was marked deleted elsewhere while its favorites stayed live: the walk
    // goes through it, so they go with the folder; its own row keeps its time.
    const TGUID markedElsewhere = subtree[1];
    subtree.erase(subtree.begin() + 1);
    db->SetSQL("update FAVORITIES_DOCUMENTS set DELETED = '2001-01-01 00:00:00' where ID = :ID");
    db->Params()[0].Value = markedElsewhere.ToBytes();
    db->ExecSQL();
    auto sibling = NewFolder(root, "sibling");
    ASSERT_TRUE(c.StoreFavorite(*sibling));
    auto outside = NewDoc(sibling->ID(), "outside");
    ASSERT_TRUE(c.StoreFavorite(*outside));
    db->SetSQL("update FAVORITIES_DOCUMENTS set REPLICATED = 1");
    db->ExecSQL();
    const int liveBefore = LiveRows();

    ASSERT_TRUE(c.DeleteByID(big->ID()));
    EXPECT_EQ(LiveRows(), liveBefore - int(subtree.size()));
    for (const TGUID& id : subtree) {
        const QStringList row = Column(*db,
                                       "select coalesce(cast(DELETED as varchar(30)), 'live') || '|' || "
                                       "REPLICATED || '|' || coalesce(DESCRIPTION, '-') from "
                                       "FAVORITIES_DOCUMENTS where ID = :ID",
                                       {id.ToBytes()});
        ASSERT_EQ(row.size(), 1);
        EXPECT_FALSE(row[0].startsWith("live")) << row[0].toStdString();
        EXPECT_TRUE(row[0].endsWith("|0|-")) << row[0].toStdString();
    }
    // Rows outside the subtree, and the row deleted before, are left as they were.
    for (const TGUID& id : {sibling->ID(), outside->ID()})
        EXPECT_EQ(Scalar(*db,
                         "select REPLICATED from FAVORITIES_DOCUMENTS where ID = :ID and DELETED is null",
                         {id.ToBytes()})
                      .toInt(),
                  1);
    EXPECT_EQ(Scalar(*db, "select DELETED from FAVORITIES_DOCUMENTS where ID = :ID", {earlier.ToBytes()})
                  .toDouble(),
              earlierDeleted);
    EXPECT_EQ(Scalar(*db, "select cast(DELETED as varchar(30)) from FAVORITIES_DOCUMENTS where ID = :ID",
                     {markedElsewhere.ToBytes()})
                  .toString()
                  .left(10),
              "2001-01-01");
}

TEST_F(FavController, InsertionPositionsBetweenSiblings) {
    TFavEntityController c(&manager, &provider);
    auto folder = NewFolder(root, "folder");
    ASSERT_TRUE(c.StoreFavorite(*folder));
    std::vector<std::unique_ptr<TFavDoc>> docs;
    for (const char* name : {"a", "b", "c"}) {
        docs.push_back(NewDoc(folder->ID(), name));
        ASSERT_TRUE(c.StoreFavorite(*docs.back()));
    }
    ASSERT_EQ(docs[2]->PosNum(), 3000);
    const struct {
        int index;
        std::vector<TGUID> skip;
        int expected;
    } cases[] = {
        {0, {}, 500},               // before the first
        {1, {}, 1500},              // between the first and the second
        {2, {}, 2500},              // between the second and the third
        {3, {}, 4000},              // after the last: halfway to the last + 2000
        {1, {docs[1]->ID()}, 2000}, // the skipped second does not count as the next
        {10, {}, 4000},             // beyond the end: a new place after the last
    };
    for (const auto& k : cases)
        EXPECT_EQ(c.GetPosNumForFolderByIndex(folder->ID(), k.index, k.skip), k.expected) << k.index;
    EXPECT_EQ(c.GetNewPosNumForFolder(folder->ID()), 4000);
    auto empty = NewFolder(root, "empty");
    ASSERT_TRUE(c.StoreFavorite(*empty));
    EXPECT_EQ(c.GetNewPosNumForFolder(empty->ID()), 0);

    // Neighbours without room between them: the next one moves on and is stored.
    auto tight = NewFolder(root, "tight");
    ASSERT_TRUE(c.StoreFavorite(*tight));
    auto x = NewDoc(tight->ID(), "x");
    x->SetPosNum(1000);
    auto y = NewDoc(tight->ID(), "y");
    y->SetPosNum(1001);
    ASSERT_TRUE(c.StoreFavorite(*x));
    ASSERT_TRUE(c.StoreFavorite(*y));
    const int place = c.GetPosNumForFolderByIndex(tight->ID(), 1, {});
    const int yNow =
        Scalar(*db, "select POS_NUM from FAVORITIES_DOCUMENTS where ID = :ID", {y->ID().ToBytes()}).toInt();
    EXPECT_GT(place, 1000);
    EXPECT_LT(place, yNow);
    EXPECT_EQ(yNow, 2001);
}

TEST_F(FavController, PagingDeferredFieldsRefreshAndMovesWithinAFolder) {
    TFavEntityController c(&manager, &provider);
    auto folder = NewFolder(root, "folder");
    ASSERT_TRUE(c.StoreFavorite(*folder));
    std::vector<TGUID> ids;
    for (int i = 0; i < 5; ++i) {
        auto doc = NewDoc(folder->ID(), "doc" + QString::number(i));
        doc->SetDescription("about " + QString::number(i));
        ASSERT_TRUE(c.StoreFavorite(*doc));
        ids.push_back(doc->ID());
    }
    auto names = [](const TEntitySet& set) {
        QStringList out;
        for (const auto& e : set)
            out << static_cast<TFavEntity*>(e.get())->Name();
        return out;
    };
    auto page = [&](int from, int to) {
        TFilterConditions filter;
        auto* fid = new TEntityGUIDField;
        fid->SetFieldName("FID");
        fid->SetGUID(folder->ID());
        filter.AddFilterCondition(fid, cEqual);
        return names(c.SelectEntitiesForConditions(nullptr, filter, QString(), {"POS_NUM"}, from, to, false));
    };
    EXPECT_EQ(page(1, 2), (QStringList{"doc1", "doc2"}));  // rows 1 to 2
    EXPECT_EQ(page(-1, 1), (QStringList{"doc0", "doc1"})); // the first two
    EXPECT_EQ(page(3, -1), (QStringList{"doc3", "doc4"})); // all after the first three
    EXPECT_EQ(page(-1, -1).size(), 5);                     // everything
    EXPECT_EQ(page(7, 9), QStringList());                  // past the end

    // Deferred fields come only when asked for, and loading them keeps the changed flags.
    std::unique_ptr<TAbstractEntity> plain = c.FindById(ids[0]);
    auto* doc = dynamic_cast<TFavDoc*>(plain.get());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Description(), "");
    doc->SetName("renamed, not stored");
    c.LoadDeferredFields(*doc);
    EXPECT_EQ(doc->Description(), "about 0");
    EXPECT_TRUE(doc->FName->Status().Contains(fesChanged));
    EXPECT_FALSE(doc->FDescription->Status().Contains(fesChanged));
    std::unique_ptr<TAbstractEntity> full = c.FindById(ids[1], true);
    EXPECT_EQ(static_cast<TFavDoc*>(full.get())->Description(), "about 1");

    // Refresh reads the stored row again; a deleted row leaves the entity as it is.
    db->SetSQL(
        "update FAVORITIES_DOCUMENTS set NAME = 'changed elsewhere', DESCRIPTION = 'new' where ID = :ID");
    db->Params()[0].Value = ids[0].ToBytes();
    db->ExecSQL();
    c.Refresh(plain);
    doc = static_cast<TFavDoc*>(plain.get());
    EXPECT_EQ(doc->Name(), "changed elsewhere");
    EXPECT_EQ(doc->Description(), "new");
    EXPECT_FALSE(doc->FName->Status().Contains(fesChanged));
    ASSERT_TRUE(c.DeleteByID(ids[0]));
    c.Refresh(plain);
    ASSERT_TRUE(plain);
    EXPECT_EQ(static_cast<TFavDoc*>(plain.get())->Name(), "changed elsewhere");

    // A move within the folder keeps the ID, changes only the place and announces the new place.
    bool sourceDeleted = true;
    ASSERT_TRUE(c.CopyFavEntity(ids[4], CreateEntityGUID(), folder->ID(), true, 1500, sourceDeleted));
    EXPECT_FALSE(sourceDeleted);
    EXPECT_EQ(page(0, 1), (QStringList{"doc4", "doc1"}));
    EXPECT_EQ(Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where FID = :F and DELETED is null",
                     {folder->ID().ToBytes()})
                  .toInt(),
              4);
    EXPECT_TRUE(WaitFor([&] { return notices.contains("Favorities:1"); }, std::chrono::seconds(30), true))
        << notices.join(' ').toStdString();
}

// A folder read in position order: equal positions come by ID, deleted favorites and those of other
// folders are left out, and every page is exactly its slice of the whole order, also when the page
// ends amid favorites of equal position.
TEST_F(FavController, AFolderReadInPositionOrderPagesExactlyItsSlices) {
    TFavEntityController c(&manager, &provider);
    auto folder = NewFolder(root, "folder");
    auto other = NewFolder(root, "other");
    ASSERT_TRUE(c.StoreFavorite(*folder));
    ASSERT_TRUE(c.StoreFavorite(*other));
    const std::vector<int> positions{3000, 1000, 2000, 2000, 2000, 4000, 2000, 500};
    std::vector<std::pair<int, QByteArray>> expected; // position, ID bytes
    QHash<QByteArray, QString> nameOf;
    for (size_t i = 0; i < positions.size(); ++i) {
        auto doc = NewDoc(folder->ID(), "doc" + QString::number(i));
        ASSERT_TRUE(c.StoreFavorite(*doc));
        db->SetSQL("update FAVORITIES_DOCUMENTS set POS_NUM = :P where ID = :ID");
        db->Params()[0].Value = positions[i];
        db->Params()[1].Value = doc->ID().ToBytes();
        db->ExecSQL();
        if (i == 6) { // deleted: never read
            db->SetSQL("update FAVORITIES_DOCUMENTS set DELETED = current_timestamp where ID = :ID");
            db->Params()[0].Value = doc->ID().ToBytes();
            db->ExecSQL();
            continue;
        }
        expected.emplace_back(positions[i], doc->ID().ToBytes());
        nameOf.insert(doc->ID().ToBytes(), doc->Name());
    }
    auto elsewhere = NewDoc(other->ID(), "elsewhere");
    elsewhere->SetPosNum(1500);
    ASSERT_TRUE(c.StoreFavorite(*elsewhere));
    std::sort(expected.begin(), expected.end());
    QStringList whole;
    for (const auto& [position, id] : expected)
        whole << nameOf.value(id);
    auto names = [](const TEntitySet& set) {
        QStringList out;
        for (const auto& e : set)
            out << static_cast<TFavEntity*>(e.get())->Name();
        return out;
    };
    EXPECT_EQ(names(c.SelectFolderInPosNumOrder(folder->ID(), -1, -1)), whole);
    const int n = int(whole.size());
    // 1..2 and 2..3 end amid the three equal positions; 5..9 runs past the end.
    for (const auto& [from, to] :
         std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 3}, {0, 3}, {3, -1}, {5, 9}})
        EXPECT_EQ(names(c.SelectFolderInPosNumOrder(folder->ID(), from, to)),
                  whole.mid(from, to < 0 ? n : std::min(to, n - 1) - from + 1))
            << from << ".." << to;
    EXPECT_EQ(names(c.SelectFolderInPosNumOrder(folder->ID(), 9, 12)), QStringList());
    EXPECT_EQ(names(c.SelectFolderInPosNumOrder(CreateEntityGUID(), -1, -1)), QStringList());
}

// Reads with an entity factory build every row through it, and reads without a filter (or with only
// the caller's additional text) still form a valid query.
TEST_F(FavController, ReadsWithAFactoryOrWithoutAFilter) {
    TFavEntityController c(&manager, &provider);
    auto folder = NewFolder(root, "folder");
    ASSERT_TRUE(c.StoreFavorite(*folder));
    for (const char* name : {"beta", "alpha"}) {
        auto doc = NewDoc(folder->ID(), name);
        doc->SetDescription(QStringLiteral("about ") + name);
        ASSERT_TRUE(c.StoreFavorite(*doc));
    }
    int made = 0;
    const TFavEntityController::TEntityFactory asDocs = [&](const TGUID& id) {
        ++made;
        return std::make_unique<TFavDoc>(id);
    };
    auto names = [](const TEntitySet& set) {
        QStringList out;
        for (const auto& e : set)
            out << static_cast<TFavDoc*>(e.get())->Name();
        return out;
    };
    const TFilterConditions none;
    const TEntitySet all = c.SelectEntitiesForConditions(asDocs, none, QString(), {"NAME"}, -1, -1, false);
    EXPECT_EQ(names(all), (QStringList{"alpha", "beta", "folder"}));
    EXPECT_EQ(made, 4); // the prototype that names the columns, then one per row
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(static_cast<TFavDoc*>(all[0].get())->Description(), "about alpha"); // every column is read

    EXPECT_EQ(names(c.SelectEntitiesForConditions(asDocs, none, "and (NAME = 'beta')", {}, -1, -1, false)),
              QStringList{"beta"});
    EXPECT_EQ(names(c.SelectEntitiesForConditions(nullptr, none, QString(), {"NAME"}, -1, 0, false)),
              QStringList{"alpha"});
    EXPECT_EQ(c.GetIntValueForConditions("count(*)", nullptr, QString()), LiveRows());
    EXPECT_EQ(c.GetIntValueForConditions("count(*)", nullptr, "and (NAME starting with 'al')"), 1);
}

TEST_F(FavController, TheBookmarksPanelNameComesFromTheFolderOrTheLanguageText) {
    TFavEntityController c(&manager, &provider);
    TempHome languages;
    QDir().mkpath(languages.file("prog/Languages"));
    SetProgramFolder(languages.file("prog/"));
    InitGlobalTexts();
    ASSERT_TRUE(
        WriteFileAtomically(languages.file("prog/Languages/Deutsch.ini"),
                            "[Language]\nLanguage=Deutsch\nLangId=1031\n[Strings]\n15=Lesezeichenleiste\n"));
    qputenv("LANGUAGE", "de_DE");
    ASSERT_GE(LoadLanguageFiles(), 0);
    EXPECT_EQ(c.GetBookmarkBarFolderName(), "Lesezeichenleiste"); // no panel folder yet
    TFavBookmarksPanelFolder panel(DBSchema::BookmarksPanelFolderID());
    panel.SetParentID(root);
    panel.SetName("Meine Leiste");
    ASSERT_TRUE(c.StoreFavorite(panel));
    EXPECT_EQ(c.GetBookmarkBarFolderName(), "Meine Leiste");
    qunsetenv("LANGUAGE");
    FinalizeGlobalTexts();
    SetProgramFolder(QString());
}

} // namespace

#include "core/search_btn.h"

namespace {

TEST_F(FavController, SearchButtonsAreStoredAnnouncedAndDeletedForTheAccount) {
    TSearchBtnController c(&manager, &provider);
    TSearchBtnEntity button(CreateEntityGUID());
    button.SetName("Find");
    button.SetLink("http://find/?q=<search>");
    button.SetSortOrderNum(4);
    ASSERT_TRUE(c.StoreButton(button));
    ASSERT_TRUE(c.StoreButton(button)); // no setter called: modify, but no replication
    TSearchBtnEntity tooLong(CreateEntityGUID());
    tooLong.SetName("long");
    tooLong.SetLink("http://x/" + QString(300, 'a'));
    EXPECT_FALSE(c.StoreButton(tooLong));
    EXPECT_EQ(c.FindByField(QString(), nullptr).size(), 4u); // the three seeded buttons and the new one
    db->SetSQL("update SEARCH_BUTTONS set REPLICATED = 1");
    db->ExecSQL();
    std::unique_ptr<TAbstractEntity> victim = c.FindById(button.ID());
    ASSERT_TRUE(victim);
    c.Delete(victim);
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(
        Scalar(*db, "select REPLICATED from SEARCH_BUTTONS where ID = :ID", {button.ID().ToBytes()}).toInt(),
        0);
    EXPECT_EQ(c.FindById(button.ID()), nullptr);
    WaitForNotices(5);
    EXPECT_EQ(notices, QStringList({"SearchBtns:0", "Replication:3", "SearchBtns:1", "SearchBtns:2",
                                    "Replication:3"}));
}

} // namespace
