// Batches of stores and deletes in one transaction: a batch that fails part-way (or is never
// committed) leaves the database and the index as they were and announces nothing; a committed
// batch leaves the same rows, positions, index documents and notices as the same changes made
// one by one.
#include "core/db_schema.h"
#include "core/fav_entity_controller.h"
#include "search/index_controller.h"
#include "support/bookmark_test_util.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

const TGUID Root = DBSchema::RootFolderID();

// One favorites database with its manager, controller and the notices it announced.
struct TFavDatabase {
    explicit TFavDatabase(const QString& file) : path(file) {
        UseFreshDatabase(manager, path);
        listener.OnEntityNotify = [this](TEntityListener*, TEntityMessage* m) {
            QString text =
                m->EntitySet() + u':' + QString::number(m->EntityAction()) + u':' + m->EntityID().ToString();
            if (auto* fav = dynamic_cast<TFavEntityMessage*>(m))
                text += u':' + fav->Parent.ToString();
            if (auto* moved = dynamic_cast<TFavEntityMessageMoved*>(m))
                text += QStringLiteral(":from:") + moved->OldParent.ToString();
            notices << text;
        };
        listener.SetEntityProvider(&provider);
        db = OpenTestShell(path);
    }
    ~TFavDatabase() { listener.SetEntityProvider(nullptr); }

    // Every row of a select, its columns joined by "|" (bytes as hex).
    QStringList Table(const QString& sql) {
        db->SetSQL(sql);
        db->Open();
        QStringList rows;
        while (!db->Eof()) {
            QStringList columns;
            for (int i = 0; i < db->FieldCount(); ++i) {
                const QVariant v = db->FieldByIndex(i);
                columns << (v.metaType().id() == QMetaType::QByteArray
                                ? QString::fromLatin1(v.toByteArray().toHex())
                                : v.toString());
            }
            rows << columns.join(u'|');
            db->Next();
        }
        db->Close();
        db->Commit();
        return rows;
    }
    // Every favorite as the views see it (the times of the changes and the markers left out).
    QStringList Rows() {
        return Table("select ID, FID, OBJECT_TYPE, POS_NUM, NAME, DESCRIPTION, LINK, DELETED is null from "
                     "FAVORITIES_DOCUMENTS where coalesce(NAME, '') <> 'marker' order by ID");
    }
    // Every index document by its favorite: stored field values and the terms with their places.
    QStringList IndexRows() {
        QStringList rows = Table(
            "select d.documentfieldvalue, f.documentfieldname, f.documentfieldvalue, f.documentfieldflag, "
            "t.termtext, p.documenttermpositionabs, p.documenttermpositionstart from documentfield d join "
            "documentfield f on f.documentid = d.documentid left join documenttermposition p on "
            "p.documentfieldid = f.documentfieldid left join term t on t.termid = p.termid where "
            "d.documentfieldpimary = 'y' and f.documentfieldname <> 'modified'");
        rows.sort();
        return rows;
    }
    // Waits until a folder stored now has been announced: every notice posted before it is in.
    void DrainNotices(TFavEntityController& c) {
        TFavFolder marker(CreateEntityGUID());
        marker.SetParentID(Root);
        marker.SetName("marker");
        ASSERT_TRUE(c.StoreFavorite(marker));
        const QString last = QStringLiteral("Replication:%1:%2").arg(int(eaAsk)).arg(marker.ID().ToString());
        ASSERT_TRUE(WaitFor([&] {
            QCoreApplication::processEvents();
            return !notices.isEmpty() && notices.last() == last;
        }));
        notices.removeLast();
        notices.removeLast(); // the marker's replication request
    }

    QString path;
    TConnectionManager manager;
    TEntityProvider provider;
    TEntityListener listener;
    QStringList notices;
    std::unique_ptr<TFIBDatabaseShell> db;
};

// The IDs of a small tree that both databases of a comparison start from.
struct TStartTree {
    TGUID Folder = CreateEntityGUID();
    TGUID Other = CreateEntityGUID();
    TGUID Doomed = CreateEntityGUID();
    TGUID DoomedChild = CreateEntityGUID();
    TGUID Kept = CreateEntityGUID();

