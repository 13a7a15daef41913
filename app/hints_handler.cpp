#include "app/hints_handler.h"

#include "ui/timers.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

THintsHandler::THintsHandler() : FTimer(std::make_unique<TTimer>(&Application().Clock())) {
    FTimer->SetEnabled(false);
    FTimer->SetInterval(Application().HintHidePause);
    FTimer->OnTimer = [this](TTimer*) { HideTimerTimer(); };
}

THintsHandler::~THintsHandler() {
    Uninstall();
    FTimer.reset();
}

void THintsHandler::Install() {
    TApplication& app = Application();
    app.CancelHint();
    app.AutoShowHints = false;
    app.OnHint = [this](TApplication*) { ApplicationHint(); };
    FInstalled = true;
}

void THintsHandler::Uninstall() {
    if (!FInstalled)
        return;
    FInstalled = false;
    HideHint();
    TApplication& app = Application();
    app.OnHint = nullptr;
    app.AutoShowHints = true;
}

void THintsHandler::ApplicationHint() {
    ActivateHint(true, QCursor::pos(), false);
}

void THintsHandler::HideTimerTimer() {
    if (FShown)
        HideHint();
    else
        ActivateHint(true, QCursor::pos(), true);
}

void THintsHandler::HideHint() {
    // The window is the application's: it may have been replaced or freed since it was shown.
    if (FHintWindowAlive.expired())
        FHintWindow = nullptr;
    if (FHintWindow && FHintWindow->Widget() && FHintWindow->Visible())
        FHintWindow->Hide();
    FShown = false;
    FTimer->SetEnabled(false);
}

void THintsHandler::ActivateHint(bool BelowCursor, QPoint ScreenPos, bool AtOnce) {
    HideHint();
    TApplication& app = Application();
    if (!app.ShowHint())
        return;
    TControl* under = FindDragTarget(ScreenPos, true);
    TControl* control = under ? GetHintControl(under) : nullptr;
    if (!control)
        return;

    THintInfo info;
    info.HintControl = control;
    info.HintPos = ScreenPos;
    if (BelowCursor)
        info.HintPos.ry() += app.CursorHeightMargin();
    QScreen* screen = QGuiApplication::screenAt(ScreenPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    info.HintMaxWidth = screen ? screen->geometry().width() : 1024;
    info.HintColor = app.HintColor;
    info.CursorRect = TRect(0, 0, control->Width(), control->Height());
    info.CursorPos = control->ScreenToClient(ScreenPos);
    info.HintStr = GetHint(control);
    info.ReshowTimeout = 0;
    info.HideTimeout = app.HintHidePause;
    std::weak_ptr<bool> alive = control->Alive();
    const LRESULT answer = control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    if (alive.expired() || answer != 0 || info.Cancel || info.HintStr.isEmpty())
        return;

    FHintWindow = app.HintWindow();
    FHintWindowAlive = FHintWindow->Alive();
    THintWindow* window = FHintWindow;
    window->RightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    TRect r = window->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
    int dx = info.HintPos.x();
    const int dy = info.HintPos.y();
    if (window->RightToLeft)
        dx -= (r.Width() - 6) + 5; // the widest line of the text, and 5 more, left of the pointer
    r = TRect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
    window->Color = info.HintColor;
    if (app.HintPause < 1 || AtOnce) {
        window->ActivateHint(r, info.HintStr, info.HintData);
        FShown = true;
        FTimer->SetInterval(app.HintHidePause);
    } else {
        FShown = false;
        FTimer->SetInterval(app.HintPause);
    }
    FTimer->SetEnabled(true);
}

namespace {
std::unique_ptr<THintsHandler>& globalHandler() {
    static std::unique_ptr<THintsHandler> h;
    return h;
}
} // namespace

THintsHandler* HintsHandler() {
    return globalHandler().get();
}

void InstallHintsHandler() {
    if (!globalHandler()) {
        globalHandler() = std::make_unique<THintsHandler>();
        globalHandler()->Install();
    }
}

void RemoveHintsHandler() {
    globalHandler().reset();
}
