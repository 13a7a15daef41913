#include "views/fav_drag_drop.h"

#include "common/base/logger.h"
#include "core/db_schema.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/capture/html_render.h"
#include "skin/context_menu.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QPainter>

namespace {

constexpr quint32 kPayloadMark = 0x51464431; // "QFD1"

std::unique_ptr<TDragDropObject>& GlobalDragDropObject() {
    static std::unique_ptr<TDragDropObject> object;
    return object;
}

} // namespace

// ---- the private formats

QByteArray EncodeFavDragPayload(const TFavDragPayload& Payload) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << kPayloadMark << qint32(Payload.Start.x()) << qint32(Payload.Start.y())
      << quint32(Payload.IDs.size());
    for (const TGUID& id : Payload.IDs)
        s.writeRawData(id.ToBytes().constData(), 16);
    return out;
}

std::optional<TFavDragPayload> DecodeFavDragPayload(const QByteArray& Bytes) {
    constexpr int header = 16;
    if (Bytes.size() < header)
        return std::nullopt;
    QDataStream s(Bytes);
    s.setByteOrder(QDataStream::LittleEndian);
    quint32 mark = 0, count = 0;
    qint32 x = 0, y = 0;
    s >> mark >> x >> y >> count;
    if (mark != kPayloadMark || qint64(count) * 16 != qint64(Bytes.size()) - header)
        return std::nullopt;
    TFavDragPayload p;
    p.Start = QPoint(x, y);
    for (quint32 i = 0; i < count; ++i)
        p.IDs.push_back(TGUID::FromBytes(Bytes.constData() + header + 16 * int(i)));
    return p;
}

bool OffersFavDrag(const QMimeData* Data) {
    return Data && Data->hasFormat(PrivateMimeType(FavDragFormat));
}

std::optional<TFavDragPayload> ReadFavDrag(const QMimeData* Data) {
    const std::optional<QByteArray> bytes = GetPrivateData(Data, FavDragFormat);
    if (!bytes)
        return std::nullopt;
    std::optional<TFavDragPayload> p = DecodeFavDragPayload(*bytes);
    if (!p)
        ErrorLog(QStringLiteral("TFavDropTarget.ReadFavDrag"), QStringLiteral("Damaged favorites drag data"));
    return p;
}

std::optional<TGUID> ReadLineDrag(const QMimeData* Data) {
    const std::optional<QByteArray> bytes = GetPrivateData(Data, LineDragFormat);
    if (!bytes || bytes->size() != 16)
        return std::nullopt;
    return TGUID::FromBytes(*bytes);
}

// ---- TDragDropObject

void TDragDropObject::AddItem(const TGUID& ID, const QString& URL, const QString& Title) {
    FDragInfo.Items.push_back({ID, URL, Title});
}

void TDragDropObject::SetLineID(const TGUID& ID) {
    FLineID = ID;
}

void TDragDropObject::Clear() {
    FDragInfo.Items.clear();
    FLineID = TGUID();
}

std::unique_ptr<QMimeData> TDragDropObject::CreateDragData(QPoint Start) const {
    if (FDragInfo.Items.empty() && FLineID.IsNull())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    if (!FDragInfo.Items.empty()) {
        const TFavDragInfoItem& first = FDragInfo.Items.front();
        if (!first.URL.isEmpty())
            SetDragLink(data.get(), first.URL, first.Title);
        TFavDragPayload payload;
        payload.Start = Start;
        for (const TFavDragInfoItem& item : FDragInfo.Items)
            payload.IDs.push_back(item.ID);
        SetPrivateData(data.get(), FavDragFormat, EncodeFavDragPayload(payload));
    }
    if (!FLineID.IsNull())
        SetPrivateData(data.get(), LineDragFormat, FLineID.ToBytes());
    return data;
}

QImage TDragDropObject::DragImage(TControl* Control) {
    if (!Control || Control->Width() <= 0 || Control->Height() <= 0)
        return QImage();
    QImage out(Control->Width(), Control->Height(), QImage::Format_RGB32);
    out.fill(QColor(0xEE, 0xEE, 0xEE));
    if (auto* w = dynamic_cast<TWinControl*>(Control)) {
        const QImage painted = w->PaintToImage();
        QPainter p(&out);
        p.drawImage(0, 0, painted);
    } else {
        // A windowless control paints itself onto the image as onto its parent.
        TCanvas canvas(&out);
        Control->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&canvas), 1);
        canvas.EndPaint();
    }
    QPainter p(&out);
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, out.width() - 1, out.height() - 1);
    return out;
}

