// The stack controller on a real database file: sort numbers (push, insert, append, renumbering),
// concurrent pushes, moves, lines and copies, trimming of page pictures, failed stores and
// entries that arrive from elsewhere.
#include "core/db_schema.h"
#include "core/stack_controller.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

class Stack : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file("qrn.fdb");
        UseFreshDatabase(manager, path);
        db = OpenTestShell(path);
    }
    // A row in the stack folder, stored directly (not through the stack controller).
    TGUID AddRow(bool line, int number, bool withPicture = false) {
        std::unique_ptr<TFavEntity> e;
        if (line) {
            e = std::make_unique<TFavLine>(CreateEntityGUID());
        } else {
            auto doc = std::make_unique<TFavDoc>(CreateEntityGUID());
            doc->SetLink("http://example.org/" + QString::number(number));
            if (withPicture) {
                QImage image(8, 8, QImage::Format_ARGB32);
                image.fill(Qt::red);
                const TGPBitmap picture = TGPBitmap::FromImage(image);
                doc->SetOrigPicture(&picture);
            }
            e = std::move(doc);
        }
        e->SetParentID(DBSchema::TemporalRootFolderID());
        e->SetSortOrderNum(number);
        EXPECT_TRUE(controller.StoreFavorite(*e));
        return e->ID();
    }
    std::unique_ptr<TStackController> MakeStack() {
        return std::make_unique<TStackController>(&controller, &provider);
    }
    int StoredNumber(const TGUID& id) {
        return Scalar(*db, "select SORTORDERNUM from FAVORITIES_DOCUMENTS where ID = :ID", {id.ToBytes()})
            .toInt();
    }
    std::vector<int> StoredNumbers(const std::vector<TGUID>& ids) {
        std::vector<int> out;
        for (const TGUID& id : ids)
            out.push_back(StoredNumber(id));
        return out;
    }
    bool HasPicture(const TGUID& id) {
        return Scalar(
                   *db,
                   "select count(*) from FAVORITIES_DOCUMENTS where ID = :ID and ORIGINALPICTURE is not null",
                   {id.ToBytes()})
                   .toInt() == 1;
    }
    void Exec(const QString& sql) {
        db->SetSQL(sql);
        db->ExecSQL();
        if (db->InTransaction())
            db->Commit();
    }
    void DeliverNotices() {
        QElapsedTimer t;
        t.start();
        while ((provider.PendingCount() > 0 || t.elapsed() < 100) && t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::unique_ptr<TFavDoc> NewDoc(const QString& link) {
        auto doc = std::make_unique<TFavDoc>(CreateEntityGUID());
        doc->SetLink(link);
        return doc;
    }

    TempHome home;
    QString path;
    TConnectionManager manager;
    TEntityProvider provider;
    TFavEntityController controller{&manager, &provider};
    std::unique_ptr<TFIBDatabaseShell> db;
};

TEST_F(Stack, PushesTakeDescendingNumbersAndAPushBelowZeroRenumbers) {
    auto stack = MakeStack();
    ASSERT_NE(stack->Folder(), nullptr);
    std::vector<TGUID> pushed;
    for (int k = 1; k <= 3; ++k) {
        auto doc = NewDoc("http://example.org/" + QString::number(k));
        ASSERT_TRUE(stack->PushDoc(*doc));
        EXPECT_EQ(doc->SortOrderNum(), 1000000000 - k * 1000);
        EXPECT_EQ(doc->ParentID(), DBSchema::TemporalRootFolderID());
        pushed.insert(pushed.begin(), doc->ID());
    }
    EXPECT_EQ(stack->ItemIDs(), pushed);
    EXPECT_EQ(StoredNumbers(pushed), (std::vector<int>{999997000, 999998000, 999999000}));

    // A top of 500: the next push would go below 0, so the stack is renumbered from the bottom and
    // the new top takes 1000 less than the old top's new number.
    Exec("update FAVORITIES_DOCUMENTS set SORTORDERNUM = 500 where SORTORDERNUM = 999997000");
    auto reloaded = MakeStack();
    auto doc = NewDoc("http://example.org/4");
    ASSERT_TRUE(reloaded->PushDoc(*doc));
    EXPECT_EQ(doc->SortOrderNum(), 999996000);
    EXPECT_EQ(StoredNumbers(pushed), (std::vector<int>{999997000, 999998000, 999999000}));
    EXPECT_EQ(StoredNumber(doc->ID()), 999996000);
    EXPECT_EQ(reloaded->ItemSortOrders(), (std::vector<int>{999996000, 999997000, 999998000, 999999000}));
}

TEST_F(Stack, CalcSortOrderFollowsItsNeighbours) {
    struct Case {
        const char* name;
        std::vector<int> numbers;
        int index;
        int expected;
        std::vector<int> storedAfter; // empty: unchanged
    };
    const std::vector<Case> cases{
        {"empty stack", {}, 0, 999999000, {}},
        {"index past the end", {999999000}, 2, -1, {}},
        {"negative index", {999999000}, -1, -1, {}},
        {"append below 999,999,000", {999999000}, 1, 999999500, {}},
        {"append below 999,999,500", {999999000, 999999500}, 2, 999999750, {}},
        {"append below 999,999,999 renumbers", {999998000, 999999999}, 2, 999999000, {999997000, 999998000}},
        {"append below 1,000,000,005 renumbers", {1000000005}, 1, 999999000, {999998000}},
        {"midpoint", {999998000, 999999000}, 1, 999998500, {}},
        {"neighbours 1 apart renumber",
         {999998000, 999998001, 999999000},
         1,
         999997000,
         {999996000, 999998000, 999999000}},
        {"top of 1000 still fits", {1000, 2000}, 0, 0, {}},
        {"top of 999 renumbers", {999, 2000}, 0, 999997000, {999998000, 999999000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from FAVORITIES_DOCUMENTS where OBJECT_TYPE in (0, 4)");
        std::vector<TGUID> ids;
        for (size_t i = 0; i < c.numbers.size(); ++i)
            ids.push_back(AddRow(i % 2 == 1, c.numbers[i]));
        auto stack = MakeStack();
        ASSERT_EQ(stack->Count(), int(c.numbers.size()));
        EXPECT_EQ(stack->CalcSortOrder(c.index), c.expected);
        EXPECT_EQ(StoredNumbers(ids), c.storedAfter.empty() ? c.numbers : c.storedAfter);
        EXPECT_EQ(stack->ItemSortOrders(), c.storedAfter.empty() ? c.numbers : c.storedAfter);
    }
}

TEST_F(Stack, ConcurrentPushesGetDistinctNumbersAndAllRows) {
    auto stack = MakeStack();
    constexpr int threads = 6, perThread = 8;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                TFavDoc doc(CreateEntityGUID());
                doc.SetLink(QStringLiteral("http://example.org/%1/%2").arg(t).arg(i));
                if (!stack->PushDoc(doc))
                    ++failures;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    const std::vector<int> numbers = stack->ItemSortOrders();
    ASSERT_EQ(int(numbers.size()), threads * perThread);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end())
        << "two pushes shared a number";
    EXPECT_EQ(StoredNumbers(stack->ItemIDs()), numbers);
    EXPECT_EQ(
        Scalar(*db, "select count(distinct SORTORDERNUM) from FAVORITIES_DOCUMENTS where OBJECT_TYPE = 0")
            .toInt(),
        threads * perThread);
}

TEST_F(Stack, MovesKeepOrderAndNeverStoreABadNumber) {
    const TGUID a = AddRow(false, 999997000), b = AddRow(true, 999998000), c = AddRow(false, 999999000);
    auto stack = MakeStack();

    // Past the end: nothing moves, nothing is stored.
    stack->MoveItem(a, 4);
    stack->MoveItem(a, -1);
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{a, b, c}));
    EXPECT_EQ(StoredNumbers({a, b, c}), (std::vector<int>{999997000, 999998000, 999999000}));

    // To its own index or the one below: same order, a number between its neighbours.
    stack->MoveItem(b, 1);
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{a, b, c}));
    EXPECT_EQ(StoredNumber(b), 999997500);
    stack->MoveItem(b, 2);
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{a, b, c}));
    EXPECT_EQ(StoredNumber(b), 999998250);

    // Down to the bottom and back to the top.
    stack->MoveItem(a, 3);
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{b, c, a}));
    EXPECT_EQ(StoredNumber(a), 999999500);
    stack->MoveItem(a, 0);
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{a, b, c}));
    EXPECT_EQ(StoredNumber(a), 999997250);
    EXPECT_EQ(stack->ItemSortOrders(), StoredNumbers({a, b, c}));
}

