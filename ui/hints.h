#pragma once
// The program's hints: the hint of the control under the mouse (OnHint when it changes) and the
// hint window shown after the hint pause below the pointer and hidden after the hide pause. Mouse
// input of every control reaches it through the layer; timing runs on an injectable clock.
#include "ui/controls.h"

#include <functional>
#include <memory>

class IClock;
class TTimer;

// The hint window: a top-level tool-tip window (never activated, transparent to the mouse) that
// paints a one-pixel frame, its Color and the text wrapped as CalcHintRect measured it.
class THintWindow : public TCustomControl {
public:
    THintWindow();
    ~THintWindow() override;

    bool RightToLeft = false;
    // The size the text needs when wrapped at maxWidth, as a rectangle at (0, 0).
    virtual TRect CalcHintRect(int maxWidth, const QString& hint, void* data = nullptr);
    // Shows the text at the screen rectangle.
    virtual void ActivateHint(const TRect& screenRect, const QString& hint, void* data = nullptr);
    QString Text() const { return FText; }

protected:
    void Paint() override;

private:
    QString FText;
};

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The hint of the control under the mouse (its own, or the nearest parent's that has one);
    // OnHint follows every change.
    QString Hint() const { return FHint; }
    void SetHint(const QString& v);
    std::function<void(TApplication*)> OnHint;
    // False while another object shows the hints from OnHint (the manager's hints handler): the
    // layer still follows the control under the mouse and raises OnHint, but shows no window itself.
    bool AutoShowHints = true;

    // Whether hint windows are shown at all, and their timing in milliseconds: the pause before a
    // hint shows, the shorter pause when moving from one shown hint to the next control, and the
    // time it stays.
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v);
    int HintPause = 500;
    int HintShortPause = 50;
    int HintHidePause = 2500;
    TColor HintColor = clInfoBk;
    // Makes the hint window; reassigning it replaces the window at the next hint.
    void SetHintWindowClass(std::function<std::unique_ptr<THintWindow>()> factory);
    // The window that shows hints (made on first use).
    THintWindow* HintWindow();
    bool HintShown() const; // a hint window is on screen now
    // The control whose hint is pending or shown, if any.
    TControl* HintControl() const;

    // Hides the hint and forgets its control, so that the next mouse move starts over.
    void CancelHint();
    // Hides the hint window only.
    void HideHint();
    // Mouse input at a point of a control (its client coordinates); the layer calls this for every
    // mouse move and enter.
    void HintMouseMessage(TControl* control, QPoint clientPos);
    // A press, release, wheel or key: a hint on screen goes away.
    void HintInput();
    // The pointer left a window; when no control of the program reports it within the current
    // round of events, the hint is cancelled and Hint becomes empty.
    void MouseLeft();

    // The clock the pauses run on (the system clock unless a test gives its own).
    void SetClock(IClock* clock);
    IClock& Clock() const;
    // How far below the pointer the hint window goes (the pointer's height).
    int CursorHeightMargin() const;

    // Frees the hint window and the timer (the layer calls this before Qt goes away).
    void ReleaseWindows();

private:
    enum TTimerMode { tmNone, tmShow, tmHide };
    void StartTimer(int ms, TTimerMode mode);
    void StopTimer();
    void TimerExpired();
    void ActivateHint();
    void LeaveCheck(quint64 stamp);
    bool FShowHint = true;
    QString FHint;
    TControl* FHintControl = nullptr;
    std::weak_ptr<bool> FHintAlive;
    bool FHintActive = false;
    QRect FHintCursorRect; // screen
    QPoint FLastScreenPos;
    IClock* FClock = nullptr;
    std::unique_ptr<TTimer> FTimer;
    TTimerMode FMode = tmNone;
    std::unique_ptr<THintWindow> FHintWindow;
    std::function<std::unique_ptr<THintWindow>()> FHintWindowClass;
    quint64 FMouseStamp = 0;
};

// The one application object of the program.
TApplication& Application();

// The control under a screen point among the program's windows (windowless children included,
// disabled ones too), or none.
TControl* FindDragTarget(QPoint screenPos, bool allowDisabled);
// The control whose hint shows for a control: it, or its nearest parent with ShowHint set.
TControl* GetHintControl(TControl* control);
// A control's hint, or its nearest parent's that is not empty.
QString GetHint(const TControl* control);
