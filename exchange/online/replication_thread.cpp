#include "exchange/online/replication_thread.h"

#include "common/base/check_sum.h"
#include "common/base/logger.h"
#include "common/db/db_firebird.h"
#include "common/db/db_session.h"
#include "core/global_texts.h"
#include "core/utc_time.h"

#include <QMetaObject>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

namespace {

// Every replication thread still running, so the program can wait for them before it ends.
std::mutex gThreadsLock;
std::condition_variable gThreadsCv;
int gThreadsRunning = 0;

} // namespace

// ---------------------------------------------------------------------------------------------
// Accepted-row pool

void TAcceptedGuidPool_V1::AddFavDoc(const TGUID& ID, const TGUID& FID, int32_t ObjectType, uint8_t Action) {
    FavDocs.push_back({ID, FID, ObjectType, Action});
}

void TAcceptedGuidPool_V1::AddSearchButton(const TGUID& ID, uint8_t Action) {
    SearchButtons.push_back({ID, TGUID::Null(), 0, Action});
}

void TAcceptedGuidPool_V1::RemoveFavDoc(const TGUID& ID) {
    std::erase_if(FavDocs, [&](const TGuidArray& e) { return e.ID == ID; });
}

// ---------------------------------------------------------------------------------------------
// Manager

TClientReplicationManager::TClientReplicationManager(TReplicationThreadFactory ThreadClass)
    : FThreadClass(std::move(ThreadClass)), FLink(std::make_shared<TReplicationLink>()) {}

TClientReplicationManager::~TClientReplicationManager() {
    StopReplication();
}

bool TClientReplicationManager::IsRunning() {
    std::lock_guard<std::mutex> g(FLink->Lock);
    return FLink->Thread != nullptr;
}

bool TClientReplicationManager::StartReplication() {
    try {
        std::shared_ptr<TReplicationThread> t;
        {
            std::lock_guard<std::mutex> g(FLink->Lock);
            if (FLink->Thread)
                return false;
        }
        if (auto old = FStillEnding.lock(); old && !old->WaitFor(0)) {
            ErrorLog("TClientReplicationManager.StartReplication",
                     "A stopped synchronization run has not ended yet; no new run is started");
            return false;
        }
        t = FThreadClass(this); // takes its database session with a started transaction
        t->Host = Host;
        t->Port = Port;
        t->Login = Login;
        t->Password = Password;
        t->ClientGUID = ClientGUID;
        t->ReplyTimeOut = ReplyTimeOut;
        t->Security = Security;
        {
            std::lock_guard<std::mutex> g(FLink->Lock);
            if (FLink->Thread)
                return false;
            FLink->Thread = t;
        }
        t->Start();
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TClientReplicationManager.StartReplication", e);
    } catch (...) {
        ErrorLog("TClientReplicationManager.StartReplication", "Unknown error");
    }
    std::lock_guard<std::mutex> g(FLink->Lock);
    FLink->Thread.reset();
    return false;
}

