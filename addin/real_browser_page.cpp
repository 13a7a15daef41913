#include "addin/real_browser_page.h"

#include "renderservice/client/render_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <memory>

namespace {

template <class Base> class TRefCounted : public Base {
public:
    uint32_t AddRef() override { return FRefs.Add(); }
    uint32_t Release() override {
        const uint32_t left = FRefs.Drop();
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~TRefCounted() = default;

private:
    TRefCount FRefs;
};

// The tab, shared by the browser and the pages it handed out.
using TTab = std::shared_ptr<IQRNPage>;

// Runs a script in the tab; its value, or an undefined value when the script failed.
HRESULT Evaluate(IQRNPage& tab, const QString& expression, QJsonValue& value) {
    QString json;
    const HRESULT hr = tab.Script(expression, json);
    value = QJsonValue(QJsonValue::Undefined);
    if (FAILED(hr))
        return hr;
    const QJsonArray holder = QJsonDocument::fromJson(json.toUtf8()).array();
    if (holder.isEmpty())
        return E_FAIL;
    value = holder.at(0);
    return S_OK;
}

HRESULT EvaluateText(IQRNPage& tab, const QString& expression, QString& text) {
    QJsonValue value;
    const HRESULT hr = Evaluate(tab, expression, value);
    if (FAILED(hr))
        return hr;
    if (!value.isString())
        return E_FAIL;
    text = value.toString();
    return S_OK;
}

const char* const MetricsScript = R"JS((function () {
function m(e) { return [e.clientWidth, e.clientHeight, e.scrollWidth, e.scrollHeight]; }
var b = document.body, r = {hasBody: !!b && b.nodeType === 1, hasDoc: false};
if (r.hasBody) { r.body = m(b); var p = b.parentElement; if (p) { r.hasDoc = true; r.doc = m(p); } }
return r;
})())JS";

TElementSize SizeFrom(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return {a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()};
}

class TRealPage final : public TRefCounted<IHTMLPage>, public IViewObject {
public:
    explicit TRealPage(TTab tab) : FTab(std::move(tab)) {}

    HRESULT QueryInterface(const TGUID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IHTMLPage)
            *object = static_cast<IHTMLPage*>(this);
        else if (iid == IID_IViewObject)
            *object = static_cast<IViewObject*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return TRefCounted<IHTMLPage>::AddRef(); }
    uint32_t Release() override { return TRefCounted<IHTMLPage>::Release(); }

    HRESULT GetHref(QString& href) override {
        return EvaluateText(*FTab, QStringLiteral("location.href"), href);
    }
    HRESULT GetTitle(QString& title) override {
        return EvaluateText(*FTab, QStringLiteral("document.title"), title);
    }
    HRESULT GetBodyText(QString& text) override {
        return EvaluateText(*FTab, QStringLiteral("document.body ? document.body.innerText : null"), text);
    }
    HRESULT GetRootMetrics(TPageRootMetrics& metrics) override {
        QJsonValue value;
        const HRESULT hr = Evaluate(*FTab, QString::fromUtf8(MetricsScript), value);
        if (FAILED(hr))
            return hr;
        const QJsonObject o = value.toObject();
        metrics = {};
        metrics.HasBody = o.value(QStringLiteral("hasBody")).toBool();
        metrics.Body = SizeFrom(o.value(QStringLiteral("body")));
        metrics.HasDocumentElement = o.value(QStringLiteral("hasDoc")).toBool();
        metrics.DocumentElement = SizeFrom(o.value(QStringLiteral("doc")));
        return S_OK;
    }
    HRESULT GetElementCount(int& count) override {
        QJsonValue value;
        const HRESULT hr = Evaluate(*FTab, QStringLiteral("document.all.length"), value);
        count = value.isDouble() ? value.toInt() : 0;
        return FAILED(hr) ? hr : value.isDouble() ? S_OK : E_FAIL;
    }
    HRESULT GetElementInnerHtml(int index, QString& html) override {
        return EvaluateText(
            *FTab,
            QStringLiteral("(function () { var e = document.all[%1]; return e ? e.innerHTML : null; })()")
                .arg(index),
            html);
    }
    HRESULT Draw(const QRect& bounds, QImage& target) override {
        // Only what the target holds is drawn.
        const int width = qMin(bounds.width(), target.width());
        const int height = qMin(bounds.height(), target.height());
        if (width <= 0 || height <= 0)
            return OLE_E_INVALIDRECT;
        TByteVariant png;
        if (FAILED(FTab->Shot(width, height, png)) || png.isNull)
            return VIEW_E_DRAW;
        const QImage picture = QImage::fromData(png.bytes, "PNG");
        if (picture.isNull())
            return VIEW_E_DRAW;
        QPainter painter(&target);
        painter.drawImage(bounds.topLeft(), picture);
        return S_OK;
    }

protected:
    ~TRealPage() override = default;

private:
    TTab FTab;
};

class TRealBrowser final : public TRefCounted<IWebBrowser2> {
public:
    explicit TRealBrowser(TTab tab) : FTab(std::move(tab)) {}
    HRESULT QueryInterface(const TGUID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IWebBrowser2)
            return E_NOINTERFACE;
        *object = static_cast<IWebBrowser2*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetDocument(IHTMLPage** page) override {
        if (!page)
            return E_POINTER;
        *page = new TRealPage(FTab);
        return S_OK;
    }
    HRESULT Navigate2(const QString& url, const std::optional<QByteArray>& postData,
                      const std::optional<QString>& headers) override {
        return FTab->Navigate(url,
                              postData ? (postData->isNull() ? QByteArray("") : *postData) : QByteArray(),
                              headers.value_or(QString()));
    }

protected:
    ~TRealBrowser() override = default;

private:
    TTab FTab;
};

class TRealSite final : public TRefCounted<IInputObjectSite>, public IServiceProvider {
public:
    explicit TRealSite(IWebBrowser2* browser) : FBrowser(browser) {}
    HRESULT QueryInterface(const TGUID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IInputObjectSite)
            *object = static_cast<IInputObjectSite*>(this);
        else if (iid == IID_IServiceProvider)
            *object = static_cast<IServiceProvider*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return TRefCounted<IInputObjectSite>::AddRef(); }
    uint32_t Release() override { return TRefCounted<IInputObjectSite>::Release(); }
    HRESULT QueryService(const TGUID& service, const TGUID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (service != SID_SWebBrowserApp)
            return E_NOINTERFACE;
        return FBrowser->QueryInterface(iid, object);
    }

protected:
    ~TRealSite() override = default;

private:
    TComPtr<IWebBrowser2> FBrowser;
};

} // namespace

IUnknown* CreateRealBrowserSite(const QString& url, HRESULT& hr, int width, int height) {
    std::unique_ptr<IQRNPage> tab = CoQRNPageCreate();
    if (!tab) {
        hr = E_FAIL;
        return nullptr;
    }
    hr = tab->Open(url, width, height);
    if (FAILED(hr))
        return nullptr;
    TComPtr<IWebBrowser2> browser = TComPtr<IWebBrowser2>::Attach(new TRealBrowser(TTab(std::move(tab))));
    auto* site = new TRealSite(browser.Get());
    return static_cast<IInputObjectSite*>(site);
}
