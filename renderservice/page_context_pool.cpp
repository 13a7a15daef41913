#include "renderservice/page_context_pool.h"

#include "common/base/logger.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

constexpr int SetupTimeoutMs = 60000; // generous: a busy machine starts renderers slowly
constexpr int HistoryResetAttempts = 6;
constexpr int RestartPauseMs = 5000; // a browser that failed to start is not tried again at once

std::once_flag gSandboxNotice;

void NoteNoSandbox(const QString& why) {
    std::call_once(gSandboxNotice, [&] { ErrorLog(QStringLiteral("TPageContextPool.EnsureBrowser"), why); });
}

} // namespace

TPageContextPool::TPageContextPool(TBrowserSettings settings) : FSettings(std::move(settings)) {
    FWorkers.setMaxThreadCount(std::max(1, FSettings.MaxSessions));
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
    context->RequestMark = browser->RequestMark();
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

bool TPageContextPool::Clear(TPageContext& context, QString& error) {
    TDevToolsBrowser& browser = *context.Browser;
    const QString& sid = context.SessionId;
    const auto failed = [&](const QString& step, const TCdpAnswer& a) {
        error = QStringLiteral("%1: %2").arg(step, a.Ok ? QStringLiteral("refused") : a.Error);
        return false;
    };
    // Origins requested from the page's start on; requests made while the slot is cleared count
    // for the next round.
    const qint64 from = context.RequestMark;
    context.RequestMark = browser.RequestMark();

    // Leaving the page ends its scripts and runs its unload handlers before anything is cleared.
    // The blank page commits in the page's own renderer, so once it is there the page is gone.
    context.Events->Discard();
    TCdpAnswer a =
        browser.Call(QStringLiteral("Page.navigate"),
                     {{QStringLiteral("url"), QStringLiteral("about:blank")}}, sid, SetupTimeoutMs);
    if (!a.Ok || !a.Result.value(QStringLiteral("errorText")).toString().isEmpty())
        return failed(QStringLiteral("leaving the page"), a);
    const QString loaderId = a.Result.value(QStringLiteral("loaderId")).toString();
    const qint64 deadline = MonotonicMs() + SetupTimeoutMs;
    for (bool left = loaderId.isEmpty(); !left;) {
        const qint64 wait = deadline - MonotonicMs();
        TCdpEvent event;
        if (wait <= 0 || !context.Events->Next(event, int(std::min<qint64>(wait, 200)))) {
            if (wait <= 0 || context.Events->Closed()) {
                error = QStringLiteral("the page was not left in time");
                return false;
            }
            continue;
        }
        if (event.Method == QLatin1String("Page.frameNavigated")) {
            const QJsonObject frame = event.Params.value(QStringLiteral("frame")).toObject();
            left = !frame.contains(QStringLiteral("parentId")) &&
                   frame.value(QStringLiteral("loaderId")).toString() == loaderId;
        } else if (event.Method == QLatin1String("Inspector.targetCrashed") ||
                   event.Method == QLatin1String("Inspector.detached")) {
            error = QStringLiteral("the tab's renderer ended");
            return false;
        }
    }

    // Windows the page opened.
    a = browser.Call(QStringLiteral("Target.getTargets"), {}, {}, SetupTimeoutMs);
    if (!a.Ok)
        return failed(QStringLiteral("Target.getTargets"), a);
    std::vector<TDevToolsBrowser::TTicket> tickets;
    for (const QJsonValue& v : a.Result.value(QStringLiteral("targetInfos")).toArray()) {
        const QJsonObject info = v.toObject();
        const QString target = info.value(QStringLiteral("targetId")).toString();
        if (info.value(QStringLiteral("browserContextId")).toString() == context.ContextId &&
            target != context.TargetId)
            tickets.push_back(
                browser.Start(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), target}}));
    }
    // Everything else at once: the commands are independent of each other.
    const int closes = int(tickets.size());
    for (const QString& origin : browser.OriginsSince(from))
        tickets.push_back(browser.Start(
            QStringLiteral("Storage.clearDataForOrigin"),
            {{QStringLiteral("origin"), origin}, {QStringLiteral("storageTypes"), QStringLiteral("all")}},
            sid));
    tickets.push_back(browser.Start(QStringLiteral("Network.clearBrowserCache"), {}, sid));
    tickets.push_back(browser.Start(QStringLiteral("Runtime.evaluate"),
                                    {{QStringLiteral("expression"), QStringLiteral("window.name = ''")}},
                                    sid));
    // Cookies last: a request of the page still under way when it was left may have set one.
    std::vector<TCdpAnswer> answers;
    for (const auto& ticket : tickets)
        answers.push_back(browser.Await(ticket, SetupTimeoutMs));
    // Right after a cross-process navigation the tab's new page may not be active yet and the
    // history reset is refused ("Not attached to an active page"): it is asked again a few times
    // before the slot is given up.
    for (int attempt = 1;; ++attempt) {
        a = browser.Call(QStringLiteral("Page.resetNavigationHistory"), {}, sid, SetupTimeoutMs);
        if (a.Ok)
            break;
        if (attempt == HistoryResetAttempts || context.Events->Closed())
            return failed(QStringLiteral("Page.resetNavigationHistory"), a);
        std::this_thread::sleep_for(std::chrono::milliseconds(25 * attempt));
    }
    a = browser.Call(QStringLiteral("Storage.clearCookies"),
                     {{QStringLiteral("browserContextId"), context.ContextId}}, {}, SetupTimeoutMs);
    if (!a.Ok)
        return failed(QStringLiteral("Storage.clearCookies"), a);
    for (size_t i = 0; i < answers.size(); ++i) {
        // A window that closed on its own meanwhile is no failure.
        if (!answers[i].Ok && int(i) >= closes)
            return failed(tickets[i]->Method, answers[i]);
    }
    context.Events->Discard();
    return true;
}

