#include "ui/drag_drop.h"

#include "ui/controls.h"
#include "ui/system_info.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QUuid>

namespace {

const QString kProcessMime = QStringLiteral("application/x-quarn-process");

// This process's mark: its id and a random part, so that a later process with the same id differs.
QByteArray ProcessMark() {
    static const QByteArray mark = QByteArray::number(QCoreApplication::applicationPid()) + ':' +
                                   QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    return mark;
}

bool AcceptedScheme(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (s == u"http" || s == u"https" || s == u"ftp");
}

void AddLink(QList<TDroppedLink>& out, const QString& address, const QString& title) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!AcceptedScheme(url))
        return;
    out.append({url.toString(), title.trimmed()});
}

QString DecodeUtf16(const QByteArray& b) {
    if (b.size() >= 2 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xFE)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
}

} // namespace

QString PrivateMimeType(const QString& formatName) {
    QString n;
    for (QChar c : formatName.toLower())
        n += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' ? c : QChar(u'-');
    return QStringLiteral("application/x-quarn-") + n;
}

void SetPrivateData(QMimeData* data, const QString& formatName, const QByteArray& bytes) {
    if (!data)
        return;
    data->setData(PrivateMimeType(formatName), bytes);
    data->setData(kProcessMime, ProcessMark());
}

bool HasPrivateFormat(const QMimeData* data, const QString& formatName) {
    return data && data->hasFormat(PrivateMimeType(formatName)) && data->data(kProcessMime) == ProcessMark();
}

std::optional<QByteArray> GetPrivateData(const QMimeData* data, const QString& formatName) {
    if (!HasPrivateFormat(data, formatName))
        return std::nullopt;
    return data->data(PrivateMimeType(formatName));
}

QList<TDroppedLink> GetDroppedLinks(const QMimeData* data) {
    QList<TDroppedLink> out;
    if (!data)
        return out;
    if (data->hasFormat(QStringLiteral("text/x-moz-url"))) {
        const QStringList parts = DecodeUtf16(data->data(QStringLiteral("text/x-moz-url"))).split(u'\n');
        for (int i = 0; i < parts.size(); i += 2)
            AddLink(out, parts[i], i + 1 < parts.size() ? parts[i + 1] : QString());
        if (!out.isEmpty())
            return out;
    }
    if (data->hasFormat(QStringLiteral("_NETSCAPE_URL"))) {
        const QStringList parts = QString::fromUtf8(data->data(QStringLiteral("_NETSCAPE_URL"))).split(u'\n');
        if (!parts.isEmpty())
            AddLink(out, parts[0], parts.size() > 1 ? parts[1] : QString());
        if (!out.isEmpty())
            return out;
    }
    if (data->hasFormat(QStringLiteral("text/uri-list"))) {
        const QStringList lines =
            QString::fromUtf8(data->data(QStringLiteral("text/uri-list"))).split(QStringLiteral("\n"));
        for (QString line : lines) {
            line = line.trimmed();
            if (!line.isEmpty() && !line.startsWith(u'#'))
                AddLink(out, line, QString());
        }
        if (!out.isEmpty())
            return out;
    }
    if (data->hasText()) {
        const QString t = data->text().trimmed();
        if (!t.contains(u'\n') && !t.contains(u' '))
            AddLink(out, t, QString());
    }
    return out;
}

QString GetDroppedText(const QMimeData* data) {
    return data && data->hasText() ? data->text() : QString();
}

namespace {
int g_dragsUnderWay = 0;
}

int DragsUnderWay() {
    return g_dragsUnderWay;
}

Qt::DropAction StartDrag(TWinControl* source, QMimeData* data, Qt::DropActions actions, const QImage& image,
                         QPoint hotSpot) {
    if (!source || !source->Widget() || !data)
        return Qt::IgnoreAction;
    auto* drag = new QDrag(source->Widget());
    drag->setMimeData(data);
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(hotSpot);
    }
    ++g_dragsUnderWay;
    const Qt::DropAction done = drag->exec(actions);
    --g_dragsUnderWay;
    return done;
}

