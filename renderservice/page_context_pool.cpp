#include "renderservice/page_context_pool.h"

#include "common/base/logger.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <unistd.h>

namespace {

// How long a browser (for the steps sent to the new tab: that tab) may send nothing at all while a
// slot is made before it counts as hung; while it keeps sending (a busy machine starts renderers
// slowly) a step waits longer (TDevToolsBrowser::AwaitWhileAnswering).
constexpr int SetupTimeoutMs = 60000;
constexpr int RestartPauseMs = 5000; // a browser that failed to start is not tried again at once
// How long a page waits for a browser that does not start (or ends while its slot is made)
// before it gives up.
constexpr int BrowserWaitMs = 60000;
// Leaving a page and emptying what it stored takes a few tens of milliseconds; a slot that takes
// longer is replaced.
constexpr int ClearTimeoutMs = 10000;

std::once_flag gSandboxNotice;

void NoteNoSandbox(const QString& why) {
    std::call_once(gSandboxNotice, [&] { ErrorLog(QStringLiteral("TPageContextPool.EnsureBrowser"), why); });
}

} // namespace

bool TPageTrail::Note(const TCdpEvent& event) {
    const QString& method = event.Method;
    const auto unusual = [this](const char* what) {
        if (Unusual.isEmpty())
            Unusual = QLatin1String(what);
    };
    std::lock_guard<std::mutex> g(Lock);
    if (method == QLatin1String("Network.requestWillBeSent")) {
        OpenRequests[event.Params.value(QStringLiteral("requestId")).toString()] =
            event.Params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
    } else if (method == QLatin1String("Network.loadingFinished")) {
        OpenRequests.erase(event.Params.value(QStringLiteral("requestId")).toString());
    } else if (method == QLatin1String("Network.loadingFailed")) {
        // A request cancelled on the page's side may still be under way in the browser: a
        // keep-alive request outlives its page, and its answer could set a cookie after the
        // clearing. So a cancelled request stays open; one that really failed is over.
        if (!event.Params.value(QStringLiteral("canceled")).toBool())
            OpenRequests.erase(event.Params.value(QStringLiteral("requestId")).toString());
    } else if (method == QLatin1String("Network.responseReceived")) {
        OpenRequests.erase(event.Params.value(QStringLiteral("requestId")).toString());
        const QJsonObject response = event.Params.value(QStringLiteral("response")).toObject();
        const int status = response.value(QStringLiteral("status")).toInt();
        if (status == 401 || status == 407)
            unusual("an answer asking for credentials");
        const QJsonObject headers = response.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            const QString name = it.key().toLower();
            if (name == QLatin1String("strict-transport-security"))
                unusual("a host remembered as secure-only");
            // Reporting policies are kept by the context and would report on later pages.
            else if (name == QLatin1String("nel") || name == QLatin1String("report-to") ||
                     name == QLatin1String("reporting-endpoints"))
                unusual("a reporting policy");
        }
    } else if (method == QLatin1String("Network.webSocketCreated") ||
               method == QLatin1String("Network.webTransportCreated")) {
        unusual("a socket");
    } else if (method == QLatin1String("Page.frameAttached")) {
        unusual("a frame");
    } else if (method == QLatin1String("Page.windowOpen")) {
        unusual("a window");
    } else if (method == QLatin1String("Page.frameNavigated")) {
        const QJsonObject frame = event.Params.value(QStringLiteral("frame")).toObject();
        if (frame.contains(QStringLiteral("parentId")))
            unusual("a frame");
        else
            Origins.insert(frame.value(QStringLiteral("securityOrigin")).toString());
    } else if (method == QLatin1String("Inspector.targetCrashed") ||
               method == QLatin1String("Inspector.detached")) {
        unusual("an ended renderer");
    }
    return !method.startsWith(QLatin1String("Network."));
}

void TPageTrail::Reset() {
    std::lock_guard<std::mutex> g(Lock);
    OpenRequests.clear();
    Origins.clear();
    Unusual.clear();
}