    void StoreInto(TFavEntityController& c) const {
        for (auto [id, parent, name] : {std::tuple{Folder, Root, "folder"}, std::tuple{Other, Root, "other"},
                                        std::tuple{Doomed, Folder, "doomed"}}) {
            TFavFolder f(id);
            f.SetParentID(parent);
            f.SetName(name);
            ASSERT_TRUE(c.StoreFavorite(f));
        }
        for (auto [id, parent, name] : {std::tuple{DoomedChild, Doomed, "child of the doomed folder"},
                                        std::tuple{Kept, Folder, "kept running dogs"}}) {
            TFavDoc d(id);
            d.SetParentID(parent);
            d.SetName(name);
            d.SetLink("http://example.com/" + id.ToString());
            ASSERT_TRUE(c.StoreFavorite(d));
        }
    }
};

std::unique_ptr<TFavDoc> Doc(const TGUID& id, const TGUID& parent, const QString& name) {
    auto d = std::make_unique<TFavDoc>(id);
    d->SetParentID(parent);
    d->SetName(name);
    d->SetDescription(name + " described at length");
    d->SetLink("http://example.com/" + id.ToString());
    return d;
}

// A change made either through the controller or through a batch.
struct TChange {
    std::function<std::unique_ptr<TFavEntity>()> Entity; // a store, or
    TGUID Deleted;                                       // a delete
};

class FavStoreBatch : public ::testing::Test {
protected:
    void TearDown() override { SetSearchIndexController(nullptr); }
    TempHome home;
};

TEST_F(FavStoreBatch, LeavesTheSameRowsIndexAndNoticesAsTheSameChangesOneByOne) {
    const TStartTree start;
    const TGUID a = CreateEntityGUID(), b = CreateEntityGUID(), c = CreateEntityGUID(),
                d = CreateEntityGUID();
    // New bookmarks where the folder's last position has to be read again (after a delete and a
    // move), a rename, a move to another folder, a folder deleted with its child, an explicit
    // position, a new bookmark renamed in the same run, and one without a name change.
    std::vector<TChange> changes{
        {[&] { return Doc(a, start.Folder, "red foxes jumping"); }, {}},
        {[&] { return Doc(b, start.Folder, "quick brown dogs"); }, {}},
        {{}, start.Doomed},
        {[&] { return Doc(c, start.Folder, "after the delete"); }, {}},
        {[&] {
             auto kept = Doc(start.Kept, start.Other, "kept and moved");
             kept->SetPosNum(500);
             return kept;
         },
         {}},
        {[&] { return Doc(d, start.Folder, "after the move"); }, {}},
        {[&] { return Doc(a, start.Folder, "renamed foxes"); }, {}},
        {[&] {
             auto same = std::make_unique<TFavDoc>(b);
             same->SetParentID(start.Folder);
             same->SetUseCustomName(true);
             return same;
         },
         {}},
    };
    // Enough new bookmarks that the index run reads their rows in more than one group.
    for (int i = 0; i < 70; ++i) {
        const TGUID id = CreateEntityGUID();
        changes.push_back(
            {[&start, id, i] { return Doc(id, start.Other, QStringLiteral("river %1 stones").arg(i)); }, {}});
    }

    // The batch writes its new bookmarks' documents after its commit, or beside its stores.
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "documents written beside the stores" : "documents written after the commit");
        bmtest::LogCapture log;
        TFavDatabase one(home.file(QStringLiteral("one%1.fdb").arg(beside))),
            batch(home.file(QStringLiteral("batch%1.fdb").arg(beside)));
        for (TFavDatabase* db : {&one, &batch}) {
            SetSearchIndexController(std::make_unique<TSearchIndexController>(db->path));
            TFavEntityController controller(&db->manager, &db->provider);
            start.StoreInto(controller);
            db->DrainNotices(controller);
            db->notices.clear();
            if (db == &one) {
                for (const TChange& change : changes) {
                    if (change.Entity) {
                        auto e = change.Entity();
                        ASSERT_TRUE(controller.StoreFavorite(*e));
                    } else {
                        ASSERT_TRUE(controller.DeleteByID(change.Deleted));
                    }
                }
            } else {
                std::unique_ptr<TFavStoreBatch> run = controller.BeginBatch();
                ASSERT_NE(run, nullptr);
                run->SetIndexBeside(beside);
                for (const TChange& change : changes) {
                    if (change.Entity) {
                        auto e = change.Entity();
                        ASSERT_TRUE(run->Store(*e));
                    } else {
                        ASSERT_TRUE(run->Delete(change.Deleted));
                    }
                }
                ASSERT_TRUE(run->Commit());
            }
            db->DrainNotices(controller);
            SetSearchIndexController(nullptr);
        }
        EXPECT_EQ(batch.Rows(), one.Rows());
        EXPECT_EQ(batch.IndexRows(), one.IndexRows());
        EXPECT_EQ(batch.notices, one.notices);
        // The comparison saw the changes: the move, the deletion of the subtree, the rename in the index.
        EXPECT_EQ(one.notices.filter(QStringLiteral(":from:")).size(), 1);
        EXPECT_EQ(one.notices.filter(QStringLiteral("Favorities:%1:").arg(int(eaRemove))).size(), 2);
        EXPECT_TRUE(one.IndexRows().join('\n').contains(QStringLiteral("renam")));
        EXPECT_TRUE(batch.IndexRows().join('\n').contains(QStringLiteral("river 69 stones")));
        EXPECT_FALSE(one.IndexRows().join(u'\n').contains(QStringLiteral("|jump|")));
        // Positions follow the live children only: read again after the delete and the move, and
        // taken anew by the bookmarks stored without one.
        EXPECT_EQ(
            Column(*batch.db,
                   "select POS_NUM || ' ' || NAME from FAVORITIES_DOCUMENTS where FID = :F and DELETED is "
                   "null order by POS_NUM",
                   {start.Folder.ToBytes()}),
            QStringList({"5000 after the delete", "6000 after the move", "7000 renamed foxes",
                         "8000 quick brown dogs"}));
        EXPECT_EQ(log.ErrorText(), QString()); // no index write failed and was made up for
    }
}

