#pragma once
// Drag and drop of favorites. One process-wide drag object (DragDropObject) collects what is
// dragged — favorites by ID, or a separator line — and runs the drag through ui/'s layer. Every drag
// offers the first favorite's link in the browsers' formats, and the program's private formats
// "FavDragFormat" (the start point and the dragged favorites' IDs) and "LineDragFormat" (the line's
// ID). The private formats are read only from drags made by this same process, and they carry IDs,
// never addresses of objects.
//
// A view that accepts drops keeps a TFavDropTarget on its items' window and a TFavDropHandler for
// the favorites logic:
//
//   target = std::make_unique<TFavDropTarget>(ItemsParent);
//   target->OnDragOver = [this](TDropTarget* t, TShiftState s, QPoint p, Qt::DropAction& effect) {
//       effect = handler.DragOver(t->Data(), s, PlaceAt(p));   // highlight PlaceAt(p).FolderTileID
//   };
//   target->OnDrop = [this](TDropTarget* t, TShiftState s, QPoint p, Qt::DropAction& effect) {
//       effect = handler.Drop(t->Data(), s, ItemsParent->ClientToScreen(p), PlaceAt(p));
//   };   // and OnDragLeave takes the highlight away
//   };
//
// and starts a drag from a tile with
//
//   DragDropObject()->Clear();
//   DragDropObject()->AddItem(id, link, name);
//   const Qt::DropAction r = DragDropObject()->Execute(pressPoint, tile); // the tile may be gone now
//   for (const TGUID& id : DragDropObject()->MovedOutIDs(r)) OnItemMovedOut(view, id);
//   DragDropObject()->Clear();
#include "platform/guid.h"
#include "ui/drag_drop.h"

#include <QImage>
#include <QPoint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class TFavEntityController;

inline const QString FavDragFormat = QStringLiteral("FavDragFormat");
inline const QString LineDragFormat = QStringLiteral("LineDragFormat");

// One dragged favorite: its ID, its link (empty for folders) and its name.
struct TFavDragInfoItem {
    TGUID ID;
    QString URL;
    QString Title;
};

struct TFavDragInfo {
    std::vector<TFavDragInfoItem> Items;
};

// What "FavDragFormat" carries.
struct TFavDragPayload {
    QPoint Start;
    std::vector<TGUID> IDs;
};
QByteArray EncodeFavDragPayload(const TFavDragPayload& Payload);
// nullopt when the bytes are not a whole payload (every count is checked against what remains).
std::optional<TFavDragPayload> DecodeFavDragPayload(const QByteArray& Bytes);
// The favorites of a drag made by this process; nullopt for none, for another process's and for
// damaged data.
std::optional<TFavDragPayload> ReadFavDrag(const QMimeData* Data);
// The separator line of a drag made by this process.
std::optional<TGUID> ReadLineDrag(const QMimeData* Data);
// True when the drag offers "FavDragFormat", whoever made it.
bool OffersFavDrag(const QMimeData* Data);

class TDragDropObject {
public:
    void AddItem(const TGUID& ID, const QString& URL, const QString& Title);
    void SetLineID(const TGUID& ID);
    void Clear();
    const TFavDragInfo& DragInfo() const { return FDragInfo; }
    TGUID LineID() const { return FLineID; }

    // The data of a drag started at Start: the first favorite's link and name in the browsers'
    // formats and "FavDragFormat" when favorites are dragged, "LineDragFormat" when a line is.
    // Null when nothing is dragged.
    std::unique_ptr<QMimeData> CreateDragData(QPoint Start) const;
    // The control painted on a #EEEEEE background inside an inverted one-pixel frame.
    static QImage DragImage(TControl* Control);
    // Runs the drag from the control with the image's hot spot at Start (the control's
    // coordinates) and returns what the target did; IgnoreAction when nothing is dragged or the
    // drag could not start. The drag is a nested loop: the control may be freed before it returns.
    Qt::DropAction Execute(QPoint Start, TControl* Control);
    // True when the last Execute ended in a drop that a drop target of this program took (a
    // favorites view, the stack, a folder tab); false after a drop into another program, onto
    // nothing, or a cancelled drag. Clear leaves it as it is.
    bool DroppedInProgram() const { return FDroppedInProgram; }
    // The favorites a view reports as moved out after a drag that ended with Result: all carried
    // ones for a move, except the bookmarks panel folder; none for any other result.
    std::vector<TGUID> MovedOutIDs(Qt::DropAction Result) const;