TPageContextPool::TPageContextPool(TBrowserSettings settings) : FSettings(std::move(settings)) {
    FWorkers.setMaxThreadCount(std::max(1, FSettings.MaxSessions));
    const int browsers = FSettings.Browsers > 0
                             ? FSettings.Browsers
                             : std::max(1, (FSettings.MaxSessions + FSlotsPerBrowser - 1) / FSlotsPerBrowser);
    for (int i = 0; i < browsers; ++i)
        FBrowsers.push_back(std::make_unique<TBrowserEntry>());
    if (::geteuid() == 0) {
        // Chromium refuses its sandbox to root: routine for a service run as root, no error.
        FNoSandbox = true;
        DebugLog(QStringLiteral("TPageContextPool"), QStringLiteral("Create"),
                 QStringLiteral("Running as root: Chromium starts without its sandbox"));
    }
}

std::shared_ptr<TDevToolsBrowser> TPageContextPool::EnsureBrowser(TBrowserEntry& entry, QString& error) {
    std::lock_guard<std::mutex> g(entry.StartLock);
    if (entry.Browser && entry.Browser->Alive())
        return entry.Browser;
    entry.Browser.reset(); // pages still holding the ended browser let it go when they end
    {
        std::lock_guard<std::mutex> l(FLock);
        if (FClosing) {
            error = QStringLiteral("the service is ending");
            return nullptr;
        }
    }
    if (MonotonicMs() - entry.LastFailedStartMs < RestartPauseMs) {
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
        entry.LastFailedStartMs = MonotonicMs();
        ErrorLog(QStringLiteral("TPageContextPool.EnsureBrowser"), error);
        return nullptr;
    }
    {
        // A browser started while the service ends is not kept.
        std::lock_guard<std::mutex> l(FLock);
        if (FClosing) {
            error = QStringLiteral("the service is ending");
            browser->Close();
            return nullptr;
        }
        entry.Browser = browser;
    }
    return browser;
}

int TPageContextPool::ChooseBrowser() const {
    int best = 0;
    int bestLevel = 0;
    const qint64 now = MonotonicMs();
    for (int i = 0; i < int(FBrowsers.size()); ++i) {
        const TBrowserEntry& entry = *FBrowsers[size_t(i)];
        const bool pausing = now - entry.LastFailedStartMs.load() < RestartPauseMs;
        const int level = entry.Slots.load() / FSlotsPerBrowser + (pausing ? 1000 : 0);
        if (i == 0 || level < bestLevel) {
            best = i;
            bestLevel = level;
        }
    }
    return best;
}

