// Windowed controls (TWinControl, TCustomControl): widget and handle, children, bounds, messages.
#include "ui/controls.h"
#include "ui/controls_internal.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStyle>
#include <algorithm>

using controls_detail::TWidgetBridge;

// ---- TWinControl

TWinControl::TWinControl(TWinControl* AParent, QWidget* widget) : TControl(nullptr) {
    if (!widget) {
        widget = new TControlWidget(this);
        FOwnWidget = true;
    } else {
        auto* bridge = new TWidgetBridge(this, widget);
        widget->installEventFilter(bridge);
        FBridge = bridge;
    }
    FWidget = widget;
    widget->setProperty("quarnControl", QVariant::fromValue<void*>(this));
    widget->hide();
    FWidth = widget->width();
    FHeight = widget->height();
    FDestroyedConnection = QObject::connect(widget, &QObject::destroyed, [this] { WidgetDestroyed(); });
    std::weak_ptr<bool> alive = Alive();
    FHandle = AllocateHWnd([this, alive](TMessage& m) {
        if (!alive.expired())
            WindowProc(m);
    });
    if (AParent)
        SetParent(AParent);
}

TWinControl::~TWinControl() {
    ControlState |= csDestroying;
    if (FHandle) {
        DeallocateHWnd(FHandle);
        FHandle = 0;
    }
    if (GetCaptureControl() == this)
        SetCaptureControl(nullptr);
    FDestroyingChildren = true;
    while (!FControls.empty()) {
        TControl* c = FControls.back();
        delete c; // removes itself
        if (!FControls.empty() && FControls.back() == c)
            FControls.pop_back();
    }
    if (FParent)
        FParent->RemoveControl(this);
    FParent = nullptr;
    QObject::disconnect(FDestroyedConnection);
    if (FWidget) {
        if (auto* cw = dynamic_cast<TControlWidget*>(FWidget.data()))
            cw->Detach();
        if (auto* bridge = static_cast<TWidgetBridge*>(FBridge))
            bridge->FControl = nullptr;
        FWidget->setProperty("quarnControl", QVariant());
        delete FWidget.data();
    }
}

void TWinControl::WidgetDestroyed() {
    FWidget.clear();
}

bool TWinControl::ContainsControl(const TControl* c) const {
    for (; c; c = c->Parent())
        if (c == this)
            return true;
    return false;
}

void TWinControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent || AParent == this)
        return;
    if (FParent)
        FParent->RemoveControl(this);
    FParent = AParent;
    if (FWidget) {
        const bool visible = Visible();
        FWidget->setParent(FParent ? FParent->Widget() : nullptr);
        SetWidgetGeometry();
        FWidget->setVisible(visible && (FParent != nullptr));
    }
    if (FParent)
        FParent->InsertControl(this);
    Perform(CM_PARENTCHANGED, 0, 0);
}

void TWinControl::InsertControl(TControl* c) {
    FControls.push_back(c);
    c->FZIndex = static_cast<int>(FControls.size()) - 1;
    if (c->IsWindowed()) {
        auto* w = static_cast<TWinControl*>(c);
        FTabList.push_back(w);
        if (w->Widget())
            w->Widget()->raise();
        // Only the new one is linked: a view adding thousands of tiles would otherwise walk the
        // whole list for each.
        LinkInTabChain(FTabList.size() - 1);
    } else {
        IndexAdd(c);
    }
    if (c->Align() != alNone)
        Realign();
    c->Invalidate();
    ChildrenChanged();
}

void TWinControl::RemoveControl(TControl* c) {
    // A child's index is its place in the list: found at once, and only the children after it are
    // renumbered (a view freeing thousands of children would otherwise walk the list each time).
    const size_t index =
        c->FZIndex >= 0 && size_t(c->FZIndex) < FControls.size() && FControls[size_t(c->FZIndex)] == c
            ? size_t(c->FZIndex)
            : size_t(std::find(FControls.begin(), FControls.end(), c) - FControls.begin());
    if (index >= FControls.size())
        return;
    if (!(ControlState & csDestroying))
        c->Invalidate();
    FControls.erase(FControls.begin() + std::ptrdiff_t(index));
    c->FZIndex = -1;
    if (c->IsWindowed()) {
        // Children mostly go in the reverse order of their coming: looked for from the end.
        auto t = std::find(FTabList.rbegin(), FTabList.rend(), static_cast<TWinControl*>(c));
        if (t != FTabList.rend())
            FTabList.erase(std::next(t).base());
    } else {
        IndexRemove(c);
    }
    if (FMouseControl == c)
        FMouseControl = nullptr;
    if (FHitControl == c)
        FHitControl = nullptr;
    for (size_t i = index; i < FControls.size(); ++i)
        FControls[i]->FZIndex = static_cast<int>(i);
    if (!(ControlState & csDestroying) && c->Align() != alNone)
        Realign();
    if (!(ControlState & csDestroying))
        ChildrenChanged();
}

