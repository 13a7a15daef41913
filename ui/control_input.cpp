// Input: key and modifier conversion, and the dispatch of mouse and drag input from a windowed
// control to its windowless children.
#include "ui/controls.h"
#include "ui/controls_internal.h"

#include <QGuiApplication>

using controls_detail::InHitBounds;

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
    TControl* cap = GetCaptureControl();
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
    TControl* cap = GetCaptureControl();
    if (cap && cap != this) {
        if (!cap->IsWindowed() && cap->Parent() == this) {
            if (msg.Msg == WM_MOUSEMOVE)
                UpdateMouseTargets(p);
            if (GetCaptureControl() == cap) {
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

void TWinControl::SendDragLeave(TControl* c, const TDragMessage& from) {
    TDragMessage leave;
    leave.Data = from.Data;
    leave.Pos = c == this ? from.Pos : from.Pos - QPoint(c->Left(), c->Top());
    leave.Shift = from.Shift;
    leave.State = dsDragLeave;
    leave.Action = Qt::IgnoreAction;
    if (c != this) {
        c->Perform(CM_DRAGLEAVE, 0, reinterpret_cast<LPARAM>(&leave));
        return;
    }
    std::weak_ptr<bool> alive = Alive();
    FDragSelfLeave = true;
    Perform(CM_DRAGLEAVE, 0, reinterpret_cast<LPARAM>(&leave));
    if (!alive.expired())
        FDragSelfLeave = false;
}

bool TWinControl::DispatchDrag(TMessage& msg) {
    auto* d = reinterpret_cast<TDragMessage*>(msg.LParam);
    if (!d)
        return false;
    // The control the drag was over last: this control itself or one of its windowless children.
    TControl* last = FDragControlAlive.expired() ? nullptr : FDragControl;
    if (msg.Msg == CM_DRAGLEAVE) {
        if (FDragSelfLeave)
            return false; // the notice to this control itself
        ResetDragTarget();
        if (last && last != this) {
            TDragMessage leave = *d;
            leave.Pos = d->Pos - QPoint(last->Left(), last->Top());
            last->Perform(CM_DRAGLEAVE, 0, reinterpret_cast<LPARAM>(&leave));
            return true;
        }
        return false;
    }
    TControl* target = ControlAtPos(d->Pos, false, true);
    if (msg.Msg == CM_DRAGOVER) {
        TControl* now = target ? target : this;
        if (now != last) {
            // The pointer went from one control to another: the one it left hears so first, and the
            // new one gets the drag as entering.
            std::weak_ptr<bool> alive = Alive();
            std::weak_ptr<bool> nowAlive = now->Alive();
            FDragControl = now;
            FDragControlAlive = nowAlive;
            if (last)
                SendDragLeave(last, *d);
            if (alive.expired())
                return true;
            if (nowAlive.expired()) {
                d->Accept = false;
                return true;
            }
            d->State = dsDragEnter;
        }
    } else {
        ResetDragTarget(); // the drop ends the drag
    }
    if (!target)
        return false;
    const QPoint saved = d->Pos;
    d->Pos = saved - QPoint(target->Left(), target->Top());
    target->WindowProc(msg);
    d->Pos = saved;
    return true;
}
