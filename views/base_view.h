#pragma once
// The scrollable item view: its items (rectangles in content coordinates, each with an identifier
// and, once shown, a control), the scroll box that holds the controls, and the background loader
// that reads a fresh item list on a worker thread and hands it to the main thread.
#include "platform/guid.h"
#include "ui/scroll_box.h"

#include <QString>
#include <memory>

class TViewItems;
class TBaseView;

// One item of a view.
class TViewItem {
public:
    explicit TViewItem(TViewItems* AOwner = nullptr) : Owner(AOwner) {}
    virtual ~TViewItem(); // detaches the control from its parent and frees it
    TViewItem(const TViewItem&) = delete;
    TViewItem& operator=(const TViewItem&) = delete;

    // Copies the ID, the rectangle, Caption and Tag (neither the control nor Selected).
    virtual void Assign(const TViewItem& Source);

    TViewItems* Owner = nullptr;
    TGUID ID;
    int Left = 0, Top = 0, Width = 0, Height = 0; // content coordinates (scroll position 0,0)
    int Tag = 0;
    QString Caption;
    bool Selected = false; // set by a control whose drag starts; read and cleared by the drag code

    TRect BoundsRect() const { return Bounds(Left, Top, Width, Height); }
    // The control that shows the item, owned by the item; none while it is not shown. A control
    // freed elsewhere (its parent went first) reads as none.
    TControl* Control() const { return FControlAlive.expired() ? nullptr : FControl; }
    // Takes ownership of the control (frees the one held before).
    void SetControl(TControl* AControl);

private:
    TControl* FControl = nullptr;
    std::weak_ptr<bool> FControlAlive;
};

// The scroll box of a view: item controls are its children. It keeps the rectangle its last paint
// had to repaint, so that item controls outside it skip their drawing.
class TScroller : public TScrollBox {
public:
    explicit TScroller(TWinControl* AParent = nullptr);
    // OnScroll (of the scroll box) follows every scroll message that moved a position.
    TRect UpdateRect() const { return FUpdateRect; }

protected:
    void PaintWindow(TCanvas& canvas) override;

private:
    TRect FUpdateRect;
};
