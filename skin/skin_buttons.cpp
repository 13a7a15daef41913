#include "skin/skin_buttons.h"

#include "ui/imaging.h"

namespace {

// The fallback look: the colour with a one-pixel black frame, the caption at (2, 2).
void PaintFallback(TUnicodeControlCanvas& c, TControl* control, const QString& caption) {
    c.Font().Assign(control->Font());
    c.Pen().Color = control->Color;
    c.Pen().Style = psSolid;
    c.Pen().Mode = pmCopy;
    c.Brush().Color = control->Color;
    c.Brush().Style = bsSolid;
    const TRect r = control->ClientRect();
    c.FillRect(r);
    c.Pen().Color = clBlack;
    // The one-pixel frame as four filled runs: every corner pixel belongs to it.
    c.Brush().Color = clBlack;
    c.FillRect(TRect(r.Left, r.Top, r.Right, r.Top + 1));
    c.FillRect(TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
    c.FillRect(TRect(r.Left, r.Top, r.Left + 1, r.Bottom));
    c.FillRect(TRect(r.Right - 1, r.Top, r.Right, r.Bottom));
    c.Brush().Color = control->Color;
    c.Brush().Style = bsClear;
    c.UnicodeTextOut(2, 2, caption);
}

void TakeColorAndFont(TControl* control, TSkinElementsHelper* elements) {
    if (!elements)
        return;
    control->Color = elements->GetColor(control->Color);
    elements->AssignFont(&control->Font());
}

} // namespace

// ---- panel

TSkinCustomPanel::TSkinCustomPanel(TWinControl* AParent) : TSkinCustomControl(AParent) {}

void TSkinCustomPanel::SkinAssigned() {
    TakeColorAndFont(this, ElementsHelper());
}

void TSkinCustomPanel::DefaultPaint() {
    PaintFallback(Canvas(), this, Caption());
}

void TSkinCustomPanel::WndProc(TMessage& msg) {
    std::weak_ptr<bool> alive = Alive();
    TSkinCustomControl::WndProc(msg);
    if (alive.expired())
        return;
    switch (msg.Msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate();
        break;
    default:
        break;
    }
}

TSkinPanel::TSkinPanel(TWinControl* AParent) : TSkinCustomPanel(AParent) {
    SetBounds(Left(), Top(), 10, 10);
}

// ---- push button

TSkinCustomButtonWE::TSkinCustomButtonWE(TWinControl* AParent) : TSkinGraphicControlWE(AParent) {
    SetBounds(Left(), Top(), 10, 10);
}

void TSkinCustomButtonWE::UpdateUp() {
    FUp = !(((ControlState & csClicked) && Hot()) || FKeyPressed);
}

void TSkinCustomButtonWE::KeyDown(WORD& Key, TShiftState Shift) {
    std::weak_ptr<bool> alive = Alive();
    TSkinGraphicControlWE::KeyDown(Key, Shift);
    if (alive.expired())
        return;
    const bool enter = Key == VK_RETURN && !(Shift & (ssShift | ssAlt | ssCtrl));
    if (enter || Key == VK_SPACE) {
        FUp = false;
        FKeyPressed = true;
    }
    Invalidate();
}

void TSkinCustomButtonWE::KeyUp(WORD& Key, TShiftState Shift) {
    std::weak_ptr<bool> alive = Alive();
    TSkinGraphicControlWE::KeyUp(Key, Shift);
    if (alive.expired())
        return;
    if ((Key == VK_SPACE || Key == VK_RETURN) && FKeyPressed) {
        FUp = true;
        FKeyPressed = false;
        Click();
        if (alive.expired())
            return;
    }
    Invalidate();
}

void TSkinCustomButtonWE::DoExit() {
    std::weak_ptr<bool> alive = Alive();
    TSkinGraphicControlWE::DoExit();
    if (alive.expired())
        return;
    FUp = true;
    FKeyPressed = false;
}

void TSkinCustomButtonWE::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    std::weak_ptr<bool> alive = Alive();
    TSkinGraphicControlWE::MouseDown(Button, Shift, X, Y);
    if (alive.expired())
        return;
    UpdateUp();
    if (Button == mbLeft && GetTabStop())
        SetFocused(true);
}

void TSkinCustomButtonWE::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    std::weak_ptr<bool> alive = Alive();
    TSkinGraphicControlWE::MouseUp(Button, Shift, X, Y);
    if (alive.expired())
        return;
    UpdateUp();
}

void TSkinCustomButtonWE::MouseEnter() {
    std::weak_ptr<bool> alive = Alive();
    TSkinGraphicControlWE::MouseEnter();
    if (alive.expired())
        return;
    UpdateUp();
}

void TSkinCustomButtonWE::MouseLeave() {
    std::weak_ptr<bool> alive = Alive();
    TSkinGraphicControlWE::MouseLeave();
    if (alive.expired())
        return;
    UpdateUp();
}

TSkinButtonWE::TSkinButtonWE(TWinControl* AParent) : TSkinCustomButtonWE(AParent) {
    ControlStyle &= ~csDoubleClicks;
}

void TSkinButtonWE::SkinAssigned() {
    TakeColorAndFont(this, ElementsHelper());
}

void TSkinButtonWE::DefaultPaint() {
    PaintFallback(Canvas(), this, Caption());
}

// Each of these repaints the button after the inherited handling (unless that freed it).
#define QUARN_REPAINT_AFTER(call)                                                                            \
    std::weak_ptr<bool> alive = Alive();                                                                     \
    call;                                                                                                    \
    if (!alive.expired())                                                                                    \
        Invalidate();

void TSkinButtonWE::Click() {
    QUARN_REPAINT_AFTER(TSkinCustomButtonWE::Click())
}
void TSkinButtonWE::DoEnter() {
    QUARN_REPAINT_AFTER(TSkinCustomButtonWE::DoEnter())
}
void TSkinButtonWE::DoExit() {
    QUARN_REPAINT_AFTER(TSkinCustomButtonWE::DoExit())
}
void TSkinButtonWE::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    QUARN_REPAINT_AFTER(TSkinCustomButtonWE::MouseDown(Button, Shift, X, Y))
}
void TSkinButtonWE::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    QUARN_REPAINT_AFTER(TSkinCustomButtonWE::MouseUp(Button, Shift, X, Y))
}
void TSkinButtonWE::MouseEnter() {
    QUARN_REPAINT_AFTER(TSkinCustomButtonWE::MouseEnter())
}
void TSkinButtonWE::MouseLeave() {
    QUARN_REPAINT_AFTER(TSkinCustomButtonWE::MouseLeave())
}
#undef QUARN_REPAINT_AFTER

// ---- glyph button

TSkinGlyphButton::TSkinGlyphButton(TWinControl* AParent) : TSkinButtonWE(AParent) {}

namespace {
std::unique_ptr<QImage> OwnCopy(const QImage* Value) {
    if (!Value || Value->isNull())
        return nullptr;
    return std::make_unique<QImage>(GPClone(*Value, Value->rect(), PixelFormat32bppPARGB));
}
} // namespace

void TSkinGlyphButton::SetPicture(const QImage* Value) {
    FPicture = OwnCopy(Value);
    Invalidate();
}

void TSkinGlyphButton::SetHotPicture(const QImage* Value) {
    FHotPicture = OwnCopy(Value);
    Invalidate();
}
