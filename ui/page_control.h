#pragma once
// A page control: tabs along the top and one page (a tab sheet) shown below them. A sheet whose
// TabVisible is false has no tab but can still be the active page, so a wizard hides all tabs
// and moves between pages from its buttons.
#include "ui/controls.h"

class QTabBar;
class TPageControl;

class TTabSheet : public TCustomControl {
public:
    // With a page control as parent the sheet becomes its last page.
    explicit TTabSheet(TWinControl* AParent = nullptr);
    ~TTabSheet() override;
    TPageControl* PageControl() const { return FPageControl; }
    void SetParent(TWinControl* AParent) override;
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool v);
    int PageIndex() const;

private:
    friend class TPageControl;
    TPageControl* FPageControl = nullptr;
    QString FCaption;
    bool FTabVisible = true;
};

class TPageControl : public TCustomControl {
public:
    explicit TPageControl(TWinControl* AParent = nullptr);
    ~TPageControl() override;

    int PageCount() const { return static_cast<int>(FPages.size()); }
    TTabSheet* Pages(int index) const;
    TTabSheet* ActivePage() const { return FActivePage; }
    void SetActivePage(TTabSheet* page); // a sheet of this control, or none
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);
    // Selects the next (or previous) page, wrapping; with tabsOnly, only pages that show a tab.
    void SelectNextPage(bool forward, bool tabsOnly = true);
    TRect DisplayRect() const; // where the pages lie: the client area below the tabs
    QTabBar* TabBar() const { return FTabBar; }

    std::function<void(TPageControl*, bool& allowChange)> OnChanging;
    std::function<void(TPageControl*)> OnChange;

    // Owner-drawn tabs: with OwnerDraw set and OnDrawTab given, the tab bar draws each tab's frame
    // and OnDrawTab paints the tab's inside on the canvas it is given (the tab bar's coordinates).
    bool OwnerDraw() const { return FOwnerDraw; }
    void SetOwnerDraw(bool v);
    std::function<void(TPageControl*, TCanvas& canvas, int tabIndex, const TRect& rect, bool active)>
        OnDrawTab;

protected:
    void Resize() override;

private:
    friend class TTabSheet;
    void InsertPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void UpdateTabs();
    void PlacePages();
    void TabClicked(int tabIndex);
    std::vector<TTabSheet*> FPages;
    TTabSheet* FActivePage = nullptr;
    QTabBar* FTabBar = nullptr;
    bool FUpdatingTabs = false;
    bool FOwnerDraw = false;
};
