#include "renderservice/page_context_pool.h"

#include "common/base/logger.h"

#include <unistd.h>

namespace {

// Ready contexts kept beyond those lent out: one for a single render thread, two when several
// run, so the next page rarely waits for a browser context to be made.
constexpr int MaxSpares = 2;
constexpr int SetupTimeoutMs = 60000; // generous: a busy machine starts renderers slowly
constexpr int RestartPauseMs = 5000;  // a browser that failed to start is not tried again at once

std::once_flag gSandboxNotice;

void NoteNoSandbox(const QString& why) {
    std::call_once(gSandboxNotice, [&] { ErrorLog(QStringLiteral("TPageContextPool.EnsureBrowser"), why); });
}

} // namespace

TPageContextPool::TPageContextPool(TBrowserSettings settings) : FSettings(std::move(settings)) {
    FWorkers.setMaxThreadCount(MaxSpares + 1);
    if (::geteuid() == 0) {
        FNoSandbox = true;
        NoteNoSandbox(QStringLiteral("Running as root: Chromium starts without its sandbox"));
    }
}

std::shared_ptr<TDevToolsBrowser> TPageContextPool::EnsureBrowser(QString& error) {
    std::lock_guard<std::mutex> g(FBrowserLock);
    if (FBrowser && FBrowser->Alive())
        return FBrowser;
    FBrowser.reset(); // pages still holding the ended browser let it go when they end
    FBrowserPid = 0;
    {
        std::lock_guard<std::mutex> l(FLock);
        if (FClosing) {
            error = QStringLiteral("the service is ending");
            return nullptr;
        }
    }
    if (MonotonicMs() - FLastFailedStartMs < RestartPauseMs) {
        error = QStringLiteral("the browser did not start a moment ago");
        return nullptr;
    }
    std::shared_ptr<TDevToolsBrowser> browser = TDevToolsBrowser::Launch(FSettings, FNoSandbox, error);
    if (!browser && !FNoSandbox) {
        // Chromium's sandbox needs user namespaces; where the machine has none, run without it.
        QString retryError;
        browser = TDevToolsBrowser::Launch(FSettings, true, retryError);
        if (browser) {
            FNoSandbox = true;
            NoteNoSandbox(QStringLiteral("Chromium does not start with its sandbox (%1); it runs without it")
                              .arg(error));
        }
    }
    if (!browser) {
        FLastFailedStartMs = MonotonicMs();
        ErrorLog(QStringLiteral("TPageContextPool.EnsureBrowser"), error);
        return nullptr;
    }
    FBrowser = browser;
    FBrowserPid = browser->Pid();
    return browser;
}

std::unique_ptr<TPageContext> TPageContextPool::MakeContext(QString& error) {
    std::shared_ptr<TDevToolsBrowser> browser = EnsureBrowser(error);
    if (!browser)
        return nullptr;
    auto context = std::make_unique<TPageContext>();
    context->Browser = browser;
    const auto fail = [&](const QString& step, const TCdpAnswer& a) {
        error = QStringLiteral("%1: %2").arg(step, a.Error);
        Dispose(std::move(context));
        return nullptr;
    };
    TCdpAnswer a = browser->Call(QStringLiteral("Target.createBrowserContext"),
                                 {{QStringLiteral("disposeOnDetach"), false}}, {}, SetupTimeoutMs);
    context->ContextId = a.Result.value(QStringLiteral("browserContextId")).toString();
    if (!a.Ok || context->ContextId.isEmpty())
        return fail(QStringLiteral("no browser context"), a);
    browser->Call(QStringLiteral("Browser.setDownloadBehavior"),
                  {{QStringLiteral("behavior"), QStringLiteral("deny")},
                   {QStringLiteral("browserContextId"), context->ContextId}},
                  {}, SetupTimeoutMs);
    a = browser->Call(QStringLiteral("Target.createTarget"),
                      {{QStringLiteral("url"), QStringLiteral("about:blank")},
                       {QStringLiteral("browserContextId"), context->ContextId},
                       {QStringLiteral("width"), context->Width},
                       {QStringLiteral("height"), context->Height}},
                      {}, SetupTimeoutMs);
    context->TargetId = a.Result.value(QStringLiteral("targetId")).toString();
    if (!a.Ok || context->TargetId.isEmpty())
        return fail(QStringLiteral("no tab"), a);
    a = browser->Call(QStringLiteral("Target.attachToTarget"),
                      {{QStringLiteral("targetId"), context->TargetId}, {QStringLiteral("flatten"), true}},
                      {}, SetupTimeoutMs);
    context->SessionId = a.Result.value(QStringLiteral("sessionId")).toString();
    if (!a.Ok || context->SessionId.isEmpty())
        return fail(QStringLiteral("no session"), a);
    context->Events = browser->Subscribe(context->SessionId);
    const QString& sid = context->SessionId;
    a = browser->Call(QStringLiteral("Page.enable"), {}, sid, SetupTimeoutMs);
    if (!a.Ok)
        return fail(QStringLiteral("Page.enable"), a);
    a = browser->Call(QStringLiteral("Page.setLifecycleEventsEnabled"), {{QStringLiteral("enabled"), true}},
                      sid, SetupTimeoutMs);
    if (!a.Ok)
        return fail(QStringLiteral("Page.setLifecycleEventsEnabled"), a);
    // The viewport in CSS pixels at scale 1, so the screenshot is exactly that large.
    a = browser->Call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                      {{QStringLiteral("width"), context->Width},
                       {QStringLiteral("height"), context->Height},
                       {QStringLiteral("deviceScaleFactor"), 1},
                       {QStringLiteral("mobile"), false}},
                      sid, SetupTimeoutMs);
    if (!a.Ok)
        return fail(QStringLiteral("Emulation.setDeviceMetricsOverride"), a);
    return context;
}

