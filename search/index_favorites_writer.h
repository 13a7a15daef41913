#pragma once
// The favorites index writer: turns rows of FAVORITIES_DOCUMENTS into index documents of five
// fields (ID, Name, Description, Link, Modified) in the favorites' workspace
// "QNR v1-{CA74-4C79-9404-D628ACC16EFE}". It holds one connection to the database, the index
// tables writer's, for the favorites select, every write to the index tables and the statistics
// procedure.
//
// ApplyChanges brings many favorites' documents up to date in one transaction on that connection
// (a batch of stores and deletes); the single operations commit as they always did.
#include "search/index_writer.h"

#include <QHash>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TQRNIndexWriter;
// Progress receiver: the writer and the progress 0..100, then 101 at the end.
using TIndexProgressEvent = std::function<void(TQRNIndexWriter* Sender, uint8_t Progress)>;

class TQRNIndexWriter {
public:
    static const QString WorkspaceKey;
    static const TGUID AllRowsID; // {44FFA347-C16C-4104-AD4E-48C9625D59CE}
    // Stored values of the index are at most this many characters.
    static constexpr int MaxStoredValueLength = 2048;

    TQRNIndexWriter(const QString& DBPath, std::unique_ptr<TAnalyzer> Analyzer, const QString& ConnectParams);
    // Over a shell set up by the caller: one working in another connection's transaction
    // (TFIBDatabaseShell::BorrowTransaction) writes everything in that transaction.
    TQRNIndexWriter(std::unique_ptr<TFIBDatabaseShell> Shell, std::unique_ptr<TAnalyzer> Analyzer);
    ~TQRNIndexWriter();
    TQRNIndexWriter(const TQRNIndexWriter&) = delete;
    TQRNIndexWriter& operator=(const TQRNIndexWriter&) = delete;

    // Indexes one favorite (any row with that ID) or, for AllRowsID, every live favorite with a
    // link; returns the number of rows indexed.
    int IndexFavorites(const TGUID& ID, bool ClearFirst, const TIndexProgressEvent& OnProgress);
    int RebuildAll(bool ClearFirst, const TIndexProgressEvent& OnProgress);
    // Raises MissingFavoriteText(ID) when no row has the ID.
    void ReindexDocument(const TGUID& ID);
    void RemoveDocument(const TGUID& ID);
    void ClearWorkspace();
    void RefreshIndexStatistics();
    void AddFavoriteDocument(const TGUID& ID, const QString& Name, TDateTime Modified, const QString& Link,
                             const QString& Description);

    // One change of a run: the favorite's document is written anew, or removed.
    struct TChange {
        TGUID ID;
        bool Remove = false;
    };
    // Applies the changes in order, in one transaction (rolled back and raised on failure).
    // Returns the IDs to re-index that have no favorites row (their old document is removed).
    std::vector<TGUID> ApplyChanges(const std::vector<TChange>& Changes);
    // The same, asking Stop before each change: when it says yes, the run is rolled back and
    // nothing is returned. The writer must not be used for further documents then.
    std::optional<std::vector<TGUID>> ApplyChanges(const std::vector<TChange>& Changes,
                                                   const std::function<bool()>& Stop);
    // From this many changes on, a run reads the workspace's primary values at once.
    static constexpr size_t LongRun = 128;

    // The live favorites with a link that have no document in the workspace (rows whose indexing
    // was still to come when the program ended), in the table's order.
    std::vector<TGUID> UnindexedFavorites();
    // The end-to-end tests' stand-in for a look on a very large database: with on, the look's
    // statement does a great deal of the engine's work for every favorite it reads (it still finds
    // the same rows), so that an exit meets it under way.
    static void SetSlowLookForTests(bool On);

    // A favorite's values as its document takes them from its row.
    struct TFavoriteRow {
        TGUID ID;
        QString Name, Description, Link;
        TDateTime Modified = 0;
    };
    // A run of documents whose rows the caller gives (favorites stored by a transaction of another
    // connection that is still open): BeginRun starts the transaction, WriteRunDocument replaces
    // the favorite's document with one made of the row, EndRun commits or rolls back. A failure
    // raises with the transaction still open (EndRun(false) rolls it back); after a rollback the
    // writer must not be used for further documents.
    void BeginRun();
    void WriteRunDocument(const TFavoriteRow& Row);
    void EndRun(bool Keep);

    TIndexWriterDB& IndexWriter() { return *FIndexWriter; }
    // From another thread: the statement under way on the writer's connection stops soon and
    // raises in the thread that runs it (TFIBDatabaseShell::CancelOperation).
    void CancelOperation() { FShell->CancelOperation(); }

private:
    // The favorites rows of those IDs (any row, deleted or not), read many IDs per statement;
    // IDs without a row are missing from the result.
    QHash<TGUID, TFavoriteRow> ReadFavorites(const std::vector<TGUID>& IDs);

    std::unique_ptr<TIndexWriterDB> FIndexWriter;
    TFIBDatabaseShell* FShell; // the index writer's
    size_t FRunWritten = 0;    // documents written by the run under way
};

// A text cut to at most MaxLength UTF-16 units without splitting a surrogate pair.
QString CutWithoutSplitting(const QString& Text, int MaxLength);
// What the log says of a favorite to index that has no row: a plain English line, whatever the
// language of the program.
QString MissingFavoriteText(const TGUID& ID);
