#include "views/base_view.h"

#include "common/base/logger.h"
#include "platform/window_messages.h"
#include "views/item_control.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <algorithm>

// ---- TViewItem

TViewItem::~TViewItem() {
    SetControl(nullptr);
}

void TViewItem::Assign(TViewItem& Source) {
    ID = Source.ID;
    Left = Source.Left;
    Top = Source.Top;
    Width = Source.Width;
    Height = Source.Height;
    Caption = Source.Caption;
    Tag = Source.Tag;
}

void TViewItem::SetControl(TControl* AControl) {
    TControl* old = Control();
    FControl = AControl;
    FControlAlive = AControl ? AControl->Alive() : std::weak_ptr<bool>();
    // Freeing the control takes it out of its parent. (Detaching it first would make the widget
    // toolkit walk the window's whole focus chain for every control: seconds for a view of
    // thousands of tiles.)
    if (old && old != AControl)
        delete old;
}

// ---- TViewItems

TViewItems::~TViewItems() {
    Clear();
}

int TViewItems::Count() {
    std::lock_guard lock(FLock);
    return int(List.size());
}

TViewItem* TViewItems::Get(int Index) const {
    return Index >= 0 && Index < int(List.size()) ? List[size_t(Index)].get() : nullptr;
}

TViewItem* TViewItems::Insert(int Index) {
    std::unique_ptr<TViewItem> item = View ? View->CreateViewItem() : std::make_unique<TViewItem>(this);
    item->Owner = this;
    std::lock_guard lock(FLock);
    if (Index < 0 || Index > int(List.size()))
        Index = int(List.size());
    return List.insert(List.begin() + Index, std::move(item))->get();
}

void TViewItems::Delete(int Index) {
    std::unique_ptr<TViewItem> gone;
    {
        std::lock_guard lock(FLock);
        if (Index < 0 || Index >= int(List.size()))
            return;
        gone = std::move(List[size_t(Index)]);
        List.erase(List.begin() + Index);
    }
    gone.reset();
}

void TViewItems::Clear() {
    std::lock_guard lock(FLock);
    while (!List.empty()) {
        std::unique_ptr<TViewItem> gone = std::move(List.back());
        List.pop_back();
    }
}

int TViewItems::IndexOfID(const TGUID& ID) {
    std::lock_guard lock(FLock);
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i]->ID == ID)
            return int(i);
    return -1;
}

void TViewItems::BeginUpdate() {
    if (UpdateCount == 0 && View)
        View->Perform(WM_SETREDRAW, 0);
    ++UpdateCount;
}

void TViewItems::EndUpdate() {
    if (UpdateCount <= 0)
        return;
    if (--UpdateCount > 0 || !View)
        return;
    Redrawing = true;
    try {
        View->Perform(WM_SETREDRAW, 1);
        View->Invalidate();
    } catch (...) {
        Redrawing = false;
        throw;
    }
    Redrawing = false;
}

// ---- TScroller

namespace {
bool HoldsFocus(TWinControl* control) {
    if (control->Focused())
        return true;
    QWidget* w = control->Widget();
    return w && w->window() && w->window()->focusWidget() == w;
}
} // namespace

TScroller::TScroller(TWinControl* AParent) : TScrollBox(AParent) {
    for (TControlScrollBar* bar : {&HorzScrollBar(), &VertScrollBar()}) {
        bar->Tracking = true;
        bar->Smooth = false;
        bar->SetIncrement(80);
    }
}

void TScroller::SetEnabled(bool v) {
    TScrollBox::SetEnabled(v);
    for (int i = 0; i < ControlCount(); ++i)
        Controls(i)->SetEnabled(v);
}

void TScroller::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_MOUSEWHEEL:
        // The view routes the wheel: to the item control under the pointer, else it scrolls.
        if (Parent()) {
            msg.Result = Parent()->Perform(msg.Msg, msg.WParam, msg.LParam);
            return;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A click in the view gives the view the keyboard focus first; a click that cannot give it
        // the focus (a view that is disabled or takes no focus) goes no further. A window that the
        // click is still activating (X11 activates asynchronously) gives the focus to the view as
        // soon as it is active, which counts.
        if (auto* parent = Parent(); parent && !HoldsFocus(parent)) {
            if (parent->CanFocus())
                parent->SetFocus();
            if (!HoldsFocus(parent)) {
                msg.Result = 1;
                return;
            }
        }
        break;
    default:
        break;
    }
    TScrollBox::WndProc(msg);
}

