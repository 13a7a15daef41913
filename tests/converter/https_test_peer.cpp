#include "https_test_peer.h"

#include <httplib.h>

#include <condition_variable>
#include <thread>

struct THttpsTestPeer::TImpl {
    std::unique_ptr<httplib::SSLServer> Server;
    std::thread Thread;
    std::map<std::pair<std::string, std::string>, THandler> Handlers;
    mutable std::mutex Lock;
    std::vector<TPeerRequest> Requests;
    std::condition_variable StopCv;
    bool Stopping = false;
};

THttpsTestPeer::THttpsTestPeer(const TTestCertificate& ServerCert) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Server = std::make_unique<httplib::SSLServer>(ServerCert.Cert.get(), ServerCert.Key.get());
    if (!FImpl->Server->is_valid())
        throw std::runtime_error("test peer: TLS set-up failed");
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
        TPeerRequest r{req.method, req.path, req.body, {}, {}};
        for (const auto& [k, v] : req.headers)
            r.Headers.emplace(k, v);
        for (const auto& [name, part] : req.files)
            r.Parts[name] = {part.content, part.filename};
        THandler handler;
        {
            std::lock_guard<std::mutex> g(FImpl->Lock);
            FImpl->Requests.push_back(r);
            auto it = FImpl->Handlers.find({req.method, req.path});
            if (it != FImpl->Handlers.end())
                handler = it->second;
        }
        if (!handler) {
            res.status = 404;
            return;
        }
        const TPeerReply reply = handler(r);
        res.status = reply.Status;
        for (const auto& [k, v] : reply.Headers)
            res.set_header(k, v);
        if (!reply.Body.empty() && reply.Pieces > 1) {
            const size_t piece = (reply.Body.size() + size_t(reply.Pieces) - 1) / size_t(reply.Pieces);
            res.set_content_provider(reply.Body.size(), reply.ContentType,
                                     [this, body = reply.Body, piece, pause = reply.PauseMs](
                                         size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset > 0) {
                                             std::unique_lock<std::mutex> lk(FImpl->Lock);
                                             const auto stopping = [this] { return FImpl->Stopping; };
                                             if (pause < 0)
                                                 FImpl->StopCv.wait(lk, stopping);
                                             else
                                                 FImpl->StopCv.wait_for(lk, std::chrono::milliseconds(pause),
                                                                        stopping);
                                             if (FImpl->Stopping)
                                                 return false;
                                         }
                                         return sink.write(body.data() + offset, std::min(piece, length));
                                     });
        } else if (!reply.Body.empty()) {
            res.set_content(reply.Body, reply.ContentType);
        }
    };
    FImpl->Server->Get(".*", dispatch);
    FImpl->Server->Post(".*", dispatch);
    FImpl->Server->set_keep_alive_timeout(1);
    FPort = FImpl->Server->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("test peer: cannot bind");
    FImpl->Thread = std::thread([this] { FImpl->Server->listen_after_bind(); });
    for (int i = 0; i < 2500 && !FImpl->Server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

THttpsTestPeer::~THttpsTestPeer() {
    Stop();
}

void THttpsTestPeer::Handle(const std::string& Method, const std::string& Path, THandler Handler) {
    std::lock_guard<std::mutex> g(FImpl->Lock);
    FImpl->Handlers[{Method, Path}] = std::move(Handler);
}

QString THttpsTestPeer::Url(const QString& Path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(FPort).arg(Path);
}

std::vector<TPeerRequest> THttpsTestPeer::Requests() const {
    std::lock_guard<std::mutex> g(FImpl->Lock);
    return FImpl->Requests;
}

int THttpsTestPeer::RequestCount() const {
    std::lock_guard<std::mutex> g(FImpl->Lock);
    return int(FImpl->Requests.size());
}

void THttpsTestPeer::HoldUntilStopped() {
    std::unique_lock<std::mutex> lk(FImpl->Lock);
    FImpl->StopCv.wait(lk, [this] { return FImpl->Stopping; });
}

void THttpsTestPeer::Stop() {
    if (!FImpl->Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(FImpl->Lock);
        FImpl->Stopping = true;
    }
    FImpl->StopCv.notify_all();
    FImpl->Server->stop();
    FImpl->Thread.join();
}
