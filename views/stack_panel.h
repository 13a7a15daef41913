#pragma once
// The stack panel: the narrow column of the favorites window that shows the stack — the pages and
// separator lines of the temporary root folder, newest on top — as full-width tiles and thin lines
// in one vertical list.
//
//   TStackContainer     the vertical scroll box the favorites window puts in its stack panel; it
//                       keeps the stack as wide as its client area;
//   TThumbnailStack     the list: creates, places and removes the tiles and lines, takes drops,
//                       answers the tiles' option buttons and follows the favorites notices;
//   TStackThumbnailControl  the stack's page tile, with its own context menu and drag;
//   TStackItem          one entry of the list, owning its tile or line.
//
// Every change to the order goes through the program's stack controller (core/stack_controller.h);
// the panel keeps only controls and learns of every change — its own, another window's, a page the
// local server put on top from its connection thread — through the "Favorities" notices on the main
// thread, so all favorites windows show the same stack.
//
// Drops: this program's favorites (only pages: a folder or a line in the favorites format is
// refused, the stack shows neither), its separator lines, and links from browsers. A page of this
// stack moves (Ctrl copies); another page is copied in, and on a move its source is deleted only
// after the copy was stored. A drop without a place in the list does nothing.
//
// Main thread only.
#include "skin/view_controls.h"
#include "ui/scroll_box.h"
#include "views/thumb_line.h"
#include "views/thumbnail_tile.h"

#include <QImage>
#include <QRecursiveMutex>
#include <functional>
#include <memory>
#include <vector>

class TEntityListenerEntitySet;
class TEntityMessage;
class TFavDropTarget;
class TFavTemporalRootFolder;
class TSkinStorage;

// The stack's page tile: a thumbnail tile without the resize button, placed by the stack, with the
// context menu "Delete Link" / "Insert Line" and a drag of its page.
class TStackThumbnailControl : public TThumbnailControl {
public:
    explicit TStackThumbnailControl(TWinControl* AParent = nullptr);
    // Shows the given page (none: a new one).
    TStackThumbnailControl(TWinControl* AParent, std::unique_ptr<TFavDoc> ADoc);

    int GetSortOrder() const;
    // The drag of the page from Start (client coordinates); OnDragDone follows a copy or a move.
    // A move counts only when a drop target of this program took the page; a move into another
    // program is a copy for the stack.
    // The drag is a nested loop: the tile may be freed before it returns.
    void RunDrag(QPoint Start);

    // "Insert Line": a line above this tile.
    std::function<void(TObject* Sender)> OnInsertLine;

    void EntityReloaded() override;
    void StartDrag(QPoint Point) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

protected:
    void ContextMenu(QPoint ScreenPoint) override;

private:
    void Init();
    TPressDragStarter FDrag;
};

// One entry of the stack: a tile or a line, owned.
class TStackItem {
public:
    explicit TStackItem(TWinControl* AControl) : FControl(AControl) {}
    ~TStackItem();
    TStackItem(const TStackItem&) = delete;
    TStackItem& operator=(const TStackItem&) = delete;

    TWinControl* Control() const { return FControl; }
    TStackThumbnailControl* Tile() const { return dynamic_cast<TStackThumbnailControl*>(FControl); }
    TThumbLine* Line() const { return dynamic_cast<TThumbLine*>(FControl); }
    TGUID ID() const;
    int SortOrder() const;

private:
    TWinControl* FControl;
};

class TThumbnailStack : public TThumbnailStackLook {
public:
    explicit TThumbnailStack(TWinControl* AParent = nullptr);
    ~TThumbnailStack() override;

    // Rebuilds every item from the stack folder's children in SORTORDERNUM order.
    void LoadItems();
    void AddTile(const TGUID& ID);
    void AddLine(const TGUID& ID);
    // Removes the first tile or line with the ID.
    void RemoveItem(const TGUID& ID);
    TStackThumbnailControl* FindTile(const TGUID& ID, int* Index = nullptr) const;
    TThumbLine* FindLine(const TGUID& ID, int* Index = nullptr) const;
    // Where an item with this sort number goes: before the first item whose number is not smaller.
    int IndexForSortOrder(int Value) const;
    void Layout();
    int ContentHeight() const;
    // The insert index for a client point (-1: none) and the drop-place mark for it.
    int DropPlaceAt(QPoint Point, TRect* Rect = nullptr) const;
    // The "Insert Line" of the stack's menu at a client point; nothing without a place there.
    void InsertLineAt(QPoint Point);
    void UpdateOptionHints();
    // The narrowest stack (its width with the scroll bar) whose tiles show their option buttons at
    // their full size; 0 when the skin gives no buttons.
    int MinWidthForOptionButtons();

