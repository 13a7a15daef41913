#pragma once
// The search index controller: the program's one entry into the full-text index. Every operation
// runs one writer operation under the controller's lock on the caller's thread; the Try operations
// (the favorites store's) do nothing when the lock is taken, and their work goes to the background
// worker instead, so that no store waits for an import or a rebuild. Re-indexing and
// removing documents use a favorites index writer (one connection) kept between operations: it is
// made anew when the database file at the path was replaced or deleted (an old connection never
// reads another file), when the stemmer language or the password changed, and after any failure.
// A rebuild and the statistics use a writer of their own. Failures are raised to the caller after
// the lock is released.
#include "common/db/db_firebird.h"
#include "platform/guid.h"
#include "search/analyzer.h"
#include "search/index_favorites_writer.h"

#include <QMutex>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

// What shows the progress of an index rebuild: made when the rebuild starts (with its title), told
// each percentage, freed when the rebuild ends or fails.
class IIndexProgress {
public:
    virtual ~IIndexProgress() = default;
    virtual void Progress(int Percent) = 0;
};
using TIndexProgressFactory = std::function<std::unique_ptr<IIndexProgress>(const QString& Title)>;
// The program with windows installs a factory that shows a progress window; without one a rebuild
// shows nothing.
void SetIndexProgressFactory(TIndexProgressFactory Factory);

class TIndexDocumentRun;

class TSearchIndexController {
public:
    explicit TSearchIndexController(const QString& DBPath);
    ~TSearchIndexController();
    TSearchIndexController(const TSearchIndexController&) = delete;
    TSearchIndexController& operator=(const TSearchIndexController&) = delete;

    // Empties the favorites workspace and indexes every live favorite with a link; with
    // ShowProgress a progress window (when the program has windows) shows the running update.
    void RebuildIndex(bool ShowProgress);
    // Replaces the document of one favorite; raises when the favorite's row is missing.
    void ReindexDocument(const TGUID& ID);
    // Replaces the document of one favorite inside the active default transaction of the caller's
    // connection to the same file (a store's, which has written the favorite's row): one commit,
    // the caller's, for the row and its document. Nothing is committed or rolled back here; on
    // failure the caller rolls back what this wrote (a savepoint) and the failure is raised. The
    // writer stays with the connection (TFBConnectionCompanion), its statements prepared, for the
    // next store on it; a failure or a rollback of the connection's transaction frees it. The
    // caller holds HoldLock() from before its transaction started until it has ended, so that the
    // transaction sees every index write committed before it and no other index write meets the
    // document's rows before they are committed.
    void ReindexDocumentIn(TFBDatabase& Database, const TGUID& ID);
    // The lock every index operation runs under.
    [[nodiscard]] std::unique_lock<QMutex> HoldLock() { return std::unique_lock<QMutex>(FLock); }
    // The same without waiting: not owned when another index operation runs (an import's document
    // run or a rebuild, which may be on this very thread: a progress window that processes events).
    [[nodiscard]] std::unique_lock<QMutex> TryHoldLock() {
        return std::unique_lock<QMutex>(FLock, std::try_to_lock);
    }
    // As ReindexDocument, RemoveDocument and ApplyDocumentChanges, but only when no other index
    // operation runs: false (or nothing) at once, with nothing done, when one does. A store never
    // waits for a whole import or rebuild for the index, nor on a lock its own thread holds; what
    // it cannot do at once it hands to DeferChanges.
    bool TryReindexDocument(const TGUID& ID);
    bool TryRemoveDocument(const TGUID& ID);
    std::optional<std::vector<TGUID>>
    TryApplyDocumentChanges(const std::vector<TQRNIndexWriter::TChange>& Changes);
    // Deletes the document of one favorite when there is one.
    void RemoveDocument(const TGUID& ID);
    // Recomputes the statistics of every user index ("EXECUTE PROCEDURE SP_REFRESHINDEXES").
    void RefreshStatistics();
    // Brings the documents of many favorites up to date with one writer (one connection) in one
    // transaction, each change in order: a re-index or a removal. Raises, with nothing of the run
    // written, when the run fails. Returns the IDs to re-index that have no favorites row (their
    // old documents are removed).
    std::vector<TGUID> ApplyDocumentChanges(const std::vector<TQRNIndexWriter::TChange>& Changes);

