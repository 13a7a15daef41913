#include "ui/forms.h"

#include "ui/std_controls.h"
#include "ui/system_info.h"

#include <QApplication>
#include <QBitmap>
#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {

// A window that is not the modal window and not one of its own windows (its children, the
// windows it is the transient parent of).
bool BelongsTo(QWidget* Window, QWidget* Modal) {
    for (QWidget* w = Window; w; w = w->parentWidget())
        if (w == Modal)
            return true;
    const QWindow* modalWindow = Modal->windowHandle();
    for (const QWindow* t = Window->windowHandle(); t && modalWindow; t = t->transientParent())
        if (t == modalWindow)
            return true;
    return false;
}

// Watches every top-level window of the program being shown or raised; when a modal window is
// up and the window is another one, the modal window is raised again once the window is on the
// screen (the window system stacks a newly mapped window on top).
class TModalStackKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* Object, QEvent* Event) override {
        if (Event->type() != QEvent::Show && Event->type() != QEvent::ZOrderChange)
            return false;
        auto* w = qobject_cast<QWidget*>(Object);
        if (!w || !w->isWindow() || FRaising)
            return false;
        switch (w->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
            return false; // menus and hints open above everything and go again
        default:
            break;
        }
        if (!QApplication::activeModalWidget())
            return false;
        QPointer<QWidget> shown(w);
        QTimer::singleShot(0, this, [this, shown] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!shown || !modal || !shown->isVisible() || !modal->isVisible() || shown == modal ||
                BelongsTo(shown, modal))
                return;
            FRaising = true;
            modal->raise();
            FRaising = false;
            modal->activateWindow();
        });
        return false;
    }

private:
    bool FRaising = false;
};

TButton* FindDialogButton(TWinControl* parent, bool cancel) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (auto* b = dynamic_cast<TButton*>(c)) {
            if (b->Visible() && b->Enabled() &&
                (cancel ? b->Cancel : (b->Button() && b->Button()->isDefault())))
                return b;
        } else if (auto* w = dynamic_cast<TWinControl*>(c)) {
            if (TButton* found = FindDialogButton(w, cancel))
                return found;
        }
    }
    return nullptr;
}
} // namespace

TForm::TForm(TWinControl* AParent) : TCustomControl(AParent) {
    Color = clBtnFace;
    if (!AParent) {
        TControl::SetVisible(false);
        ApplyWindowFlags();
    }
}

TForm::~TForm() {
    if (FModalLoop)
        FModalLoop->quit();
}

void TForm::SetCaption(const QString& v) {
    FCaption = v;
    if (Widget())
        Widget()->setWindowTitle(v);
}

void TForm::ApplyWindowFlags() {
    QWidget* w = Widget();
    if (!w || Parent())
        return;
    Qt::WindowFlags f;
    switch (FBorderStyle) {
    case bsNoBorder:
        f = Qt::Window | Qt::FramelessWindowHint;
        break;
    case bsSingle:
        f = Qt::Window | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case bsDialog:
        f = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case bsToolWindow:
        f = Qt::Tool | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case bsSizeToolWin:
        f = Qt::Tool;
        break;
    default:
        f = Qt::Window;
        break;
    }
    if (FFormStyle == fsStayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    if (FBorderStyle != bsNoBorder) {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (FBorderIcons & biSystemMenu) {
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (FBorderIcons & biMinimize)
                f |= Qt::WindowMinimizeButtonHint;
            if (FBorderIcons & biMaximize)
                f |= Qt::WindowMaximizeButtonHint;
            if (FBorderIcons & biHelp)
                f |= Qt::WindowContextHelpButtonHint;
        }
    }
    const bool visible = w->isVisible();
    w->setWindowFlags(f);
    if (FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsToolWindow)
        w->setFixedSize(Width(), Height());
    else
        w->setFixedSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), w->setMinimumSize(0, 0);
    if (visible)
        w->show();
}

void TForm::SetBorderIcons(TBorderIcons v) {
    FBorderIcons = v;
    ApplyWindowFlags();
}

void TForm::SetWindowRegion(const QRegion& region) {
    FRegion = region;
    if (!Widget())
        return;
    if (region.isEmpty())
        Widget()->clearMask();
    else
        Widget()->setMask(region);
}

