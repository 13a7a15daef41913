#pragma once
// The scrollable item view: its items (rectangles in content coordinates, each with an identifier
// and, once shown, a control), the scroll box that holds the controls, and the background loader
// that reads a fresh item list on a worker thread and hands it to the main thread. The view never
// fills itself synchronously: everything shown comes through a reload.
#include "platform/guid.h"
#include "skin/skin_controls.h"
#include "ui/scroll_box.h"

#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QImage;
class QObject;
class TViewItems;
class TBaseView;

// One item of a view.
class TViewItem {
public:
    explicit TViewItem(TViewItems* AOwner = nullptr) : Owner(AOwner) {}
    virtual ~TViewItem(); // detaches the control from its parent and frees it
    TViewItem(const TViewItem&) = delete;
    TViewItem& operator=(const TViewItem&) = delete;

    // Copies the ID, the rectangle, Caption and Tag (neither the control nor Selected).
    // Descendants may take over what Source owns (the loader's copy is freed afterwards).
    virtual void Assign(TViewItem& Source);

    TViewItems* Owner = nullptr;
    TGUID ID;
    int Left = 0, Top = 0, Width = 0, Height = 0; // content coordinates (scroll position 0,0)
    int Tag = 0;
    QString Caption;
    bool Selected = false; // set by a control whose drag starts; read and cleared by the drag code

    TRect BoundsRect() const { return Bounds(Left, Top, Width, Height); }
    // The control that shows the item, owned by the item; none while it is not shown. A control
    // freed elsewhere (its parent went first) reads as none.
    TControl* Control() const { return FControlAlive.expired() ? nullptr : FControl; }
    // Takes ownership of the control (frees the one held before).
    void SetControl(TControl* AControl);

private:
    TControl* FControl = nullptr;
    std::weak_ptr<bool> FControlAlive;
};

// Makes a new item for a list (a view's choice of item class).
using TViewItemClass = std::function<std::unique_ptr<TViewItem>(TViewItems*)>;

// The item list of a view, guarded by a re-entrant lock against the loader thread.
class TViewItems {
public:
    explicit TViewItems(TBaseView* AView) : View(AView) {}
    virtual ~TViewItems();
    TViewItems(const TViewItems&) = delete;
    TViewItems& operator=(const TViewItems&) = delete;

    TBaseView* View;
    std::vector<std::unique_ptr<TViewItem>> List;
    int UpdateCount = 0;
    bool Redrawing = false; // while EndUpdate switches drawing back on

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }
    int Count();
    TViewItem* Get(int Index) const; // none outside 0..Count-1 (callers hold the lock)
    // A new item of the view's item class, inserted at Index (at the end when negative).
    TViewItem* Insert(int Index);
    TViewItem* Add() { return Insert(-1); }
    void Delete(int Index); // frees the item (and its control); an invalid index is ignored
    void Clear();
    int IndexOfID(const TGUID& ID);
    // Drawing of the view is switched off from the first BeginUpdate to the last EndUpdate, then
    // the view is repainted once.
    void BeginUpdate();
    void EndUpdate();

private:
    std::recursive_mutex FLock;
};

// The scroll box of a view: item controls are its children. It keeps the rectangle its last paint
// had to repaint, so that item controls outside it skip their drawing; it passes the wheel to its
// view. OnScroll (of the scroll box) follows every scroll message that moved a position.
class TScroller : public TScrollBox {
public:
    explicit TScroller(TWinControl* AParent = nullptr);
    TRect UpdateRect() const { return FUpdateRect; }
    void SetEnabled(bool v) override; // the item controls follow
    void WndProc(TMessage& msg) override;

protected:
    void PaintWindow(TCanvas& canvas) override;

private:
    TRect FUpdateRect;
};

// What a loader needs of its view's widgets, read on the main thread when it starts.
struct TLoaderSnapshot {
    TRect VisibleRect; // the view's visible rectangle in content coordinates
    int Width = 0;     // the scroller's width and height, less one
    int Height = 0;
};

// One reload: reads the view's fresh item list on its own thread and, when it differs from the
// shown one, posts it to the main thread, where ApplyItems merges it (unless the loader was stopped
// meanwhile). Before it, a view's first screen may be posted on its own (LoadFirstScreen). It never
// waits for the main thread.
class TDataLoaderThread {
public:
    TDataLoaderThread(TBaseView* AView, const TLoaderSnapshot& Snapshot);
    ~TDataLoaderThread(); // waits for the thread's end
    TDataLoaderThread(const TDataLoaderThread&) = delete;
    TDataLoaderThread& operator=(const TDataLoaderThread&) = delete;

    TBaseView* View;
    std::unique_ptr<TViewItems> NewItems; // the loaded list until it is applied
    int ContentWidth = 0, ContentHeight = 0;

    void Resume(); // starts the thread (created suspended)
    void Terminate() { *FTerminated = true; }
    bool Terminated() const { return *FTerminated; }
    bool Finished() const { return FFinished; } // Execute has left
    // Main thread: brings the view's items into line with NewItems.
    void ApplyItems();
    // Main thread: brings the view's items into line with the list (its items are taken over).
    void ApplyList(TViewItems& NewList);

private:
    void Execute();
    TLoaderSnapshot FSnapshot;
    std::shared_ptr<std::atomic<bool>> FTerminated = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

// The view's loaders: the current one and those stopped that have not ended yet.
class TDataLoader {
public:
    explicit TDataLoader(TBaseView* AView) : View(AView) {}
    ~TDataLoader(); // terminates every loader and waits for each
    TDataLoader(const TDataLoader&) = delete;
    TDataLoader& operator=(const TDataLoader&) = delete;

