// Stores of many threads written together: a group answers only after its commit, a group with
// one store that fails stores none of its rows and answers every store with the failure, and
// stores from many threads at once are all kept and announced once each.
#include "core/db_schema.h"
#include "core/fav_store_group.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

class StoreGroup : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file("qrn.fdb");
        UseFreshDatabase(manager, path);
        listener.OnEntityNotify = [this](TEntityListener*, TEntityMessage* m) {
            if (m->EntitySet() == FavoritiesEntitySet && m->EntityAction() == eaCreate)
                created.push_back(m->EntityID());
        };
        listener.SetEntityProvider(&provider);
        db = OpenTestShell(path);
    }
    void TearDown() override { listener.SetEntityProvider(nullptr); }

    std::unique_ptr<TFavDoc> NewDoc(const QString& link,
                                    const TGUID& parent = DBSchema::TemporalRootFolderID()) {
        auto doc = std::make_unique<TFavDoc>(CreateEntityGUID());
        doc->SetLink(link);
        doc->SetParentID(parent);
        return doc;
    }
    int Rows(const TGUID& id) {
        return Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where ID = :ID", {id.ToBytes()})
            .toInt();
    }
    int DocumentRows() {
        return Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where OBJECT_TYPE = 0").toInt();
    }

    TempHome home;
    QString path;
    TConnectionManager manager;
    TEntityProvider provider;
    TEntityListenerEntitySet listener{FavoritiesEntitySet};
    TFavEntityController controller{&manager, &provider};
    std::unique_ptr<TFIBDatabaseShell> db;
    std::vector<TGUID> created;
};

TEST_F(StoreGroup, AFailingStoreFailsItsWholeGroupAndNoOtherGroup) {
    TFavStoreGroup group(controller);
    // The first group (one store) is held while three more stores gather behind it; one of those
    // names a parent that does not exist, which the database refuses.
    std::atomic<bool> release{false};
    std::atomic<int> groupsStarted{0};
    group.SetBeforeGroup([&](int) {
        if (groupsStarted++ == 0)
            WaitFor([&] { return release.load(); });
    });
    auto first = NewDoc("http://example.org/first");
    auto good1 = NewDoc("http://example.org/good1");
    auto bad = NewDoc("http://example.org/bad", CreateEntityGUID());
    auto good2 = NewDoc("http://example.org/good2");
    std::atomic<int> firstResult{-1}, good1Result{-1}, badResult{-1}, good2Result{-1};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { firstResult = group.Store(*first); });
    ASSERT_TRUE(WaitFor([&] { return groupsStarted.load() == 1; }));
    threads.emplace_back([&] { good1Result = group.Store(*good1); });
    threads.emplace_back([&] { badResult = group.Store(*bad); });
    threads.emplace_back([&] { good2Result = group.Store(*good2); });
    ASSERT_TRUE(WaitFor([&] { return group.Waiting() == 3; }));
    EXPECT_EQ(firstResult.load(), -1) << "answered before its commit";
    release = true;
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(firstResult.load(), 1);
    EXPECT_EQ(Rows(first->ID()), 1);
    for (const auto& [result, doc] :
         {std::pair{good1Result.load(), good1.get()}, std::pair{badResult.load(), bad.get()},
          std::pair{good2Result.load(), good2.get()}}) {
        EXPECT_EQ(result, 0) << doc->Link().toStdString();
        EXPECT_EQ(Rows(doc->ID()), 0) << doc->Link().toStdString();
    }
    EXPECT_EQ(groupsStarted.load(), 2);

    // Only the committed store is announced; the group works on after the failure.
    ASSERT_TRUE(WaitFor([&] { return !created.empty(); }, std::chrono::seconds(30), true));
    auto later = NewDoc("http://example.org/later");
    EXPECT_TRUE(group.Store(*later));
    ASSERT_TRUE(WaitFor([&] { return created.size() >= 2; }, std::chrono::seconds(30), true));
    EXPECT_EQ(created, (std::vector<TGUID>{first->ID(), later->ID()}));
    EXPECT_EQ(DocumentRows(), 2);
}