TWindowState TForm::WindowState() const {
    const QWidget* w = Widget();
    if (!w)
        return wsNormal;
    if (w->windowState() & Qt::WindowMinimized)
        return wsMinimized;
    if (w->windowState() & Qt::WindowMaximized)
        return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState v) {
    QWidget* w = Widget();
    if (!w)
        return;
    Qt::WindowStates s = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (v == wsMinimized)
        s |= Qt::WindowMinimized;
    else if (v == wsMaximized)
        s |= Qt::WindowMaximized;
    w->setWindowState(s);
}

void TForm::CenterOnScreen() {
    const TRect area = ScreenWorkArea();
    SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(),
              Height());
}

void TForm::CenterOn(const TForm* other) {
    if (!other) {
        CenterOnScreen();
        return;
    }
    SetBounds(other->Left() + (other->Width() - Width()) / 2, other->Top() + (other->Height() - Height()) / 2,
              Width(), Height());
}

void TForm::ApplyPosition() {
    if (Parent())
        return;
    switch (Position) {
    case poScreenCenter:
    case poMainFormCenter:
        CenterOnScreen();
        break;
    case poOwnerFormCenter:
        CenterOn(OwnerForm);
        break;
    default:
        break;
    }
}

void TForm::SetShowWithoutActivation(bool v) {
    FShowWithoutActivation = v;
    if (Widget())
        Widget()->setAttribute(Qt::WA_ShowWithoutActivating, v);
}

void TForm::SetConstraints(const TSizeConstraints& v) {
    TCustomControl::SetConstraints(v);
    if (QWidget* w = Widget();
        w && !Parent() && (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin)) {
        w->setMinimumSize(v.MinWidth, v.MinHeight);
        w->setMaximumSize(v.MaxWidth > 0 ? v.MaxWidth : QWIDGETSIZE_MAX,
                          v.MaxHeight > 0 ? v.MaxHeight : QWIDGETSIZE_MAX);
    }
}

void TForm::SetBorderStyle(TFormBorderStyle v) {
    FBorderStyle = v;
    ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle v) {
    FFormStyle = v;
    ApplyWindowFlags();
}

void TForm::SetAlphaBlend(bool on, int value) {
    FAlphaBlend = on;
    FAlphaBlendValue = std::clamp(value, 0, 255);
    if (Widget() && Widget()->isWindow())
        Widget()->setWindowOpacity(on ? FAlphaBlendValue / 255.0 : 1.0);
}

void TForm::SetTransparentColor(bool on, TColor color) {
    FTransparentColor = on;
    FTransparentColorValue = color;
    if (!on && Widget()) {
        FShape = QRegion();
        Widget()->clearMask();
    }
    Invalidate();
}

void TForm::BufferPainted(const QImage& buffer) {
    if (!FTransparentColor || !Widget())
        return;
    const QColor key = ToQColor(FTransparentColorValue);
    const QImage mask = buffer.createMaskFromColor(key.rgb(), Qt::MaskOutColor);
    const QRegion shape(QBitmap::fromImage(mask));
    if (shape != FShape) {
        FShape = shape;
        if (Widget()->isWindow())
            Widget()->setMask(shape);
    }
}

void KeepModalWindowsAbove() {
    static QPointer<TModalStackKeeper> keeper;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (keeper || !app)
        return;
    keeper = new TModalStackKeeper(app);
    app->installEventFilter(keeper);
}

TModalResult TForm::ShowModal() {
    QPointer<QWidget> w = Widget();
    if (!w || FModalLoop)
        return mrCancel;
    KeepModalWindowsAbove();
    FModalResult = mrNone;
    w->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    FModalLoop = &loop;
    // The loop also ends when the window goes away (its host closed it) or the form is freed;
    // after that nothing of the form is touched.
    const QMetaObject::Connection gone = QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    std::weak_ptr<bool> alive = Alive();
    while (!alive.expired() && w && FModalResult == mrNone && w->isVisible()) {
        // Once the application's loop has been told to end, a loop returns at once without
        // running (-1): the window ends as cancelled instead of spinning here.
        if (loop.exec() < 0)
            break;
    }
    QObject::disconnect(gone);
    if (alive.expired())
        return mrCancel;
    FModalLoop = nullptr;
    if (w) {
        Hide();
        w->setWindowModality(Qt::NonModal);
    }
    return FModalResult == mrNone ? mrCancel : FModalResult;
}

