#include "skin/skin_page_controller.h"

#include "platform/clock.h"
#include "platform/window_messages.h"
#include "skin/skin_drawing.h"
#include "ui/drag_drop.h"
#include "ui/system_info.h"
#include "ui/timers.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

const QString kTabFormat = QStringLiteral("TabFormat");

std::atomic<uint32_t> GNextControllerId{1};

TRect Inset(const TRect& r, const TRect& m) {
    return TRect(r.Left + m.Left, r.Top + m.Top, r.Right - m.Right, r.Bottom - m.Bottom);
}

bool Contains(const TRect& r, int x, int y) {
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// The caption less its last whole character (a surrogate pair or a letter with its marks).
QString WithoutLastCharacter(const QString& s) {
    if (s.isEmpty())
        return s;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    f.toEnd();
    const qsizetype cut = f.toPreviousBoundary();
    return s.left(cut > 0 ? cut : 0);
}

} // namespace

// ---- TContainer

TContainer::TContainer(TSkinPageController* AController)
    : TScrollBox(AController), FController(AController) {}

void TContainer::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TScrollBox::SetBounds(ALeft, ATop, AWidth, AHeight);
    Invalidate();
}

void TContainer::SetEnabled(bool v) {
    TScrollBox::SetEnabled(v);
    for (int i = 0; i < ControlCount(); ++i)
        Controls(i)->SetEnabled(v);
}

void TContainer::ApplyScrollBars(const TContainerScrollBarSettings& Horz,
                                 const TContainerScrollBarSettings& Vert) {
    auto apply = [](TControlScrollBar& bar, const TContainerScrollBarSettings& s) {
        bar.Visible = s.Visible;
        bar.SetIncrement(s.Increment);
        bar.Smooth = s.Smooth;
        bar.Tracking = s.Tracking;
    };
    apply(HorzScrollBar(), Horz);
    apply(VertScrollBar(), Vert);
    UpdateScrollBars();
}

void TContainer::WndProc(TMessage& msg) {
    // A press in a container gives its controller the focus first (a keyboard focus, so the
    // focus frame shows); without it the press goes nowhere.
    if ((msg.Msg == WM_LBUTTONDOWN || msg.Msg == WM_LBUTTONDBLCLK) && FController &&
        !FController->Focused()) {
        FController->SetFocus();
        if (!FController->Focused())
            return;
    }
    TScrollBox::WndProc(msg);
}

// ---- TSkinTab

TSkinTab::TSkinTab(TSkinPage* APage, const QString& ACaption)
    : Caption(ACaption), ShownCaption(ACaption), FContainer(new TContainer(APage->Controller())) {
    FContainer->SetVisible(false);
    FContainer->Color = APage->Color;
    FContainer->ApplyScrollBars(APage->HorzScrollBar, APage->VertScrollBar);
}

TSkinTab::~TSkinTab() {
    FContainer->SetVisible(false);
    delete FContainer; // leaves its parent
}

void TSkinTab::SetBounds(const TRect& R) {
    FContainer->SetBounds(R.Left, R.Top, std::abs(R.Right - R.Left), std::abs(R.Bottom - R.Top));
}

// ---- TSkinPage

TSkinPage::TSkinPage(TSkinPageController* AController) : FController(AController) {}

TSkinPage::~TSkinPage() = default;

TSkinTab* TSkinPage::GetTab(int Index) const {
    return Index >= 0 && Index < TabCount() ? FTabs[size_t(Index)].get() : nullptr;
}

int TSkinPage::ActiveTabIndex() const {
    for (int i = 0; i < TabCount(); ++i)
        if (FTabs[size_t(i)]->Active)
            return i;
    return -1;
}

TSkinTab* TSkinPage::ActiveTab() const {
    return GetTab(ActiveTabIndex());
}

int TSkinPage::ActiveTabRow() const {
    const TSkinTab* t = ActiveTab();
    return t ? t->Row : -1;
}

TSkinTab* TSkinPage::AddTab(const QString& Caption) {
    FTabs.push_back(std::make_unique<TSkinTab>(this, Caption));
    return FTabs.back().get();
}

void TSkinPage::DeleteTab(int Index) {
    if (Index < 0 || Index >= TabCount())
        return;
    FTabs.erase(FTabs.begin() + Index);
}

