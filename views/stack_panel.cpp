#include "views/stack_panel.h"

#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/stack_controller.h"
#include "exchange/capture/html_render.h"
#include "platform/url_opener.h"
#include "platform/window_messages.h"
#include "skin/context_menu.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "ui/system_info.h"
#include "views/fav_drag_drop.h"
#include "views/fav_store.h"

#include <QMimeData>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr int DeleteLinkCommand = 1, InsertLineCommand = 9;
constexpr int OptionRefresh = 1, OptionNewWindow = 2, OptionDelete = 5;

int OptionSlot(int OptionID) {
    switch (OptionID) {
    case OptionRefresh:
        return 0;
    case OptionNewWindow:
        return 1;
    case OptionDelete:
        return 2;
    default:
        return -1;
    }
}

// The top-level control of a control, the owner of its message boxes.
TWinControl* TopLevelOf(TControl* Control) {
    TWinControl* w = Control ? Control->Parent() : nullptr;
    if (auto* self = dynamic_cast<TWinControl*>(Control); self && !w)
        return self;
    while (w && w->Parent())
        w = w->Parent();
    return w;
}

// Asks whether to delete the page (its address in the question); true for yes.
bool ConfirmDeleteLink(TWinControl* Owner, const QString& Link) {
    return MessageBox(Owner, FormatGlobalText(GlobalText(QStringLiteral("Messages"), 3), Link),
                      GlobalText(QStringLiteral("Messages"), 1), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Deletes the favorite unless it is gone already (another window or a notice may have been first).
void DeleteIfLive(const TGUID& ID) {
    if (FindFav(ID))
        DeleteFavByID(ID);
}

} // namespace

// ---- TStackThumbnailControl

TStackThumbnailControl::TStackThumbnailControl(TWinControl* AParent) : TThumbnailControl(AParent) {
    Init();
}

TStackThumbnailControl::TStackThumbnailControl(TWinControl* AParent, std::unique_ptr<TFavDoc> ADoc)
    : TThumbnailControl(AParent, std::move(ADoc)) {
    Init();
}

void TStackThumbnailControl::Init() {
    if (ResizeButton())
        ResizeButton()->SetVisible(false);
    OnInsertLine = nullptr;
}

int TStackThumbnailControl::GetSortOrder() const {
    return Doc() ? Doc()->SortOrderNum() : -1;
}

void TStackThumbnailControl::EntityReloaded() {
    // The stack places its tiles: the bounds it gave stay, whatever the page's stored rectangle.
    const TRect bounds = BoundsRect();
    const bool placed = bounds.Width() > 0 && bounds.Height() > 0;
    if (placed && Doc()) {
        Doc()->SetShowPicture(true);
        Doc()->SetShowName(true);
        // The page's stored rectangle may come from another width: the tile does not jump there
        // and back (a tile moved under a resting pointer loses its hover).
        BoundsToEntity();
    }
    TThumbnailControl::EntityReloaded();
    if (placed && BoundsRect() != bounds) {
        const bool locked = LayoutLocked();
        SetLayoutLocked(true);
        SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
        SetLayoutLocked(locked);
    }
    if (ResizeButton())
        ResizeButton()->SetVisible(false);
}

void TStackThumbnailControl::StartDrag(QPoint Point) {
    if (DragDropObject())
        FDrag.Press(Point);
}

void TStackThumbnailControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (FDrag.Move(QPoint(X, Y), (Shift & (ssLeft | ssRight)) != 0)) {
        RunDrag(FDrag.PressPoint());
        return; // the tile may be gone
    }
    TThumbnailControl::MouseMove(Shift, X, Y);
}

void TStackThumbnailControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    FDrag.Release();
    TThumbnailControl::MouseUp(Button, Shift, X, Y);
}

void TStackThumbnailControl::RunDrag(QPoint Start) {
    TDragDropObject* drag = DragDropObject();
    if (!drag || !Doc())
        return;
    const TGUID id = GetEntityID();
    auto alive = Alive();
    Qt::DropAction result = Qt::IgnoreAction;
    bool failed = false;
    try {
        drag->Clear();
        drag->AddItem(id, Doc()->Link(), Doc()->Name());
        SetDragging(true);
        BeforeDrag();
        // A nested loop: a notice may free this tile before it returns.
        result = drag->Execute(Start, this);
    } catch (...) {
        ErrorLog(QStringLiteral("TStackThumbnailControl.StartDrag"), std::current_exception());
        failed = true;
    }
    TDragDropObject* after = DragDropObject();
    // The page is the user's favorite: it leaves the stack only when this program took it.
    // Another program that "moves" a link (a file manager, a text editor) has only copied it.
    if (result == Qt::MoveAction && !(after && after->DroppedInProgram()))
        result = Qt::CopyAction;
    if (after)
        after->Clear();
    if (alive.expired()) {
        // Moved out while the tile went: the page leaves the stack all the same, by its ID.
        if (!failed && result == Qt::MoveAction)
            DeleteIfLive(id);
        return;
    }
    SetDragging(false);
    if (!failed && (result == Qt::CopyAction || result == Qt::MoveAction) && OnDragDone) {
        OnDragDone(this, result);
        if (alive.expired())
            return;
    }
    if (failed || result != Qt::MoveAction)
        AfterDrag();
}

