#pragma once
// One online synchronization run: the manager that starts and stops it, the replication thread
// with its step sequence (where the account lives, open, lock, upload, download, complete,
// close), and the pool of rows accepted from the server. The run reads in its own snapshot and
// writes only once the server has confirmed it, in one short transaction: nothing of a failed run
// stays, and no user's row is locked while the run waits for the server or the main thread.
#include "exchange/online/rmp_client.h"
#include "platform/date_time.h"
#include "platform/guid.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TFBDatabase;
class TFBQuery;
class TClientReplicationManager;
class TConnectionManager;
class TDBSession;

// What a manager and its running thread share: the manager's lock (which also guards the
// thread's link to the manager) and the running-thread reference. Both hold it, so the lock
// outlives whichever of the two goes first.
struct TReplicationLink {
    std::mutex Lock;
    std::condition_variable Changed; // a hand-over finished or the thread was detached
    std::shared_ptr<class TReplicationThread> Thread;
};

// One row written from the server: action 0 inserted, 1 updated, 2 deleted.
struct TGuidArray {
    TGUID ID;
    TGUID FID;              // null for search buttons
    int32_t ObjectType = 0; // 0 for search buttons
    uint8_t Action = 0;
};

class TAcceptedGuidPool {
public:
    virtual ~TAcceptedGuidPool() = default;
};

class TAcceptedGuidPool_V1 : public TAcceptedGuidPool {
public:
    void AddFavDoc(const TGUID& ID, const TGUID& FID, int32_t ObjectType, uint8_t Action);
    void AddSearchButton(const TGUID& ID, uint8_t Action);
    void RemoveFavDoc(const TGUID& ID); // a row that was dropped again after it was written
    std::vector<TGuidArray> SearchButtons;
    std::vector<TGuidArray> FavDocs;
};

struct TFavDocParentGuid {
    TGUID ID;
    TGUID FID;
};
using TFavDocParentGuids = std::vector<TFavDocParentGuid>;

using TReplicationProgressEvent =
    std::function<void(class TReplicationThread* Sender, int Progress, int ErrorCode)>;
using TReplicationCompleteEvent =
    std::function<void(class TReplicationThread* Sender, int ErrorCode, TAcceptedGuidPool* AcceptedGuidPool)>;

// The run's worker thread. It owns everything it uses (its database session, the session client,
// the pool); the manager only holds a reference while the thread is attached. Progress and
// completion are handed to the main thread and waited for, unless the thread is detached.
class TReplicationThread : public std::enable_shared_from_this<TReplicationThread> {
public:
    explicit TReplicationThread(TClientReplicationManager* Manager);
    virtual ~TReplicationThread();

    // Run parameters, copied from the manager before the start.
    QString Host;
    int Port = 443;
    QString Login;
    QString Password;
    TGUID ClientGUID;
    uint32_t ReplyTimeOut = RMP_REPLY_TIMEOUT_MS;
    TRMPTransportSecurity Security;

    int Progress() const { return FProgress; }
    int ErrorCode() const { return FErrorCode; }
    bool Terminated() const { return FTerminated; }

    void Start();
    // Detaches the thread from its manager (no callback reaches the manager afterwards) and
    // asks it to stop; the command under way is cancelled.
    void StopThread();
    // Waits up to Ms for the thread to end; true when it has ended.
    bool WaitFor(int Ms);

    // Reads/writes a SYSTEMDATA value in the run's transaction (query null: the session's).
    void ReadValueFromSystemTable(const QString& Name, const QString& Default, QString& Value,
                                  TFBQuery* Query = nullptr);
    void WriteValueToSystemTable(const QString& Name, const QString& Value, TFBQuery* Query = nullptr);
    void HandleRMPError(const QString& Command, TRMPStorage* Request, TRMPStorage* Reply, int32_t Code);
    TDateTime ServerTimeToLocal(TDateTime T) const;
    TDateTime LocalTimeToServer(TDateTime T) const;

    // Ends every replication thread still running (bounded); the program calls it before it
    // tears down the globals the threads use. True when none is left.
    static bool WaitForAllThreads(int Ms);

protected:
    virtual void Execute() = 0;
    virtual void DoTerminate();
    virtual void SynchProgress();
    virtual void SynchComplete();
    virtual void ReportProgress(int Progress, int ErrorCode);
    virtual void SetCompleted(int ErrorCode);
    virtual bool IsBreakRequested();
    virtual int32_t InitClientSession(const QString& Host, int Port, const TGUID& ClientGUID,
                                      const QString& Login, const QString& Password);
    virtual void DestroyClientSession();

