#include "ui/controls.h"

#include "common/base/logger.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

namespace {

TControl* GCaptureControl = nullptr;

int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

quint64 CellKey(int cx, int cy) {
    return (quint64(quint32(cx)) << 32) | quint32(cy);
}

// The widget that receives the mouse input of a control.
QWidget* InputWidgetOf(TControl* c) {
    if (!c)
        return nullptr;
    if (c->IsWindowed())
        return static_cast<TWinControl*>(c)->Widget();
    return c->Parent() ? c->Parent()->Widget() : nullptr;
}

// Bounds with the right and bottom edge lines included, as hit testing sees them.
bool InHitBounds(const TControl* c, QPoint p) {
    return p.x() >= c->Left() && p.x() <= c->Left() + c->Width() && p.y() >= c->Top() &&
           p.y() <= c->Top() + c->Height();
}

template <typename F> void Guarded(const char* source, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ErrorLog(QString::fromLatin1(source), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ErrorLog(QString::fromLatin1(source), QStringLiteral("unknown exception"));
    }
}

} // namespace

// ---- helpers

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

TShiftState ShiftStateFromKeys(WPARAM keys) {
    TShiftState s = 0;
    if (keys & MK_SHIFT)
        s |= ssShift;
    if (keys & MK_CONTROL)
        s |= ssCtrl;
    if (keys & MK_LBUTTON)
        s |= ssLeft;
    if (keys & MK_RBUTTON)
        s |= ssRight;
    if (keys & MK_MBUTTON)
        s |= ssMiddle;
    if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

TShiftState ShiftStateFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

WPARAM MouseKeysFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    WPARAM k = 0;
    if (buttons & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        k |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

WORD VirtualKeyFromQt(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<WORD>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Menu:
        return VK_APPS;
    default:
        return 0;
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
    if (qApp)
        QToolTip::hideText();
}

TWinControl* FindControl(const QWidget* widget) {
    if (!widget)
        return nullptr;
    return static_cast<TWinControl*>(widget->property("quarnControl").value<void*>());
}

// ---- TControl

TControl::TControl(TWinControl* AParent) {
    WindowProc = [this](TMessage& m) { WndProc(m); };
    if (AParent)
        SetParent(AParent);
}

TControl::~TControl() {
    ControlState |= csDestroying;
    *FAlive = false;
    if (GCaptureControl == this)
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
    AWidth = std::max(0, AWidth);
    AHeight = std::max(0, AHeight);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    Invalidate();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (FParent)
        FParent->ChildChanged();
    Invalidate();
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
    RequestAlign();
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
        FParent->ChildChanged();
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
    else if (GCaptureControl == this)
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

// ---- TControlWidget

TControlWidget::TControlWidget(TWinControl* control, QWidget* parent) : QWidget(parent), FControl(control) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

bool TControlWidget::event(QEvent* e) {
    if (!FControl)
        return QWidget::event(e);
    bool consumed = false;
    Guarded("TWinControl.WndProc", [&] { consumed = FControl->TranslateEvent(e); });
    return consumed ? true : QWidget::event(e);
}

void TControlWidget::paintEvent(QPaintEvent* e) {
    if (FControl)
        Guarded("TWinControl.WndProc", [&] { FControl->PaintEvent(e); });
}

bool TControlWidget::focusNextPrevChild(bool next) {
    // The window's control moves the focus along the controls' tab order.
    if (FControl && isWindow()) {
        bool done = false;
        Guarded("TWinControl.SelectNext", [&] { done = FControl->SelectNext(next); });
        return done;
    }
    return QWidget::focusNextPrevChild(next);
}

namespace {
// Turns the events of a wrapped Qt widget into messages; Qt's own handling goes on.
class TWidgetBridge : public QObject {
public:
    TWidgetBridge(TWinControl* control, QObject* parent) : QObject(parent), FControl(control) {}
    TWinControl* FControl;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (FControl && obj == FControl->Widget())
            Guarded("TWinControl.WndProc", [&] { FControl->TranslateEvent(e); });
        return false;
    }
};
} // namespace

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
    if (GCaptureControl == this)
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

// ---- child index

void TWinControl::RebuildIndex() {
    FCells.clear();
    FOversize.clear();
    for (TControl* c : FControls) {
        if (c->IsWindowed() || !c->Visible())
            continue;
        const int cx0 = FloorDiv(c->Left(), kCell), cx1 = FloorDiv(c->Left() + c->Width(), kCell);
        const int cy0 = FloorDiv(c->Top(), kCell), cy1 = FloorDiv(c->Top() + c->Height(), kCell);
        if (qint64(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 1024) {
            FOversize.push_back(c);
            continue;
        }
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                FCells[CellKey(cx, cy)].push_back(c);
    }
    FIndexDirty = false;
}

std::vector<TControl*> TWinControl::ControlsInRect(const TRect& r) {
    std::vector<TControl*> out;
    if (r.IsEmpty())
        return out;
    if (FIndexDirty)
        RebuildIndex();
    ++FStamp;
    const QRect q = r.ToQRect();
    auto take = [&](TControl* c) {
        if (c->FQueryStamp == FStamp)
            return;
        c->FQueryStamp = FStamp;
        if (c->Visible() && c->BoundsRect().ToQRect().intersects(q))
            out.push_back(c);
    };
    const int cx0 = FloorDiv(r.Left, kCell), cx1 = FloorDiv(r.Right - 1, kCell);
    const int cy0 = FloorDiv(r.Top, kCell), cy1 = FloorDiv(r.Bottom - 1, kCell);
    if (qint64(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > qint64(FCells.size())) {
        // A rectangle larger than the occupied cells: walk the occupied cells instead.
        for (auto it = FCells.cbegin(); it != FCells.cend(); ++it) {
            const int cx = int(qint32(it.key() >> 32)), cy = int(qint32(it.key() & 0xFFFFFFFF));
            if (cx >= cx0 && cx <= cx1 && cy >= cy0 && cy <= cy1)
                for (TControl* c : it.value())
                    take(c);
        }
    } else {
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                auto it = FCells.constFind(CellKey(cx, cy));
                if (it != FCells.cend())
                    for (TControl* c : it.value())
                        take(c);
            }
    }
    for (TControl* c : FOversize)
        take(c);
    std::sort(out.begin(), out.end(), [](TControl* a, TControl* b) { return a->FZIndex < b->FZIndex; });
    return out;
}

TControl* TWinControl::ControlAtPos(QPoint p, bool allowDisabled, bool hitTest) {
    if (FIndexDirty)
        RebuildIndex();
    std::vector<TControl*> cand;
    auto it = FCells.constFind(CellKey(FloorDiv(p.x(), kCell), FloorDiv(p.y(), kCell)));
    if (it != FCells.cend())
        cand = it.value();
    cand.insert(cand.end(), FOversize.begin(), FOversize.end());
    std::sort(cand.begin(), cand.end(), [](TControl* a, TControl* b) { return a->FZIndex > b->FZIndex; });
    for (TControl* c : cand) {
        if (!c->Visible() || (!allowDisabled && !c->Enabled()) || !InHitBounds(c, p))
            continue;
        if (!hitTest)
            return c;
        if (c->Perform(CM_HITTEST, 0, PointToLParam(p - QPoint(c->Left(), c->Top()))) != HTNOWHERE)
            return c;
    }
    return nullptr;
}

// ---- painting

void TWinControl::PaintEvent(QPaintEvent* e) {
    if (!FWidget)
        return;
    const QSize size = FWidget->size();
    if (size.isEmpty())
        return;
    if (FBuffer.size() != size)
        FBuffer = QImage(size, QImage::Format_RGB32);
    const QRect r = e->rect().intersected(QRect(QPoint(0, 0), size));
    {
        TCanvas canvas(&FBuffer);
        canvas.SetClipRect(TRect::FromQRect(r));
        FUpdateRect = TRect::FromQRect(r);
        FInPaint = true;
        TMessage m;
        m.Msg = WM_PAINT;
        m.WParam = reinterpret_cast<WPARAM>(&canvas);
        m.LParam = 0;
        Guarded("TWinControl.WMPaint", [&] { WindowProc(m); });
        FInPaint = false;
    }
    QPainter wp(FWidget.data());
    wp.drawImage(r, FBuffer, r);
    wp.end();
    BufferPainted(FBuffer);
}

QImage TWinControl::PaintToImage() {
    QImage img(std::max(1, Width()), std::max(1, Height()), QImage::Format_RGB32);
    img.fill(Qt::white);
    if (FOwnWidget) {
        TCanvas canvas(&img);
        const TRect saved = FUpdateRect;
        FUpdateRect = ClientRect();
        Perform(WM_PAINT, reinterpret_cast<WPARAM>(&canvas), 1);
        FUpdateRect = saved;
    } else if (FWidget) {
        QPainter p(&img);
        FWidget->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    }
    QPainter p(&img);
    for (TControl* c : FControls) {
        if (!c->IsWindowed() || !c->Visible())
            continue;
        p.drawImage(QPoint(c->Left(), c->Top()), static_cast<TWinControl*>(c)->PaintToImage());
    }
    return img;
}

void TWinControl::PaintWindow(TCanvas& canvas) {
    if (Color == clNone)
        return;
    canvas.Brush().Color = Color;
    canvas.Brush().Style = bsSolid;
    canvas.FillRect(ClientRect());
}

void TWinControl::PaintControls(TCanvas& canvas, const TRect& update, bool fullPaint) {
    const std::vector<TControl*> list = ControlsInRect(update);
    for (TControl* c : list) {
        const TRect b = c->BoundsRect();
        const TRect clip(std::max(b.Left, update.Left), std::max(b.Top, update.Top),
                         std::min(b.Right, update.Right), std::min(b.Bottom, update.Bottom));
        if (clip.IsEmpty())
            continue;
        canvas.Save();
        canvas.SetOrigin(canvas.Origin() + QPoint(b.Left, b.Top));
        canvas.SetClipRect(
            TRect(clip.Left - b.Left, clip.Top - b.Top, clip.Right - b.Left, clip.Bottom - b.Top));
        Guarded("TWinControl.PaintControls",
                [&] { c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&canvas), fullPaint ? 1 : 0); });
        canvas.Restore();
    }
}

void TWinControl::PaintHandler(TCanvas& canvas, const TRect& update, bool fullPaint) {
    PaintWindow(canvas);
    PaintControls(canvas, update, fullPaint);
}

// ---- focus and tab order

int TWinControl::IndexInTabList() const {
    if (!FParent)
        return -1;
    const auto& v = FParent->FTabList;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

int TWinControl::TabOrder() const {
    return IndexInTabList();
}

void TWinControl::SetTabOrder(int v) {
    if (!FParent)
        return;
    auto& list = FParent->FTabList;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end())
        return;
    list.erase(it);
    v = std::clamp(v, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + v, this);
    FParent->UpdateTabChain();
}

void TWinControl::SetTabStop(bool v) {
    FTabStop = v;
    if (FWidget) {
        if (FOwnWidget)
            FWidget->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus);
        else
            FWidget->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (FParent)
        FParent->UpdateTabChain();
}

void TWinControl::UpdateTabChain() {
    // Tab and Backtab are resolved by SelectNext from the tab lists; Qt's own chain is kept in
    // the same order for widgets that navigate by themselves.
    QWidget* prev = nullptr;
    for (TWinControl* c : FTabList) {
        QWidget* w = c->Widget();
        if (!w || w->focusPolicy() == Qt::NoFocus)
            continue;
        if (prev)
            QWidget::setTabOrder(prev, w);
        prev = w;
    }
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) {
    for (TWinControl* c : FTabList) {
        if (c->TabStop() && c->CanFocus())
            list.push_back(c);
        c->GetTabOrderList(list);
    }
}

bool TWinControl::SelectNext(bool forward) {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty())
        return false;
    TWinControl* current = nullptr;
    for (QWidget* w = QApplication::focusWidget(); w && !current; w = w->parentWidget())
        current = FindControl(w);
    auto it = std::find(list.begin(), list.end(), current);
    size_t index;
    if (it == list.end())
        index = forward ? 0 : list.size() - 1;
    else if (forward)
        index = (size_t(it - list.begin()) + 1) % list.size();
    else
        index = (size_t(it - list.begin()) + list.size() - 1) % list.size();
    list[index]->Widget()->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool TWinControl::Focused() const {
    return FWidget && FWidget->hasFocus();
}

bool TWinControl::CanFocus() const {
    if (!FWidget)
        return false;
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

void TWinControl::SetFocus() {
    if (FWidget && CanFocus())
        FWidget->setFocus(Qt::OtherFocusReason);
}

// ---- align

void TWinControl::Realign() {
    if (FAlignLevel > 0 || (ControlState & csDestroying))
        return;
    ++FAlignLevel;
    AlignControls();
    --FAlignLevel;
}

void TWinControl::AlignControls() {
    TRect rect = ClientRect();
    const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign a : order) {
        std::vector<TControl*> list;
        for (TControl* c : FControls)
            if (c->Align() == a && c->Visible())
                list.push_back(c);
        std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
            switch (a) {
            case alTop:
                return x->Top() < y->Top();
            case alBottom:
                return x->Top() + x->Height() > y->Top() + y->Height();
            case alLeft:
                return x->Left() < y->Left();
            case alRight:
                return x->Left() + x->Width() > y->Left() + y->Width();
            default:
                return false;
            }
        });
        for (TControl* c : list) {
            switch (a) {
            case alTop:
                c->SetBounds(rect.Left, rect.Top, rect.Width(), c->Height());
                rect.Top += c->Height();
                break;
            case alBottom:
                c->SetBounds(rect.Left, rect.Bottom - c->Height(), rect.Width(), c->Height());
                rect.Bottom -= c->Height();
                break;
            case alLeft:
                c->SetBounds(rect.Left, rect.Top, c->Width(), rect.Height());
                rect.Left += c->Width();
                break;
            case alRight:
                c->SetBounds(rect.Right - c->Width(), rect.Top, c->Width(), rect.Height());
                rect.Right -= c->Width();
                break;
            case alClient:
                c->SetBounds(rect.Left, rect.Top, std::max(0, rect.Width()), std::max(0, rect.Height()));
                break;
            default:
                break;
            }
        }
    }
}

