#include "renderservice/page_render_job.h"

#include "common/base/logger.h"
#include "renderservice/http_fetch.h"
#include "renderservice/web_driver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

// Reads what the page says about itself. The first link whose rel holds the word "icon"
// (icon, shortcut icon) names the icon; its href property is already absolute.
const char* const FactsScript = R"JS(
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

void TPageRenderJob::Run(TBrowserSessionPool& pool) {
    try {
        if (!IsWebAddress(FUrl)) {
            Fail(QStringLiteral("not an http or https address"));
            return;
        }
        QString error;
        auto session = pool.Acquire(FCancelled, error);
        if (!session) {
            Fail(QStringLiteral("no browser: %1").arg(error));
            return;
        }
        bool healthy = true;
        bool loaded = false;
        const bool ok = Capture(*session, healthy, loaded, error);
        // The client may read the results while the browser is made ready for the next page.
        if (ok)
            FState.store(2, std::memory_order_release);
        else
            Fail(error);
        if (loaded && healthy)
            CleanUp(*session, healthy);
        pool.Release(std::move(session), healthy);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TPageRenderJob.Run"), QString::fromLocal8Bit(e.what()));
        Fail(QString::fromLocal8Bit(e.what()));
    }
}

void TPageRenderJob::CleanUp(TBrowserSession& session, bool& healthy) {
    // The next page starts clean: no cookies of this one, an empty document.
    session.Command(QStringLiteral("POST"), QStringLiteral("/goog/cdp/execute"),
                    {{QStringLiteral("cmd"), QStringLiteral("Network.clearBrowserCookies")},
                     {QStringLiteral("params"), QJsonObject()}},
                    CommandTimeoutMs);
    const TDriverAnswer blank =
        session.Command(QStringLiteral("POST"), QStringLiteral("/url"),
                        {{QStringLiteral("url"), QStringLiteral("about:blank")}}, CommandTimeoutMs);
    if (!blank.Ok)
        healthy = false;
}

bool TPageRenderJob::Capture(TBrowserSession& session, bool& healthy, bool& loaded, QString& error) {
    const auto post = QStringLiteral("POST");
    // The viewport in CSS pixels at scale 1, so the screenshot is exactly that wide.
    const QJsonObject metrics{{QStringLiteral("width"), FWidth},
                              {QStringLiteral("height"), FHeight},
                              {QStringLiteral("deviceScaleFactor"), 1},
                              {QStringLiteral("mobile"), false}};
    TDriverAnswer a =
        session.Command(post, QStringLiteral("/goog/cdp/execute"),
                        {{QStringLiteral("cmd"), QStringLiteral("Emulation.setDeviceMetricsOverride")},
                         {QStringLiteral("params"), metrics}},
                        CommandTimeoutMs);
    if (!a.Ok) {
        healthy = false;
        error = a.Error;
        return false;
    }
    if (FCancelled)
        return false;
    // Navigation returns once the page has loaded; the driver ends it after the page-load limit.
    a = session.Command(post, QStringLiteral("/url"), {{QStringLiteral("url"), FUrl}},
                        PageLoadTimeoutMs + CommandTimeoutMs);
    if (!a.Ok) {
        // A page still loading after its limit is left to the closing browser.
        healthy = !a.TimedOut && !a.Error.isEmpty() && a.Error.startsWith(QLatin1String("unknown error"));
        error = a.Error;
        return false;
    }
    loaded = true;
    if (FCancelled)
        return false;
    a = session.Command(
        post, QStringLiteral("/execute/sync"),
        {{QStringLiteral("script"), QString::fromUtf8(FactsScript)}, {QStringLiteral("args"), QJsonArray()}},
        CommandTimeoutMs, 4 * 1024 * 1024);
    if (!a.Ok) {
        error = a.Error;
        return false;
    }
    TPageFacts facts = PageFactsFromScript(a.Value);
    // A redirect may not leave the web.
    if (!IsWebAddress(facts.FinalUrl)) {
        error = QStringLiteral("the page ended at a non-web address");
        return false;
    }
    a = session.Command(QStringLiteral("GET"), QStringLiteral("/screenshot"), {}, CommandTimeoutMs,
                        qint64(MaxImageBytes) * 4 / 3 + 65536);
    QByteArray image;
    if (a.Ok)
        image = QByteArray::fromBase64(a.Value.toString().toLatin1());
    if (!a.Ok || image.size() > MaxImageBytes || !image.startsWith(PngSignature)) {
        error = a.Ok
                    ? QStringLiteral("the screenshot is not a PNG picture within %1 bytes").arg(MaxImageBytes)
                    : a.Error;
        return false;
    }
    if (FCancelled)
        return false;

    QByteArray icon;
    const QString iconUrl = IconAddressFor(facts);
    if (!iconUrl.isEmpty()) {
        THttpRequest request;
        request.Url = iconUrl;
        request.TimeoutMs = 10000;
        request.MaxBodyBytes = MaxIconBytes;
        request.FollowRedirects = true;
        const THttpResult r = HttpRequest(request);
        if (r.Ok && r.Status == 200)
            icon = r.Body;
    }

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