// A writer that does not come back (held here before its transaction) holds no other store
// without a bound: a store still waiting for a group gives up after the wait limit, fails and
// leaves the queue; the held group's own store is answered by its end, and the group goes on.
TEST_F(StoreGroup, AStoreWaitingBehindAWriterThatDoesNotComeBackGivesUpAfterTheLimit) {
    TFavStoreGroup group(controller);
    group.SetWaitLimitForTests(std::chrono::milliseconds(300));
    std::atomic<bool> release{false};
    std::atomic<int> groupsStarted{0};
    group.SetBeforeGroup([&](int) {
        if (groupsStarted++ == 0)
            WaitFor([&] { return release.load(); }, std::chrono::seconds(60));
    });
    auto held = NewDoc("http://example.org/held");
    auto behind = NewDoc("http://example.org/behind");
    std::atomic<int> heldResult{-1};
    std::thread writer([&] { heldResult = group.Store(*held); });
    ASSERT_TRUE(WaitFor([&] { return groupsStarted.load() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(group.Store(*behind));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(group.Waiting(), 0);
    EXPECT_EQ(heldResult.load(), -1);
    release = true;
    writer.join();
    EXPECT_EQ(heldResult.load(), 1);
    EXPECT_EQ(Rows(held->ID()), 1);
    EXPECT_EQ(Rows(behind->ID()), 0);
    auto later = NewDoc("http://example.org/later");
    EXPECT_TRUE(group.Store(*later));
}

// A group held in the engine (its update waits for a row another connection keeps locked, longer
// than the wait limit) is cancelled at its deadline: every store of it is answered false with the
// cause, none of its rows is kept, and the next store is written on a sound connection.
TEST_F(StoreGroup, AGroupStillInTheEngineAtItsDeadlineIsCancelledAndEveryStoreOfItAnswered) {
    TFavStoreGroup group(controller);
    auto locked = NewDoc("http://example.org/locked");
    ASSERT_TRUE(group.Store(*locked));
    group.SetWaitLimitForTests(std::chrono::milliseconds(300));

    TFBDatabase other;
    other.SetDatabaseName(path);
    other.Connect();
    other.DefaultTransaction()->StartTransaction();
    TFBQuery hold(&other);
    hold.SetSQLText(QStringLiteral("update FAVORITIES_DOCUMENTS set NAME = 'held' where ID = :ID"));
    hold.ParamByName(QStringLiteral("ID")).SetAsGUID(locked->ID());
    hold.ExecQuery();

    // A second store joins the group while its update waits for the lock.
    std::atomic<int> groupsStarted{0};
    group.SetBeforeGroup([&](int) { ++groupsStarted; });
    locked->SetName(QStringLiteral("changed"));
    auto beside = NewDoc("http://example.org/beside");
    QString lockedWhy, besideWhy;
    std::atomic<int> lockedResult{-1};
    std::thread writer([&] { lockedResult = group.Store(*locked, &lockedWhy); });
    ASSERT_TRUE(WaitFor([&] { return groupsStarted.load() == 1; }));
    const bool besideStored = group.Store(*beside, &besideWhy);
    writer.join();
    other.DefaultTransaction()->Rollback();
    other.Disconnect();

    const QString cancelled =
        QStringLiteral("did not finish writing within 0.3 seconds; the write was cancelled");
    EXPECT_EQ(lockedResult.load(), 0);
    EXPECT_TRUE(lockedWhy.contains(cancelled)) << lockedWhy.toStdString();
    EXPECT_EQ(Scalar(*db, "select NAME from FAVORITIES_DOCUMENTS where ID = :ID", {locked->ID().ToBytes()})
                  .toString(),
              QString());
    // The second store went into the cancelled group or, still waiting for one, gave up at the limit.
    EXPECT_FALSE(besideStored);
    EXPECT_FALSE(besideWhy.isEmpty());
    EXPECT_EQ(Rows(beside->ID()), 0);

    auto later = NewDoc("http://example.org/later");
    EXPECT_TRUE(group.Store(*later));
    EXPECT_EQ(Rows(later->ID()), 1);
}

TEST_F(StoreGroup, StoresOfManyThreadsAreAllCommittedBeforeTheyAnswer) {
    TFavStoreGroup group(controller);
    constexpr int threads = 8, perThread = 12;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0}, unseen{0};
    std::mutex idsLock;
    std::set<TGUID> ids;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            TFavEntityController reader(&manager, nullptr);
            for (int i = 0; i < perThread; ++i) {
                TFavDoc doc(CreateEntityGUID());
                doc.SetParentID(DBSchema::TemporalRootFolderID());
                doc.SetSortOrderNum(999999000 - t * 1000 - i);
                doc.SetLink(QStringLiteral("http://example.org/%1/%2").arg(t).arg(i));
                if (!group.Store(doc)) {
                    ++failures;
                    continue;
                }
                // Answered: the row is committed, so another connection reads it.
                if (!reader.FindById(doc.ID(), false))
                    ++unseen;
                std::lock_guard<std::mutex> l(idsLock);
                ids.insert(doc.ID());
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(unseen.load(), 0);
    EXPECT_EQ(DocumentRows(), threads * perThread);
    ASSERT_TRUE(
        WaitFor([&] { return int(created.size()) >= threads * perThread; }, std::chrono::seconds(60), true));
    EXPECT_EQ(std::set<TGUID>(created.begin(), created.end()), ids);
    EXPECT_EQ(int(created.size()), threads * perThread) << "a store was announced twice";
}

} // namespace
