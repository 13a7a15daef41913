// Client proxies of the page-render service: each object holds one connection to the service
// program over the user's private local socket and turns every method into one request and one
// reply (see render_service_protocol.h). When the socket does not answer, the service program is
// started from the program folder, as the system would start an out-of-process server, and the
// connection is tried again for a bounded time.
#include "renderservice/client/render_service.h"
#include "renderservice/protocol/render_service_protocol.h"

#include "platform/paths.h"
#include "platform/platform_log.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <mutex>

#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

using namespace RenderProtocol;

namespace {

constexpr int ConnectAttemptMs = 500;
// How long a client waits for a service it has just started to answer.
constexpr int StartWaitMs = 15000;
// Every reply is immediate on the service side; this only guards against a hung service.
constexpr int ReplyTimeoutMs = 30000;

std::mutex gStartLock;
QDeadlineTimer gLastStart; // a start is not repeated while a fresh one may still be coming up

// Starts the service program detached, without arguments, its standard channels on /dev/null so
// that it holds no pipe of its starter. Several threads failing to connect at once start it once.
void StartServiceProgram() {
    std::lock_guard<std::mutex> g(gStartLock);
    if (!gLastStart.hasExpired())
        return;
    gLastStart.setRemainingTime(2000);
    const QString program = ProgramFolder() + ServiceProgramName();
    if (!QFileInfo(program).isExecutable()) {
        PlatformErrorLog(QStringLiteral("CoQRNHTMLRender.Create"),
                         QStringLiteral("The page-render service %1 is missing").arg(program));
        return;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    process.setWorkingDirectory(ProgramFolder());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] {
        ::setsid();
        // The service outlives its starter: it keeps none of the starter's files or sockets.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd < 4096; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    });
    if (!process.startDetached())
        PlatformErrorLog(QStringLiteral("CoQRNHTMLRender.Create"),
                         QStringLiteral("Cannot start the page-render service %1").arg(program));
}

// One connection to the service; used on the thread that created it.
class TServiceConnection {
public:
    ~TServiceConnection() {
        if (FSocket) {
            FSocket->abort();
            FSocket.reset();
        }
    }

    // Connects and introduces the object; starts the service when needed (unless startService is
    // false: then only a service that answers now is reached).
    bool Open(TObjectKind kind, bool startService = true) {
        const QString path = ServiceSocketPath();
        if (path.isEmpty())
            return false;
        if (TryOpen(path, kind))
            return true;
        if (!startService)
            return false;
        // A service that is just ending refuses new objects; the one started after it answers.
        QDeadlineTimer deadline(StartWaitMs);
        while (!deadline.hasExpired()) {
            StartServiceProgram();
            QThread::msleep(50);
            if (TryOpen(path, kind))
                return true;
        }
        PlatformErrorLog(QStringLiteral("CoQRNHTMLRender.Create"),
                         QStringLiteral("The page-render service does not answer at %1").arg(path));
        return false;
    }

    // Sends one request and waits for its reply; nullopt when the connection failed.
    std::optional<TReply> Call(const TRequest& request, int replyTimeoutMs = ReplyTimeoutMs) {
        if (!FSocket || FSocket->state() != QLocalSocket::ConnectedState)
            return std::nullopt;
        const QByteArray frame = Frame(EncodeRequest(request));
        if (FSocket->write(frame) != frame.size()) {
            Fail();
            return std::nullopt;
        }
        QDeadlineTimer deadline(replyTimeoutMs);
        while (FSocket->bytesToWrite() > 0) {
            if (!FSocket->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
                Fail();
                return std::nullopt;
            }
        }
        for (;;) {
            if (auto body = FReader.Next()) {
                auto reply = DecodeReply(request.Op, *body);
                if (!reply)
                    Fail();
                return reply;
            }
            if (FReader.Broken() || deadline.hasExpired()) {
                Fail();
                return std::nullopt;
            }
            if (FSocket->bytesAvailable() == 0 &&
                !FSocket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                Fail();
                return std::nullopt;
            }
            FReader.Append(FSocket->readAll());
        }
    }

private:
    bool TryOpen(const QString& path, TObjectKind kind) {
        FSocket = std::make_unique<QLocalSocket>();
        FReader = TFrameReader();
        FSocket->connectToServer(path);
        if (!FSocket->waitForConnected(ConnectAttemptMs)) {
            FSocket.reset();
            return false;
        }
        TRequest hello;
        hello.Op = TOp::Hello;
        hello.MagicValue = Magic;
        hello.Kind = kind;
        auto reply = Call(hello);
        if (!reply || FAILED(reply->Result)) {
            FSocket.reset();
            return false;
        }
        return true;
    }

    void Fail() {
        if (FSocket)
            FSocket->abort();
    }

    std::unique_ptr<QLocalSocket> FSocket;
    TFrameReader FReader;
};

// A failed call without a reply is reported as a broken link to the server.
constexpr HRESULT RPC_E_DISCONNECTED = int32_t(0x80010108);

class TRenderClient : public IQRNHTMLRender {
public:
    explicit TRenderClient(std::unique_ptr<TServiceConnection> c) : FConnection(std::move(c)) {}

    HRESULT GetState(int& state) override {
        auto r = Simple(TOp::GetState);
        state = r && SUCCEEDED(r->Result) ? r->State : StateFailed;
        return r ? r->Result : RPC_E_DISCONNECTED;
    }
    HRESULT Render(const QString& url, int width, int height, int flags) override {
        TRequest q;
        q.Op = TOp::Render;
        q.Url = url;
        q.Width = width;
        q.Height = height;
        q.Flags = flags;
        auto r = FConnection->Call(q);
        return r ? r->Result : RPC_E_DISCONNECTED;
    }
    HRESULT GetTitle(QString& title) override { return Text(TOp::GetTitle, title); }
    HRESULT GetDescription(QString& description) override { return Text(TOp::GetDescription, description); }
    HRESULT GetIcon(TByteVariant& icon) override { return Bytes(TOp::GetIcon, icon); }
    HRESULT GetImage(TByteVariant& image) override { return Bytes(TOp::GetImage, image); }

private:
    std::optional<TReply> Simple(TOp op) {
        TRequest q;
        q.Op = op;
        return FConnection->Call(q);
    }
    HRESULT Text(TOp op, QString& out) {
        auto r = Simple(op);
        out = r && SUCCEEDED(r->Result) ? r->Text : QString();
        return r ? r->Result : RPC_E_DISCONNECTED;
    }
    HRESULT Bytes(TOp op, TByteVariant& out) {
        auto r = Simple(op);
        out = r && SUCCEEDED(r->Result) && !r->IsNull ? TByteVariant::FromBytes(r->Bytes)
                                                      : TByteVariant::Null();
        return r ? r->Result : RPC_E_DISCONNECTED;
    }

    std::unique_ptr<TServiceConnection> FConnection;
};

// A page command waits for a page load (30 s) and the browser's own commands (60 s).
constexpr int PageReplyTimeoutMs = 120000;

class TPageClient : public IQRNPage {
public:
    explicit TPageClient(std::unique_ptr<TServiceConnection> c) : FConnection(std::move(c)) {}
    HRESULT Open(const QString& url, int width, int height) override {
        TRequest q;
        q.Op = TOp::PageOpen;
        q.Url = url;
        q.Width = width;
        q.Height = height;
        auto r = FConnection->Call(q, PageReplyTimeoutMs);
        return r ? r->Result : RPC_E_DISCONNECTED;
    }
    HRESULT Script(const QString& expression, QString& json) override {
        TRequest q;
        q.Op = TOp::PageScript;
        q.Text = expression;
        auto r = FConnection->Call(q, PageReplyTimeoutMs);
        json = r && SUCCEEDED(r->Result) ? r->Text : QString();
        return r ? r->Result : RPC_E_DISCONNECTED;
    }
    HRESULT Shot(int width, int height, TByteVariant& png) override {
        TRequest q;
        q.Op = TOp::PageShot;
        q.Width = width;
        q.Height = height;
        auto r = FConnection->Call(q, PageReplyTimeoutMs);
        png = r && SUCCEEDED(r->Result) && !r->IsNull ? TByteVariant::FromBytes(r->Bytes)
                                                      : TByteVariant::Null();
        return r ? r->Result : RPC_E_DISCONNECTED;
    }
    HRESULT Navigate(const QString& url, const QByteArray& body, const QString& headers) override {
        TRequest q;
        q.Op = TOp::PageNavigate;
        q.Url = url;
        q.Body = body;
        q.Text = headers;
        auto r = FConnection->Call(q, PageReplyTimeoutMs);
        return r ? r->Result : RPC_E_DISCONNECTED;
    }

private:
    std::unique_ptr<TServiceConnection> FConnection;
};

class TShutdownClient : public IQRNShutdown {
public:
    explicit TShutdownClient(std::unique_ptr<TServiceConnection> c) : FConnection(std::move(c)) {}
    HRESULT Shutdown() override {
        TRequest q;
        q.Op = TOp::Shutdown;
        auto r = FConnection->Call(q);
        return r ? r->Result : RPC_E_DISCONNECTED;
    }

private:
    std::unique_ptr<TServiceConnection> FConnection;
};

} // namespace

std::unique_ptr<IQRNHTMLRender> CreateRenderServiceClient() {
    auto connection = std::make_unique<TServiceConnection>();
    if (!connection->Open(TObjectKind::Render))
        return nullptr;
    return std::make_unique<TRenderClient>(std::move(connection));
}

std::unique_ptr<IQRNPage> CreatePageServiceClient() {
    auto connection = std::make_unique<TServiceConnection>();
    if (!connection->Open(TObjectKind::Page))
        return nullptr;
    return std::make_unique<TPageClient>(std::move(connection));
}

std::unique_ptr<IQRNShutdown> CreateShutdownServiceClient(bool startService) {
    auto connection = std::make_unique<TServiceConnection>();
    if (!connection->Open(TObjectKind::Shutdown, startService))
        return nullptr;
    return std::make_unique<TShutdownClient>(std::move(connection));
}