std::unique_ptr<TPageContext> TPageContextPool::MakeContext(QString& error) {
    auto context = std::make_unique<TPageContext>();
    {
        std::lock_guard<std::mutex> g(FLock);
        context->BrowserIndex = ChooseBrowser();
        ++FBrowsers[size_t(context->BrowserIndex)]->Slots;
    }
    TBrowserEntry& entry = *FBrowsers[size_t(context->BrowserIndex)];
    context->Counted = std::shared_ptr<void>(nullptr, [&entry](void*) { --entry.Slots; });
    std::shared_ptr<TDevToolsBrowser> browser = EnsureBrowser(entry, error);
    if (!browser)
        return nullptr;
    context->Browser = browser;
    const auto fail = [&](const QString& step, const TCdpAnswer& a) {
        error = QStringLiteral("%1: %2").arg(step, a.Error);
        Dispose(std::move(context));
        return nullptr;
    };
    TCdpAnswer a = browser->AwaitWhileAnswering(browser->Start(QStringLiteral("Target.createBrowserContext"),
                                                               {{QStringLiteral("disposeOnDetach"), false}}),
                                                SetupTimeoutMs);
    context->ContextId = a.Result.value(QStringLiteral("browserContextId")).toString();
    if (!a.Ok || context->ContextId.isEmpty())
        return fail(QStringLiteral("no browser context"), a);
    // Commands that do not depend on each other's answers go out together: each round trip
    // waits for the browser's busy main thread.
    const TDevToolsBrowser::TTicket downloads =
        browser->Start(QStringLiteral("Browser.setDownloadBehavior"),
                       {{QStringLiteral("behavior"), QStringLiteral("deny")},
                        {QStringLiteral("browserContextId"), context->ContextId}});
    a = browser->AwaitWhileAnswering(browser->Start(QStringLiteral("Target.createTarget"),
                                                    {{QStringLiteral("url"), QStringLiteral("about:blank")},
                                                     {QStringLiteral("browserContextId"), context->ContextId},
                                                     {QStringLiteral("width"), context->Width},
                                                     {QStringLiteral("height"), context->Height}}),
                                     SetupTimeoutMs);
    browser->AwaitWhileAnswering(downloads, SetupTimeoutMs);
    context->TargetId = a.Result.value(QStringLiteral("targetId")).toString();
    if (!a.Ok || context->TargetId.isEmpty())
        return fail(QStringLiteral("no tab"), a);
    a = browser->AwaitWhileAnswering(
        browser->Start(QStringLiteral("Target.attachToTarget"),
                       {{QStringLiteral("targetId"), context->TargetId}, {QStringLiteral("flatten"), true}}),
        SetupTimeoutMs);
    context->SessionId = a.Result.value(QStringLiteral("sessionId")).toString();
    if (!a.Ok || context->SessionId.isEmpty())
        return fail(QStringLiteral("no session"), a);
    context->Events = browser->Subscribe(context->SessionId);
    context->Trail = std::make_shared<TPageTrail>();
    context->Events->Watch([trail = context->Trail](const TCdpEvent& event) { return trail->Note(event); });
    const QString& sid = context->SessionId;
    // The viewport in CSS pixels at scale 1, so the screenshot is exactly that large.
    const std::pair<QString, QJsonObject> setup[] = {
        {QStringLiteral("Page.enable"), {}},
        {QStringLiteral("Page.setLifecycleEventsEnabled"), {{QStringLiteral("enabled"), true}}},
        // The page's requests, to know whether one is still open once it is left; their bodies are
        // not kept.
        {QStringLiteral("Network.enable"),
         {{QStringLiteral("maxTotalBufferSize"), 0},
          {QStringLiteral("maxResourceBufferSize"), 0},
          {QStringLiteral("maxPostDataSize"), 0}}},
        {QStringLiteral("Emulation.setDeviceMetricsOverride"),
         {{QStringLiteral("width"), context->Width},
          {QStringLiteral("height"), context->Height},
          {QStringLiteral("deviceScaleFactor"), 1},
          {QStringLiteral("mobile"), false}}}};
    std::vector<TDevToolsBrowser::TTicket> tickets;
    for (const auto& [method, params] : setup)
        tickets.push_back(browser->Start(method, params, sid));
    // Every ticket is awaited, also after a failure, so that no answer is left waiting.
    QString failedStep;
    TCdpAnswer failed;
    for (size_t i = 0; i < tickets.size(); ++i) {
        a = browser->AwaitWhileAnswering(tickets[i], SetupTimeoutMs);
        if (!a.Ok && failedStep.isEmpty()) {
            failedStep = setup[i].first;
            failed = a;
        }
    }
    if (!failedStep.isEmpty())
        return fail(failedStep, failed);
    return context;
}

TDevToolsBrowser::TTicket TPageContextPool::StartDispose(TPageContext& context) {
    TDevToolsBrowser& browser = *context.Browser;
    if (!context.SessionId.isEmpty())
        browser.Unsubscribe(context.SessionId);
    if (context.ContextId.isEmpty() || !browser.Alive())
        return nullptr;
    // Closes its tab and every window the page opened, and drops its cookies, storage, cache
    // and connections; requests still under way end with it.
    return browser.Start(QStringLiteral("Target.disposeBrowserContext"),
                         {{QStringLiteral("browserContextId"), context.ContextId}});
}

bool TPageContextPool::OthersInContext(TPageContext& context, QString& reason) {
    const TCdpAnswer a = context.Browser->Call(QStringLiteral("Target.getTargets"), {}, {}, ClearTimeoutMs);
    if (!a.Ok) {
        reason = QStringLiteral("the targets could not be listed: %1").arg(a.Error);
        return true;
    }
    for (const QJsonValue& value : a.Result.value(QStringLiteral("targetInfos")).toArray()) {
        const QJsonObject info = value.toObject();
        if (info.value(QStringLiteral("browserContextId")).toString() == context.ContextId &&
            info.value(QStringLiteral("targetId")).toString() != context.TargetId) {
            reason = QStringLiteral("the page left a %1 behind")
                         .arg(info.value(QStringLiteral("type")).toString());
            return true;
        }
    }
    return false;
}

