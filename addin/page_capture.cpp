#include "addin/page_capture.h"

#include "addin/addin_http.h"
#include "common/base/logger.h"
#include "renderservice/protocol/render_address_rules.h"

#include <QBuffer>
#include <QMutex>
#include <QPainter>
#include <QUrl>

#include <cmath>

namespace {

QMutex gSinkLock;
TAddinMessageSink gSink;

int RoundHalfEven(double v) {
    return int(std::nearbyint(v)); // the default rounding mode rounds halves to even
}

// The longest page address and title that go into a header.
constexpr int MaxHeaderAddressChars = 4096;
constexpr int MaxHeaderTitleChars = 1024;

} // namespace

bool GetPageRootElement(const TPageRootMetrics& metrics, TElementSize& element) {
    if (!metrics.HasBody)
        return false;
    if (metrics.HasDocumentElement && metrics.DocumentElement.ClientWidth != 0 &&
        metrics.DocumentElement.ClientHeight != 0)
        element = metrics.DocumentElement;
    else
        element = metrics.Body;
    return true;
}

void GetPageExtent(IHTMLPage& page, QSize& size) {
    TPageRootMetrics metrics;
    TElementSize root;
    if (FAILED(page.GetRootMetrics(metrics)) || !GetPageRootElement(metrics, root))
        return;
    size = QSize(qMax(root.ScrollWidth, root.ClientWidth), qMax(root.ScrollHeight, root.ClientHeight));
}

int ThumbnailCropHeight(int width) {
    const qint64 five = qint64(width) * 5;
    qint64 q = five / 4;
    const qint64 r = five % 4;
    if (r > 2 || (r == 2 && (q & 1)))
        ++q;
    return int(q);
}

QSize ThumbnailCropSize(const QSize& extent) {
    return QSize(extent.width(), qMin(extent.height(), ThumbnailCropHeight(extent.width())));
}

QSize ThumbnailScaledSize(const QSize& cropped) {
    return QSize(RoundHalfEven(cropped.width() * 0.4), RoundHalfEven(cropped.height() * 0.4));
}

QImage MakePageThumbnail(const QImage& picture) {
    const QSize crop = ThumbnailCropSize(picture.size());
    QImage top = crop == picture.size() ? picture : picture.copy(0, 0, crop.width(), crop.height());
    const QSize scaled = ThumbnailScaledSize(top.size());
    if (scaled.isEmpty())
        return {};
    QImage result(scaled, picture.format());
    result.fill(Qt::transparent);
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(0, 0), scaled), top);
    p.end();
    return result;
}

QString DrawErrorText(HRESULT hr) {
    switch (hr) {
    case OLE_E_BLANK:
        return QStringLiteral("No data to draw from.");
    case OLE_E_INVALIDRECT:
        return QStringLiteral("Invalid rectangle.");
    case DV_E_LINDEX:
        return QStringLiteral("Invalid value for lindex; currently only -1 is supported.");
    case DV_E_DVASPECT:
        return QStringLiteral("Invalid value for dwAspect.");
    case VIEW_E_DRAW:
        return QStringLiteral("Error in drawing.");
    default:
        return QStringLiteral("The page could not be drawn (error 0x%1).")
            .arg(QString::number(quint32(hr), 16).toUpper().rightJustified(8, QLatin1Char('0')));
    }
}

void SetAddinMessageSink(TAddinMessageSink sink) {
    QMutexLocker g(&gSinkLock);
    gSink = std::move(sink);
}

void ShowAddinMessage(const QString& text) {
    TAddinMessageSink sink;
    {
        QMutexLocker g(&gSinkLock);
        sink = gSink;
    }
    if (sink)
        sink(text);
    else
        ErrorLog(QStringLiteral("Quarnclip"), text);
}

QString RenderPageThumbnail(IHTMLPage& page, const QSize& extent) {
    try {
        TComPtr<IViewObject> view = TComPtr<IHTMLPage>(&page).As<IViewObject>(IID_IViewObject);
        if (!view || extent.width() <= 0 || extent.height() <= 0)
            return {};
        // Only the part that is kept is drawn: a very long page gives the same picture without
        // a picture of its whole length in memory.
        const QSize drawn = ThumbnailCropSize(extent);
        QImage picture(drawn, QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull())
            return {};
        picture.fill(Qt::transparent);
        const HRESULT hr = view->Draw(QRect(QPoint(0, 0), extent), picture);
        if (FAILED(hr)) {
            ShowAddinMessage(DrawErrorText(hr));
            return {};
        }
        const QImage thumbnail = MakePageThumbnail(picture);
        if (thumbnail.isNull())
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!thumbnail.save(&buffer, "PNG"))
            return {};
        return Base64EncodeString(png);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("RenderPageThumbnail"), e);
        return {};
    }
}