bool TClientReplicationManager::StopReplication() {
    try {
        std::shared_ptr<TReplicationThread> t;
        {
            std::lock_guard<std::mutex> g(FLink->Lock);
            t = std::move(FLink->Thread);
            FLink->Thread.reset();
            if (t) {
                t->FManager = nullptr; // detached: no callback reaches this manager any more
                t->FTerminated = true;
            }
        }
        FLink->Changed.notify_all(); // a hand-over under way stops waiting for the main thread
        // The thread never waits for the main thread once detached, so this wait cannot block
        // its hand-over, even when the stop comes from inside one of its callbacks.
        if (t && !t->WaitFor(5000))
            FStillEnding = t;
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TClientReplicationManager.StopReplication", e);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Thread

TReplicationThread::TReplicationThread(TClientReplicationManager* Manager)
    : FLink(Manager->FLink), FManager(Manager) {
    TConnectionManager* cm = Manager->ConnectionManager ? Manager->ConnectionManager : ::ConnectionManager();
    if (!cm)
        throw std::runtime_error("No database connection manager");
    FSession = cm->GetDBSession(true);
    if (!FSession || !FSession->Database()->DefaultTransaction()->Active())
        throw std::runtime_error("The run's database session could not be started");
}

TReplicationThread::~TReplicationThread() = default;

void TReplicationThread::Start() {
    {
        std::lock_guard<std::mutex> g(gThreadsLock);
        ++gThreadsRunning;
    }
    std::thread([self = shared_from_this()] {
        self->Run();
        {
            std::lock_guard<std::mutex> g(self->FDoneLock);
            self->FDone = true;
        }
        self->FDoneCv.notify_all();
        {
            std::lock_guard<std::mutex> g(gThreadsLock);
            --gThreadsRunning;
        }
        gThreadsCv.notify_all();
    }).detach();
}

bool TReplicationThread::WaitFor(int Ms) {
    std::unique_lock<std::mutex> lk(FDoneLock);
    return FDoneCv.wait_for(lk, std::chrono::milliseconds(Ms), [this] { return FDone; });
}

bool TReplicationThread::WaitForAllThreads(int Ms) {
    std::unique_lock<std::mutex> lk(gThreadsLock);
    return gThreadsCv.wait_for(lk, std::chrono::milliseconds(Ms), [] { return gThreadsRunning == 0; });
}

void TReplicationThread::StopThread() {
    {
        std::lock_guard<std::mutex> g(FLink->Lock);
        FTerminated = true;
    }
    FLink->Changed.notify_all();
}

void TReplicationThread::Run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread.Execute", e);
    } catch (...) {
        ErrorLog("TReplicationThread.Execute", "Unknown error");
    }
    if (!FCommitted)
        RollbackRun(); // nothing of a failed or stopped run stays
    try {
        DoTerminate();
    } catch (...) {
    }
    try {
        DestroyClientSession();
        ReleaseDatabase(); // closes the run's connection on this thread
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread.Destroy", e);
    } catch (...) {
        ErrorLog("TReplicationThread.Destroy", "Unknown error");
    }
    std::lock_guard<std::mutex> g(FLink->Lock);
    if (FManager && FLink->Thread.get() == this)
        FLink->Thread.reset();
    FManager = nullptr;
}

bool TReplicationThread::RunOnMainThread(const std::function<void()>& Fn) {
    auto done = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> lk(FLink->Lock);
    if (!FManager)
        return false;
    auto link = FLink;
    // The call may run after the thread has stopped waiting for it: it keeps the object alive.
    std::shared_ptr<TReplicationThread> self = shared_from_this();
    QMetaObject::invokeMethod(
        &FManager->FReceiver,
        [link, self, done, Fn] {
            {
                std::lock_guard<std::mutex> g(link->Lock);
                if (!self->FManager) { // detached meanwhile: the thread no longer waits
                    *done = true;
                    return;
                }
            }
            Fn();
            {
                std::lock_guard<std::mutex> g(link->Lock);
                *done = true;
            }
            link->Changed.notify_all();
        },
        Qt::QueuedConnection);
    FLink->Changed.wait(lk, [&] { return *done || !FManager; });
    return *done;
}

void TReplicationThread::SynchProgress() {
    RunOnMainThread([this] {
        try {
            TClientReplicationManager* m;
            {
                std::lock_guard<std::mutex> g(FLink->Lock);
                m = FManager;
            }
            if (m && m->OnProgress)
                m->OnProgress(this, FProgress, FErrorCode);
        } catch (const std::exception& e) {
            ErrorLog("TReplicationThread.SynchProgress", e);
        } catch (...) {
            ErrorLog("TReplicationThread.SynchProgress", "Unknown error");
        }
    });
}

void TReplicationThread::SynchComplete() {
    RunOnMainThread([this] {
        try {
            TClientReplicationManager* m;
            {
                std::lock_guard<std::mutex> g(FLink->Lock);
                m = FManager;
            }
            if (m && m->OnComplete)
                m->OnComplete(this, FErrorCode, FAcceptedGuidPool.get());
        } catch (const std::exception& e) {
            ErrorLog("TReplicationThread.SynchComplete", e);
        } catch (...) {
            ErrorLog("TReplicationThread.SynchComplete", "Unknown error");
        }
    });
}