void TScroller::PaintWindow(TCanvas& canvas) {
    FUpdateRect = GetUpdateRect();
    TScrollBox::PaintWindow(canvas);
}

// ---- TDataLoaderThread

TDataLoaderThread::TDataLoaderThread(TBaseView* AView, const TLoaderSnapshot& Snapshot)
    : View(AView), FSnapshot(Snapshot) {}

TDataLoaderThread::~TDataLoaderThread() {
    Terminate();
    if (FThread.joinable())
        FThread.join();
}

void TDataLoaderThread::Resume() {
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

namespace {
// Holds a list's lock for a scope.
class TItemsLock {
public:
    explicit TItemsLock(TViewItems* Items) : FItems(Items) {
        if (FItems)
            FItems->Lock();
    }
    ~TItemsLock() {
        if (FItems)
            FItems->Unlock();
    }
    TItemsLock(const TItemsLock&) = delete;
    TItemsLock& operator=(const TItemsLock&) = delete;

private:
    TViewItems* FItems;
};

bool SamePlace(const TViewItem& a, const TViewItem& b) {
    return a.ID == b.ID && a.Left == b.Left && a.Top == b.Top && a.Width == b.Width && a.Height == b.Height;
}
} // namespace

void TDataLoaderThread::Execute() {
    struct TFinish {
        std::atomic<bool>& Flag;
        ~TFinish() { Flag = true; }
    } finish{FFinished};
    try {
        if (!View || Terminated())
            return;
        TRect r = FSnapshot.VisibleRect;
        // Without the items' lock: a view may count its items in the database here, and the main
        // thread takes the lock for every drag-over, wheel and relayout meanwhile.
        View->CalcContentSize(FSnapshot.Width, FSnapshot.Height, ContentWidth, ContentHeight);
        if (Terminated())
            return;
        std::unique_ptr<TViewItems> items = View->CreateViewItems();
        // Content that ends above the bottom of the visible rectangle: the rectangle moves up,
        // keeping its height, to end just below the content.
        if (ContentHeight + 1 < r.Bottom) {
            const int h = r.Bottom - r.Top;
            r.Bottom = ContentHeight + 1;
            r.Top = r.Bottom - h;
        }
        std::shared_ptr<std::atomic<bool>> terminated = FTerminated;
        const std::function<bool()> cancelled = [terminated] { return bool(*terminated); };
        // A view that shows none of its first screen's items yet (a new folder, an empty view)
        // gets that screen first, on its own: the whole list of a large folder takes longer.
        std::unique_ptr<TViewItems> firstScreen = View->CreateViewItems();
        if (View->LoadFirstScreen(*firstScreen, r, cancelled) && !Terminated() &&
            !firstScreen->List.empty()) {
            bool anyShown = false;
            {
                TItemsLock lock(View->Items.get());
                for (size_t i = 0; !anyShown && i < firstScreen->List.size(); ++i)
                    anyShown = View->Items->IndexOfID(firstScreen->List[i]->ID) >= 0;
            }
            if (!anyShown) {
                std::shared_ptr<TViewItems> list(std::move(firstScreen));
                QMetaObject::invokeMethod(
                    View->FResultReceiver.get(),
                    [this, terminated, list] {
                        if (!*terminated)
                            ApplyList(*list);
                    },
                    Qt::QueuedConnection);
            }
        }
        View->LoadItems(*items, r, cancelled);
        if (Terminated())
            return;
        bool changed = false;
        {
            TItemsLock lock(View->Items.get());
            TViewItems& shown = *View->Items;
            changed = shown.List.size() != items->List.size();
            for (size_t i = 0; !changed && i < items->List.size(); ++i)
                changed = !SamePlace(*shown.List[i], *items->List[i]);
        }
        if (Terminated() || !changed)
            return;
        // Hand the list over without waiting: the main thread applies it unless this loader was
        // stopped meanwhile (then the list goes with the loader); a result still on its way when
        // the view goes is dropped with the view's receiver.
        NewItems = std::move(items);
        QObject* receiver = View->FResultReceiver.get();
        QMetaObject::invokeMethod(
            receiver,
            [this, terminated] {
                if (!*terminated)
                    ApplyItems();
            },
            Qt::QueuedConnection);
    } catch (...) {
        ErrorLog("TDataLoaderThread.Execute", std::current_exception());
    }
}

void TDataLoaderThread::ApplyItems() {
    if (Terminated() || !NewItems || !View)
        return;
    std::unique_ptr<TViewItems> fresh = std::move(NewItems);
    ApplyList(*fresh);
}

void TDataLoaderThread::ApplyList(TViewItems& NewList) {
    TViewItems* fresh = &NewList;
    TBaseView* view = View;
    TViewItems& items = *view->Items;
    try {
        const TRect visible = view->GetVisibleRect();
        view->ExtentMarker->SetBounds(ContentWidth - visible.Left + 1, ContentHeight - visible.Top + 1, 0, 0);
        items.BeginUpdate();
        struct TEnd {
            TViewItems& Items;
            ~TEnd() {
                try {
                    Items.EndUpdate();
                } catch (...) {
                    ErrorLog("TDataLoaderThread.ApplyItems", std::current_exception());
                }
            }
        } endUpdate{items};
        TItemsLock lock(&items);
        view->FNoControl.clear();
        // Looked up by ID through a table: a folder of thousands would otherwise compare every
        // item with every other.
        QHash<TGUID, int> freshIndex;
        freshIndex.reserve(qsizetype(fresh->List.size()));
        for (size_t i = 0; i < fresh->List.size(); ++i)
            freshIndex.insert(fresh->List[i]->ID, int(i));
        for (int i = int(items.List.size()) - 1; i >= 0; --i) {
            if (Terminated())
                return;
            if (!freshIndex.contains(items.List[size_t(i)]->ID))
                items.Delete(i);
        }
        QHash<TGUID, TViewItem*> shown;
        shown.reserve(qsizetype(items.List.size()));
        for (const auto& item : items.List)
            shown.insert(item->ID, item.get());
        // The controls of the items on the screen are made now; with many items, the others
        // follow a few at a time while the event loop runs (TBaseView::MakePendingControls).
        const bool all = fresh->List.size() <= TBaseView::ControlsMadeAtOnce;
        bool pending = false;
        for (const auto& n : fresh->List) {
            if (Terminated())
                return;
            TViewItem* item = shown.value(n->ID, nullptr);
            if (!item) {
                item = items.Add();
                item->Assign(*n);
                shown.insert(item->ID, item);
            } else {
                item->Left = n->Left;
                item->Top = n->Top;
                item->Width = n->Width;
                item->Height = n->Height;
            }
            if (!item->Control()) {
                if (!all && !view->OnScreen(*item, visible)) {
                    pending = true;
                    continue;
                }
                item->SetControl(view->CreateItemControl(item, view->ItemsParent));
            }
            view->PlaceItemControl(item);
        }
        if (pending)
            view->MakePendingControlsLater();
    } catch (...) {
        ErrorLog("TDataLoaderThread.ApplyItems", std::current_exception());
    }
}

// ---- TDataLoader

TDataLoader::~TDataLoader() {
    Current.reset(); // terminates and waits
    std::vector<std::unique_ptr<TDataLoaderThread>> finishing;
    {
        std::lock_guard lock(FFinishingLock);
        finishing.swap(FFinishing);
    }
    finishing.clear(); // each waits for its thread
}

void TDataLoader::Start() {
    if (!View)
        return;
    TLoaderSnapshot snapshot;
    snapshot.VisibleRect = View->GetVisibleRect();
    snapshot.Width = View->Scroller->Width() - 1;
    snapshot.Height = View->Scroller->Height() - 1;
    Current = std::make_unique<TDataLoaderThread>(View, snapshot);
    Current->Resume();
}

void TDataLoader::Stop() {
    if (!Current)
        return;
    Current->Terminate();
    std::vector<std::unique_ptr<TDataLoaderThread>> ended;
    if (Current->Finished())
        ended.push_back(std::move(Current));
    {
        // A loader still running is parked, never waited for here; parked ones that have ended
        // are freed.
        std::lock_guard lock(FFinishingLock);
        if (Current)
            FFinishing.push_back(std::move(Current));
        for (int i = int(FFinishing.size()) - 1; i >= 0; --i)
            if (FFinishing[size_t(i)]->Finished()) {
                ended.push_back(std::move(FFinishing[size_t(i)]));
                FFinishing.erase(FFinishing.begin() + i);
            }
    }
    ended.clear(); // ended threads: the waits are immediate
}

int TDataLoader::FinishingCount() {
    std::lock_guard lock(FFinishingLock);
    return int(FFinishing.size());
}

// ---- TBaseView

TBaseView::TBaseView(TWinControl* AOwner)
    : TSkinCustomControl(AOwner), FResultReceiver(std::make_unique<QObject>()) {
    Items = CreateViewItems();
    Scroller = new TScroller(this);
    Scroller->SetBounds(0, 0, std::max(0, Width() - 1), std::max(0, Height() - 1));
    Loader = std::make_unique<TDataLoader>(this);
    ItemsParent = Scroller;
    ExtentMarker = new TControl(ItemsParent);
    ExtentMarker->SetBounds(0, 0, 0, 0);
    Scroller->OnScroll = [](TScrollBox*) {};
    ReleaseSkinData();
}

TBaseView::~TBaseView() {
    StopLoaders();
    FResultReceiver.reset(); // results still on their way go with it
    FreeLeftItems(false);
    Items.reset();
    if (Scroller) {
        Scroller->Hide();
        Scroller->SetParent(nullptr);
        delete Scroller;
        Scroller = ItemsParent = nullptr;
    }
}

void TBaseView::StopLoaders() {
    Loader.reset();
}

std::unique_ptr<TViewItem> TBaseView::CreateViewItem() {
    TViewItemClass itemClass = [](TViewItems* owner) { return std::make_unique<TViewItem>(owner); };
    if (OnCreateItemClass)
        OnCreateItemClass(this, itemClass);
    std::unique_ptr<TViewItem> item = itemClass(Items.get());
    item->Owner = Items.get();
    return item;
}

std::unique_ptr<TViewItems> TBaseView::CreateViewItems() {
    return std::make_unique<TViewItems>(this);
}

void TBaseView::CalcContentSize(int W, int H, int& ContentWidth, int& ContentHeight) {
    ContentWidth = W;
    ContentHeight = H;
}

void TBaseView::CreateItemControls() {
    TItemsLock lock(Items.get());
    for (const auto& item : Items->List) {
        if (!item->Control())
            item->SetControl(CreateItemControl(item.get(), ItemsParent));
        else
            PlaceItemControl(item.get());
    }
}

bool TBaseView::OnScreen(const TViewItem& Item, const TRect& Visible) const {
    return Item.Left < Visible.Right && Item.Left + Item.Width > Visible.Left && Item.Top < Visible.Bottom &&
           Item.Top + Item.Height > Visible.Top;
}

void TBaseView::RunOnceLater(bool& Pending, void (TBaseView::*Work)()) {
    if (Pending || !FResultReceiver)
        return;
    Pending = true;
    QMetaObject::invokeMethod(
        FResultReceiver.get(),
        [this, &Pending, Work] {
            Pending = false;
            (this->*Work)();
        },
        Qt::QueuedConnection);
}

void TBaseView::MakePendingControlsLater() {
    RunOnceLater(FControlsPending, &TBaseView::MakePendingControls);
}

void TBaseView::MakePendingControls() {
    if (!Active || !Items)
        return;
    try {
        QElapsedTimer time;
        time.start();
        const TRect visible = GetVisibleRect();
        bool left = false;
        TItemsLock lock(Items.get());
        // Index based: a control's creation may not change the list, but stays safe if it does.
        const auto make = [&](size_t i) {
            TViewItem* item = Items->List[i].get();
            item->SetControl(CreateItemControl(item, ItemsParent));
            if (item->Control())
                PlaceItemControl(item);
            else
                FNoControl.insert(item->ID); // a kind of item without a tile: not asked again
        };
        const auto wanted = [&](size_t i) {
            const TViewItem& item = *Items->List[i];
            return !item.Control() && !FNoControl.contains(item.ID);
        };
        // What scrolled into view meanwhile first, then the rest in list order, a few
        // milliseconds at a time so that input and painting go on between.
        for (size_t i = 0; i < Items->List.size(); ++i)
            if (wanted(i) && OnScreen(*Items->List[i], visible))
                make(i);
        for (size_t i = 0; i < Items->List.size(); ++i) {
            if (!wanted(i))
                continue;
            if (time.elapsed() >= PendingControlsSliceMs) {
                left = true;
                break;
            }
            make(i);
        }
        if (left)
            MakePendingControlsLater();
    } catch (...) {
        ErrorLog("TBaseView.MakePendingControls", std::current_exception());
    }
}

void TBaseView::Activate() {
    // Tiles of the last deactivation still waiting to be freed would show beside the new ones.
    FreeLeftItems(false);
    Active = true;
    Reload();
}

void TBaseView::Deactivate() {
    Active = false;
    // A loader still running would fill the view again.
    if (Loader)
        Loader->Stop();
    std::vector<std::unique_ptr<TViewItem>> gone;
    {
        TItemsLock lock(Items.get());
        if (Items->List.size() <= ControlsMadeAtOnce || !FResultReceiver) {
            Items->Clear();
            return;
        }
        gone.swap(Items->List);
    }
    // Many items: the list is empty at once, their controls are freed a slice at a time between
    // events (the tab that deactivates the view hides it at once).
    for (auto& item : gone)
        FLeftItems.push_back(std::move(item));
    FreeLeftItemsLater();
}

void TBaseView::FreeLeftItemsLater() {
    RunOnceLater(FLeftItemsPending, &TBaseView::FreeLeftItemSlice);
}

void TBaseView::FreeLeftItemSlice() {
    FreeLeftItems(true);
}

void TBaseView::FreeLeftItems(bool Slice) {
    QElapsedTimer time;
    time.start();
    // From the last: a parent lets go of its last children at once.
    while (!FLeftItems.empty()) {
        if (Slice && time.elapsed() >= PendingControlsSliceMs) {
            FreeLeftItemsLater();
            return;
        }
        std::unique_ptr<TViewItem> item = std::move(FLeftItems.back());
        FLeftItems.pop_back();
        item.reset();
    }
}

void TBaseView::Reload() {
    if (!Active || !Loader)
        return;
    Loader->Stop();
    Loader->Start();
}

void TBaseView::Relayout() {
    Items->BeginUpdate();
    try {
        TItemsLock lock(Items.get());
        if (SortCompare)
            std::stable_sort(Items->List.begin(), Items->List.end(), [this](const auto& a, const auto& b) {
                return SortCompare(a.get(), b.get()) < 0;
            });
        int cw = 0, ch = 0;
        CalcContentSize(Scroller->Width() - 1, Scroller->Height() - 1, cw, ch);
        for (int i = 0; i < int(Items->List.size()); ++i) {
            TViewItem* item = Items->List[size_t(i)].get();
            PlaceItem(item, i);
            PlaceItemControl(item);
        }
    } catch (...) {
        ErrorLog("TBaseView.Relayout", std::current_exception());
    }
    Items->EndUpdate();
}

TRect TBaseView::GetVisibleRect() const {
    const int x = Scroller->HorzScrollBar().Position();
    const int y = Scroller->VertScrollBar().Position();
    const TRect c = Scroller->ClientRect();
    return TRect(x, y, x + c.Width(), y + c.Height());
}

void TBaseView::PlaceItemControl(TViewItem* Item) {
    TControl* c = Item ? Item->Control() : nullptr;
    if (!c)
        return;
    c->SetBounds(Item->Left - Scroller->HorzScrollBar().Position(),
                 Item->Top - Scroller->VertScrollBar().Position(), Item->Width, Item->Height);
}

void TBaseView::UpdateOptionHints() {
    TItemsLock lock(Items.get());
    for (const auto& item : Items->List) {
        auto* c = dynamic_cast<TBaseViewItemControl*>(item->Control());
        if (!c)
            continue;
        for (auto& b : c->OptionButtons)
            GetOptionHint(b->ID, b->Hint);
        c->UpdateHints();
    }
}

void TBaseView::Invalidate() {
    TSkinCustomControl::Invalidate();
    if (ItemsParent)
        ItemsParent->Invalidate();
}

void TBaseView::AssignSkin() {
    TSkinCustomControl::AssignSkin();
    if (!ItemsParent)
        return;
    for (int i = 0; i < ItemsParent->ControlCount(); ++i) {
        TControl* c = ItemsParent->Controls(i);
        if (auto* w = dynamic_cast<TSkinCustomControl*>(c))
            w->SetSkinStorage(SkinStorage());
        else if (auto* g = dynamic_cast<TSkinGraphicControlWE*>(c))
            g->SetSkinStorage(SkinStorage());
    }
}

void TBaseView::SkinAssigned() {
    TSkinCustomControl::SkinAssigned();
    ReleaseSkinData();
}

void TBaseView::WMReload() {
    if (Reloading)
        return;
    Reloading = true;
    try {
        Reload();
    } catch (...) {
        ErrorLog("TBaseView.WMReload", std::current_exception());
    }
    Reloading = false;
}

void TBaseView::WMMouseWheel(TMessage& msg) {
    const QPoint cursor = SmallPointToPoint(msg.LParam);
    if (Items) {
        // The controls under the pointer, taken under the lock; a control's handler may change the
        // list or free controls (even the view), so each is asked only while it still exists.
        std::vector<std::pair<TControl*, std::weak_ptr<bool>>> under;
        {
            TItemsLock lock(Items.get());
            for (const auto& item : Items->List) {
                TControl* c = item->Control();
                if (!c)
                    continue;
                const TRect b = c->BoundsRect();
                const QPoint topLeft = ItemsParent->ClientToScreen(QPoint(b.Left, b.Top));
                if (Bounds(topLeft.x(), topLeft.y(), b.Width(), b.Height()).Contains(cursor.x(), cursor.y()))
                    under.emplace_back(c, c->Alive());
            }
        }
        std::weak_ptr<bool> alive = Alive();
        for (const auto& [c, controlAlive] : under) {
            if (controlAlive.expired())
                continue;
            if (c->Perform(WM_MOUSEWHEEL, msg.WParam, msg.LParam) == 1 || alive.expired()) {
                msg.Result = 1;
                return;
            }
        }
    }
    const int delta = GET_WHEEL_DELTA_WPARAM(msg.WParam);
    if (delta == 0)
        return;
    const WPARAM code = delta > 0 ? SB_LINEUP : SB_LINEDOWN;
    UINT bar = 0;
    if (Scroller->VertScrollBar().IsScrollBarVisible())
        bar = WM_VSCROLL;
    else if (Scroller->HorzScrollBar().IsScrollBarVisible())
        bar = WM_HSCROLL;
    if (!bar)
        return;
    PostMessage(Scroller->Handle(), bar, code, 0);
    PostMessage(Scroller->Handle(), bar, SB_ENDSCROLL, 0);
}

void TBaseView::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_PAINT:
    case WM_ERASEBKGND:
        if (Items && Items->Redrawing)
            return;
        break;
    case WM_RELOAD:
        WMReload();
        return;
    case WM_MOUSEWHEEL:
        WMMouseWheel(msg);
        return;
    case WM_SIZE:
        TSkinCustomControl::WndProc(msg);
        if (Scroller) {
            const TRect c = ClientRect();
            Scroller->SetBounds(0, 0, std::max(0, c.Width() - 1), std::max(0, c.Height() - 1));
            Relayout();
        }
        return;
    default:
        break;
    }
    TSkinCustomControl::WndProc(msg);
}
