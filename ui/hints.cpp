// The program's hints: the hint of the control under the mouse, the hint window and its timing.
#include "ui/hints.h"

#include "platform/clock.h"
#include "platform/cursor_shape.h"
#include "ui/controls_internal.h"
#include "ui/draw_text.h"
#include "ui/system_info.h"
#include "ui/timers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QWidget>

// ---- THintWindow

THintWindow::THintWindow() : TCustomControl(nullptr) {
    SetVisible(false);
    ShowHint = false;
    if (QWidget* w = Widget()) {
        w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    Color = clInfoBk;
    Font().SetColor(clInfoText);
}

THintWindow::~THintWindow() = default;

TRect THintWindow::CalcHintRect(int maxWidth, const QString& hint, void*) {
    // The text wrapped at the width, with 3 pixels each side (frame and margin) and 1 above and
    // below.
    TRect r(0, 0, std::max(1, maxWidth), 0);
    DrawTextMeasure(Font(), hint, r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    r.Right += 6;
    r.Bottom += 2;
    return r;
}

void THintWindow::ActivateHint(const TRect& screenRect, const QString& hint, void*) {
    FText = hint;
    // Kept on the screen that holds its top-left corner.
    QRect r = screenRect.ToQRect();
    QScreen* screen = QGuiApplication::screenAt(r.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        if (r.right() > area.right())
            r.moveRight(area.right());
        if (r.bottom() > area.bottom())
            r.moveBottom(area.bottom());
        if (r.left() < area.left())
            r.moveLeft(area.left());
        if (r.top() < area.top())
            r.moveTop(area.top());
    }
    if (QWidget* w = Widget())
        w->setLayoutDirection(RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    SetBounds(r.x(), r.y(), r.width(), r.height());
    Show();
    Invalidate();
}

void THintWindow::Paint() {
    TCanvas& c = Canvas();
    const TRect all = ClientRect();
    c.Brush().Color = Color;
    c.FillRect(all);
    c.Brush().Color = clBlack;
    c.FrameRect(all);
    c.Brush().Style = bsClear;
    c.Font().Assign(Font());
    TRect text(all.Left + 3, all.Top + 1, all.Right - 3, all.Bottom - 1);
    DrawText(c, FText, text, DT_NOPREFIX | DT_WORDBREAK | (RightToLeft ? DT_RIGHT | DT_RTLREADING : DT_LEFT));
}

// ---- TApplication

namespace {
TApplication* GApplication = nullptr;

void ReleaseApplicationWindows() {
    if (GApplication)
        GApplication->ReleaseWindows();
}
} // namespace

TApplication& Application() {
    if (!GApplication) {
        GApplication = new TApplication; // lives as long as the program
        qAddPostRoutine(ReleaseApplicationWindows);
    }
    return *GApplication;
}

TApplication::TApplication() = default;

TApplication::~TApplication() = default;

void TApplication::ReleaseWindows() {
    FMode = tmNone;
    FTimer.reset();
    FHintWindow.reset();
    FHintControl = nullptr;
    FHintAlive.reset();
    FHintActive = false;
}

void TApplication::SetHint(const QString& v) {
    if (v == FHint)
        return;
    FHint = v;
    if (OnHint)
        LoggedCall("TApplication.Hint", [&] { OnHint(this); });
}

void TApplication::SetShowHint(bool v) {
    if (v == FShowHint)
        return;
    FShowHint = v;
    if (!v)
        CancelHint();
}

void TApplication::SetHintWindowClass(std::function<std::unique_ptr<THintWindow>()> factory) {
    CancelHint();
    FHintWindow.reset();
    FHintWindowClass = std::move(factory);
}

THintWindow* TApplication::HintWindow() {
    if (!FHintWindow && FHintWindowClass)
        FHintWindow = FHintWindowClass();
    if (!FHintWindow)
        FHintWindow = std::make_unique<THintWindow>();
    return FHintWindow.get();
}

bool TApplication::HintShown() const {
    return FHintWindow && FHintWindow->Widget() && FHintWindow->Widget()->isVisible();
}

TControl* TApplication::HintControl() const {
    return FHintControl && !FHintAlive.expired() ? FHintControl : nullptr;
}

void TApplication::SetClock(IClock* clock) {
    StopTimer();
    FTimer.reset();
    FClock = clock;
}

IClock& TApplication::Clock() const {
    return FClock ? *FClock : SystemClock();
}

int TApplication::CursorHeightMargin() const {
    // Below the picture of the pointer shown now; the system cursor's height when it cannot be read.
    const int margin = CurrentCursorMargin();
    return margin > 0 ? margin : GetSystemMetrics(SM_CYCURSOR);
}

void TApplication::StartTimer(int ms, TTimerMode mode) {
    if (!FTimer) {
        FTimer = std::make_unique<TTimer>(FClock);
        FTimer->SetEnabled(false);
        FTimer->OnTimer = [this](TTimer*) { TimerExpired(); };
    }
    FTimer->SetEnabled(false);
    FTimer->SetInterval(ms);
    FMode = mode;
    FTimer->SetEnabled(true);
}

void TApplication::StopTimer() {
    FMode = tmNone;
    if (FTimer)
        FTimer->SetEnabled(false);
}

void TApplication::TimerExpired() {
    const TTimerMode mode = FMode;
    StopTimer();
    if (mode == tmShow)
        ActivateHint();
    else if (mode == tmHide)
        CancelHint();
}

void TApplication::HideHint() {
    if (FHintWindow && FHintWindow->Visible())
        FHintWindow->Hide();
}

void TApplication::CancelHint() {
    HideHint();
    FHintControl = nullptr;
    FHintAlive.reset();
    FHintActive = false;
    StopTimer();
}

void TApplication::HintInput() {
    if (HintShown())
        CancelHint();
}

void TApplication::HintMouseMessage(TControl* control, QPoint clientPos) {
    ++FMouseStamp;
    if (!control)
        return;
    const QPoint screen = control->ClientToScreen(clientPos);
    FLastScreenPos = screen;
    TControl* under = control;
    if (control->IsWindowed()) {
        if (TControl* child = static_cast<TWinControl*>(control)->ControlAtPos(clientPos, true, true))
            under = child;
    }
    std::weak_ptr<bool> alive = under->Alive();
    SetHint(GetHint(under));
    if (alive.expired() || !AutoShowHints)
        return;
    TControl* hintControl = GetHintControl(under);
    if (!hintControl || !FShowHint) {
        CancelHint();
        return;
    }
    if (hintControl == HintControl() && FHintCursorRect.contains(screen))
        return;
    // Another control, or the pointer left the area the hint stays valid in: start over, after the
    // short pause when a hint was showing.
    const bool wasActive = FHintActive;
    const int pause = wasActive ? HintShortPause : HintPause;
    CancelHint();
    FHintActive = wasActive;
    FHintControl = hintControl;
    FHintAlive = hintControl->Alive();
    FHintCursorRect =
        QRect(hintControl->ClientToScreen(QPoint(0, 0)), QSize(hintControl->Width(), hintControl->Height()));
    if (pause <= 0)
        ActivateHint();
    else
        StartTimer(pause, tmShow);
}

void TApplication::ActivateHint() {
    FHintActive = false;
    TControl* control = HintControl();
    // No hint over a menu: a click that opened one (a button's menu) left its pending hint behind.
    const bool menuShown =
        qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activePopupWidget();
    if (!FShowHint || !control || !control->Showing() || menuShown) {
        CancelHint();
        return;
    }
    THintInfo info;
    info.HintControl = control;
    info.HintPos = FLastScreenPos + QPoint(0, CursorHeightMargin());
    QScreen* screen = QGuiApplication::screenAt(FLastScreenPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    info.HintMaxWidth = screen ? screen->geometry().width() : 1024;
    info.HintColor = HintColor;
    info.CursorRect = control->ClientRect();
    info.CursorPos = control->ScreenToClient(FLastScreenPos);
    info.HintStr = GetHint(control);
    info.ReshowTimeout = 0;
    info.HideTimeout = HintHidePause;
    std::weak_ptr<bool> alive = control->Alive();
    const LRESULT answer = control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    if (alive.expired()) {
        CancelHint();
        return;
    }
    FHintActive = answer == 0 && !info.Cancel;
    if (FHintActive && !info.HintStr.isEmpty()) {
        THintWindow* window = HintWindow();
        window->RightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
        TRect r = window->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
        int dx = info.HintPos.x(), dy = info.HintPos.y();
        if (window->RightToLeft)
            dx -= r.Width() - 6 + 5; // the text ends at the pointer
        r = TRect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
        const QPoint origin = control->ClientToScreen(QPoint(info.CursorRect.Left, info.CursorRect.Top));
        FHintCursorRect = QRect(origin, QSize(info.CursorRect.Width(), info.CursorRect.Height()));
        window->Color = info.HintColor;
        window->ActivateHint(r, info.HintStr, info.HintData);
        if (info.ReshowTimeout > 0)
            StartTimer(info.ReshowTimeout, tmShow);
        else if (info.HideTimeout > 0)
            StartTimer(info.HideTimeout, tmHide);
        return;
    }
    if (info.ReshowTimeout > 0)
        StartTimer(info.ReshowTimeout, tmShow);
    else
        CancelHint();
}

void TApplication::MouseLeft() {
    const quint64 stamp = ++FMouseStamp;
    if (!qApp)
        return;
    QMetaObject::invokeMethod(
        qApp, [this, stamp] { LeaveCheck(stamp); }, Qt::QueuedConnection);
}

void TApplication::LeaveCheck(quint64 stamp) {
    if (stamp != FMouseStamp)
        return; // a control of the program has the pointer again
    CancelHint();
    SetHint(QString());
}

// ---- queries

TControl* FindDragTarget(QPoint screenPos, bool allowDisabled) {
    for (QWidget* w = QApplication::widgetAt(screenPos); w; w = w->parentWidget()) {
        TWinControl* c = FindControl(w);
        if (!c)
            continue;
        if (!allowDisabled && !c->Enabled())
            return nullptr;
        if (TControl* child = c->ControlAtPos(c->ScreenToClient(screenPos), allowDisabled, true))
            return child;
        return c;
    }
    return nullptr;
}

TControl* GetHintControl(TControl* control) {
    while (control && !control->ShowHint)
        control = control->Parent();
    return control;
}

QString GetHint(const TControl* control) {
    for (; control; control = control->Parent()) {
        if (!control->Hint.isEmpty())
            return control->Hint;
    }
    return QString();
}