void TWinControl::MoveChildren(int dx, int dy) {
    if (dx == 0 && dy == 0)
        return;
    // All first, then the notices: a child that places a companion on the notice finds it moved.
    for (TControl* c : FControls) {
        c->FLeft += dx;
        c->FTop += dy;
        if (c->IsWindowed())
            static_cast<TWinControl*>(c)->SetWidgetGeometry();
    }
    FIndexDirty = true;
    const std::vector<TControl*> children = FControls;
    for (TControl* c : children)
        if (ContainsControl(c))
            c->Perform(WM_WINDOWPOSCHANGED, 0, 0);
    ChildrenChanged();
}

void TWinControl::RenumberChildren() {
    for (size_t i = 0; i < FControls.size(); ++i)
        FControls[i]->FZIndex = static_cast<int>(i);
    FIndexDirty = true;
}

void TWinControl::RestackWidgets() {
    for (TControl* c : FControls)
        if (c->IsWindowed())
            if (QWidget* w = static_cast<TWinControl*>(c)->Widget())
                w->raise();
}

void TWinControl::SetWidgetGeometry() {
    if (!FWidget)
        return;
    if (FWidget->isWindow()) {
        FWidget->move(FLeft, FTop);
        FWidget->resize(FWidth, FHeight);
    } else {
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    }
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    ConstrainSize(AWidth, AHeight);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    const bool resized = AWidth != FWidth || AHeight != FHeight;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    SetWidgetGeometry();
    if (FParent)
        FParent->ChildChanged(this);
    UpdateAnchorRules();
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
    if (resized) {
        Realign();
        Resize();
    }
    RequestAlign();
}

void TWinControl::SetVisible(bool v) {
    if (v == Visible()) {
        // A window may have been shown or hidden through the toolkit alone: it follows the flag
        // all the same.
        if (FWidget && FWidget->isWindow() && FWidget->isVisible() != v)
            FWidget->setVisible(v);
        return;
    }
    TControl::SetVisible(v);
    if (FWidget && (FParent || FWidget->isWindow()))
        FWidget->setVisible(v);
}

void TWinControl::SetEnabled(bool v) {
    if (v == Enabled())
        return;
    TControl::SetEnabled(v);
    if (FWidget)
        FWidget->setEnabled(v);
}

void TWinControl::Invalidate() {
    if (FWidget)
        FWidget->update();
}

void TWinControl::InvalidateRect(const TRect& r) {
    if (FWidget && !r.IsEmpty())
        FWidget->update(r.ToQRect());
}

void TWinControl::SetAcceptDrops(bool v) {
    if (FWidget)
        FWidget->setAcceptDrops(v);
}

// ---- messages

void TWinControl::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU:
        if (DispatchMouse(msg))
            return;
        if (msg.Msg == WM_MOUSEMOVE)
            UpdateCursor(nullptr);
        break;
    case CM_DRAGOVER:
    case CM_DRAGDROP:
    case CM_DRAGLEAVE:
        if (DispatchDrag(msg))
            return;
        break;
    case CM_MOUSELEAVE:
        ClearMouseTargets();
        break;
    case WM_PAINT:
        if (msg.WParam) {
            auto* canvas = reinterpret_cast<TCanvas*>(msg.WParam);
            if (!FInPaint)
                FUpdateRect = canvas->ClipRect();
            PaintHandler(*canvas, FUpdateRect, msg.LParam == 1);
        }
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // A form with KeyPreview sees the key first; a key it sets to 0 goes no further.
        const TCurrentKeyPress press(msg.LParam);
        WORD key = static_cast<WORD>(msg.WParam);
        const TShiftState shift = ShiftStateFromQt(QGuiApplication::keyboardModifiers());
        std::weak_ptr<bool> alive = Alive();
        if (TWinControl* form = KeyPreviewer())
            form->KeyDown(key, shift);
        if (key && !alive.expired())
            KeyDown(key, shift);
        msg.WParam = key;
        return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        WORD key = static_cast<WORD>(msg.WParam);
        const TShiftState shift = ShiftStateFromQt(QGuiApplication::keyboardModifiers());
        std::weak_ptr<bool> alive = Alive();
        if (TWinControl* form = KeyPreviewer())
            form->KeyUp(key, shift);
        if (key && !alive.expired())
            KeyUp(key, shift);
        msg.WParam = key;
        return;
    }
    case WM_CHAR: {
        QChar c(static_cast<char16_t>(msg.WParam));
        std::weak_ptr<bool> alive = Alive();
        if (TWinControl* form = KeyPreviewer())
            form->KeyPress(c);
        if (c.unicode() && !alive.expired())
            KeyPress(c);
        msg.WParam = c.unicode();
        return;
    }
    case WM_SETFOCUS:
        DoEnter();
        Perform(CM_ENTER, 0, 0);
        return;
    case WM_KILLFOCUS:
        DoExit();
        Perform(CM_EXIT, 0, 0);
        return;
    case WM_PRINT:
        // Paints the client area (and windowless children) on the canvas in WParam.
        if (msg.WParam && (msg.LParam & (PRF_CLIENT | PRF_ERASEBKGND))) {
            auto* canvas = reinterpret_cast<TCanvas*>(msg.WParam);
            const TRect saved = FUpdateRect;
            FUpdateRect = canvas->ClipRect();
            PaintHandler(*canvas, FUpdateRect, true);
            FUpdateRect = saved;
        }
        return;
    case WM_SETREDRAW:
        // Drawing paused (0) or resumed (1); resuming repaints the whole control.
        if (FWidget)
            FWidget->setUpdatesEnabled(msg.WParam != 0);
        return;
    case WM_CLOSE:
        Hide();
        return;
    case CM_ENABLEDCHANGED:
    case CM_VISIBLECHANGED:
        return;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
        if (FOwnWidget)
            Invalidate();
        else
            ApplyToWidget(msg.Msg);
        return;
    default:
        break;
    }
    TControl::WndProc(msg);
}