void TStackThumbnailControl::ContextMenu(QPoint ScreenPoint) {
    const TGUID id = GetEntityID();
    const QString link = GetLink();
    TWinControl* owner = TopLevelOf(this);
    const auto ownerAlive = owner ? owner->Alive() : std::weak_ptr<bool>();
    auto alive = Alive();
    TContextMenu menu;
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 8), DeleteLinkCommand);
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 15), InsertLineCommand);
    // The menu and the question run nested loops in which a notice may free this tile: after them
    // the tile is used only while it is still there, otherwise its page by ID.
    const int command = menu.Popup(ScreenPoint, this);
    if (command == InsertLineCommand) {
        if (!alive.expired() && OnInsertLine)
            OnInsertLine(this);
        return;
    }
    if (command != DeleteLinkCommand)
        return;
    if (!ConfirmDeleteLink(ownerAlive.expired() ? nullptr : owner, link))
        return;
    DeleteIfLive(id);
}

// ---- TStackItem

TStackItem::~TStackItem() {
    if (FControl) {
        FControl->SetVisible(false);
        delete FControl;
    }
}

TGUID TStackItem::ID() const {
    if (auto* t = Tile())
        return t->GetEntityID();
    if (auto* l = Line())
        return l->GetID();
    return TGUID();
}

int TStackItem::SortOrder() const {
    if (auto* t = Tile())
        return t->GetSortOrder();
    if (auto* l = Line())
        return l->GetSortOrder();
    return -1;
}

// ---- TThumbnailStack

TThumbnailStack::TThumbnailStack(TWinControl* AParent) : TThumbnailStackLook(AParent) {
    DoubleBuffered = true;
    FDropIndex = -1;
    InitDefaults();
    FDropTarget = std::make_unique<TFavDropTarget>(this);
    FDropTarget->OnDragOver = [this](TDropTarget*, TShiftState s, QPoint p, Qt::DropAction& effect) {
        DragOver(s, p, effect);
    };
    FDropTarget->OnDragLeave = [this](TDropTarget*) { DragLeave(); };
    FDropTarget->OnDrop = [this](TDropTarget*, TShiftState s, QPoint p, Qt::DropAction& effect) {
        Drop(s, p, effect);
    };
    if (TFavEntityController* c = FavEntityController()) {
        std::unique_ptr<TFavFolder> folder = c->FindSpecialFolder(fetFavTemporalRootFolder);
        if (auto* stack = dynamic_cast<TFavTemporalRootFolder*>(folder.get())) {
            folder.release();
            FFolder.reset(stack);
        }
    }
    if (MsgProvider()) {
        FListener = std::make_unique<TEntityListenerEntitySet>(FavoritiesEntitySet);
        FListener->OnEntityNotify = [this](TEntityListener*, TEntityMessage* m) {
            LoggedCall("TThumbnailStack.EntityNotification", [&] { EntityNotification(m); });
        };
        FListener->SetEntityProvider(MsgProvider());
    }
}

TThumbnailStack::~TThumbnailStack() {
    FListener.reset();
    FDropTarget.reset();
    FProbe.reset();
    QMutexLocker lock(&FLock);
    FItems.clear();
}

void TThumbnailStack::InitDefaults() {
    Color = clWhite;
    DefScale = 16;
    ThumbMargins = QSize(2, 2);
    BetweenThumbsInterval = 2;
    LineHeight = 2;
}

double TThumbnailStack::ScaleFactor() const {
    if (ScaleValue() <= 0 || DefScale <= 0)
        return 1.0;
    return double(ScaleValue()) / double(DefScale);
}

int TThumbnailStack::Count() const {
    QMutexLocker lock(&FLock);
    return int(FItems.size());
}

TStackItem* TThumbnailStack::Item(int Index) const {
    QMutexLocker lock(&FLock);
    return Index >= 0 && Index < int(FItems.size()) ? FItems[size_t(Index)].get() : nullptr;
}

std::vector<TGUID> TThumbnailStack::ItemIDs() const {
    QMutexLocker lock(&FLock);
    std::vector<TGUID> ids;
    for (const auto& item : FItems)
        ids.push_back(item->ID());
    return ids;
}

// ---- items

TStackThumbnailControl* TThumbnailStack::CreateStackThumbnail(std::unique_ptr<TFavDoc> Doc) {
    auto* tile = Doc ? new TStackThumbnailControl(this, std::move(Doc)) : new TStackThumbnailControl(this);
    tile->SetVisible(false);
    tile->SetLayoutLocked(true);
    tile->SetSkinElement(QStringLiteral("StackThumbnailControl"));
    tile->SetSkinStorage(SkinStorage());
    tile->SetScaleValue(ScaleValue());
    tile->OnChanged = [this](TObject* sender) { RepositionItem(sender); };
    tile->OnInsertLine = [this](TObject* sender) {
        LoggedCall("TThumbnailStack.InsertLine", [&] { InsertLineAbove(sender); });
    };
    AddOptionButtons(tile);
    tile->OnLinkClick = [this](TObject* sender, const QString& url) {
        if (OnLinkClick)
            OnLinkClick(sender, url);
        else if (!url.isEmpty())
            OpenURL(url);
    };
    tile->OnDragDone = [this](TObject* sender, Qt::DropAction result) { DragDone(sender, result); };
    tile->OnOptionClick = [this](TObject* sender, int option) { OptionClick(sender, option); };
    return tile;
}