bool TPageContextPool::ClearForNextPage(TPageContext& context, QString& reason) {
    TDevToolsBrowser& browser = *context.Browser;
    TPageTrail& trail = *context.Trail;
    const QString& sid = context.SessionId;
    const auto unusual = [&trail] {
        std::lock_guard<std::mutex> g(trail.Lock);
        return trail.Unusual;
    };
    reason = unusual();
    if (!reason.isEmpty() || OthersInContext(context, reason))
        return false;
    // Leaving ends the page's scripts, its pending requests (except those meant to outlive it)
    // and its handlers that run while it is left.
    const TCdpAnswer left =
        browser.Call(QStringLiteral("Page.navigate"),
                     {{QStringLiteral("url"), QStringLiteral("about:blank")}}, sid, ClearTimeoutMs);
    const QString navigationError = left.Result.value(QStringLiteral("errorText")).toString();
    if (!left.Ok || !navigationError.isEmpty()) {
        reason = QStringLiteral("the page could not be left: %1").arg(left.Ok ? navigationError : left.Error);
        return false;
    }
    const std::atomic<bool> never{false};
    QString error;
    if (!WaitForPageLoad(context, left.Result.value(QStringLiteral("frameId")).toString(),
                         left.Result.value(QStringLiteral("loaderId")).toString(), ClearTimeoutMs, never,
                         error)) {
        reason = QStringLiteral("the page could not be left: %1").arg(error);
        return false;
    }
    std::set<QString> origins;
    {
        std::lock_guard<std::mutex> g(trail.Lock);
        // An answer still to come could set a cookie after the clearing. A request the leaving
        // cancelled is not told apart from one that outlives the page: either counts as open.
        reason = !trail.Unusual.isEmpty()      ? trail.Unusual
                 : !trail.OpenRequests.empty() ? QStringLiteral("a request of the page is still open (%1)")
                                                     .arg(trail.OpenRequests.begin()->second.left(200))
                                               : QString();
        origins = trail.Origins;
    }
    if (!reason.isEmpty() || OthersInContext(context, reason))
        return false;
    // Independent commands go out together; those of the tab run in this order.
    std::vector<TDevToolsBrowser::TTicket> tickets{
        browser.Start(QStringLiteral("Storage.clearCookies"),
                      {{QStringLiteral("browserContextId"), context.ContextId}}),
        browser.Start(QStringLiteral("Network.clearBrowserCache"), {}, sid),
        // Switching the cache off and on again also empties the renderer's own copies of what
        // the page loaded.
        browser.Start(QStringLiteral("Network.setCacheDisabled"), {{QStringLiteral("cacheDisabled"), true}},
                      sid),
        browser.Start(QStringLiteral("Network.setCacheDisabled"), {{QStringLiteral("cacheDisabled"), false}},
                      sid),
        browser.Start(QStringLiteral("Page.resetNavigationHistory"), {}, sid),
        browser.Start(QStringLiteral("Runtime.evaluate"),
                      {{QStringLiteral("expression"), QStringLiteral("window.name = ''")}}, sid)};
    for (const QString& origin : origins)
        if (origin.startsWith(QLatin1String("http://")) || origin.startsWith(QLatin1String("https://")))
            tickets.push_back(browser.Start(
                QStringLiteral("Storage.clearDataForOrigin"),
                {{QStringLiteral("origin"), origin}, {QStringLiteral("storageTypes"), QStringLiteral("all")}},
                sid));
    for (const TDevToolsBrowser::TTicket& ticket : tickets) {
        const TCdpAnswer a = browser.Await(ticket, ClearTimeoutMs);
        if (!a.Ok && reason.isEmpty())
            reason = QStringLiteral("%1 failed: %2").arg(ticket->Method, a.Error);
    }
    if (!reason.isEmpty())
        return false;
    reason = unusual();
    return reason.isEmpty();
}

