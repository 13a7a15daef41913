#pragma once
// Drag and drop and clipboard formats. The program's private formats become MIME types
// "application/x-quarn-<name>" that are accepted only from this same process; links and text
// dropped from browsers are read from their usual formats.
#include <QByteArray>
#include <QImage>
#include <QList>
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

// Starts a drag from a control and returns the action the target took.
Qt::DropAction StartDrag(TWinControl* source, QMimeData* data, Qt::DropActions actions,
                         const QImage& image = QImage());

// The clipboard: text and private formats.
namespace Clipboard {
void SetText(const QString& text);
QString GetText();
bool HasText();
void SetPrivateData(const QString& formatName, const QByteArray& bytes, const QString& text = QString());
std::optional<QByteArray> GetPrivateData(const QString& formatName);
} // namespace Clipboard