void TThumbnailStack::AddOptionButtons(TStackThumbnailControl* Tile) {
    if (!Tile->OptionButtons().empty())
        return;
    for (int option : {OptionDelete, OptionNewWindow, OptionRefresh})
        Tile->AddOptionButton(option, QString(), GetOptionImage(option, true), GetOptionImage(option, false),
                              GetOptionHint(option));
}

TThumbLine* TThumbnailStack::CreateLine() {
    auto* line = new TThumbLine(this);
    line->SetVisible(false);
    line->SetSkinStorage(SkinStorage());
    line->SetSkinElement(QStringLiteral("ThumbnailLine"));
    line->SetScaleValue(ScaleValue());
    line->Orientation = 0;
    line->OnChanged = [this](TObject* sender) { RepositionItem(sender); };
    return line;
}

void TThumbnailStack::LoadItems() {
    if (FListener)
        FListener->SetActive(false);
    {
        QMutexLocker lock(&FLock);
        FItems.clear();
    }
    TFavEntityController* c = FavEntityController();
    if (FFolder && c) {
        TEntitySet children = c->FindChildList(FFolder->ID(), {QStringLiteral("SORTORDERNUM")}, false);
        for (auto& child : children) {
            try {
                if (auto* doc = dynamic_cast<TFavDoc*>(child.get())) {
                    child.release();
                    TStackThumbnailControl* tile = CreateStackThumbnail(std::unique_ptr<TFavDoc>(doc));
                    QMutexLocker lock(&FLock);
                    FItems.push_back(std::make_unique<TStackItem>(tile));
                    lock.unlock();
                    tile->EntityReloaded();
                } else if (auto* line = dynamic_cast<TFavLine*>(child.get())) {
                    TThumbLine* control = CreateLine();
                    QMutexLocker lock(&FLock);
                    FItems.push_back(std::make_unique<TStackItem>(control));
                    lock.unlock();
                    control->SetLineID(line->ID());
                }
            } catch (...) {
                ErrorLog(QStringLiteral("TThumbnailStack.LoadItems"), std::current_exception());
            }
        }
    }
    Layout();
    {
        QMutexLocker lock(&FLock);
        for (const auto& item : FItems) {
            if (auto* tile = item->Tile())
                tile->SetLayoutLocked(false);
            item->Control()->SetVisible(true);
        }
    }
    Invalidate();
    if (!FListener && MsgProvider()) {
        FListener = std::make_unique<TEntityListenerEntitySet>(FavoritiesEntitySet);
        FListener->OnEntityNotify = [this](TEntityListener*, TEntityMessage* m) {
            LoggedCall("TThumbnailStack.EntityNotification", [&] { EntityNotification(m); });
        };
        FListener->SetEntityProvider(MsgProvider());
    }
    if (FListener)
        FListener->SetActive(true);
}

int TThumbnailStack::IndexForSortOrder(int Value) const {
    QMutexLocker lock(&FLock);
    if (FItems.empty())
        return 0;
    std::vector<int> numbers;
    numbers.reserve(FItems.size());
    for (const auto& item : FItems)
        numbers.push_back(item->SortOrder());
    std::sort(numbers.begin(), numbers.end());
    return int(std::lower_bound(numbers.begin(), numbers.end(), Value) - numbers.begin());
}

TThumbnailStack::TAnchor TThumbnailStack::VisibleAnchor() const {
    TAnchor anchor;
    auto* box = dynamic_cast<TScrollBox*>(Parent());
    if (!box)
        return anchor;
    const int top = box->VertScrollBar().Position();
    if (top <= 0)
        return anchor; // at the top a new page shows where it goes
    QMutexLocker lock(&FLock);
    for (const auto& item : FItems) {
        TWinControl* c = item->Control();
        if (c->Top() + c->Height() > top) {
            anchor.Control = c;
            anchor.Top = c->Top();
            break;
        }
    }
    return anchor;
}

void TThumbnailStack::RestoreAnchor(const TAnchor& Anchor) {
    auto* box = dynamic_cast<TScrollBox*>(Parent());
    if (!box || !Anchor.Control || IndexOfControl(Anchor.Control) < 0)
        return;
    const int delta = Anchor.Control->Top() - Anchor.Top;
    if (delta == 0)
        return;
    box->UpdateScrollBars();
    box->VertScrollBar().SetPosition(box->VertScrollBar().Position() + delta);
}

void TThumbnailStack::InsertItem(TWinControl* Control, int SortOrder) {
    const TAnchor anchor = VisibleAnchor();
    {
        QMutexLocker lock(&FLock);
        const int index = IndexForSortOrder(SortOrder);
        FItems.insert(FItems.begin() + index, std::make_unique<TStackItem>(Control));
        Layout();
        Control->SetVisible(true);
    }
    RestoreAnchor(anchor);
    Invalidate();
}