void TPageContextPool::Dispose(std::unique_ptr<TPageContext> context) {
    if (!context || !context->Browser)
        return;
    const TDevToolsBrowser::TTicket ticket = StartDispose(*context);
    if (!ticket)
        return;
    const TCdpAnswer a = context->Browser->Await(ticket, SetupTimeoutMs);
    if (!a.Ok && context->Browser->Alive())
        ErrorLog(QStringLiteral("TPageContextPool.Dispose"), a.Error);
}

std::unique_ptr<TPageContext> TPageContextPool::LendLocked(std::unique_ptr<TPageContext> context) {
    ++FLent;
    ++FBrowsers[size_t(context->BrowserIndex)]->Lent;
    FLastUseMs = MonotonicMs();
    context->Events->Discard();
    context->Trail->Reset();
    ++context->Served;
    return context;
}

std::unique_ptr<TPageContext> TPageContextPool::Acquire(const std::atomic<bool>& cancelled, QString& error) {
    const qint64 deadline = MonotonicMs() + BrowserWaitMs;
    for (;;) {
        std::unique_ptr<TPageContext> context = AcquireOnce(cancelled, error);
        if (context) {
            error.clear(); // what went wrong on the way no longer counts
            TopUp();
        }
        if (context || cancelled)
            return context;
        std::unique_lock<std::mutex> g(FLock);
        if (FClosing || MonotonicMs() >= deadline)
            return nullptr;
        // The browser did not start: it is tried again once its pause is over.
        FChanged.wait_for(g, std::chrono::milliseconds(250));
    }
}

std::unique_ptr<TPageContext> TPageContextPool::AcquireOnce(const std::atomic<bool>& cancelled,
                                                            QString& error) {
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
                // A slot of the browser with the fewest pages in it; of those the most recently
                // made.
                auto chosen = FIdle.end();
                for (auto it = FIdle.end(); it != FIdle.begin();) {
                    --it;
                    if (chosen == FIdle.end() || FBrowsers[size_t((*it)->BrowserIndex)]->Lent <
                                                     FBrowsers[size_t((*chosen)->BrowserIndex)]->Lent)
                        chosen = it;
                }
                std::unique_ptr<TPageContext> context = std::move(*chosen);
                FIdle.erase(chosen);
                return LendLocked(std::move(context));
            }
            // A used slot's replacement or a spare is on its way already.
            if (FLent < FSettings.MaxSessions && TotalLocked() < FSettings.MaxSessions + Spares() &&
                FRenewing == 0 && FPrefilling == 0) {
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

void TPageContextPool::Release(std::unique_ptr<TPageContext> context, bool browserHung, bool clearable) {
    if (!context)
        return;
    if (browserHung && context->Browser->Alive()) {
        ErrorLog(QStringLiteral("TPageContextPool.Release"),
                 QStringLiteral("The browser does not answer; it is ended and started again"));
        {
            TBrowserEntry& entry = *FBrowsers[size_t(context->BrowserIndex)];
            std::lock_guard<std::mutex> b(entry.StartLock);
            if (entry.Browser == context->Browser)
                entry.Browser.reset();
        }
        context->Browser->Close();
    }
    bool renewing = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        --FLent;
        --FBrowsers[size_t(context->BrowserIndex)]->Lent;
        FLastUseMs = MonotonicMs();
        renewing = !FClosing && context->Browser->Alive();
        if (renewing)
            ++FRenewing;
    }
    if (!renewing) {
        FChanged.notify_all();
        Dispose(std::move(context));
        return;
    }
    TPageContext* slot = context.release(); // owned by the task below
    FWorkers.start([this, slot, clearable] {
        std::unique_ptr<TPageContext> used(slot);
        const qint64 started = MonotonicMs();
        static const bool logTimes = qEnvironmentVariableIntValue("QUARN_RENDER_TIMINGS") == 1;
        QString reason = !clearable                        ? QStringLiteral("the page did not end well")
                         : used->Served >= MaxPagesPerSlot ? QStringLiteral("the slot served its pages")
                                                           : QString();
        if (reason.isEmpty() && ClearForNextPage(*used, reason)) {
            if (logTimes)
                EventLog(QStringLiteral("slot timing|clear=%1|kept=1").arg(MonotonicMs() - started));
            AddIdle(std::move(used), FRenewing);
            return;
        }
        // The used context goes while its replacement is made: the commands do not depend on
        // each other.
        const TDevToolsBrowser::TTicket disposing = StartDispose(*used);
        QString error;
        bool closing = false;
        {
            std::lock_guard<std::mutex> g(FLock);
            closing = FClosing;
        }
        std::unique_ptr<TPageContext> fresh = closing ? nullptr : MakeContext(error);
        if (!fresh && !closing) {
            // The service may have begun to end while the slot was made: its browsers end one by one.
            std::lock_guard<std::mutex> g(FLock);
            closing = FClosing;
        }
        if (!closing && !fresh && used->Browser->Alive())
            ErrorLog(QStringLiteral("TPageContextPool.Release"),
                     QStringLiteral("No new render slot in place of a used one: %1").arg(error));
        if (disposing) {
            const TCdpAnswer a = used->Browser->Await(disposing, SetupTimeoutMs);
            if (!a.Ok && used->Browser->Alive())
                ErrorLog(QStringLiteral("TPageContextPool.Release"),
                         QStringLiteral("A used render slot could not be thrown away: %1").arg(a.Error));
        }
        if (logTimes && fresh)
            EventLog(QStringLiteral("slot timing|clear=%1|kept=0|why=%2")
                         .arg(MonotonicMs() - started)
                         .arg(QString(reason).replace(QLatin1Char('|'), QLatin1Char(' '))));
        AddIdle(std::move(fresh), FRenewing);
    });
}