void TForm::SetModalResult(TModalResult v) {
    FModalResult = v;
    if (FModalLoop && v != mrNone)
        FModalLoop->quit();
}

void TForm::Close() {
    if (FModalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    if (!canClose)
        return;
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    switch (action) {
    case caHide:
        Hide();
        break;
    case caFree:
        Hide();
        Release();
        break;
    case caMinimize:
        if (Widget())
            Widget()->showMinimized();
        break;
    default:
        break;
    }
}

void TForm::Release() {
    std::weak_ptr<bool> alive = Alive();
    QTimer::singleShot(0, [this, alive] {
        if (!alive.expired())
            delete this;
    });
}

TWinControl* TForm::ActiveControl() const {
    if (!Widget())
        return nullptr;
    for (QWidget* w = Widget()->focusWidget(); w; w = w->parentWidget()) {
        if (TWinControl* c = FindControl(w))
            return c == this ? nullptr : c;
    }
    return nullptr;
}

void TForm::SetActiveControl(TWinControl* c) {
    if (c && ContainsControl(c))
        c->SetFocus();
}

void TForm::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_CLOSE:
        Close();
        return;
    case WM_LBUTTONDOWN:
        if (MoveByDragging && !Parent() && Widget() && !ControlAtPos(SmallPointToPoint(msg.LParam))) {
            FDragging = true;
            FDragOffset = SmallPointToPoint(msg.LParam);
            SetMouseCapture(true);
            return;
        }
        TCustomControl::WndProc(msg);
        return;
    case WM_MOUSEMOVE:
        if (FDragging) {
            const QPoint screen = ClientToScreen(SmallPointToPoint(msg.LParam));
            const QPoint frame = Widget()->pos() - Widget()->geometry().topLeft(); // the frame's offset
            const QPoint topLeft = screen - FDragOffset + frame;
            SetBounds(topLeft.x(), topLeft.y(), Width(), Height());
            return;
        }
        TCustomControl::WndProc(msg);
        return;
    case WM_LBUTTONUP:
        if (FDragging) {
            FDragging = false;
            SetMouseCapture(false);
            return;
        }
        TCustomControl::WndProc(msg);
        return;
    case WM_ACTIVATE:
        // An activated form without a focused control gives the focus to its first tab stop in
        // its own tab order (the window system would pick by its own order, or not at all).
        if (msg.WParam != WA_INACTIVE && !Parent() && Widget() && !Widget()->focusWidget()) {
            std::vector<TWinControl*> stops;
            GetTabOrderList(stops);
            if (!stops.empty())
                stops.front()->SetFocus();
        }
        TCustomControl::WndProc(msg);
        return;
    case WM_SHOWWINDOW:
        if (msg.WParam)
            ApplyPosition();
        if (!msg.WParam && FModalLoop)
            FModalLoop->quit(); // a modal form hidden from outside ends its loop
        if (msg.WParam && OnShow)
            OnShow(this);
        else if (!msg.WParam && OnHide)
            OnHide(this);
        return;
    case CM_DIALOGKEY:
        // Enter and Escape of a control press the default and cancel buttons.
        if (TButton* b = FindDialogButton(this, msg.WParam == VK_ESCAPE)) {
            b->Click();
            msg.Result = 1;
        }
        return;
    case WM_KEYDOWN: {
        TCustomControl::WndProc(msg);
        // Enter and Escape press the default and cancel buttons of the form.
        if (msg.WParam == VK_RETURN || msg.WParam == VK_ESCAPE) {
            const bool escape = msg.WParam == VK_ESCAPE;
            if (TButton* b = FindDialogButton(this, escape)) {
                msg.WParam = 0;
                b->Click();
            }
        }
        return;
    }
    default:
        TCustomControl::WndProc(msg);
    }
}

TForm* GetParentForm(TControl* control) {
    TControl* c = control;
    while (c && c->Parent())
        c = c->Parent();
    return dynamic_cast<TForm*>(c);
}

void ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
