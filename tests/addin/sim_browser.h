#pragma once
// A simulated browser for the add-in: a site (with or without a service provider), the browser
// it leads to, and a page whose address, title, text, elements, extent and drawing a test sets.
// The browser's Navigate2 records the call and, when a peer is set, really posts to it over
// HTTPS (as a browser would), splitting the header lines at their LF CR ends.
#include "addin/browser_site.h"

#include <QImage>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

template <class Base> class TSimObject : public Base {
public:
    uint32_t AddRef() override { return FRefs.Add(); }
    uint32_t Release() override {
        const uint32_t left = FRefs.Drop();
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~TSimObject() = default;

private:
    TRefCount FRefs;
};

class TSimPage final : public TSimObject<IHTMLPage>, public IViewObject {
public:
    QString Href = QStringLiteral("https://example.test/dir/page.html");
    QString Title = QStringLiteral("A page");
    QString BodyText = QStringLiteral("Body text");
    TPageRootMetrics Metrics;
    QStringList Elements;      // innerHTML of each element, in document order
    bool Drawable = true;      // offers IViewObject
    HRESULT DrawResult = S_OK; // what Draw answers
    QSize DrawnSize;           // the target size of the last Draw
    QRect DrawnBounds;         // the bounds of the last Draw
    std::atomic<int> Reads{0}; // calls of any page method

    TSimPage();
    // A page of the given extent (document element and body alike).
    void SetExtent(int width, int height);

    HRESULT QueryInterface(const TGUID& iid, void** object) override;
    uint32_t AddRef() override { return TSimObject<IHTMLPage>::AddRef(); }
    uint32_t Release() override { return TSimObject<IHTMLPage>::Release(); }
    HRESULT GetHref(QString& href) override;
    HRESULT GetTitle(QString& title) override;
    HRESULT GetBodyText(QString& text) override;
    HRESULT GetRootMetrics(TPageRootMetrics& metrics) override;
    HRESULT GetElementCount(int& count) override;
    HRESULT GetElementInnerHtml(int index, QString& html) override;
    // Paints the page: each 10-pixel band of rows in its own colour (row y of the page gets
    // BandColour(y)).
    HRESULT Draw(const QRect& bounds, QImage& target) override;
    static QRgb BandColour(int y);
};

struct TNavigation {
    QString Url;
    std::optional<QByteArray> PostData;
    std::optional<QString> Headers;
};

class TSimBrowser final : public TSimObject<IWebBrowser2> {
public:
    TSimPage* Page = nullptr; // owned reference; null: no document
    HRESULT NavigateResult = S_OK;
    // Where Navigate2 really posts (a PEM file of the authority that signs the peer); empty:
    // navigations are only recorded.
    QString PeerCAFile;

    explicit TSimBrowser(TSimPage* page);
    HRESULT QueryInterface(const TGUID& iid, void** object) override;
    HRESULT GetDocument(IHTMLPage** page) override;
    HRESULT Navigate2(const QString& url, const std::optional<QByteArray>& postData,
                      const std::optional<QString>& headers) override;
    std::vector<TNavigation> Navigations() const;
    int PostStatus() const { return FPostStatus; }

protected:
    ~TSimBrowser() override;

private:
    mutable std::mutex FLock;
    std::vector<TNavigation> FNavigations;
    std::atomic<int> FPostStatus{0};
};

// A site: always IUnknown and IInputObjectSite; a service provider only when asked for, which
// hands out the browser under SID_SWebBrowserApp (or fails every query).
class TSimSite final : public TSimObject<IInputObjectSite>, public IServiceProvider {
public:
    TSimSite(TSimBrowser* browser, bool hasServiceProvider, bool queryServiceFails = false);
    HRESULT QueryInterface(const TGUID& iid, void** object) override;
    uint32_t AddRef() override { return TSimObject<IInputObjectSite>::AddRef(); }
    uint32_t Release() override { return TSimObject<IInputObjectSite>::Release(); }
    HRESULT QueryService(const TGUID& service, const TGUID& iid, void** object) override;
    IUnknown* Unknown() { return static_cast<IInputObjectSite*>(this); }
    std::atomic<int> ServiceQueries{0};

protected:
    ~TSimSite() override;

private:
    TSimBrowser* FBrowser;
    bool FHasServiceProvider;
    bool FQueryServiceFails;
};
