#pragma once
// Loopback HTTPS peer for the online transport: accepts framed messages on 127.0.0.1, hands
// each to a handler and frames the handler's reply. Failure injection: stall a reply, corrupt a
// reply frame, answer with an HTTP error.
#include "exchange/online/online_messenger.h"
#include "test_ca.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TRMPTestPeer {
public:
    // Request → reply envelope; IsPost for posted messages (whose reply is not sent).
    using THandler = std::function<TMCMessage(const TMCMessage& Request, bool IsPost)>;

    TRMPTestPeer(const TTestCertificate& ServerCert, THandler Handler);
    ~TRMPTestPeer();
    TRMPTestPeer(const TRMPTestPeer&) = delete;
    TRMPTestPeer& operator=(const TRMPTestPeer&) = delete;

    int Port() const { return FPort; }
    QString Destination(const QString& Host = "127.0.0.1") const;
    void Stop();

    // The next replies (count) are held this long before they are answered (0 = none).
    void StallReplies(int Ms, int Count = 1);
    // The next reply frame has a byte flipped (its seal no longer matches).
    void CorruptNextFrame() { FCorruptFrames = 1; }
    // The next reply is this HTTP status without a frame.
    void FailNextWithStatus(int Status) { FFailStatus = Status; }

    // Sleeps up to Ms milliseconds; a stop of the peer ends the sleep early.
    void InterruptibleSleep(int Ms);

    int RequestCount() const { return FRequests; }
    std::vector<TMCMessage> Posted() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    int FPort = 0;
    std::atomic<int> FStallMs{0}, FStallCount{0}, FCorruptFrames{0}, FFailStatus{0}, FRequests{0};
    mutable std::mutex FLock;
    std::vector<TMCMessage> FPosted;
    friend struct TImpl;
};