Qt::DropAction TDragDropObject::Execute(QPoint Start, TControl* Control) {
    FDroppedInProgram = false;
    std::unique_ptr<QMimeData> data = CreateDragData(Start);
    if (!data || !Control)
        return Qt::IgnoreAction;
    TWinControl* source = dynamic_cast<TWinControl*>(Control);
    QPoint hotSpot = Start;
    if (!source) {
        source = Control->Parent();
        if (!source)
            return Qt::IgnoreAction;
    }
    const QImage image = DragImage(Control);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    try {
        const quint64 dropsBefore = DropsTakenInThisProcess();
        const Qt::DropAction result = DragRunner ? DragRunner(source, data.release(), actions, image, hotSpot)
                                                 : StartDrag(source, data.release(), actions, image, hotSpot);
        FDroppedInProgram = result != Qt::IgnoreAction && DropsTakenInThisProcess() != dropsBefore;
        return result;
    } catch (...) {
        ErrorLog(QStringLiteral("TDragDropObject.Execute"), std::current_exception());
        return Qt::IgnoreAction;
    }
}

std::vector<TGUID> TDragDropObject::MovedOutIDs(Qt::DropAction Result) const {
    std::vector<TGUID> ids;
    if (Result != Qt::MoveAction)
        return ids;
    const TGUID panel = DBSchema::BookmarksPanelFolderID();
    for (const TFavDragInfoItem& item : FDragInfo.Items)
        if (item.ID != panel)
            ids.push_back(item.ID);
    return ids;
}

TDragDropObject* DragDropObject() {
    return GlobalDragDropObject().get();
}

void CreateDragDropObject() {
    GlobalDragDropObject() = std::make_unique<TDragDropObject>();
}

void FreeDragDropObject() {
    GlobalDragDropObject().reset();
}

// ---- TFavDropHandler

TFavDropHandler::TFavDropHandler(TFavEntityController* Controller) : FController(Controller) {}

TFavEntityController* TFavDropHandler::Controller() const {
    return FController ? FController : FavEntityController();
}

bool TFavDropHandler::IsSameOrBelow(const TGUID& Folder, const TGUID& Candidate) {
    if (Candidate.IsNull())
        return false;
    if (Candidate == Folder)
        return true;
    TFavEntityController* c = Controller();
    return c && c->IsSameOrBelow(Folder, Candidate);
}

std::vector<TGUID> TFavDropHandler::Allowed(const std::vector<TGUID>& IDs, const TGUID& Destination) {
    std::vector<TGUID> out;
    for (const TGUID& id : IDs)
        if (!IsSameOrBelow(id, Destination))
            out.push_back(id);
    return out;
}

Qt::DropAction TFavDropHandler::DragOver(const QMimeData* Data, TShiftState Shift,
                                         const TFavDropPlace& Place) {
    FDragShiftState = Shift;
    try {
        if (OffersFavDrag(Data)) {
            const std::optional<TFavDragPayload> payload = ReadFavDrag(Data);
            if (!payload)
                return Qt::IgnoreAction; // another process's favorites
            const TGUID destination = Place.FolderTileID.IsNull() ? Place.ViewFolderID : Place.FolderTileID;
            if (Place.FolderTileID.IsNull()) {
                // Between tiles only the first favorite goes.
                if (payload->IDs.empty() || IsSameOrBelow(payload->IDs.front(), destination))
                    return Qt::IgnoreAction;
                return Qt::MoveAction;
            }
            return Allowed(payload->IDs, destination).empty() ? Qt::IgnoreAction : Qt::MoveAction;
        }
        return GetDroppedLinks(Data).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
    } catch (...) {
        ErrorLog(QStringLiteral("TFavView.DragOver"), std::current_exception());
        return Qt::IgnoreAction;
    }
}

Qt::DropAction TFavDropHandler::ChooseOperation(TShiftState Shift, QPoint ScreenPoint) {
    if (FDragShiftState & ssRight) {
        const Qt::DropAction chosen =
            OnChooseOperation ? OnChooseOperation(ScreenPoint) : ChooseCopyOrMoveByMenu(ScreenPoint);
        return chosen == Qt::CopyAction || chosen == Qt::MoveAction ? chosen : Qt::IgnoreAction;
    }
    return (Shift & ssCtrl) ? Qt::CopyAction : Qt::MoveAction;
}

