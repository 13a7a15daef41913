#pragma once
// The favorites folder view: the favorites of one folder, each item with its entity, following the
// folder's notices (a new, moved in, changed or reordered favorite reloads the view; a removed or
// moved out one drops its tile), opening sub-folders in place, offering "Create Link" / "Create
// Folder" on its background, handling the option buttons of its tiles and accepting drops.
//
// TFavThumbnailsView is the view the program uses: the favorites as a grid of equal tiles in
// POS_NUM order, a zoomable thumbnail tile for every bookmark and a folder tile for every folder.
//
//   auto* view = new TFavThumbnailsView(parent);
//   view->SetSkinElement("ThumbnailsView");  view->SetSkinStorage(skin);
//   view->OnFolderChanged = [](TFavView*, const TGUID& folder) { ... };
//   view->SetFolderID(folder);
//   view->Activate();
//
// Menus, questions, dialogs and drags run nested event loops in which a notice may free a tile (or
// the view): the handlers hold weak handles across them and then act through entity IDs only.
// Deferred actions (opening a folder tile) carry the entity ID, never a control. No exception
// leaves a handler; failures are logged.
#include "views/base_view.h"
#include "views/fav_drag_drop.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSize>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TFavEntity;
class TEntityListener;
class TEntityListenerEntitySet;
class TEntityMessage;
class TBaseViewItemControl;
class TViewItemFavControl;
class TViewItemLinkControl;

// An item of the folder view: one favorite and its entity (owned).
class TFavViewItem : public TViewItem {
public:
    explicit TFavViewItem(TViewItems* AOwner = nullptr);
    ~TFavViewItem() override; // frees the control, then the entity

    // After the base copy, takes over Source's entity when Source is a favorites item.
    void Assign(TViewItem& Source) override;

    std::unique_ptr<TFavEntity> Entity;
};

// Smaller POS_NUM first; equal numbers, and a missing item or entity, compare equal.
int CompareViewItemsByPosNum(const TViewItem* A, const TViewItem* B);

// The grid of the thumbnails view, as pure arithmetic (integer division truncates).
struct TFavGridMetrics {
    QSize Thumb{120, 120};
    QSize Interval{2, 2};
};
struct TFavGridLayout {
    int Columns = 1;
    int Gap = 2;
    int ContentWidth = 0;
    int ContentHeight = 0;
};
// The layout of Count tiles in a view of W x H; when the content is taller than H the vertical
// scroll bar (ScrollBarWidth) takes its width off. At least one column; the gap is never negative;
// the content is at least H high (a negative Count reads as none).
TFavGridLayout CalcFavGrid(int W, int H, int Count, const TFavGridMetrics& Metrics, int ScrollBarWidth);
// The tile of index Index (content coordinates).
TRect FavGridCell(const TFavGridLayout& Layout, const TFavGridMetrics& Metrics, int Index);
// The insertion index for a drop at the content point P: the cell under it, or the one after when
// P lies in the right half of a tile. Not limited to the number of tiles.
int FavGridIndexAtPoint(const TFavGridLayout& Layout, const TFavGridMetrics& Metrics, QPoint P);

class TFavView : public TBaseView {
public:
    static constexpr int OptionRefresh = 1, OptionNewWindow = 2, OptionRegion = 3, OptionSettings = 4,
                         OptionDelete = 5;

    explicit TFavView(TWinControl* AOwner = nullptr);
    ~TFavView() override;

    // The shown folder (any thread).
    TGUID FolderID() const;
    // Changes the shown folder when the new one differs (a reload shows it).
    void SetFolderID(const TGUID& Value);

    QString LinkSkinName;
    QString FolderSkinName;
    // A tile's link was clicked.
    std::function<void(TViewItemLinkControl*, const QString& URL)> OnLinkClick;
    // The view shows another folder now (a folder tile was opened).
    std::function<void(TFavView*, const TGUID& FolderID)> OnFolderChanged;
    // A favorite dragged out of this view was moved away.
    std::function<void(TFavView*, const TGUID& EntityID)> OnItemMovedOut;
    // Option "Open in a New Window" of a bookmark tile.
    std::function<void(TViewItemLinkControl*, const QString& URL)> OnOpenInNewWindow;
    // The keys and buttons of the last drag over the view.
    TShiftState DragShiftState = 0;
    std::unique_ptr<TFavDropTarget> DropTarget;
    // The favorites side of drops (its choice menu and render request may be replaced). Shared, so
    // that a drop whose menu outlives the view finishes on a handler that still exists.
    std::shared_ptr<TFavDropHandler> DropHandler = std::make_shared<TFavDropHandler>();

    void SkinAssigned() override;
    void ReleaseSkinData() override;
    void GetOptionHint(int OptionID, QString& Hint) override;
    const QImage* GetOptionHotImage(int OptionID) override;

