#pragma once
// Drag and drop and clipboard formats. The program's private formats become MIME types
// "application/x-quarn-<name>" that are accepted only from this same process; links and text
// dropped from browsers are read from their usual formats.
#include "ui/controls.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;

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

// How many drags of this process are under way (their loops run inside each other).
int DragsUnderWay();

// Starts a drag from a control and returns the action the target took. The image hangs at the
// pointer by its hot spot (its top-left corner when none is given).
Qt::DropAction StartDrag(TWinControl* source, QMimeData* data, Qt::DropActions actions,
                         const QImage& image = QImage(), QPoint hotSpot = QPoint());

// How many drops the drop targets of this process have taken (a drop answered with an effect
// other than none). A drag started here reads it before and after its loop to tell whether it
// ended inside this program; a drop into another program or onto nothing leaves it unchanged.
quint64 DropsTakenInThisProcess();

// The drop target of a windowed control: every drag over the control, its windowless children
// included, comes to these events with the point in the control's client coordinates and the keys
// and mouse buttons held. The effect starts as none; what OnDragEnter/OnDragOver leave in it is the
// answer (refused when the source does not offer it), what OnDrop leaves is what was done (none:
// nothing was dropped, and the source is told so). OnDragLeave comes when the drag leaves the
// control, and instead of OnDrop when the drag ends where the answer was none. At the drop the
// answer is asked once more at the drop point with the keys and buttons of the last drag-over
// (OLE passes the drop the state after the button was released).
class TDropTarget {
public:
    explicit TDropTarget(TWinControl* control); // the control accepts drops from now on
    ~TDropTarget();                             // gives the control its own handling back
    TDropTarget(const TDropTarget&) = delete;
    TDropTarget& operator=(const TDropTarget&) = delete;

    TWinControl* Control() const { return FControl; }
    // The data of the drag over the control, during the events only.
    const QMimeData* Data() const { return FData; }
    // The effect the drag proposes (from the keys held and what the source offers).
    Qt::DropAction ProposedEffect() const { return FProposed; }

    using TDragEvent = std::function<void(TDropTarget*, TShiftState, QPoint, Qt::DropAction&)>;
    TDragEvent OnDragEnter;
    TDragEvent OnDragOver;
    std::function<void(TDropTarget*)> OnDragLeave;
    TDragEvent OnDrop;

private:
    void Handle(TMessage& msg);
    TWinControl* FControl;
    std::weak_ptr<bool> FControlAlive;
    std::function<void(TMessage&)> FOldProc;
    const QMimeData* FData = nullptr;
    Qt::DropAction FProposed = Qt::IgnoreAction;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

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
