#pragma once
// The add button's object: the browser gives it its site and calls Exec when the button is
// pressed; Exec captures the current page and has the browser post it to the online service.
#include "addin/browser_site.h"

#include <QString>

#include <atomic>

class TAddUrlToFav final : public IObjectWithSite, public IOleCommandTarget {
public:
    TAddUrlToFav();

    // IUnknown
    HRESULT QueryInterface(const TGUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // IObjectWithSite
    HRESULT SetSite(IUnknown* site) override;
    HRESULT GetSite(const TGUID& iid, void** site) override;
    // IOleCommandTarget
    HRESULT QueryStatus(const TGUID* group, uint32_t count, TOleCmd* commands, void* text) override;
    HRESULT Exec(const TGUID* group, uint32_t commandId, uint32_t options, const void* in,
                 void* out) override;

    // The service's base address found by the last Exec.
    QString BaseUrl() const { return FBaseUrl; }
    bool HasWebBrowser() const { return bool(FWebBrowser); }

    // Objects alive in this module.
    static int ObjectCount();

private:
    ~TAddUrlToFav();
    // The capture and post; throws on a failed host request or browser call.
    void CaptureAndPost();

    TRefCount FRefs;
    TComPtr<IInputObjectSite> FSite;
    TComPtr<IWebBrowser2> FWebBrowser;
    QString FBaseUrl;
};
