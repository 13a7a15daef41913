#pragma once
// The render slots jobs borrow. One browser process runs while there is work; each slot is a
// browser context of its own (cookies, storage and cache apart from every other slot) with one
// tab that stays open from page to page, so a page rarely waits for a tab or a renderer to start.
// After every page the slot is cleared in the background before it is lent again: the tab leaves
// the page (which ends its scripts), windows the page opened are closed, and the context's
// cookies, cache, navigation history, window name and the storage of every origin the page
// requested are dropped. A slot that cannot be cleared is thrown away with its context. At most
// MaxSessions slots exist.
#include "renderservice/devtools_browser.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// One render slot: a browser context with its single tab, attached and ready to navigate.
struct TPageContext {
    std::shared_ptr<TDevToolsBrowser> Browser;
    QString ContextId;
    QString TargetId;
    QString SessionId;
    std::shared_ptr<TCdpEventQueue> Events;
    int Width = 1024; // the viewport set on the tab
    int Height = 1024;
    // The browser's request mark when the slot was lent: the origins requested since then are
    // cleared after the page.
    qint64 RequestMark = 0;
    int Pages = 0; // pages rendered in this slot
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
    // exist; else waits for one. Null when cancelled, when the pool is closing or when the
    // browser does not start (error says why).
    std::unique_ptr<TPageContext> Acquire(const std::atomic<bool>& cancelled, QString& error);
    // The page is done: the slot is cleared in the background and then lent again.
    // browserHung: a command had no answer in time; the browser is ended (pages still in it
    // fail) and the next page starts a new one.
    void Release(std::unique_ptr<TPageContext> context, bool browserHung = false);
    // Throws away every slot and ends the browser once nothing has used it for longer than
    // idleMs.
    void CloseIdle(qint64 idleMs);
    // Refuses further work, ends the browser (commands still waiting fail at once) and waits
    // for the background work.
    void CloseAll();

    // Slots lent out, idle, being made or being cleared.
    int ContextCount() const;
    // Slots thrown away because they could not be cleared, since the start.
    int DiscardedContexts() const { return FDiscarded.load(); }
    // The browser's process id, 0 while none runs.
    pid_t BrowserPid() const;
    const TBrowserSettings& Settings() const { return FSettings; }

private:
    std::shared_ptr<TDevToolsBrowser> EnsureBrowser(QString& error);
    std::unique_ptr<TPageContext> MakeContext(QString& error);
    // Leaves the page and drops everything it stored; false when the slot cannot be used again.
    bool Clear(TPageContext& context, QString& error);
    void Dispose(std::unique_ptr<TPageContext> context);
    // Hands a slot out (FLock held).
    std::unique_ptr<TPageContext> LendLocked(std::unique_ptr<TPageContext> context);

    TBrowserSettings FSettings;
    QThreadPool FWorkers; // clears slots
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::unique_ptr<TPageContext>> FIdle; // clean, most recently used last
    int FLent = 0;
    int FPreparing = 0; // being made for a waiting job
    int FClearing = 0;  // being cleared in the background
    bool FClosing = false;
    qint64 FLastUseMs = 0;
    std::atomic<int> FDiscarded{0};

    std::mutex FBrowserLock; // held while a browser starts
    std::shared_ptr<TDevToolsBrowser> FBrowser;
    std::atomic<pid_t> FBrowserPid{0};
    qint64 FLastFailedStartMs = -1000000;
    bool FNoSandbox = false;
};