QString GetRootUrl(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return {};
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    return u.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

QString FindShortcutIconLink(const std::function<bool(int index, QString& html)>& element, bool& found) {
    found = false;
    static const QString rel = QStringLiteral("rel=\"shortcut icon\"");
    static const QString href = QStringLiteral("href=");
    QString html;
    for (int i = 0; element(i, html); ++i) {
        const qsizetype at = html.indexOf(rel, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const qsizetype end = html.indexOf(QLatin1Char('>'), at);
        if (end < 0)
            continue;
        const qsizetype begin = html.lastIndexOf(QLatin1Char('<'), end);
        const QString tag = html.mid(begin + 1, end - begin - 1);
        const qsizetype h = tag.indexOf(href, 0, Qt::CaseInsensitive);
        if (h < 0)
            continue;
        found = true;
        const qsizetype v = h + href.size();
        if (v < tag.size() && tag.at(v) == QLatin1Char('"')) {
            const qsizetype close = tag.indexOf(QLatin1Char('"'), v + 1);
            if (close > v)
                return tag.mid(v + 1, close - v - 1);
        }
        return {};
    }
    return {};
}

QString IconAddressFor(const QString& root, const QString& link, bool found) {
    const QString fallback = root + QStringLiteral("/favicon.ico");
    if (!found || link.isEmpty() || link.startsWith(QLatin1Char('.')))
        return fallback;
    if (link.startsWith(QLatin1Char('/')))
        return root + link;
    if (!link.contains(QLatin1String("http"), Qt::CaseInsensitive))
        return root + QLatin1Char('/') + link;
    return link;
}

QString IconAddressRefusal(const QString& address) {
    const QUrl u(address, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("not an http or https address");
    return RenderAddress::RefusalFor(address, RenderAddress::ManagerPorts());
}

QString GetFavIconData(IHTMLPage& page) {
    try {
        QString href;
        if (FAILED(page.GetHref(href)))
            return {};
        const QString root = GetRootUrl(href);
        if (root.isEmpty())
            return {};
        int count = 0;
        if (FAILED(page.GetElementCount(count)))
            count = 0;
        bool found = false;
        const QString link = FindShortcutIconLink(
            [&](int index, QString& html) {
                return index < count && SUCCEEDED(page.GetElementInnerHtml(index, html));
            },
            found);
        const QString fallback = root + QStringLiteral("/favicon.ico");
        const QString address = IconAddressFor(root, link, found);
        QByteArray bytes;
        auto fetch = [&](const QString& url) {
            try {
                const QString refusal = IconAddressRefusal(url);
                if (!refusal.isEmpty()) {
                    ErrorLog(QStringLiteral("GetFavIconData"),
                             QStringLiteral("the page's icon %1 is not fetched: %2").arg(url, refusal));
                    return false;
                }
                return FetchIcon(url, bytes) && !bytes.isEmpty();
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("GetFavIconData"), e);
                return false;
            }
        };
        if (fetch(address) || (address != fallback && fetch(fallback)))
            return Base64EncodeString(bytes);
        return {};
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetFavIconData"), e);
        return {};
    }
}

QString Base64EncodeBuffer(const void* bytes, qsizetype count) {
    if (count <= 0)
        return {};
    return QString::fromLatin1(QByteArray::fromRawData(static_cast<const char*>(bytes), count).toBase64());
}

QString Base64EncodeString(const QByteArray& bytes) {
    return Base64EncodeBuffer(bytes.constData(), bytes.size());
}

QString HeaderValue(const QString& text, int maxChars) {
    QString s = text.left(maxChars);
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar(0x2028) || c == QChar(0x2029) ||
            c == QChar(0x85))
            c = QLatin1Char(' ');
    return s;
}

TMultipartForm::TMultipartForm(const QDateTime& created)
    : FBoundary(QStringLiteral("--------") + created.toString(QStringLiteral("MMddyyhhmmsszzz"))) {}

void TMultipartForm::AddField(const QString& name, const QString& value) {
    FFields.append({name, value});
}

QByteArray TMultipartForm::Body() const {
    QByteArray body;
    const QByteArray boundary = FBoundary.toLatin1();
    for (const auto& [name, value] : FFields) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() +
                "\"\r\n\r\n" + value.toUtf8() + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

QString PostHeaders(const QString& boundary, const QString& pageAddress, const QString& pageTitle) {
    const QString end = QStringLiteral("\n\r");
    return QStringLiteral("Content-Type: multipart/form-data; charset=utf-8; boundary=") + boundary + end +
           QStringLiteral("ImageURL:") + HeaderValue(pageAddress, MaxHeaderAddressChars) + end +
           QStringLiteral("BrowserType:IE") + end + QStringLiteral("BtnVersion:210") + end +
           QStringLiteral("PageTitle:") + HeaderValue(pageTitle, MaxHeaderTitleChars);
}

void NavigateWithPostData(IWebBrowser2& browser, const QString& url, const QByteArray& form,
                          const QString& headers) {
    std::optional<QString> h;
    if (!headers.isEmpty())
        h = headers + QStringLiteral("\n\r");
    const HRESULT hr = browser.Navigate2(url, form, h);
    if (FAILED(hr))
        throw std::runtime_error(QStringLiteral("the browser did not load %1 (error 0x%2)")
                                     .arg(url)
                                     .arg(quint32(hr), 8, 16)
                                     .toStdString());
}
