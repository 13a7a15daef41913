#pragma once
// The render slots jobs borrow. A few browser processes run while there is work, each with some
// of the slots: a browser draws the pictures of all its pages on one thread of its own, so pages
// spread over several browsers are drawn at once. Each slot is a browser context of its own (cookies,
// storage, cache, connections and remembered secure-only hosts apart from every other slot) with one tab,
// attached and ready to navigate. After a rendered page the slot is cleared for the next one in the
// background: the tab leaves the page for a blank one, and the context's cookies, cache and the storage
// of the page's origin are emptied, so the next page of the same site finds the tab's renderer already
// running. Whenever something of the page could outlive that (a frame, a window or worker it opened, a
// request still open, a socket, a crashed renderer, a failed page), and after MaxPagesPerSlot pages, the
// context is thrown away instead with everything in it and a new, empty one is made in its place. A few
// spare slots are kept ready beside those lent out, so that a page does not wait while a used slot is
// cleared or replaced. At most MaxSessions slots are lent out at once.
#include "renderservice/devtools_browser.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// What a page in a slot did that decides whether the slot can be cleared for the next page: read
// from its tab's events as they come.
struct TPageTrail {
    std::mutex Lock;
    // Requests sent and not answered (nor failed) yet, by id, with their address: an answer still to
    // come could set a cookie. Once its headers are in, a request can no longer do that.
    std::map<QString, QString> OpenRequests;
    std::set<QString> Origins; // of the documents the tab showed
    // Something a clearing might miss: a frame, a window, a socket, a crash, remembered
    // secure-only host, credentials or reporting policy.
    QString Unusual;

    // Takes note of one event of the tab; false for the events nobody else reads.
    bool Note(const TCdpEvent& event);
    void Reset();
};

// One render slot: a browser context with its single tab, attached and ready to navigate.
struct TPageContext {
    std::shared_ptr<TDevToolsBrowser> Browser;
    int BrowserIndex = 0;          // which of the pool's browsers
    std::shared_ptr<void> Counted; // counts the slot in its browser's slots while it exists
    QString ContextId;
    QString TargetId;
    QString SessionId;
    std::shared_ptr<TCdpEventQueue> Events;
    int Width = 1024; // the viewport set on the tab
    int Height = 1024;
    std::shared_ptr<TPageTrail> Trail;
    int Served = 0; // pages this slot has been lent for
};

// Waits until the tab's main frame has loaded the navigation (frameId, loaderId as the navigate
// command answered; the loader may change when the page redirects), the time is up, cancelled
// becomes true or the tab's renderer ends. False with the reason in error otherwise.
bool WaitForPageLoad(TPageContext& context, const QString& frameId, QString loaderId, int timeoutMs,
                     const std::atomic<bool>& cancelled, QString& error);

class TPageContextPool {
public:
    explicit TPageContextPool(TBrowserSettings settings);
    ~TPageContextPool() { CloseAll(); }
    TPageContextPool(const TPageContextPool&) = delete;
    TPageContextPool& operator=(const TPageContextPool&) = delete;

    // A clean slot for one page: an idle one, else one made now while fewer than MaxSessions
    // and the spares exist; else waits for one. Spares are made again in the background. A browser that does
    // not start is tried again for a while. Null when cancelled, when the pool is closing or when the browser
    // still does not start (error says why).
    std::unique_ptr<TPageContext> Acquire(const std::atomic<bool>& cancelled, QString& error);
    // The page is done: in the background the slot is cleared for the next page when clearable
    // (a page that rendered completely), else its context is thrown away and a new one made.
    // browserHung: a command had no answer in time; the browser is ended (pages still in it
    // fail) and the next page starts a new one.
    void Release(std::unique_ptr<TPageContext> context, bool browserHung = false, bool clearable = false);

    // Pages one slot serves before its context is replaced all the same.
    static constexpr int MaxPagesPerSlot = 25;
    // Throws away every slot and ends the browser once nothing has used it for longer than
    // idleMs.
    void CloseIdle(qint64 idleMs);
    // Refuses further work, ends the browser (commands still waiting fail at once) and waits
    // for the background work.
    void CloseAll();

    // Slots lent out, idle, being made or being replaced.
    int ContextCount() const;
    // How many browsers the slots are spread over at most, and how many slots a browser gets
    // before the next one is started.
    int BrowserCount() const { return int(FBrowsers.size()); }
    int SlotsPerBrowser() const { return FSlotsPerBrowser; }
    const TBrowserSettings& Settings() const { return FSettings; }

private:
    // One of the browsers the slots are spread over.
    struct TBrowserEntry {
        std::mutex StartLock; // held while the browser starts
        std::shared_ptr<TDevToolsBrowser> Browser;
        std::atomic<qint64> LastFailedStartMs{-1000000};
        std::atomic<int> Slots{0}; // slots of this browser that exist or are being made
        int Lent = 0;              // of them lent out (FLock held)
    };
    std::shared_ptr<TDevToolsBrowser> EnsureBrowser(TBrowserEntry& entry, QString& error);
    // The browser a new slot goes to: the first ones are filled up to SlotsPerBrowser before the
    // next starts, then slots are spread evenly; a browser that failed to start a moment ago
    // only when all did.
    int ChooseBrowser() const;
    std::unique_ptr<TPageContext> MakeContext(QString& error);
    // One try: null when cancelled, closing, or when no slot could be made.
    std::unique_ptr<TPageContext> AcquireOnce(const std::atomic<bool>& cancelled, QString& error);
    // Throws the slot's context away (its tab, every window the page opened, its cookies,
    // storage, cache and connections). The answer of the browser is awaited by the caller.
    TDevToolsBrowser::TTicket StartDispose(TPageContext& context);
    // Leaves the page and empties what it stored, so that the slot can serve the next page; false
    // (why in reason) when something of the page could outlive the clearing.
    bool ClearForNextPage(TPageContext& context, QString& reason);
    // Whether a target other than the slot's tab (a window, frame or worker) is in its context.
    bool OthersInContext(TPageContext& context, QString& reason);
    void Dispose(std::unique_ptr<TPageContext> context);
    // A slot made or cleared in the background (making: the count it was in, FRenewing or
    // FPrefilling) joins the idle ones; a null one, one whose browser ended or one that comes while
    // the pool closes is thrown away instead.
    void AddIdle(std::unique_ptr<TPageContext> context, int& making);
    // Slots kept ready beside those lent out.
    int Spares() const;
    // Every slot, lent out or not (FLock held).
    int TotalLocked() const;
    // Makes spare slots in the background until there are enough.
    void TopUp();
    // Hands a slot out (FLock held).
    std::unique_ptr<TPageContext> LendLocked(std::unique_ptr<TPageContext> context);

    TBrowserSettings FSettings;
    int FSlotsPerBrowser = 3;
    // Declared before the slots: a slot's count is dropped from its entry when the slot goes.
    std::vector<std::unique_ptr<TBrowserEntry>> FBrowsers;
    QThreadPool FWorkers; // replaces used slots
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::unique_ptr<TPageContext>> FIdle; // clean, most recently used last
    int FLent = 0;
    int FPreparing = 0;  // being made for a waiting job
    int FRenewing = 0;   // used, being replaced by a new one in the background
    int FPrefilling = 0; // spares being made in the background
    bool FClosing = false;
    qint64 FLastUseMs = 0;

    std::atomic<bool> FNoSandbox{false};
};