void TThumbnailStack::AddTile(const TGUID& ID) {
    std::unique_ptr<TFavEntity> found = FindFav(ID);
    auto* doc = dynamic_cast<TFavDoc*>(found.get());
    if (!doc)
        return;
    found.release();
    TStackThumbnailControl* tile = CreateStackThumbnail(std::unique_ptr<TFavDoc>(doc));
    tile->SetLayoutLocked(false);
    tile->EntityReloaded(); // builds a missing thumbnail
    InsertItem(tile, tile->GetSortOrder());
}

void TThumbnailStack::AddLine(const TGUID& ID) {
    TThumbLine* line = CreateLine();
    line->SetLineID(ID);
    if (line->GetID() != ID) {
        delete line;
        return;
    }
    InsertItem(line, line->GetSortOrder());
}

void TThumbnailStack::RemoveItem(const TGUID& ID) {
    const TAnchor anchor = VisibleAnchor();
    {
        QMutexLocker lock(&FLock);
        const auto it =
            std::find_if(FItems.begin(), FItems.end(),
                         [&](const std::unique_ptr<TStackItem>& item) { return item->ID() == ID; });
        if (it == FItems.end())
            return;
        // Out of the list first: freeing the control may run code that looks at the list.
        std::unique_ptr<TStackItem> gone = std::move(*it);
        FItems.erase(it);
        gone.reset();
        Layout();
    }
    RestoreAnchor(anchor);
    Invalidate();
}

TStackThumbnailControl* TThumbnailStack::FindTile(const TGUID& ID, int* Index) const {
    QMutexLocker lock(&FLock);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (auto* tile = FItems[i]->Tile(); tile && tile->GetEntityID() == ID) {
            if (Index)
                *Index = int(i);
            return tile;
        }
    if (Index)
        *Index = -1;
    return nullptr;
}

TThumbLine* TThumbnailStack::FindLine(const TGUID& ID, int* Index) const {
    QMutexLocker lock(&FLock);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (auto* line = FItems[i]->Line(); line && line->GetID() == ID) {
            if (Index)
                *Index = int(i);
            return line;
        }
    if (Index)
        *Index = -1;
    return nullptr;
}

int TThumbnailStack::IndexOfControl(const TObject* Control) const {
    QMutexLocker lock(&FLock);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Control() == Control)
            return int(i);
    return -1;
}

void TThumbnailStack::RepositionItem(TObject* Control) {
    LoggedCall("TThumbnailStack.RepositionItem", [&] {
        QMutexLocker lock(&FLock);
        const int a = IndexOfControl(Control);
        if (a < 0)
            return;
        const int number = FItems[size_t(a)]->SortOrder();
        if (number < 0)
            return;
        const int c = IndexForSortOrder(number);
        if (a == c)
            return;
        std::unique_ptr<TStackItem> item = std::move(FItems[size_t(a)]);
        FItems.erase(FItems.begin() + a);
        FItems.insert(FItems.begin() + std::min<size_t>(size_t(c), FItems.size()), std::move(item));
        Layout();
        Invalidate();
    });
}

// ---- layout

bool TThumbnailStack::ParentShowsVertBar() const {
    auto* box = dynamic_cast<TScrollBox*>(Parent());
    return box && box->VertScrollBar().IsScrollBarVisible();
}

void TThumbnailStack::Layout() {
    QMutexLocker lock(&FLock);
    const double f = ScaleFactor();
    FScaledMarginX = int(ThumbMargins.width() * f);
    FScaledMarginY = int(ThumbMargins.height() * f);
    FScaledInterval = int(BetweenThumbsInterval * f);
    FScaledLineHeight = int(LineHeight * f);
    const int right = ClientRect().Width();
    const int w = Width() + (ParentShowsVertBar() ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    const int t = std::max(0, int(std::nearbyint((w - 2 * FScaledMarginX) * 5.0 / 7.0)));
    int y = FScaledMarginY;
    for (const auto& item : FItems) {
        if (auto* tile = item->Tile()) {
            const TRect r(FScaledMarginX, y, right - FScaledMarginX, y + t);
            y += t + FScaledInterval;
            if (tile->BoundsRect() == r)
                continue;
            const bool locked = tile->LayoutLocked();
            tile->SetLayoutLocked(true);
            try {
                tile->SetBounds(r.Left, r.Top, r.Width(), r.Height());
                if (TFavDoc* doc = tile->Doc()) {
                    doc->SetShowPicture(true);
                    doc->SetShowName(true);
                }
            } catch (...) {
                ErrorLog(QStringLiteral("TThumbnailStack.Layout"), std::current_exception());
            }
            tile->SetLayoutLocked(locked);
        } else if (TWinControl* c = item->Control()) {
            c->SetBounds(FScaledMarginX, y, std::max(0, right - 2 * FScaledMarginX), FScaledLineHeight);
            y += FScaledLineHeight + FScaledInterval;
        }
    }
    const int content = ContentHeight();
    if (content != Height()) {
        TThumbnailStackLook::SetBounds(Left(), Top(), Width(), content);
        if (OnHeightChanged)
            OnHeightChanged(this);
    }
}

int TThumbnailStack::ContentHeight() const {
    QMutexLocker lock(&FLock);
    if (FItems.empty())
        return 0;
    const TWinControl* last = FItems.back()->Control();
    const int bottom = last->Top() + last->Height();
    return bottom + (FScaledMarginY > 1 ? FScaledMarginY : 2);
}

int TThumbnailStack::DropPlaceAt(QPoint Point, TRect* Rect) const {
    auto answer = [Rect](int index, const TRect& r) {
        if (Rect)
            *Rect = r;
        return index;
    };
    const TRect client = ClientRect();
    if (!client.Contains(Point.x(), Point.y()))
        return answer(-1, TRect());
    QMutexLocker lock(&FLock);
    if (FItems.empty())
        return answer(0,
                      TRect(FScaledMarginX, 0, client.Width() - FScaledMarginX, std::max(FScaledMarginY, 2)));
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TWinControl* c = FItems[i]->Control();
        const int gap = i == 0 ? FScaledMarginY : FScaledInterval;
        const int top = c->Top() - gap, bottom = c->Top() + c->Height();
        if (Point.y() >= top && Point.y() < bottom)
            return answer(int(i), TRect(c->Left(), top, c->Left() + c->Width(), std::max(c->Top(), top + 2)));
    }
    const TWinControl* last = FItems.back()->Control();
    const int lastBottom = last->Top() + last->Height();
    if (lastBottom >= client.Bottom)
        return answer(-1, TRect());
    const int bottom = std::min(client.Bottom, std::max(lastBottom + FScaledInterval, lastBottom + 2));
    return answer(int(FItems.size()), TRect(last->Left(), lastBottom, last->Left() + last->Width(), bottom));
}

