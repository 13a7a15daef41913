// The widget side of windowed controls: the own widget (TControlWidget), the event filter on wrapped
// Qt widgets, and the translation of Qt events into messages.
#include "ui/controls.h"
#include "ui/controls_internal.h"
#include "ui/hints.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>

namespace {
QEvent* GResentKey = nullptr; // a key event sent again to a wrapped widget with a replaced character
quint32 GNativeKey = 0;       // the window system's symbol of the key press being handled
LPARAM GKeyData = 0;          // the key data of the key press being handled
// The latest key release: its key's native code and its time. The keyboard's repeat of a held key
// comes as a release and a press of that key at the same moment; the toolkit marks it only when
// it already holds the press as it reads the release, which on a busy machine it may not.
struct TLastRelease {
    quint32 Code = 0;
    ulong Time = 0;
} GLastRelease;

// Whether a key press is the keyboard's repeat of a held key.
bool IsRepeatPress(const QKeyEvent& e) {
    if (e.isAutoRepeat())
        return true;
    return e.nativeScanCode() != 0 && e.nativeScanCode() == GLastRelease.Code && e.timestamp() != 0 &&
           e.timestamp() - GLastRelease.Time <= 1;
}
} // namespace

quint32 NativeKeyOfCurrentPress() {
    return GNativeKey;
}

LPARAM KeyDataOfCurrentPress() {
    return GKeyData;
}

bool CurrentPressIsRepeat() {
    return (GKeyData & kKeyDataRepeat) != 0;
}

TCurrentKeyPress::TCurrentKeyPress(LPARAM KeyData) : FOuter(GKeyData) {
    GKeyData = KeyData;
}

TCurrentKeyPress::~TCurrentKeyPress() {
    GKeyData = FOuter;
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
    LoggedCall("TWinControl.WndProc", [&] { consumed = FControl->TranslateEvent(e); });
    return consumed ? true : QWidget::event(e);
}

void TControlWidget::paintEvent(QPaintEvent* e) {
    if (FControl)
        LoggedCall("TWinControl.WndProc", [&] { FControl->PaintEvent(e); });
}

bool TControlWidget::focusNextPrevChild(bool next) {
    // The window's control moves the focus along the controls' tab order.
    if (FControl && isWindow()) {
        bool done = false;
        LoggedCall("TWinControl.SelectNext", [&] { done = FControl->SelectNext(next); });
        return done;
    }
    return QWidget::focusNextPrevChild(next);
}

bool controls_detail::TWidgetBridge::eventFilter(QObject* obj, QEvent* e) {
    if (!FControl || obj != FControl->Widget())
        return false;
    bool consumed = false;
    LoggedCall("TWinControl.WndProc", [&] { consumed = FControl->TranslateEvent(e); });
    // Qt's own handling goes on, except for a key that a handler took (set to 0) or replaced.
    const bool key = e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease;
    return key && consumed;
}

