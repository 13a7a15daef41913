#pragma once
// The service side of the page-render service: a local socket server in the user's private
// folder. Each connection is one client object (render or shutdown, named by its first
// request); a render object runs one page render job on a worker thread. The service ends once
// `Shutdown` was called and no client holds an object any more, after a long time without any
// client, or when its socket has been removed.
#include "renderservice/page_context_pool.h"
#include "renderservice/protocol/render_service_protocol.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;
class TPageRenderJob;
class TPageSession;

struct TRenderServiceOptions {
    qint64 IdleExitMs = 10 * 60 * 1000; // no client at all for this long ends the service
    qint64 SessionIdleMs = 60 * 1000;   // the browser ends after this long without a page
    // QUARN_RENDER_IDLE_EXIT_MS overrides the first.
    static TRenderServiceOptions FromEnvironment();
};

class TRenderServiceServer : public QObject {
    Q_OBJECT
public:
    TRenderServiceServer(TBrowserSettings browser, TRenderServiceOptions options);
    ~TRenderServiceServer() override;

    enum class TStart { Listening, AlreadyRunning, Failed };
    // Takes the service lock and listens. AlreadyRunning when another service holds the lock.
    TStart Start(QString& error);
    // Ends every job and browser and removes the socket; safe to call twice.
    void Stop();

signals:
    // The service should end (shutdown with no clients left, idle, socket gone).
    void Finished();

private:
    struct TClient {
        RenderProtocol::TFrameReader Reader;
        bool Introduced = false;
        RenderProtocol::TObjectKind Kind = RenderProtocol::TObjectKind::Render;
        std::shared_ptr<TPageRenderJob> Job;
        std::shared_ptr<TPageSession> Page; // page objects
    };

    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);
    void OnDisconnected(QLocalSocket* socket);
    void OnTick();
    // The reply to one request; false when the connection must end.
    bool Handle(QLocalSocket* socket, TClient& client, const RenderProtocol::TRequest& request);
    void StartRender(TClient& client, const RenderProtocol::TRequest& request);
    // A page object's command runs on a worker; its reply is written from the main thread.
    void StartPageCommand(QLocalSocket* socket, TClient& client, const RenderProtocol::TRequest& request);
    void CheckFinished();

    TBrowserSettings FBrowserSettings;
    TRenderServiceOptions FOptions;
    QString FSocketPath;
    int FLockFd = -1;
    QLocalServer* FServer = nullptr;
    std::map<QLocalSocket*, TClient> FClients;
    std::unique_ptr<TPageContextPool> FPool;
    QThreadPool FJobs;
    QTimer FTicker;
    qint64 FLastActivityMs = 0;
    bool FShutdownRequested = false;
    bool FStopped = false;
    bool FFinishedSent = false;
};
