#include "skin/skin_controls.h"

#include <QGuiApplication>
#include <QWidget>

namespace {
TShiftState KeyShift() {
    return ShiftStateFromQt(QGuiApplication::keyboardModifiers());
}
} // namespace

// ---- TUnicodeControlCanvas

QSize TUnicodeControlCanvas::UnicodeTextExtent(const QString& Text) {
    return TextExtent(Text);
}

void TUnicodeControlCanvas::UnicodeTextOut(int X, int Y, const QString& Text) {
    Changing();
    const int w = TextExtent(Text).width();
    if (CanvasOrientation == coRightToLeft)
        X += w + 1;
    TextOut(X, Y, Text);
    SetPenPos(QPoint(X + w, Y));
    Changed();
}

// ---- TUnicodeGraphicControl

TUnicodeGraphicControl::TUnicodeGraphicControl(TWinControl* AParent)
    : TControl(AParent), FCanvas(std::make_unique<TUnicodeControlCanvas>()) {}

TUnicodeGraphicControl::~TUnicodeGraphicControl() {
    if (MouseCapture())
        SetMouseCapture(false);
}

void TUnicodeGraphicControl::WndProc(TMessage& msg) {
    if (msg.Msg == WM_PAINT) {
        if (msg.WParam) {
            FCanvas->SelectHandle(reinterpret_cast<TCanvas*>(msg.WParam));
            Paint(msg.LParam == 1);
            FCanvas->SelectHandle(nullptr);
        }
        return;
    }
    TControl::WndProc(msg);
}

// ---- TUnicodeCustomControl

TUnicodeCustomControl::TUnicodeCustomControl(TWinControl* AParent)
    : TWinControl(AParent), FCanvas(std::make_unique<TUnicodeControlCanvas>()) {}

TUnicodeCustomControl::~TUnicodeCustomControl() = default;

void TUnicodeCustomControl::PaintWindow(TCanvas& dc) {
    if (!(ControlStyle & csOpaque))
        TWinControl::PaintWindow(dc);
    FCanvas->Lock();
    FCanvas->SelectHandle(&dc);
    ControlState |= csCustomPaint;
    Paint();
    ControlState &= ~csCustomPaint;
    FCanvas->SelectHandle(nullptr);
    FCanvas->Unlock();
}

// ---- TSkinGraphicControlWE

TSkinGraphicControlWE::TSkinGraphicControlWE(TWinControl* AParent) : TSkinBound(nullptr) {
    ControlStyle &= ~csDoubleClicks;
    FHookControl = new TWindowMessagesHookControl(this);
    if (AParent)
        SetParent(AParent);
}

TSkinGraphicControlWE::~TSkinGraphicControlWE() {
    FSkin.Release();
    if (TWindowMessagesHookControl* hook = FHookControl) {
        FHookControl = nullptr;
        hook->FControl = nullptr;
        delete hook;
    }
}

void TSkinGraphicControlWE::PlaceHook() {
    if (!FHookControl)
        return;
    if (FHookControl->Parent() != Parent())
        FHookControl->SetParent(Parent());
    FHookControl->SetBounds(Left(), Top(), 0, 0);
    FHookControl->Invalidate();
}

void TSkinGraphicControlWE::SetParent(TWinControl* AParent) {
    TUnicodeGraphicControl::SetParent(AParent);
    PlaceHook();
}

void TSkinGraphicControlWE::SetVisible(bool v) {
    TUnicodeGraphicControl::SetVisible(v);
    if (FHookControl && FHookControl->Visible() != v)
        FHookControl->SetVisible(v);
}

void TSkinGraphicControlWE::SetEnabled(bool v) {
    TUnicodeGraphicControl::SetEnabled(v);
    if (FHookControl && FHookControl->Enabled() != v)
        FHookControl->SetEnabled(v);
}

void TSkinGraphicControlWE::AssignSkin() {
    if (!FSkin.Bind())
        return;
    SkinAssigned();
    if (OnSkinAssign)
        OnSkinAssign(this);
}

bool TSkinGraphicControlWE::IsPointInControl(int X, int Y) {
    return X >= 0 && X <= Width() && Y >= 0 && Y <= Height();
}

int16_t TSkinGraphicControlWE::GetTabOrder() {
    return FHookControl ? static_cast<int16_t>(FHookControl->TabOrder()) : int16_t(-1);
}

bool TSkinGraphicControlWE::GetTabStop() {
    return FHookControl && FHookControl->TabStop();
}

void TSkinGraphicControlWE::SetTabOrder(int16_t Value) {
    if (FHookControl)
        FHookControl->SetTabOrder(Value);
}

void TSkinGraphicControlWE::SetTabStop(bool Value) {
    if (FHookControl)
        FHookControl->SetTabStop(Value);
}

void TSkinGraphicControlWE::SetFocused(bool Value) {
    if (!FHookControl)
        return;
    if (Value) {
        if (FHookControl->CanFocus() && !FHookControl->Focused())
            FHookControl->SetFocus();
    } else if (FHookControl->Focused() && FHookControl->Widget()) {
        // Taking the focus away leaves it with the window.
        FHookControl->Widget()->clearFocus();
    }
}