void TWinControl::ApplyToWidget(UINT what) {
    // A wrapped Qt widget draws itself: the colour becomes its background roles, the font its font
    // and the font colour its text roles. A disabled widget keeps the style's disabled text and
    // field background (an edit's or a list's), so it looks disabled whatever the colours; window
    // and button backgrounds stay the colour in every state.
    if (!FWidget)
        return;
    const QPalette standard = FWidget->style()->standardPalette();
    auto assign = [&](QPalette& pal, std::initializer_list<QPalette::ColorRole> roles, const QColor* color) {
        for (QPalette::ColorRole role : roles)
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                const bool styleDisabled =
                    group == QPalette::Disabled && role != QPalette::Window && role != QPalette::Button;
                pal.setColor(group, role, color && !styleDisabled ? *color : standard.color(group, role));
            }
    };
    if (what == CM_FONTCHANGED) {
        FWidget->setFont(Font().ToQFont());
        QPalette pal = FWidget->palette();
        const QColor text = ToQColor(Font().Color());
        assign(pal, {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}, &text);
        FWidget->setPalette(pal);
        return;
    }
    QPalette pal = FWidget->palette();
    const bool standardColor = Color == clNone || Color == clDefault;
    const QColor back = standardColor ? QColor() : ToQColor(Color);
    assign(pal, {QPalette::Base, QPalette::Window, QPalette::Button}, standardColor ? nullptr : &back);
    FWidget->setPalette(pal);
}

void DrawParentBackground(TWinControl* control, TCanvas& canvas) {
    if (!control || !control->Parent())
        return;
    TWinControl* parent = control->Parent();
    canvas.Save();
    canvas.SetOrigin(canvas.Origin() - QPoint(control->Left(), control->Top()));
    const auto dc = reinterpret_cast<WPARAM>(&canvas);
    parent->Perform(WM_ERASEBKGND, dc, LPARAM(dc));
    parent->Perform(WM_PRINT, dc, PRF_CLIENT | PRF_ERASEBKGND);
    canvas.Restore();
}

TWinControl* TWinControl::KeyPreviewer() const {
    const TWinControl* top = this;
    while (top->Parent())
        top = top->Parent();
    return top != this && top->WantsKeyPreview() ? const_cast<TWinControl*>(top) : nullptr;
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(WORD& Key, TShiftState Shift) {
    if (OnKeyUp)
        OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(QChar& Key) {
    if (OnKeyPress)
        OnKeyPress(this, Key);
}

void TWinControl::DoEnter() {
    if (OnEnter)
        OnEnter(this);
}

void TWinControl::DoExit() {
    if (OnExit)
        OnExit(this);
}

void TWinControl::Resize() {
    if (OnResize)
        OnResize(this);
}

// ---- TCustomControl

TCustomControl::TCustomControl(TWinControl* AParent)
    : TWinControl(AParent), FCanvas(std::make_unique<TCanvas>()) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(TCanvas& canvas) {
    if (!(ControlStyle & csOpaque))
        TWinControl::PaintWindow(canvas);
    FCanvas->SelectHandle(&canvas);
    ControlState |= csCustomPaint;
    Paint();
    ControlState &= ~csCustomPaint;
    FCanvas->SelectHandle(nullptr);
}
