#pragma once
// The scroll box: a windowed control whose children extend past its client area. Its range comes
// from its children; scrolling moves the children (their Left/Top are in scrolled coordinates, as
// the class library keeps them) and draws each of them once at its new place. Scroll messages
// (WM_HSCROLL / WM_VSCROLL with the SB_* codes) move it the way a Windows scroll bar does.
#include "ui/controls.h"

class QScrollBar;
class TScrollBox;

enum TScrollBarKind { sbHorizontal, sbVertical };

// One scroll bar of a scroll box: position, range and line increment in pixels.
class TControlScrollBar {
public:
    TControlScrollBar(TScrollBox* box, TScrollBarKind kind) : FBox(box), FKind(kind) {}
    TScrollBarKind Kind() const { return FKind; }

    int Position() const { return FPosition; }
    void SetPosition(int v); // clamped to 0 .. Range - the client extent; moves the children
    int Range() const;       // extent of the content: the farthest child edge in unscrolled coordinates
    // Pixels of the client area this bar scrolls over (width or height of the client rectangle).
    int ClientExtent() const;
    int MaxPosition() const;
    bool IsScrollBarVisible() const; // Visible and the content does not fit

    int Increment() const; // one line; with Smooth a tenth of the page
    void SetIncrement(int v) { FIncrement = std::max(1, v); }
    int PageIncrement() const; // one page: the client extent less one line, at least one line
    bool Visible = true;
    bool Smooth = false;  // the line increment follows the page size
    bool Tracking = true; // dragging the thumb scrolls at once (else on release)

    // Handles one scroll code (SB_*); pos is the thumb position of SB_THUMBTRACK / SB_THUMBPOSITION.
    void ScrollMessage(int code, int pos);

private:
    friend class TScrollBox;
    TScrollBox* FBox;
    TScrollBarKind FKind;
    int FPosition = 0;
    int FIncrement = 8;
};

class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TWinControl* AParent = nullptr);
    ~TScrollBox() override;

    TControlScrollBar& HorzScrollBar() { return FHorz; }
    TControlScrollBar& VertScrollBar() { return FVert; }
    TRect ClientRect() const override; // without the shown scroll bars

    // Moves every child by (dx, dy); the client area is drawn again with them in their new places.
    void ScrollBy(int dx, int dy);
    // Scrolls so that the child is fully visible (its top-left corner when it is larger).
    void ScrollInView(TControl* c);
    // Recomputes the range and the scroll bars now (they follow the children by themselves).
    void UpdateScrollBars();

    std::function<void(TScrollBox*)> OnScroll; // after a scroll message changed a position
    void WndProc(TMessage& msg) override;

    // The Qt scroll bar widgets (for tests and styling); hidden while their bar is not needed.
    QScrollBar* HorzScrollBarWidget() const { return FHorzBar; }
    QScrollBar* VertScrollBarWidget() const { return FVertBar; }

protected:
    void ChildrenChanged() override;
    void Resize() override;
    void PaintWindow(TCanvas& canvas) override;

private:
    friend class TControlScrollBar;
    void SetPositions(int x, int y);
    void PlaceScrollBars();
    void ScheduleUpdate();
    void BarValueChanged(TScrollBarKind kind, int value);
    TControlScrollBar FHorz{this, sbHorizontal};
    TControlScrollBar FVert{this, sbVertical};
    QScrollBar* FHorzBar = nullptr;
    QScrollBar* FVertBar = nullptr;
    mutable int FRangeX = 0, FRangeY = 0;
    mutable bool FRangeDirty = true;
    bool FUpdatePending = false;
    bool FSettingBars = false;
    bool FScrolling = false;
    bool FShowHorz = false, FShowVert = false;
    int FPendingThumb = -1; // the full thumb position while a bar's own move is handled
    void CalcRange() const;
};
