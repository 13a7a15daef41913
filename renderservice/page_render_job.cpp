#include "renderservice/page_render_job.h"

#include "common/base/logger.h"
#include "renderservice/http_fetch.h"
#include "renderservice/page_context_pool.h"
#include "renderservice/protocol/render_address_rules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

// Reads what the page says about itself. The first link whose rel holds the word "icon"
// (icon, shortcut icon) names the icon; its href property is already absolute.
const char* const FactsScript = R"JS((function () {
var m = document.querySelector('meta[name="description" i]');
var icon = '';
var links = document.querySelectorAll('link[rel][href]');
for (var i = 0; i < links.length; i++) {
  var rel = (links[i].getAttribute('rel') || '').toLowerCase().split(/\s+/);
  if (rel.indexOf('icon') >= 0) { icon = links[i].href; break; }
}
if (icon.length > 8192) icon = '';
var cut = function (s) { return String(s || '').slice(0, 65536); };
return {title: cut(document.title), description: cut(m ? m.getAttribute('content') : ''),
        icon: icon, url: cut(location.href)};
})()
)JS";

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

QString Capped(const QString& s) {
    return s.size() > TPageRenderJob::MaxTextChars ? s.left(TPageRenderJob::MaxTextChars) : s;
}

} // namespace

TPageFacts PageFactsFromScript(const QJsonValue& value) {
    const QJsonObject o = value.toObject();
    TPageFacts f;
    f.Title = Capped(o.value(QStringLiteral("title")).toString());
    f.Description = Capped(o.value(QStringLiteral("description")).toString());
    f.IconUrl = o.value(QStringLiteral("icon")).toString();
    f.FinalUrl = o.value(QStringLiteral("url")).toString();
    return f;
}

QString IconAddressFor(const TPageFacts& facts) {
    if (!IsWebAddress(facts.FinalUrl))
        return {};
    if (IsWebAddress(facts.IconUrl))
        return facts.IconUrl;
    return QUrl(facts.FinalUrl).resolved(QUrl(QStringLiteral("/favicon.ico"))).toString();
}

TPageRenderJob::TPageRenderJob(QString url, int width, int height)
    : FUrl(std::move(url)), FWidth(width >= 200 && width <= 4096 ? width : 1024),
      FHeight(height >= 200 && height <= 4096 ? height : 1024) {}

void TPageRenderJob::Fail(const QString& reason) {
    if (!FCancelled && IsWebAddress(FUrl))
        ErrorLog(QStringLiteral("TPageRenderJob.Run"),
                 QStringLiteral("%1 was not rendered: %2").arg(FUrl, reason));
    FState.store(-1, std::memory_order_release);
}

void TPageRenderJob::Run(TPageContextPool& pool) {
    try {
        if (!IsWebAddress(FUrl)) {
            Fail(QStringLiteral("not an http or https address"));
            return;
        }
        const QList<int> managerPorts = pool.Settings().ManagerPorts;
        const QString refusal = RenderAddress::RefusalFor(FUrl, managerPorts);
        if (!refusal.isEmpty()) {
            Fail(QStringLiteral("the address is %1").arg(refusal));
            return;
        }
        QString error;
        const qint64 started = MonotonicMs();
        std::unique_ptr<TPageContext> context = pool.Acquire(FCancelled, error);
        FTimes.Context = MonotonicMs() - started;
        if (!context) {
            FServiceFailed.store(!FCancelled, std::memory_order_release);
            Fail(QStringLiteral("no browser: %1").arg(error));
            return;
        }
        error.clear();
        const bool ok = Capture(*context, pool.Settings(), error);
        static const bool logTimes = qEnvironmentVariableIntValue("QUARN_RENDER_TIMINGS") == 1;
        if (logTimes && ok)
            EventLog(QStringLiteral("page timing|context=%1|load=%2|facts=%3|screenshot=%4|icon=%5")
                         .arg(FTimes.Context)
                         .arg(FTimes.Load)
                         .arg(FTimes.Facts)
                         .arg(FTimes.Screenshot)
                         .arg(FTimes.Icon));
        // The client may read the results while the page's context is thrown away.
        if (ok) {
            FState.store(2, std::memory_order_release);
        } else {
            FServiceFailed.store(!FCancelled && (FBrowserHung || !context->Browser->Alive()),
                                 std::memory_order_release);
            Fail(error);
        }
        // Only a page that rendered completely leaves its slot to be cleared for the next page.
        pool.Release(std::move(context), FBrowserHung, ok && !FCancelled);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TPageRenderJob.Run"), e);
        Fail(QString::fromLocal8Bit(e.what()));
    }
}

