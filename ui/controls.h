#pragma once
// The control model: windowless controls (TControl) painted and fed with input by their windowed
// parent, windowed controls (TWinControl) that own a QWidget and a window handle, and custom-painted
// windowed controls (TCustomControl). See docs/ui_layer.md.
#include "platform/object.h"
#include "ui/graphics.h"
#include "ui/messages.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TWinControl;
class TControl;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
// Edges of the parent a control keeps its distance to when the parent is resized.
using TAnchors = uint8_t;
constexpr TAnchors akLeft = 1, akTop = 2, akRight = 4, akBottom = 8;
// Limits of a control's size; 0 is no limit.
struct TSizeConstraints {
    int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
    bool operator==(const TSizeConstraints&) const = default;
};
enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = uint16_t;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                      ssDouble = 64;

// Control style flags.
constexpr uint32_t csAcceptsControls = 0x1, csCaptureMouse = 0x2, csClickEvents = 0x8, csFramed = 0x10,
                   csSetCaption = 0x20, csOpaque = 0x40, csDoubleClicks = 0x80, csNoStdEvents = 0x1000,
                   csParentBackground = 0x2000;
// Control state flags.
constexpr uint32_t csLButtonDown = 0x1, csClicked = 0x2, csCustomPaint = 0x4, csDestroying = 0x8,
                   csAligning = 0x10;

using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crNo = -18, crAppStart = -19,
                  crHelp = -20, crHandPoint = -21, crSizeAll = -22;
Qt::CursorShape ToQtCursor(TCursor cursor);

TShiftState ShiftStateFromKeys(WPARAM keys); // MK_* flags of a mouse message
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);
WPARAM MouseKeysFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);
WORD VirtualKeyFromQt(int qtKey);
// With the keypad modifier digits and operators become the numeric keypad's codes.
WORD VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers mods);
// While a key press is handled (WM_KEYDOWN): the window system's own symbol of the key the person
// pressed (on X11 its keysym, at the level the held Shift chose), 0 when it gave none (a key
// made by the program itself) or outside a key press.
quint32 NativeKeyOfCurrentPress();
// The virtual key of a key the toolkit names by a character no virtual key stands for (an accented
// letter: é, à, ç on a French keyboard, ö, ä, ü on a German one), from where the key lies on the
// keyboard: nativeKey is the window system's code of the key (on X11 the key code, as the
// toolkit's native scan code gives it). A key of the digit row gives its digit ('2' for é on a
// French keyboard, '0' for à), the other character keys the VK_OEM_* code of a US keyboard's key
// at that place. 0 for a key outside the character keys or an unknown code.
WORD VirtualKeyFromNativeKey(quint32 nativeKey);
// The key data of the key press being handled (WM_KEYDOWN, WM_SYSKEYDOWN: the message's LParam,
// as on Windows: the repeat count in bits 0-15, bit 30 set when the key was down already, that is
// the keyboard's own repeat of a held key); 0 outside a key press. The messages' handlers read it
// while they run; TCurrentKeyPress sets it for one.
LPARAM KeyDataOfCurrentPress();
bool CurrentPressIsRepeat();
constexpr LPARAM kKeyDataRepeat = LPARAM(1) << 30;
class TCurrentKeyPress {
public:
    explicit TCurrentKeyPress(LPARAM KeyData);
    ~TCurrentKeyPress();
    TCurrentKeyPress(const TCurrentKeyPress&) = delete;
    TCurrentKeyPress& operator=(const TCurrentKeyPress&) = delete;

private:
    LPARAM FOuter;
};

// The hint a control is about to show (CM_HINTSHOW carries a pointer to it in LParam). The control
// may change it; a non-zero answer or Cancel shows nothing.
struct THintInfo {
    TControl* HintControl = nullptr;
    QPoint HintPos; // screen position of the hint window's top-left corner
    int HintMaxWidth = 0;
    TColor HintColor = clInfoBk;
    TRect CursorRect; // where the hint stays valid, client coordinates of HintControl
    QPoint CursorPos; // client coordinates of HintControl
    QString HintStr;
    int ReshowTimeout = 0; // > 0: asked again after this many milliseconds
    int HideTimeout = 0;   // milliseconds the hint stays (0: until the pointer moves on)
    void* HintData = nullptr;
    bool Cancel = false;
};