void TThumbnailStack::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const bool widthChanged = AWidth != Width();
    TThumbnailStackLook::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (widthChanged)
        Layout();
}

int TThumbnailStack::MinWidthForOptionButtons() {
    // Measured on a tile of the stack, or on a hidden one made for it while the stack is empty.
    TStackThumbnailControl* measured = nullptr;
    {
        QMutexLocker lock(&FLock);
        for (const auto& item : FItems)
            if (TStackThumbnailControl* tile = item->Tile(); tile && !tile->ImageArea().IsEmpty()) {
                measured = tile;
                break;
            }
    }
    if (!measured) {
        if (!FProbe) {
            FProbe.reset(CreateStackThumbnail(nullptr));
            FProbe->Doc()->SetShowPicture(true);
            FProbe->Doc()->SetShowName(true);
            FProbe->SetLayoutLocked(false);
        }
        FProbe->SetBounds(0, 0, 400, 286);
        measured = FProbe.get();
    }
    const QSize need = measured->MinSizeForOptionButtons();
    if (need.width() <= 0 || need.height() <= 0)
        return 0;
    // With the scroll bar shown the tile is as wide as the stack less the bar and the margins,
    // and 5/7 of the stack's width with the bar less the margins high (Layout).
    const double f = ScaleFactor();
    const int margins = 2 * int(ThumbMargins.width() * f), bar = GetSystemMetrics(SM_CXVSCROLL);
    int width = std::max(need.width() + bar + margins, int(std::ceil(need.height() * 7.0 / 5.0)) + margins);
    while (int(std::nearbyint((width - margins) * 5.0 / 7.0)) < need.height())
        ++width;
    return width;
}

// ---- skin

void TThumbnailStack::AssignSkin() {
    InitDefaults();
    TThumbnailStackLook::AssignSkin();
}

const QImage* TThumbnailStack::GetOptionImage(int OptionID, bool Hot) const {
    const int slot = OptionSlot(OptionID);
    if (slot < 0)
        return nullptr;
    const QImage& image = FOptionImages[slot][Hot ? 1 : 0];
    return image.isNull() ? nullptr : &image;
}

void TThumbnailStack::SkinAssigned() {
    TThumbnailStackLook::SkinAssigned();
    TSkinElementsHelper* h = ElementsHelper();
    if (!h)
        return;
    Color = h->GetColor(Color);
    DefScale = h->GetDefScale(DefScale);
    if (TSkinProperty* p = h->FindProperty(QStringLiteral("ThumbMargins"));
        p && p->InheritsFrom(&TSkinSizeProperty::ClassInfo))
        ThumbMargins = p->GetAsSize();
    for (auto [name, value] : {std::pair<const char*, int*>{"BetweenThumbsInterval", &BetweenThumbsInterval},
                               {"LineHeight", &LineHeight}}) {
        TSkinProperty* p = h->FindProperty(QLatin1String(name));
        if (p && p->InheritsFrom(&TSkinIntegerProperty::ClassInfo))
            *value = p->GetAsInteger();
    }
    static const char* const names[3][2] = {{"ThumbOptionRefreshImage", "ThumbOptionRefreshSelImage"},
                                            {"ThumbOptionNewWndImage", "ThumbOptionNewWndSelImage"},
                                            {"ThumbOptionDeleteImage", "ThumbOptionDeleteSelImage"}};
    for (int slot = 0; slot < 3; ++slot)
        for (int hot = 0; hot < 2; ++hot) {
            QImage& image = FOptionImages[slot][hot];
            image = QImage();
            TSkinProperty* p = h->FindProperty(QLatin1String(names[slot][hot]));
            if (p && p->InheritsFrom(&TSkinGPBitmapProperty::ClassInfo))
                image = p->GetAsCreateGPBitmap();
            else if (p && p->InheritsFrom(&TSkinBitmapProperty::ClassInfo))
                image = p->GetAsCreateBitmap();
        }
    // The tiles' buttons take the new pictures; tiles made before there were any get their buttons.
    QMutexLocker lock(&FLock);
    for (const auto& item : FItems) {
        TStackThumbnailControl* tile = item->Tile();
        if (!tile)
            continue;
        AddOptionButtons(tile);
        for (TSingleOptionButton* b : tile->OptionButtons()) {
            const QImage* normal = GetOptionImage(b->OptionID, false);
            const QImage* hot = GetOptionImage(b->OptionID, true);
            b->SetPicture(normal);
            b->SetHotPicture(hot ? hot : normal);
        }
    }
    Layout();
}

