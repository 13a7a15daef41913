#pragma once
// A page object of the service: one tab that its client drives, as a browser window's page is
// driven by what it hosts (the add-in's real page). It borrows a render slot for its whole life:
// opens an address, runs the client's scripts in the page and hands back their JSON result,
// draws the page's top-left part beyond the viewport, and loads another address with a request
// body and extra headers (a form post). Every address passes the address rules; the slot is
// cleared after the client lets go, like after any page.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/com_types.h"

class TPageContextPool;
struct TPageContext;
struct TCdpAnswer;

class TPageSession {
public:
    static constexpr int MaxShotSide = 8192;
    static constexpr int MaxShotBytes = 16 * 1024 * 1024;
    static constexpr int MaxScriptChars = 16 * 1024 * 1024;
    static constexpr int MaxPostBytes = 32 * 1024 * 1024;

    explicit TPageSession(TPageContextPool& pool);
    ~TPageSession();
    TPageSession(const TPageSession&) = delete;
    TPageSession& operator=(const TPageSession&) = delete;

    // Each waits for the page where needed; one at a time. E_FAIL (logged) when the page cannot
    // do it, E_UNEXPECTED before a successful Open, E_INVALIDARG for refused input.
    HRESULT Open(const QString& url, int width, int height);
    HRESULT Script(const QString& expression, QString& json);
    HRESULT Shot(int width, int height, QByteArray& png);
    HRESULT Navigate(const QString& url, const QByteArray& body, const QString& headers);
    // The client let go: the command under way stops at its next step.
    void Cancel() { FCancelled = true; }

private:
    HRESULT Load(const QString& url, bool post, const QByteArray& body, const QString& headers);
    // A command of the page had no answer and the browser does not answer one of its own either.
    bool PageHangsItsBrowser(const TCdpAnswer& answer);

    TPageContextPool& FPool;
    std::mutex FLock;
    std::unique_ptr<TPageContext> FContext;
    bool FHung = false; // the browser stopped answering: ended when the object goes
    std::atomic<bool> FCancelled{false};
};
