#pragma once
// The manager's local HTTP server: the product page and its files for the browser, the "add"
// request of the browser buttons and the "ol" request by which the page learns which address to
// open. It listens on the loopback addresses only (127.0.0.1, and ::1 when the system has IPv6),
// answers as "Quarn Favorites Server" and runs each request on a connection thread of its own.
//
// Requests, by their first parameter that applies (names compared ignoring case):
//   add=<address>  an http or https address becomes a favorite on top of the stack and, unless
//                  links-only mode is on, is queued for a page capture; 204. The server's own
//                  page is never added (204 as well); another scheme is refused (400); a store
//                  that fails answers 500.
//   addh=<text>    shows the text in a message box and answers when it is closed (one box at a
//                  time; a request while one is shown answers at once).
//   sh             nothing.
//   ol             302 to the pending address of a click in current-tab mode ("http://" put in
//                  front when it lacks it), which is cleared; without one the default answer.
//   otherwise      a file of the program folder: "/favicon.ico" → quarn.ico, "/test.html" →
//                  test.html, anything else → index.html (names compared with their letter
//                  case); never cached. Every such request makes the main form look for browser
//                  windows to embed into.
//
// Whatever touches the main form's state (the pending address, the integration timers, the
// message box) is handed to the main thread through ILocalServerHost.
#include "platform/guid.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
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
    // Shows the text in a message box; returns when it was closed (connection thread).
    virtual void ShowAddMessage(const QString& Text) = 0;
    // Queues a page capture of the favorite (connection thread).
    virtual void QueueCapture(const TGUID& ID) = 0;
    // True while favorites are stored without page pictures.
    virtual bool LinksOnlyMode() const = 0;
};

class TLocalHttpServer {
public:
    static constexpr int DefaultPort = 8998;
    static const char* const ServerName; // "Quarn Favorites Server"

    TLocalHttpServer(ILocalServerHost& Host, const QString& ProgramFolder);
    ~TLocalHttpServer(); // stops
    TLocalHttpServer(const TLocalHttpServer&) = delete;
    TLocalHttpServer& operator=(const TLocalHttpServer&) = delete;

    // Binds 127.0.0.1 (and ::1 when possible) on Port and starts serving; false when 127.0.0.1
    // could not be bound (the port is taken or blocked).
    bool Start(int Port);
    // Stops listening and joins the server threads (bounded).
    void Stop();
    bool Active() const { return !FServers.empty(); }
    int Port() const { return FPort; }
    bool ListensOnIPv6() const { return FServers.size() > 1; }

    // The page the server serves: "http://127.0.0.1:<port>/".
    static QString PageAddress(int Port);

private:
    void HandleGet(const httplib::Request& Request, httplib::Response& Response);
    void HandleAdd(const QString& Address, httplib::Response& Response);
    void HandleAddMessage(const QString& Text);
    void HandleOpenLink(httplib::Response& Response);
    void HandleFile(const std::string& Document, httplib::Response& Response);

    ILocalServerHost& FHost;
    QString FProgramFolder;
    int FPort = 0;
    std::vector<std::unique_ptr<httplib::Server>> FServers;
    std::vector<std::thread> FThreads;
    std::mutex FMessageLock; // held while an "addh" box is shown
};