void TSkinPage::SetActiveTab(int Index) {
    if (Index < 0 || Index >= TabCount())
        return;
    const int page = FController->ActivePageIndex();
    for (int i = 0; i < TabCount(); ++i) {
        TSkinTab* t = FTabs[size_t(i)].get();
        if (t->Active && i != Index)
            FController->DoTabLeave(page, i);
        t->Active = i == Index;
        if (t->Active)
            t->SetBounds(ContentRect);
        t->Container()->SetVisible(t->Active);
    }
    FController->LayoutTabs();
    FController->Invalidate();
    FController->DoPageChange(page, Index);
}

void TSkinPage::SelectLastTab() {
    if (TabCount() > 0)
        SetActiveTab(TabCount() - 1);
}

void TSkinPage::SelectNextTab() {
    if (TabCount() == 0)
        return;
    const int i = ActiveTabIndex() + 1;
    SetActiveTab(i >= TabCount() ? 0 : i);
}

void TSkinPage::SelectPrevTab() {
    if (TabCount() == 0)
        return;
    const int i = ActiveTabIndex() - 1;
    SetActiveTab(i < 0 ? TabCount() - 1 : i);
}

void TSkinPage::SetColor(TColor Value) {
    Color = Value;
    for (auto& t : FTabs) {
        t->Container()->Color = Value;
        t->Container()->Invalidate();
    }
}

void TSkinPage::SetHorzScrollBar(const TContainerScrollBarSettings& Value) {
    HorzScrollBar = Value;
    for (auto& t : FTabs)
        t->Container()->ApplyScrollBars(HorzScrollBar, VertScrollBar);
}

void TSkinPage::SetVertScrollBar(const TContainerScrollBarSettings& Value) {
    VertScrollBar = Value;
    for (auto& t : FTabs)
        t->Container()->ApplyScrollBars(HorzScrollBar, VertScrollBar);
}

void TSkinPage::MoveTab(int From, int To) {
    if (From < 0 || From >= TabCount() || To < 0 || To >= TabCount() || From == To)
        return;
    std::unique_ptr<TSkinTab> t = std::move(FTabs[size_t(From)]);
    FTabs.erase(FTabs.begin() + From);
    FTabs.insert(FTabs.begin() + To, std::move(t));
}

// ---- TSkinPageController

TSkinPageController::TSkinPageController(TWinControl* AParent)
    : TSkinCustomControl(AParent), FId(GNextControllerId++) {
    SetTabStop(true);
    SetClock(nullptr);
    FDropTarget = std::make_unique<TDropTarget>(this);
    FDropTarget->OnDragEnter = [this](TDropTarget* t, TShiftState, QPoint p, Qt::DropAction& e) {
        DragEnter(t->Data(), p, e);
    };
    FDropTarget->OnDragOver = [this](TDropTarget* t, TShiftState, QPoint p, Qt::DropAction& e) {
        DragOver(t->Data(), p, e);
    };
    FDropTarget->OnDragLeave = [this](TDropTarget*) { DragLeave(); };
    FDropTarget->OnDrop = [this](TDropTarget* t, TShiftState, QPoint p, Qt::DropAction& e) {
        Drop(t->Data(), p, e);
    };
    FReady = true;
}

TSkinPageController::~TSkinPageController() {
    FDropTarget.reset();
    if (FTimer)
        FTimer->SetEnabled(false);
    FTimer.reset();
    FPages.clear();
}

void TSkinPageController::SetClock(IClock* Clock) {
    FClock = Clock;
    FTimer = std::make_unique<TTimer>(Clock);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(200);
    FTimer->OnTimer = [this](TTimer*) { TabSwitchTimer(); };
}

qint64 TSkinPageController::Now() const {
    return (FClock ? *FClock : SystemClock()).NowMs();
}

TSkinPage* TSkinPageController::GetPage(int Index) const {
    return Index >= 0 && Index < PageCount() ? FPages[size_t(Index)].get() : nullptr;
}

int TSkinPageController::ActivePageIndex() const {
    for (int i = 0; i < PageCount(); ++i)
        if (FPages[size_t(i)]->Active)
            return i;
    return -1;
}

TSkinPage* TSkinPageController::ActivePage() const {
    return GetPage(ActivePageIndex());
}

TSkinPage* TSkinPageController::AddPage() {
    auto page = std::make_unique<TSkinPage>(this);
    page->Color = FContainerColor;
    page->HorzScrollBar = FHorz;
    page->VertScrollBar = FVert;
    FPages.push_back(std::move(page));
    return FPages.back().get();
}