// ---- input

void TWinControl::ClearMouseTargets() {
    TControl* b = FMouseControl;
    TControl* h = FHitControl;
    FMouseControl = nullptr;
    FHitControl = nullptr;
    std::weak_ptr<bool> ha = h ? h->Alive() : std::weak_ptr<bool>();
    if (b)
        b->Perform(CM_MOUSELEAVE, 0, 0);
    if (h && !ha.expired())
        h->Perform(CM_HITLEAVE, 0, 0);
}

void TWinControl::UpdateMouseTargets(QPoint p) {
    TControl* cap = GCaptureControl;
    const bool childCaptured = cap && !cap->IsWindowed() && cap->Parent() == this;
    TControl* b = nullptr;
    TControl* h = nullptr;
    if (childCaptured) {
        // While captured only the capturing control hears of entering and leaving.
        if (InHitBounds(cap, p)) {
            b = cap;
            if (cap->Perform(CM_HITTEST, 0, PointToLParam(p - QPoint(cap->Left(), cap->Top()))) != HTNOWHERE)
                h = cap;
        }
    } else {
        b = ControlAtPos(p, false, false);
        h = ControlAtPos(p, false, true);
    }
    if (b != FMouseControl) {
        TControl* old = FMouseControl;
        FMouseControl = b;
        std::weak_ptr<bool> ba = b ? b->Alive() : std::weak_ptr<bool>();
        if (old)
            old->Perform(CM_MOUSELEAVE, 0, 0);
        if (b && !ba.expired() && FMouseControl == b)
            b->Perform(CM_MOUSEENTER, 0, 0);
    }
    if (h != FHitControl) {
        TControl* old = FHitControl;
        FHitControl = h;
        std::weak_ptr<bool> ha = h ? h->Alive() : std::weak_ptr<bool>();
        if (old)
            old->Perform(CM_HITLEAVE, 0, 0);
        if (h && !ha.expired() && FHitControl == h)
            h->Perform(CM_HITENTER, 0, 0);
    }
}