Qt::DropAction TFavDropHandler::Drop(const QMimeData* Data, TShiftState Shift, QPoint ScreenPoint,
                                     const TFavDropPlace& Place) {
    FLastCreated = TGUID();
    try {
        if (OffersFavDrag(Data)) {
            const std::optional<TFavDragPayload> payload = ReadFavDrag(Data);
            if (!payload)
                return Qt::IgnoreAction; // another process's favorites: nothing happens
            return DropFavorites(*payload, Shift, ScreenPoint, Place);
        }
        const QList<TDroppedLink> links = GetDroppedLinks(Data);
        if (links.isEmpty())
            return Qt::IgnoreAction;
        return DropLink(links.front(), Place);
    } catch (...) {
        ErrorLog(QStringLiteral("TFavView.Drop"), std::current_exception());
        return Qt::IgnoreAction;
    }
}

Qt::DropAction TFavDropHandler::DropFavorites(const TFavDragPayload& Payload, TShiftState Shift,
                                              QPoint ScreenPoint, const TFavDropPlace& Place) {
    TFavEntityController* c = Controller();
    if (!c || Payload.IDs.empty())
        return Qt::IgnoreAction;
    const bool ontoFolder = !Place.FolderTileID.IsNull();
    const TGUID destination = ontoFolder ? Place.FolderTileID : Place.ViewFolderID;
    const std::vector<TGUID> ids = ontoFolder ? Allowed(Payload.IDs, destination)
                                   : IsSameOrBelow(Payload.IDs.front(), destination)
                                       ? std::vector<TGUID>{}
                                       : std::vector<TGUID>{Payload.IDs.front()};
    if (ids.empty()) {
        ErrorLog(
            QStringLiteral("TFavView.Drop"),
            QStringLiteral("A folder cannot go into itself or below itself: %1").arg(destination.ToString()));
        return Qt::IgnoreAction;
    }
    // The choice may run a nested loop; from here on everything goes by ID.
    const Qt::DropAction operation = ChooseOperation(Shift, ScreenPoint);
    if (operation == Qt::IgnoreAction)
        return Qt::IgnoreAction;
    const bool move = operation == Qt::MoveAction;
    int pos = 0;
    if (!ontoFolder && Place.Index >= 0)
        pos = c->GetPosNumForFolderByIndex(destination, Place.Index, Payload.IDs);
    bool anyDone = false, anyDeleted = false;
    for (const TGUID& id : ids) {
        bool deleted = false;
        if (!c->CopyFavEntity(id, CreateEntityGUID(), destination, move, ontoFolder ? 0 : pos, deleted))
            continue; // the controller logged it; the source stays
        anyDone = true;
        anyDeleted = anyDeleted || deleted;
    }
    if (!anyDone)
        return Qt::IgnoreAction;
    // A move that only changed a position is reported as a copy: nothing left the source view.
    return move && !anyDeleted ? Qt::CopyAction : operation;
}

Qt::DropAction TFavDropHandler::DropLink(const TDroppedLink& Link, const TFavDropPlace& Place) {
    TFavEntityController* c = Controller();
    if (!c)
        return Qt::IgnoreAction;
    TFavDoc doc(CreateEntityGUID());
    doc.SetParentID(Place.ViewFolderID);
    doc.SetName(QString());
    doc.SetLink(Link.Url);
    if (!LoadLinksOnlyMode)
        doc.SetRefreshSite(true);
    if (!Place.FolderTileID.IsNull()) {
        doc.SetParentID(Place.FolderTileID);
        doc.SetPosNum(0);
    }
    if (!c->StoreFavorite(doc))
        return Qt::IgnoreAction;
    FLastCreated = doc.ID();
    if (!LoadLinksOnlyMode) {
        if (OnRequestRender)
            OnRequestRender(doc.ID());
        else if (HTMLRenderingPool)
            HTMLRenderingPool->Render({hraRefreshFavDoc, doc.ID()});
    }
    return Qt::CopyAction;
}

Qt::DropAction ChooseCopyOrMoveByMenu(QPoint ScreenPoint) {
    enum { kCopy = 1, kMove = 2, kCancel = 3 };
    TContextMenu menu;
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 4), kCopy);
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 5), kMove);
    menu.AddSeparator();
    menu.AddItem(GlobalText(QStringLiteral("Strings"), 2), kCancel);
    switch (menu.Popup(ScreenPoint)) {
    case kCopy:
        return Qt::CopyAction;
    case kMove:
        return Qt::MoveAction;
    default:
        return Qt::IgnoreAction;
    }
}