std::unique_ptr<TPageContext> TPageContextPool::LendLocked(std::unique_ptr<TPageContext> context) {
    ++FLent;
    FLastUseMs = MonotonicMs();
    context->Events->Discard();
    return context;
}

std::unique_ptr<TPageContext> TPageContextPool::Acquire(const std::atomic<bool>& cancelled, QString& error) {
    {
        std::unique_lock<std::mutex> g(FLock);
        for (;;) {
            if (FClosing || cancelled) {
                error = QStringLiteral("cancelled");
                return nullptr;
            }
            // Slots of a browser that has since ended are of no use.
            for (auto it = FIdle.begin(); it != FIdle.end();)
                it = (*it)->Browser->Alive() ? it + 1 : FIdle.erase(it);
            if (FLent < FSettings.MaxSessions && !FIdle.empty()) {
                // The most recently used slot: its renderer is the likeliest still to run.
                std::unique_ptr<TPageContext> context = std::move(FIdle.back());
                FIdle.pop_back();
                return LendLocked(std::move(context));
            }
            // A slot being cleared is lent again in a moment, much sooner than a new one is made.
            const int total = FLent + int(FIdle.size()) + FPreparing + FClearing;
            if (FLent < FSettings.MaxSessions && total < FSettings.MaxSessions && FClearing == 0) {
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
        if (context)
            context = LendLocked(std::move(context));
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
    bool clearing = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        --FLent;
        FLastUseMs = MonotonicMs();
        clearing = !FClosing && context->Browser->Alive();
        if (clearing)
            ++FClearing;
    }
    if (!clearing) {
        FChanged.notify_all();
        Dispose(std::move(context));
        return;
    }
    TPageContext* slot = context.release(); // owned by the task below
    FWorkers.start([this, slot] {
        std::unique_ptr<TPageContext> context(slot);
        QString error;
        const qint64 started = MonotonicMs();
        const bool cleared = Clear(*context, error);
        static const bool logTimes = qEnvironmentVariableIntValue("QUARN_RENDER_TIMINGS") == 1;
        if (logTimes && cleared)
            EventLog(QStringLiteral("slot timing|clear=%1").arg(MonotonicMs() - started));
        std::unique_ptr<TPageContext> unused;
        {
            std::lock_guard<std::mutex> g(FLock);
            --FClearing;
            if (cleared && !FClosing && context->Browser->Alive()) {
                ++context->Pages;
                FIdle.push_back(std::move(context));
            } else {
                unused = std::move(context);
            }
        }
        FChanged.notify_all();
        if (!cleared && unused->Browser->Alive()) {
            ++FDiscarded;
            ErrorLog(QStringLiteral("TPageContextPool.Clear"),
                     QStringLiteral("A render slot could not be cleared and is thrown away: %1").arg(error));
        }
        Dispose(std::move(unused));
    });
}

void TPageContextPool::CloseIdle(qint64 idleMs) {
    std::vector<std::unique_ptr<TPageContext>> closing;
    std::shared_ptr<TDevToolsBrowser> browser;
    {
        std::lock_guard<std::mutex> b(FBrowserLock);
        std::lock_guard<std::mutex> g(FLock);
        if (FClosing || FLent > 0 || FPreparing > 0 || FClearing > 0 || MonotonicMs() - FLastUseMs <= idleMs)
            return;
        // Nothing uses the browser: it ends, with every slot in it, until the next page.
        closing.swap(FIdle);
        browser = std::move(FBrowser);
        FBrowserPid = 0;
    }
    if (browser)
        browser->Close();
}

void TPageContextPool::CloseAll() {
    std::vector<std::unique_ptr<TPageContext>> closing;
    {
        std::lock_guard<std::mutex> g(FLock);
        FClosing = true;
        closing.swap(FIdle);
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
    return FLent + int(FIdle.size()) + FPreparing + FClearing;
}

pid_t TPageContextPool::BrowserPid() const {
    return FBrowserPid.load();
}

bool WaitForPageLoad(TPageContext& context, const QString& frameId, QString loaderId, int timeoutMs,
                     const std::atomic<bool>& cancelled, QString& error) {
    const qint64 deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        if (cancelled) {
            error = QStringLiteral("cancelled");
            return false;
        }
        const qint64 left = deadline - MonotonicMs();
        if (left <= 0) {
            error = QStringLiteral("the page did not load within %1 ms").arg(timeoutMs);
            return false;
        }
        TCdpEvent event;
        if (!context.Events->Next(event, int(qMin<qint64>(left, 200)))) {
            if (context.Events->Closed()) {
                error = QStringLiteral("the browser closed the page");
                return false;
            }
            continue;
        }
        if (event.Method == QLatin1String("Page.frameNavigated")) {
            const QJsonObject frame = event.Params.value(QStringLiteral("frame")).toObject();
            if (frame.value(QStringLiteral("id")).toString() == frameId &&
                !frame.contains(QStringLiteral("parentId")))
                loaderId = frame.value(QStringLiteral("loaderId")).toString();
        } else if (event.Method == QLatin1String("Page.lifecycleEvent")) {
            if (event.Params.value(QStringLiteral("name")).toString() == QLatin1String("load") &&
                event.Params.value(QStringLiteral("frameId")).toString() == frameId &&
                event.Params.value(QStringLiteral("loaderId")).toString() == loaderId)
                return true;
        } else if (event.Method == QLatin1String("Inspector.targetCrashed") ||
                   event.Method == QLatin1String("Inspector.detached")) {
            error = QStringLiteral("the page's renderer ended");
            return false;
        }
    }
}
