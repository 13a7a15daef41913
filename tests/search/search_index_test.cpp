// The full-text index of the favorites against a real database file: re-indexing stores the
// analysed terms, positions and fields; rebuilds, removal, long links and statistics.
#include "search/index_controller.h"
#include "search/index_favorites_writer.h"
#include "search/porter_stemmer.h"
#include "search/search_errors.h"
#include "support/bookmark_test_util.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class SearchIndex : public ::testing::Test {
protected:
    void SetUp() override {
        path = home.file("qrn.fdb");
        CopyFreshDatabase(path);
        db = OpenTestShell(path);
    }
    TGUID AddFavorite(const QString& name, const QVariant& link, const QVariant& description = QVariant(),
                      bool deleted = false) {
        const TGUID id = TGUID::Create();
        db->SetSQL(
            "insert into FAVORITIES_DOCUMENTS (ID, FID, NAME, LINK, DESCRIPTION, CREATED, MODIFIED, DELETED) "
            "values (:ID, :FID, :NAME, :LINK, :DESCRIPTION, :M, :M, :D)");
        auto& p = db->Params();
        p.ParamByName("ID").Value = id.ToBytes();
        p.ParamByName("FID").Value = TGUID::FromString("{19BF0537-EA2C-49C0-BD34-0856C7934459}").ToBytes();
        p.ParamByName("NAME").Value = name;
        p.ParamByName("LINK").Value = link;
        p.ParamByName("DESCRIPTION").Value = description;
        p.ParamByName("M").Value = EncodeDateTime(2020, 5, 17, 10, 30, 20);
        p.ParamByName("D").Value = deleted ? QVariant(45000.0) : QVariant();
        db->ExecSQL();
        return id;
    }
    // "term@start/ordinal" of every position of the favorite's field, in position order.
    QStringList Positions(const TGUID& id, const QString& field) {
        return Column(
            *db,
            "select t.termtext || '@' || p.documenttermpositionstart || '/' || p.documenttermpositionabs "
            "from documentfield k join documentfield f on f.documentid = k.documentid "
            "join documenttermposition p on p.documentfieldid = f.documentfieldid "
            "join term t on t.termid = p.termid "
            "where k.documentfieldpimary = 'y' and k.documentfieldvalue = :K and f.documentfieldname = :F "
            "order by p.documenttermpositionabs",
            {id.ToString(), field});
    }
    int Documents() { return Scalar(*db, "select count(*) from document").toInt(); }

    TempHome home;
    QString path;
    std::unique_ptr<TFIBDatabaseShell> db;
};

TEST_F(SearchIndex, ReindexStoresAnalysedTermsOfRussianAndEnglishNames) {
    SetStemmerLanguageID(2057); // English (United Kingdom): Porter first, Russian second
    const TGUID ru = AddFavorite(QString::fromUtf8("Красивые кошки"), "http://example.ru/",
                                 QString::fromUtf8("Пушистые кошки"));
    const TGUID en = AddFavorite("Red, the big running dogs", "http://example.com/");
    TSearchIndexController controller(path);
    controller.ReindexDocument(ru);
    controller.ReindexDocument(en);
    EXPECT_EQ(Positions(ru, "name"),
              QStringList({QString::fromUtf8("красив@0/1"), QString::fromUtf8("кошк@9/2")}));
    EXPECT_EQ(Positions(ru, "description"),
              QStringList({QString::fromUtf8("пушист@0/1"), QString::fromUtf8("кошк@9/2")}));
    // The stop word is dropped; offsets stay true character offsets, ordinals count kept terms.
    EXPECT_EQ(Positions(en, "name"), QStringList({"red@0/1", "big@9/2", "run@13/3", "dog@21/4"}));
    // One TERM row per distinct term, shared by both fields.
    EXPECT_EQ(
        Scalar(*db, "select count(*) from term where termtext = :T", {QString::fromUtf8("кошк")}).toInt(), 1);
    // The five fields: name, stored value, flag value, primary mark.
    EXPECT_EQ(
        Column(*db,
               "select f.documentfieldname || '|' || coalesce(f.documentfieldvalue, '<null>') || '|' || "
               "f.documentfieldflag || '|' || f.documentfieldpimary from documentfield f join documentfield "
               "k on "
               "k.documentid = f.documentid where k.documentfieldvalue = :K order by f.documentfieldid",
               {en.ToString()}),
        QStringList({"id|" + en.ToString() + "|17|y", "name|Red, the big running dogs|7|n",
                     "description|<null>|6|n", "link|http://example.com/|3|n",
                     "modified|" +
                         QString::number(TDateTimeDocumentFieldDB::PackDosDateTime(
                             EncodeDateTime(2020, 5, 17, 10, 30, 20))) +
                         "|9|n"}));
    // Re-indexing replaces the document; the workspace is the favorites' one.
    controller.ReindexDocument(en);
    EXPECT_EQ(Documents(), 2);
    EXPECT_EQ(Column(*db, "select workspacekey from workspace"),
              QStringList({"QNR v1-{CA74-4C79-9404-D628ACC16EFE}"}));
}

