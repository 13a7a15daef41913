#pragma once
// The skinned tab page controller: pages of tabs whose rows lie along the bottom edge (the top one
// when mirrored vertically), each tab carrying its content in a scroll box placed above the rows.
// It lays the rows out itself (several rows, captions shortened to fit, mirrored), switches tabs
// with the mouse, the arrow keys and a foreign drag held over a tab for 200 ms, and reorders tabs
// dragged within itself. A render named by the skin element draws it; without one a plain
// painting is used.
#include "common/proptree/skin_properties.h"
#include "skin/skin_controls.h"
#include "ui/scroll_box.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IClock;
class QMimeData;
class TDropTarget;
class TTimer;
class TSkinPage;
class TSkinPageController;

struct TContainerScrollBarSettings {
    bool Visible = true;
    int16_t Increment = 8;
    bool Smooth = false;
    bool Tracking = true;
    bool operator==(const TContainerScrollBarSettings&) const = default;
};

// The scroll box of a tab: no border, its own colour, never scrolling a focused child into view.
class TContainer : public TScrollBox {
public:
    explicit TContainer(TSkinPageController* AController);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetEnabled(bool v) override; // also each direct child
    void ApplyScrollBars(const TContainerScrollBarSettings& Horz, const TContainerScrollBarSettings& Vert);
    void WndProc(TMessage& msg) override;

private:
    TSkinPageController* FController;
};

class TSkinTab {
public:
    TSkinTab(TSkinPage* APage, const QString& ACaption);
    ~TSkinTab();
    TContainer* Container() const { return FContainer; }
    // Places the container at the rectangle's top-left corner with its width and height.
    void SetBounds(const TRect& R);

    TRect Rect;      // drawn
    TRect ClickRect; // hit
    int Row = 0;
    bool Active = false;
    bool Enabled = true;
    bool Hot = false;
    QString Caption;
    QString ShownCaption; // as the layout shortened it

private:
    TContainer* FContainer;
};

struct TSkinTabRow {
    TRect Rect; // the border strip above the row
    bool Active = false;
};

class TSkinPage {
public:
    explicit TSkinPage(TSkinPageController* AController);
    ~TSkinPage();
    TSkinPageController* Controller() const { return FController; }
    int TabCount() const { return int(FTabs.size()); }
    TSkinTab* GetTab(int Index) const;
    int ActiveTabIndex() const;
    TSkinTab* ActiveTab() const;
    int ActiveTabRow() const;
    TSkinTab* AddTab(const QString& Caption);
    void DeleteTab(int Index);
    void SetActiveTab(int Index);
    void SelectLastTab();
    void SelectNextTab();
    void SelectPrevTab();
    void SetColor(TColor Value);
    void SetHorzScrollBar(const TContainerScrollBarSettings& Value);
    void SetVertScrollBar(const TContainerScrollBarSettings& Value);
    // Takes the tab at From out of the list and puts it at To (neither freed nor activated).
    void MoveTab(int From, int To);

    bool Active = false;
    TRect ContentRect;
    TRect TabsRect;
    std::vector<TSkinTabRow> Rows; // bottom row first
    TColor Color = clBtnFace;
    TContainerScrollBarSettings HorzScrollBar, VertScrollBar;

private:
    TSkinPageController* FController;
    std::vector<std::unique_ptr<TSkinTab>> FTabs;
};

class TSkinPageController : public TSkinCustomControl {
public:
    explicit TSkinPageController(TWinControl* AParent = nullptr);
    ~TSkinPageController() override;

    bool Ready() const { return FReady; }
    int PageCount() const { return int(FPages.size()); }
    TSkinPage* GetPage(int Index) const;
    int ActivePageIndex() const;
    TSkinPage* ActivePage() const;
    TSkinPage* AddPage();
    void DeletePage(int Index);
    void SetActivePage(int Index, bool SelectFirstTab);
    // Kind 0 horizontal, 1 vertical.
    void SetContainerScrollBar(int Kind, bool Smooth);
    void SetContainerColor(TColor Value);
    TColor ContainerColor() const { return FContainerColor; }
    const TContainerScrollBarSettings& HorzScrollBarSettings() const { return FHorz; }
    const TContainerScrollBarSettings& VertScrollBarSettings() const { return FVert; }
    int TabAtPoint(int X, int Y) const;
    int NearestTabAt(int X, int Y) const;
    void SelectNextTab();
    void SelectPrevTab();
    TRect GetShortcutRect() const { return FShortcutBounds; }
    void LayoutTabs();
    double ScaleFactor() const;