    static QString GetOptionHint(int OptionID);
    // The normal or hot picture of option 1, 2 or 5 from the skin; none for other options.
    const QImage* GetOptionImage(int OptionID, bool Hot) const;

    int Count() const;
    TStackItem* Item(int Index) const;
    // The IDs shown, top first.
    std::vector<TGUID> ItemIDs() const;
    TFavTemporalRootFolder* Folder() const { return FFolder.get(); }
    int DropIndex() const { return FDropIndex; }
    double ScaleFactor() const;

    // Skin values (at DefScale).
    int DefScale = 16;
    QSize ThumbMargins{2, 2};
    int BetweenThumbsInterval = 2;
    int LineHeight = 2;

    std::function<void(TObject* Tile, const QString& URL)> OnLinkClick;
    std::function<void(TObject* Tile, const QString& URL)> OnOpenInNewWindow;
    std::function<void(TObject* Stack)> OnHeightChanged;
    // The Copy / Move / Cancel choice of a right-button drop at a screen point (the menu when
    // unset): copy, move or IgnoreAction.
    std::function<Qt::DropAction(QPoint ScreenPoint)> OnChooseOperation;
    // Asks for a page capture (the program's capture pool when unset).
    std::function<void(const TGUID& ID)> OnRequestRender;

    void AssignSkin() override;
    void SkinAssigned() override;
    void SetScaleValue(int32_t Value) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void WndProc(TMessage& msg) override;

private:
    void InitDefaults();
    TStackThumbnailControl* CreateStackThumbnail(std::unique_ptr<TFavDoc> Doc);
    TThumbLine* CreateLine();
    void AddOptionButtons(TStackThumbnailControl* Tile);
    // Inserts the control at its sorted place, keeping the first item in view where it is on the
    // screen when the list above it changes while the stack is scrolled.
    void InsertItem(TWinControl* Control, int SortOrder);
    void RepositionItem(TObject* Control);
    int IndexOfControl(const TObject* Control) const;
    int StackIndexOf(const TGUID& ID) const;
    void EntityNotification(TEntityMessage* Message);
    void OptionClick(TObject* Tile, int OptionID);
    void DragDone(TObject* Tile, Qt::DropAction Result);
    void InsertLineAbove(TObject* Tile);
    void ContextMenu(QPoint ScreenPoint);
    void DragOver(TShiftState Shift, QPoint Point, Qt::DropAction& Effect);
    void DragLeave();
    void Drop(TShiftState Shift, QPoint Point, Qt::DropAction& Effect);
    Qt::DropAction DropFavorite(const TGUID& ID, TShiftState Shift, QPoint Point, int Index);
    void ShowDropPlace(int Index, const TRect& Rect);
    void HideDropPlace();
    void RequestRender(const TGUID& ID);
    bool ParentShowsVertBar() const;
    // The scrolled offset of the visible area inside the stack, and the item at its top edge.
    struct TAnchor {
        TWinControl* Control = nullptr;
        int Top = 0;
    };
    TAnchor VisibleAnchor() const;
    void RestoreAnchor(const TAnchor& Anchor);

    std::vector<std::unique_ptr<TStackItem>> FItems;
    std::unique_ptr<TFavTemporalRootFolder> FFolder;
    std::unique_ptr<TEntityListenerEntitySet> FListener;
    mutable QRecursiveMutex FLock;
    std::unique_ptr<TFavDropTarget> FDropTarget;
    QImage FOptionImages[3][2]; // options 1, 2, 5 x normal, hot
    int FDropIndex = -1;
    TShiftState FDragKeyState = 0;
    int FScaledMarginX = 2, FScaledMarginY = 2, FScaledInterval = 2, FScaledLineHeight = 2;
    // A hidden tile that measures the tiles' layout while the stack has none.
    std::unique_ptr<TStackThumbnailControl> FProbe;
};

class TStackContainer : public TScrollBox {
public:
    explicit TStackContainer(TWinControl* AParent = nullptr);

    TThumbnailStack* Stack() const { return FStack; }
    void Reload();
    // Fits the stack to the box: its width to the client area, and at least the box's height.
    void UpdateStackSize();
    void SetSkinStorage(TSkinStorage* Storage);
    void SetOnLinkClick(std::function<void(TObject* Tile, const QString& URL)> Handler);
    void SetOnOpenInNewWindow(std::function<void(TObject* Tile, const QString& URL)> Handler);
    // The tiles' hints again, after a language change.
    void UpdateOptionHints();
    // The narrowest the box may be for its tiles to show their option buttons.
    int MinWidthForOptionButtons();

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void WndProc(TMessage& msg) override;

private:
    TThumbnailStack* FStack = nullptr; // a child of the box
};