void TSkinPageController::DeletePage(int Index) {
    if (Index < 0 || Index >= PageCount())
        return;
    const bool active = FPages[size_t(Index)]->Active;
    FPages.erase(FPages.begin() + Index);
    if (active)
        Invalidate();
}

void TSkinPageController::SetActivePage(int Index, bool SelectFirstTab) {
    if (Index < 0 || Index >= PageCount() || FPages[size_t(Index)]->Active)
        return;
    for (int i = 0; i < PageCount(); ++i) {
        TSkinPage* p = FPages[size_t(i)].get();
        p->Active = i == Index;
        if (TSkinTab* t = p->ActiveTab())
            t->Container()->SetVisible(i == Index && !SelectFirstTab);
    }
    TSkinPage* page = FPages[size_t(Index)].get();
    if (SelectFirstTab || page->ActiveTabIndex() < 0)
        page->SetActiveTab(0);
    else
        DoPageChange(Index, page->ActiveTabIndex());
    LayoutTabs();
    Invalidate();
}

void TSkinPageController::SetContainerScrollBar(int Kind, bool Smooth) {
    TContainerScrollBarSettings& s = Kind == 0 ? FHorz : FVert;
    if (Kind < 0 || Kind > 1 || s.Smooth == Smooth)
        return;
    s.Smooth = Smooth;
    for (auto& p : FPages) {
        if (Kind == 0)
            p->SetHorzScrollBar(s);
        else
            p->SetVertScrollBar(s);
    }
}

void TSkinPageController::SetContainerColor(TColor Value) {
    if (Value == FContainerColor)
        return;
    FContainerColor = Value;
    for (auto& p : FPages)
        p->SetColor(Value);
}

double TSkinPageController::ScaleFactor() const {
    if (ScaleValue() <= 0 || FSettings.DefScale <= 0)
        return 1.0;
    return static_cast<double>(ScaleValue()) / FSettings.DefScale;
}

QSize TSkinPageController::Measure(const QString& Text) {
    QSize s = TextMeasurer ? TextMeasurer(Text) : Canvas().UnicodeTextExtent(Text);
    if (!s.isValid())
        s = QSize(60, 14);
    return s;
}