TEST_F(FavStoreBatch, ThatFailsOrIsNotCommittedLeavesTheDatabaseAndIndexAsTheyWere) {
    struct TCase {
        const char* Name;
        bool FailAtEnd;   // the last change is refused by the database
        bool CommitAfter; // Commit is asked for at the end
    };
    const TCase cases[] = {
        {"a store refused after stores, a rename and a delete", true, true},
        {"a batch dropped without a commit", false, false},
    };
    for (const bool beside : {false, true})
        for (const TCase& tc : cases) {
            SCOPED_TRACE(tc.Name);
            SCOPED_TRACE(beside ? "documents written beside the stores"
                                : "documents written after the commit");
            TFavDatabase db(home.file(QStringLiteral("%1%2.fdb").arg(tc.FailAtEnd).arg(beside)));
            SetSearchIndexController(std::make_unique<TSearchIndexController>(db.path));
            TFavEntityController controller(&db.manager, &db.provider);
            const TStartTree start;
            start.StoreInto(controller);
            db.DrainNotices(controller);
            db.notices.clear();
            const QStringList rowsBefore = db.Rows();
            const QStringList indexBefore = db.IndexRows();
            {
                std::unique_ptr<TFavStoreBatch> run = controller.BeginBatch();
                ASSERT_NE(run, nullptr);
                run->SetIndexBeside(beside);
                auto added = Doc(CreateEntityGUID(), start.Folder, "never kept");
                EXPECT_TRUE(run->Store(*added));
                auto renamed = Doc(start.Kept, start.Folder, "renamed in vain");
                EXPECT_TRUE(run->Store(*renamed));
                EXPECT_TRUE(run->Delete(start.Doomed));
                if (tc.FailAtEnd) {
                    auto orphan = Doc(CreateEntityGUID(), CreateEntityGUID(), "parent missing"); // refused
                    EXPECT_FALSE(run->Store(*orphan));
                    EXPECT_TRUE(run->Failed());
                    auto later = Doc(CreateEntityGUID(), start.Folder, "after the failure");
                    EXPECT_FALSE(run->Store(*later));
                    EXPECT_FALSE(run->Delete(start.Folder));
                }
                if (tc.CommitAfter) {
                    EXPECT_FALSE(run->Commit());
                }
            }
            db.DrainNotices(controller);
            SetSearchIndexController(nullptr);
            EXPECT_EQ(db.Rows(), rowsBefore);
            EXPECT_EQ(db.IndexRows(), indexBefore);
            EXPECT_EQ(db.notices, QStringList());
        }
}

