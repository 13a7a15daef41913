#include "views/fav_view.h"

#include "common/base/logger.h"
#include "common/db/db_controller.h"
#include "common/proptree/skin_properties.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/capture/html_render.h"
#include "platform/url_opener.h"
#include "skin/context_menu.h"
#include "ui/forms.h"
#include "ui/system_info.h"
#include "views/fav_item_controls.h"
#include "views/fav_store.h"
#include "views/rename_edit.h"
#include "views/thumbnail_item_control.h"

#include <QCursor>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace {

// Holds a list's lock for a scope.
class TLockItems {
public:
    explicit TLockItems(TViewItems* Items) : FItems(Items) {
        if (FItems)
            FItems->Lock();
    }
    ~TLockItems() {
        if (FItems)
            FItems->Unlock();
    }
    TLockItems(const TLockItems&) = delete;
    TLockItems& operator=(const TLockItems&) = delete;

private:
    TViewItems* FItems;
};

TFavEntity* EntityOf(const TViewItem* Item) {
    auto* fav = dynamic_cast<const TFavViewItem*>(Item);
    return fav ? fav->Entity.get() : nullptr;
}

bool IsFolderEntity(const TFavEntity* Entity) {
    return dynamic_cast<const TFavFolder*>(Entity) != nullptr;
}

// The picture of an image property (either image kind); null when absent or empty.
QImage ReadImageProperty(TSkinElementsHelper* Helper, const char* Name) {
    if (!Helper)
        return QImage();
    TSkinProperty* p = Helper->FindProperty(QLatin1String(Name));
    if (auto* gp = dynamic_cast<TSkinGPBitmapProperty*>(p))
        return gp->GetAsCreateGPBitmap();
    if (auto* bp = dynamic_cast<TSkinBitmapProperty*>(p))
        return bp->GetAsCreateBitmap();
    return QImage();
}

void RequestCapture(const TGUID& ID) {
    if (HTMLRenderingPool)
        HTMLRenderingPool->Render(THtmlRenderingData(hraRefreshFavDoc, ID));
    else
        ErrorLog(QStringLiteral("TFavView.LinkOptionClick"),
                 QStringLiteral("No page capture pool: the page is captured at the next start"));
}

} // namespace

// ---- TFavViewItem

TFavViewItem::TFavViewItem(TViewItems* AOwner) : TViewItem(AOwner) {}

TFavViewItem::~TFavViewItem() {
    // The tile points at the entity: it goes first.
    SetControl(nullptr);
    Entity.reset();
}

void TFavViewItem::Assign(TViewItem& Source) {
    TViewItem::Assign(Source);
    if (auto* fav = dynamic_cast<TFavViewItem*>(&Source))
        Entity = std::move(fav->Entity);
}

int CompareViewItemsByPosNum(const TViewItem* A, const TViewItem* B) {
    const TFavEntity* a = EntityOf(A);
    const TFavEntity* b = EntityOf(B);
    if (!a || !b)
        return 0;
    return a->PosNum() < b->PosNum() ? -1 : a->PosNum() > b->PosNum() ? 1 : 0;
}

// ---- the grid

TFavGridLayout CalcFavGrid(int W, int H, int Count, const TFavGridMetrics& Metrics, int ScrollBarWidth) {
    const int tw = Metrics.Thumb.width(), th = Metrics.Thumb.height();
    const int ix = Metrics.Interval.width(), iy = Metrics.Interval.height();
    const int n = std::max(Count, 0);
    auto columns = [&](int cw) {
        const int step = tw + ix;
        const int c = step > 0 ? (cw - ix) / step : 1;
        return c > 0 ? c : 1;
    };
    auto height = [&](int c) { return (n + c - 1) / c * (th + iy) + iy; };
    TFavGridLayout l;
    l.ContentWidth = W;
    l.Columns = columns(l.ContentWidth);
    l.ContentHeight = height(l.Columns);
    if (l.ContentHeight > H) {
        l.ContentWidth = W - ScrollBarWidth;
        l.Columns = columns(l.ContentWidth);
        l.ContentHeight = height(l.Columns);
    }
    if (l.ContentHeight < H)
        l.ContentHeight = H;
    l.Gap = std::max(0, (l.ContentWidth - l.Columns * tw) / (l.Columns + 1));
    return l;
}

