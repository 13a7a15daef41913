#include "renderservice/page_session.h"

#include "common/base/logger.h"
#include "renderservice/http_fetch.h"
#include "renderservice/page_context_pool.h"
#include "renderservice/page_render_job.h"
#include "renderservice/protocol/render_address_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QByteArray ShotPngSignature("\x89PNG\r\n\x1a\n", 8);

} // namespace

TPageSession::TPageSession(TPageContextPool& pool) : FPool(pool) {}

bool TPageSession::PageHangsItsBrowser(const TCdpAnswer& answer) {
    // The page's own hang (a script that spins) costs only its tab, thrown away when the object
    // goes; a browser that does not answer a command of its own either is ended and started again.
    return answer.TimedOut && !FContext->Browser->BrowserAnswers();
}

TPageSession::~TPageSession() {
    if (FContext) {
        FContext->Browser->ClearRequestOverride(FContext->TargetId);
        FPool.Release(std::move(FContext), FHung);
    }
}

HRESULT TPageSession::Open(const QString& url, int width, int height) {
    std::lock_guard<std::mutex> g(FLock);
    if (FContext)
        return E_UNEXPECTED; // one page object, one tab
    QString error;
    FContext = FPool.Acquire(FCancelled, error);
    if (!FContext) {
        ErrorLog(QStringLiteral("TPageSession.Open"), QStringLiteral("no browser: %1").arg(error));
        return E_FAIL;
    }
    width = width >= 200 && width <= 4096 ? width : 1024;
    height = height >= 200 && height <= 4096 ? height : 1024;
    if (width != FContext->Width || height != FContext->Height) {
        const TCdpAnswer a = FContext->Browser->Call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                                                     {{QStringLiteral("width"), width},
                                                      {QStringLiteral("height"), height},
                                                      {QStringLiteral("deviceScaleFactor"), 1},
                                                      {QStringLiteral("mobile"), false}},
                                                     FContext->SessionId, FPool.Settings().CommandTimeoutMs);
        FHung = FHung || PageHangsItsBrowser(a);
        if (!a.Ok)
            return E_FAIL;
        FContext->Width = width;
        FContext->Height = height;
    }
    return Load(url, false, {}, {});
}

HRESULT TPageSession::Load(const QString& url, bool post, const QByteArray& body, const QString& headers) {
    if (!IsWebAddress(url))
        return E_INVALIDARG;
    const QList<int> managerPorts = FPool.Settings().ManagerPorts;
    const QString refusal = RenderAddress::RefusalFor(url, managerPorts);
    if (!refusal.isEmpty()) {
        ErrorLog(QStringLiteral("TPageSession.Load"),
                 QStringLiteral("%1 is not loaded: %2").arg(url, refusal));
        return E_INVALIDARG;
    }
    TDevToolsBrowser& browser = *FContext->Browser;
    if (post) {
        TDevToolsBrowser::TRequestOverride o;
        o.Url = url;
        o.Method = QStringLiteral("POST");
        o.PostData = body;
        // One header per line; lines end with LF CR (or any mix of CR and LF).
        for (const QString& line : QString(headers)
                                       .replace(QLatin1Char('\r'), QLatin1Char('\n'))
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon <= 0)
                return E_INVALIDARG;
            o.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        browser.OverrideNextRequest(FContext->TargetId, std::move(o));
    }
    const int timeoutMs = FPool.Settings().PageLoadTimeoutMs;
    const qint64 started = MonotonicMs();
    QString error;
    const TCdpAnswer a = browser.Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}},
                                      FContext->SessionId, timeoutMs);
    if (!a.Ok || !a.Result.value(QStringLiteral("errorText")).toString().isEmpty()) {
        browser.ClearRequestOverride(FContext->TargetId);
        ErrorLog(QStringLiteral("TPageSession.Load"),
                 QStringLiteral("%1 did not load: %2")
                     .arg(url, a.Ok ? a.Result.value(QStringLiteral("errorText")).toString() : a.Error));
        return E_FAIL;
    }
    browser.ClearRequestOverride(FContext->TargetId);
    if (!WaitForPageLoad(*FContext, a.Result.value(QStringLiteral("frameId")).toString(),
                         a.Result.value(QStringLiteral("loaderId")).toString(),
                         int(qMax<qint64>(1, timeoutMs - (MonotonicMs() - started))), FCancelled, error)) {
        ErrorLog(QStringLiteral("TPageSession.Load"), QStringLiteral("%1 did not load: %2").arg(url, error));
        return E_FAIL;
    }
    return S_OK;
}

HRESULT TPageSession::Script(const QString& expression, QString& json) {
    std::lock_guard<std::mutex> g(FLock);
    json.clear();
    if (!FContext)
        return E_UNEXPECTED;
    const TCdpAnswer a = FContext->Browser->Call(QStringLiteral("Runtime.evaluate"),
                                                 {{QStringLiteral("expression"), expression},
                                                  {QStringLiteral("returnByValue"), true},
                                                  {QStringLiteral("timeout"), 10000}},
                                                 FContext->SessionId, FPool.Settings().CommandTimeoutMs);
    FHung = FHung || PageHangsItsBrowser(a);
    if (!a.Ok || a.Result.contains(QStringLiteral("exceptionDetails")))
        return E_FAIL;
    const QJsonValue value =
        a.Result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
    json = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    if (json.size() > MaxScriptChars) {
        json.clear();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT TPageSession::Shot(int width, int height, QByteArray& png) {
    std::lock_guard<std::mutex> g(FLock);
    png.clear();
    if (!FContext)
        return E_UNEXPECTED;
    if (width <= 0 || height <= 0 || width > MaxShotSide || height > MaxShotSide)
        return E_INVALIDARG;
    const TCdpAnswer a =
        FContext->Browser->Call(QStringLiteral("Page.captureScreenshot"),
                                {{QStringLiteral("format"), QStringLiteral("png")},
                                 {QStringLiteral("captureBeyondViewport"), true},
                                 {QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), 0},
                                                                      {QStringLiteral("y"), 0},
                                                                      {QStringLiteral("width"), width},
                                                                      {QStringLiteral("height"), height},
                                                                      {QStringLiteral("scale"), 1}}}},
                                FContext->SessionId, FPool.Settings().CommandTimeoutMs);
    FHung = FHung || PageHangsItsBrowser(a);
    if (!a.Ok)
        return E_FAIL;
    const QString data = a.Result.value(QStringLiteral("data")).toString();
    if (data.size() > qsizetype(MaxShotBytes) * 4 / 3 + 8)
        return E_FAIL;
    png = QByteArray::fromBase64(data.toLatin1());
    if (png.isEmpty() || png.size() > MaxShotBytes || !png.startsWith(ShotPngSignature)) {
        png.clear();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT TPageSession::Navigate(const QString& url, const QByteArray& body, const QString& headers) {
    std::lock_guard<std::mutex> g(FLock);
    if (!FContext)
        return E_UNEXPECTED;
    if (body.size() > MaxPostBytes)
        return E_INVALIDARG;
    return Load(url, !body.isNull(), body, headers);
}
