#include "exchange/online/auto_synchronizer.h"

#include "common/base/logger.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/global_texts.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimer>

UINT OnlineSynchProgressMessage() {
    static const UINT msg = RegisterWindowMessage(QStringLiteral("{C934FEF8-66F2-473A-8824-225E60B68D8B}"));
    return msg;
}

// A repeating timer on the injectable clock: Qt runs it on the system clock, a manual clock runs
// it when a test advances it.
class TAutoOnlineSynchronizer::TWaitTimer : public IClockTimer {
public:
    TWaitTimer(IClock* Clock, std::function<void()> OnTimer) : FClock(Clock), FOnTimer(std::move(OnTimer)) {
        if (FClock->Manual()) {
            FClock->Attach(this);
        } else {
            FQtTimer = std::make_unique<QTimer>();
            QObject::connect(FQtTimer.get(), &QTimer::timeout, [this] { FOnTimer(); });
        }
    }
    ~TWaitTimer() override {
        if (FClock->Manual())
            FClock->Detach(this);
    }
    void SetEnabled(bool Enabled) {
        FEnabled = Enabled;
        FDue = FClock->NowMs() + ReplicationDelayMs;
        if (FQtTimer) {
            FQtTimer->stop();
            if (Enabled)
                FQtTimer->start(ReplicationDelayMs);
        }
    }
    qint64 NextDue() const override { return FEnabled ? FDue : -1; }
    void Elapse() override {
        FDue += ReplicationDelayMs;
        FOnTimer();
    }

private:
    IClock* FClock;
    std::function<void()> FOnTimer;
    std::unique_ptr<QTimer> FQtTimer;
    bool FEnabled = false;
    qint64 FDue = 0;
};

TAutoOnlineSynchronizer::TAutoOnlineSynchronizer(IClock* Clock, TEntityProvider* Provider,
                                                 TReplicationThreadFactory ThreadClass)
    : FManager(std::make_unique<TClientReplicationManager>(std::move(ThreadClass))),
      FListener(std::make_unique<TEntityListenerEntitySet>(QStringLiteral("Replication"))),
      FProvider(Provider ? Provider : MsgProvider()) {
    FManager->OnProgress = [this](TReplicationThread* s, int p, int e) { ReplicationProgress(s, p, e); };
    FManager->OnComplete = [this](TReplicationThread* s, int e, TAcceptedGuidPool* pool) {
        ReplicationComplete(s, e, pool);
    };
    FTimer = std::make_unique<TWaitTimer>(Clock ? Clock : &SystemClock(), [this] { TimerTimer(); });
    FListener->SetActive(false);
    FListener->OnEntityNotify = [this](TEntityListener* s, TEntityMessage* m) { ReplicationNotice(s, m); };
    if (FProvider)
        FListener->SetEntityProvider(FProvider);
}

TAutoOnlineSynchronizer::~TAutoOnlineSynchronizer() {
    FListener.reset();
    SetTimerEnabled(false);
    FTimer.reset();
    FManager.reset(); // stops a run
}

void TAutoOnlineSynchronizer::SetServerHost(const QString& Host) {
    FManager->Host = Host;
}
void TAutoOnlineSynchronizer::SetServerPort(int Port) {
    FManager->Port = Port;
}
void TAutoOnlineSynchronizer::SetLogin(const QString& Login) {
    FManager->Login = Login;
}
void TAutoOnlineSynchronizer::SetPassword(const QString& Password) {
    FManager->Password = Password;
}

bool TAutoOnlineSynchronizer::ListenerActive() const {
    return FListener->Active();
}

void TAutoOnlineSynchronizer::SetTimerEnabled(bool Enabled) {
    FTimerEnabled = Enabled;
    if (FTimer)
        FTimer->SetEnabled(Enabled);
}

QString TAutoOnlineSynchronizer::ResultCodeToText(int Code) {
    if (Code == 0)
        return QStringLiteral("Ok");
    if (Code == 1)
        return QStringLiteral("Cannot init session. No connection or incorrect login or password.");
    if (Code >= 2 && Code <= 9)
        return QStringLiteral("Error code %1").arg(Code);
    return QStringLiteral("Unknown Error");
}

void TAutoOnlineSynchronizer::PostProgress(int WParam, int LParam) {
    try {
        if (OwnerWindow != 0 && IsWindow(OwnerWindow))
            PostMessage(OwnerWindow, OnlineSynchProgressMessage(), static_cast<WPARAM>(WParam),
                        static_cast<LPARAM>(LParam));
    } catch (...) {
    }
}

void TAutoOnlineSynchronizer::Start(bool StartNow, bool StopAfterRun, bool Mute) {
    if (FRunning)
        return;
    FStopAfterRun = StopAfterRun;
    FMuted = Mute;
    bool started = false;
    if (StartNow)
        started = FRunning = FManager->StartReplication();
    FListener->SetActive(true);
    if (started) {
        FStatus = ssRunning;
        PostProgress(0, ssRunning);
    } else if (StartNow) {
        // The run was refused (a stopped run on this database has not ended yet, or the run could
        // not be set up): say so instead of reporting the synchronizer as working.
        ErrorLog(QStringLiteral("Online Synchro Progress"),
                 QStringLiteral(
                     "The synchronization run could not be started; a previous run may still be ending"));
        if (FStopAfterRun)
            Stop();
        else
            FMuted = false;
        FStatus = ssError;
        PostProgress(101, ssError);
    } else {
        FStatus = ssWorking;
        FLastTime = 0;
    }
}