TEST_F(SearchIndex, EveryPositionOfALongNameIsStoredOnceWhateverItsCount) {
    // Positions are written many rows per statement: counts around the group size must neither
    // lose rows nor add empty ones.
    const QString letters = QStringLiteral("bcdfghjkmnpqrtvwx");
    for (const int count : {1, 2, 15, 16, 17, 33}) {
        QStringList words, expected;
        for (int i = 0; i < count; ++i) {
            const QString word =
                QStringLiteral("zo") + letters[i / letters.size()] + letters[i % letters.size()];
            expected << QStringLiteral("%1@%2/%3").arg(word).arg(i * 5).arg(i + 1);
            words << word;
        }
        const TGUID id = AddFavorite(words.join(u' '), "http://example.com/");
        TSearchIndexController controller(path);
        controller.ReindexDocument(id);
        EXPECT_EQ(Positions(id, "name"), expected) << count << " words";
        EXPECT_EQ(Scalar(*db,
                         "select count(*) from documenttermposition p join documentfield f on "
                         "f.documentfieldid = p.documentfieldid join documentfield k on k.documentid = "
                         "f.documentid where k.documentfieldvalue = :K",
                         {id.ToString()})
                      .toInt(),
                  count)
            << count << " words";
    }
}

TEST_F(SearchIndex, RebuildIndexesLiveLinkedFavoritesAndReportsProgress) {
    AddFavorite("one", "http://1/");
    AddFavorite("two", ""); // an empty link is still a link
    AddFavorite("three", "http://3/");
    AddFavorite("gone", "http://4/", QVariant(), true);
    AddFavorite("folder", QVariant());
    std::vector<int> reports;
    {
        TQRNIndexWriter writer(path, TSearchIndexController::CreateAnalyzer(),
                               IndexConnectParams("plumtwine"));
        EXPECT_EQ(writer.RebuildAll(true, [&](TQRNIndexWriter*, uint8_t p) { reports.push_back(p); }), 3);
    }
    EXPECT_EQ(reports, std::vector<int>({0, 33, 67, 100, 101}));
    EXPECT_EQ(Documents(), 3);
    TSearchIndexController controller(path);
    controller.RebuildIndex(false); // empties the workspace first
    EXPECT_EQ(Documents(), 3);
    EXPECT_NO_THROW(controller.RefreshStatistics());
}

TEST_F(SearchIndex, MissingFavoritesAndDocuments) {
    TSearchIndexController controller(path);
    const TGUID missing = TGUID::Create();
    try {
        controller.ReindexDocument(missing);
        ADD_FAILURE() << "no error for a missing favorite";
    } catch (const ESearchError& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("No favorite with the ID \"%1\" was found to index").arg(missing.ToString()));
    }
    EXPECT_NO_THROW(controller.RemoveDocument(missing));
    // A soft-deleted favorite asked for by its ID is indexed; removal deletes its document.
    const TGUID deleted = AddFavorite("deleted", QVariant(), QVariant(), true);
    controller.ReindexDocument(deleted);
    EXPECT_EQ(Documents(), 1);
    controller.RemoveDocument(deleted);
    EXPECT_EQ(Documents(), 0);
}

TEST_F(SearchIndex, LongLinkIsCutWithoutSplittingACharacter) {
    // 2047 letters and then a character outside the basic plane that straddles the column's end.
    const QString link =
        "http://" + QString(2040, 'a') + QString::fromUcs4(U"\U0001F600") + QString(900, 'b');
    const TGUID id = AddFavorite("long", link);
    TSearchIndexController controller(path);
    ASSERT_NO_THROW(controller.ReindexDocument(id));
    const QString stored =
        Scalar(*db,
               "select f.documentfieldvalue from documentfield f join documentfield k on k.documentid = "
               "f.documentid where k.documentfieldvalue = :K and f.documentfieldname = 'link'",
               {id.ToString()})
            .toString();
    EXPECT_EQ(stored, link.left(2047));
    EXPECT_EQ(CutWithoutSplitting("ab" + QString::fromUcs4(U"\U0001F600"), 4),
              "ab" + QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(CutWithoutSplitting("ab" + QString::fromUcs4(U"\U0001F600"), 3), "ab");
}

TEST_F(SearchIndex, KeptConnectionNeverReadsAReplacedFile) {
    const TGUID first = AddFavorite("first", "http://1/");
    TSearchIndexController controller(path);
    controller.ReindexDocument(first); // the controller now keeps a connection to this file
    // Another database file takes the path; only it holds the second favorite.
    db.reset();
    const QString other = home.file("other.fdb");
    CopyFreshDatabase(other);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(other, path));
    db = OpenTestShell(path);
    const TGUID second = AddFavorite("second", "http://2/");
    ASSERT_NO_THROW(controller.ReindexDocument(second));
    EXPECT_EQ(Column(*db, "select documentfieldvalue from documentfield where documentfieldpimary = 'y'"),
              QStringList({second.ToString()}));
}

