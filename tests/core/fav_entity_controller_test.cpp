// The favorites controller against a real database file: inserted values and positions, notices,
// soft deletion of subtrees, copies into a folder's own subtree, re-indexing on store.
#include "core/db_schema.h"
#include "core/fav_entity_controller.h"
#include "search/index_controller.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

class FavController : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file("qrn.fdb");
        CopyFreshDatabase(path);
        manager.SetDBPath(path);
        manager.SetConnectAttempts(3);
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
