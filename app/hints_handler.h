#pragma once
// The manager's hints: one handler takes over the application's hint event and shows, times and
// hides the hint window itself, so that a hint shows the same way in every window of the manager.
//
// While the handler is installed it is the only one that shows hints: the layer's own automatic
// hint window is switched off (TApplication::AutoShowHints) and the handler uses the layer's hint
// window (of the application's hint window class) and the layer's clock. A press or key still
// hides a shown hint through the layer.
#include "ui/hints.h"

#include <QPoint>
#include <memory>

class TTimer;

class THintsHandler {
public:
    THintsHandler(); // no hint window yet; the timer disabled, at the application's hide pause
    ~THintsHandler();
    THintsHandler(const THintsHandler&) = delete;
    THintsHandler& operator=(const THintsHandler&) = delete;

    // Makes ApplicationHint the application's hint event (and the handler the one that shows
    // hints); Uninstall gives both back to the layer.
    void Install();
    void Uninstall();

    // The hint under the mouse changed: a hint for the control under the pointer, after the pause.
    void ApplicationHint();
    // The timer: hides a shown hint, or shows the pending one at the current pointer position.
    void HideTimerTimer();
    void HideHint();
    // The hint of the control at ScreenPos (or of its nearest parent that shows hints), placed
    // below the pointer when BelowCursor is set; shown now when AtOnce is set or the application's
    // hint pause is below 1, otherwise after the hint pause.
    void ActivateHint(bool BelowCursor, QPoint ScreenPos, bool AtOnce);

    bool Shown() const { return FShown; }
    TTimer& Timer() const { return *FTimer; }
    // The window that shows the hints (the application's), or none before the first hint.
    THintWindow* HintWindow() const { return FHintWindowAlive.expired() ? nullptr : FHintWindow; }

private:
    std::unique_ptr<TTimer> FTimer;
    THintWindow* FHintWindow = nullptr;
    std::weak_ptr<bool> FHintWindowAlive;
    bool FShown = false;
    bool FInstalled = false;
};

// The global handler, made and installed at start-up (InstallHintsHandler) and removed before the
// main form goes away (RemoveHintsHandler).
THintsHandler* HintsHandler();
void InstallHintsHandler();
void RemoveHintsHandler();
