#include "app/local_http_server.h"

#include "common/base/logger.h"
#include "core/fav_entity.h"
#include "core/stack_controller.h"

#include <QFile>
// Browsers and scripts may open many connections at once; the library's default queue of five
// pending connections refuses the rest.
#define CPPHTTPLIB_LISTEN_BACKLOG 256
#include <httplib.h>

const char* const TLocalHttpServer::ServerName = "Quarn Favorites Server";

namespace {

constexpr size_t ConnectionThreads = 32;

// The value of the first parameter whose name equals Name ignoring case.
bool FindParam(const httplib::Request& request, const char* name, QString& value) {
    for (const auto& [key, text] : request.params)
        if (QString::fromStdString(key).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            value = QString::fromStdString(text);
            return true;
        }
    return false;
}

} // namespace

TLocalHttpServer::TLocalHttpServer(ILocalServerHost& Host, const QString& ProgramFolder)
    : FHost(Host), FProgramFolder(ProgramFolder) {}

TLocalHttpServer::~TLocalHttpServer() {
    Stop();
}

QString TLocalHttpServer::PageAddress(int Port) {
    return QStringLiteral("http://127.0.0.1:%1/").arg(Port);
}

bool TLocalHttpServer::Start(int Port) {
    Stop();
    FPort = Port;
    for (const char* address : {"127.0.0.1", "::1"}) {
        auto server = std::make_unique<httplib::Server>();
        server->new_task_queue = [] { return new httplib::ThreadPool(ConnectionThreads); };
        server->set_default_headers({{"Server", ServerName}});
        server->Get(".*",
                    [this](const httplib::Request& req, httplib::Response& res) { HandleGet(req, res); });
        server->set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr) { res.status = 500; });
        if (!server->bind_to_port(address, Port)) {
            if (FServers.empty()) {
                ErrorLog(QStringLiteral("TMainForm.StartHttpServer"),
                         QStringLiteral("Cannot listen on 127.0.0.1 port %1").arg(Port));
                return false;
            }
            continue; // no IPv6 loopback: IPv4 alone serves every caller
        }
        httplib::Server* raw = server.get();
        FServers.push_back(std::move(server));
        FThreads.emplace_back([raw] { raw->listen_after_bind(); });
    }
    return true;
}

void TLocalHttpServer::Stop() {
    for (auto& server : FServers)
        server->stop();
    for (auto& thread : FThreads)
        if (thread.joinable())
            thread.join();
    FThreads.clear();
    FServers.clear();
}

void TLocalHttpServer::HandleGet(const httplib::Request& Request, httplib::Response& Response) {
    try {
        QString value;
        if (FindParam(Request, "add", value)) {
            HandleAdd(value, Response);
        } else if (FindParam(Request, "addh", value)) {
            HandleAddMessage(value);
        } else if (FindParam(Request, "sh", value)) {
            // nothing: the default answer
        } else if (FindParam(Request, "ol", value)) {
            HandleOpenLink(Response);
        } else {
            HandleFile(Request.path, Response);
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"), e);
        Response.status = 500;
        Response.body.clear();
    }
}

void TLocalHttpServer::HandleAdd(const QString& Address, httplib::Response& Response) {
    Response.status = 204;
    // The product's own page is never added.
    if (Address.toLower().contains(PageAddress(FPort).chopped(1)))
        return;
    if (!Address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !Address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"),
                 QStringLiteral("Refused to add an address that is not http or https: ") + Address.left(200));
        Response.status = 400;
        return;
    }
    TStackController* stack = StackController();
    if (!stack) {
        ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"), QStringLiteral("No stack to add to"));
        Response.status = 500;
        return;
    }
    const bool linksOnly = FHost.LinksOnlyMode();
    TFavDoc doc(CreateEntityGUID());
    doc.SetName(QString());
    doc.SetLink(Address);
    if (!linksOnly)
        doc.SetRefreshSite(true);
    if (!stack->PushDoc(doc)) {
        Response.status = 500;
        return;
    }
    if (!linksOnly)
        FHost.QueueCapture(doc.ID());
}

void TLocalHttpServer::HandleAddMessage(const QString& Text) {
    // One box at a time: a request while one is shown gets its answer at once.
    std::unique_lock<std::mutex> lock(FMessageLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    FHost.ShowAddMessage(Text);
}

void TLocalHttpServer::HandleOpenLink(httplib::Response& Response) {
    QString address = FHost.TakePendingAddress();
    if (address.isEmpty())
        return;
    if (!address.startsWith(QLatin1String("http")))
        address.prepend(QStringLiteral("http://"));
    Response.status = 302;
    Response.set_header("Location", address.toStdString());
}

void TLocalHttpServer::HandleFile(const std::string& Document, httplib::Response& Response) {
    QString name = QStringLiteral("index.html");
    std::string type = "text/html";
    if (Document == "/favicon.ico" || Document == "favicon.ico") {
        name = QStringLiteral("quarn.ico");
        type = "image/x-icon";
    } else if (Document == "/test.html" || Document == "test.html") {
        name = QStringLiteral("test.html");
    }
    Response.set_header("Cache-Control", "no-cache, no-store, must-revalidate");
    Response.set_header("Pragma", "no-cache");
    Response.status = 200;
    QFile file(FProgramFolder + name);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        Response.set_content(bytes.constData(), size_t(bytes.size()), type.c_str());
    } else if (name == QLatin1String("quarn.ico")) {
        ErrorLog(QStringLiteral("TMainForm.HttpServerCommandGet"),
                 QStringLiteral("Missing file ") + file.fileName());
        Response.status = 500;
        return;
    }
    FHost.PageRequested();
}