    // Sends a session command (null body: an empty one) with the break test; Reply when read.
    int32_t SendSessionCommand(const QString& Command, TRMPStorage* Storage,
                               std::unique_ptr<TRMPStorage>& Reply);

    TFBDatabase* Database();
    TFBQuery& Query();
    TDBSession& Session();
    void CommitRun();
    void RollbackRun();
    void ReleaseDatabase();
    virtual void ReleaseQueries(); // queries of derived classes on the run's connection

    std::unique_ptr<TAcceptedGuidPool> FAcceptedGuidPool;
    std::unique_ptr<TRMPSessionClient> FClient;
    TDateTime FTimeOffset = 0;
    bool FCommitted = false;
    std::atomic<int> FProgress{0};
    std::atomic<int> FErrorCode{-1};

private:
    friend class TClientReplicationManager;
    void Run();
    // Runs Fn on the main thread and waits for it; false (without running it) when detached.
    bool RunOnMainThread(const std::function<void()>& Fn);

    std::shared_ptr<TReplicationLink> FLink; // its lock guards FManager
    TClientReplicationManager* FManager;
    std::atomic<bool> FTerminated{false};

    // The run's own database session: its connection, transaction (started at creation) and query.
    std::shared_ptr<TDBSession> FSession;

    std::mutex FDoneLock;
    std::condition_variable FDoneCv;
    bool FDone = false;
};

// Protocol version 1: the row packets and the steps of a run.
class TReplicationThread_V1 : public TReplicationThread {
public:
    explicit TReplicationThread_V1(TClientReplicationManager* Manager);
    ~TReplicationThread_V1() override;

    // The name a new bookmarks panel folder from the server gets: the manager's text for the
    // bookmarks panel when the run was made (language file [Strings] 15); null keeps the server's
    // name.
    std::function<QString()> BookmarksPanelFolderName;

    TAcceptedGuidPool_V1* Pool() { return static_cast<TAcceptedGuidPool_V1*>(FAcceptedGuidPool.get()); }

    // A row that went up: its ID and the version sent (MODIFIED and DELETED; unset for NULL).
    struct TSentRow {
        TGUID ID;
        std::optional<TDateTime> Modified;
        std::optional<TDateTime> Deleted;
    };

protected:
    virtual bool ProceedInitializedServerDataAndLock();
    virtual bool StoreSpecialFolderFromElement(TSkinElement* Element);
    virtual bool ProceedCompleteSession();
    virtual void SetAllNeedToReplicateFromClient();
    virtual void SetAllSearchButtonsNeedToReplicateFromClient();
    virtual void SetAllFavDocNeedToReplicateFromClient();
    // Mark the rows sent in this run that are still unchanged; called once the run has committed.
    virtual void SetAllFavDocReplicated();
    virtual void SetAllSearchButtonsReplicated();
    virtual bool PrepareForDataStore();
    virtual bool ProceedStoreSearchButtons(bool& Complete);
    virtual bool ProceedStoreFavoritiesDocuments(bool& Complete);
    virtual bool StoreSearchButtonRecord(TSkinElement* Element);
    virtual bool StoreFavoritiesDocumentsRecord(TSkinElement* Element);
    virtual bool PrepareForDataLoad();
    virtual bool LoadSearchButtons(bool& Complete);
    virtual bool LoadFavoritiesDocuments(bool& Complete);

    void ReleaseQueries() override;
    bool PrepareFavDocQuery();
    bool PrepareSearchButtonQuery();
    int LoadCurrentFavDocRecordToStorage(TSkinElement* Element);
    bool LoadCurrentSearchButtonRecordToStorage(TSkinElement* Element);
    void AddParentGuid(const TGUID& ID, const TGUID& FID);
    bool CompleteParentGuids();
    void UpdateMaxReplicaID(int64_t Value);