    // How Execute runs the drag (ui's StartDrag when unset); tests answer it.
    std::function<Qt::DropAction(TWinControl* Source, QMimeData* Data, Qt::DropActions Actions,
                                 const QImage& Image, QPoint HotSpot)>
        DragRunner;

private:
    TFavDragInfo FDragInfo;
    TGUID FLineID;
    bool FDroppedInProgram = false;
};

// The process's drag object: created at start-up and freed at shutdown (main thread).
TDragDropObject* DragDropObject();
void CreateDragDropObject();
void FreeDragDropObject();

// The drop target of a favorites view or the stack: the favorites and line formats of this
// process and links from browsers, copied or moved.
class TFavDropTarget : public TDropTarget {
public:
    explicit TFavDropTarget(TWinControl* Control) : TDropTarget(Control) {}
};

// Where in a view a drag is: the folder the view shows, the folder tile under the point (null
// between tiles) and the index an item dropped there would take among the folder's items.
struct TFavDropPlace {
    TGUID ViewFolderID;
    TGUID FolderTileID;
    int Index = -1;
};

// What a drop onto a favorites folder view does, through the favorites controller and by IDs only.
class TFavDropHandler {
public:
    // Null: the program's FavEntityController().
    explicit TFavDropHandler(TFavEntityController* Controller = nullptr);

    // The answer to a drag over the place: move for favorites of this process that may go there
    // (none when a dragged folder would land in itself or below itself), copy for a link (http,
    // https, ftp), none for anything else, a line included.
    Qt::DropAction DragOver(const QMimeData* Data, TShiftState Shift, const TFavDropPlace& Place);
    // Carries the drop out and returns what was done: favorites of this process are moved (copied
    // with Ctrl held at the drop; a drag with the right button, as the last drag-over saw it, asks)
    // into the folder tile or between the tiles of the shown folder; a link becomes a new bookmark
    // there. A folder into itself or below itself, a failed copy or a cancelled choice do
    // nothing and answer none; a move that only repositioned its favorite answers copy, so the
    // view it came from does not take it for moved out.
    Qt::DropAction Drop(const QMimeData* Data, TShiftState Shift, QPoint ScreenPoint,
                        const TFavDropPlace& Place);

    // The right-button choice at a screen point: copy, move, or IgnoreAction for cancel (the
    // program's Copy / Move / Cancel menu when unset). It runs a nested loop; the handler acts
    // by IDs afterwards, and the view that owns it must still exist (hold it with a guard).
    std::function<Qt::DropAction(QPoint ScreenPoint)> OnChooseOperation;
    // Asks for the page capture of a new bookmark (the program's rendering pool when unset).
    std::function<void(const TGUID& ID)> OnRequestRender;
    // The bookmark made by the last link drop, or null.
    TGUID LastCreatedID() const { return FLastCreated; }
    // The keys and buttons of the last drag-over.
    TShiftState DragShiftState() const { return FDragShiftState; }

    // True when Candidate is Folder or lies below it: one database statement reads Candidate's
    // ancestors (up to the root, a repeated ID or 256 levels), whatever the depth.
    bool IsSameOrBelow(const TGUID& Folder, const TGUID& Candidate);

private:
    TFavEntityController* Controller() const;
    // The items that may go into Destination; those that would land in themselves are left out.
    std::vector<TGUID> Allowed(const std::vector<TGUID>& IDs, const TGUID& Destination);
    Qt::DropAction ChooseOperation(TShiftState Shift, QPoint ScreenPoint);
    Qt::DropAction DropFavorites(const TFavDragPayload& Payload, TShiftState Shift, QPoint ScreenPoint,
                                 const TFavDropPlace& Place);
    Qt::DropAction DropLink(const TDroppedLink& Link, const TFavDropPlace& Place);

    TFavEntityController* FController;
    TGUID FLastCreated;
    TShiftState FDragShiftState = 0;
};

// The Copy / Move / Cancel menu of a right-button drop.
Qt::DropAction ChooseCopyOrMoveByMenu(QPoint ScreenPoint);