TEST_F(Stack, RenumberingSkipsRowsDeletedElsewhere) {
    const TGUID a = AddRow(false, 999998000), gone = AddRow(false, 999998001), c = AddRow(false, 999999000);
    auto stack = MakeStack();
    Exec("update FAVORITIES_DOCUMENTS set DELETED = current_timestamp where SORTORDERNUM = 999998001");
    EXPECT_EQ(stack->CalcSortOrder(1), 999997000);
    EXPECT_EQ(StoredNumber(a), 999996000);
    EXPECT_EQ(StoredNumber(c), 999999000);
    EXPECT_EQ(StoredNumber(gone), 999998001); // the deleted row was not written again
    stack->RemoveByID(gone);
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{a, c}));
}

TEST_F(Stack, LinesAndCopies) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    auto source = std::make_unique<TFavDoc>(CreateEntityGUID());
    source->SetParentID(DBSchema::RootFolderID());
    source->SetName("Kept");
    source->SetLink("http://example.org/kept");
    const TGPBitmap picture = TGPBitmap::FromImage(image);
    source->SetThumb(&picture);
    ASSERT_TRUE(controller.StoreFavorite(*source));
    const TGUID top = AddRow(false, 999999000);
    auto stack = MakeStack();

    ASSERT_TRUE(stack->InsertLine(1));
    ASSERT_EQ(stack->Count(), 2);
    const TGUID line = stack->ItemIDs()[1];
    EXPECT_EQ(
        Scalar(*db, "select OBJECT_TYPE from FAVORITIES_DOCUMENTS where ID = :ID", {line.ToBytes()}).toInt(),
        int(fetFavLine));
    EXPECT_EQ(StoredNumber(line), 999999500);
    EXPECT_FALSE(stack->InsertLine(5));
    EXPECT_EQ(stack->Count(), 2);

    ASSERT_TRUE(stack->InsertCopy(source->ID(), 0));
    const TGUID copy = stack->ItemIDs()[0];
    EXPECT_NE(copy, source->ID());
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{copy, top, line}));
    std::unique_ptr<TAbstractEntity> loaded = controller.FindById(copy, true);
    ASSERT_TRUE(loaded);
    auto* doc = static_cast<TFavDoc*>(loaded.get());
    EXPECT_EQ(doc->Name(), "Kept");
    EXPECT_EQ(doc->Link(), "http://example.org/kept");
    EXPECT_EQ(doc->ParentID(), DBSchema::TemporalRootFolderID());
    EXPECT_FALSE(doc->Thumb().IsEmpty());
    EXPECT_EQ(doc->SortOrderNum(), 999998000);
    EXPECT_FALSE(stack->InsertCopy(CreateEntityGUID(), 0));
    EXPECT_EQ(stack->Count(), 3);
}