    // A run that writes the documents of new favorites while the caller's transaction storing
    // them is still open (see TIndexDocumentRun). The controller must outlive the run.
    std::unique_ptr<TIndexDocumentRun> BeginDocumentRun();
    // Takes over a run whose batch gave it up (a cancelled import): the run stops as Abandon does
    // and rolls back in its own thread beside the caller's work; the controller frees it once it
    // has ended, at the latest when the controller is freed. Until then other index operations
    // wait for it as for any run.
    void LetRunEnd(std::unique_ptr<TIndexDocumentRun> Run);

    // Background re-indexing: one worker thread re-indexes the queued favorites, what was queued
    // meanwhile in one run of at most MaxRunLength favorites (ApplyDocumentChanges; a failed run
    // is retried one favorite at a time). Failures are logged
    // ("TSearchIndexController.QueueReindex"). While favorites keep being queued (pages added
    // one after another as fast as they come), a run waits until none has come for QuietMs, for
    // at most MaxHoldMs after the oldest waiting one: the run's page writes would otherwise hold
    // up the commits of the stores that queue them.
    //
    // Freeing the controller waits for the run under way only: the favorites still queued are
    // logged as left to the next start, where QueueUnindexed finds them (their rows have no
    // document yet).
    void QueueReindex(const TGUID& ID);
    void QueueReindex(const std::vector<TGUID>& IDs);
    // Queues changes that could not be made at once (the index was busy) for the same worker, in
    // order. Unlike the documents of new favorites, which the next start finds when they are still
    // queued at the end, these (a renamed favorite's stale document, a deleted favorite's document)
    // are made before the controller is freed, after the worker's last run.
    void DeferChanges(const std::vector<TQRNIndexWriter::TChange>& Changes);
    // Queues, on the worker, every live favorite with a link that has no document in the index.
    void QueueUnindexed();
    // Returns when everything queued before the call has been indexed, or at once after
    // StopBackgroundWork.
    void FlushQueue();
    // The program is ending: the worker's run under way stops at once (keeping nothing) and no new
    // one starts; what is queued is left as at the controller's freeing. The statement the worker
    // is running (the look for favorites without a document, the read of a long run's primary
    // values, a document's write) is cancelled, so that the worker ends within moments whatever the
    // size of the database and the backlog; the look is made again at the next start. Nothing is
    // waited for.
    void StopBackgroundWork();
    static constexpr size_t MaxRunLength = 200;
    static constexpr int QuietMs = 50;
    static constexpr int MaxHoldMs = 10000;

    void DoProgress(uint8_t Progress);
    static TStemFilterClass GetLanguageStemFilterClass();
    // The chain [language filter, Russian filter].
    static std::unique_ptr<TAnalyzer> CreateAnalyzer();

    QString DBPath() const { return FDBPath; }

    // Closes the kept index connection (the next operation opens one again).
    void CloseConnection();

private:
    friend class TIndexDocumentRun;
    void QueueWorker();
    // Under FLock: the writer kept between operations, made anew when the file at the path was
    // replaced or deleted, or the stemmer language or the password changed.
    TQRNIndexWriter& KeptWriter();
    template <typename F> auto WithKeptWriter(F&& operation);

    QString FDBPath;
    std::unique_ptr<IIndexProgress> FProgress;
    QMutex FLock;
    template <typename F> auto TryWithKeptWriter(F&& operation);
    std::unique_ptr<TQRNIndexWriter> FWriter;
    dev_t FWriterDevice = 0;
    ino_t FWriterInode = 0;
    uint16_t FWriterLanguage = 0;
    QString FWriterPassword;