TEST_F(FavStoreBatch, DocumentsWrittenBesideTheStoresAreThoseTheStoredRowsGive) {
    // Written from the stored entities while the batch runs, the documents must hold what a
    // rebuild reads from the committed rows, the time of the change included.
    const QString names[] = {
        QStringLiteral("plain words"),
        QString::fromUtf8("Gärten und Flüsse – ещё раз"),
        QString::fromUtf8("emoji \xF0\x9F\x8C\xB2 trees"),
        QStringLiteral("  spaces around  "),
        QString(300, u'w'), // longer than the column: cut by the entity
    };
    TFavDatabase db(home.file("beside.fdb"));
    SetSearchIndexController(std::make_unique<TSearchIndexController>(db.path));
    TFavEntityController controller(&db.manager, &db.provider);
    {
        std::unique_ptr<TFavStoreBatch> run = controller.BeginBatch();
        ASSERT_NE(run, nullptr);
        run->SetIndexBeside(true);
        // More than a long run's worth, so that the run also reads the workspace's documents.
        for (int i = 0; i < 140; ++i) {
            const QString name = names[i % std::size(names)];
            auto d = Doc(CreateEntityGUID(), Root, name);
            d->SetLink(QStringLiteral("https://example.com/%1?q=%2").arg(i).arg(name));
            if (i % 2)
                d->SetDescription(QString());
            ASSERT_TRUE(run->Store(*d));
        }
        ASSERT_TRUE(run->Commit());
    }
    const QString everyField =
        "select d.documentfieldvalue, f.documentfieldname, f.documentfieldvalue, f.documentfieldflag, "
        "t.termtext, p.documenttermpositionabs, p.documenttermpositionstart from documentfield d join "
        "documentfield f on f.documentid = d.documentid left join documenttermposition p on "
        "p.documentfieldid = f.documentfieldid left join term t on t.termid = p.termid where "
        "d.documentfieldpimary = 'y'";
    QStringList beside = db.Table(everyField);
    beside.sort();
    ASSERT_EQ(db.Table("select count(*) from document").value(0), QStringLiteral("140"));
    SearchIndexController()->RebuildIndex(false);
    QStringList rebuilt = db.Table(everyField);
    rebuilt.sort();
    EXPECT_EQ(beside, rebuilt);
    EXPECT_TRUE(beside.join(u'\n').contains(QString::fromUtf8("ещё")));
}

TEST_F(FavStoreBatch, DeletingAFolderMarksEveryRowOfItsSubtreeInGroupsAndOneByOne) {
    // 120 favorites below the folder: two full groups of marked rows and twenty single ones.
    TFavDatabase db(home.file("groups.fdb"));
    TFavEntityController controller(&db.manager, &db.provider);
    const TGUID folder = CreateEntityGUID(), sibling = CreateEntityGUID();
    {
        std::unique_ptr<TFavStoreBatch> run = controller.BeginBatch();
        ASSERT_NE(run, nullptr);
        for (const TGUID& id : {folder, sibling}) {
            TFavFolder f(id);
            f.SetParentID(Root);
            f.SetName("folder");
            ASSERT_TRUE(run->Store(f));
        }
        for (int i = 0; i < 120; ++i) {
            auto d = Doc(CreateEntityGUID(), folder, QStringLiteral("doc %1").arg(i));
            ASSERT_TRUE(run->Store(*d));
        }
        auto outside = Doc(CreateEntityGUID(), sibling, "outside");
        ASSERT_TRUE(run->Store(*outside));
        ASSERT_TRUE(run->Commit());
    }
    ASSERT_TRUE(controller.DeleteByID(folder));
    EXPECT_EQ(Scalar(*db.db, "select count(*) from FAVORITIES_DOCUMENTS where DELETED is not null").toInt(),
              121);
    EXPECT_EQ(
        Scalar(*db.db,
               "select count(*) from FAVORITIES_DOCUMENTS where DELETED is null and (FID = :F or ID = :F)",
               {sibling.ToBytes()})
            .toInt(),
        2);
}

} // namespace