void TWinControl::UpdateCursor(TControl* target) {
    if (!FWidget)
        return;
    const TCursor c = target ? target->Cursor : Cursor;
    if (c == FCursorShown)
        return;
    FCursorShown = c;
    FWidget->setCursor(ToQtCursor(c));
}

bool TWinControl::DispatchMouse(TMessage& msg) {
    const bool screenPos = msg.Msg == WM_MOUSEWHEEL || msg.Msg == WM_CONTEXTMENU;
    QPoint p = SmallPointToPoint(msg.LParam);
    if (screenPos) {
        if (msg.Msg == WM_CONTEXTMENU && msg.LParam == -1)
            return false; // from the keyboard: the control with the focus handles it
        p = ScreenToClient(p);
    }
    auto forward = [&](TControl* c) {
        TMessage m = msg;
        if (!screenPos)
            m.LParam = PointToLParam(p - QPoint(c->Left(), c->Top()));
        c->WindowProc(m);
        msg.Result = m.Result;
    };
    TControl* cap = GCaptureControl;
    if (cap && cap != this) {
        if (!cap->IsWindowed() && cap->Parent() == this) {
            if (msg.Msg == WM_MOUSEMOVE)
                UpdateMouseTargets(p);
            if (GCaptureControl == cap) {
                forward(cap);
                return true;
            }
        }
    }
    if (cap == this)
        return false;
    if (msg.Msg == WM_MOUSEMOVE) {
        std::weak_ptr<bool> alive = Alive();
        UpdateMouseTargets(p);
        if (alive.expired())
            return true;
        TControl* h = FHitControl;
        TControl* b = FMouseControl;
        UpdateCursor(h);
        if (b && b != h) {
            std::weak_ptr<bool> ha = h ? h->Alive() : std::weak_ptr<bool>();
            forward(b);
            if (h && ha.expired())
                return true;
        }
        if (h) {
            forward(h);
            return true;
        }
        return false;
    }
    TControl* target = ControlAtPos(p, false, true);
    if (!target)
        return false;
    forward(target);
    return true;
}

