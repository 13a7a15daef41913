#pragma once
// Helpers of the local server tests: free loopback ports, GET requests made on a worker thread
// while the calling (main) thread keeps processing events, and the machine's non-loopback
// addresses.
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <sys/socket.h>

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
// The loopback address of a family (127.0.0.1 or ::1) with the port, and its length.
sockaddr_storage LoopbackAddress(bool v6, int port, socklen_t& length);
// Sends the bytes on a new connection to the loopback address and returns what comes back until
// the server closes the connection or the limit passes ("" when the connection failed).
std::string RawExchange(bool v6, int port, const std::string& request, int limitMs = 20000);
