// The widget side of windowed controls: the own widget (TControlWidget), the event filter on wrapped
// Qt widgets, and the translation of Qt events into messages.
#include "ui/controls.h"
#include "ui/controls_internal.h"

#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>

using controls_detail::Guarded;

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

bool controls_detail::TWidgetBridge::eventFilter(QObject* obj, QEvent* e) {
    if (FControl && obj == FControl->Widget())
        Guarded("TWinControl.WndProc", [&] { FControl->TranslateEvent(e); });
    return false;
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