bool TSkinGraphicControlWE::GetFocused() {
    return FHookControl && FHookControl->Focused();
}

void TSkinGraphicControlWE::SetScaleValue(int32_t Value) {
    FScaleValue = Value;
    Invalidate();
}

void TSkinGraphicControlWE::SetMirror(uint8_t Value) {
    FMirrorFlags = Value;
    Invalidate();
}

void TSkinGraphicControlWE::SetCaption(const QString& Value) {
    FCaption = Value;
    Invalidate();
}

void TSkinGraphicControlWE::MouseEnter() {
    FHot = true;
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TSkinGraphicControlWE::MouseLeave() {
    FHot = false;
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TSkinGraphicControlWE::DoEnter() {
    if (OnEnter)
        OnEnter(this);
}

void TSkinGraphicControlWE::DoExit() {
    if (OnExit)
        OnExit(this);
}

void TSkinGraphicControlWE::KeyDown(WORD& Key, TShiftState Shift) {
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TSkinGraphicControlWE::KeyUp(WORD& Key, TShiftState Shift) {
    if (OnKeyUp)
        OnKeyUp(this, Key, Shift);
}

void TSkinGraphicControlWE::KeyPress(QChar& Key) {
    if (OnKeyPress)
        OnKeyPress(this, Key);
}

void TSkinGraphicControlWE::Paint(bool FullPaint) {
    if (!FSkin.Render()) {
        DefaultPaint();
        return;
    }
    if (!Parent()) {
        FSkin.Render()->Draw();
        return;
    }
    if (!FullPaint) {
        if (auto* skinParent = dynamic_cast<TSkinCustomControl*>(Parent())) {
            const TRect u = skinParent->UpdateRect();
            const TRect b = BoundsRect();
            if (b.Meets(u))
                FSkin.Render()->Draw();
            return;
        }
    }
    FSkin.Render()->Draw();
}

void TSkinGraphicControlWE::WndProc(TMessage& msg) {
    std::weak_ptr<bool> alive = Alive();
    QPoint p = SmallPointToPoint(msg.LParam);
    switch (msg.Msg) {
    case WM_LBUTTONDOWN:
        if (IsPointInControl(p.x(), p.y()) || MouseCapture())
            TUnicodeGraphicControl::WndProc(msg);
        else
            SetMouseCapture(false);
        break;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if (IsPointInControl(p.x(), p.y()) || MouseCapture())
            TUnicodeGraphicControl::WndProc(msg);
        break;
    case WM_MOUSEWHEEL: {
        const QPoint c = ScreenToClient(p);
        if (IsPointInControl(c.x(), c.y()) || MouseCapture())
            TUnicodeGraphicControl::WndProc(msg);
        break;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        if (IsPointInControl(p.x(), p.y()))
            TUnicodeGraphicControl::WndProc(msg);
        break;
    case WM_CONTEXTMENU: {
        if (msg.LParam == -1) {
            TUnicodeGraphicControl::WndProc(msg);
            break;
        }
        const QPoint c = ScreenToClient(p);
        if (IsPointInControl(c.x(), c.y()))
            TUnicodeGraphicControl::WndProc(msg);
        break;
    }
    case WM_LBUTTONUP: {
        const bool wasCaptured = MouseCapture();
        const bool inside = IsPointInControl(p.x(), p.y());
        if (ControlStyle & csCaptureMouse)
            SetMouseCapture(false);
        if (ControlState & csClicked) {
            ControlState &= ~csClicked;
            if (inside) {
                Click();
                if (alive.expired())
                    return;
            }
        }
        if (wasCaptured || inside)
            DoMouseUp(msg, mbLeft);
        break;
    }
    case WM_MOUSEMOVE: {
        const bool inside = IsPointInControl(p.x(), p.y());
        if (inside || MouseCapture())
            TUnicodeGraphicControl::WndProc(msg);
        if (alive.expired())
            return;
        if (!inside && FHot)
            MouseLeave();
        else if (inside && !FHot && FMouseInBounds)
            MouseEnter();
        if (alive.expired())
            return;
        if (!inside)
            CancelHint();
        return;
    }
    case CM_MOUSEENTER:
        FMouseInBounds = true;
        TUnicodeGraphicControl::WndProc(msg);
        break;
    case CM_MOUSELEAVE:
        TUnicodeGraphicControl::WndProc(msg);
        FMouseInBounds = false;
        FHot = false;
        MouseLeave();
        break;
    case CM_HITTEST:
        msg.Result = IsPointInControl(p.x(), p.y()) ? HTCLIENT : HTNOWHERE;
        break;
    case CM_DRAGOVER: {
        auto* d = reinterpret_cast<TDragMessage*>(msg.LParam);
        if (d && !IsPointInControl(d->Pos.x(), d->Pos.y())) {
            d->Accept = false;
            d->Target = this;
            break;
        }
        TUnicodeGraphicControl::WndProc(msg);
        break;
    }
    case CM_DRAGDROP: {
        auto* d = reinterpret_cast<TDragMessage*>(msg.LParam);
        if (d && !IsPointInControl(d->Pos.x(), d->Pos.y()))
            break;
        TUnicodeGraphicControl::WndProc(msg);
        break;
    }
    case WM_WINDOWPOSCHANGED:
        TUnicodeGraphicControl::WndProc(msg);
        PlaceHook();
        break;
    default:
        TUnicodeGraphicControl::WndProc(msg);
    }
}

// ---- TWindowMessagesHookControl

TWindowMessagesHookControl::TWindowMessagesHookControl(TSkinGraphicControlWE* AControl)
    : TWinControl(nullptr), FControl(AControl) {
    ControlStyle &= ~csOpaque;
    Color = clNone;
    if (Widget()) {
        Widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
        Widget()->setAttribute(Qt::WA_NoSystemBackground);
    }
    TWinControl::SetBounds(0, 0, 0, 0);
}

TWindowMessagesHookControl::~TWindowMessagesHookControl() {
    if (TSkinGraphicControlWE* c = FControl) {
        FControl = nullptr;
        c->FHookControl = nullptr;
        delete c;
    }
}

void TWindowMessagesHookControl::SetBounds(int ALeft, int ATop, int, int) {
    TWinControl::SetBounds(ALeft, ATop, 0, 0);
}

void TWindowMessagesHookControl::WndProc(TMessage& msg) {
    std::weak_ptr<bool> alive = Alive();
    if (FControl) {
        FControl->HookWndProc(msg);
        if (alive.expired())
            return;
    }
    switch (msg.Msg) {
    case WM_SETFOCUS:
        if (FControl)
            FControl->DoEnter();
        break;
    case WM_KILLFOCUS:
        if (FControl)
            FControl->DoExit();
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (FControl) {
            WORD key = static_cast<WORD>(msg.WParam);
            FControl->KeyDown(key, KeyShift());
            msg.WParam = key;
        }
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (FControl) {
            WORD key = static_cast<WORD>(msg.WParam);
            FControl->KeyUp(key, KeyShift());
            msg.WParam = key;
        }
        break;
    case WM_CHAR:
        if (FControl) {
            QChar c(static_cast<char16_t>(msg.WParam));
            FControl->KeyPress(c);
            msg.WParam = c.unicode();
        }
        break;
    case CM_ENABLEDCHANGED:
        if (FControl && FControl->Enabled() != Enabled())
            FControl->SetEnabled(Enabled());
        break;
    case CM_VISIBLECHANGED:
        if (FControl && FControl->Visible() != Visible())
            FControl->SetVisible(Visible());
        break;
    case WM_ERASEBKGND:
        msg.Result = 1;
        return;
    case WM_PAINT:
        return; // nothing to paint: the window has no area
    default:
        break;
    }
    if (alive.expired())
        return;
    TWinControl::WndProc(msg);
}

// ---- TSkinCustomControl

TSkinCustomControl::TSkinCustomControl(TWinControl* AParent) : TSkinBound(AParent) {}

TSkinCustomControl::~TSkinCustomControl() {
    FSkin.Release();
}

void TSkinCustomControl::AssignSkin() {
    if (!FSkin.Bind())
        return;
    // The skin goes down to the direct skinned children, in child order.
    std::vector<TControl*> children;
    for (int i = 0; i < ControlCount(); ++i)
        children.push_back(Controls(i));
    for (TControl* c : children) {
        if (!ContainsControl(c))
            continue;
        if (auto* w = dynamic_cast<TSkinCustomControl*>(c))
            w->SetSkinStorage(FSkin.Storage());
        else if (auto* g = dynamic_cast<TSkinGraphicControlWE*>(c))
            g->SetSkinStorage(FSkin.Storage());
    }
    SkinAssigned();
    if (OnSkinAssign)
        OnSkinAssign(this);
}

void TSkinCustomControl::SetScaleValue(int32_t Value) {
    FScaleValue = Value; // the caller repaints when it is ready
}

void TSkinCustomControl::SetMirror(uint8_t Value) {
    FMirrorFlags = Value;
    Invalidate();
}

void TSkinCustomControl::SetCaption(const QString& Value) {
    FCaption = Value;
    Invalidate();
}

void TSkinCustomControl::Paint() {
    if (FSkin.Render())
        FSkin.Render()->Draw();
    else
        DefaultPaint();
}

void TSkinCustomControl::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_PAINT:
        FUpdateRect = GetUpdateRect();
        TUnicodeCustomControl::WndProc(msg);
        return;
    case CM_MOUSEENTER:
        FHot = true;
        TUnicodeCustomControl::WndProc(msg);
        return;
    case CM_MOUSELEAVE:
        TUnicodeCustomControl::WndProc(msg);
        FHot = false;
        return;
    default:
        TUnicodeCustomControl::WndProc(msg);
    }
}
