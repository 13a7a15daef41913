#pragma once
// The skinned control bases: a windowless one (TSkinGraphicControlWE, with a zero-size companion
// window that takes the focus and the keys for it) and a windowed one (TSkinCustomControl). Both
// bind a skin storage and an element name to an element chain and a render from the pool.
#include "skin/skin_binding.h"
#include "skin/skin_render.h"
#include "ui/controls.h"

#include <memory>

// A canvas with the wide-text operations.
class TUnicodeControlCanvas : public TCanvas {
public:
    QSize UnicodeTextExtent(const QString& Text);
    int UnicodeTextWidth(const QString& Text) { return UnicodeTextExtent(Text).width(); }
    int UnicodeTextHeight(const QString& Text) { return UnicodeTextExtent(Text).height(); }
    void UnicodeTextOut(int X, int Y, const QString& Text);
};

// A windowless control with its own canvas; Paint gets FullPaint true when the paint message's
// second parameter is 1.
class TUnicodeGraphicControl : public TControl {
public:
    explicit TUnicodeGraphicControl(TWinControl* AParent = nullptr);
    ~TUnicodeGraphicControl() override;
    TUnicodeControlCanvas& Canvas() { return *FCanvas; }
    void WndProc(TMessage& msg) override;

protected:
    virtual void Paint(bool FullPaint) {}

private:
    std::unique_ptr<TUnicodeControlCanvas> FCanvas;
};

// A windowed control that paints itself through PaintWindow on its canvas.
class TUnicodeCustomControl : public TWinControl {
public:
    explicit TUnicodeCustomControl(TWinControl* AParent = nullptr);
    ~TUnicodeCustomControl() override;
    TUnicodeControlCanvas& Canvas() { return *FCanvas; }

protected:
    virtual void Paint() {}
    void PaintWindow(TCanvas& dc) override;

private:
    std::unique_ptr<TUnicodeControlCanvas> FCanvas;
};

class TWindowMessagesHookControl;

constexpr uint8_t mfLeftRight = 1, mfTopBottom = 2;

class TSkinGraphicControlWE : public TSkinBound<TUnicodeGraphicControl> {
public:
    explicit TSkinGraphicControlWE(TWinControl* AParent = nullptr);
    ~TSkinGraphicControlWE() override;

    TWindowMessagesHookControl* HookControl() const { return FHookControl; }
    QString Caption() const { return FCaption; }
    int32_t ScaleValue() const { return FScaleValue; }
    uint8_t MirrorFlags() const { return FMirrorFlags; }
    bool Hot() const { return FHot; }
    bool MouseInBounds() const { return FMouseInBounds; }

    // Virtual operations, in their slot order.
    void AssignSkin() override;
    virtual void SkinAssigned() {}
    virtual void DefaultPaint() {}
    virtual bool IsPointInControl(int X, int Y);
    virtual int16_t GetTabOrder();
    virtual bool GetTabStop();
    virtual void SetTabOrder(int16_t Value);
    virtual void SetTabStop(bool Value);
    virtual void SetFocused(bool Value);
    virtual bool GetFocused();
    virtual void HookWndProc(TMessage& Message) {}
    virtual void SetScaleValue(int32_t Value);
    virtual void SetMirror(uint8_t Value);
    virtual void SetCaption(const QString& Value);

    // Message-table operations.
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void DoEnter();
    virtual void DoExit();
    virtual void KeyDown(WORD& Key, TShiftState Shift);
    virtual void KeyUp(WORD& Key, TShiftState Shift);
    virtual void KeyPress(QChar& Key);

    std::function<void(TObject*)> OnMouseEnter;
    std::function<void(TObject*)> OnMouseLeave;
    std::function<void(TObject*, WORD&, TShiftState)> OnKeyDown;
    std::function<void(TObject*, QChar&)> OnKeyPress;
    std::function<void(TObject*, WORD&, TShiftState)> OnKeyUp;
    std::function<void(TObject*)> OnSkinAssign;
    std::function<void(TObject*)> OnEnter;
    std::function<void(TObject*)> OnExit;

    void SetParent(TWinControl* AParent) override;
    void SetVisible(bool v) override;
    void SetEnabled(bool v) override;
    void WndProc(TMessage& msg) override;

protected:
    void Paint(bool FullPaint) override;
    void DoMouseUpMessage(const TMessage& msg, TMouseButton button) { DoMouseUp(msg, button); }

private:
    friend class TWindowMessagesHookControl;
    void PlaceHook();
    QString FCaption;
    TWindowMessagesHookControl* FHookControl = nullptr;
    bool FHot = false;
    bool FMouseInBounds = false;
    int32_t FScaleValue = 0;
    uint8_t FMirrorFlags = 0;
};

// The zero-size transparent window that takes the focus and the keys for a windowless control.
// It and its control are always destroyed together, whichever goes first.
class TWindowMessagesHookControl : public TWinControl {
public:
    explicit TWindowMessagesHookControl(TSkinGraphicControlWE* AControl);
    ~TWindowMessagesHookControl() override;
    TSkinGraphicControlWE* Control() const { return FControl; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void WndProc(TMessage& msg) override;

private:
    friend class TSkinGraphicControlWE;
    TSkinGraphicControlWE* FControl;
};

class TSkinCustomControl : public TSkinBound<TUnicodeCustomControl> {
public:
    explicit TSkinCustomControl(TWinControl* AParent = nullptr);
    ~TSkinCustomControl() override;

    int32_t ScaleValue() const { return FScaleValue; }
    QString Caption() const { return FCaption; }
    uint8_t MirrorFlags() const { return FMirrorFlags; }
    bool Hot() const { return FHot; }
    TRect UpdateRect() const { return FUpdateRect; }
    bool DoubleBuffered = true; // the layer paints every windowed control through a back buffer

    void AssignSkin() override;
    virtual void SkinAssigned() {}
    virtual void DefaultPaint() {}
    virtual void SetScaleValue(int32_t Value);
    virtual void SetMirror(uint8_t Value);
    virtual void SetCaption(const QString& Value);

    std::function<void(TObject*)> OnSkinAssign;
    void WndProc(TMessage& msg) override;

protected:
    void Paint() override;

private:
    int32_t FScaleValue = 0;
    QString FCaption;
    uint8_t FMirrorFlags = 0;
    bool FHot = false;
    TRect FUpdateRect;
};
