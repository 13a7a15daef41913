#pragma once
// Headless Chromium driven over the DevTools protocol on a private pipe: the browser reads
// commands from its descriptor 3 and writes answers and events to its descriptor 4, each message
// a JSON text ended by a NUL byte. Nothing listens on a port, so no other program or user can
// drive the browser. One browser process serves every render; pages render in browser contexts
// of their own (cookies, storage and cache apart from every other context).
#include "platform/clock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

struct TBrowserSettings {
    QString BrowserPath; // the Chromium program
    int MaxSessions = 7; // pages rendered at once
    // Browsers the pages are spread over at most; 0: one for every three pages at once.
    int Browsers = 0;
    int PageLoadTimeoutMs = 30000;
    // How long a page's command may go without an answer while its page sends nothing.
    int CommandTimeoutMs = 60000;
    QList<int> ManagerPorts; // the manager's local server: never requested
    // QUARN_CHROMIUM names the browser, QUARN_RENDER_SESSIONS the number of pages at once,
    // QUARN_RENDER_BROWSERS the number of browsers, QUARN_RENDER_COMMAND_LIMIT_MS the limit of a
    // page's command (1000..600000).
    static TBrowserSettings FromEnvironment();
};

// The answer to one command: its "result", or why it failed.
struct TCdpAnswer {
    bool Ok = false;
    QJsonObject Result;
    QString Error;
    bool TimedOut = false; // no answer within the limit
    // A page's command timed out while the browser itself still answered: the command's page
    // hangs, not the browser.
    bool PageOnly = false;
};

struct TCdpEvent {
    QString Method;
    QJsonObject Params;
};

// The events of one session (one page), in arrival order.
class TCdpEventQueue {
public:
    void Push(TCdpEvent event);
    // Waits up to ms for the next event; false on time-out or once the queue is closed and empty.
    bool Next(TCdpEvent& event, int ms);
    void Close();
    bool Closed() const;
    // Drops the events not read yet.
    void Discard();
    // Every event is shown to watcher first (on the browser's reading thread, before any later
    // event); only those it answers true for are queued for Next.
    void Watch(std::function<bool(const TCdpEvent&)> watcher);

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TCdpEvent> FEvents;
    std::function<bool(const TCdpEvent&)> FWatcher;
    bool FClosed = false;
};

class TDevToolsBrowser {
public:
    // Starts the browser with a new temporary profile and waits until it answers. Null (error
    // says why) when it does not start.
    static std::shared_ptr<TDevToolsBrowser> Launch(const TBrowserSettings& settings, bool noSandbox,
                                                    QString& error);
    ~TDevToolsBrowser();
    TDevToolsBrowser(const TDevToolsBrowser&) = delete;
    TDevToolsBrowser& operator=(const TDevToolsBrowser&) = delete;

    // Sends a command (to the browser itself, or to a page's session) and waits for its answer.
    // Any number of threads may wait at once; each waits only for its own answer.
    TCdpAnswer Call(const QString& method, const QJsonObject& params = {}, const QString& sessionId = {},
                    int timeoutMs = 30000);
    // Sends a command whose answer nobody waits for.
    void Send(const QString& method, const QJsonObject& params = {}, const QString& sessionId = {});

