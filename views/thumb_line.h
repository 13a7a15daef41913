#pragma once
// A separator line of the stack: a thin skinned control ("ThumbnailLineRender" draws it) that owns
// its line favorite (TFavLine), follows the modify notices of that line, can be dragged to another
// place in the stack (the drag carries "LineDragFormat") and deletes its line from its context menu
// without asking. Lines are created by the stack ("Insert Line"), never by this control; a deleted
// line leaves the stack through the remove notice its deletion posts.
//
// Main thread only.
#include "core/fav_entity.h"
#include "skin/view_controls.h"
#include "ui/drag_drop.h"

#include <QElapsedTimer>
#include <functional>
#include <memory>

class TEntityListenerEntityID;
class TEntityMessage;

// Turns a press on a windowed control into a drag: armed by the press, it answers true once for the
// move that leaves the system drag rectangle at least 200 ms after the press with a button held.
class TPressDragStarter {
public:
    void Press(QPoint Point);
    bool Move(QPoint Point, bool ButtonHeld);
    void Release() { FDetector.Cancel(); }
    bool Armed() const { return FDetector.Active(); }
    QPoint PressPoint() const { return FDetector.PressPoint(); }

private:
    TDragDetector FDetector;
    QElapsedTimer FClock;
};

class TThumbLine : public TThumbLineLook {
public:
    // Starts with a placeholder line under a new ID until SetLineID.
    explicit TThumbLine(TWinControl* AParent = nullptr);
    ~TThumbLine() override;

    // Shows the live line with this ID. When none is found (or the ID names another kind of
    // favorite) the control keeps the line it has and goes on following it.
    void SetLineID(const TGUID& ID);
    TGUID GetID() const { return FLine->ID(); }
    TGUID GetParentID() const { return FLine->ParentID(); }
    int GetSortOrder() const { return FLine->SortOrderNum(); }
    const TFavLine& Line() const { return *FLine; }
    // True while the control follows its line's notices.
    bool Listening() const { return FListener != nullptr; }

    // Soft-deletes the line through the favorites controller; its remove notice then takes the
    // control out of every stack.
    bool DeleteLine();
    // The drag of the line from Start (client coordinates). The drag is a nested loop: the control
    // may be freed before it returns.
    void RunDrag(QPoint Start);

    // The line was reloaded after a modify notice (its place in the stack may have changed).
    std::function<void(TObject* Sender)> OnChanged;

    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void WndProc(TMessage& msg) override;

private:
    void EntityChanged(TEntityMessage* Message);
    void ContextMenu(QPoint ScreenPoint);
    std::unique_ptr<TEntityListenerEntityID> MakeListener(const TGUID& ID);

    std::unique_ptr<TFavLine> FLine;
    std::unique_ptr<TEntityListenerEntityID> FListener;
    TPressDragStarter FDrag;
};
