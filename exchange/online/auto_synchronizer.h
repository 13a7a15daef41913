#pragma once
// The automatic synchronizer: drives synchronization runs for one account, once on request or
// continuously (a run 30 seconds after the last local change), reports progress and status to an
// owner window through a registered message, and after a successful run announces the rows the
// server changed (parents before children) and asks for new pictures of downloaded documents.
//
// Everything here runs on the main thread: the timer, the change listener and the run's callbacks.
#include "exchange/online/replication_thread.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/window_messages.h"

#include <QString>
#include <functional>
#include <memory>

class TEntityListenerEntitySet;
class TEntityListener;
class TEntityMessage;
class TEntityProvider;

// One account known on this computer (the wizard's list entries).
class TAccountInfo {
public:
    QString Key; // a GUID in registry form
    QString EMail;
    QString Password; // empty when not remembered
};

// The registered progress message: wParam = progress 0..100, or 101 when a run has completed;
// lParam = the synchronizer's status.
UINT OnlineSynchProgressMessage();

class TAutoOnlineSynchronizer {
public:
    enum TStatus { ssOff = 0, ssRunning = 1, ssWorking = 2, ssError = 3, ssDoneOnce = 4 };
    static constexpr int ReplicationDelayMs = 30000;

    // Clock: where the 30-second wait is measured (null: the system clock). Provider: where change
    // notices come from and accepted rows are announced (null: the global provider).
    explicit TAutoOnlineSynchronizer(
        IClock* Clock = nullptr, TEntityProvider* Provider = nullptr,
        TReplicationThreadFactory ThreadClass = ReplicationThreadClass<TIncrementalReplicationThread_V1>());
    ~TAutoOnlineSynchronizer();
    TAutoOnlineSynchronizer(const TAutoOnlineSynchronizer&) = delete;
    TAutoOnlineSynchronizer& operator=(const TAutoOnlineSynchronizer&) = delete;

    void SetServerHost(const QString& Host);
    void SetServerPort(int Port);
    void SetLogin(const QString& Login);
    void SetPassword(const QString& Password);

    // The window that receives the progress message (0: none).
    HWND OwnerWindow = 0;
    // Asks the page capture pool for a new picture of a downloaded document (unset: nothing asked).
    std::function<void(const TGUID& ID)> RenderDocument;

    void Start(bool StartNow, bool StopAfterRun, bool Mute);
    void Stop();

    int Status() const { return FStatus; }
    TDateTime LastTime() const { return FLastTime; } // local time of the last successful run; 0 none
    bool Running() const { return FRunning; }
    bool Muted() const { return FMuted; }
    bool ListenerActive() const;
    bool TimerEnabled() const { return FTimerEnabled; }
    TClientReplicationManager& Manager() { return *FManager; }

    static QString ResultCodeToText(int Code);

    // Announces the rows of a successful run: search buttons, then favorites with every parent
    // that came in the same run before its children, and asks for pictures of documents.
    void NotifyAcceptedItems(TAcceptedGuidPool* Pool);

    // Handlers (public so that the notices and timer shots can be traced in one place).
    void ReplicationNotice(TEntityListener* Sender, TEntityMessage* Message);
    void TimerTimer();
    void ReplicationProgress(TReplicationThread* Sender, int Progress, int ErrorCode);
    void ReplicationComplete(TReplicationThread* Sender, int ErrorCode, TAcceptedGuidPool* Pool);

private:
    class TWaitTimer;
    void SetTimerEnabled(bool Enabled);
    void PostProgress(int WParam, int LParam);

    std::unique_ptr<TClientReplicationManager> FManager;
    std::unique_ptr<TEntityListenerEntitySet> FListener;
    std::unique_ptr<TWaitTimer> FTimer;
    TEntityProvider* FProvider;
    bool FTimerEnabled = false;
    bool FRunning = false;
    int FStatus = ssOff;
    TDateTime FLastTime = 0;
    bool FStopAfterRun = false;
    bool FMuted = false;
};

// The one global instance (null when none). The wizard creates and starts it; the program frees it
// at start-up clean-up and at exit.
TAutoOnlineSynchronizer* AutoOnlineSynchronizer();
void SetAutoOnlineSynchronizer(std::unique_ptr<TAutoOnlineSynchronizer> Synchronizer);
// Stops and frees the global instance when it exists.
void FreeAutoOnlineSynchronizer();
