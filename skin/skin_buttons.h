#pragma once
// The ready-made skinned controls: a windowed panel that other skinned controls lie on, a
// windowless push button worked with the mouse and the keyboard, and a button with two pictures.
// Each is drawn by the render its skin element names, or without one by a plain fallback (its
// colour, a one-pixel black frame and the caption at (2, 2)).
#include "skin/skin_controls.h"

#include <QImage>
#include <memory>

class TSkinCustomPanel : public TSkinCustomControl {
public:
    explicit TSkinCustomPanel(TWinControl* AParent = nullptr);
    void SkinAssigned() override;
    void DefaultPaint() override;
    void WndProc(TMessage& msg) override;
};

class TSkinPanel : public TSkinCustomPanel {
public:
    explicit TSkinPanel(TWinControl* AParent = nullptr);
};

// A windowless push button. Up is false while the button shows pressed: while the left button
// that went down on it is held and the pointer is over it, or while Enter or Space that went down
// on it (focused) is held. Releasing the mouse outside gives no click; releasing Enter or Space
// after a key press clicks; losing the focus cancels a key press.
class TSkinCustomButtonWE : public TSkinGraphicControlWE {
public:
    explicit TSkinCustomButtonWE(TWinControl* AParent = nullptr);
    bool Up() const { return FUp; }
    bool KeyPressed() const { return FKeyPressed; }

    void KeyDown(WORD& Key, TShiftState Shift) override;
    void KeyUp(WORD& Key, TShiftState Shift) override;
    void DoExit() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseEnter() override;
    void MouseLeave() override;

private:
    void UpdateUp();
    bool FUp = true;
    bool FKeyPressed = false;
};

class TSkinButtonWE : public TSkinCustomButtonWE {
public:
    explicit TSkinButtonWE(TWinControl* AParent = nullptr);
    void SkinAssigned() override;
    void DefaultPaint() override;

    void Click() override;
    void DoEnter() override;
    void DoExit() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseEnter() override;
    void MouseLeave() override;
};

// A button with a picture and a picture for the hot state. It keeps its own copies (32-bit
// premultiplied ARGB); the caller keeps its pictures.
class TSkinGlyphButton : public TSkinButtonWE {
public:
    explicit TSkinGlyphButton(TWinControl* AParent = nullptr);
    const QImage* Picture() const { return FPicture.get(); }
    const QImage* HotPicture() const { return FHotPicture.get(); }
    // nullptr (or a null image) leaves no picture.
    void SetPicture(const QImage* Value);
    void SetHotPicture(const QImage* Value);

private:
    std::unique_ptr<QImage> FPicture;
    std::unique_ptr<QImage> FHotPicture;
};