TRect FavGridCell(const TFavGridLayout& Layout, const TFavGridMetrics& Metrics, int Index) {
    const int c = std::max(1, Layout.Columns);
    const int tw = Metrics.Thumb.width(), th = Metrics.Thumb.height();
    const int left = (Index % c) * (Layout.Gap + tw) + Layout.Gap;
    const int top = (Index / c) * (Metrics.Interval.height() + th) + Metrics.Interval.height();
    return Bounds(left, top, tw, th);
}

int FavGridIndexAtPoint(const TFavGridLayout& Layout, const TFavGridMetrics& Metrics, QPoint P) {
    const int tw = Metrics.Thumb.width();
    const int rowStep = Metrics.Thumb.height() + Metrics.Interval.height();
    const int colStep = Layout.Gap + tw;
    if (rowStep <= 0 || colStep <= 0)
        return 0;
    const int row = P.y() / rowStep;
    int column = P.x() / colStep;
    if (P.x() % colStep > tw / 2 + Layout.Gap)
        ++column;
    return row * std::max(1, Layout.Columns) + column;
}

// ---- TFavView

TFavView::TFavView(TWinControl* AOwner) : TBaseView(AOwner), FDeferred(std::make_unique<QObject>()) {
    OnCreateItemClass = [](TBaseView*, TViewItemClass& itemClass) {
        itemClass = [](TViewItems* owner) { return std::make_unique<TFavViewItem>(owner); };
    };
    DropTarget = std::make_unique<TFavDropTarget>(ItemsParent);
    DropTarget->OnDragOver = [this](TDropTarget* t, TShiftState s, QPoint p, Qt::DropAction& effect) {
        OnDragOverTarget(t, s, p, effect);
    };
    DropTarget->OnDragEnter = DropTarget->OnDragOver;
    DropTarget->OnDragLeave = [this](TDropTarget*) { SetDropHighlight(TGUID()); };
    DropTarget->OnDrop = [this](TDropTarget* t, TShiftState s, QPoint p, Qt::DropAction& effect) {
        OnDropTarget(t, s, p, effect);
    };
    // A right click between the tiles reaches the items' window.
    ItemsParent->OnContextPopup = [this](TControl* sender, QPoint p, bool& handled) {
        handled = true;
        try {
            ShowContextMenu(sender->ClientToScreen(p));
        } catch (...) {
            ErrorLog(QStringLiteral("TFavView.WMContextMenu"), std::current_exception());
        }
    };
    FListener = std::make_unique<TEntityListenerEntitySet>(FavoritiesEntitySet);
    FListener->OnEntityNotify = [this](TEntityListener* sender, TEntityMessage* message) {
        EntityNotification(sender, message);
    };
    FListener->SetEntityProvider(MsgProvider());
}

TFavView::~TFavView() {
    StopLoaders();
    FDeferred.reset();
    FListener.reset();
    DropTarget.reset();
    if (ItemsParent)
        ItemsParent->OnContextPopup = nullptr;
}

TGUID TFavView::FolderID() const {
    std::lock_guard lock(FFolderLock);
    return FFolderID;
}

void TFavView::SetFolderID(const TGUID& Value) {
    std::lock_guard lock(FFolderLock);
    if (FFolderID != Value)
        FFolderID = Value;
}