void TSkinPageController::LayoutTabs() {
    TSkinPage* page = ActivePage();
    if (!FReady || !page)
        return;
    const int W = Width(), H = Height();
    const double S = ScaleFactor();
    const TSettings& d = FSettings;
    const QSize indentContainer = ScaleSize(d.IndentContainer, S), indentTabs = ScaleSize(d.IndentTabs, S);
    auto sc = [S](int v) { return static_cast<int>(v * S); };
    const int tabsRightMargin = sc(d.TabsRightMargin), activeRowHeight = sc(d.ActiveRowHeight),
              inactiveRowHeight = sc(d.InactiveRowHeight), activeBorder = sc(d.ActiveBorderHeight),
              inactiveBorder = sc(d.InactiveBorderHeight), shortcutXOffset = sc(d.ShortcutXOffset);
    FDropPlaceWidth = sc(d.DropPlaceWidth);
    const TRect activeTabRect = ScaleRect(d.ActiveTabRect, S),
                inactiveTabRect = ScaleRect(d.InactiveTabRect, S);
    const TRect activeClick = ScaleRect(d.ActiveTabClickRect, S),
                inactiveClick = ScaleRect(d.InactiveTabClickRect, S);
    const TRect activeText = ScaleRect(d.ActiveTextRect, S), inactiveText = ScaleRect(d.InactiveTextRect, S);
    const TRect shortcutRect = ScaleRect(d.ShortcutRect, S);

    if (!TextMeasurer) {
        Canvas().Font().Assign(Font());
        if (d.SelTabFontStyle.contains(QStringLiteral("Bold"), Qt::CaseInsensitive))
            Canvas().Font().SetStyle(Canvas().Font().Style() | fsBold);
        Canvas().Font().SetSize(ScaleFontSize(Font().Size(), S));
    }

    // 1. Cells from left to right, a new row where the next one does not fit.
    const int count = page->TabCount();
    const bool shortcut = count >= 2;
    int x = indentTabs.width() + (shortcut ? shortcutXOffset : 0);
    const int avail = W - 2 * indentTabs.width() - tabsRightMargin;
    int row = 0, activeRow = -1;
    std::vector<TRect> cells(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TSkinTab* t = page->GetTab(i);
        t->ShownCaption = t->Caption;
        int cx = Measure(t->ShownCaption).width();
        const TRect& text = t->Active ? activeText : inactiveText;
        const TRect& frame = t->Active ? activeTabRect : inactiveTabRect;
        const int textMargins = text.Left + text.Right, frameMargins = frame.Left + frame.Right;
        const int limit = avail - (i == 0 && shortcut ? shortcutXOffset : 0);
        while (cx + textMargins + frameMargins > limit && cx >= 1 && !t->ShownCaption.isEmpty()) {
            t->ShownCaption = WithoutLastCharacter(t->ShownCaption);
            cx = t->ShownCaption.isEmpty() ? 0 : Measure(t->ShownCaption).width();
        }
        TRect cell(x, 0, x + cx + textMargins, 0);
        if (cell.Right > W - indentTabs.width() - tabsRightMargin) {
            ++row;
            cell = TRect(indentTabs.width(), 0, indentTabs.width() + cell.Width(), 0);
        }
        t->Row = row;
        if (t->Active)
            activeRow = row;
        cells[size_t(i)] = cell;
        x = cell.Right;
    }

    // 2. Rows from the bottom up, each with its border strip above it.
    page->Rows.clear();
    int y = H - indentTabs.height();
    int lastRow = -1, rowTop = 0, rowBottom = 0;
    for (int i = count - 1; i >= 0; --i) {
        TSkinTab* t = page->GetTab(i);
        if (t->Row != lastRow) {
            lastRow = t->Row;
            const bool activeOne = t->Row == activeRow;
            rowBottom = y;
            rowTop = rowBottom - (activeOne ? activeRowHeight : inactiveRowHeight);
            y = rowTop - (activeOne ? activeBorder : inactiveBorder);
            page->Rows.push_back({TRect(indentTabs.width(), y, W - indentTabs.width(), rowTop), activeOne});
        }
        cells[size_t(i)].Top = rowTop;
        cells[size_t(i)].Bottom = rowBottom;
    }

    // 3. Content above the rows.
    if (count > 0) {
        const TSkinTab* first = page->GetTab(0);
        const int border = first->Row == page->ActiveTabRow() ? activeBorder : inactiveBorder;
        page->ContentRect =
            TRect(indentContainer.width(), indentContainer.height(), W - indentContainer.width(),
                  cells[0].Top - indentContainer.height() - border);
        page->TabsRect = TRect(indentTabs.width(), page->ContentRect.Bottom + indentContainer.height(),
                               W - indentTabs.width(), H - indentTabs.height());
        if (shortcut) {
            const int l = indentTabs.width() + shortcutRect.Left, t = cells[0].Top + shortcutRect.Top;
            FShortcutBounds = TRect(l, t, l + shortcutRect.Right, t + shortcutRect.Bottom);
        } else
            FShortcutBounds = TRect();
    } else
        FShortcutBounds = TRect();

    // 4. Drawn and hit rectangles.
    for (int i = 0; i < count; ++i) {
        TSkinTab* t = page->GetTab(i);
        t->Rect = Inset(cells[size_t(i)], t->Active ? activeTabRect : inactiveTabRect);
        t->ClickRect = Inset(cells[size_t(i)], t->Active ? activeClick : inactiveClick);
    }

    // 5. Mirroring.
    if (const uint8_t m = MirrorFlags()) {
        const TRect bounds(0, 0, W, H);
        page->ContentRect = MirrorRectInBounds(page->ContentRect, bounds, m);
        page->TabsRect = MirrorRectInBounds(page->TabsRect, bounds, m);
        if (!FShortcutBounds.IsEmpty())
            FShortcutBounds = MirrorRectInBounds(FShortcutBounds, bounds, m);
        for (TSkinTabRow& r : page->Rows)
            r.Rect = MirrorRectInBounds(r.Rect, bounds, m);
        for (int i = 0; i < count; ++i) {
            TSkinTab* t = page->GetTab(i);
            t->Rect = MirrorRectInBounds(t->Rect, bounds, m);
            t->ClickRect = MirrorRectInBounds(t->ClickRect, bounds, m);
        }
    }

    // 6. The active tab's content.
    if (TSkinTab* t = page->ActiveTab()) {
        const TRect& c = page->ContentRect;
        TContainer* box = t->Container();
        if (box->Left() != c.Left || box->Top() != c.Top || box->Width() != std::abs(c.Width()) ||
            box->Height() != std::abs(c.Height()))
            t->SetBounds(c);
    }
}

