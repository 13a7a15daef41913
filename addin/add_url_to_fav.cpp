#include "addin/add_url_to_fav.h"

#include "addin/addin_http.h"
#include "addin/addin_settings.h"
#include "addin/page_capture.h"
#include "common/base/logger.h"

namespace {

std::atomic<int> gObjects{0};

} // namespace

TAddUrlToFav::TAddUrlToFav() {
    ++gObjects;
}

TAddUrlToFav::~TAddUrlToFav() {
    --gObjects;
}

int TAddUrlToFav::ObjectCount() {
    return gObjects.load();
}

HRESULT TAddUrlToFav::QueryInterface(const TGUID& iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IObjectWithSite)
        *object = static_cast<IObjectWithSite*>(this);
    else if (iid == IID_IOleCommandTarget)
        *object = static_cast<IOleCommandTarget*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

uint32_t TAddUrlToFav::AddRef() {
    return FRefs.Add();
}

uint32_t TAddUrlToFav::Release() {
    const uint32_t left = FRefs.Drop();
    if (left == 0)
        delete this;
    return left;
}

HRESULT TAddUrlToFav::SetSite(IUnknown* site) {
    FWebBrowser.Reset();
    FSite.Reset();
    if (!site)
        return S_OK;
    if (FAILED(site->QueryInterface(IID_IInputObjectSite, FSite.Out())))
        FSite.Reset();
    TComPtr<IServiceProvider> provider;
    if (SUCCEEDED(site->QueryInterface(IID_IServiceProvider, provider.Out())) && provider) {
        if (FAILED(provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, FWebBrowser.Out())))
            FWebBrowser.Reset();
    }
    return S_OK;
}

HRESULT TAddUrlToFav::GetSite(const TGUID& iid, void** site) {
    if (!site)
        return E_POINTER;
    *site = nullptr;
    if (!FSite)
        return E_FAIL;
    return FSite->QueryInterface(iid, site);
}

HRESULT TAddUrlToFav::QueryStatus(const TGUID*, uint32_t, TOleCmd*, void*) {
    return S_OK;
}

HRESULT TAddUrlToFav::Exec(const TGUID*, uint32_t, uint32_t, const void*, void*) {
    try {
        CaptureAndPost();
        return S_OK;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TAddUrlToFav.Exec"), e);
        return E_UNEXPECTED;
    } catch (...) {
        ErrorLog(QStringLiteral("TAddUrlToFav.Exec"), std::current_exception());
        return E_UNEXPECTED;
    }
}

void TAddUrlToFav::CaptureAndPost() {
    if (!FWebBrowser)
        return;
    TComPtr<IHTMLPage> page;
    if (FAILED(FWebBrowser->GetDocument(reinterpret_cast<IHTMLPage**>(page.Out()))) || !page)
        return;

    // The first Exec of the module (on any thread) starts the HTTP library.
    StartAddinServices();
    FBaseUrl.clear();
    const TAddinSettings settings = ReadAddinSettings();
    FBaseUrl = LookUpServiceBase(settings.ServiceAddress, settings.ServiceCAFile);
    if (FBaseUrl.isEmpty())
        return;

    TMultipartForm form;
    QString href;
    if (FAILED(page->GetHref(href)))
        throw std::runtime_error("the page's address cannot be read");

    QSize extent;
    GetPageExtent(*page, extent);
    const QString image = RenderPageThumbnail(*page, extent);
    if (!image.isEmpty())
        form.AddField(QStringLiteral("ImageData"), image);

    QString text;
    if (FAILED(page->GetBodyText(text)))
        throw std::runtime_error("the page's text cannot be read");
    form.AddField(QStringLiteral("PageText"), Base64EncodeString(text.toUtf8()));

    const QString icon = GetFavIconData(*page);
    if (!icon.isEmpty())
        form.AddField(QStringLiteral("IconData"), icon);

    QString title;
    if (FAILED(page->GetTitle(title)))
        throw std::runtime_error("the page's title cannot be read");
    const QString headers = PostHeaders(form.Boundary(), href, title);
    NavigateWithPostData(*FWebBrowser, FBaseUrl + QStringLiteral("/AddToStack.func"), form.Body(), headers);
}