void TFavView::SkinAssigned() {
    TBaseView::SkinAssigned(); // releases the skin data
    LinkSkinName.clear();
    FolderSkinName.clear();
    TSkinElementsHelper* e = ElementsHelper();
    if (!e)
        return;
    // The tiles lie on the items' window: it shows the view's colour between them.
    if (ItemsParent)
        ItemsParent->Color = e->GetColor(ItemsParent->Color);
    LinkSkinName = e->GetStringValue(QStringLiteral("LinkSkinName"), QString(), true);
    FolderSkinName = e->GetStringValue(QStringLiteral("FolderSkinName"), QString(), true);
    const char* names[5] = {"ThumbOptionRefreshSelImage", "ThumbOptionNewWndSelImage",
                            "ThumbOptionRegionSelImage", "ThumbOptionSettingsSelImage",
                            "ThumbOptionDeleteSelImage"};
    for (size_t i = 0; i < FOptionImages.size(); ++i)
        FOptionImages[i] = ReadImageProperty(e, names[i]);
}

void TFavView::ReleaseSkinData() {
    TBaseView::ReleaseSkinData();
    for (QImage& image : FOptionImages)
        image = QImage();
}

void TFavView::GetOptionHint(int OptionID, QString& Hint) {
    Hint.clear();
    if (OptionID >= OptionRefresh && OptionID <= OptionDelete) {
        Hint = GlobalText(QStringLiteral("Thumbnails"), OptionID);
    }
}

const QImage* TFavView::GetOptionHotImage(int OptionID) {
    if (OptionID < 1 || OptionID > int(FOptionImages.size()))
        return nullptr;
    const QImage& image = FOptionImages[size_t(OptionID - 1)];
    return image.isNull() ? nullptr : &image;
}

void TFavView::RemoveItem(const TGUID& ID) {
    TLockItems lock(Items.get());
    const int at = Items->IndexOfID(ID);
    if (at >= 0)
        Items->Delete(at);
}

void TFavView::ReloadSoon() {
    if (FReloadPosted || !FDeferred)
        return;
    FReloadPosted = true;
    const qint64 since = FLastReload.isValid() ? FLastReload.elapsed() : ReloadSpacingMs;
    QTimer::singleShot(since >= ReloadSpacingMs ? 0 : int(ReloadSpacingMs - since), FDeferred.get(), [this] {
        FReloadPosted = false;
        FLastReload.start();
        Reload();
    });
}

void TFavView::EntityNotification(TEntityListener*, TEntityMessage* Message) {
    try {
        const TGUID folder = FolderID();
        if (folder.IsNull())
            return;
        if (auto* moved = dynamic_cast<TFavEntityMessageMoved*>(Message)) {
            if (moved->Parent == folder) {
                ReloadSoon();
            } else if (moved->OldParent == folder) {
                RemoveItem(moved->EntityID());
                Relayout();
            }
            return;
        }
        if (auto* m = dynamic_cast<TFavEntityMessage*>(Message)) {
            if (m->Parent != folder)
                return;
            switch (m->EntityAction()) {
            case eaCreate:
                ReloadSoon();
                break;
            case eaRemove:
                RemoveItem(m->EntityID());
                Relayout();
                break;
            case eaModify:
                // The tile follows its own favorite; a reload only moves tiles whose position
                // number changed (the loader hands over nothing when every place stayed).
                ReloadSoon();
                break;
            default:
                break;
            }
            return;
        }
        if (auto* m = dynamic_cast<TChangeEntityPosNumMessage*>(Message)) {
            if (m->Parent == folder)
                ReloadSoon();
            return;
        }
        if (auto* m = dynamic_cast<TReorderEntityMessage*>(Message)) {
            if (m->Parent == folder)
                ReloadSoon();
        }
    } catch (...) {
        ErrorLog(QStringLiteral("TFavView.EntityNotification"), std::current_exception());
    }
}

