#pragma once
// A loopback HTTPS peer for the converter's tests (cpp-httplib with a certificate of a test
// authority): the test gives one handler per path; the peer records every request.
#include "exchange/online/test_ca.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct TPeerRequest {
    std::string Method, Path, Body;
    std::multimap<std::string, std::string> Headers;
    // A multipart form's parts (name -> content and file name); its Body is then empty.
    std::map<std::string, std::pair<std::string, std::string>> Parts;
};

struct TPeerReply {
    TPeerReply() = default;
    TPeerReply(int status, std::string body = {}, std::string contentType = "text/xml",
               std::vector<std::pair<std::string, std::string>> headers = {})
        : Status(status), Body(std::move(body)), ContentType(std::move(contentType)),
          Headers(std::move(headers)) {}

    int Status = 200;
    std::string Body;
    std::string ContentType = "text/xml";
    std::vector<std::pair<std::string, std::string>> Headers;
    // A slow answer: the body goes out in this many equal pieces, this long apart (the first at
    // once). A pause of -1: after the first piece nothing more comes until the peer stops.
    int Pieces = 1;
    int PauseMs = 0;
};

class THttpsTestPeer {
public:
    using THandler = std::function<TPeerReply(const TPeerRequest&)>;

    explicit THttpsTestPeer(const TTestCertificate& ServerCert);
    ~THttpsTestPeer();
    THttpsTestPeer(const THttpsTestPeer&) = delete;
    THttpsTestPeer& operator=(const THttpsTestPeer&) = delete;

    // Must be set before requests arrive. Unknown paths answer 404.
    void Handle(const std::string& Method, const std::string& Path, THandler Handler);
    QString Url(const QString& Path) const;
    int Port() const { return FPort; }
    std::vector<TPeerRequest> Requests() const;
    int RequestCount() const;
    // Blocks the calling handler until the peer stops (for requests that never get an answer).
    void HoldUntilStopped();
    void Stop();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    int FPort = 0;
};