int TSkinPageController::TabAtPoint(int X, int Y) const {
    const TSkinPage* page = ActivePage();
    if (!page)
        return -1;
    const int active = page->ActiveTabIndex();
    if (active >= 0 && Contains(page->GetTab(active)->ClickRect, X, Y))
        return active;
    for (int i = 0; i < page->TabCount(); ++i)
        if (Contains(page->GetTab(i)->ClickRect, X, Y))
            return i;
    return -1;
}

int TSkinPageController::NearestTabAt(int X, int Y) const {
    const int at = TabAtPoint(X, Y);
    if (at >= 0)
        return at;
    const TSkinPage* page = ActivePage();
    if (!page)
        return -1;
    int best = -1, bestDistance = 0;
    for (int i = 0; i < page->TabCount(); ++i) {
        const TRect& r = page->GetTab(i)->Rect;
        if (Y < r.Top || Y > r.Bottom)
            continue;
        const int distance = std::abs((r.Left + r.Right) / 2 - X);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

TRect TSkinPageController::DropPlace(int DragIndex, int TargetIndex) const {
    const TSkinPage* page = ActivePage();
    if (!page || !page->GetTab(DragIndex) || !page->GetTab(TargetIndex) || DragIndex == TargetIndex)
        return TRect();
    const TRect& t = page->GetTab(TargetIndex)->Rect;
    const bool mirrored = MirrorFlags() & 1;
    const int w = FDropPlaceWidth;
    TRect bar(0, t.Top, 0, t.Bottom);
    const bool atRight = (DragIndex < TargetIndex) != mirrored;
    bar.Left = atRight ? t.Right - w : t.Left;
    bar.Right = bar.Left + w;
    if (DragIndex > TargetIndex && TargetIndex > 0) {
        const TSkinTab* before = page->GetTab(TargetIndex - 1);
        const TSkinTab* target = page->GetTab(TargetIndex);
        if (before->Row == target->Row) {
            if (!mirrored && before->Rect.Right > t.Left) {
                bar.Left = before->Rect.Right;
                bar.Right = bar.Left + w;
            } else if (mirrored && before->Rect.Left < t.Right) {
                bar.Right = before->Rect.Left;
                bar.Left = bar.Right - w;
            }
        }
    }
    return bar;
}

void TSkinPageController::SelectNextTab() {
    if (TSkinPage* p = ActivePage())
        p->SelectNextTab();
}

void TSkinPageController::SelectPrevTab() {
    if (TSkinPage* p = ActivePage())
        p->SelectPrevTab();
}

void TSkinPageController::DoPageChange(int PageIndex, int TabIndex) {
    if (OnPageChange)
        OnPageChange(PageIndex, TabIndex);
}

void TSkinPageController::DoTabLeave(int PageIndex, int TabIndex) {
    if (OnTabLeave)
        OnTabLeave(PageIndex, TabIndex);
}

void TSkinPageController::DoTabMove(int PageIndex, int OldIndex, int NewIndex) {
    if (OnTabMove)
        OnTabMove(PageIndex, OldIndex, NewIndex);
}

// ---- skin

void TSkinPageController::AssignSkin() {
    for (auto& p : FPages)
        for (int i = 0; i < p->TabCount(); ++i) {
            TContainer* box = p->GetTab(i)->Container();
            for (int j = 0; j < box->ControlCount(); ++j) {
                TControl* c = box->Controls(j);
                if (auto* w = dynamic_cast<TSkinCustomControl*>(c))
                    w->SetSkinStorage(SkinStorage());
                else if (auto* g = dynamic_cast<TSkinGraphicControlWE*>(c))
                    g->SetSkinStorage(SkinStorage());
            }
        }
    TSkinCustomControl::AssignSkin();
}

void TSkinPageController::SkinAssigned() {
    TSkinElementsHelper* e = ElementsHelper();
    if (e) {
        e->AssignFont(&Font());
        FSettings.DefScale = e->GetDefScale(FSettings.DefScale);
        auto prop = [&](const char* name, const TSkinPropertyClassInfo* type) -> TSkinProperty* {
            TSkinProperty* p = e->FindProperty(QLatin1String(name));
            return p && p->InheritsFrom(type) ? p : nullptr;
        };
        auto size = [&](const char* name, QSize& v) {
            if (TSkinProperty* p = prop(name, &TSkinSizeProperty::ClassInfo))
                v = p->GetAsSize();
        };
        auto integer = [&](const char* name, int& v) {
            if (TSkinProperty* p = prop(name, &TSkinIntegerProperty::ClassInfo))
                v = p->GetAsInteger();
        };
        auto rect = [&](const char* name, TRect& v) {
            if (TSkinProperty* p = prop(name, &TSkinRectProperty::ClassInfo)) {
                const TSkinRect r = p->GetAsRect();
                v = TRect(r.Left, r.Top, r.Right, r.Bottom);
            }
        };
        size("IndentContainer", FSettings.IndentContainer);
        size("IndentTabs", FSettings.IndentTabs);
        integer("ActiveRowHeight", FSettings.ActiveRowHeight);
        integer("InactiveRowHeight", FSettings.InactiveRowHeight);
        integer("ActiveBorderHeight", FSettings.ActiveBorderHeight);
        integer("InactiveBorderHeight", FSettings.InactiveBorderHeight);
        integer("DropPlaceWidth", FSettings.DropPlaceWidth);
        integer("TabsRightMargin", FSettings.TabsRightMargin);
        rect("ActiveTabRect", FSettings.ActiveTabRect);
        rect("InactiveTabRect", FSettings.InactiveTabRect);
        rect("ActiveTabClickRect", FSettings.ActiveTabClickRect);
        rect("InactiveTabClickRect", FSettings.InactiveTabClickRect);
        rect("ActiveTextRect", FSettings.ActiveTextRect);
        rect("InactiveTextRect", FSettings.InactiveTextRect);
        integer("ShortcutXOffset", FSettings.ShortcutXOffset);
        rect("ShortcutRect", FSettings.ShortcutRect);
        if (TSkinProperty* p = prop("PageColor", &TSkinColorProperty::ClassInfo))
            Color = p->GetAsColor();
        if (TSkinProperty* p = prop("ContainerColor", &TSkinColorProperty::ClassInfo))
            SetContainerColor(p->GetAsColor());
        if (TSkinProperty* p = prop("FontStyleSelTab", &TSkinSetProperty::ClassInfo))
            FSettings.SelTabFontStyle = p->GetAsSet();
    }
    LayoutTabs();
}

void TSkinPageController::SetScaleValue(int32_t Value) {
    TSkinCustomControl::SetScaleValue(Value);
    LayoutTabs();
    Invalidate();
}

void TSkinPageController::SetMirror(uint8_t Value) {
    TSkinCustomControl::SetMirror(Value);
    LayoutTabs();
}

void TSkinPageController::DefaultPaint() {
    TCanvas& c = Canvas();
    c.Brush().Style = bsSolid;
    c.Brush().Color = clWhite;
    c.FillRect(ClientRect());
    TSkinPage* page = ActivePage();
    if (!page)
        return;
    c.Pen().Color = clBlue;
    for (int i = 0; i < page->TabCount(); ++i) {
        TSkinTab* t = page->GetTab(i);
        if (t->Active) {
            t->SetBounds(page->ContentRect);
            t->Container()->Invalidate();
        }
        c.Brush().Style = bsSolid;
        c.Brush().Color = t->Active ? clWhite : clGray;
        c.Rectangle(t->Rect);
        c.Brush().Style = bsClear;
        c.TextOut(t->Rect.Left + FSettings.InactiveTextRect.Left,
                  t->Rect.Top + FSettings.InactiveTextRect.Top, t->ShownCaption);
    }
}

// ---- input

void TSkinPageController::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!FReady)
            return;
        if (!Focused()) {
            FFocusingByMouse = true;
            SetFocus();
            FFocusingByMouse = false;
            if (!Focused())
                return;
        }
        break;
    case WM_GETDLGCODE:
        msg.Result = DLGC_WANTARROWS;
        return;
    case WM_KEYDOWN: {
        const WPARAM key = msg.WParam;
        if (key == VK_TAB || key == VK_LEFT || key == VK_RIGHT)
            FKeyboardCue = true;
        if (key == VK_LEFT)
            SelectPrevTab();
        else if (key == VK_RIGHT)
            SelectNextTab();
        break;
    }
    case WM_SETFOCUS:
        FKeyboardCue = !FFocusingByMouse;
        Invalidate();
        break;
    case WM_KILLFOCUS:
        Invalidate();
        break;
    case CM_MOUSELEAVE:
        // No tab is under the pointer once it has left the control.
        ClearHotTab();
        break;
    case WM_SIZE:
        TSkinCustomControl::WndProc(msg);
        LayoutTabs();
        return;
    case WM_MOUSEWHEEL: {
        const int delta = static_cast<int16_t>(HIWORD(msg.WParam));
        if (delta != 0)
            for (int i = 0; i < ControlCount(); ++i) {
                auto* box = dynamic_cast<TContainer*>(Controls(i));
                if (!box)
                    continue;
                UINT scroll = 0;
                if (box->VertScrollBar().IsScrollBarVisible())
                    scroll = WM_VSCROLL;
                else if (box->HorzScrollBar().IsScrollBarVisible())
                    scroll = WM_HSCROLL;
                if (!scroll)
                    continue;
                const WPARAM line = delta < 0 ? SB_LINEDOWN : SB_LINEUP;
                if (box->Handle()) {
                    PostMessage(box->Handle(), scroll, line, 0);
                    PostMessage(box->Handle(), scroll, SB_ENDSCROLL, 0);
                } else {
                    box->Perform(scroll, line, 0);
                    box->Perform(scroll, SB_ENDSCROLL, 0);
                }
            }
        msg.Result = 1;
        return;
    }
    default:
        break;
    }
    TSkinCustomControl::WndProc(msg);
}