void TFavView::LinkOptionClick(TBaseViewItemControl* Control, int OptionID) {
    auto* link = dynamic_cast<TViewItemLinkControl*>(Control);
    if (!link)
        return;
    try {
        switch (OptionID) {
        case OptionRefresh: {
            const TGUID id = link->GetID();
            link->SetRefreshSite(true);
            if (link->StoreEntity())
                RequestCapture(id);
            break;
        }
        case OptionNewWindow:
            if (auto handler = OnOpenInNewWindow)
                handler(link, link->GetLink());
            break;
        case OptionRegion:
            link->SetRegionMode(!link->RegionMode);
            break;
        case OptionSettings:
            // The dialog holds its own guard over the tile; nothing of it is touched afterwards.
            link->ShowThumbnailOptions();
            break;
        case OptionDelete: {
            const TGUID id = link->GetID();
            const QString what = link->GetLink();
            TWinControl* owner = GetParentForm(this);
            std::weak_ptr<bool> ownerAlive = owner ? owner->Alive() : std::weak_ptr<bool>();
            // The question lets notices through: the tile (or the view) may be gone afterwards.
            if (!ConfirmFavoriteDeletion(ownerAlive.expired() ? nullptr : owner, false, what))
                return;
            DeleteFavByID(id);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        ErrorLog(QStringLiteral("TFavView.LinkOptionClick"), std::current_exception());
    }
}

void TFavView::FolderOptionClick(TBaseViewItemControl* Control, int OptionID) {
    auto* fav = dynamic_cast<TViewItemFavControl*>(Control);
    if (!fav || OptionID != OptionDelete)
        return;
    try {
        const TGUID id = fav->GetID();
        const QString name = fav->GetName();
        TWinControl* owner = GetParentForm(this);
        std::weak_ptr<bool> ownerAlive = owner ? owner->Alive() : std::weak_ptr<bool>();
        if (!ConfirmFavoriteDeletion(ownerAlive.expired() ? nullptr : owner, true, name))
            return;
        DeleteFavByID(id);
    } catch (...) {
        ErrorLog(QStringLiteral("TFavView.FolderOptionClick"), std::current_exception());
    }
}

void TFavView::OpenFolderLater(TBaseViewItemControl* Control) {
    if (!Control || !Control->Item || !IsFolderEntity(EntityOf(Control->Item)))
        return;
    const TGUID id = Control->Item->ID;
    QMetaObject::invokeMethod(
        FDeferred.get(), [this, id] { OpenFolder(id); }, Qt::QueuedConnection);
}

void TFavView::OpenFolder(const TGUID& ID) {
    try {
        {
            TLockItems lock(Items.get());
            const int at = Items->IndexOfID(ID);
            if (at < 0 || !IsFolderEntity(EntityOf(Items->Get(at))))
                return; // the tile went meanwhile
        }
        SetFolderID(ID);
        Reload();
        if (auto handler = OnFolderChanged)
            handler(this, FolderID());
    } catch (...) {
        ErrorLog(QStringLiteral("TFavView.WMOpenFolder"), std::current_exception());
    }
}

void TFavView::DoLinkClick(TViewItemLinkControl* Control, const QString& URL) {
    if (auto handler = OnLinkClick)
        handler(Control, URL);
    else
        OpenURL(URL); // the checked opener: http, https and ftp only
}

void TFavView::ShowContextMenu(QPoint ScreenPoint) {
    TContextMenu menu;
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 7), 1);
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 6), 2);
    std::weak_ptr<bool> alive = Alive();
    const int chosen = menu.Popup(ScreenPoint, this);
    if (alive.expired())
        return;
    if (chosen == 1)
        CreateLinkAt(ScreenPoint, GlobalText(QStringLiteral("Thumbnails"), 10), QString());
    else if (chosen == 2)
        CreateFolderAt(ScreenPoint, GlobalText(QStringLiteral("Thumbnails"), 9));
}

bool TFavView::CreateFolderAt(QPoint, const QString& Name) {
    TFavFolder folder(CreateEntityGUID());
    folder.SetParentID(FolderID());
    folder.SetName(Name);
    return StoreFav(folder);
}

