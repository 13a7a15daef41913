#pragma once
// The windowless, skinned control that shows one view item. It owns no child windows: its small
// buttons are records the render draws. It lays out its option buttons in columns from its top
// right corner, shows them while the pointer is over it, routes clicks on them, starts drags of its
// item and answers what its render reads. The favorite tiles derive from it.
#include "skin/view_controls.h"
#include "ui/drag_drop.h"

#include <QSize>
#include <functional>
#include <vector>

class IClock;
class TViewItem;

// Where option buttons go on a control of the given size: in columns from the top right corner,
// the first buttons filling the rightmost column from the top down. Offsets and the button size are
// skin sizes multiplied by Scale (truncated). Empty when they do not fit (no room for one row, or
// the columns are wider than the panel).
struct TOptionButtonMetrics {
    QSize PanelOffset{2, 2};
    QSize ButtonsOffset{2, 2};
    QSize BetweenButtonsOffset{2, 2};
    QSize ButtonSize{24, 24};
};
std::vector<TRect> LayoutOptionButtons(QSize Control, int Count, double Scale,
                                       const TOptionButtonMetrics& Metrics);

class TBaseViewItemControl : public TViewItemLook {
public:
    using TImageQuery = std::function<const QImage*(int ID, int State)>;

    explicit TBaseViewItemControl(TWinControl* AParent = nullptr);
    ~TBaseViewItemControl() override;
    unsigned ItemKinds() const override { return 0; }

    TViewItem* Item = nullptr;
    TImageQuery OnGetChildImage;
    // Images of the option buttons; option buttons exist only while it is assigned.
    TImageQuery OnGetOptionImage;
    int DefScale = 16;
    // Skin sizes of the option buttons, at DefScale.
    QSize OptionsPanelOffset{2, 2};
    QSize OptionButtonsOffset{2, 2};
    QSize BetweenOptionButtonsOffset{2, 2};
    QSize OptionButtonSize{24, 24};
    bool Dragging = false; // while the start-drag event runs
    std::function<void(TBaseViewItemControl*, int OptionID)> OnOptionClick;
    std::function<void(QPoint, TBaseViewItemControl*)> OnStartDrag;
    std::function<void(TBaseViewItemControl*)> OnOpen;
    // The clock of the drag detection (the system clock when none).
    IClock* Clock = nullptr;

    bool LayoutLocked() const { return FLayoutLocked; }

    // Virtual operations, in their slot order.
    virtual void InitDefaults();
    virtual void SetLayoutLocked(bool Value);
    virtual bool IsInteractive() { return true; }
    virtual void BeforeDrag() {}
    virtual void LayoutChildren();
    virtual void ShowOptionButtons(bool Show);
    virtual void UpdateHints() {}

    void AddOptionButton(int ID, const QString& Hint);
    void AddChildButton(int ID, const QString& Hint, std::function<void(TChildControlInfo*)> OnClick);
    TChildControlInfo* FindButton(int ID) const;
    TChildControlInfo* ChildAtPoint(int X, int Y) const;
    bool PressButtonAt(int X, int Y);
    bool UpdateButtonHint(int X, int Y);
    void ReleaseButtons();
    bool ClickButtonAt(int X, int Y);
    // Arms the drag detection at a press point (client coordinates): the drag starts from the
    // move that leaves the system drag rectangle at least 200 ms after the press with a button
    // still held; a release first ends it. True when a drag started at once (never here: the
    // pointer has not moved yet).
    bool TryStartDrag(QPoint Point);
    bool DragPending() const { return FDragDetector.Active(); }
    // Brings the hint state up to the pointer's place before the option buttons are shown.
    void ProcessIdle();
    bool GetSelected() const override;
    void SetSelected(bool Value);
    double GetScaleFactor() const;
    void LayoutOptionButtons();

    // Replaced operations of the skinned control.
    void AssignSkin() override;
    void SkinAssigned() override;
    void DefaultPaint() override;
    void SetScaleValue(int32_t Value) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void Invalidate() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void DblClick() override;
    void MouseLeave() override;
    void DoExit() override;
    void WndProc(TMessage& msg) override;

protected:
    void Paint(bool FullPaint) override;

private:
    void StartDragAt(QPoint Point);
    bool FLayoutLocked = false;
    TDragDetector FDragDetector;
};