void TSkinPageController::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TSkinCustomControl::MouseDown(Button, Shift, X, Y);
    TSkinPage* page = ActivePage();
    if (!FReady || !page)
        return;
    const int at = TabAtPoint(X, Y);
    if (at >= 0 && at != page->ActiveTabIndex()) {
        FKeyboardCue = false;
        page->SetActiveTab(at);
    }
    FPressed = Button == mbLeft && at >= 0;
    FPressedTab = at;
    FPressPoint = QPoint(X, Y);
}

void TSkinPageController::ClearHotTab() {
    TSkinPage* page = ActivePage();
    if (!page)
        return;
    bool changed = false;
    for (int i = 0; i < page->TabCount(); ++i)
        if (TSkinTab* t = page->GetTab(i); t && t->Hot) {
            t->Hot = false;
            changed = true;
        }
    if (changed)
        Invalidate();
}

void TSkinPageController::MouseMove(TShiftState Shift, int X, int Y) {
    TSkinCustomControl::MouseMove(Shift, X, Y);
    TSkinPage* page = ActivePage();
    if (!FReady || !page)
        return;
    const int at = TabAtPoint(X, Y);
    bool changed = false;
    for (int i = 0; i < page->TabCount(); ++i) {
        TSkinTab* t = page->GetTab(i);
        if (t->Hot != (i == at)) {
            t->Hot = i == at;
            changed = true;
        }
    }
    if (changed)
        Invalidate();
    // A press on a tab becomes a drag once the pointer leaves the drag rectangle.
    if (FPressed && (Shift & ssLeft) &&
        (std::abs(X - FPressPoint.x()) > GetSystemMetrics(SM_CXDRAG) ||
         std::abs(Y - FPressPoint.y()) > GetSystemMetrics(SM_CYDRAG))) {
        FPressed = false;
        StartTabDrag(FPressedTab);
    }
}

