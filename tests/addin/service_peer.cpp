#include "service_peer.h"

#include <httplib.h>

#include <chrono>

TServicePeer::TServicePeer(const QString& folder)
    : FCA(QStringLiteral("Quarnclip test authority")),
      FCert(FCA.Issue({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")})) {
    FCAFile = FCA.WriteCertFile(folder + QStringLiteral("/service-ca.pem"));
    FServer = std::make_unique<httplib::SSLServer>(FCert.Cert.get(), FCert.Key.get());
    if (!FServer->is_valid())
        throw std::runtime_error("service peer: TLS set-up failed");
    FServer->Post("/gethost", [this](const httplib::Request& req, httplib::Response& res) {
        ++FHostRequests;
        std::lock_guard<std::mutex> g(FLock);
        FHostBody = QByteArray::fromStdString(req.body);
        res.status = FHostStatus;
        const QString location = FHostLocation.isNull() ? BaseAddress() : FHostLocation;
        if (!location.isEmpty())
            res.set_header("Location", location.toStdString());
    });
    FServer->Get("/base", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("service", "text/plain");
    });
    FServer->Post("/base/AddToStack.func", [this](const httplib::Request& req, httplib::Response& res,
                                                  const httplib::ContentReader& read) {
        TReceivedPost post;
        // The server's own multipart parser hands the fields over in order.
        read(
            [&](const httplib::MultipartFormData& part) {
                post.Fields.emplace_back(QString::fromStdString(part.name), QByteArray());
                return true;
            },
            [&](const char* data, size_t size) {
                if (post.Fields.empty())
                    return false;
                post.Fields.back().second.append(data, qsizetype(size));
                return true;
            });
        for (const auto& [name, value] : req.headers)
            post.Headers.insert(QString::fromStdString(name), QString::fromStdString(value));
        post.ContentType = QString::fromStdString(req.get_header_value("Content-Type"));
        {
            std::lock_guard<std::mutex> g(FLock);
            FPosts.push_back(std::move(post));
        }
        res.set_content("<html><body>Added</body></html>", "text/html");
    });
    FServer->set_keep_alive_timeout(1);
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("service peer: cannot bind");
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    while (!FServer->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TServicePeer::~TServicePeer() {
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

QString TServicePeer::EntryAddress() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(FPort);
}

QString TServicePeer::BaseAddress() const {
    return EntryAddress() + QStringLiteral("/base");
}

void TServicePeer::SetHostAnswer(int status, const QString& location) {
    std::lock_guard<std::mutex> g(FLock);
    FHostStatus = status;
    FHostLocation = location;
}

QByteArray TServicePeer::LastHostRequestBody() const {
    std::lock_guard<std::mutex> g(FLock);
    return FHostBody;
}

std::vector<TReceivedPost> TServicePeer::Posts() const {
    std::lock_guard<std::mutex> g(FLock);
    return FPosts;
}