void SetDragLink(QMimeData* data, const QString& url, const QString& title) {
    if (!data)
        return;
    const QString text = url + u'\n' + title;
    QByteArray moz(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    data->setData(QStringLiteral("text/x-moz-url"), moz);
    data->setData(QStringLiteral("text/uri-list"), QUrl(url).toEncoded() + "\r\n");
    data->setData(QStringLiteral("_NETSCAPE_URL"), text.toUtf8());
    data->setHtml(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), title.toHtmlEscaped()));
    data->setText(url);
}

TDragDetector::TDragDetector(int minDelayMs) : FMinDelay(minDelayMs) {}

void TDragDetector::Start(QPoint pressPoint, qint64 nowMs) {
    FPress = pressPoint;
    FStart = nowMs;
    FActive = true;
}

bool TDragDetector::Move(QPoint p, bool buttonHeld, qint64 nowMs) {
    if (!FActive)
        return false;
    if (!buttonHeld) {
        FActive = false;
        return false;
    }
    const int w = GetSystemMetrics(SM_CXDRAG), h = GetSystemMetrics(SM_CYDRAG);
    const QRect box(FPress.x() - w / 2, FPress.y() - h / 2, w, h);
    if (box.contains(p) || nowMs - FStart < FMinDelay)
        return false;
    FActive = false;
    return true;
}

namespace Clipboard {

void SetText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QString GetText() {
    return QGuiApplication::clipboard()->text();
}

bool HasText() {
    const QMimeData* d = QGuiApplication::clipboard()->mimeData();
    return d && d->hasText();
}

void SetPrivateData(const QString& formatName, const QByteArray& bytes, const QString& text) {
    auto* d = new QMimeData;
    ::SetPrivateData(d, formatName, bytes);
    if (!text.isEmpty())
        d->setText(text);
    QGuiApplication::clipboard()->setMimeData(d);
}

std::optional<QByteArray> GetPrivateData(const QString& formatName) {
    return ::GetPrivateData(QGuiApplication::clipboard()->mimeData(), formatName);
}

} // namespace Clipboard

// ---- TDropTarget

namespace {
quint64& DropsTaken() {
    static quint64 count = 0; // main thread only, as every drop
    return count;
}
} // namespace

quint64 DropsTakenInThisProcess() {
    return DropsTaken();
}

TDropTarget::TDropTarget(TWinControl* control) : FControl(control) {
    if (!control)
        return;
    FControlAlive = control->Alive();
    FOldProc = control->WindowProc;
    control->WindowProc = [this](TMessage& m) { Handle(m); };
    control->SetAcceptDrops(true);
}

TDropTarget::~TDropTarget() {
    *FAlive = false;
    if (FControlAlive.expired())
        return;
    FControl->WindowProc = FOldProc;
    FControl->SetAcceptDrops(false);
}

void TDropTarget::Handle(TMessage& msg) {
    if (msg.Msg != CM_DRAGOVER && msg.Msg != CM_DRAGDROP && msg.Msg != CM_DRAGLEAVE) {
        FOldProc(msg);
        return;
    }
    auto* d = reinterpret_cast<TDragMessage*>(msg.LParam);
    if (!d)
        return;
    // A handler may free this target (a menu or a question runs a nested loop): nothing of it is
    // touched afterwards.
    std::weak_ptr<bool> alive = FAlive;
    if (msg.Msg == CM_DRAGLEAVE) {
        FData = nullptr;
        if (OnDragLeave)
            OnDragLeave(this);
        return;
    }
    FData = d->Data;
    FProposed = d->Action;
    Qt::DropAction effect = Qt::IgnoreAction;
    if (msg.Msg == CM_DRAGOVER) {
        if (d->State == dsDragEnter && OnDragEnter) {
            OnDragEnter(this, d->Shift, d->Pos, effect);
            if (alive.expired())
                return;
        }
        if (OnDragOver) {
            OnDragOver(this, d->Shift, d->Pos, effect);
            if (alive.expired())
                return;
        }
    } else {
        if (OnDrop) {
            OnDrop(this, d->Shift, d->Pos, effect);
            if (effect != Qt::IgnoreAction)
                ++DropsTaken();
            if (alive.expired())
                return;
        }
        FData = nullptr;
    }
    d->Accept = effect != Qt::IgnoreAction;
    d->Action = effect;
    d->Target = FControl;
}