    // A command sent without waiting: several can be in flight at once, to one session or many.
    // Every ticket must be passed to Await once (which also forgets it).
    struct TPending;
    using TTicket = std::shared_ptr<TPending>;
    TTicket Start(const QString& method, const QJsonObject& params = {}, const QString& sessionId = {});
    TCdpAnswer Await(const TTicket& ticket, int timeoutMs = 30000);
    // Like Await, but the command counts as without answer only once its sender has sent nothing for
    // silentMs (and at the latest after capMs, by default SlowAnswerFactor times silentMs), both
    // counted from when the command was sent: a page that keeps answering its other commands and
    // sending events is slow (a busy machine), not hung. The sender of a page's command is its own
    // session (subscribed): only what that session sends keeps the command waiting, so one hung page
    // is given up after silentMs whatever the rest of the browser does. A page that has not sent
    // anything yet (its renderer still starting) waits while the browser sends. A command to the
    // browser itself waits while the browser sends anything. A browser that sends nothing at all is
    // silent for every command. A page's command without answer then asks the browser itself whether
    // it still answers (BrowserAnswers): when it does, only the page hangs (PageOnly), however idle
    // the rest of the browser was.
    static constexpr int SlowAnswerFactor = 4;
    TCdpAnswer AwaitWhileAnswering(const TTicket& ticket, int silentMs, int capMs = 0);
    // Whether the browser process itself still answers a command of its own (Browser.getVersion,
    // which the browser answers while a renderer of one of its pages spins): waited for while the
    // browser sends, given up once it sent nothing for ms.
    bool BrowserAnswers(int ms = BrowserProbeMs);
    // The longest the browser is waited for while it is asked whether it still answers.
    static constexpr int BrowserProbeMs = 10000;

    // The next document request of a frame to exactly this address goes out with this method,
    // body and these extra headers instead of its own (a page's form post). The address rules
    // still apply first. Replaces an override of the frame not used yet.
    struct TRequestOverride {
        QString Url;
        QString Method;
        QByteArray PostData;
        QList<QPair<QString, QString>> Headers;
    };
    void OverrideNextRequest(const QString& frameId, TRequestOverride requestOverride);
    void ClearRequestOverride(const QString& frameId);

    // Events of a session go to its queue from now on (until Unsubscribe).
    std::shared_ptr<TCdpEventQueue> Subscribe(const QString& sessionId);
    void Unsubscribe(const QString& sessionId);

    // False once the browser has ended or its pipe broke.
    bool Alive() const { return FAlive.load(); }
    pid_t Pid() const { return FPid; }
    // Requests that were refused (blocked by the address rules) since the start.
    int RefusedRequests() const { return FRefused.load(); }
    // Ends the browser and every page in it, and removes its profile. Waits for every command
    // still waiting to fail.
    void Close();

private:
    TDevToolsBrowser() = default;
    bool Start(const TBrowserSettings& settings, bool noSandbox, QString& error);
    void ReadLoop();
    void Dispatch(const QByteArray& message);
    void OnEvent(const QString& method, const QJsonObject& params, const QString& sessionId);
    bool Write(const QByteArray& message);
    void MarkDead();

public:
    struct TPending {
        qint64 Id = 0;
        QString Method;
        QString SessionId; // empty for a command to the browser itself
        qint64 SentMs = 0; // when the command was sent
        bool Done = false;
        TCdpAnswer Answer;
    };

private:
    // Puts the override of the request's frame, when it is for this request, into the answer.
    void ApplyOverride(const QJsonObject& params, QJsonObject& next);

    QList<int> FManagerPorts;
    QString FProfileDir;
    pid_t FPid = 0;
    int FCommandFd = -1; // our end of the browser's descriptor 3
    int FEventFd = -1;   // our end of the browser's descriptor 4
    std::thread FReader;
    std::atomic<bool> FAlive{false};
    std::atomic<int> FRefused{0};
    std::atomic<qint64> FLastHeardMs{0}; // when the browser last sent anything
    std::mutex FWriteLock;
    mutable std::mutex FLock; // guards everything below
    std::condition_variable FAnswered;
    qint64 FNextId = 1;
    std::map<qint64, std::shared_ptr<TPending>> FPending;
    std::map<QString, std::shared_ptr<TCdpEventQueue>> FSessions;
    // When each subscribed session last sent anything (an answer or an event of its own).
    std::map<QString, qint64> FSessionHeardMs;
    std::map<QString, TRequestOverride> FOverrides; // by frame id
    std::once_flag FClosed;
};

// Whether the browser may keep its shared memory (page pictures, frames, messages between its
// processes) in folder, the memory file system: it exists, can be written and has at least
// minBytes free. Else the browser keeps it in files of the temporary folder, which may be on disk.
bool SharedMemoryFolderUsable(const QString& folder, qint64 minBytes);