bool TFavView::CreateLinkAt(QPoint, const QString& Link, const QString& Name) {
    TFavDoc doc(CreateEntityGUID());
    doc.SetParentID(FolderID());
    doc.SetName(Name);
    doc.SetLink(Link);
    return StoreFav(doc);
}

void TFavView::StartDragSelected(QPoint Point, TBaseViewItemControl* Control) {
    TDragDropObject* drag = DragDropObject();
    if (!drag) {
        ErrorLog(QStringLiteral("TFavView.StartDragSelected"), QStringLiteral("No drag object"));
        return;
    }
    try {
        drag->Clear();
        {
            TLockItems lock(Items.get());
            for (const auto& item : Items->List) {
                if (!item->Selected)
                    continue;
                if (TFavEntity* e = EntityOf(item.get())) {
                    auto* doc = dynamic_cast<TFavDoc*>(e);
                    drag->AddItem(item->ID, doc ? doc->Link() : QString(), e->Name());
                }
                item->Selected = false;
            }
        }
        std::weak_ptr<bool> alive = Alive();
        // The drag is a nested loop: the tile, and even this view, may be gone when it returns.
        const Qt::DropAction result = drag->Execute(Point, Control);
        // A move into another program leaves the favorites where they are: only a drop target
        // of this program moves them.
        const std::vector<TGUID> moved =
            drag->DroppedInProgram() ? drag->MovedOutIDs(result) : std::vector<TGUID>{};
        drag->Clear();
        for (const TGUID& id : moved) {
            if (alive.expired())
                return;
            if (auto handler = OnItemMovedOut)
                handler(this, id);
        }
    } catch (...) {
        drag->Clear();
        ErrorLog(QStringLiteral("TFavView.StartDragSelected"), std::current_exception());
    }
}

TBaseViewItemControl* TFavView::FolderTileControlAt(QPoint P, TGUID* ID) {
    TLockItems lock(Items.get());
    for (const auto& item : Items->List) {
        if (!IsFolderEntity(EntityOf(item.get())))
            continue;
        auto* c = dynamic_cast<TBaseViewItemControl*>(item->Control());
        if (c && c->BoundsRect().Contains(P.x(), P.y())) {
            if (ID)
                *ID = item->ID;
            return c;
        }
    }
    return nullptr;
}

TGUID TFavView::FolderTileAt(QPoint P) {
    TGUID id;
    FolderTileControlAt(P, &id);
    return id;
}

TFavDropPlace TFavView::PlaceAt(QPoint P) {
    TFavDropPlace place;
    place.ViewFolderID = FolderID();
    place.FolderTileID = FolderTileAt(P);
    place.Index = ItemIndexAtPoint(P);
    return place;
}

void TFavView::SetDropHighlight(const TGUID& FolderTile) {
    TLockItems lock(Items.get());
    for (const auto& item : Items->List) {
        auto* c = dynamic_cast<TBaseViewItemControl*>(item->Control());
        if (!c)
            continue;
        const bool on = !FolderTile.IsNull() && item->ID == FolderTile;
        if (c->DropHighlight != on) {
            c->DropHighlight = on;
            c->Invalidate();
        }
    }
}

TGUID TFavView::HighlightedFolder() {
    TLockItems lock(Items.get());
    for (const auto& item : Items->List) {
        auto* c = dynamic_cast<TBaseViewItemControl*>(item->Control());
        if (c && c->DropHighlight)
            return item->ID;
    }
    return TGUID();
}

void TFavView::OnDragOverTarget(TDropTarget* Target, TShiftState Shift, QPoint P, Qt::DropAction& Effect) {
    Effect = Qt::IgnoreAction;
    try {
        DragShiftState = Shift;
        const TFavDropPlace place = PlaceAt(P);
        Effect = DropHandler->DragOver(Target->Data(), Shift, place);
        SetDropHighlight(Effect != Qt::IgnoreAction ? place.FolderTileID : TGUID());
    } catch (...) {
        Effect = Qt::IgnoreAction;
        ErrorLog(QStringLiteral("TFavView.DragOver"), std::current_exception());
    }
}