TEST_F(Stack, OnlyTheTopmostDocumentsKeepTheirPicturesAndTrimmingWritesOnlyWhatChanges) {
    // 34 documents with pictures and three lines between them, bottom ones first.
    std::vector<TGUID> docs; // top first
    for (int k = 0; k < 34; ++k) {
        docs.insert(docs.begin(), AddRow(false, 999999000 - k * 1000, true));
        if (k % 10 == 5)
            AddRow(true, 999999000 - k * 1000 - 500);
    }
    Exec("update FAVORITIES_DOCUMENTS set REPLICATED = 1");
    auto stack = MakeStack();
    ASSERT_EQ(stack->Count(), 37);

    auto pushed = NewDoc("http://example.org/new");
    ASSERT_TRUE(stack->PushDoc(*pushed));
    // 35 documents: the pushed one counts among the 30, the 5 lowest lose their picture.
    for (size_t i = 0; i < docs.size(); ++i)
        EXPECT_EQ(HasPicture(docs[i]), i < 29) << "document " << i;
    EXPECT_EQ(
        Scalar(*db, "select count(*) from FAVORITIES_DOCUMENTS where OBJECT_TYPE = 4 and REPLICATED = 1")
            .toInt(),
        3);

    // The next push clears one more; the documents cleared before are not written again (their
    // rows, modification times and replicated marks stay as they are).
    Exec("update FAVORITIES_DOCUMENTS set MODIFIED = '2001-01-01 00:00:00'");
    auto second = NewDoc("http://example.org/newer");
    ASSERT_TRUE(stack->PushDoc(*second));
    EXPECT_FALSE(HasPicture(docs[28]));
    EXPECT_TRUE(HasPicture(docs[27]));
    EXPECT_EQ(
        Column(
            *db,
            "select ID from FAVORITIES_DOCUMENTS where MODIFIED > '2001-01-02 00:00:00' and OBJECT_TYPE = 0 "
            "and ID <> :ID",
            {second->ID().ToBytes()}),
        QStringList{QString::fromLatin1(docs[28].ToBytes().toHex())})
        << "only the newly trimmed document was written";
}