void TReplicationThread::DoTerminate() {
    SynchComplete();
}

void TReplicationThread::ReportProgress(int Progress, int ErrorCode) {
    FProgress = Progress;
    FErrorCode = ErrorCode;
    SynchProgress();
}

void TReplicationThread::SetCompleted(int ErrorCode) {
    FErrorCode = ErrorCode;
    FProgress = 100;
}

bool TReplicationThread::IsBreakRequested() {
    return FTerminated;
}

int32_t TReplicationThread::InitClientSession(const QString& AHost, int APort, const TGUID& AClientGUID,
                                              const QString& ALogin, const QString& APassword) {
    int32_t code = RMP_CODE_NOT_SENT;
    try {
        if (FClient)
            return code;
        const TRMPNeedToBreak brk = [this](void*) { return IsBreakRequested(); };
        QString host, dbPath;
        int port = 0;
        {
            TConnectOptions o = TRMPAbstractClient::MakeConnectOptions(AHost, APort);
            o.Security = Security;
            TRMPSingleMessageClient single(o);
            single.SetReplyTimeOut(ReplyTimeOut);
            TRMPStorage req;
            req.EnsureRoot()->WriteWideStringProperty(RMPField::Login, ALogin, true);
            std::unique_ptr<TRMPStorage> reply;
            code = single.SendCommand("replybylogin", &req, brk, nullptr, reply);
            if (code != 0)
                return code;
            if (!reply)
                return RMP_CODE_ERROR; // no body: nowhere to go
            TSkinElement* r = reply->EnsureRoot();
            host = r->ReadWideStringProperty("Host", QString());
            port = r->ReadIntegerProperty("Port", 0);
            dbPath = r->ReadWideStringProperty(RMPField::DbPath, QString());
        }
        TRMPStorage open;
        TSkinElement* root = open.EnsureRoot();
        root->WriteWideStringProperty("Command", QString(), true);
        root->WriteWideStringProperty(RMPField::DbPath, dbPath, true);
        root->WriteWideStringProperty(RMPField::Login, ALogin, true);
        root->WriteInt64Property(RMPField::Passwd, int64_t(WideStringCRC64(APassword)), true);
        TConnectOptions o = TRMPAbstractClient::MakeConnectOptions(host, port);
        o.Security = Security;
        std::unique_ptr<TRMPStorage> reply;
        FClient = std::make_unique<TRMPSessionClient>(o, AClientGUID, &open, brk, nullptr, code, reply,
                                                      ReplyTimeOut);
        if (code != 0)
            FClient.reset();
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread.InitClientSession", e);
        FClient.reset();
        if (code == 0)
            code = RMP_CODE_ERROR;
    }
    return code;
}

void TReplicationThread::DestroyClientSession() {
    try {
        if (FClient)
            FClient->CloseSession([this](void*) { return IsBreakRequested(); }, nullptr);
        FClient.reset();
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread.DestroyClientSession", e);
    }
}

int32_t TReplicationThread::SendSessionCommand(const QString& Command, TRMPStorage* Storage,
                                               std::unique_ptr<TRMPStorage>& Reply) {
    Reply.reset();
    if (!FClient)
        return RMP_CODE_NOT_SENT;
    return FClient->SendCommand(
        Command, Storage, [this](void*) { return IsBreakRequested(); }, nullptr, Reply);
}

void TReplicationThread::HandleRMPError(const QString& Command, TRMPStorage*, TRMPStorage*, int32_t Code) {
    ErrorLog("HandleRMPError", "Command = " + Command + " RMP Error = " + QString::number(Code));
}

TDateTime TReplicationThread::ServerTimeToLocal(TDateTime T) const {
    return T >= 1 ? T + FTimeOffset : 0;
}
TDateTime TReplicationThread::LocalTimeToServer(TDateTime T) const {
    return T >= 1 ? T - FTimeOffset : 0;
}