class QMimeData;
// A drag entering or moving over a control, or dropped on it.
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// A drag-over, drag-leave or drop (CM_DRAGOVER / CM_DRAGLEAVE / CM_DRAGDROP carry a pointer to it in
// LParam).
struct TDragMessage {
    const QMimeData* Data = nullptr; // none in a drag-leave that comes from the window system
    QPoint Pos;                      // client coordinates of the control that gets the message
    // Drag-over: set by the control that takes the drop. Drop: set by the control that took it
    // (a drop nobody took is reported to the source as none).
    bool Accept = false;
    Qt::DropAction Action = Qt::CopyAction; // proposed; the answer of the control that accepts
    TControl* Target = nullptr;             // the control that answered
    TShiftState Shift = 0;                  // keys and mouse buttons held (ssShift ... ssMiddle)
    TDragState State = dsDragMove;          // dsDragEnter: the first drag-over this control gets
};

// A mouse message's client position.
inline QPoint SmallPointToPoint(LPARAM lp) {
    return QPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
}
inline LPARAM PointToLParam(QPoint p) {
    return MAKELPARAM(p.x(), p.y());
}

// The control the mouse is captured by (windowed or windowless), or none.
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);
void CancelHint(); // hides a shown or pending hint

// A control's colour: reads and assigns like a TColor; assigning a different value tells the control
// (CM_COLORCHANGED), which repaints or passes it to its Qt widget.
class TControlColor {
public:
    TControlColor(TControl* owner, TColor value) : FOwner(owner), FValue(value) {}
    TControlColor(const TControlColor&) = delete;
    operator TColor() const { return FValue; }
    TControlColor& operator=(TColor v);
    TControlColor& operator=(const TControlColor& other) { return *this = TColor(other); }

private:
    TControl* FOwner;
    TColor FValue;
};

class TControl : public TObject {
public:
    explicit TControl(TWinControl* AParent = nullptr);
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    QString Name;
    intptr_t Tag = 0;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);
    virtual bool IsWindowed() const { return false; }
    // A weak token: false once the control is destroyed (guards calls into handlers).
    std::weak_ptr<bool> Alive() const { return FAlive; }

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    virtual TRect ClientRect() const { return TRect(0, 0, FWidth, FHeight); }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool v);
    bool Showing() const; // visible together with all its parents
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign v);
    // Anchored to the right (or bottom) edge, a control keeps its distance to it as the parent
    // grows; anchored to both edges it stretches. Only controls without Align.
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors v);
    const TSizeConstraints& Constraints() const { return FConstraints; }
    virtual void SetConstraints(const TSizeConstraints& v);

    QString Hint;
    bool ShowHint = true;
    TCursor Cursor = crDefault;
    uint32_t ControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks;
    uint32_t ControlState = 0;
    TControlColor Color{this, clBtnFace};
    TFont& Font() { return FFont; }

    // Messages: WindowProc may be replaced (it starts as WndProc); Perform calls it at once.
    std::function<void(TMessage&)> WindowProc;
    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual void WndProc(TMessage& msg);
    virtual void DefaultHandler(TMessage&) {}

    virtual void Invalidate();
    void Repaint();
    void Update();
    void BringToFront();
    void SendToBack();

    QPoint ClientToScreen(QPoint p) const;
    QPoint ScreenToClient(QPoint p) const;
    QPoint ClientToParent(QPoint p, const TWinControl* ancestor = nullptr) const;

    bool MouseCapture() const { return GetCaptureControl() == this; }
    void SetMouseCapture(bool v);

    std::function<void(TControl*)> OnClick;
    std::function<void(TControl*)> OnDblClick;
    std::function<void(TControl*, TMouseButton, TShiftState, int, int)> OnMouseDown;
    std::function<void(TControl*, TMouseButton, TShiftState, int, int)> OnMouseUp;
    std::function<void(TControl*, TShiftState, int, int)> OnMouseMove;
    std::function<void(TControl*, TShiftState, int, QPoint, bool&)> OnMouseWheel;
    std::function<void(TControl*, QPoint, bool&)> OnContextPopup;
    std::function<void(TControl*, const QMimeData*, int, int, bool&)> OnDragOver;
    std::function<void(TControl*, const QMimeData*, int, int)> OnDragDrop;
    std::function<void(TControl*)> OnDragLeave;

    // Public so that the layer and descendants' hook windows can raise them.
    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    // Accepts a point for mouse input (CM_HITTEST); the default is the client rectangle.
    virtual bool HitTest(int X, int Y);

protected:
    virtual void Paint(TCanvas&) {} // windowless: paints on the parent's canvas at its origin
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, QPoint MousePos);
    void DoMouseDown(const TMessage& msg, TMouseButton button, TShiftState shift);
    void DoMouseUp(const TMessage& msg, TMouseButton button);
    virtual void VisibleChanging() {}
    void RequestAlign();