TEST_F(Stack, APictureThatArrivesLaterIsClearedOnceItsDocumentIsBelowTheTopmost) {
    // However a listed document comes by its picture, the first push that finds it below the
    // KeepPicturesCount topmost documents clears it; the documents above keep theirs.
    const auto givePicture = [&](const TGUID& id) { // as the page capture stores it
        TFavDoc doc(id);
        doc.SetParentID(DBSchema::TemporalRootFolderID());
        doc.ClearChangedFlags();
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        const TGPBitmap picture = TGPBitmap::FromImage(image);
        doc.SetOrigPicture(&picture);
        ASSERT_TRUE(controller.StoreFavorite(doc));
    };
    struct Case {
        const char* name;
        // Makes the document that gets a picture; returns its ID.
        std::function<TGUID(TStackController&)> arrange;
    };
    const std::vector<Case> cases{
        {"a pushed page whose capture arrives while it is on top",
         [&](TStackController& stack) {
             auto doc = NewDoc("http://example.org/captured");
             doc->SetRefreshSite(true);
             EXPECT_TRUE(stack.PushDoc(*doc));
             givePicture(doc->ID());
             return doc->ID();
         }},
        {"a listed document given a picture while it is below the topmost",
         [&](TStackController& stack) {
             const TGUID low = stack.ItemIDs().back();
             givePicture(low);
             return low;
         }},
        {"a copy that brings its picture",
         [&](TStackController& stack) {
             auto source = std::make_unique<TFavDoc>(CreateEntityGUID());
             source->SetParentID(DBSchema::RootFolderID());
             source->SetLink("http://example.org/source");
             EXPECT_TRUE(controller.StoreFavorite(*source));
             givePicture(source->ID());
             EXPECT_TRUE(stack.InsertCopy(source->ID(), 0));
             EXPECT_TRUE(HasPicture(source->ID()));
             return stack.ItemIDs().front();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from FAVORITIES_DOCUMENTS where OBJECT_TYPE in (0, 4)");
        for (int k = 0; k < 3; ++k)
            AddRow(false, 999999000 - k * 1000);
        auto stack = MakeStack();
        stack->SetKeepPicturesCount(2);
        const TGUID id = c.arrange(*stack);
        DeliverNotices();
        ASSERT_TRUE(HasPicture(id));
        do {
            if (stack->IndexOf(id) < 2) {
                EXPECT_TRUE(HasPicture(id)) << "cleared while among the topmost";
            }
            auto doc = NewDoc("http://example.org/on top");
            ASSERT_TRUE(stack->PushDoc(*doc));
        } while (stack->IndexOf(id) < 2);
        EXPECT_FALSE(HasPicture(id));
        const TGUID top = stack->ItemIDs().front();
        givePicture(top);
        DeliverNotices();
        auto last = NewDoc("http://example.org/last");
        ASSERT_TRUE(stack->PushDoc(*last));
        EXPECT_TRUE(HasPicture(top)) << "the second of two kept documents keeps its picture";
    }
}

TEST_F(Stack, AFailedStoreLeavesNoEntry) {
    const TGUID top = AddRow(false, 999999000);
    auto stack = MakeStack();
    manager.SetDBPath(home.file("missing.fdb"));
    manager.SetConnectAttempts(1);
    auto doc = NewDoc("http://example.org/lost");
    EXPECT_FALSE(stack->PushDoc(*doc));
    EXPECT_FALSE(stack->InsertLine(0));
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{top}));
}

TEST_F(Stack, EntitiesStoredIntoTheStackElsewhereAreListedAtTheirPlace) {
    const TGUID a = AddRow(false, 999997000), c = AddRow(false, 999999000);
    auto stack = MakeStack();
    DeliverNotices(); // the notices of the rows above: already listed
    ASSERT_EQ(stack->ItemIDs(), (std::vector<TGUID>{a, c}));

    // A row written by someone else and announced with a create notice joins between a and c; a
    // notice about a folder elsewhere changes nothing.
    const TGUID b = AddRow(true, 999998000);
    auto other = std::make_unique<TFavDoc>(CreateEntityGUID());
    other->SetParentID(DBSchema::RootFolderID());
    ASSERT_TRUE(controller.StoreFavorite(*other));
    DeliverNotices();
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{a, b, c}));

    // Its own pushes are not listed twice when their notices arrive.
    auto doc = NewDoc("http://example.org/own");
    ASSERT_TRUE(stack->PushDoc(*doc));
    DeliverNotices();
    EXPECT_EQ(stack->ItemIDs(), (std::vector<TGUID>{doc->ID(), a, b, c}));
}

} // namespace