void TSkinPageController::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TSkinCustomControl::MouseUp(Button, Shift, X, Y);
    FPressed = false;
}

// ---- tab drag and drop

QByteArray TSkinPageController::TabRecord(int TabIndex) const {
    QByteArray r(12, '\0');
    qToLittleEndian<qint32>(TabIndex, r.data());
    qToLittleEndian<quint32>(FId, r.data() + 4);
    qToLittleEndian<quint32>(static_cast<quint32>(QCoreApplication::applicationPid()), r.data() + 8);
    return r;
}

std::optional<int> TSkinPageController::OwnTabRecord(const QMimeData* Data) const {
    if (!Data)
        return std::nullopt;
    const std::optional<QByteArray> r = GetPrivateData(Data, kTabFormat);
    if (!r || r->size() != 12)
        return std::nullopt;
    if (qFromLittleEndian<quint32>(r->constData() + 4) != FId ||
        qFromLittleEndian<quint32>(r->constData() + 8) !=
            static_cast<quint32>(QCoreApplication::applicationPid()))
        return std::nullopt;
    return qFromLittleEndian<qint32>(r->constData());
}

void TSkinPageController::StartTabDrag(int TabIndex) {
    TSkinPage* page = ActivePage();
    if (!page || !page->GetTab(TabIndex))
        return;
    FDragTabIndex = TabIndex;
    FDropIndex = -1;
    auto* data = new QMimeData;
    SetPrivateData(data, kTabFormat, TabRecord(TabIndex));
    std::weak_ptr<bool> alive = Alive();
    if (DragRunner) {
        std::unique_ptr<QMimeData> own(data);
        DragRunner(data);
    } else if (Widget())
        StartDrag(this, data, Qt::CopyAction);
    else
        delete data;
    // However the drag ended (dropped, refused, cancelled), no tab is being dragged any more.
    if (!alive.expired())
        ResetDrag();
}