void TAutoOnlineSynchronizer::Stop() {
    FListener->SetActive(false);
    SetTimerEnabled(false);
    FManager->StopReplication();
    FRunning = false;
    FStatus = ssOff;
}

void TAutoOnlineSynchronizer::ReplicationNotice(TEntityListener*, TEntityMessage* Message) {
    if (FMuted || !Message || Message->EntityAction() != eaAsk)
        return;
    SetTimerEnabled(false);
    SetTimerEnabled(true); // 30 seconds after the last change
}

void TAutoOnlineSynchronizer::TimerTimer() {
    if (FRunning)
        return; // fires again 30 seconds later
    SetTimerEnabled(false);
    FRunning = FManager->StartReplication();
}

void TAutoOnlineSynchronizer::ReplicationProgress(TReplicationThread*, int Progress, int ErrorCode) {
    if (ErrorCode == 0) {
        FStatus = ssRunning;
    } else {
        FStatus = ssError;
        FRunning = false;
        ErrorLog(QStringLiteral("Online Synchro Progress"), ResultCodeToText(ErrorCode));
        if (FStopAfterRun) {
            Stop();
            FStatus = ssError;
        } else {
            FMuted = false;
        }
    }
    PostProgress(Progress, FStatus);
}

void TAutoOnlineSynchronizer::ReplicationComplete(TReplicationThread*, int ErrorCode,
                                                  TAcceptedGuidPool* Pool) {
    if (ErrorCode != 0) {
        FStatus = ssError;
        ErrorLog(QStringLiteral("Online Synchro Completion"), ResultCodeToText(ErrorCode));
    } else {
        FStatus = FStopAfterRun ? ssDoneOnce : ssWorking;
        FLastTime = DateTimeFromQDateTime(QDateTime::currentDateTime());
        try {
            NotifyAcceptedItems(Pool); // before any stop: the pool belongs to the run
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TAutoOnlineSynchronizer.NotifyAcceptedItems"), e);
        }
    }
    FRunning = false;
    if (FStopAfterRun) {
        const int status = FStatus;
        Stop();
        FStatus = status;
    } else {
        FMuted = false;
    }
    PostProgress(101, FStatus);
}

void TAutoOnlineSynchronizer::NotifyAcceptedItems(TAcceptedGuidPool* Pool) {
    auto* pool = dynamic_cast<TAcceptedGuidPool_V1*>(Pool);
    if (!pool || !FProvider)
        return;
    auto toAction = [](uint8_t a) { return a == 0 ? eaCreate : a == 2 ? eaRemove : eaModify; };
    for (const TGuidArray& b : pool->SearchButtons)
        FProvider->PostEntityMessage(
            std::make_unique<TEntityMessage>(b.ID, QStringLiteral("SearchBtns"), toAction(b.Action)));

    // The first entry of each ID: a parent is looked up among the rows of this run.
    QHash<TGUID, size_t> byID;
    for (size_t i = 0; i < pool->FavDocs.size(); ++i)
        if (!byID.contains(pool->FavDocs[i].ID))
            byID.insert(pool->FavDocs[i].ID, i);
    QSet<TGUID> notified;
    auto post = [&](const TGuidArray& e) {
        auto m = std::make_unique<TFavEntityMessage>(e.ID, QStringLiteral("Favorities"), toAction(e.Action));
        m->Parent = e.FID;
        FProvider->PostEntityMessage(std::move(m));
        notified.insert(e.ID);
    };
    for (const TGuidArray& e : pool->FavDocs) {
        if (notified.contains(e.ID))
            continue;
        // The chain of parents not yet announced, nearest first. It ends at a row that is its own
        // parent, a parent already announced or absent from this run, or a parent already on the
        // chain (server data whose parents form a cycle).
        std::vector<size_t> chain;
        QSet<TGUID> onChain{e.ID};
        TGUID fid = e.FID;
        while (fid != e.ID && !notified.contains(fid) && !onChain.contains(fid) && byID.contains(fid)) {
            const size_t p = byID.value(fid);
            chain.push_back(p);
            onChain.insert(fid);
            fid = pool->FavDocs[p].FID;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            post(pool->FavDocs[*it]);
        post(e);
        if (!LoadLinksOnlyMode && e.ObjectType == 0 && e.Action != 2 && RenderDocument)
            RenderDocument(e.ID);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {
std::unique_ptr<TAutoOnlineSynchronizer>& Global() {
    static std::unique_ptr<TAutoOnlineSynchronizer> g;
    return g;
}
} // namespace

TAutoOnlineSynchronizer* AutoOnlineSynchronizer() {
    return Global().get();
}

void SetAutoOnlineSynchronizer(std::unique_ptr<TAutoOnlineSynchronizer> Synchronizer) {
    FreeAutoOnlineSynchronizer();
    Global() = std::move(Synchronizer);
}

void FreeAutoOnlineSynchronizer() {
    if (auto& g = Global()) {
        g->Stop();
        g.reset();
    }
}
