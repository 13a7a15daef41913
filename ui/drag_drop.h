#pragma once
// Drag and drop and clipboard formats. The program's private formats become MIME types
// "application/x-quarn-<name>" that are accepted only from this same process; links and text
// dropped from browsers are read from their usual formats.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <optional>

class QMimeData;
class TWinControl;

QString PrivateMimeType(const QString& formatName);
void SetPrivateData(QMimeData* data, const QString& formatName, const QByteArray& bytes);
// The bytes of a private format, only when the data was made by this process.
std::optional<QByteArray> GetPrivateData(const QMimeData* data, const QString& formatName);
bool HasPrivateFormat(const QMimeData* data, const QString& formatName);

struct TDroppedLink {
    QString Url;
    QString Title;
};
// Links from browsers (text/x-moz-url, text/uri-list, _NETSCAPE_URL, or a plain-text address);
// only http, https and ftp addresses.
QList<TDroppedLink> GetDroppedLinks(const QMimeData* data);
QString GetDroppedText(const QMimeData* data);

// Starts a drag from a control and returns the action the target took. The image hangs at the
// pointer by its hot spot (its top-left corner when none is given).
Qt::DropAction StartDrag(TWinControl* source, QMimeData* data, Qt::DropActions actions,
                         const QImage& image = QImage(), QPoint hotSpot = QPoint());

// Writes a link in the formats browsers and file managers read: text/x-moz-url (UTF-16 address and
// title), text/uri-list, _NETSCAPE_URL, text/html (an anchor) and plain text (the address).
void SetDragLink(QMimeData* data, const QString& url, const QString& title);

// Tells when a press turns into a drag: once the pointer, with a button still held, leaves the
// rectangle of SM_CXDRAG x SM_CYDRAG pixels around the press point at least MinDelayMs after the
// press. Feed it the moves and the release; times are milliseconds of one clock.
class TDragDetector {
public:
    explicit TDragDetector(int minDelayMs = 200);
    void Start(QPoint pressPoint, qint64 nowMs);
    // True once, for the move that starts the drag; false after a release or Cancel.
    bool Move(QPoint p, bool buttonHeld, qint64 nowMs);
    void Cancel() { FActive = false; }
    bool Active() const { return FActive; }
    QPoint PressPoint() const { return FPress; }

private:
    int FMinDelay;
    QPoint FPress;
    qint64 FStart = 0;
    bool FActive = false;
};

// The clipboard: text and private formats.
namespace Clipboard {
void SetText(const QString& text);
QString GetText();
bool HasText();
void SetPrivateData(const QString& formatName, const QByteArray& bytes, const QString& text = QString());
std::optional<QByteArray> GetPrivateData(const QString& formatName);
} // namespace Clipboard