void TThumbnailStack::SetScaleValue(int32_t Value) {
    TThumbnailStackLook::SetScaleValue(Value);
    {
        QMutexLocker lock(&FLock);
        for (const auto& item : FItems) {
            if (auto* tile = item->Tile())
                tile->SetScaleValue(Value);
            else if (auto* line = item->Line())
                line->SetScaleValue(Value);
        }
    }
    Layout();
    Invalidate();
}

QString TThumbnailStack::GetOptionHint(int OptionID) {
    if (OptionID < 1 || OptionID > 5)
        return QString();
    return GlobalText(QStringLiteral("Thumbnails"), OptionID);
}

void TThumbnailStack::UpdateOptionHints() {
    QMutexLocker lock(&FLock);
    for (const auto& item : FItems) {
        TStackThumbnailControl* tile = item->Tile();
        if (!tile)
            continue;
        tile->UpdateHints();
        for (TSingleOptionButton* b : tile->OptionButtons())
            b->Hint = GetOptionHint(b->OptionID);
    }
}

// ---- notices

void TThumbnailStack::EntityNotification(TEntityMessage* Message) {
    auto* m = dynamic_cast<TFavEntityMessage*>(Message);
    if (!m || !FFolder || m->Parent != FFolder->ID())
        return;
    const TGUID id = m->EntityID();
    if (m->EntityAction() == eaCreate) {
        if (FindTile(id) || FindLine(id))
            return;
        std::unique_ptr<TFavEntity> entity = FindFav(id);
        if (dynamic_cast<TFavDoc*>(entity.get())) {
            AddTile(id);
            if (Count() == 1 && StackFirstItemMessage != 0)
                if (TForm* form = GetParentForm(this); form && form->HandleAllocated())
                    PostMessage(form->Handle(), StackFirstItemMessage, 0, 0);
        } else if (dynamic_cast<TFavLine*>(entity.get())) {
            AddLine(id);
        }
    } else if (m->EntityAction() == eaRemove) {
        RemoveItem(id);
        if (TStackController* stack = StackController())
            stack->RemoveByID(id);
    }
}

// ---- options and menus

void TThumbnailStack::RequestRender(const TGUID& ID) {
    if (OnRequestRender)
        OnRequestRender(ID);
    else if (HTMLRenderingPool)
        HTMLRenderingPool->Render({hraRefreshFavDoc, ID});
}

void TThumbnailStack::OptionClick(TObject* Sender, int OptionID) {
    auto* tile = dynamic_cast<TStackThumbnailControl*>(Sender);
    if (!tile || !tile->Doc())
        return;
    const TGUID id = tile->GetEntityID();
    const QString link = tile->Doc()->Link();
    switch (OptionID) {
    case OptionRefresh:
        tile->SetRefreshSite(true);
        if (tile->StoreEntity())
            RequestRender(id);
        break;
    case OptionNewWindow:
        if (OnOpenInNewWindow)
            OnOpenInNewWindow(tile, link);
        break;
    case OptionDelete: {
        TWinControl* owner = TopLevelOf(this);
        const auto ownerAlive = owner ? owner->Alive() : std::weak_ptr<bool>();
        // The question is a nested loop that may free the tile and the stack: by ID afterwards.
        if (ConfirmDeleteLink(ownerAlive.expired() ? nullptr : owner, link))
            DeleteIfLive(id);
        break;
    }
    default:
        break;
    }
}

void TThumbnailStack::DragDone(TObject* Tile, Qt::DropAction Result) {
    auto* tile = dynamic_cast<TStackThumbnailControl*>(Tile);
    if (tile && Result == Qt::MoveAction)
        LoggedCall("TThumbnailStack.DragDone", [&] { DeleteIfLive(tile->GetEntityID()); });
}

void TThumbnailStack::InsertLineAbove(TObject* Tile) {
    auto* tile = dynamic_cast<TStackThumbnailControl*>(Tile);
    TStackController* stack = StackController();
    if (!tile || !stack)
        return;
    const int index = stack->IndexOf(tile->GetEntityID());
    if (index >= 0)
        stack->InsertLine(index);
}