void TFavView::OnDropTarget(TDropTarget* Target, TShiftState Shift, QPoint P, Qt::DropAction& Effect) {
    Effect = Qt::IgnoreAction;
    try {
        const TFavDropPlace place = PlaceAt(P);
        SetDropHighlight(TGUID());
        const QPoint screen = ItemsParent->ClientToScreen(P);
        // A right-button drop asks in a menu (a nested loop): the handler acts by IDs, and the view
        // is not touched afterwards when it went meanwhile.
        std::weak_ptr<bool> alive = Alive();
        const std::shared_ptr<TFavDropHandler> handler = DropHandler;
        const Qt::DropAction done = handler->Drop(Target->Data(), Shift, screen, place);
        if (!alive.expired())
            Effect = done;
    } catch (...) {
        Effect = Qt::IgnoreAction;
        ErrorLog(QStringLiteral("TFavView.Drop"), std::current_exception());
    }
}

void TFavView::WndProc(TMessage& Msg) {
    if (Msg.Msg == WM_CONTEXTMENU) {
        Msg.Result = 1;
        try {
            const QPoint p = Msg.LParam == -1 ? ClientToScreen(QPoint(Width() / 2, Height() / 2))
                                              : SmallPointToPoint(Msg.LParam);
            ShowContextMenu(p);
        } catch (...) {
            ErrorLog(QStringLiteral("TFavView.WMContextMenu"), std::current_exception());
        }
        return;
    }
    TBaseView::WndProc(Msg);
}

void TFavView::KeyDown(WORD& Key, TShiftState Shift) {
    if (Key == VK_F2 && !(Shift & (ssShift | ssCtrl | ssAlt)) && ItemsParent) {
        // While a name is typed, F2 starts no rename: a new one would drop what was typed.
        if (TRenameEdit::EditingWithFocus()) {
            Key = 0;
            return;
        }
        const QPoint p = ItemsParent->ScreenToClient(QCursor::pos());
        auto* tile = ItemsParent->ClientRect().Contains(p.x(), p.y())
                         ? dynamic_cast<TViewItemFolderControl*>(FolderTileControlAt(p))
                         : nullptr;
        if (tile && tile->Visible()) {
            Key = 0;
            tile->StartRenameOnCaption();
            return;
        }
    }
    TBaseView::KeyDown(Key, Shift);
}

// ---- TFavThumbnailsView

TFavThumbnailsView::TFavThumbnailsView(TWinControl* AOwner) : TFavView(AOwner) {
    SortCompare = CompareViewItemsByPosNum;
    if (const int w = GetSystemMetrics(SM_CXVSCROLL); w > 0)
        ScrollBarWidth = w;
}

TFavThumbnailsView::~TFavThumbnailsView() {
    // The loader reads the layout values.
    StopLoaders();
}

TFavGridMetrics TFavThumbnailsView::Metrics() const {
    TFavGridMetrics m;
    m.Thumb = QSize(ThumbWidth, ThumbHeight);
    m.Interval = QSize(IntervalX, IntervalY);
    return m;
}

const QImage* TFavThumbnailsView::GetButtonImage(int ID) {
    if (ID < CopyLinkButtonID || ID > ZoomOutButtonID)
        return nullptr;
    const QImage& image = FButtonImages[size_t(ID - CopyLinkButtonID)];
    return image.isNull() ? nullptr : &image;
}

void TFavThumbnailsView::CalcContentSize(int W, int H, int& ContentWidth, int& ContentHeight) {
    int count = 0;
    const TGUID folder = FolderID();
    if (TFavEntityController* c = FavEntityController(); c && !folder.IsNull()) {
        TFilterConditions filter;
        auto* fid = new TEntityGUIDField;
        fid->SetFieldName(QStringLiteral("FID"));
        fid->SetGUID(folder);
        filter.AddFilterCondition(fid, cEqual);
        count = c->GetIntValueForConditions(QStringLiteral("count(*)"), &filter, QString());
    }
    // The count above runs without the items' lock (the loader calls this without it); the
    // layout is written whole under it.
    TLockItems lock(Items.get());
    FLayout = CalcFavGrid(W, H, count, Metrics(), ScrollBarWidth);
    ContentWidth = FLayout.ContentWidth;
    ContentHeight = FLayout.ContentHeight;
}

