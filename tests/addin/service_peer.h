#pragma once
// The online service as the add-in meets it, on a loopback HTTPS port signed by a test
// authority: "/gethost" answers with a redirect to the base address (or as a test sets it), the
// base address answers 200, and "<base>/AddToStack.func" keeps every post it receives.
#include "exchange/online/test_ca.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

struct TReceivedPost {
    QMap<QString, QString> Headers; // names as sent (case kept), values as received
    QString ContentType;
    // The multipart fields as the server's own form parser found them, in order.
    std::vector<std::pair<QString, QByteArray>> Fields;
};

class TServicePeer {
public:
    // The authority file is written into folder.
    explicit TServicePeer(const QString& folder);
    ~TServicePeer();

    QString EntryAddress() const; // https://127.0.0.1:<port>
    QString BaseAddress() const;  // https://127.0.0.1:<port>/base
    QString CAFile() const { return FCAFile; }
    int Port() const { return FPort; }

    // How /gethost answers: status and Location (empty: none; null: BaseAddress()). Default 302
    // to BaseAddress().
    void SetHostAnswer(int status, const QString& location);
    int HostRequests() const { return FHostRequests; }
    QByteArray LastHostRequestBody() const;
    std::vector<TReceivedPost> Posts() const;

    httplib::SSLServer& Server() { return *FServer; }

private:
    TTestCA FCA;
    TTestCertificate FCert;
    QString FCAFile;
    std::unique_ptr<httplib::SSLServer> FServer;
    std::thread FThread;
    int FPort = 0;
    mutable std::mutex FLock;
    int FHostStatus = 302;
    QString FHostLocation;
    std::atomic<int> FHostRequests{0};
    QByteArray FHostBody;
    std::vector<TReceivedPost> FPosts;
};