    std::mutex FQueueLock;
    std::condition_variable FQueueChanged;
    // A queued change; Deferred: made before the controller is freed when still queued then.
    struct TQueuedChange {
        TQRNIndexWriter::TChange Change;
        bool Deferred = false;
    };
    void Enqueue(const std::vector<TQueuedChange>& Changes);
    std::vector<TQueuedChange> FQueue;
    uint64_t FQueued = 0;                                 // IDs ever queued
    uint64_t FDone = 0;                                   // of those, IDs whose run has ended
    std::chrono::steady_clock::time_point FLastQueued;    // when an ID was queued last
    std::chrono::steady_clock::time_point FOldestWaiting; // when the queue last became non-empty
    std::atomic<bool> FStopping{false};                   // set under FQueueLock, also read without it
    bool FScanPending = false; // QueueUnindexed asked for a look for favorites without document
    bool FBusy = false;        // the worker is looking or indexing
    std::thread FWorker;
    // The writer whose statement StopBackgroundWork cancels: set by the worker while it runs an
    // operation on it, under FCancelLock (the writer lives until the worker clears it).
    std::mutex FCancelLock;
    TQRNIndexWriter* FWorkerWriter = nullptr;
    bool FWorkerCancelled = false; // a cancel went to the worker's writer (under FCancelLock)
    // With FCancelLock held: cancels the statement of the worker's writer, if it has one; false
    // when it has none.
    bool CancelWorkerStatement();
    // Runs Operation on the kept writer for the worker, cancellable by StopBackgroundWork; nothing
    // (nullopt) when the stop came first.
    template <typename F> auto WorkerOperation(F&& Operation);
    std::mutex FEndingLock;
    std::vector<std::unique_ptr<TIndexDocumentRun>> FEndingRuns; // taken over by LetRunEnd
};

// The documents of favorites that a batch stores, written on the controller's kept writer while
// the batch is still running, so that indexing goes on beside the stores instead of after them.
// A thread of the run holds the controller's lock from the first document to End: other index
// operations wait for the run, as they wait for any other. The documents are written in one
// transaction of the index connection, committed only by End(true), which the caller calls once
// its own commit succeeded; End(false), a run freed without End, and any failure roll it back, so
// the index never keeps a document of a favorite that was not stored. A run that failed (logged as
// "TSearchIndexController.DocumentRun") keeps nothing: End says so and the caller indexes those
// favorites the usual way.
class TIndexDocumentRun {
public:
    ~TIndexDocumentRun(); // End(false) when not ended
    TIndexDocumentRun(const TIndexDocumentRun&) = delete;
    TIndexDocumentRun& operator=(const TIndexDocumentRun&) = delete;

    // Replaces the document of the favorite with one made of these values (as the favorite's row
    // holds them once committed). Returns at once; the writing goes on in the run's thread.
    void Add(TQRNIndexWriter::TFavoriteRow Row);
    // Waits until every given document is written, then commits (Keep) or rolls back. True when
    // every document was written and committed. StopAsked is asked while End waits (it may be at
    // once): when it says yes, the run stops as End(false) does, at the document being written (or
    // before the first, when the run still waits for another index operation), and keeps nothing.
    // Its transaction keeps no undo log, so that the rollback is quick however much it wrote.
    bool End(bool Keep, const std::function<bool()>& StopAsked = {});
    // Tells the run to stop at the document being written and keep nothing, without waiting: its
    // rollback goes on beside the caller's work, and End(false) then waits for it.
    void Abandon();

private:
    friend class TSearchIndexController;
    explicit TIndexDocumentRun(TSearchIndexController& Controller);
    void Work();
    // Under FLock: the run stops at the document being written and keeps nothing.
    void StopNow();
    // The run's thread has nothing left to do (End then returns at once).
    bool Finished();

    TSearchIndexController& FController;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TQRNIndexWriter::TFavoriteRow> FQueue;
    bool FEnding = false;
    bool FKeep = false;
    std::atomic<bool> FStopNow{false}; // set under FLock, read between documents without it
    bool FCommitted = false;
    bool FFinished = false; // the thread has nothing left to do
    bool FEnded = false;
    std::thread FThread;
};

// The global controller: none until the program creates it; freed at shutdown.
TSearchIndexController* SearchIndexController();
void SetSearchIndexController(std::unique_ptr<TSearchIndexController> Controller);

// The Windows language id that chooses the stemmer (the user's interface language; set at start).
uint16_t StemmerLanguageID();
void SetStemmerLanguageID(uint16_t LanguageID);
// The stem filter class for a language id: German, Spanish, French and Italian ids get their
// own filter, every other id the Porter filter.
TStemFilterClass StemFilterClassForLanguage(uint16_t LanguageID);

// The administrator password of index connections (a setting; the default is the one the
// database files are created with).
QString IndexAdministratorPassword();
void SetIndexAdministratorPassword(const QString& Password);

// The progress window's title ([Strings] 20); the program sets the translated text.
QString SearchIndexBuildingText();
void SetSearchIndexBuildingText(const QString& Text);
