#pragma once
// Which addresses the page renderer may request. Captured pages come from outside (imports,
// synchronization, pages added from a browser), so a page must not be able to make the renderer
// call the manager's own local server (its "add" address would store what the page chooses) or
// reach link-local addresses (cloud metadata services, devices' set-up pages). Hosts are compared
// after parsing, so every spelling of an address counts: "localhost", "127.1", "2130706433",
// "0x7f.0.0.1", "[::1]", "[::ffff:127.0.0.1]", "0.0.0.0". Other loopback ports and the user's
// own network stay allowed: people bookmark their router and their local development servers.
#include <QList>
#include <QString>

struct sockaddr;

namespace RenderAddress {

// The manager's local server port when nothing moves it.
constexpr int DefaultManagerPort = 8998;

// The ports of the manager's local server: 8998, and $QUARN_LOCAL_SERVER_PORT when it names
// another port (the manager reads the same variable).
QList<int> ManagerPorts();
// The port the manager listens on in this environment.
int ManagerPort();

// Host names and literals (without brackets) that always reach this machine: "localhost" and
// names under it, 127.0.0.0/8 in any IPv4 spelling, 0.0.0.0, ::1, ::, and IPv4-mapped forms.
bool IsLoopbackHost(const QString& host);
// 169.254.0.0/16 in any IPv4 spelling, fe80::/10, and IPv4-mapped forms.
bool IsLinkLocalHost(const QString& host);
// The same for a socket address about to be connected.
bool IsLoopbackAddress(const sockaddr* address);
bool IsLinkLocalAddress(const sockaddr* address);
// Port of an IPv4 or IPv6 socket address, 0 for others.
int AddressPort(const sockaddr* address);

// True when the address is an http or https address of the manager's local server on one of
// the ports (any loopback spelling of the host).
bool IsManagerServerAddress(const QString& url, const QList<int>& ports);

// Why the renderer must not request this address, or an empty string when it may. Only http
// and https addresses are judged here (ws and wss count as http and https); anything else is
// left to the caller.
QString RefusalFor(const QString& url, const QList<int>& managerPorts);

} // namespace RenderAddress