    QString ShortcutText;
    bool KeyboardCue() const { return FKeyboardCue; }
    int HoverTabIndex() const { return FHoverTabIndex; }
    int DragTabIndex() const { return FDragTabIndex; }
    int DropIndex() const { return FDropIndex; }
    TRect DropPlaceRect() const { return FDropPlaceRect; }
    TRect DropPlace(int DragIndex, int TargetIndex) const;

    // The layout settings, in design units (before scaling).
    struct TSettings {
        int DefScale = 16;
        QSize IndentContainer{2, 2}, IndentTabs{2, 2};
        int TabsRightMargin = 2, ActiveRowHeight = 24, InactiveRowHeight = 24;
        int ActiveBorderHeight = 5, InactiveBorderHeight = 5, DropPlaceWidth = 2, ShortcutXOffset = 24;
        TRect ActiveTabRect{0, 0, 0, 0}, InactiveTabRect{-2, -2, -2, 0};
        TRect ActiveTabClickRect{0, 0, 0, 0}, InactiveTabClickRect{-2, -2, -2, 0};
        TRect ActiveTextRect{4, 2, 4, 2}, InactiveTextRect{4, 2, 4, 2};
        TRect ShortcutRect{0, 0, 0, 0};
        QStringList SelTabFontStyle;
    };
    const TSettings& Settings() const { return FSettings; }

    std::function<void(int PageIndex, int TabIndex)> OnPageChange;
    std::function<void(int PageIndex, int TabIndex)> OnTabLeave;
    std::function<void(int PageIndex, int OldIndex, int NewIndex)> OnTabMove;

    // How a caption is measured (the canvas with the tab font when unset; a failed measurement,
    // an invalid size, counts as 60 x 14).
    std::function<QSize(const QString&)> TextMeasurer;
    // Runs a tab drag with the data offered (StartDrag when unset).
    std::function<Qt::DropAction(QMimeData*)> DragRunner;
    // The clock of the hover switch and of drag detection (the system clock when none).
    void SetClock(IClock* Clock);

    // The drop target's events, in client coordinates.
    void DragEnter(const QMimeData* Data, QPoint P, Qt::DropAction& Effect);
    void DragOver(const QMimeData* Data, QPoint P, Qt::DropAction& Effect);
    void DragLeave();
    void Drop(const QMimeData* Data, QPoint P, Qt::DropAction& Effect);
    // The tab drag record: the tab's index, this controller and this process, 12 bytes.
    QByteArray TabRecord(int TabIndex) const;
    // Starts dragging a tab of the active page (the mouse does it after a press on a tab).
    void StartTabDrag(int TabIndex);

    void AssignSkin() override;
    void SkinAssigned() override;
    void DefaultPaint() override;
    void SetScaleValue(int32_t Value) override;
    void SetMirror(uint8_t Value) override;
    void WndProc(TMessage& msg) override;

protected:
    virtual void DoPageChange(int PageIndex, int TabIndex);
    virtual void DoTabLeave(int PageIndex, int TabIndex);
    virtual void DoTabMove(int PageIndex, int OldIndex, int NewIndex);
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    // Takes the highlight off the tab under the pointer (the pointer left the control).
    void ClearHotTab();
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    friend class TSkinPage;
    friend class TContainer;
    QSize Measure(const QString& Text);
    // The dragged record's tab index when it is a whole record of this controller in this process.
    std::optional<int> OwnTabRecord(const QMimeData* Data) const;
    void TabSwitchTimer();
    void ResetDrag();
    qint64 Now() const;
    bool FReady = false;
    std::vector<std::unique_ptr<TSkinPage>> FPages;
    TSettings FSettings;
    TColor FContainerColor = clBtnFace;
    TContainerScrollBarSettings FHorz, FVert;
    TRect FShortcutBounds;
    bool FKeyboardCue = false;
    bool FFocusingByMouse = false;
    int FHoverTabIndex = -1;
    int FDragTabIndex = -1;
    int FDropIndex = -1;
    TRect FDropPlaceRect;
    int FDropPlaceWidth = 2;
    QPoint FLastDragPoint;
    uint32_t FId;
    IClock* FClock = nullptr;
    std::unique_ptr<TTimer> FTimer;
    std::unique_ptr<TDropTarget> FDropTarget;
    bool FPressed = false;
    int FPressedTab = -1;
    QPoint FPressPoint;
    qint64 FPressTime = 0;
};
