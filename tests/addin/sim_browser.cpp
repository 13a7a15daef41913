#include "sim_browser.h"

#include <QUrl>

#include <httplib.h>

TSimPage::TSimPage() {
    SetExtent(1000, 1200);
}

void TSimPage::SetExtent(int width, int height) {
    Metrics.HasBody = true;
    Metrics.HasDocumentElement = true;
    Metrics.Body = {width, height, width, height};
    Metrics.DocumentElement = {width, height, width, height};
}

HRESULT TSimPage::QueryInterface(const TGUID& iid, void** object) {
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IHTMLPage)
        *object = static_cast<IHTMLPage*>(this);
    else if (iid == IID_IViewObject && Drawable)
        *object = static_cast<IViewObject*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT TSimPage::GetHref(QString& href) {
    ++Reads;
    href = Href;
    return S_OK;
}

HRESULT TSimPage::GetTitle(QString& title) {
    ++Reads;
    title = Title;
    return S_OK;
}

HRESULT TSimPage::GetBodyText(QString& text) {
    ++Reads;
    text = BodyText;
    return S_OK;
}

HRESULT TSimPage::GetRootMetrics(TPageRootMetrics& metrics) {
    ++Reads;
    metrics = Metrics;
    return S_OK;
}

HRESULT TSimPage::GetElementCount(int& count) {
    ++Reads;
    count = int(Elements.size());
    return S_OK;
}

HRESULT TSimPage::GetElementInnerHtml(int index, QString& html) {
    ++Reads;
    if (index < 0 || index >= Elements.size())
        return E_INVALIDARG;
    html = Elements.at(index);
    return S_OK;
}

QRgb TSimPage::BandColour(int y) {
    const int band = y / 10;
    return qRgb((band * 37) % 256, (band * 91) % 256, (band * 53) % 256);
}

HRESULT TSimPage::Draw(const QRect& bounds, QImage& target) {
    ++Reads;
    DrawnSize = target.size();
    DrawnBounds = bounds;
    if (FAILED(DrawResult))
        return DrawResult;
    for (int y = 0; y < target.height(); ++y) {
        const QRgb c = BandColour(y);
        QRgb* line = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
            line[x] = c;
    }
    return S_OK;
}

TSimBrowser::TSimBrowser(TSimPage* page) : Page(page) {
    if (Page)
        Page->AddRef();
}

TSimBrowser::~TSimBrowser() {
    if (Page)
        Page->Release();
}

HRESULT TSimBrowser::QueryInterface(const TGUID& iid, void** object) {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IWebBrowser2)
        return E_NOINTERFACE;
    *object = static_cast<IWebBrowser2*>(this);
    AddRef();
    return S_OK;
}

HRESULT TSimBrowser::GetDocument(IHTMLPage** page) {
    *page = Page;
    if (Page)
        Page->AddRef();
    return S_OK;
}

HRESULT TSimBrowser::Navigate2(const QString& url, const std::optional<QByteArray>& postData,
                               const std::optional<QString>& headers) {
    {
        std::lock_guard<std::mutex> g(FLock);
        FNavigations.push_back({url, postData, headers});
    }
    if (FAILED(NavigateResult) || PeerCAFile.isEmpty())
        return NavigateResult;
    // Post as a browser would: each header line ends with LF CR.
    const QUrl u(url);
    httplib::SSLClient client(u.host().toStdString(), u.port(443));
    client.set_ca_cert_path(PeerCAFile.toStdString());
    client.enable_server_certificate_verification(true);
    httplib::Headers h;
    std::string contentType = "application/x-www-form-urlencoded";
    if (headers) {
        for (const QString& line : headers->split(QStringLiteral("\n\r"), Qt::SkipEmptyParts)) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon <= 0)
                return E_INVALIDARG;
            const std::string name = line.left(colon).toStdString();
            const std::string value = line.mid(colon + 1).trimmed().toStdString();
            if (name == "Content-Type")
                contentType = value;
            else
                h.emplace(name, value);
        }
    }
    const QByteArray body = postData.value_or(QByteArray());
    auto res = client.Post(u.path(QUrl::FullyEncoded).toStdString(), h, body.constData(), size_t(body.size()),
                           contentType);
    FPostStatus = res ? res->status : -1;
    return res ? S_OK : E_FAIL;
}

std::vector<TNavigation> TSimBrowser::Navigations() const {
    std::lock_guard<std::mutex> g(FLock);
    return FNavigations;
}

TSimSite::TSimSite(TSimBrowser* browser, bool hasServiceProvider, bool queryServiceFails)
    : FBrowser(browser), FHasServiceProvider(hasServiceProvider), FQueryServiceFails(queryServiceFails) {
    if (FBrowser)
        FBrowser->AddRef();
}

TSimSite::~TSimSite() {
    if (FBrowser)
        FBrowser->Release();
}

HRESULT TSimSite::QueryInterface(const TGUID& iid, void** object) {
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IInputObjectSite)
        *object = static_cast<IInputObjectSite*>(this);
    else if (iid == IID_IServiceProvider && FHasServiceProvider)
        *object = static_cast<IServiceProvider*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT TSimSite::QueryService(const TGUID& service, const TGUID& iid, void** object) {
    ++ServiceQueries;
    *object = nullptr;
    if (FQueryServiceFails || !FBrowser || service != SID_SWebBrowserApp)
        return E_NOINTERFACE;
    return FBrowser->QueryInterface(iid, object);
}