void TPageContextPool::AddIdle(std::unique_ptr<TPageContext> context, int& making) {
    std::unique_ptr<TPageContext> unused;
    {
        std::lock_guard<std::mutex> g(FLock);
        --making;
        if (context && !FClosing && context->Browser->Alive())
            FIdle.push_back(std::move(context));
        else
            unused = std::move(context);
    }
    FChanged.notify_all();
    Dispose(std::move(unused));
}

int TPageContextPool::Spares() const {
    return (FSettings.MaxSessions + 1) / 2;
}

int TPageContextPool::TotalLocked() const {
    return FLent + int(FIdle.size()) + FPreparing + FRenewing + FPrefilling;
}

void TPageContextPool::TopUp() {
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            if (FClosing || int(FIdle.size()) + FPrefilling >= Spares() ||
                TotalLocked() >= FSettings.MaxSessions + Spares())
                return;
            ++FPrefilling;
        }
        FWorkers.start([this] {
            QString error;
            std::unique_ptr<TPageContext> fresh = MakeContext(error);
            AddIdle(std::move(fresh), FPrefilling);
        });
    }
}

void TPageContextPool::CloseIdle(qint64 idleMs) {
    std::vector<std::unique_ptr<TPageContext>> closing;
    std::vector<std::shared_ptr<TDevToolsBrowser>> browsers;
    {
        std::vector<std::unique_lock<std::mutex>> starts;
        for (const auto& entry : FBrowsers)
            starts.emplace_back(entry->StartLock);
        std::lock_guard<std::mutex> g(FLock);
        if (FClosing || FLent > 0 || FPreparing > 0 || FRenewing > 0 || FPrefilling > 0 ||
            MonotonicMs() - FLastUseMs <= idleMs)
            return;
        // Nothing uses the browsers: they end, with every slot in them, until the next page.
        closing.swap(FIdle);
        for (const auto& entry : FBrowsers)
            if (entry->Browser)
                browsers.push_back(std::move(entry->Browser));
    }
    for (const auto& browser : browsers)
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
    std::vector<std::shared_ptr<TDevToolsBrowser>> browsers;
    for (const auto& entry : FBrowsers) {
        std::lock_guard<std::mutex> b(entry->StartLock);
        if (entry->Browser)
            browsers.push_back(std::move(entry->Browser));
    }
    // Every command still waiting on a browser fails at once.
    for (const auto& browser : browsers)
        browser->Close();
    FWorkers.waitForDone();
    closing.clear();
}

int TPageContextPool::ContextCount() const {
    std::lock_guard<std::mutex> g(FLock);
    return TotalLocked();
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