void TFavThumbnailsView::LoadItems(TViewItems& NewItems, const TRect&,
                                   const std::function<bool()>& Cancelled) {
    if (Cancelled())
        return;
    NewItems.Clear();
    FirstLoadedIndex = 0;
    if (Cancelled())
        return;
    TFavEntityController* c = FavEntityController();
    const TGUID folder = FolderID();
    if (!c || folder.IsNull())
        return;
    AddFolderRows(*c, folder, -1, -1, FirstLoadedIndex, NewItems, Cancelled);
}

bool TFavThumbnailsView::AddFolderRows(TFavEntityController& Controller, const TGUID& Folder, int First,
                                       int Last, int FirstIndex, TViewItems& NewItems,
                                       const std::function<bool()>& Cancelled) {
    TEntitySet entities = Controller.SelectFolderInPosNumOrder(Folder, First, Last);
    int k = FirstIndex;
    for (auto& e : entities) {
        if (Cancelled())
            return false; // the rest are freed with the set
        auto* fav = dynamic_cast<TFavEntity*>(e.get());
        if (!fav)
            continue;
        TViewItem* item = NewItems.Add();
        item->ID = fav->ID();
        if (auto* favItem = dynamic_cast<TFavViewItem*>(item)) {
            e.release();
            favItem->Entity.reset(fav);
        }
        PlaceItem(item, k);
        ++k;
    }
    return true;
}

bool TFavThumbnailsView::LoadFirstScreen(TViewItems& NewItems, const TRect& VisibleRect,
                                         const std::function<bool()>& Cancelled) {
    TFavEntityController* c = FavEntityController();
    const TGUID folder = FolderID();
    if (!c || folder.IsNull() || Cancelled())
        return false;
    int first = 0, last = -1;
    {
        TLockItems lock(Items.get());
        const int rowStep = ThumbHeight + IntervalY;
        if (rowStep <= 0 || FLayout.Columns <= 0 || VisibleRect.Bottom <= VisibleRect.Top)
            return false;
        first = std::max(0, VisibleRect.Top / rowStep) * FLayout.Columns;
        last = (std::max(0, VisibleRect.Bottom) / rowStep + 1) * FLayout.Columns - 1;
    }
    // The rows of the visible cells, in the order (and so in the cells) LoadItems gives them.
    return AddFolderRows(*c, folder, first, last, first, NewItems, Cancelled);
}

void TFavThumbnailsView::PlaceItem(TViewItem* Item, int Index) {
    if (!Item)
        return;
    TLockItems lock(Items.get());
    const TRect r = FavGridCell(FLayout, Metrics(), Index);
    Item->Left = r.Left;
    Item->Top = r.Top;
    Item->Width = r.Width();
    Item->Height = r.Height();
}

int TFavThumbnailsView::ItemIndexAtPoint(QPoint P) {
    const QPoint content(P.x() + Scroller->HorzScrollBar().Position(),
                         P.y() + Scroller->VertScrollBar().Position());
    TLockItems lock(Items.get());
    return FavGridIndexAtPoint(FLayout, Metrics(), content);
}