void TReplicationThread::ReadValueFromSystemTable(const QString& Name, const QString& Default, QString& Value,
                                                  TFBQuery* AQuery) {
    Value = Default;
    TFBQuery& q = AQuery ? *AQuery : Query();
    try {
        q.SetSQLText("select * from SYSTEMDATA where NAME = :NAME;");
        q.ParamByName("NAME").SetAsString(Name);
        q.ExecQuery();
        if (!q.Eof())
            Value = q.FieldByName("SYSTEMVALUE").AsString();
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread.ReadValueFromSystemTable", e);
    }
    try {
        q.Close();
        q.SetSQLText(QString());
    } catch (...) {
    }
}

void TReplicationThread::WriteValueToSystemTable(const QString& Name, const QString& Value,
                                                 TFBQuery* AQuery) {
    TFBQuery& q = AQuery ? *AQuery : Query();
    const QString v = Value.size() >= 1024 ? Value.left(1023) : Value;
    try {
        q.SetSQLText("select * from SYSTEMDATA where NAME = :NAME;");
        q.ParamByName("NAME").SetAsString(Name);
        q.ExecQuery();
        const bool exists = !q.Eof();
        q.Close();
        if (!exists) {
            q.SetSQLText("insert into SYSTEMDATA(NAME, SYSTEMVALUE)\nvalues(:NAME,  :SYSTEMVALUE);");
        } else {
            q.SetSQLText("update SYSTEMDATA\nset SYSTEMVALUE = :SYSTEMVALUE\nwhere NAME = :NAME;");
        }
        q.ParamByName("NAME").SetAsString(Name);
        q.ParamByName("SYSTEMVALUE").SetAsString(v);
        q.ExecQuery();
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread.WriteValueToSystemTable", e);
    }
    try {
        q.Close();
        q.SetSQLText(QString());
    } catch (...) {
    }
}

TFBDatabase* TReplicationThread::Database() {
    return FSession->Database();
}
TFBQuery& TReplicationThread::Query() {
    return FSession->Query();
}
TDBSession& TReplicationThread::Session() {
    return *FSession;
}

void TReplicationThread::CommitRun() {
    if (!FSession->Commit())
        throw std::runtime_error("The run's transaction could not be committed");
    FCommitted = true;
}

void TReplicationThread::RollbackRun() {
    try {
        if (FSession)
            FSession->Rollback();
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread.Destroy", e);
    }
}

void TReplicationThread::ReleaseDatabase() {
    ReleaseQueries();
    if (FSession) {
        RollbackRun();
        FSession.reset();
    }
}

void TReplicationThread::ReleaseQueries() {}

// ---------------------------------------------------------------------------------------------
// Version 1: the steps of a run

TReplicationThread_V1::TReplicationThread_V1(TClientReplicationManager* Manager)
    : TReplicationThread(Manager) {
    FAcceptedGuidPool = std::make_unique<TAcceptedGuidPool_V1>();
    // The text is taken now, on the thread that starts the run, not read from the worker.
    const QString panelName = GlobalText(QStringLiteral("Strings"), 15);
    BookmarksPanelFolderName = [panelName] { return panelName; };
}

TReplicationThread_V1::~TReplicationThread_V1() = default;