bool TPageRenderJob::Capture(TPageContext& context, const TBrowserSettings& settings, QString& error) {
    const QList<int>& managerPorts = settings.ManagerPorts;
    const int pageLoadTimeoutMs = settings.PageLoadTimeoutMs;
    const int commandTimeoutMs = settings.CommandTimeoutMs;
    TDevToolsBrowser& devtools = *context.Browser;
    // Every command of the page. One without an answer while the page sent nothing for the limit
    // fails the page; the browser counts as hung only when it does not answer a command of its own
    // either (then it is ended and started again). Commands of the page still in flight after that
    // are given up at once: the page's slot goes within the limit of its first unanswered command.
    struct {
        TDevToolsBrowser& Browser;
        bool& Hung;
        bool GivenUp = false;
        TCdpAnswer Call(const QString& method, const QJsonObject& params, const QString& sessionId,
                        int timeoutMs) {
            return Await(Browser.Start(method, params, sessionId), timeoutMs);
        }
        // A busy machine makes the page slow, not silent: only a page that sends nothing for the
        // whole limit counts as without answer.
        TCdpAnswer Await(const TDevToolsBrowser::TTicket& ticket, int timeoutMs) {
            if (GivenUp)
                return Browser.Await(ticket, 0);
            TCdpAnswer a = Browser.AwaitWhileAnswering(ticket, timeoutMs);
            GivenUp = a.TimedOut;
            Hung = Hung || (a.TimedOut && !a.PageOnly);
            return a;
        }
    } browser{devtools, FBrowserHung};
    const QString& sid = context.SessionId;
    if (FWidth != context.Width || FHeight != context.Height) {
        const TCdpAnswer a = browser.Call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                                          {{QStringLiteral("width"), FWidth},
                                           {QStringLiteral("height"), FHeight},
                                           {QStringLiteral("deviceScaleFactor"), 1},
                                           {QStringLiteral("mobile"), false}},
                                          sid, commandTimeoutMs);
        if (!a.Ok) {
            error = a.Error;
            return false;
        }
        context.Width = FWidth;
        context.Height = FHeight;
    }
    if (FCancelled)
        return false;
    const qint64 started = MonotonicMs();
    // The navigation answers once the page's response has come; a server that keeps it waiting
    // uses up the page's load limit (a slow page, not a hung browser).
    TCdpAnswer a = devtools.Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), FUrl}}, sid,
                                 pageLoadTimeoutMs);
    if (!a.Ok) {
        error = a.TimedOut ? QStringLiteral("the page did not load within %1 ms").arg(pageLoadTimeoutMs)
                           : a.Error;
        return false;
    }
    const QString navigationError = a.Result.value(QStringLiteral("errorText")).toString();
    if (!navigationError.isEmpty()) {
        error = navigationError;
        return false;
    }
    if (a.Result.value(QStringLiteral("isDownload")).toBool()) {
        error = QStringLiteral("the address is a download, not a page");
        return false;
    }
    const QString frameId = a.Result.value(QStringLiteral("frameId")).toString();
    const QString loaderId = a.Result.value(QStringLiteral("loaderId")).toString();
    if (!WaitForPageLoad(context, frameId, loaderId,
                         int(qMax<qint64>(1, pageLoadTimeoutMs - (MonotonicMs() - started))), FCancelled,
                         error))
        return false;
    qint64 step = MonotonicMs();
    FTimes.Load = step - started;
    if (FCancelled)
        return false;
    // The facts and the screenshot are asked for at once; the icon is fetched while the browser
    // draws the screenshot.
    const TDevToolsBrowser::TTicket factsTicket =
        devtools.Start(QStringLiteral("Runtime.evaluate"),
                       {{QStringLiteral("expression"), QString::fromUtf8(FactsScript)},
                        {QStringLiteral("returnByValue"), true},
                        {QStringLiteral("timeout"), 10000}},
                       sid);
    const TDevToolsBrowser::TTicket screenshotTicket = devtools.Start(
        QStringLiteral("Page.captureScreenshot"),
        {{QStringLiteral("format"), QStringLiteral("png")},
         {QStringLiteral("captureBeyondViewport"), false},
         // The fastest PNG compression: the picture is decoded by the client and never kept as sent.
         {QStringLiteral("optimizeForSpeed"), true}},
        sid);
    a = browser.Await(factsTicket, commandTimeoutMs);
    FTimes.Facts = MonotonicMs() - step;
    TPageFacts facts;
    if (!a.Ok || a.Result.contains(QStringLiteral("exceptionDetails")))
        error = a.Ok ? QStringLiteral("the page's facts could not be read") : a.Error;
    else
        facts = PageFactsFromScript(
            a.Result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")));
    // A redirect may not leave the web.
    if (error.isEmpty() && !IsWebAddress(facts.FinalUrl))
        error = QStringLiteral("the page ended at a non-web address");

    QByteArray icon;
    const QString iconUrl = error.isEmpty() && !FCancelled ? IconAddressFor(facts) : QString();
    const qint64 iconStart = MonotonicMs();
    if (!iconUrl.isEmpty()) {
        THttpRequest request;
        request.Url = iconUrl;
        request.TimeoutMs = 10000;
        request.MaxBodyBytes = MaxIconBytes;
        request.FollowRedirects = true;
        request.RefusedPorts = managerPorts;
        const THttpResult r = HttpRequest(request);
        if (r.Ok && r.Status == 200)
            icon = r.Body;
    }
    FTimes.Icon = MonotonicMs() - iconStart;

    // Always awaited, so that no answer is left waiting for nobody.
    a = browser.Await(screenshotTicket, commandTimeoutMs);
    FTimes.Screenshot = MonotonicMs() - step;
    if (!error.isEmpty())
        return false;
    QByteArray image;
    if (a.Ok) {
        const QString data = a.Result.value(QStringLiteral("data")).toString();
        if (data.size() <= qsizetype(MaxImageBytes) * 4 / 3 + 8)
            image = QByteArray::fromBase64(data.toLatin1());
    }
    if (!a.Ok || image.isEmpty() || image.size() > MaxImageBytes || !image.startsWith(PngSignature)) {
        error = a.Ok
                    ? QStringLiteral("the screenshot is not a PNG picture within %1 bytes").arg(MaxImageBytes)
                    : a.Error;
        return false;
    }
    if (FCancelled)
        return false;

    std::lock_guard<std::mutex> g(FLock);
    FFacts = std::move(facts);
    FImage = std::move(image);
    FIcon = std::move(icon);
    return true;
}

QString TPageRenderJob::Title() const {
    std::lock_guard<std::mutex> g(FLock);
    return FFacts.Title;
}

QString TPageRenderJob::Description() const {
    std::lock_guard<std::mutex> g(FLock);
    return FFacts.Description;
}

bool TPageRenderJob::HasIcon() const {
    std::lock_guard<std::mutex> g(FLock);
    return !FIcon.isEmpty();
}

QByteArray TPageRenderJob::Icon() const {
    std::lock_guard<std::mutex> g(FLock);
    return FIcon;
}

bool TPageRenderJob::HasImage() const {
    std::lock_guard<std::mutex> g(FLock);
    return !FImage.isEmpty();
}

QByteArray TPageRenderJob::Image() const {
    std::lock_guard<std::mutex> g(FLock);
    return FImage;
}