// ---- event translation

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
        if (e->type() != QEvent::MouseMove)
            Application().HintInput(); // a press or release takes a shown hint away
        if (press && own && FWidget && FWidget->isWindow()) {
            // A press in a window first asks whether it activates the window and whether the
            // press itself goes on (MA_*ANDEAT: it is swallowed).
            const LRESULT r = Perform(WM_MOUSEACTIVATE, FHandle, MAKELPARAM(int(HTCLIENT), int(msg)));
            if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT)
                return true;
        }
        if (press && own && FWidget && FWidget->focusPolicy() & Qt::ClickFocus)
            FWidget->setFocus(Qt::MouseFocusReason);
        std::weak_ptr<bool> alive = Alive();
        Perform(msg, MouseKeysFromQt(me->modifiers(), me->buttons()),
                PointToLParam(me->position().toPoint()));
        if (alive.expired())
            return true;
        if (msg == WM_MOUSEMOVE)
            Application().HintMouseMessage(this, me->position().toPoint());
        if (msg == WM_RBUTTONUP && own) {
            // Windows follows a right button release with a context-menu request.
            Perform(WM_CONTEXTMENU, FHandle, PointToLParam(me->globalPosition().toPoint()));
        }
        return own;
    }
    case QEvent::Wheel: {
        Application().HintInput();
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
    case QEvent::Enter: {
        std::weak_ptr<bool> alive = Alive();
        Perform(CM_MOUSEENTER, 0, 0);
        if (!alive.expired())
            Application().HintMouseMessage(this, static_cast<QEnterEvent*>(e)->position().toPoint());
        return false;
    }
    case QEvent::Leave:
        Application().MouseLeft();
        Perform(CM_MOUSELEAVE, 0, 0);
        if (FTrackLeave) {
            // Asked for with TrackMouseLeave: one notice, then it has to be asked for again.
            FTrackLeave = false;
            Perform(WM_MOUSELEAVE, 0, 0);
        }
        return false;
    case QEvent::WindowActivate:
        Perform(WM_ACTIVATE, WA_ACTIVE, 0);
        return false;
    case QEvent::WindowDeactivate:
        Perform(WM_ACTIVATE, WA_INACTIVE, 0);
        return false;
    case QEvent::KeyPress: {
        Application().HintInput();
        auto* ke = static_cast<QKeyEvent*>(e);
        // A key the toolkit names by a character without a virtual key (é, à, ö) has the one of its
        // place on the keyboard.
        WORD vk = VirtualKeyFromQt(ke->key(), ke->modifiers());
        if (!vk)
            vk = VirtualKeyFromNativeKey(ke->nativeScanCode());
        const bool plain = !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        // Tab and Backtab move the focus between controls (the window handles them before any
        // control), unless the control asks for them (WM_GETDLGCODE).
        if (vk == VK_TAB && plain && !(Perform(WM_GETDLGCODE, vk, 0) & (DLGC_WANTTAB | DLGC_WANTALLKEYS)))
            return false;
        // Enter and Escape are the window's dialog keys (default and cancel button) before they are
        // the control's, unless the control wants all keys.
        if ((vk == VK_RETURN || vk == VK_ESCAPE) && plain &&
            !(Perform(WM_GETDLGCODE, vk, 0) & DLGC_WANTALLKEYS)) {
            TWinControl* top = this;
            while (top->Parent())
                top = top->Parent();
            if (top != this && top->Perform(CM_DIALOGKEY, vk, 0) != 0) {
                e->accept();
                return true;
            }
        }
        if (e == GResentKey)
            return false; // the key re-sent below with the character a handler chose
        bool consumed = false;
        if (vk) {
            TMessage m;
            m.Msg = (ke->modifiers() & Qt::AltModifier) ? WM_SYSKEYDOWN : WM_KEYDOWN;
            m.WParam = vk;
            m.LParam = IsRepeatPress(*ke) ? (1 | kKeyDataRepeat) : 1;
            // Known to the handlers for as long as they run (one may send a key of its own).
            struct TNativeKeyScope {
                quint32 Outer = GNativeKey;
                explicit TNativeKeyScope(quint32 key) { GNativeKey = key; }
                ~TNativeKeyScope() { GNativeKey = Outer; }
            } nativeKey(ke->nativeVirtualKey());
            WindowProc(m);
            consumed = m.WParam == 0;
        }
        QString chosen;
        bool changed = false;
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
                else if (m.WParam != c.unicode())
                    changed = true;
                chosen += QChar(char16_t(m.WParam));
            }
        }
        if (!consumed && changed && !own && FWidget) {
            // A wrapped Qt widget types the character the handler put in place of the key's own.
            QKeyEvent again(QEvent::KeyPress, ke->key(), ke->modifiers(), chosen, ke->isAutoRepeat(),
                            ushort(ke->count()));
            GResentKey = &again;
            QCoreApplication::sendEvent(FWidget.data(), &again);
            GResentKey = nullptr;
            consumed = true;
        }
        // A control's own widget keeps its keys: they are not passed on to the parent windows
        // (a form sees them only through KeyPreview), except the context-menu key.
        if (own && vk != VK_APPS)
            consumed = true;
        if (consumed)
            e->accept();
        return consumed;
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(e);
        GLastRelease = {ke->nativeScanCode(), ke->timestamp()};
        WORD vk = VirtualKeyFromQt(ke->key(), ke->modifiers());
        if (!vk)
            vk = VirtualKeyFromNativeKey(ke->nativeScanCode());
        if (!vk)
            return false;
        TMessage m;
        m.Msg = (ke->modifiers() & Qt::AltModifier) ? WM_SYSKEYUP : WM_KEYUP;
        m.WParam = vk;
        m.LParam = LPARAM(0xC0000001);
        WindowProc(m);
        return m.WParam == 0 || (own && vk != VK_TAB && vk != VK_APPS);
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
                FParent->ChildChanged(this);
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
    case QEvent::ToolTip:
        // Hints come from the program's own hint timing (ui/hints.h), not Qt's tool tips.
        return own;
    case QEvent::Close: {
        Perform(WM_CLOSE, 0, 0);
        e->ignore();
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* de = static_cast<QDragMoveEvent*>(e);
        if (e->type() == QEvent::DragEnter)
            ResetDragTarget(); // a new drag: no control has heard of it yet
        TDragMessage d;
        d.Data = de->mimeData();
        d.Pos = de->position().toPoint();
        d.Action = de->proposedAction();
        d.Shift = ShiftStateFromQt(de->modifiers(), de->buttons());
        d.State = e->type() == QEvent::DragEnter ? dsDragEnter : dsDragMove;
        FDragShift = d.Shift;
        FDragPos = d.Pos;
        Perform(CM_DRAGOVER, 0, reinterpret_cast<LPARAM>(&d));
        // The target's answer is the effect, provided the source offers it. The enter itself is
        // always taken, so that the moves (and the leave) of a refused drag still come.
        if (d.Accept && (de->possibleActions() & d.Action)) {
            de->setDropAction(d.Action);
            de->accept();
        } else {
            de->setDropAction(Qt::IgnoreAction);
            if (e->type() == QEvent::DragEnter)
                de->accept();
            else
                de->ignore();
        }
        return true;
    }
    case QEvent::DragLeave: {
        TDragMessage d;
        d.Pos = FDragPos;
        d.Shift = FDragShift;
        d.State = dsDragLeave;
        d.Action = Qt::IgnoreAction;
        std::weak_ptr<bool> alive = Alive();
        Perform(CM_DRAGLEAVE, 0, reinterpret_cast<LPARAM>(&d));
        if (!alive.expired())
            ResetDragTarget();
        return true;
    }
    case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(e);
        std::weak_ptr<bool> alive = Alive();
        // The drop point is asked once more, with the keys and buttons of the last drag-over (at
        // the drop the button that dragged is already up).
        TDragMessage over;
        over.Data = de->mimeData();
        over.Pos = de->position().toPoint();
        over.Action = de->proposedAction();
        over.Shift = FDragShift;
        over.State = dsDragMove;
        Perform(CM_DRAGOVER, 0, reinterpret_cast<LPARAM>(&over));
        if (alive.expired())
            return true;
        if (!over.Accept || !(de->possibleActions() & over.Action)) {
            // Refused where it ended: the target hears that the drag left, nothing is dropped.
            TDragMessage leave;
            leave.Pos = over.Pos;
            leave.Shift = FDragShift;
            leave.State = dsDragLeave;
            leave.Action = Qt::IgnoreAction;
            Perform(CM_DRAGLEAVE, 0, reinterpret_cast<LPARAM>(&leave));
            if (!alive.expired())
                ResetDragTarget();
            de->setDropAction(Qt::IgnoreAction);
            de->ignore();
            return true;
        }
        // The drop is told the effect the target chose; the source learns from the drop action what
        // was done (a copy reported as a move would make the source delete what was only copied,
        // and a drop nobody took is reported as none).
        TDragMessage d;
        d.Data = de->mimeData();
        d.Pos = over.Pos;
        d.Action = over.Action;
        d.Shift = ShiftStateFromQt(de->modifiers(), de->buttons());
        d.State = dsDragMove;
        Perform(CM_DRAGDROP, 0, reinterpret_cast<LPARAM>(&d));
        if (alive.expired())
            return true;
        ResetDragTarget();
        if (d.Accept && d.Action != Qt::IgnoreAction && (de->possibleActions() & d.Action)) {
            de->setDropAction(d.Action);
            de->accept();
        } else {
            de->setDropAction(Qt::IgnoreAction);
            de->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}