void TThumbnailStack::InsertLineAt(QPoint Point) {
    TStackController* stack = StackController();
    const int index = DropPlaceAt(Point);
    if (!stack || index < 0)
        return;
    // The controller's own list decides the number: the panel's index names the item it goes before.
    const TStackItem* before = Item(index);
    const int at = before ? stack->IndexOf(before->ID()) : stack->Count();
    if (at >= 0)
        stack->InsertLine(at);
}

void TThumbnailStack::ContextMenu(QPoint ScreenPoint) {
    auto alive = Alive();
    TContextMenu menu;
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 15), InsertLineCommand);
    if (menu.Popup(ScreenPoint, this) != InsertLineCommand || alive.expired())
        return;
    InsertLineAt(ScreenToClient(ScreenPoint));
}

void TThumbnailStack::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_MOUSEWHEEL: {
        msg.Result = 1;
        auto* box = dynamic_cast<TScrollBox*>(Parent());
        const int delta = GET_WHEEL_DELTA_WPARAM(msg.WParam);
        if (!box || delta == 0 || !box->VertScrollBar().IsScrollBarVisible())
            return;
        PostMessage(box->Handle(), WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        PostMessage(box->Handle(), WM_VSCROLL, SB_ENDSCROLL, 0);
        return;
    }
    case WM_CONTEXTMENU: {
        const QPoint p =
            msg.LParam == -1 ? ClientToScreen(QPoint(Width() / 2, 0)) : SmallPointToPoint(msg.LParam);
        msg.Result = 1;
        LoggedCall("TThumbnailStack.ContextMenu", [&] { ContextMenu(p); });
        return;
    }
    default:
        TThumbnailStackLook::WndProc(msg);
    }
}

// ---- drag and drop

void TThumbnailStack::ShowDropPlace(int Index, const TRect& Rect) {
    FDropIndex = Index;
    if (DropPlaceShown && DropPlaceRect == Rect)
        return;
    DropPlaceShown = true;
    DropPlaceRect = Rect;
    Invalidate();
}

void TThumbnailStack::HideDropPlace() {
    FDropIndex = -1;
    if (!DropPlaceShown)
        return;
    DropPlaceShown = false;
    DropPlaceRect = TRect();
    Invalidate();
}

void TThumbnailStack::DragOver(TShiftState Shift, QPoint Point, Qt::DropAction& Effect) {
    FDragKeyState = Shift;
    Effect = Qt::IgnoreAction;
    LoggedCall("TThumbnailStack.DragOver", [&] {
        const QMimeData* data = FDropTarget ? FDropTarget->Data() : nullptr;
        bool ours = false;
        if (OffersFavDrag(data)) {
            const std::optional<TFavDragPayload> payload = ReadFavDrag(data);
            // Only pages: the stack shows neither folders nor lines in the favorites format.
            ours = payload && !payload->IDs.empty() &&
                   (FindTile(payload->IDs.front()) ||
                    dynamic_cast<TFavDoc*>(FindFav(payload->IDs.front()).get()) != nullptr);
        } else if (const std::optional<TGUID> line = ReadLineDrag(data)) {
            ours = FindLine(*line) != nullptr;
        } else if (!GetDroppedLinks(data).isEmpty()) {
            HideDropPlace();
            Effect = Qt::CopyAction;
            return;
        }
        TRect rect;
        const int index = ours ? DropPlaceAt(Point, &rect) : -1;
        if (index < 0) {
            HideDropPlace();
            return;
        }
        ShowDropPlace(index, rect);
        Effect = Qt::MoveAction;
    });
}

void TThumbnailStack::DragLeave() {
    HideDropPlace();
}

Qt::DropAction TThumbnailStack::DropFavorite(const TGUID& ID, TShiftState Shift, QPoint Point, int Index) {
    TStackController* stack = StackController();
    if (!stack)
        return Qt::IgnoreAction;
    // The panel's index names the item the drop goes before; the controller places by its own list.
    const TStackItem* before = Item(Index);
    const int at = before ? stack->IndexOf(before->ID()) : stack->Count();
    if (at < 0)
        return Qt::IgnoreAction;
    int own = -1;
    if (FindTile(ID, &own) && !(Shift & ssCtrl)) {
        // A page of this stack moves; dropped on its own place nothing changes.
        if (Index != own && Index != own + 1)
            stack->MoveItem(ID, at);
        return Qt::CopyAction; // the tile's own drag must not delete it
    }
    std::unique_ptr<TFavEntity> source = FindFav(ID);
    if (!dynamic_cast<TFavDoc*>(source.get())) {
        ErrorLog(QStringLiteral("TThumbnailStack.Drop"),
                 QStringLiteral("Only pages go onto the stack: %1").arg(ID.ToString()));
        return Qt::IgnoreAction;
    }
    Qt::DropAction operation = (Shift & ssCtrl) ? Qt::CopyAction : Qt::MoveAction;
    if (FDragKeyState & ssRight) {
        // A nested loop: from here on nothing of this control is used.
        const QPoint screen = ClientToScreen(Point);
        operation = OnChooseOperation ? OnChooseOperation(screen) : ChooseCopyOrMoveByMenu(screen);
        if (operation != Qt::CopyAction && operation != Qt::MoveAction)
            return Qt::IgnoreAction;
    }
    if (!stack->InsertCopy(ID, at))
        return Qt::IgnoreAction; // logged by the controller; the source stays
    if (operation == Qt::MoveAction && !DeleteFavByID(ID))
        return Qt::CopyAction; // the copy is there, the source too
    return operation;
}

