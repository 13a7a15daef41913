#pragma once
// What the add-in sees of the browser that hosts it: the site it is given, the service provider
// that leads to the browser, the browser (its current page and its navigation) and the page
// (address, title, body text, element HTML, extent, drawing). Two implementations exist: a
// simulated browser that tests drive, and a real page in headless Chromium through the
// page-render service (real_browser_page.h).
#include "platform/com_objects.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <optional>

class IInputObjectSite : public IUnknown {
protected:
    ~IInputObjectSite() = default;
};

class IServiceProvider : public IUnknown {
public:
    virtual HRESULT QueryService(const TGUID& service, const TGUID& iid, void** object) = 0;

protected:
    ~IServiceProvider() = default;
};

class IObjectWithSite : public IUnknown {
public:
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(const TGUID& iid, void** site) = 0;

protected:
    ~IObjectWithSite() = default;
};

struct TOleCmd {
    uint32_t cmdID = 0;
    uint32_t cmdf = 0;
};

class IOleCommandTarget : public IUnknown {
public:
    virtual HRESULT QueryStatus(const TGUID* group, uint32_t count, TOleCmd* commands, void* text) = 0;
    virtual HRESULT Exec(const TGUID* group, uint32_t commandId, uint32_t options, const void* in,
                         void* out) = 0;

protected:
    ~IOleCommandTarget() = default;
};

// Client and scroll sizes of one element, in CSS pixels.
struct TElementSize {
    int ClientWidth = 0;
    int ClientHeight = 0;
    int ScrollWidth = 0;
    int ScrollHeight = 0;
};

// The two elements the page extent is measured on.
struct TPageRootMetrics {
    bool HasBody = false;            // the document has a body and it is an element
    TElementSize Body;               //
    bool HasDocumentElement = false; // the body has a parent element (the document element)
    TElementSize DocumentElement;
};

// One page of the browser (the document).
class IHTMLPage : public IUnknown {
public:
    virtual HRESULT GetHref(QString& href) = 0;     // location.href
    virtual HRESULT GetTitle(QString& title) = 0;   // document.title
    virtual HRESULT GetBodyText(QString& text) = 0; // the body's innerText
    virtual HRESULT GetRootMetrics(TPageRootMetrics& metrics) = 0;
    // The document's elements in document order (document.all) and the innerHTML of one.
    virtual HRESULT GetElementCount(int& count) = 0;
    virtual HRESULT GetElementInnerHtml(int index, QString& html) = 0;

protected:
    ~IHTMLPage() = default;
};

// Draws a page into a picture; a page that cannot be drawn does not offer it.
class IViewObject : public IUnknown {
public:
    // Draws the page, its top-left corner at the top-left of bounds, into target (which has at
    // least the size of bounds).
    virtual HRESULT Draw(const QRect& bounds, QImage& target) = 0;

protected:
    ~IViewObject() = default;
};

// The browser window the add-in's button belongs to.
class IWebBrowser2 : public IUnknown {
public:
    // The current page; null (and S_OK) while none is loaded.
    virtual HRESULT GetDocument(IHTMLPage** page) = 0;
    // Loads url; postData, when given, is sent as the request body (POST); headers, when given,
    // are extra request header lines, each ended by LF CR.
    virtual HRESULT Navigate2(const QString& url, const std::optional<QByteArray>& postData,
                              const std::optional<QString>& headers) = 0;

protected:
    ~IWebBrowser2() = default;
};

inline const TGUID IID_IInputObjectSite{
    0xF1DB8392, 0x7331, 0x11D0, {0x8C, 0x99, 0x00, 0xA0, 0xC9, 0x2D, 0xBF, 0xE8}};
inline const TGUID IID_IServiceProvider{
    0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
inline const TGUID IID_IObjectWithSite{
    0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
inline const TGUID IID_IOleCommandTarget{
    0xB722BCCB, 0x4E68, 0x101B, {0xA2, 0xBC, 0x00, 0xAA, 0x00, 0x40, 0x47, 0x70}};
inline const TGUID IID_IWebBrowser2{
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
// The service id under which a site hands out its browser.
inline const TGUID IID_IWebBrowserApp{0x0002DF05, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline const TGUID SID_SWebBrowserApp = IID_IWebBrowserApp;
inline const TGUID IID_IHTMLPage{
    0x3050F1FF, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
inline const TGUID IID_IViewObject{0x0000010D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Result codes of a failed Draw.
constexpr HRESULT OLE_E_BLANK = int32_t(0x80040007);
constexpr HRESULT OLE_E_INVALIDRECT = int32_t(0x8004000D);
constexpr HRESULT DV_E_LINDEX = int32_t(0x80040068);
constexpr HRESULT DV_E_DVASPECT = int32_t(0x8004006B);
constexpr HRESULT VIEW_E_DRAW = int32_t(0x80040140);
