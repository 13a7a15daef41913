#pragma once
// Blocking HTTP requests of the service (libcurl): the fetch of page icons. Only http and https
// are ever spoken, also across redirects; certificate checks stay on; every request has a time
// limit and a cap on the body it accepts. No request (nor any redirect) goes to the manager's
// own local server or to a link-local address: the address is checked as written and again as
// the address actually connected.
#include <QByteArray>
#include <QList>
#include <QString>

struct THttpRequest {
    QString Method = QStringLiteral("GET");
    QString Url;
    QByteArray Body; // sent as application/json when not empty (or for POST)
    int TimeoutMs = 10000;
    qint64 MaxBodyBytes = 1024 * 1024; // a longer answer fails the request
    bool FollowRedirects = false;
    QList<int> RefusedPorts; // the manager's local server ports, refused on every loopback address
};

struct THttpResult {
    bool Ok = false; // the exchange completed within the limits (any status)
    long Status = 0;
    QByteArray Body;
    QString Error; // why it failed, when it did
};

// Safe to call from any thread; global libcurl initialization happens on first use.
THttpResult HttpRequest(const THttpRequest& request);

// True for an absolute http or https address with a host.
bool IsWebAddress(const QString& url);