void TSkinPageController::ResetDrag() {
    const bool repaint = !FDropPlaceRect.IsEmpty();
    FDragTabIndex = -1;
    FDropIndex = -1;
    FHoverTabIndex = -1;
    FDropPlaceRect = TRect();
    if (repaint)
        Invalidate();
}

void TSkinPageController::DragEnter(const QMimeData* Data, QPoint P, Qt::DropAction& Effect) {
    FHoverTabIndex = -1;
    DragOver(Data, P, Effect);
}

void TSkinPageController::DragOver(const QMimeData* Data, QPoint P, Qt::DropAction& Effect) {
    Effect = Qt::IgnoreAction;
    TSkinPage* page = ActivePage();
    if (!page || page->TabCount() == 0)
        return;
    FLastDragPoint = P;
    const bool tabData = Data && HasPrivateFormat(Data, kTabFormat);
    const std::optional<int> own = OwnTabRecord(Data);
    if (!tabData || (!own && GetPrivateData(Data, kTabFormat).value_or(QByteArray()).size() != 12)) {
        // A foreign drag (a record that is not a whole tab record counts as one): switch to the
        // tab it is held over after a while.
        const int at = TabAtPoint(P.x(), P.y());
        if (at != FHoverTabIndex) {
            FHoverTabIndex = at;
            FTimer->SetEnabled(false);
            FTimer->SetEnabled(true);
        }
        return;
    }
    if (!own)
        return; // another controller's or another process's tab
    const TRect old = FDropPlaceRect;
    const int nearest = Contains(page->TabsRect, P.x(), P.y()) ? NearestTabAt(P.x(), P.y()) : -1;
    if (nearest < 0)
        FDropPlaceRect = TRect();
    else if (nearest == FDragTabIndex) {
        FDropPlaceRect = TRect();
        FDropIndex = -1;
    } else {
        Effect = Qt::CopyAction;
        if (nearest != FDropIndex) {
            FDropIndex = nearest;
            FDropPlaceRect = DropPlace(FDragTabIndex, FDropIndex);
        }
    }
    if (old.Left != FDropPlaceRect.Left || old.Top != FDropPlaceRect.Top ||
        old.Right != FDropPlaceRect.Right || old.Bottom != FDropPlaceRect.Bottom)
        Invalidate();
}

void TSkinPageController::TabSwitchTimer() {
    FTimer->SetEnabled(false);
    TSkinPage* page = ActivePage();
    if (!page)
        return;
    if (FHoverTabIndex >= 0 && TabAtPoint(FLastDragPoint.x(), FLastDragPoint.y()) == FHoverTabIndex) {
        FKeyboardCue = false;
        if (page->ActiveTabIndex() != FHoverTabIndex)
            page->SetActiveTab(FHoverTabIndex);
    } else
        FHoverTabIndex = -1;
}

void TSkinPageController::DragLeave() {
    FTimer->SetEnabled(false);
    FDropIndex = -1;
    FHoverTabIndex = -1;
    FDropPlaceRect = TRect();
    Invalidate();
}

void TSkinPageController::Drop(const QMimeData* Data, QPoint P, Qt::DropAction& Effect) {
    Effect = Qt::IgnoreAction;
    FTimer->SetEnabled(false);
    TSkinPage* page = ActivePage();
    const std::optional<int> own = OwnTabRecord(Data);
    // Only a tab of this controller, dragged now, moves.
    if (page && own && *own == FDragTabIndex && Contains(page->TabsRect, P.x(), P.y())) {
        const int n = NearestTabAt(P.x(), P.y());
        if (n >= 0 && n != FDragTabIndex) {
            Effect = Qt::CopyAction;
            if (page->GetTab(FDragTabIndex)) {
                const int from = FDragTabIndex;
                page->MoveTab(from, n);
                LayoutTabs();
                DoTabMove(ActivePageIndex(), from, n);
            }
        }
    }
    FDropIndex = -1;
    FDragTabIndex = -1;
    FHoverTabIndex = -1;
    FDropPlaceRect = TRect();
    Invalidate();
}
