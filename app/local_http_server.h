#pragma once
// The manager's local HTTP server: the product page and its files for the browser, the "add"
// request of the browser buttons and the "ol" request by which the page learns which address to
// open. It listens on the loopback addresses only (127.0.0.1, and ::1 when the system has IPv6),
// answers as "Quarn Favorites Server" and runs each request on a connection thread of its own.
// An address that cannot be bound at the start (held by another program, or a connection that
// ended there still being closed by the system) is tried again every RebindIntervalMs while the
// server runs, and taken as soon as it is free; no other program may listen on an address the
// server holds (SO_REUSEADDR only, never SO_REUSEPORT).
//
// Who may talk to it (docs/trust.md): every local user and every web page the user's browsers
// show can reach a loopback port, so the server
//   - serves only the processes of the user it runs as (the owner of the connection's other end,
//     from the kernel's socket table): any other user's request gets 403 and changes nothing;
//   - answers only requests whose Host is its own ("127.0.0.1", "localhost" or "[::1]" with its
//     port), so a page on another name that resolves to 127.0.0.1 (DNS rebinding) reads nothing;
//   - reads one request per connection, and the request line and headers must arrive whole
//     within RequestDeadlineMs and within a small size, however slowly the bytes trickle in;
//   - serves at most ConnectionsPerPeer connections at once to one peer (the local user that
//     owns the other end of the connection), so no other user can take every connection thread;
//     the user the manager runs as is not capped (their browsers' many add requests at once
//     wait for a free thread instead of being refused);
//   - never holds a connection thread for the "addh" message box.
//
// Requests, by their first parameter that applies (names compared ignoring case):
//   add=<address>  an http or https address becomes a favorite on top of the stack and, unless
//                  links-only mode is on, is queued for a page capture; 204. The server's own
//                  page (any loopback name of this machine with the server's port) is never added
//                  (204 as well). Refused with 400: another scheme, an address that cannot be
//                  parsed or has no host, one with control characters (CR, LF, NUL, ...), one
//                  longer than the stored limit of a favorite's address. A store that fails
//                  answers 500 with its cause in plain words as a text/plain body (the database
//                  shut down or locked for a backup, its disk full, no answer from it in time).
//   addh=<text>    shows the text as plain text in a message box and answers at once (one box at
//                  a time: a request while one is shown shows nothing).
//   sh             nothing.
//   pa             the favorites page's viewport on the screen (sx, sy, ow, oh, iw, ih, dpr, scw,
//                  sch and, in Firefox, mx, my: ParsePageAreaReport, platform/host_window.h), in
//                  the browser's units, handed to the host, which turns it into screen pixels; 204.
//                  Refused with 400 when a value is missing, no number, a negative size or (Firefox)
//                  the viewport larger than its window; with 403 when the browser marks the request
//                  as one of another site's page (Sec-Fetch-Site other than same-origin). Refusals
//                  are logged once per reason and window size, those of another site's page at
//                  most once a minute.
//   ol             302 to the pending address of a click in current-tab mode ("http://" put in
//                  front when it lacks it), which is cleared; without one the default answer.
//   otherwise      a file of the program folder: "/favicon.ico" → quarn.ico, "/test.html" →
//                  test.html, anything else → index.html (names compared with their letter
//                  case); never cached. Every such request makes the main form look for browser
//                  windows to embed into.
//
// Whatever touches the main form's state (the pending address, the integration timers, the
// message box) is handed to the main thread through ILocalServerHost.
#include "common/base/refusal_log.h"
#include "platform/guid.h"
#include "platform/host_window.h"

#include <QRect>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class ILocalServerHost {
public:
    virtual ~ILocalServerHost() = default;
    // A page document was requested (connection thread): look for browser windows now and for a
    // while after.
    virtual void PageRequested() = 0;
    // The pending address of a current-tab click, taken and cleared (connection thread); empty
    // when there is none.
    virtual QString TakePendingAddress() = 0;
    // Shows the text in a message box unless one is shown already; returns at once (connection
    // thread).
    virtual void ShowAddMessage(const QString& Text) = 0;
    // Queues a page capture of the favorite (connection thread).
    virtual void QueueCapture(const TGUID& ID) = 0;
    // True while favorites are stored without page pictures.
    virtual bool LinksOnlyMode() const = 0;
    // The favorites page reported its viewport and its browser window, in the units its browser
    // gives (connection thread); PageOuterScale, PageAreaOnScreen and PageOuterRect
    // (platform/host_window.h) turn them into screen pixels with the screens' sizes.
    virtual void PageAreaReported(const TPageAreaReport& /*Report*/) {}
};

