#include "renderservice/render_service_server.h"

#include "common/base/logger.h"
#include "renderservice/http_fetch.h"
#include "renderservice/page_render_job.h"
#include "renderservice/page_session.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace RenderProtocol;

TRenderServiceOptions TRenderServiceOptions::FromEnvironment() {
    TRenderServiceOptions o;
    bool ok = false;
    const qint64 idle = qEnvironmentVariable("QUARN_RENDER_IDLE_EXIT_MS").toLongLong(&ok);
    if (ok && idle > 0)
        o.IdleExitMs = idle;
    return o;
}

TRenderServiceServer::TRenderServiceServer(TBrowserSettings browser, TRenderServiceOptions options)
    : FBrowserSettings(std::move(browser)), FOptions(options) {
    FPool = std::make_unique<TPageContextPool>(FBrowserSettings);
    FJobs.setMaxThreadCount(32);
    FTicker.setInterval(1000);
    connect(&FTicker, &QTimer::timeout, this, [this] { OnTick(); });
}

TRenderServiceServer::~TRenderServiceServer() {
    Stop();
}

TRenderServiceServer::TStart TRenderServiceServer::Start(QString& error) {
    const QString folder = ServiceFolder();
    if (folder.isEmpty()) {
        error = QStringLiteral("no private folder for the service socket");
        return TStart::Failed;
    }
    // One service per user: the lock is held for the life of the process.
    const QByteArray lockPath = QFile::encodeName(ServiceLockPath());
    FLockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FLockFd < 0) {
        error =
            QStringLiteral("cannot open the service lock: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return TStart::Failed;
    }
    if (::flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(FLockFd);
        FLockFd = -1;
        return TStart::AlreadyRunning;
    }
    FSocketPath = folder + QStringLiteral("/render.sock");
    QLocalServer::removeServer(FSocketPath); // a socket left by a service that died
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(FSocketPath)) {
        error = QStringLiteral("cannot listen at %1: %2").arg(FSocketPath, FServer->errorString());
        return TStart::Failed;
    }
    connect(FServer, &QLocalServer::newConnection, this, [this] { OnNewConnection(); });
    FLastActivityMs = MonotonicMs();
    FTicker.start();
    return TStart::Listening;
}