bool TWinControl::DispatchDrag(TMessage& msg) {
    auto* d = reinterpret_cast<TDragMessage*>(msg.LParam);
    if (!d)
        return false;
    TControl* target = ControlAtPos(d->Pos, false, true);
    if (!target)
        return false;
    const QPoint saved = d->Pos;
    d->Pos = saved - QPoint(target->Left(), target->Top());
    target->WindowProc(msg);
    d->Pos = saved;
    return true;
}

void TWinControl::ShowHintAt(QPoint p, QPoint globalPos) {
    TControl* target = ControlAtPos(p, true, true);
    if (!target)
        target = this;
    while (target != this && target->Hint.isEmpty())
        target = target->Parent() ? static_cast<TControl*>(target->Parent()) : this;
    THintInfo info;
    info.HintControl = target;
    info.CursorPos = p - (target == this ? QPoint() : QPoint(target->Left(), target->Top()));
    info.CursorRect = target->ClientRect();
    info.HintStr = target->Hint;
    target->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    if (info.Cancel || info.HintStr.isEmpty() || !target->ShowHint) {
        QToolTip::hideText();
        return;
    }
    QRect area = info.CursorRect.ToQRect();
    if (target != this)
        area.translate(target->Left(), target->Top());
    QToolTip::showText(globalPos, info.HintStr, FWidget.data(), area);
}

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

