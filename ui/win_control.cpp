// Windowed controls (TWinControl, TCustomControl): widget and handle, children, bounds, messages.
#include "ui/controls.h"
#include "ui/controls_internal.h"

#include <QGuiApplication>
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
        UpdateTabChain();
    }
    FIndexDirty = true;
    if (c->Align() != alNone)
        Realign();
    c->Invalidate();
}

void TWinControl::RemoveControl(TControl* c) {
    auto it = std::find(FControls.begin(), FControls.end(), c);
    if (it == FControls.end())
        return;
    if (!(ControlState & csDestroying))
        c->Invalidate();
    FControls.erase(it);
    c->FZIndex = -1;
    if (c->IsWindowed()) {
        auto t = std::find(FTabList.begin(), FTabList.end(), static_cast<TWinControl*>(c));
        if (t != FTabList.end())
            FTabList.erase(t);
    }
    if (FMouseControl == c)
        FMouseControl = nullptr;
    if (FHitControl == c)
        FHitControl = nullptr;
    RenumberChildren();
    FIndexDirty = true;
    if (!(ControlState & csDestroying) && c->Align() != alNone)
        Realign();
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
    AWidth = std::max(0, AWidth);
    AHeight = std::max(0, AHeight);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    const bool resized = AWidth != FWidth || AHeight != FHeight;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    SetWidgetGeometry();
    if (FParent)
        FParent->ChildChanged();
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
    if (resized) {
        Realign();
        Resize();
    }
    RequestAlign();
}

void TWinControl::SetVisible(bool v) {
    if (v == Visible())
        return;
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
        WORD key = static_cast<WORD>(msg.WParam);
        KeyDown(key, ShiftStateFromQt(QGuiApplication::keyboardModifiers()));
        msg.WParam = key;
        return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        WORD key = static_cast<WORD>(msg.WParam);
        KeyUp(key, ShiftStateFromQt(QGuiApplication::keyboardModifiers()));
        msg.WParam = key;
        return;
    }
    case WM_CHAR: {
        QChar c(static_cast<char16_t>(msg.WParam));
        KeyPress(c);
        msg.WParam = c.unicode();
        return;
    }
    case WM_SETFOCUS:
        DoEnter();
        return;
    case WM_KILLFOCUS:
        DoExit();
        return;
    case WM_CLOSE:
        Hide();
        return;
    case CM_ENABLEDCHANGED:
    case CM_VISIBLECHANGED:
        return;
    default:
        break;
    }
    TControl::WndProc(msg);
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
