#pragma once
// Helpers of the local server tests: free loopback ports, GET requests made on a worker thread
// while the calling (main) thread keeps processing events, and the machine's non-loopback
// addresses.
#include <QString>
#include <QStringList>
#include <map>
#include <string>

struct TTestResponse {
    int Status = -1; // -1: no answer (connection refused or failed)
    std::string Body;
    std::multimap<std::string, std::string> Headers;
    std::string Header(const std::string& name) const;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeLoopbackPort();
// GET http://<host>:<port><target> on a worker thread; the calling thread processes Qt events
// until the answer (or the timeout) arrives.
TTestResponse HttpGet(const std::string& host, int port, const std::string& target, int timeoutMs = 20000);
// "/index.html?<name>=<value percent-encoded>".
std::string QueryTarget(const QString& name, const QString& value);
// The machine's addresses that are not loopback (IPv4 and IPv6, link-local IPv6 left out).
QStringList NonLoopbackAddresses();
// True when a TCP connection to address:port is accepted.
bool CanConnect(const QString& address, int port);