    // Rows from the server are kept as they came until the server has confirmed the whole run;
    // then they are written, with the special folders' new identities, DB_ID and Replica_Last, in
    // one short transaction of their own that waits for nothing but the database
    // (StoreDownloadedRows). Until then the run writes no row: it only reads, in its snapshot, so
    // no user's store ever meets a row the run has locked while it waits for the server or for
    // the main thread.
    bool StoreDownloadedRows();
    // Whether the local row holds a change of the user's that a server row must not replace: it is
    // still unreplicated and not at the version this run sent (changed during the run). It keeps
    // the user's change and goes up with the next run.
    bool KeepsLocalChange(const QHash<TGUID, TSentRow>& Sent, const TGUID& ID, bool Replicated,
                          const std::optional<TDateTime>& Modified, const std::optional<TDateTime>& Deleted);
    // A special folder's identity as the server knows it (the client's own for every other row).
    TGUID ServerIdentity(const TGUID& ID) const;

    bool FFullReplication = false;
    // A full run uploads every row, whatever REPLICATED says (nothing is marked for it).
    bool FUploadAllSearchButtons = false;
    bool FUploadAllFavDocs = false;
    TGUID FServerDBID; // written as DB_ID with the run's rows when it differs from the local one
    // Special folders whose identities the server hands out: {client ID, server ID}.
    std::vector<std::pair<TGUID, TGUID>> FSpecialFolderKeys;
    std::vector<std::unique_ptr<TRMPStorage>> FDownloadedSearchButtons;
    std::vector<std::unique_ptr<TRMPStorage>> FDownloadedFavDocs;
    QHash<TGUID, TSentRow> FSentSearchButtonIndex; // built for the writing of the downloaded rows
    QHash<TGUID, TSentRow> FSentFavDocIndex;
    int64_t FReplicaID = 0;
    int64_t FMaxReplicaID = 0;
    TFavDocParentGuids FParentGuids;
    bool FSearchButtonQueryOpen = false;
    bool FFavDocQueryOpen = false;
    std::unique_ptr<TFBQuery> FUploadQuery; // the cursor over the rows to upload
    // After the run has committed, only the rows still at the version sent are marked as
    // replicated, each in a short transaction of its own: the run holds no lock on them meanwhile,
    // and a row the user changed during the run goes up next time.
    void MarkSentRowsReplicated();
    std::vector<TSentRow> FSentSearchButtons;
    std::vector<TSentRow> FSentFavDocs;
    std::vector<TSentRow> FPacketRows; // rows of the packet being built
    QSet<TGUID> FInsertedFavDocs;      // favorites inserted by this run's download
};

class TIncrementalReplicationThread_V1 : public TReplicationThread_V1 {
public:
    using TReplicationThread_V1::TReplicationThread_V1;

protected:
    void Execute() override;
};

using TReplicationThreadFactory =
    std::function<std::shared_ptr<TReplicationThread>(TClientReplicationManager*)>;

template <class T> TReplicationThreadFactory ReplicationThreadClass() {
    return [](TClientReplicationManager* m) { return std::make_shared<T>(m); };
}

class TClientReplicationManager {
public:
    explicit TClientReplicationManager(TReplicationThreadFactory ThreadClass);
    virtual ~TClientReplicationManager();
    TClientReplicationManager(const TClientReplicationManager&) = delete;
    TClientReplicationManager& operator=(const TClientReplicationManager&) = delete;

    // False when a run is registered, a stopped run has not ended yet, or the run cannot be set up.
    virtual bool StartReplication();
    virtual bool StopReplication();
    bool IsRunning();

    TReplicationProgressEvent OnProgress;
    TReplicationCompleteEvent OnComplete;

    QString Host;
    int Port = 443;
    QString Login;
    QString Password;
    TGUID ClientGUID = RMPDefaultClientGUID();
    uint32_t ReplyTimeOut = RMP_REPLY_TIMEOUT_MS;
    TRMPTransportSecurity Security = RMPTransportSecurity();
    // Where the run's database session comes from (null: the global per-operation manager).
    TConnectionManager* ConnectionManager = nullptr;

private:
    friend class TReplicationThread;
    TReplicationThreadFactory FThreadClass;
    std::shared_ptr<TReplicationLink> FLink;
    // A run that was stopped but had not ended when the stop stopped waiting: no new run starts on
    // this manager's database until it has ended.
    std::weak_ptr<TReplicationThread> FStillEnding;
    QObject FReceiver; // lives on the creating (main) thread; hand-overs run through it
};