TControl* TFavThumbnailsView::CreateItemControl(TViewItem* Item, TWinControl* Parent) {
    TFavEntity* e = EntityOf(Item);
    if (!e)
        return nullptr;
    const bool doc = dynamic_cast<TFavDoc*>(e) != nullptr;
    const bool folder = IsFolderEntity(e);
    if (!doc && !folder)
        return nullptr;
    TViewItemFavControl* tile = nullptr;
    if (doc)
        tile = new TViewItemThumbnailControl(nullptr, e);
    else
        tile = new TViewItemFolderControl(nullptr, e);
    tile->Hide();
    tile->Item = Item;
    tile->OnStartDrag = [this](QPoint p, TBaseViewItemControl* c) { StartDragSelected(p, c); };
    tile->SetParent(Parent);
    tile->SetLayoutLocked(true);
    tile->SetSkinElement(doc ? LinkSkinName : FolderSkinName);
    tile->SetSkinStorage(SkinStorage());
    tile->SetScaleValue(ScaleValue());
    tile->OnGetChildImage = [this](int id, int) { return GetButtonImage(id); };
    tile->OnGetOptionImage = [this](int id, int) { return GetOptionHotImage(id); };
    QString hint;
    if (doc) {
        for (int id : {OptionDelete, OptionNewWindow, OptionRegion, OptionSettings, OptionRefresh}) {
            GetOptionHint(id, hint);
            tile->AddOptionButton(id, hint);
        }
        tile->OnOptionClick = [this](TBaseViewItemControl* c, int id) { LinkOptionClick(c, id); };
        static_cast<TViewItemLinkControl*>(tile)->OnLinkClick =
            [this](TViewItemLinkControl* c, const QString& url) { DoLinkClick(c, url); };
    } else {
        if (!dynamic_cast<TFavBookmarksPanelFolder*>(e) && e->ObjectType() != fetFavBookmarksPanelFolder) {
            GetOptionHint(OptionDelete, hint);
            tile->AddOptionButton(OptionDelete, hint);
        }
        tile->OnOpen = [this](TBaseViewItemControl* c) { OpenFolderLater(c); };
        tile->OnOptionClick = [this](TBaseViewItemControl* c, int id) { FolderOptionClick(c, id); };
    }
    tile->SetLayoutLocked(false);
    tile->Show();
    return tile;
}

bool TFavThumbnailsView::NeedsReload() {
    if (FirstLoadedIndex < 0 || LastLoadedIndex < 0)
        return true;
    const TRect visible = GetVisibleRect();
    TLockItems lock(Items.get());
    const int rowStep = ThumbHeight + IntervalY;
    if (rowStep <= 0)
        return true;
    int lastRow = visible.Bottom / rowStep;
    if (visible.Bottom % rowStep <= IntervalY)
        --lastRow;
    return !(FirstLoadedIndex == visible.Top / rowStep * FLayout.Columns &&
             LastLoadedIndex == (lastRow + 1) * FLayout.Columns - 1);
}

void TFavThumbnailsView::SkinAssigned() {
    TFavView::SkinAssigned();
    TSkinElementsHelper* e = ElementsHelper();
    if (!e)
        return;
    {
        TLockItems lock(Items.get());
        auto size = [&](const char* name, int& w, int& h, bool allowZero) {
            auto* p = dynamic_cast<TSkinSizeProperty*>(e->FindProperty(QLatin1String(name)));
            if (!p)
                return;
            const QSize s = p->GetAsSize();
            // A size the grid cannot divide by keeps the one before.
            if (s.width() < (allowZero ? 0 : 1) || s.height() < (allowZero ? 0 : 1))
                return;
            w = s.width();
            h = s.height();
        };
        size("ThumbnailSize", ThumbWidth, ThumbHeight, false);
        size("ThumbnailInterval", IntervalX, IntervalY, true);
        FLayout.Gap = IntervalX;
    }
    const char* names[4] = {"CopyLinkButtonImage", "StopButtonImage", "ZoomInButtonImage",
                            "ZoomOutButtonImage"};
    for (size_t i = 0; i < FButtonImages.size(); ++i)
        FButtonImages[i] = ReadImageProperty(e, names[i]);
    if (Active)
        Relayout();
}

void TFavThumbnailsView::ReleaseSkinData() {
    TFavView::ReleaseSkinData();
    for (QImage& image : FButtonImages)
        image = QImage();
}