    // The favorites notices of the shown folder.
    void EntityNotification(TEntityListener* Sender, TEntityMessage* Message);
    // The option buttons of bookmark tiles (1 refresh, 2 new window, 3 region, 4 settings, 5 delete).
    void LinkOptionClick(TBaseViewItemControl* Control, int OptionID);
    // The option button of folder tiles (5 delete).
    void FolderOptionClick(TBaseViewItemControl* Control, int OptionID);
    // Opens the folder tile's folder in this view once the current event is over (by its ID: the
    // tile may be gone by then).
    void OpenFolderLater(TBaseViewItemControl* Control);
    // Shows FolderID in place when it still is a folder of this view; then OnFolderChanged.
    void OpenFolder(const TGUID& FolderID);
    void DoLinkClick(TViewItemLinkControl* Control, const QString& URL);
    // The "Create Link" / "Create Folder" menu at a screen point.
    void ShowContextMenu(QPoint ScreenPoint);
    // New favorites in the shown folder after its last one (the point is not used); false when not
    // stored.
    bool CreateFolderAt(QPoint Point, const QString& Name);
    bool CreateLinkAt(QPoint Point, const QString& Link, const QString& Name);

    // Drag and drop. Points are in ItemsParent's coordinates.
    void StartDragSelected(QPoint Point, TBaseViewItemControl* Control);
    // Where a drag at P is: the shown folder, the folder tile under P, the insertion index.
    TFavDropPlace PlaceAt(QPoint P);
    // The folder tile that shows the drop highlight, or null.
    TGUID HighlightedFolder();

    void WndProc(TMessage& Msg) override;
    // F2 renames the folder tile under the pointer, as its menu's "Rename Folder" does.
    void KeyDown(WORD& Key, TShiftState Shift) override;

protected:
    // The folder tile under P (ItemsParent's coordinates) and its ID, or null.
    TBaseViewItemControl* FolderTileControlAt(QPoint P, TGUID* ID = nullptr);
    TGUID FolderTileAt(QPoint P);
    void SetDropHighlight(const TGUID& FolderTile);

private:
    void OnDragOverTarget(TDropTarget* Target, TShiftState Shift, QPoint P, Qt::DropAction& Effect);
    void OnDropTarget(TDropTarget* Target, TShiftState Shift, QPoint P, Qt::DropAction& Effect);
    void RemoveItem(const TGUID& ID);
    // One reload once the notices delivered together are through: a burst of notices (a batch
    // stored, an import) would otherwise start a reload, and a read of the whole folder, for each.
    // Notices arrive one by one, so a stream of them (an import into the shown folder) reloads at
    // most once every ReloadSpacingMs.
    void ReloadSoon();
    static constexpr int ReloadSpacingMs = 200;
    bool FReloadPosted = false;
    QElapsedTimer FLastReload;

    mutable std::mutex FFolderLock;
    TGUID FFolderID;
    std::array<QImage, 5> FOptionImages;
    std::unique_ptr<TEntityListenerEntitySet> FListener;
    // Receives the deferred actions; with it go those still on their way when the view goes.
    std::unique_ptr<QObject> FDeferred;
};

class TFavThumbnailsView : public TFavView {
public:
    static constexpr int CopyLinkButtonID = 101, StopButtonID = 102, ZoomInButtonID = 103,
                         ZoomOutButtonID = 104;

    explicit TFavThumbnailsView(TWinControl* AOwner = nullptr);
    ~TFavThumbnailsView() override;

    std::atomic<int> FirstLoadedIndex{-1}; // set to 0 by every load (loader thread)
    std::atomic<int> LastLoadedIndex{-1};  // never set by a load
    // Tile size and spacing (skin sizes "ThumbnailSize", "ThumbnailInterval").
    int ThumbWidth = 120, ThumbHeight = 120;
    int IntervalX = 2, IntervalY = 2;
    // The vertical scroll bar's width the grid makes room for (read from the style when made).
    int ScrollBarWidth = 17;
    // The last computed layout (written under the items' lock).
    int Columns() const { return FLayout.Columns; }
    int Gap() const { return FLayout.Gap; }

    const QImage* GetButtonImage(int ID);

    void CalcContentSize(int W, int H, int& ContentWidth, int& ContentHeight) override;
    void LoadItems(TViewItems& Items, const TRect& VisibleRect,
                   const std::function<bool()>& Cancelled) override;
    // The rows of the visible cells only (a page of the folder in POS_NUM order).
    // Adds the folder's rows First..Last in their order (-1: all), placing them from FirstIndex on;
    // false when cancelled midway.
    bool AddFolderRows(TFavEntityController& Controller, const TGUID& Folder, int First, int Last,
                       int FirstIndex, TViewItems& NewItems, const std::function<bool()>& Cancelled);
    bool LoadFirstScreen(TViewItems& Items, const TRect& VisibleRect,
                         const std::function<bool()>& Cancelled) override;
    void PlaceItem(TViewItem* Item, int Index) override;
    int ItemIndexAtPoint(QPoint P) override;
    TControl* CreateItemControl(TViewItem* Item, TWinControl* Parent) override;
    bool NeedsReload() override;
    void SkinAssigned() override;
    void ReleaseSkinData() override;

private:
    TFavGridMetrics Metrics() const;
    TFavGridLayout FLayout;
    std::array<QImage, 4> FButtonImages;
};
