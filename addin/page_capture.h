#pragma once
// Capturing the browser's current page for the add button: its extent, a small PNG picture of
// its top, its text and its icon, the multipart form they travel in and the request headers
// that go with it.
#include "addin/browser_site.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

#include <functional>

// The element the page extent is measured on: the document element when it has a non-zero
// client width and height, else the body. False (E_NOINTERFACE) without a body.
bool GetPageRootElement(const TPageRootMetrics& metrics, TElementSize& element);
// max(scroll, client) of the root element in each direction; size is left as it is when the page
// has no root element.
void GetPageExtent(IHTMLPage& page, QSize& size);

// Crop height of a page picture W wide: W * 5 / 4, halves rounded to even.
int ThumbnailCropHeight(int width);
// The picture's top W x min(H, crop height) scaled by 0.4 (each side rounded to nearest).
QSize ThumbnailCropSize(const QSize& extent);
QSize ThumbnailScaledSize(const QSize& cropped);
// Crops and scales a drawn page picture as above.
QImage MakePageThumbnail(const QImage& picture);
// The page drawn at its extent, cropped and scaled, as base64 of a PNG file; empty on any
// failure. A failed drawing is reported to the user through the add-in's message sink.
QString RenderPageThumbnail(IHTMLPage& page, const QSize& extent);
// The text shown for a failed drawing.
QString DrawErrorText(HRESULT hr);

// Where the add-in tells the user something (a drawing that failed). By default the text goes to
// the error log; a host sets its own (a message box). Null restores the default.
using TAddinMessageSink = std::function<void(const QString& text)>;
void SetAddinMessageSink(TAddinMessageSink sink);
void ShowAddinMessage(const QString& text);

// scheme://host[:port] of an http or https address; empty for anything else.
QString GetRootUrl(const QString& url);
// The href of the first tag holding rel="shortcut icon" (letter case ignored) in the elements'
// HTML: the double-quoted value after "href=", empty when it is not double-quoted; found is false
// when no element has such a tag with an href.
QString FindShortcutIconLink(const std::function<bool(int index, QString& html)>& element, bool& found);
// The icon address for a link found on a page with this root: no link or one starting with "."
// gives root/favicon.ico, "/x" gives root + "/x", one without "http" root + "/" + link, else
// the link itself.
QString IconAddressFor(const QString& root, const QString& link, bool found);
// Why the icon address may not be fetched (not http or https, the manager's own server, a
// link-local address), or empty when it may.
QString IconAddressRefusal(const QString& address);
// Fetches the icon of the page (its shortcut-icon link, else /favicon.ico of its root, which is
// also tried when the link fails) as base64 of the file; empty when there is none.
QString GetFavIconData(IHTMLPage& page);

QString Base64EncodeBuffer(const void* bytes, qsizetype count);
QString Base64EncodeString(const QByteArray& bytes);

// A text fit for one request header value: control characters (CR, LF, NUL, ...) become spaces
// and it is cut to maxChars characters.
QString HeaderValue(const QString& text, int maxChars);

// The form the page travels in: multipart/form-data with fields in the order added.
class TMultipartForm {
public:
    // The boundary is eight "-" and the creation time as "mmddyyhhnnsszzz".
    explicit TMultipartForm(const QDateTime& created = QDateTime::currentDateTime());
    QString Boundary() const { return FBoundary; }
    void AddField(const QString& name, const QString& value);
    // Each field "--<boundary>\r\nContent-Disposition: form-data; name="<name>"\r\n\r\n<value>\r\n",
    // then "--<boundary>--\r\n".
    QByteArray Body() const;

private:
    QString FBoundary;
    QList<QPair<QString, QString>> FFields;
};

// The header lines of the post, each ended by LF CR except the last (Navigate2's caller adds it).
QString PostHeaders(const QString& boundary, const QString& pageAddress, const QString& pageTitle);
// Has the browser load url with the form as POST data and the headers (followed by LF CR);
// throws when the browser refuses.
void NavigateWithPostData(IWebBrowser2& browser, const QString& url, const QByteArray& form,
                          const QString& headers);