private:
    friend class TWinControl;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    TAlign FAlign = alNone;
    TAnchors FAnchors = akLeft | akTop;
    int FAnchorRight = 0, FAnchorBottom = 0; // distances to the parent's client right and bottom
    TSizeConstraints FConstraints;
    void UpdateAnchorRules();
    void ConstrainSize(int& w, int& h) const;
    TFont FFont;
    int FZIndex = -1;
    uint32_t FQueryStamp = 0;
    // Where the parent's grid index holds this control: not at all, in the cells of FIndexCells,
    // or among the oversize controls.
    enum class TIndexed : uint8_t { No, Cells, Oversize };
    TIndexed FIndexed = TIndexed::No;
    QRect FIndexCells;
};

// A windowed control. It owns its QWidget (its own TControlWidget unless a descendant passes a Qt
// widget) and a window handle whose procedure is WindowProc. It owns its children and deletes them.
class TWinControl : public TControl {
public:
    explicit TWinControl(TWinControl* AParent = nullptr, QWidget* widget = nullptr);
    ~TWinControl() override;
    bool IsWindowed() const override { return true; }

    QWidget* Widget() const { return FWidget.data(); }
    HWND Handle() const { return FHandle; }
    bool HandleAllocated() const { return FHandle != 0; }

    void SetParent(TWinControl* AParent) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetVisible(bool v) override;
    void SetEnabled(bool v) override;

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const { return FControls[size_t(index)]; } // z-order, 0 = bottom
    bool ContainsControl(const TControl* c) const;
    // The topmost visible windowless child at the point (client coordinates; right and bottom edges
    // included) whose hit test accepts it; with hitTest false, the topmost whose bounds hold it.
    TControl* ControlAtPos(QPoint p, bool allowDisabled = false, bool hitTest = true);
    // Visible windowless children whose bounds meet r, bottom first (found through the grid index).
    std::vector<TControl*> ControlsInRect(const TRect& r);

    void Invalidate() override;
    void InvalidateRect(const TRect& r);
    TRect GetUpdateRect() const { return FUpdateRect; } // the update rectangle of the paint in progress
    // Paints the whole control and its windowless children into an image (a screenshot).
    QImage PaintToImage();

    int TabOrder() const;
    void SetTabOrder(int v);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool v);
    bool Focused() const;
    virtual bool CanFocus() const;
    virtual void SetFocus();
    // Focusable tab stops below this control, in tab order (depth first).
    void GetTabOrderList(std::vector<TWinControl*>& list);
    // Moves the focus to the next (or previous) tab stop of this window.
    bool SelectNext(bool forward);

    void Realign();
    void SetAcceptDrops(bool v);
    // Asks for one WM_MOUSELEAVE when the pointer next leaves the control (TrackMouseEvent).
    void TrackMouseLeave() { FTrackLeave = true; }
    bool MouseLeavePending() const { return FTrackLeave; }
    std::function<void(TWinControl*, WORD&, TShiftState)> OnKeyDown;
    std::function<void(TWinControl*, WORD&, TShiftState)> OnKeyUp;
    std::function<void(TWinControl*, QChar&)> OnKeyPress;
    std::function<void(TWinControl*)> OnEnter;
    std::function<void(TWinControl*)> OnExit;
    std::function<void(TWinControl*)> OnResize;

    void WndProc(TMessage& msg) override;
    // Turns a Qt event into messages for WindowProc; true when the event was consumed.
    bool TranslateEvent(QEvent* event);

    // Descendants' handlers.
    virtual void KeyDown(WORD& Key, TShiftState Shift);
    virtual void KeyUp(WORD& Key, TShiftState Shift);
    virtual void KeyPress(QChar& Key);
    virtual void DoEnter();
    virtual void DoExit();
    virtual void Resize();

protected:
    // Paints the control itself (background and own drawing) before its windowless children.
    virtual void PaintWindow(TCanvas& canvas);
    void PaintControls(TCanvas& canvas, const TRect& update, bool fullPaint);
    void PaintHandler(TCanvas& canvas, const TRect& update, bool fullPaint);
    virtual void BufferPainted(const QImage&) {} // after each paint of an own widget
    // A child was added, removed, moved, resized, shown or hidden.
    virtual void ChildrenChanged() {}
    // Shifts every child by (dx, dy) without repainting anything (scrolling); each child then gets
    // WM_WINDOWPOSCHANGED.
    void MoveChildren(int dx, int dy);
    // True when this control (a form) sees its controls' keys before they do (KeyPreview).
    virtual bool WantsKeyPreview() const { return false; }
    void SetWidgetGeometry();
    bool OwnWidget() const { return FOwnWidget; }

