#pragma once
// The small option dialogs: a borderless skinned form whose controls all lie on one skinned panel
// that fills it (the frame). The frame shows the form's caption; a press on the frame or on the
// form moves the window; the form shows no context menu; destroying the window ends a modal run
// with Cancel.
#include "skin/skin_buttons.h"
#include "skin/skin_forms.h"

#include <initializer_list>

class TSkinFramedDialog : public TSkinForm {
public:
    explicit TSkinFramedDialog(TWinControl* AParent = nullptr);

    // The skinned panel that fills the form and carries every other control.
    TSkinPanel* FramePanel() const { return FFramePanel; }
    void WndProc(TMessage& msg) override;

protected:
    // Makes the frame with the skin element FrameElement and moves every control made so far onto
    // it: the windowed tab stops last, in the order of their tab order, numbered again from 0.
    void BuildFrame(TSkinStorage* Skin, const QString& FrameElement);
    // Reads the form's font ("FontName", "FontSize", "FontStyle", "FontColor"; no style unless the
    // skin gives one) and "WindowColor" (the system window colour when missing) from the skin: the
    // font goes to Fonted, the window colour to the background of Windowed. Nothing without a skin.
    void ApplySkinLooks(std::initializer_list<TControl*> Fonted, std::initializer_list<TControl*> Windowed);

private:
    void StartMove();
    TSkinPanel* FFramePanel = nullptr;
};