TEST_F(SearchIndex, RunOfChangesAppliesEachInOrderAndNamesMissingFavorites) {
    const TGUID kept = AddFavorite("kept foxes", "http://1/");
    const TGUID removed = AddFavorite("removed", "http://2/");
    const TGUID readded = AddFavorite("removed and added again", "http://3/");
    const TGUID missing = TGUID::Create();
    TSearchIndexController controller(path);
    controller.ReindexDocument(removed);
    controller.ReindexDocument(readded);
    const std::vector<TGUID> notFound = controller.ApplyDocumentChanges(
        {{kept, false}, {removed, true}, {readded, true}, {missing, false}, {readded, false}, {kept, false}});
    EXPECT_EQ(notFound, std::vector<TGUID>({missing}));
    QStringList expected{kept.ToString(), readded.ToString()};
    expected.sort();
    EXPECT_EQ(Column(*db, "select documentfieldvalue from documentfield where documentfieldpimary = 'y' "
                          "order by 1"),
              expected);
    EXPECT_EQ(Positions(kept, "name"), QStringList({"kept@0/1", "fox@5/2"}));
}

// Indexing many favorites, in one run, one at a time through the kept connection or one at a time
// through the background worker, reads a few rows of the documents and their fields per favorite:
// each document's primary-value check and look-up go through indexes whatever the tables held
// when the connection prepared them (here: nothing), and a short run does not read the whole
// workspace.
TEST_F(SearchIndex, IndexingManyFavoritesReadsAFewIndexRowsPerFavorite) {
    constexpr int count = 60;
    const QString reads =
        "select coalesce(sum(r.MON$RECORD_SEQ_READS + r.MON$RECORD_IDX_READS), 0) from MON$ATTACHMENTS a "
        "join MON$TABLE_STATS t on t.MON$STAT_ID = a.MON$STAT_ID join MON$RECORD_STATS r on r.MON$STAT_ID = "
        "t.MON$RECORD_STAT_ID where a.MON$ATTACHMENT_ID <> CURRENT_CONNECTION and t.MON$TABLE_NAME in "
        "('DOCUMENT', 'DOCUMENTFIELD')";
    enum { OneRun, OneByOne, Queued };
    for (const int mode : {OneRun, OneByOne, Queued}) {
        SCOPED_TRACE(mode == OneRun     ? "one run"
                     : mode == OneByOne ? "one at a time"
                                        : "queued one at a time");
        db->SetSQL("delete from DOCUMENT");
        db->ExecSQL();
        std::vector<TQRNIndexWriter::TChange> changes;
        RunInTransaction(*db, [&] {
            for (int i = 0; i < count; ++i)
                changes.push_back(
                    {AddFavorite(QStringLiteral("favorite %1 about rivers").arg(i), "http://x/"), false});
        });
        TSearchIndexController controller(path);
        // Twice one at a time through the kept connection: the second time each old document is
        // found and removed first.
        const int rounds = mode == OneByOne ? 2 : 1;
        for (int round = 0; round < rounds; ++round) {
            for (const auto& change : changes) {
                if (mode == OneByOne) {
                    controller.ReindexDocument(change.ID);
                } else if (mode == Queued) {
                    controller.QueueReindex(change.ID);
                    controller.FlushQueue();
                }
            }
        }
        if (mode == OneRun) {
            ASSERT_TRUE(controller.ApplyDocumentChanges(changes).empty());
        }
        EXPECT_EQ(Documents(), count);
        // The statistics of the controller's connections, read while they are still open.
        EXPECT_LT(Scalar(*db, reads).toLongLong(), 25 * count * rounds);
    }
}