// While an import holds the index (its batch writes the new bookmarks' documents beside its
// stores until it commits) or a rebuild does (its progress window processes events on the same
// thread, where the user renames a bookmark), a store and a delete one by one do not wait for the
// index: they return while the import or the rebuild is still running, and their documents are
// brought up to date by the index's worker once it has ended.
TEST_F(FavStoreBatch, AStoreDuringAnImportOrARebuildDoesNotWaitForTheIndex) {
    TFavDatabase db(home.file("during.fdb"));
    SetSearchIndexController(std::make_unique<TSearchIndexController>(db.path));
    TFavEntityController controller(&db.manager, &db.provider);
    const TGUID renamed = CreateEntityGUID(), deleted = CreateEntityGUID();
    for (const TGUID& id : {renamed, deleted}) {
        auto d = Doc(id, Root, "sleepy wombats");
        ASSERT_TRUE(controller.StoreFavorite(*d));
    }
    for (int i = 0; i < 20; ++i) { // for the rebuild's progress
        auto d = Doc(CreateEntityGUID(), Root, QStringLiteral("stored %1").arg(i));
        ASSERT_TRUE(controller.StoreFavorite(*d));
    }
    // The documents as the index holds them: the stored values of the given favorite.
    auto document = [&](const TGUID& id) {
        return db.IndexRows().filter(id.ToString(), Qt::CaseInsensitive).join(u'\n');
    };
    ASSERT_TRUE(document(renamed).contains("|sleepy wombats|"));
    // The user's changes: rename one bookmark, delete the other; both stores must succeed.
    auto edit = [&](const QString& name) {
        std::unique_ptr<TFavDoc> d = Doc(renamed, Root, name);
        d->SetPosNum(1000);
        EXPECT_TRUE(controller.StoreFavorite(*d));
    };

    {
        SCOPED_TRACE("during a rebuild whose progress processes events");
        // The progress window: processes pending events at every report; at the first report past
        // half, the user's rename is waiting among them.
        struct TProgress : IIndexProgress {
            std::function<void(int)> OnProgress;
            void Progress(int Percent) override { OnProgress(Percent); }
        };
        bool posted = false, storedDuringRebuild = false, rebuilding = false;
        SetIndexProgressFactory([&](const QString&) -> std::unique_ptr<IIndexProgress> {
            auto progress = std::make_unique<TProgress>();
            progress->OnProgress = [&](int percent) {
                if (percent >= 50 && !posted) {
                    posted = true;
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [&] {
                            edit("rebuilt otters");
                            storedDuringRebuild = rebuilding;
                        },
                        Qt::QueuedConnection);
                }
                QCoreApplication::processEvents();
            };
            return progress;
        });
        rebuilding = true;
        SearchIndexController()->RebuildIndex(true);
        rebuilding = false;
        SetIndexProgressFactory(nullptr);
        EXPECT_TRUE(posted);
        EXPECT_TRUE(storedDuringRebuild);
        SearchIndexController()->FlushQueue();
        EXPECT_TRUE(document(renamed).contains("|rebuilt otters|"));
        EXPECT_FALSE(document(renamed).contains("wombat"));
    }
    {
        SCOPED_TRACE("during an import");
        constexpr int kImported = 300; // half before the user's changes, half after
        std::atomic<bool> halfway{false}, edited{false}, editedWhileImporting{false};
        std::thread import([&] {
            std::unique_ptr<TFavStoreBatch> batch = controller.BeginBatch();
            ASSERT_NE(batch, nullptr);
            batch->SetIndexBeside(true);
            for (int i = 0; i < kImported; ++i) {
                if (i == kImported / 2) {
                    halfway = true;
                    // The import goes on only once the user's changes returned (or after a
                    // generous limit, when they wait for the import's end).
                    editedWhileImporting = WaitFor([&] { return edited.load(); }, std::chrono::seconds(60));
                }
                auto d = Doc(CreateEntityGUID(), Root, QStringLiteral("imported %1").arg(i));
                ASSERT_TRUE(batch->Store(*d));
            }
            ASSERT_TRUE(batch->Commit());
        });
        ASSERT_TRUE(WaitFor([&] { return halfway.load(); }, std::chrono::minutes(2)));
        edit("jumping quokkas");
        EXPECT_TRUE(controller.DeleteByID(deleted));
        edited = true;
        import.join();
        EXPECT_TRUE(editedWhileImporting);
        SearchIndexController()->FlushQueue();
        EXPECT_TRUE(document(renamed).contains("|jumping quokkas|"));
        EXPECT_FALSE(document(renamed).contains("otter"));
        EXPECT_EQ(document(deleted), QString());
        EXPECT_TRUE(db.IndexRows().join(u'\n').contains(QStringLiteral("|imported %1|").arg(kImported - 1)));
    }

    SetSearchIndexController(nullptr);
}