    TBaseView* View;
    std::unique_ptr<TDataLoaderThread> Current;
    void Start();
    // Terminates the current loader; one still running is parked and freed by a later Stop (once
    // ended) or by the destructor, never waited for here.
    void Stop();
    int FinishingCount();

private:
    std::mutex FFinishingLock;
    std::vector<std::unique_ptr<TDataLoaderThread>> FFinishing;
};

class TBaseView : public TSkinCustomControl {
public:
    static constexpr UINT WM_RELOAD = WM_USER + 4; // posted to a view: reload it

    explicit TBaseView(TWinControl* AOwner = nullptr);
    ~TBaseView() override;

    std::unique_ptr<TViewItems> Items;
    TScroller* Scroller = nullptr;    // owned
    TScroller* ItemsParent = nullptr; // the parent of the item controls: the scroller
    TControl* ExtentMarker = nullptr; // zero-size child of ItemsParent; its place sets the scroll range
    std::unique_ptr<TDataLoader> Loader;
    bool Active = false;
    bool Reloading = false;
    std::function<void(TBaseView*, TViewItemClass&)> OnCreateItemClass;
    // The order Relayout gives the list (negative: the first goes first); none keeps it.
    std::function<int(const TViewItem*, const TViewItem*)> SortCompare;

    // Virtual operations, in their slot order (main thread unless said otherwise).
    virtual void ReleaseSkinData() {}
    // A new item of the view's class (any thread; OnCreateItemClass may choose the class).
    virtual std::unique_ptr<TViewItem> CreateViewItem();
    virtual std::unique_ptr<TViewItems> CreateViewItems();
    // Loader thread: fills Items with the fresh list, placing each item. Cancelled answers true once
    // the loader was stopped; a long load asks it between items.
    virtual void LoadItems(TViewItems& Items, const TRect& VisibleRect,
                           const std::function<bool()>& Cancelled) {}
    // Loader thread, before LoadItems: fills Items with only the items of the visible rectangle,
    // placed as LoadItems places them, and answers true; false (the default) when the view has no
    // such shortcut. The loader shows them first when none of them is shown yet.
    virtual bool LoadFirstScreen(TViewItems& Items, const TRect& VisibleRect,
                                 const std::function<bool()>& Cancelled) {
        return false;
    }
    // Loader and main thread: the content size for a view of W x H. The loader calls it without
    // Items' lock (it may read the database meanwhile); Relayout calls it under the lock. An
    // override takes the lock itself around the fields it writes.
    virtual void CalcContentSize(int W, int H, int& ContentWidth, int& ContentHeight);
    virtual TControl* CreateItemControl(TViewItem* Item, TWinControl* Parent) { return nullptr; }
    virtual void PlaceItem(TViewItem* Item, int Index) {}
    virtual int ItemIndexAtPoint(QPoint P) { return 0; }
    virtual void GetOptionHint(int OptionID, QString& Hint) { Hint.clear(); }
    virtual const QImage* GetOptionHotImage(int OptionID) { return nullptr; }
    virtual bool NeedsReload() { return true; }
    virtual void CreateItemControls();

    // Frees what the last deactivation left (below), then reloads.
    void Activate();
    // Stops reloading, stops a running loader and clears the items. More than ControlsMadeAtOnce
    // items leave the list at once, but their controls are freed a slice of PendingControlsSliceMs
    // at a time between events (hidden with the tab that deactivated the view); the next
    // activation frees those left first.
    void Deactivate();
    // The items a deactivation took out of the list whose controls are not freed yet.
    size_t LeftItemCount() const { return FLeftItems.size(); }
    void Reload(); // only while Active: replaces any running loader with a new one
    void Relayout();
    TRect GetVisibleRect() const;
    void PlaceItemControl(TViewItem* Item);
    void UpdateOptionHints();
    // Stops every loader and waits for its end. A descendant whose LoadItems or CalcContentSize
    // reads its own fields calls it first in its destructor (the base's destructor comes too late).
    void StopLoaders();

    // A load of more items than this makes the controls of the items on the screen at once and
    // the others afterwards, a slice of PendingControlsSliceMs at a time between events, the ones
    // that have scrolled into view first (MakePendingControls), until every item has its control.
    static constexpr size_t ControlsMadeAtOnce = 64;
    static constexpr int PendingControlsSliceMs = 8;
    // True when the item's rectangle meets the visible rectangle (content coordinates).
    bool OnScreen(const TViewItem& Item, const TRect& Visible) const;
    void MakePendingControls();
    void MakePendingControlsLater();

    void Invalidate() override;
    void AssignSkin() override;
    void SkinAssigned() override;
    void WndProc(TMessage& msg) override;

private:
    friend class TDataLoaderThread;
    friend class TDataLoader;
    void WMMouseWheel(TMessage& msg);
    void WMReload();
    // Receives the loaders' results on the main thread; with it go results still on their way.
    std::unique_ptr<QObject> FResultReceiver;
    // Runs Work once the events now waiting are through: once, however often it is asked for
    // meanwhile (Pending says it is on its way); dropped with the view.
    void RunOnceLater(bool& Pending, void (TBaseView::*Work)());
    void FreeLeftItemsLater();
    void FreeLeftItems(bool Slice); // all, or a slice (the rest later)
    void FreeLeftItemSlice();
    bool FControlsPending = false;
    std::vector<std::unique_ptr<TViewItem>> FLeftItems;
    bool FLeftItemsPending = false;
    QSet<TGUID> FNoControl; // items whose view makes no control (cleared by every load)
};