void TIncrementalReplicationThread_V1::Execute() {
    // The error code a failure of the current step reports; an exception ends the run with it,
    // never with the success code of the step before.
    int step = 1;
    int progress = 5;
    try {
        FErrorCode = -1;
        FProgress = 0;
        auto fail = [&] { ReportProgress(progress, step); };
        auto ok = [&] { ReportProgress(progress, 0); };

        if (InitClientSession(Host, Port, ClientGUID, Login, Password) != 0 || IsBreakRequested())
            return fail();
        ok();
        step = 2, progress = 10;
        if (!ProceedInitializedServerDataAndLock() || IsBreakRequested())
            return fail();
        ok();
        step = 3, progress = 15;
        if (!PrepareForDataStore() || IsBreakRequested())
            return fail();
        ok();
        step = 4, progress = 25;
        for (bool complete = false; !complete;)
            if (!ProceedStoreSearchButtons(complete) || IsBreakRequested())
                return fail();
        ok();
        step = 5, progress = 50;
        for (bool complete = false; !complete;)
            if (!ProceedStoreFavoritiesDocuments(complete) || IsBreakRequested())
                return fail();
        ok();
        step = 6, progress = 55;
        if (!PrepareForDataLoad() || IsBreakRequested())
            return fail();
        ok();
        step = 7, progress = 65;
        for (bool complete = false; !complete;)
            if (!LoadSearchButtons(complete) || IsBreakRequested())
                return fail();
        ok();
        step = 8, progress = 90;
        for (bool complete = false; !complete;)
            if (!LoadFavoritiesDocuments(complete) || IsBreakRequested())
                return fail();
        ok();
        step = 9, progress = 100;
        if (IsBreakRequested() || !ProceedCompleteSession())
            return fail();
        ok();
        SetCompleted(0);
    } catch (const std::exception& e) {
        ErrorLog("TIncrementalReplicationThread_V1.Execute", e);
        FCommitted = false;
        FErrorCode = step;
        FProgress = progress;
    } catch (...) {
        ErrorLog("TIncrementalReplicationThread_V1.Execute", "Unknown error");
        FCommitted = false;
        FErrorCode = step;
        FProgress = progress;
    }
}

bool TReplicationThread_V1::ProceedInitializedServerDataAndLock() {
    try {
        std::unique_ptr<TRMPStorage> reply;
        const int32_t code = SendSessionCommand("InitLock", nullptr, reply);
        if (code != 0 || !reply) {
            HandleRMPError("InitLock", nullptr, reply.get(), code != 0 ? code : RMP_CODE_ERROR);
            return false;
        }
        TSkinElement* r = reply->EnsureRoot();
        const TGUID serverID = r->ReadGUIDProperty(RMPField::DB_ID, TGUID::Null());
        TDateTime serverTime = r->ReadDateTimeProperty("ServerTime", 0);
        if (!r->FindPropertyByName("ServerTime"))
            serverTime = NowUTC();
        FTimeOffset = 0;
        const TDateTime now = NowUTC();
        if (serverTime != 0 && std::fabs(now - serverTime) >= 300000)
            FTimeOffset = now - serverTime;
        QString localText;
        ReadValueFromSystemTable(RMPField::DB_ID, QString(), localText);
        const TGUID localID = TGUID::FromString(localText);
        if (serverID.IsNull() || localID.IsNull())
            return false;
        if (serverID != localID) {
            FServerDBID = serverID; // kept with the run's rows once the server confirmed the run
            FFullReplication = true;
        }
        if (TSkinElement* sf = r->FindChildByName("SpecialFolder"))
            StoreSpecialFolderFromElement(sf);
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.ProceedInitializedServerDataAndLock", e);
    }
    return false;
}

namespace {
int64_t ToInt64(const QString& s) {
    bool ok = false;
    const qlonglong v = s.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}
} // namespace

bool TReplicationThread_V1::PrepareForDataStore() {
    try {
        QString last;
        ReadValueFromSystemTable(RMPField::Replica_Last, "0", last);
        TRMPStorage req;
        req.EnsureRoot()->WriteInt64Property("ReplicaId", ToInt64(last), true);
        std::unique_ptr<TRMPStorage> reply;
        const int32_t code = SendSessionCommand("PrepareForDataStore", &req, reply);
        if (code != 0 || !reply) {
            HandleRMPError("PrepareForDataStore", &req, reply.get(), code != 0 ? code : RMP_CODE_ERROR);
            return false;
        }
        FReplicaID = reply->EnsureRoot()->ReadInt64Property("ReplicaId", 0);
        FMaxReplicaID = std::max(FMaxReplicaID, FReplicaID);
        FSearchButtonQueryOpen = false;
        FFavDocQueryOpen = false;
        if (FFullReplication)
            SetAllNeedToReplicateFromClient();
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.PrepareForDataStore", e);
    }
    return false;
}

void TReplicationThread_V1::SetAllNeedToReplicateFromClient() {
    SetAllSearchButtonsNeedToReplicateFromClient();
    SetAllFavDocNeedToReplicateFromClient();
}

