#pragma once
// The browser contexts render jobs borrow. One browser process runs while there is work; every
// page is rendered in a browser context of its own (no cookies, storage or cache shared with any
// other page), which is thrown away after the page. Fresh contexts are made ready in the
// background, so a job rarely waits for one; at most MaxSessions are lent out at once.
#include "renderservice/devtools_browser.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// One page's browser context with its single tab, attached and ready to navigate.
struct TPageContext {
    std::shared_ptr<TDevToolsBrowser> Browser;
    QString ContextId;
    QString TargetId;
    QString SessionId;
    std::shared_ptr<TCdpEventQueue> Events;
    int Width = 1024; // the viewport set on the tab
    int Height = 1024;
    qint64 ReadySinceMs = 0;
};

class TPageContextPool {
public:
    explicit TPageContextPool(TBrowserSettings settings);
    ~TPageContextPool() { CloseAll(); }
    TPageContextPool(const TPageContextPool&) = delete;
    TPageContextPool& operator=(const TPageContextPool&) = delete;

    // A fresh context for one page: a ready one, else one made now while fewer than
    // MaxSessions are lent out; else waits for one. Null when cancelled, when the pool is
    // closing or when the browser does not start (error says why).
    std::unique_ptr<TPageContext> Acquire(const std::atomic<bool>& cancelled, QString& error);
    // The page is done: its context is thrown away and a fresh one is made ready for the next.
    // browserHung: a command had no answer in time; the browser is ended (pages still in it
    // fail) and the next page starts a new one.
    void Release(std::unique_ptr<TPageContext> context, bool browserHung = false);
    // Throws away ready contexts unused for longer than idleMs, and ends the browser once
    // nothing has used it for that long.
    void CloseIdle(qint64 idleMs);
    // Refuses further work, ends the browser (commands still waiting fail at once) and waits
    // for the background work.
    void CloseAll();

    // Contexts lent out, ready or being made.
    int ContextCount() const;
    // The browser's process id, 0 while none runs.
    pid_t BrowserPid() const;
    const TBrowserSettings& Settings() const { return FSettings; }

private:
    std::shared_ptr<TDevToolsBrowser> EnsureBrowser(QString& error);
    std::unique_ptr<TPageContext> MakeContext(QString& error);
    void Dispose(std::unique_ptr<TPageContext> context);
    // Starts making a ready context in the background when there is room (FLock held).
    void PrepareSpareLocked();

    TBrowserSettings FSettings;
    QThreadPool FWorkers;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::unique_ptr<TPageContext>> FReady;
    int FLent = 0;
    int FPreparing = 0; // being made, in the background or for a waiting job
    bool FClosing = false;
    qint64 FLastUseMs = 0;

    std::mutex FBrowserLock; // held while a browser starts
    std::shared_ptr<TDevToolsBrowser> FBrowser;
    std::atomic<pid_t> FBrowserPid{0};
    qint64 FLastFailedStartMs = -1000000;
    bool FNoSandbox = false;
};