bool TWinControl::TranslateEvent(QEvent* e) {
    const bool own = FOwnWidget;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        UINT msg = WM_MOUSEMOVE;
        const bool press = e->type() == QEvent::MouseButtonPress;
        const bool dbl = e->type() == QEvent::MouseButtonDblClick;
        if (e->type() != QEvent::MouseMove) {
            switch (me->button()) {
            case Qt::LeftButton:
                msg = press ? WM_LBUTTONDOWN : dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONUP;
                break;
            case Qt::RightButton:
                msg = press ? WM_RBUTTONDOWN : dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONUP;
                break;
            case Qt::MiddleButton:
                msg = press ? WM_MBUTTONDOWN : dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONUP;
                break;
            default:
                return own;
            }
        }
        if (press && own && FWidget && FWidget->focusPolicy() & Qt::ClickFocus)
            FWidget->setFocus(Qt::MouseFocusReason);
        Perform(msg, MouseKeysFromQt(me->modifiers(), me->buttons()),
                PointToLParam(me->position().toPoint()));
        if (msg == WM_RBUTTONUP && own) {
            // Windows follows a right button release with a context-menu request.
            Perform(WM_CONTEXTMENU, FHandle, PointToLParam(me->globalPosition().toPoint()));
        }
        return own;
    }
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        const int delta = we->angleDelta().y();
        Perform(WM_MOUSEWHEEL, MAKEWPARAM(int(MouseKeysFromQt(we->modifiers(), we->buttons())), delta),
                PointToLParam(we->globalPosition().toPoint()));
        return own;
    }
    case QEvent::ContextMenu:
        // Own widgets raise it from the right button release; a keyboard request has no position.
        if (static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard)
            Perform(WM_CONTEXTMENU, FHandle, -1);
        else if (!own)
            Perform(WM_CONTEXTMENU, FHandle, PointToLParam(static_cast<QContextMenuEvent*>(e)->globalPos()));
        return own;
    case QEvent::Enter:
        Perform(CM_MOUSEENTER, 0, 0);
        return false;
    case QEvent::Leave:
        Perform(CM_MOUSELEAVE, 0, 0);
        return false;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        const WORD vk = VirtualKeyFromQt(ke->key());
        // Tab and Backtab move the focus between controls (the window handles them before any control).
        if (vk == VK_TAB && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        bool consumed = false;
        if (vk) {
            TMessage m;
            m.Msg = (ke->modifiers() & Qt::AltModifier) ? WM_SYSKEYDOWN : WM_KEYDOWN;
            m.WParam = vk;
            m.LParam = ke->isAutoRepeat() ? (1 | (LPARAM(1) << 30)) : 1;
            WindowProc(m);
            consumed = m.WParam == 0;
        }
        if (!consumed && vk != VK_TAB) {
            const QString text = ke->text();
            for (QChar c : text) {
                if (c.unicode() == 0)
                    continue;
                TMessage m;
                m.Msg = WM_CHAR;
                m.WParam = c.unicode();
                m.LParam = 1;
                WindowProc(m);
                if (m.WParam == 0)
                    consumed = true;
            }
        }
        if (consumed)
            e->accept();
        return consumed;
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(e);
        const WORD vk = VirtualKeyFromQt(ke->key());
        if (!vk)
            return false;
        TMessage m;
        m.Msg = (ke->modifiers() & Qt::AltModifier) ? WM_SYSKEYUP : WM_KEYUP;
        m.WParam = vk;
        m.LParam = LPARAM(0xC0000001);
        WindowProc(m);
        return m.WParam == 0;
    }
    case QEvent::Show:
        Perform(WM_SHOWWINDOW, 1, 0);
        return false;
    case QEvent::Hide:
        if (FWidget && FWidget->isWindow() && e->spontaneous())
            FVisible = false; // hidden by the window system
        Perform(WM_SHOWWINDOW, 0, 0);
        return false;
    case QEvent::FocusIn:
        Perform(WM_SETFOCUS, 0, 0);
        return false;
    case QEvent::FocusOut:
        Perform(WM_KILLFOCUS, 0, 0);
        return false;
    case QEvent::Resize: {
        const QSize s = static_cast<QResizeEvent*>(e)->size();
        if (s.width() != FWidth || s.height() != FHeight) {
            FWidth = s.width();
            FHeight = s.height();
            if (FParent)
                FParent->ChildChanged();
            Realign();
            Resize();
        }
        Perform(WM_SIZE, 0, MAKELPARAM(s.width(), s.height()));
        return false;
    }
    case QEvent::Move:
        if (FWidget) {
            const QPoint pos = FWidget->isWindow() ? FWidget->pos() : FWidget->geometry().topLeft();
            if (pos != QPoint(FLeft, FTop)) {
                FLeft = pos.x();
                FTop = pos.y();
                Perform(WM_WINDOWPOSCHANGED, 0, 0);
            }
            Perform(WM_MOVE, 0, MAKELPARAM(pos.x(), pos.y()));
        }
        return false;
    case QEvent::Paint:
        if (own) {
            PaintEvent(static_cast<QPaintEvent*>(e));
            return true;
        }
        return false;
    case QEvent::ToolTip: {
        auto* he = static_cast<QHelpEvent*>(e);
        ShowHintAt(he->pos(), he->globalPos());
        return true;
    }
    case QEvent::Close: {
        Perform(WM_CLOSE, 0, 0);
        e->ignore();
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* de = static_cast<QDragMoveEvent*>(e);
        TDragMessage d;
        d.Data = de->mimeData();
        d.Pos = de->position().toPoint();
        Perform(CM_DRAGOVER, 0, reinterpret_cast<LPARAM>(&d));
        if (d.Accept) {
            de->setDropAction(de->proposedAction());
            de->accept();
        } else {
            de->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(e);
        TDragMessage over;
        over.Data = de->mimeData();
        over.Pos = de->position().toPoint();
        Perform(CM_DRAGOVER, 0, reinterpret_cast<LPARAM>(&over));
        if (!over.Accept) {
            de->ignore();
            return true;
        }
        TDragMessage d;
        d.Data = de->mimeData();
        d.Pos = de->position().toPoint();
        Perform(CM_DRAGDROP, 0, reinterpret_cast<LPARAM>(&d));
        de->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

// ---- TCustomControl, TGraphicControl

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

TGraphicControl::TGraphicControl(TWinControl* AParent)
    : TControl(AParent), FCanvas(std::make_unique<TCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Paint(TCanvas& dc) {
    FCanvas->SelectHandle(&dc);
    Paint();
    FCanvas->SelectHandle(nullptr);
}
