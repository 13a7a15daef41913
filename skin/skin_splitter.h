#pragma once
// The skinned splitter: a windowless bar aligned against a neighbour that a drag resizes through
// the parent's Align layout, and that a quick click collapses to MinSize and restores again.
#include "common/proptree/skin_properties.h"
#include "skin/skin_controls.h"

#include <functional>
#include <memory>

class IClock;
class QObject;
class QWidget;

enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

class TSkinSplitter : public TSkinGraphicControlWE {
public:
    explicit TSkinSplitter(TWinControl* AParent = nullptr);
    ~TSkinSplitter() override;

    bool AutoSnap = true;
    int MinSize = 30;
    TResizeStyle ResizeStyle = rsPattern;
    // Asked before each size a drag reaches: may change the size or refuse it (Accept false).
    std::function<void(TObject*, int&, bool&)> OnCanResize;
    std::function<void(TObject*)> OnMoved;

    bool Minimized() const { return FMinimized; }
    int RestoreSize() const { return FRestoreSize; }
    // The neighbour collapses to MinSize (only when it is larger), or comes back to the size it
    // had (only when it is at most MinSize). Nothing without a neighbour.
    void Minimize();
    void Restore();

    // The alignment also picks the cursor: a vertical split for top and bottom, else horizontal.
    void SetAlign(TAlign Value);
    // The clock that times a click after a press (the system clock when none is set).
    void SetClock(IClock* Clock) { FClock = Clock; }

    // The first visible, enabled control of the parent just outside the aligned side.
    TControl* FindControl() const;
    bool Dragging() const { return FControl != nullptr; }
    bool LineVisible() const { return FLineVisible; }
    int MaxSize() const { return FMaxSize; }
    int NewSize() const { return FNewSize; }
    int Split() const { return FSplit; }
    // Ends a drag (Esc does it); OnMoved is raised in every case.
    virtual void StopSizing();

    void SkinAssigned() override;
    void DefaultPaint() override;

protected:
    virtual bool CanResize(int& NewSize);
    virtual bool DoCanResize(int& NewSize);
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Click() override;

private:
    class TEscapeFilter;
    qint64 Now() const;
    bool Horizontal() const { return Align() == alLeft || Align() == alRight; }
    int SizeOf(const TControl* c) const;
    void CalcSplitSize(int X, int Y, int& NewSize, int& Split) const;
    void UpdateControlSize();
    void ApplySize(TControl* Control);
    void DrawLine();
    void ReleaseLine();
    TControl* FControl = nullptr;
    std::weak_ptr<bool> FControlAlive;
    QPoint FDownPos;
    qint64 FDownTick = -1000000;
    bool FLineVisible = false;
    int FMaxSize = 0;
    int FNewSize = 0;
    int FOldSize = -1;
    int FSplit = 0;
    bool FMinimized = false;
    int FRestoreSize = 180;
    IClock* FClock = nullptr;
    std::unique_ptr<QWidget> FLine;
    std::unique_ptr<TEscapeFilter> FEscape;
};