private:
    friend class TControl;
    friend class TControlWidget;
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);
    // The grid index holds only windowless children: a windowed child's change leaves it as it
    // is, a windowless one is taken out and put back where it is now.
    void ChildChanged(TControl* c) {
        if (!c->IsWindowed()) {
            IndexRemove(c);
            IndexAdd(c);
        }
        ChildrenChanged();
    }
    TWinControl* KeyPreviewer() const; // the window that previews this control's keys, if any
    void RenumberChildren();
    void RestackWidgets();
    void RebuildIndex();
    // Keep the grid index up to date one child at a time (nothing while it is to be rebuilt).
    void IndexAdd(TControl* c);
    void IndexRemove(TControl* c);
    void UpdateTabChain();
    // Puts the child at index of the tab list in Qt's chain between its focusable neighbours in
    // the list (the rest of the chain is in order already).
    void LinkInTabChain(size_t index);
    bool DispatchMouse(TMessage& msg);
    bool DispatchDrag(TMessage& msg);
    void PaintEvent(QPaintEvent* e);
    int IndexInTabList() const;
    void UpdateMouseTargets(QPoint p);
    void ClearMouseTargets();
    void UpdateCursor(TControl* target);
    void SendDragLeave(TControl* c, const TDragMessage& from);
    void ResetDragTarget() {
        FDragControl = nullptr;
        FDragControlAlive.reset();
    }
    void WidgetDestroyed();
    void ApplyToWidget(UINT what); // CM_COLORCHANGED or CM_FONTCHANGED on a wrapped Qt widget
    void AlignControls();

    QPointer<QWidget> FWidget;
    QObject* FBridge = nullptr;
    bool FOwnWidget = false;
    HWND FHandle = 0;
    std::vector<TControl*> FControls;
    std::vector<TWinControl*> FTabList;
    QMetaObject::Connection FDestroyedConnection;
    TRect FUpdateRect;
    bool FInPaint = false;
    QImage FBuffer;
    int FTabOrder = -1;
    bool FTabStop = false;
    bool FDestroyingChildren = false;
    TControl* FMouseControl = nullptr; // bounds target
    TControl* FHitControl = nullptr;   // hit-area target
    int FCursorShown = crDefault - 1000;
    // Grid index of visible windowless children.
    bool FIndexDirty = true;
    static constexpr int kCell = 64;
    QHash<quint64, std::vector<TControl*>> FCells;
    std::vector<TControl*> FOversize;
    uint32_t FStamp = 0;
    int FAlignLevel = 0;
    bool FAnchoring = false;
    bool FTrackLeave = false;
    // The drag in progress over this control: the control it was over last (this one or a
    // windowless child), the keys and buttons of the last drag-over and its point.
    TControl* FDragControl = nullptr;
    std::weak_ptr<bool> FDragControlAlive;
    bool FDragSelfLeave = false;
    TShiftState FDragShift = 0;
    QPoint FDragPos;
    void AnchorControls();
};

// A windowed control that paints itself on its Canvas in Paint.
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TWinControl* AParent = nullptr);
    ~TCustomControl() override;
    TCanvas& Canvas() { return *FCanvas; }

protected:
    void PaintWindow(TCanvas& canvas) override;
    virtual void Paint() {}

private:
    std::unique_ptr<TCanvas> FCanvas;
};

// A windowless control with its own canvas, bound to the parent's canvas while it paints.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TWinControl* AParent = nullptr);
    ~TGraphicControl() override;
    TCanvas& Canvas() { return *FCanvas; }

protected:
    void Paint(TCanvas& dc) override;
    virtual void Paint() {}

private:
    std::unique_ptr<TCanvas> FCanvas;
};

// The QWidget of a custom-painted windowed control: every event goes through TranslateEvent.
class TControlWidget : public QWidget {
public:
    explicit TControlWidget(TWinControl* control, QWidget* parent = nullptr);
    TWinControl* Control() const { return FControl; }
    void Detach() { FControl = nullptr; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    TWinControl* FControl;
};

// The TWinControl that owns a widget, if any.
TWinControl* FindControl(const QWidget* widget);

// Paints what the parent shows under a windowed control into the canvas, at the control's
// client origin: the parent gets WM_ERASEBKGND and WM_PRINT (PRF_CLIENT | PRF_ERASEBKGND) with the
// canvas moved by the control's position. For a control that sees through to its parent.
void DrawParentBackground(TWinControl* control, TCanvas& canvas);
