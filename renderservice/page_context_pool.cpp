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

constexpr int SetupTimeoutMs = 60000; // generous: a busy machine starts renderers slowly
constexpr int RestartPauseMs = 5000;  // a browser that failed to start is not tried again at once
// How long a page waits for a browser that does not start (or ends while its slot is made)
// before it gives up.
constexpr int BrowserWaitMs = 60000;

std::once_flag gSandboxNotice;

void NoteNoSandbox(const QString& why) {
    std::call_once(gSandboxNotice, [&] { ErrorLog(QStringLiteral("TPageContextPool.EnsureBrowser"), why); });
}

} // namespace

TPageContextPool::TPageContextPool(TBrowserSettings settings) : FSettings(std::move(settings)) {
    FWorkers.setMaxThreadCount(std::max(1, FSettings.MaxSessions));
    const int browsers = FSettings.Browsers > 0
                             ? FSettings.Browsers
                             : std::max(1, (FSettings.MaxSessions + FSlotsPerBrowser - 1) / FSlotsPerBrowser);
    for (int i = 0; i < browsers; ++i)
        FBrowsers.push_back(std::make_unique<TBrowserEntry>());
    if (::geteuid() == 0) {
        FNoSandbox = true;
        NoteNoSandbox(QStringLiteral("Running as root: Chromium starts without its sandbox"));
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
    TCdpAnswer a = browser->Call(QStringLiteral("Target.createBrowserContext"),
                                 {{QStringLiteral("disposeOnDetach"), false}}, {}, SetupTimeoutMs);
    context->ContextId = a.Result.value(QStringLiteral("browserContextId")).toString();
    if (!a.Ok || context->ContextId.isEmpty())
        return fail(QStringLiteral("no browser context"), a);
    // Commands that do not depend on each other's answers go out together: each round trip
    // waits for the browser's busy main thread.
    const TDevToolsBrowser::TTicket downloads =
        browser->Start(QStringLiteral("Browser.setDownloadBehavior"),
                       {{QStringLiteral("behavior"), QStringLiteral("deny")},
                        {QStringLiteral("browserContextId"), context->ContextId}});
    a = browser->Call(QStringLiteral("Target.createTarget"),
                      {{QStringLiteral("url"), QStringLiteral("about:blank")},
                       {QStringLiteral("browserContextId"), context->ContextId},
                       {QStringLiteral("width"), context->Width},
                       {QStringLiteral("height"), context->Height}},
                      {}, SetupTimeoutMs);
    browser->Await(downloads, SetupTimeoutMs);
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
    // The viewport in CSS pixels at scale 1, so the screenshot is exactly that large.
    const std::pair<QString, QJsonObject> setup[] = {
        {QStringLiteral("Page.enable"), {}},
        {QStringLiteral("Page.setLifecycleEventsEnabled"), {{QStringLiteral("enabled"), true}}},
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
        a = browser->Await(tickets[i], SetupTimeoutMs);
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

void TPageContextPool::Release(std::unique_ptr<TPageContext> context, bool browserHung) {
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
    FWorkers.start([this, slot] {
        std::unique_ptr<TPageContext> used(slot);
        const qint64 started = MonotonicMs();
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
        static const bool logTimes = qEnvironmentVariableIntValue("QUARN_RENDER_TIMINGS") == 1;
        if (logTimes && fresh)
            EventLog(QStringLiteral("slot timing|clear=%1").arg(MonotonicMs() - started));
        std::unique_ptr<TPageContext> unused;
        {
            std::lock_guard<std::mutex> g(FLock);
            --FRenewing;
            if (fresh && !FClosing && fresh->Browser->Alive())
                FIdle.push_back(std::move(fresh));
            else
                unused = std::move(fresh);
        }
        FChanged.notify_all();
        Dispose(std::move(unused));
    });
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
            std::unique_ptr<TPageContext> unused;
            {
                std::lock_guard<std::mutex> g(FLock);
                --FPrefilling;
                if (fresh && !FClosing && fresh->Browser->Alive())
                    FIdle.push_back(std::move(fresh));
                else
                    unused = std::move(fresh);
            }
            FChanged.notify_all();
            Dispose(std::move(unused));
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