// An import that is cancelled (or told to stop while its last documents are written: an exit
// request) commits what it stored without waiting for the index: its run of documents stops and
// keeps nothing, and the new bookmarks' documents are left to the index's upkeep. When the program
// ends right after, a renamed bookmark's stale document is still brought up to date, and the next
// start's look for favorites without a document indexes the rest: every favorite with a link then
// has the one document its row gives.
TEST_F(FavStoreBatch, ACancelledImportLeavesItsDocumentsToTheIndexUpkeep) {
    struct TCase {
        const char* Name;
        bool Cancelled; // committed as cancelled; otherwise a stop is asked while the commit waits
        bool IndexHeld; // another index operation holds the index until the commit has returned
    };
    const TCase cases[] = {
        {"cancelled while another index operation holds the index", true, true},
        {"told to stop while another index operation holds the index", false, true},
        {"cancelled while its run writes", true, false},
    };
    constexpr int kStored = 300; // more than one run of the index's worker
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        bmtest::LogCapture log;
        TFavDatabase db(home.file(QStringLiteral("cancelled%1%2.fdb").arg(tc.Cancelled).arg(tc.IndexHeld)));
        SetSearchIndexController(std::make_unique<TSearchIndexController>(db.path));
        TFavEntityController controller(&db.manager, &db.provider);
        const TStartTree start;
        start.StoreInto(controller);
        const QString documents = QStringLiteral("select count(*) from document");
        ASSERT_EQ(Scalar(*db.db, documents).toInt(), 2);
        std::vector<TGUID> linked{start.Kept, start.DoomedChild};
        for (int i = 0; i < kStored; ++i)
            linked.push_back(CreateEntityGUID());
        std::atomic<bool> committed{false};
        const auto import = [&] {
            std::unique_ptr<TFavStoreBatch> batch = controller.BeginBatch();
            ASSERT_NE(batch, nullptr);
            batch->SetIndexBeside(true);
            auto renamed = Doc(start.Kept, start.Folder, "renamed badgers");
            ASSERT_TRUE(batch->Store(*renamed));
            for (int i = 0; i < kStored; ++i) {
                auto d = Doc(linked[i + 2], start.Other, QStringLiteral("imported %1 otters").arg(i));
                ASSERT_TRUE(batch->Store(*d));
            }
            ASSERT_TRUE(tc.Cancelled ? batch->Commit(true) : batch->Commit(false, [] { return true; }));
            committed = true;
        };
        if (tc.IndexHeld) {
            std::unique_lock<QMutex> held = SearchIndexController()->HoldLock();
            std::thread importing(import);
            EXPECT_TRUE(WaitFor([&] { return committed.load(); }, std::chrono::minutes(2)))
                << "the commit waited for the index";
            if (committed) {
                // Everything is stored, and nothing of it indexed yet.
                EXPECT_EQ(Scalar(*db.db,
                                 "select count(*) from FAVORITIES_DOCUMENTS where FID = :F and "
                                 "DELETED is null",
                                 {start.Other.ToBytes()})
                              .toInt(),
                          kStored);
                EXPECT_EQ(Scalar(*db.db, documents).toInt(), 2);
            }
            held.unlock();
            importing.join();
        } else {
            import();
        }
        ASSERT_TRUE(committed);

        // The program ends.
        SetSearchIndexController(nullptr);
        EXPECT_TRUE(db.IndexRows()
                        .filter(start.Kept.ToString(), Qt::CaseInsensitive)
                        .join(u'\n')
                        .contains(QStringLiteral("|renamed badgers|")))
            << "the renamed bookmark's document was left stale";

        // The next start.
        {
            TSearchIndexController next(db.path);
            next.QueueUnindexed();
            next.FlushQueue();
        }
        const QStringList upkept = db.IndexRows();
        EXPECT_EQ(Scalar(*db.db, documents).toInt(), kStored + 2);
        // The documents those rows give, written anew in one run.
        db.db->SetSQL("delete from DOCUMENT");
        db.db->ExecSQL();
        db.db->Commit();
        std::vector<TQRNIndexWriter::TChange> everyOne;
        for (const TGUID& id : linked)
            everyOne.push_back({id, false});
        ASSERT_TRUE(TSearchIndexController(db.path).ApplyDocumentChanges(everyOne).empty());
        EXPECT_EQ(upkept, db.IndexRows());
        EXPECT_TRUE(upkept.join(u'\n').contains(QStringLiteral("|imported %1 otters|").arg(kStored - 1)));
    }
}
