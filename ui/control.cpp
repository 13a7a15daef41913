// Windowless controls (TControl, TGraphicControl), the mouse capture and the cursor shapes.
#include "ui/controls.h"
#include "ui/controls_internal.h"
#include "ui/hints.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

namespace {

TControl* GCaptureControl = nullptr;

// The widget that receives the mouse input of a control.
QWidget* InputWidgetOf(TControl* c) {
    if (!c)
        return nullptr;
    if (c->IsWindowed())
        return static_cast<TWinControl*>(c)->Widget();
    return c->Parent() ? c->Parent()->Widget() : nullptr;
}

} // namespace

Qt::CursorShape ToQtCursor(TCursor cursor) {
    switch (cursor) {
    case crNone:
        return Qt::BlankCursor;
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crSizeNESW:
        return Qt::SizeBDiagCursor;
    case crSizeNS:
        return Qt::SizeVerCursor;
    case crSizeNWSE:
        return Qt::SizeFDiagCursor;
    case crSizeWE:
        return Qt::SizeHorCursor;
    case crUpArrow:
        return Qt::UpArrowCursor;
    case crHourGlass:
        return Qt::WaitCursor;
    case crDrag:
        return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo:
        return Qt::ForbiddenCursor;
    case crHSplit:
        return Qt::SplitHCursor;
    case crVSplit:
        return Qt::SplitVCursor;
    case crAppStart:
        return Qt::BusyCursor;
    case crHelp:
        return Qt::WhatsThisCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

TControl* GetCaptureControl() {
    return GCaptureControl;
}

void SetCaptureControl(TControl* control) {
    TControl* old = GCaptureControl;
    if (old == control)
        return;
    GCaptureControl = control;
    QWidget* oldW = InputWidgetOf(old);
    QWidget* newW = InputWidgetOf(control);
    if (oldW && oldW != newW && QWidget::mouseGrabber() == oldW)
        oldW->releaseMouse();
    if (old && old->IsWindowed())
        old->Perform(WM_CAPTURECHANGED, 0, 0);
    // While a button is down Qt already sends every mouse event to the pressed widget.
    if (newW && newW->isVisible() && QGuiApplication::mouseButtons() == Qt::NoButton &&
        QWidget::mouseGrabber() != newW && qGuiApp->platformName() != QLatin1String("offscreen"))
        newW->grabMouse();
}

void CancelHint() {
    Application().CancelHint();
}

TWinControl* FindControl(const QWidget* widget) {
    if (!widget)
        return nullptr;
    return static_cast<TWinControl*>(widget->property("quarnControl").value<void*>());
}

// ---- TControl

TControlColor& TControlColor::operator=(TColor v) {
    if (v != FValue) {
        FValue = v;
        FOwner->Perform(CM_COLORCHANGED, 0, 0);
    }
    return *this;
}

TControl::TControl(TWinControl* AParent) {
    WindowProc = [this](TMessage& m) { WndProc(m); };
    FFont.OnChange = [this] { Perform(CM_FONTCHANGED, 0, 0); };
    if (AParent)
        SetParent(AParent);
}

TControl::~TControl() {
    ControlState |= csDestroying;
    *FAlive = false;
    if (GetCaptureControl() == this)
        SetCaptureControl(nullptr);
    if (FParent)
        FParent->RemoveControl(this);
    FParent = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent || AParent == this)
        return;
    if (FParent)
        FParent->RemoveControl(this);
    FParent = AParent;
    if (FParent)
        FParent->InsertControl(this);
    Perform(CM_PARENTCHANGED, 0, 0);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    ConstrainSize(AWidth, AHeight);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    Invalidate();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (FParent)
        FParent->ChildChanged(this);
    Invalidate();
    UpdateAnchorRules();
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
    RequestAlign();
}

void TControl::ConstrainSize(int& w, int& h) const {
    if (FConstraints.MaxWidth > 0)
        w = std::min(w, FConstraints.MaxWidth);
    if (FConstraints.MaxHeight > 0)
        h = std::min(h, FConstraints.MaxHeight);
    w = std::max({0, w, FConstraints.MinWidth});
    h = std::max({0, h, FConstraints.MinHeight});
}

void TControl::SetConstraints(const TSizeConstraints& v) {
    FConstraints = v;
    SetBounds(FLeft, FTop, FWidth, FHeight);
}

void TControl::SetAnchors(TAnchors v) {
    FAnchors = v;
    UpdateAnchorRules();
}

void TControl::UpdateAnchorRules() {
    // The distances follow moves made by the program, not the ones the anchoring itself makes.
    if (!FParent || FParent->FAnchoring)
        return;
    const TRect c = FParent->ClientRect();
    FAnchorRight = c.Right - (FLeft + FWidth);
    FAnchorBottom = c.Bottom - (FTop + FHeight);
}

void TControl::RequestAlign() {
    if (FParent && FAlign != alNone)
        FParent->Realign();
}

void TControl::SetVisible(bool v) {
    if (v == FVisible)
        return;
    if (!v)
        Invalidate();
    VisibleChanging();
    FVisible = v;
    if (FParent)
        FParent->ChildChanged(this);
    Perform(CM_VISIBLECHANGED, v, 0);
    if (v)
        Invalidate();
    RequestAlign();
}

void TControl::SetEnabled(bool v) {
    if (v == FEnabled)
        return;
    FEnabled = v;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

bool TControl::Showing() const {
    if (!FVisible)
        return false;
    if (IsWindowed()) {
        const QWidget* w = static_cast<const TWinControl*>(this)->Widget();
        return w && w->isVisible();
    }
    return FParent && FParent->Showing();
}

void TControl::SetAlign(TAlign v) {
    if (v == FAlign)
        return;
    FAlign = v;
    if (FParent)
        FParent->Realign();
}

LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    WindowProc(m);
    return m.Result;
}

void TControl::Invalidate() {
    if (FParent && FVisible && FWidth > 0 && FHeight > 0)
        FParent->InvalidateRect(BoundsRect());
}

void TControl::Repaint() {
    if (IsWindowed()) {
        if (QWidget* w = static_cast<TWinControl*>(this)->Widget())
            w->repaint();
        return;
    }
    if (FParent && FParent->Widget() && FVisible)
        FParent->Widget()->repaint(BoundsRect().ToQRect());
}

void TControl::Update() {
    QWidget* w =
        IsWindowed() ? static_cast<TWinControl*>(this)->Widget() : (FParent ? FParent->Widget() : nullptr);
    if (w)
        QCoreApplication::sendPostedEvents(w, QEvent::UpdateRequest);
}

void TControl::BringToFront() {
    if (!FParent)
        return;
    auto& v = FParent->FControls;
    auto it = std::find(v.begin(), v.end(), this);
    if (it == v.end() || it + 1 == v.end())
        return;
    v.erase(it);
    v.push_back(this);
    FParent->RenumberChildren();
    FParent->RestackWidgets();
    Invalidate();
}

void TControl::SendToBack() {
    if (!FParent)
        return;
    auto& v = FParent->FControls;
    auto it = std::find(v.begin(), v.end(), this);
    if (it == v.end() || it == v.begin())
        return;
    v.erase(it);
    v.insert(v.begin(), this);
    FParent->RenumberChildren();
    FParent->RestackWidgets();
    Invalidate();
}

QPoint TControl::ClientToParent(QPoint p, const TWinControl* ancestor) const {
    const TControl* c = this;
    while (c && c != ancestor) {
        if (!c->FParent && ancestor)
            break;
        if (c->FParent)
            p += QPoint(c->FLeft, c->FTop);
        c = c->FParent;
    }
    return p;
}

QPoint TControl::ClientToScreen(QPoint p) const {
    if (IsWindowed()) {
        const QWidget* w = static_cast<const TWinControl*>(this)->Widget();
        return w ? w->mapToGlobal(p) : p;
    }
    return FParent ? FParent->ClientToScreen(p + QPoint(FLeft, FTop)) : p;
}

QPoint TControl::ScreenToClient(QPoint p) const {
    if (IsWindowed()) {
        const QWidget* w = static_cast<const TWinControl*>(this)->Widget();
        return w ? w->mapFromGlobal(p) : p;
    }
    return FParent ? FParent->ScreenToClient(p) - QPoint(FLeft, FTop) : p;
}

void TControl::SetMouseCapture(bool v) {
    if (v)
        SetCaptureControl(this);
    else if (GetCaptureControl() == this)
        SetCaptureControl(nullptr);
}

bool TControl::HitTest(int X, int Y) {
    return X >= 0 && Y >= 0 && X < FWidth && Y < FHeight;
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, QPoint MousePos) {
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    return handled;
}

void TControl::DoMouseDown(const TMessage& msg, TMouseButton button, TShiftState shift) {
    if (ControlStyle & csNoStdEvents)
        return;
    MouseDown(button, shift | ShiftStateFromKeys(msg.WParam), GET_X_LPARAM(msg.LParam),
              GET_Y_LPARAM(msg.LParam));
}

void TControl::DoMouseUp(const TMessage& msg, TMouseButton button) {
    if (ControlStyle & csNoStdEvents)
        return;
    MouseUp(button, ShiftStateFromKeys(msg.WParam), GET_X_LPARAM(msg.LParam), GET_Y_LPARAM(msg.LParam));
}

void TControl::WndProc(TMessage& msg) {
    const QPoint p = SmallPointToPoint(msg.LParam);
    switch (msg.Msg) {
    case WM_LBUTTONDOWN:
        if (ControlStyle & csCaptureMouse)
            SetMouseCapture(true);
        if (ControlStyle & csClickEvents)
            ControlState |= csClicked;
        DoMouseDown(msg, mbLeft, 0);
        return;
    case WM_LBUTTONDBLCLK:
        if (!(ControlStyle & csDoubleClicks)) {
            msg.Msg = WM_LBUTTONDOWN;
            WndProc(msg);
            return;
        }
        if (ControlStyle & csCaptureMouse)
            SetMouseCapture(true);
        if (ControlStyle & csClickEvents)
            DblClick();
        DoMouseDown(msg, mbLeft, ssDouble);
        return;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        DoMouseDown(msg, mbRight, msg.Msg == WM_RBUTTONDBLCLK ? ssDouble : 0);
        return;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        DoMouseDown(msg, mbMiddle, msg.Msg == WM_MBUTTONDBLCLK ? ssDouble : 0);
        return;
    case WM_LBUTTONUP: {
        if (ControlStyle & csCaptureMouse)
            SetMouseCapture(false);
        if (ControlState & csClicked) {
            ControlState &= ~csClicked;
            if (ClientRect().Contains(p.x(), p.y())) {
                auto alive = Alive();
                Click();
                if (alive.expired())
                    return;
            }
        }
        DoMouseUp(msg, mbLeft);
        return;
    }
    case WM_RBUTTONUP:
        DoMouseUp(msg, mbRight);
        return;
    case WM_MBUTTONUP:
        DoMouseUp(msg, mbMiddle);
        return;
    case WM_MOUSEMOVE:
        if (!(ControlStyle & csNoStdEvents))
            MouseMove(ShiftStateFromKeys(msg.WParam), p.x(), p.y());
        return;
    case WM_MOUSEWHEEL:
        msg.Result = DoMouseWheel(ShiftStateFromKeys(LOWORD(msg.WParam)), GET_WHEEL_DELTA_WPARAM(msg.WParam),
                                  SmallPointToPoint(msg.LParam))
                         ? 1
                         : 0;
        return;
    case WM_CONTEXTMENU: {
        bool handled = false;
        if (OnContextPopup)
            OnContextPopup(this, ScreenToClient(p), handled);
        msg.Result = handled ? 1 : 0;
        return;
    }
    case CM_HITTEST:
        msg.Result = HitTest(p.x(), p.y()) ? HTCLIENT : HTNOWHERE;
        return;
    case CM_ENABLEDCHANGED:
    case CM_VISIBLECHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
        Invalidate();
        return;
    case CM_DRAGOVER: {
        auto* d = reinterpret_cast<TDragMessage*>(msg.LParam);
        if (d && OnDragOver) {
            bool accept = false;
            OnDragOver(this, d->Data, d->Pos.x(), d->Pos.y(), accept);
            d->Accept = accept;
            d->Target = this;
        }
        return;
    }
    case CM_DRAGLEAVE:
        if (OnDragLeave)
            OnDragLeave(this);
        return;
    case CM_DRAGDROP: {
        auto* d = reinterpret_cast<TDragMessage*>(msg.LParam);
        if (d && OnDragDrop) {
            d->Target = this;
            d->Accept = true;
            OnDragDrop(this, d->Data, d->Pos.x(), d->Pos.y());
        }
        return;
    }
    case WM_PAINT:
        if (!IsWindowed() && msg.WParam)
            Paint(*reinterpret_cast<TCanvas*>(msg.WParam));
        return;
    default:
        DefaultHandler(msg);
    }
}

// ---- TGraphicControl

TGraphicControl::TGraphicControl(TWinControl* AParent)
    : TControl(AParent), FCanvas(std::make_unique<TCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Paint(TCanvas& dc) {
    FCanvas->SelectHandle(&dc);
    Paint();
    FCanvas->SelectHandle(nullptr);
}