void TPageContextPool::Dispose(std::unique_ptr<TPageContext> context) {
    if (!context || !context->Browser)
        return;
    TDevToolsBrowser& browser = *context->Browser;
    if (!context->SessionId.isEmpty())
        browser.Unsubscribe(context->SessionId);
    if (!context->ContextId.isEmpty() && browser.Alive()) {
        // Closes its tab and every window the page opened, and drops its cookies and storage.
        const TCdpAnswer a =
            browser.Call(QStringLiteral("Target.disposeBrowserContext"),
                         {{QStringLiteral("browserContextId"), context->ContextId}}, {}, SetupTimeoutMs);
        if (!a.Ok && browser.Alive())
            ErrorLog(QStringLiteral("TPageContextPool.Dispose"), a.Error);
    }
}

void TPageContextPool::PrepareSpareLocked() {
    const int spares = int(FReady.size()) + FPreparing;
    const int wanted = std::min(std::max(FLent, 1), MaxSpares);
    if (FClosing || spares >= wanted || FLent + spares >= FSettings.MaxSessions + MaxSpares)
        return;
    ++FPreparing;
    FWorkers.start([this] {
        QString error;
        std::unique_ptr<TPageContext> context = MakeContext(error);
        std::unique_ptr<TPageContext> unused;
        {
            std::lock_guard<std::mutex> g(FLock);
            --FPreparing;
            if (context && !FClosing) {
                context->ReadySinceMs = MonotonicMs();
                FReady.push_back(std::move(context));
            } else {
                unused = std::move(context);
            }
        }
        FChanged.notify_all();
        Dispose(std::move(unused));
    });
}

std::unique_ptr<TPageContext> TPageContextPool::Acquire(const std::atomic<bool>& cancelled, QString& error) {
    {
        std::unique_lock<std::mutex> g(FLock);
        for (;;) {
            if (FClosing || cancelled) {
                error = QStringLiteral("cancelled");
                return nullptr;
            }
            // Contexts of a browser that has since ended are of no use.
            for (auto it = FReady.begin(); it != FReady.end();)
                it = (*it)->Browser->Alive() ? it + 1 : FReady.erase(it);
            if (FLent < FSettings.MaxSessions && !FReady.empty()) {
                std::unique_ptr<TPageContext> context = std::move(FReady.front());
                FReady.erase(FReady.begin());
                ++FLent;
                FLastUseMs = MonotonicMs();
                PrepareSpareLocked();
                return context;
            }
            const int total = FLent + int(FReady.size()) + FPreparing;
            if (FLent < FSettings.MaxSessions &&
                (FPreparing == 0 || total < FSettings.MaxSessions + MaxSpares)) {
                ++FPreparing;
                break;
            }
            FChanged.wait_for(g, std::chrono::milliseconds(100));
        }
    }
    std::unique_ptr<TPageContext> context = MakeContext(error);
    {
        std::lock_guard<std::mutex> g(FLock);
        --FPreparing;
        if (context) {
            ++FLent;
            FLastUseMs = MonotonicMs();
            PrepareSpareLocked();
        }
    }
    FChanged.notify_all();
    return context;
}

void TPageContextPool::Release(std::unique_ptr<TPageContext> context, bool browserHung) {
    if (!context)
        return;
    if (browserHung && context->Browser->Alive()) {
        ErrorLog(QStringLiteral("TPageContextPool.Release"),
                 QStringLiteral("The browser does not answer; it is ended and started again"));
        {
            std::lock_guard<std::mutex> b(FBrowserLock);
            if (FBrowser == context->Browser) {
                FBrowser.reset();
                FBrowserPid = 0;
            }
        }
        context->Browser->Close();
    }
    {
        std::lock_guard<std::mutex> g(FLock);
        --FLent;
        FLastUseMs = MonotonicMs();
        PrepareSpareLocked();
    }
    FChanged.notify_all();
    Dispose(std::move(context));
}

void TPageContextPool::CloseIdle(qint64 idleMs) {
    std::vector<std::unique_ptr<TPageContext>> closing;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FClosing || FLent > 0 || FPreparing > 0 || MonotonicMs() - FLastUseMs <= idleMs)
            return;
        closing.swap(FReady);
    }
    for (auto& context : closing)
        Dispose(std::move(context));
    std::shared_ptr<TDevToolsBrowser> browser;
    {
        std::lock_guard<std::mutex> b(FBrowserLock);
        std::lock_guard<std::mutex> g(FLock);
        // Still unused (a job may have come meanwhile): the browser ends until the next page.
        if (FLent == 0 && FPreparing == 0 && FReady.empty()) {
            browser = std::move(FBrowser);
            FBrowserPid = 0;
        }
    }
    if (browser)
        browser->Close();
}

void TPageContextPool::CloseAll() {
    std::vector<std::unique_ptr<TPageContext>> closing;
    {
        std::lock_guard<std::mutex> g(FLock);
        FClosing = true;
        closing.swap(FReady);
    }
    FChanged.notify_all();
    std::shared_ptr<TDevToolsBrowser> browser;
    {
        std::lock_guard<std::mutex> b(FBrowserLock);
        browser = std::move(FBrowser);
        FBrowserPid = 0;
    }
    // Every command still waiting on the browser fails at once.
    if (browser)
        browser->Close();
    FWorkers.waitForDone();
    closing.clear();
}

int TPageContextPool::ContextCount() const {
    std::lock_guard<std::mutex> g(FLock);
    return FLent + int(FReady.size()) + FPreparing;
}

pid_t TPageContextPool::BrowserPid() const {
    return FBrowserPid.load();
}