TEST_F(SearchIndex, QueuedFavoritesAreIndexedByTheBackgroundWorker) {
    const TGUID first = AddFavorite("first queued", "http://1/");
    const TGUID second = AddFavorite("second queued", "http://2/");
    TSearchIndexController controller(path);
    // Queued twice, and beside a favorite without a row: each favorite gets exactly one document.
    for (const TGUID& id : {first, second, first, TGUID::Create()})
        controller.QueueReindex(id);
    controller.FlushQueue();
    QStringList expected{first.ToString(), second.ToString()};
    expected.sort();
    EXPECT_EQ(Column(*db, "select documentfieldvalue from documentfield where documentfieldpimary = 'y' "
                          "order by 1"),
              expected);
    EXPECT_EQ(Positions(second, "name"), QStringList({"second@0/1", "queu@7/2"}));
}

// Once the program is ending, nothing queued starts a run (the shutdown would wait for it, and
// for its connection's closing): the queue is left to the next start, and a flush does not wait.
TEST_F(SearchIndex, AStoppedWorkerStartsNoRunAndLeavesTheQueueToTheNextStart) {
    const TGUID id = AddFavorite("queued at the exit", "http://1/");
    {
        bmtest::LogCapture log;
        {
            TSearchIndexController controller(path);
            controller.StopBackgroundWork();
            controller.QueueReindex(id);
            controller.FlushQueue();
        }
        // Routine, not a failure: a line of the debug log.
        const QString line = "1 favorites are left to index; they are indexed after the next start";
        EXPECT_TRUE(log.DebugText().contains(line)) << log.DebugText().toStdString();
        EXPECT_FALSE(log.ErrorText().contains(line)) << log.ErrorText().toStdString();
    }
    EXPECT_EQ(Documents(), 0);
    TSearchIndexController controller(path);
    controller.QueueUnindexed();
    controller.FlushQueue();
    EXPECT_EQ(Documents(), 1);
}

TEST_F(SearchIndex, FavoritesLeftUnindexedAreFoundAndIndexedAfterTheNextStart) {
    const TGUID indexed = AddFavorite("indexed before", "http://1/");
    const TGUID emptyLink = AddFavorite("empty link", "");
    AddFavorite("no link", QVariant());
    AddFavorite("deleted", "http://3/", QVariant(), true);
    {
        TSearchIndexController controller(path);
        controller.ReindexDocument(indexed);
    }
    const QVariant indexedDocument = Scalar(
        *db, "select documentid from documentfield where documentfieldvalue = :K", {indexed.ToString()});
    // Many favorites queued for the background worker when the controller is freed: it ends the
    // run under way only, and the rest is left to the next start.
    std::vector<TGUID> added;
    for (int i = 0; i < 450; ++i)
        added.push_back(
            AddFavorite(QStringLiteral("added %1").arg(i), QStringLiteral("http://example.org/%1").arg(i)));
    {
        TSearchIndexController controller(path);
        for (const TGUID& id : added)
            controller.QueueReindex(id);
    }
    // The next start finds every live favorite with a link that has no document, and no other.
    TSearchIndexController controller(path);
    controller.QueueUnindexed();
    controller.FlushQueue();
    QStringList expected{indexed.ToString(), emptyLink.ToString()};
    for (const TGUID& id : added)
        expected << id.ToString();
    expected.sort();
    const QStringList documents = Column(
        *db, "select documentfieldvalue from documentfield where documentfieldpimary = 'y' order by 1");
    QStringList missing, extra;
    for (const QString& id : expected)
        if (!documents.contains(id))
            missing << id;
    for (const QString& id : documents)
        if (!expected.contains(id))
            extra << id;
    EXPECT_TRUE(missing.isEmpty()) << missing.size()
                                   << " without document: " << missing.join(u' ').toStdString();
    EXPECT_TRUE(extra.isEmpty()) << "documents of other favorites: " << extra.join(u' ').toStdString();
    EXPECT_EQ(documents.size(), expected.size()) << "a favorite with two documents";
    EXPECT_EQ(Scalar(*db, "select documentid from documentfield where documentfieldvalue = :K",
                     {indexed.ToString()}),
              indexedDocument)
        << "a favorite with its document is not indexed again";
    EXPECT_EQ(Positions(added[449], "name"), QStringList({"ad@0/1"}));
}

TEST(SearchIndexLanguage, UserLanguageChoosesTheFirstFilter) {
    // Russian and English users get the Porter filter first; Cyrillic words are stemmed by the
    // Russian filter that always follows.
    for (uint16_t id : {uint16_t(1049), uint16_t(2057), uint16_t(1033)}) {
        SetStemmerLanguageID(id);
        auto analyzer = TSearchIndexController::CreateAnalyzer();
        ASSERT_EQ(analyzer->Filters().size(), 2u);
        EXPECT_NE(dynamic_cast<TPorterStemFilter*>(analyzer->Filters()[0].get()), nullptr);
    }
    SetStemmerLanguageID(0x0409);
}

} // namespace
