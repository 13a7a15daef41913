#pragma once
// Forms: top-level windows (or child windows placed into another control), modal and modeless,
// with border styles and alpha / colour-key transparency where the window system allows it.
#include "ui/controls.h"

#include <QEventLoop>
#include <QRegion>

enum TFormBorderStyle { bsNoBorder, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poScreenCenter, poOwnerFormCenter, poMainFormCenter };
using TBorderIcons = uint8_t;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;

class TForm : public TCustomControl {
public:
    // Without a parent the form is a top-level window, hidden until shown.
    explicit TForm(TWinControl* AParent = nullptr);
    ~TForm() override;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle v);
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle v);
    void SetAlphaBlend(bool on, int value = 255); // whole-window opacity 0..255
    bool AlphaBlend() const { return FAlphaBlend; }
    int AlphaBlendValue() const { return FAlphaBlendValue; }
    // Pixels of this colour become transparent (a window shape taken from the painted image).
    void SetTransparentColor(bool on, TColor color = clFuchsia);
    bool TransparentColor() const { return FTransparentColor; }
    QRegion WindowShape() const { return FShape; }
    // A window region (SetWindowRgn): only this part of the window is shown and takes the pointer.
    // An empty region removes it.
    void SetWindowRegion(const QRegion& region);
    QRegion WindowRegion() const { return FRegion; }

    TWindowState WindowState() const;
    void SetWindowState(TWindowState v);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons v);
    // Where the form goes when it is shown: where it was put, or centred on the work area of the
    // screen or on its owner form.
    TPosition Position = poDesigned;
    TForm* OwnerForm = nullptr; // for poOwnerFormCenter
    void CenterOnScreen();
    void CenterOn(const TForm* other);
    // Shown without taking the activation from the window that has it (tool and hint windows).
    void SetShowWithoutActivation(bool v);
    bool ShowWithoutActivation() const { return FShowWithoutActivation; }
    // A left-button press on the form itself (not on one of its controls) moves the window.
    bool MoveByDragging = false;
    void SetConstraints(const TSizeConstraints& v) override;

    TModalResult ShowModal();
    bool Modal() const { return FModalLoop != nullptr; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult v);
    void Close();
    void Release(); // frees the form once the current event is handled

    // The form's OnKeyDown, OnKeyPress and OnKeyUp see its controls' keys first; a key they set to 0
    // does not reach the control.
    bool KeyPreview = false;
    bool WantsKeyPreview() const override { return KeyPreview; }

    TWinControl* ActiveControl() const;
    void SetActiveControl(TWinControl* c);

    std::function<void(TForm*, bool&)> OnCloseQuery;
    std::function<void(TForm*, TCloseAction&)> OnClose;
    std::function<void(TForm*)> OnShow;
    std::function<void(TForm*)> OnHide;

    void WndProc(TMessage& msg) override;

protected:
    void BufferPainted(const QImage& buffer) override;
    void ApplyWindowFlags();

private:
    QString FCaption;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TFormStyle FFormStyle = fsNormal;
    bool FAlphaBlend = false;
    int FAlphaBlendValue = 255;
    bool FTransparentColor = false;
    TColor FTransparentColorValue = clFuchsia;
    QRegion FShape;
    QRegion FRegion;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    bool FShowWithoutActivation = false;
    QPoint FDragOffset;
    bool FDragging = false;
    void ApplyPosition();
    TModalResult FModalResult = mrNone;
    QEventLoop* FModalLoop = nullptr;
};

// The form that contains a control, or none.
TForm* GetParentForm(TControl* control);

// Runs pending events (the Application.ProcessMessages of the old class library).
void ProcessMessages();

// From the first call on, a window of the program that shows or is raised while a modal window
// (a form's ShowModal, a message box) is up goes beneath that modal window: without a window
// manager nothing else keeps the window that takes the input above the windows it blocks.
// ShowModal and MessageBox call it.
void KeepModalWindowsAbove();