void TRenderServiceServer::Stop() {
    if (FStopped)
        return;
    FStopped = true;
    FTicker.stop();
    if (FServer)
        FServer->close();
    for (auto& [socket, client] : FClients) {
        if (client.Job)
            client.Job->Cancel();
        if (client.Page)
            client.Page->Cancel();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    FClients.clear();
    // The browser ends with every page in it, which makes every command still waiting on it fail
    // at once.
    FPool->CloseAll();
    FJobs.waitForDone();
    FPool.reset();
    if (FServer && !FSocketPath.isEmpty())
        QLocalServer::removeServer(FSocketPath);
    if (FLockFd >= 0) {
        ::close(FLockFd);
        FLockFd = -1;
    }
}

void TRenderServiceServer::OnNewConnection() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        // Only the user's own processes: the folder is private, and the peer is checked too.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ::geteuid()) {
            ErrorLog(QStringLiteral("TRenderServiceServer.OnNewConnection"),
                     QStringLiteral("A connection of another user was refused"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        FClients.emplace(socket, TClient());
        FLastActivityMs = MonotonicMs();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { OnDisconnected(socket); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void TRenderServiceServer::OnReadyRead(QLocalSocket* socket) {
    try {
        auto it = FClients.find(socket);
        if (it == FClients.end())
            return;
        TClient& client = it->second;
        client.Reader.Append(socket->readAll());
        while (auto body = client.Reader.Next()) {
            const auto request = DecodeRequest(*body);
            if (!request || !Handle(socket, client, *request)) {
                socket->abort(); // disconnected() follows and cleans up
                return;
            }
        }
        if (client.Reader.Broken())
            socket->abort();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TRenderServiceServer.OnReadyRead"), e);
        socket->abort();
    }
}

bool TRenderServiceServer::Handle(QLocalSocket* socket, TClient& client, const TRequest& request) {
    FLastActivityMs = MonotonicMs();
    TReply reply;
    if (request.Op == TOp::Hello) {
        // Objects are still made after Shutdown (the service then ends when they too are
        // released); only a service already on its way out refuses, and its client starts anew.
        if (client.Introduced || request.MagicValue != Magic || FFinishedSent)
            return false;
        client.Introduced = true;
        client.Kind = request.Kind;
    } else if (!client.Introduced) {
        return false;
    } else if (client.Kind == TObjectKind::Page) {
        switch (request.Op) {
        case TOp::PageOpen:
        case TOp::PageScript:
        case TOp::PageShot:
        case TOp::PageNavigate:
            StartPageCommand(socket, client, request);
            return true; // answered when the command is done
        default:
            reply.Result = E_NOTIMPL;
            break;
        }
    } else if (client.Kind == TObjectKind::Shutdown) {
        if (request.Op != TOp::Shutdown)
            reply.Result = E_NOTIMPL;
        else
            FShutdownRequested = true;
    } else {
        const std::shared_ptr<TPageRenderJob>& job = client.Job;
        const bool done = job && job->State() == StateDone;
        switch (request.Op) {
        case TOp::Render:
            if (job)
                reply.Result = E_UNEXPECTED; // one page per render object
            else
                StartRender(client, request);
            break;
        case TOp::GetState:
            // Before Render nothing will ever finish: failed rather than working for ever. A
            // render that failed because of the browser rather than the page is an error of the
            // call: the page itself has not failed.
            if (job && job->State() == StateFailed && job->ServiceFailed())
                reply.Result = E_FAIL;
            else
                reply.State = job ? job->State() : StateFailed;
            break;
        case TOp::GetTitle:
            if (done)
                reply.Text = job->Title();
            else
                reply.Result = E_UNEXPECTED;
            break;
        case TOp::GetDescription:
            if (done)
                reply.Text = job->Description();
            else
                reply.Result = E_UNEXPECTED;
            break;
        case TOp::GetIcon:
            if (!done)
                reply.Result = E_UNEXPECTED;
            else if (job->HasIcon()) {
                reply.IsNull = false;
                reply.Bytes = job->Icon();
            }
            break;
        case TOp::GetImage:
            if (!done)
                reply.Result = E_UNEXPECTED;
            else if (job->HasImage()) {
                reply.IsNull = false;
                reply.Bytes = job->Image();
            }
            break;
        default:
            reply.Result = E_NOTIMPL;
            break;
        }
    }
    socket->write(Frame(EncodeReply(request.Op, reply)));
    return true;
}

void TRenderServiceServer::StartRender(TClient& client, const TRequest& request) {
    auto job = std::make_shared<TPageRenderJob>(request.Url, request.Width, request.Height);
    client.Job = job;
    if (!IsWebAddress(request.Url)) {
        job->Fail(QStringLiteral("not an http or https address"));
        return;
    }
    TPageContextPool* pool = FPool.get();
    FJobs.start([job, pool] { job->Run(*pool); });
}

void TRenderServiceServer::StartPageCommand(QLocalSocket* socket, TClient& client, const TRequest& request) {
    if (!client.Page)
        client.Page = std::make_shared<TPageSession>(*FPool);
    std::shared_ptr<TPageSession> page = client.Page;
    QPointer<QLocalSocket> guarded(socket);
    FJobs.start([this, page, guarded, request] {
        TReply reply;
        try {
            switch (request.Op) {
            case TOp::PageOpen:
                reply.Result = page->Open(request.Url, request.Width, request.Height);
                break;
            case TOp::PageScript:
                reply.Result = page->Script(request.Text, reply.Text);
                break;
            case TOp::PageShot:
                reply.Result = page->Shot(request.Width, request.Height, reply.Bytes);
                reply.IsNull = reply.Bytes.isEmpty();
                break;
            case TOp::PageNavigate:
                reply.Result = page->Navigate(request.Url, request.Body, request.Text);
                break;
            default:
                reply.Result = E_NOTIMPL;
                break;
            }
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TRenderServiceServer.PageCommand"), e);
            reply.Result = E_UNEXPECTED;
        }
        const QByteArray frame = Frame(EncodeReply(request.Op, reply));
        QMetaObject::invokeMethod(
            this,
            [this, guarded, frame] {
                if (guarded && FClients.count(guarded.data()))
                    guarded->write(frame);
            },
            Qt::QueuedConnection);
    });
}

void TRenderServiceServer::OnDisconnected(QLocalSocket* socket) {
    auto it = FClients.find(socket);
    if (it != FClients.end()) {
        if (it->second.Job)
            it->second.Job->Cancel(); // the client let go: its page is of no use any more
        if (it->second.Page)
            it->second.Page->Cancel();
        FClients.erase(it);
    }
    socket->deleteLater();
    FLastActivityMs = MonotonicMs();
    CheckFinished();
}

void TRenderServiceServer::OnTick() {
    try {
        TPageContextPool* pool = FPool.get();
        const qint64 idle = FOptions.SessionIdleMs;
        FJobs.start([pool, idle] { pool->CloseIdle(idle); });
        if (!QFile::exists(FSocketPath)) {
            ErrorLog(QStringLiteral("TRenderServiceServer.OnTick"),
                     QStringLiteral("The service socket was removed; the service ends"));
            FShutdownRequested = true;
            if (!FFinishedSent) {
                FFinishedSent = true;
                emit Finished();
            }
            return;
        }
        if (FClients.empty() && MonotonicMs() - FLastActivityMs > FOptions.IdleExitMs) {
            FShutdownRequested = true;
            CheckFinished();
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TRenderServiceServer.OnTick"), e);
    }
}

void TRenderServiceServer::CheckFinished() {
    if (FShutdownRequested && FClients.empty() && !FFinishedSent) {
        FFinishedSent = true;
        emit Finished();
    }
}