// A full run sends every row. Nothing is written for it: the upload reads every row instead of the
// unreplicated ones, so the run holds no lock on the user's rows while it waits for the server or
// the main thread (an update of every row here would keep each row locked until the run's end, and
// a user's store meeting one would wait for the lock time-out and fail). After the run, the rows
// still at the version sent are marked as replicated like those of any run.
void TReplicationThread_V1::SetAllSearchButtonsNeedToReplicateFromClient() {
    FUploadAllSearchButtons = true;
}

void TReplicationThread_V1::SetAllFavDocNeedToReplicateFromClient() {
    FUploadAllFavDocs = true;
}

bool TReplicationThread_V1::PrepareForDataLoad() {
    try {
        FMaxReplicaID = FReplicaID;
        int64_t from = -1;
        if (!FFullReplication) {
            QString last;
            ReadValueFromSystemTable(RMPField::Replica_Last, "0", last);
            from = ToInt64(last);
        }
        const int64_t to = FReplicaID != 0 ? FReplicaID : INT64_MAX;
        TRMPStorage req;
        req.EnsureRoot()->WriteInt64Property("ReplicaFrom", from, true);
        req.EnsureRoot()->WriteInt64Property("ReplicaTo", to, true);
        std::unique_ptr<TRMPStorage> reply;
        const int32_t code = SendSessionCommand("PrepareForDataLoad", &req, reply);
        if (code != 0) {
            HandleRMPError("PrepareForDataLoad", &req, reply.get(), code);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.PrepareForDataLoad", e);
    }
    return false;
}

bool TReplicationThread_V1::LoadSearchButtons(bool& Complete) {
    Complete = false;
    try {
        std::unique_ptr<TRMPStorage> reply;
        const int32_t code = SendSessionCommand("LoadSearchButtons", nullptr, reply);
        if (code != 0 || !reply) {
            HandleRMPError("LoadSearchButtons", nullptr, reply.get(), code != 0 ? code : RMP_CODE_ERROR);
            return false;
        }
        Complete = reply->EnsureRoot()->ReadBooleanProperty("Complete", false);
        FDownloadedSearchButtons.push_back(std::move(reply)); // written once the run is confirmed
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.LoadSearchButtons", e);
    }
    return false;
}

bool TReplicationThread_V1::LoadFavoritiesDocuments(bool& Complete) {
    Complete = false;
    try {
        std::unique_ptr<TRMPStorage> reply;
        const int32_t code = SendSessionCommand("LoadFavoritiesDocuments", nullptr, reply);
        if (code != 0 || !reply) {
            HandleRMPError("LoadFavoritiesDocuments", nullptr, reply.get(),
                           code != 0 ? code : RMP_CODE_ERROR);
            return false;
        }
        Complete = reply->EnsureRoot()->ReadBooleanProperty("Complete", false);
        FDownloadedFavDocs.push_back(std::move(reply)); // written once the run is confirmed
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.LoadFavoritiesDocuments", e);
    }
    return false;
}

bool TReplicationThread_V1::ProceedCompleteSession() {
    try {
        std::unique_ptr<TRMPStorage> reply;
        const int32_t code = SendSessionCommand("Complete", nullptr, reply);
        if (code != 0) {
            HandleRMPError("Complete", nullptr, reply.get(), code);
            return false;
        }
        // The server has the whole run. The run's snapshot ends (it wrote nothing); the rows from
        // the server and the bookkeeping go in one short transaction that waits for nothing but
        // the database, committed before the run's next hand-over to the main thread.
        ReleaseQueries();
        Session().Rollback();
        if (!Session().Start())
            throw std::runtime_error("No transaction could be started for the rows from the server");
        if (!StoreDownloadedRows())
            return false;
        if (!FServerDBID.IsNull())
            WriteValueToSystemTable(RMPField::DB_ID, FServerDBID.ToString());
        WriteValueToSystemTable(RMPField::Replica_Last, QString::number(FMaxReplicaID));
        CommitRun();
        MarkSentRowsReplicated();
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TReplicationThread_V1.ProceedCompleteSession", e);
    }
    return false;
}