void TThumbnailStack::Drop(TShiftState Shift, QPoint Point, Qt::DropAction& Effect) {
    Effect = Qt::IgnoreAction;
    const QMimeData* data = FDropTarget ? FDropTarget->Data() : nullptr;
    const int index = DropPlaceAt(Point);
    HideDropPlace();
    try {
        TStackController* stack = StackController();
        if (!stack)
            return;
        if (OffersFavDrag(data)) {
            const std::optional<TFavDragPayload> payload = ReadFavDrag(data);
            if (payload && !payload->IDs.empty() && index >= 0)
                Effect = DropFavorite(payload->IDs.front(), Shift, Point, index);
            return;
        }
        if (const std::optional<TGUID> lineID = ReadLineDrag(data)) {
            int own = -1;
            if (!FindLine(*lineID, &own) || index < 0)
                return;
            Effect = Qt::CopyAction;
            if (index != own && index != own + 1) {
                const TStackItem* before = Item(index);
                const int at = before ? stack->IndexOf(before->ID()) : stack->Count();
                if (at >= 0)
                    stack->MoveItem(*lineID, at);
            }
            return;
        }
        const QList<TDroppedLink> links = GetDroppedLinks(data);
        if (links.isEmpty())
            return;
        TFavDoc doc(CreateEntityGUID());
        doc.SetName(QString());
        doc.SetLink(links.front().Url);
        if (!LoadLinksOnlyMode)
            doc.SetRefreshSite(true);
        if (!stack->PushDoc(doc))
            return;
        if (!LoadLinksOnlyMode)
            RequestRender(doc.ID());
        Effect = Qt::CopyAction;
    } catch (...) {
        ErrorLog(QStringLiteral("TThumbnailStack.Drop"), std::current_exception());
    }
}

// ---- TStackContainer

TStackContainer::TStackContainer(TWinControl* AParent) : TScrollBox(AParent) {
    Color = clWhite;
    HorzScrollBar().Visible = false;
    VertScrollBar().Visible = true;
    VertScrollBar().Tracking = true;
    VertScrollBar().SetIncrement(8);
    FStack = new TThumbnailStack(this);
    FStack->SetSkinElement(QStringLiteral("ThumbnailStack"));
    FStack->SetBounds(0, 0, Width(), Height());
    FStack->OnHeightChanged = [this](TObject*) { UpdateStackSize(); };
}

void TStackContainer::Reload() {
    FStack->LoadItems();
    UpdateStackSize();
}

void TStackContainer::UpdateStackSize() {
    // A layout below may change the height again and call back here; the last call settles it.
    UpdateScrollBars();
    const int boxWidth = Width(), boxHeight = Height();
    if (FStack->Height() > boxHeight) {
        const int w = std::max(0, boxWidth - GetSystemMetrics(SM_CXVSCROLL));
        if (FStack->Width() != w) {
            FStack->SetBounds(FStack->Left(), FStack->Top(), w, FStack->Height());
            FStack->Invalidate();
        }
    } else {
        if (FStack->Width() != boxWidth) {
            FStack->SetBounds(FStack->Left(), FStack->Top(), boxWidth, FStack->Height());
            FStack->Invalidate();
        }
        // Drops are taken anywhere in the box.
        if (FStack->Height() < boxHeight)
            FStack->SetBounds(FStack->Left(), FStack->Top(), FStack->Width(), boxHeight);
    }
    UpdateScrollBars();
}

void TStackContainer::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TScrollBox::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (FStack && FStack->HandleAllocated()) {
        UpdateStackSize();
        FStack->Repaint();
    }
}

void TStackContainer::SetSkinStorage(TSkinStorage* Storage) {
    FStack->SetSkinStorage(Storage);
}

void TStackContainer::SetOnLinkClick(std::function<void(TObject*, const QString&)> Handler) {
    FStack->OnLinkClick = std::move(Handler);
}

void TStackContainer::SetOnOpenInNewWindow(std::function<void(TObject*, const QString&)> Handler) {
    FStack->OnOpenInNewWindow = std::move(Handler);
}

int TStackContainer::MinWidthForOptionButtons() {
    return FStack->MinWidthForOptionButtons();
}

void TStackContainer::UpdateOptionHints() {
    FStack->UpdateOptionHints();
}

void TStackContainer::WndProc(TMessage& msg) {
    if (msg.Msg == WM_MOUSEWHEEL) {
        msg.Result = 1;
        const int delta = GET_WHEEL_DELTA_WPARAM(msg.WParam);
        if (delta == 0 || !VertScrollBar().IsScrollBarVisible())
            return;
        PostMessage(Handle(), WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        PostMessage(Handle(), WM_VSCROLL, SB_ENDSCROLL, 0);
        return;
    }
    TScrollBox::WndProc(msg);
}