// How much one connection and one peer may take of the server.
struct TLocalServerLimits {
    int ConnectionThreads = 32;
    // The request line and headers must have arrived within this time after the connection was
    // taken up.
    int RequestDeadlineMs = 10000;
    // Connections of one peer (another local user) served at once; more are answered 503 and
    // closed. The manager's own user is not capped.
    int ConnectionsPerPeer = 8;
    // Pending connections the system queues before the server takes them.
    int ListenBacklog = 256;
    // How often an address that could not be bound is tried again.
    int RebindIntervalMs = 10000;
};

class TLocalHttpServer {
public:
    static constexpr int DefaultPort = 8998;
    static const char* const ServerName; // "Quarn Favorites Server"

    TLocalHttpServer(ILocalServerHost& Host, const QString& ProgramFolder,
                     const TLocalServerLimits& Limits = TLocalServerLimits());
    ~TLocalHttpServer(); // stops
    TLocalHttpServer(const TLocalHttpServer&) = delete;
    TLocalHttpServer& operator=(const TLocalHttpServer&) = delete;

    // Binds 127.0.0.1 and ::1 (unless the system has no IPv6 loopback) on Port and starts
    // serving; false when 127.0.0.1 could not be bound (the port is taken or blocked, also by
    // another process of the user). When either address could not be bound, BindProblem tells
    // why: which program holds it (another user's, another of the user's), a connection still
    // being closed there, or a cause not known; it is logged as well. Such an address is tried
    // again while the server runs; when it is taken, the log says so and BindProblem is cleared.
    bool Start(int Port);
    QString BindProblem() const;
    // Whether BindProblem tells the cause (a holder, or a closing connection); false: not known.
    bool BindHolderKnown() const;
    // Stops listening, ends the further attempts and joins the server threads (bounded).
    void Stop();
    bool Active() const;
    int Port() const { return FPort; }
    bool ListensOnIPv4() const;
    bool ListensOnIPv6() const;

    // The page the server serves: "http://127.0.0.1:<port>/".
    static QString PageAddress(int Port);
    // True when the address names this machine's loopback (127.0.0.0/8 in any of its written
    // forms, 0.0.0.0, localhost and its sub-names, ::1, ::, IPv4-mapped forms of these) with
    // the given port, the scheme's default port counting when none is written.
    static bool IsOwnPage(const QString& Address, int Port);
    // True when a Host header names this server: 127.0.0.1, localhost or [::1] with the port.
    static bool IsOwnHost(const std::string& HostHeader, int Port);

    // Connections currently served for a peer (tests and diagnostics).
    int ConnectionsOf(long PeerUid) const;

private:
    class TServer;
    friend class TServer;

    void HandleGet(const httplib::Request& Request, httplib::Response& Response);
    void HandleAdd(const QString& Address, httplib::Response& Response);
    void HandleOpenLink(httplib::Response& Response);
    void HandlePageArea(const httplib::Request& Request, httplib::Response& Response);
    void HandleFile(const std::string& Document, httplib::Response& Response);
    bool EnterConnection(long PeerUid);
    void RefuseOtherUser(long PeerUid);
    void LeaveConnection(long PeerUid);
    // Binds one loopback address and starts serving it; false (with AProblem) when it is not free.
    bool Listen(const char* Address, QString& AProblem, bool& ACauseKnown);
    bool ListensOn(const char* Address) const;
    // The thread that tries the addresses of FUnbound again until they are bound or Stop.
    void RebindLoop();

    ILocalServerHost& FHost;
    QString FProgramFolder;
    TLocalServerLimits FLimits;
    int FPort = 0;
    mutable std::mutex FServersLock; // the three lists below and the bind problem
    std::vector<std::unique_ptr<TServer>> FServers;
    std::vector<std::thread> FThreads;
    std::vector<std::string> FListening;                       // the address of each server
    std::vector<std::string> FUnbound;                         // addresses still to be bound
    std::map<std::string, std::pair<QString, bool>> FProblems; // of FUnbound: the text, cause known
    std::condition_variable FRebindWake;                       // on FServersLock: Stop ends the wait
    bool FStopping = false;
    std::thread FRebindThread;
    mutable std::mutex FPeersLock;
    std::map<long, int> FPeerConnections;
    std::set<long> FRefusedUsers;
    TRefusalLog FRefusals;
};
