#include "rmp_test_peer.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <thread>

struct TRMPTestPeer::TImpl {
    std::unique_ptr<httplib::SSLServer> Server;
    std::thread Thread;
    THandler Handler;
    std::mutex StopLock;
    std::condition_variable StopCv;
    bool Stopping = false;
};

TRMPTestPeer::TRMPTestPeer(const TTestCertificate& ServerCert, THandler Handler)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->Handler = std::move(Handler);
    FImpl->Server = std::make_unique<httplib::SSLServer>(ServerCert.Cert.get(), ServerCert.Key.get());
    if (!FImpl->Server->is_valid())
        throw std::runtime_error("test peer: TLS set-up failed");
    FImpl->Server->Post("/rmp/RmpQuery", [this](const httplib::Request& req, httplib::Response& res) {
        ++FRequests;
        uint16_t flags = 0;
        auto msg = RMPFrame::Decode(QByteArray(req.body.data(), qsizetype(req.body.size())), &flags);
        if (!msg) {
            res.status = 400;
            return;
        }
        const bool isPost = flags & RMPFrame::FlagPost;
        if (isPost) {
            {
                std::lock_guard<std::mutex> g(FLock);
                FPosted.push_back(*msg);
            }
            FImpl->Handler(*msg, true);
            res.status = 204;
            return;
        }
        if (FStallCount > 0) {
            --FStallCount;
            InterruptibleSleep(FStallMs);
        }
        if (const int status = FFailStatus.exchange(0)) {
            res.status = status;
            return;
        }
        TMCMessage reply = FImpl->Handler(*msg, false);
        reply.MsgID = msg->MsgID;
        QByteArray frame = RMPFrame::Encode(reply, RMPFrame::FlagReply);
        if (FCorruptFrames.exchange(0))
            frame[frame.size() / 2] = char(frame[frame.size() / 2] ^ 0x5A);
        res.set_content(std::string(frame.constData(), size_t(frame.size())), "application/x-quarn-rmp");
    });
    FImpl->Server->set_keep_alive_timeout(1); // a stop never waits long for idle connections
    FPort = FImpl->Server->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("test peer: cannot bind");
    FImpl->Thread = std::thread([this] { FImpl->Server->listen_after_bind(); });
    for (int i = 0; i < 500 && !FImpl->Server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TRMPTestPeer::~TRMPTestPeer() {
    Stop();
}

void TRMPTestPeer::Stop() {
    if (!FImpl->Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(FImpl->StopLock);
        FImpl->Stopping = true;
    }
    FImpl->StopCv.notify_all();
    FImpl->Server->stop();
    FImpl->Thread.join();
}

QString TRMPTestPeer::Destination(const QString& Host) const {
    return QStringLiteral("HTTPS:%1:%2|RmpQuery").arg(Host).arg(FPort);
}

void TRMPTestPeer::InterruptibleSleep(int Ms) {
    std::unique_lock<std::mutex> lk(FImpl->StopLock);
    FImpl->StopCv.wait_for(lk, std::chrono::milliseconds(Ms), [this] { return FImpl->Stopping; });
}

void TRMPTestPeer::StallReplies(int Ms, int Count) {
    FStallMs = Ms;
    FStallCount = Count;
}

std::vector<TMCMessage> TRMPTestPeer::Posted() const {
    std::lock_guard<std::mutex> g(FLock);
    return FPosted;
}
