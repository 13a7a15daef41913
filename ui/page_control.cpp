#include "ui/page_control.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <algorithm>

namespace {

// The tab bar of a page control: the style's tabs, or owner-drawn ones when the control asks for it.
class TPageTabBar : public QTabBar {
public:
    TPageTabBar(QWidget* parent, std::function<bool(QPainter&)> ownerPaint)
        : QTabBar(parent), FOwnerPaint(std::move(ownerPaint)) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        if (!FOwnerPaint(p)) {
            p.end();
            QTabBar::paintEvent(event);
        }
    }

private:
    std::function<bool(QPainter&)> FOwnerPaint;
};

} // namespace

// ---- TTabSheet

TTabSheet::TTabSheet(TWinControl* AParent) : TCustomControl(nullptr) {
    ControlStyle |= csAcceptsControls;
    SetVisible(false);
    if (AParent)
        SetParent(AParent);
}

TTabSheet::~TTabSheet() {
    if (FPageControl)
        FPageControl->RemovePage(this);
}

void TTabSheet::SetParent(TWinControl* AParent) {
    if (FPageControl && AParent != FPageControl) {
        FPageControl->RemovePage(this);
        FPageControl = nullptr;
    }
    TCustomControl::SetParent(AParent);
    if (auto* pc = dynamic_cast<TPageControl*>(AParent); pc && pc != FPageControl) {
        FPageControl = pc;
        pc->InsertPage(this);
    }
}

void TTabSheet::SetCaption(const QString& v) {
    FCaption = v;
    if (FPageControl)
        FPageControl->UpdateTabs();
}

void TTabSheet::SetTabVisible(bool v) {
    if (v == FTabVisible)
        return;
    FTabVisible = v;
    if (FPageControl) {
        FPageControl->UpdateTabs();
        FPageControl->PlacePages();
    }
}

int TTabSheet::PageIndex() const {
    if (!FPageControl)
        return -1;
    const auto& v = FPageControl->FPages;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : int(it - v.begin());
}

// ---- TPageControl

TPageControl::TPageControl(TWinControl* AParent) : TCustomControl(nullptr) {
    ControlStyle |= csAcceptsControls;
    FTabBar = new TPageTabBar(Widget(), [this](QPainter& painter) {
        if (!FOwnerDraw || !OnDrawTab)
            return false;
        // The frames come from the style; the inside of each tab is the owner's.
        QImage image(FTabBar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter shapes(&image);
            for (int i = 0; i < FTabBar->count(); ++i) {
                QStyleOptionTab option;
                option.initFrom(FTabBar);
                option.rect = FTabBar->tabRect(i);
                option.shape = FTabBar->shape();
                option.text = FTabBar->tabText(i);
                if (i == FTabBar->currentIndex())
                    option.state |= QStyle::State_Selected;
                FTabBar->style()->drawControl(QStyle::CE_TabBarTabShape, &option, &shapes, FTabBar);
            }
        }
        TCanvas canvas(&image);
        for (int i = 0; i < FTabBar->count(); ++i) {
            const QRect r = FTabBar->tabRect(i).adjusted(2, 2, -2, -1);
            canvas.Save();
            OnDrawTab(this, canvas, i, TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1),
                      i == FTabBar->currentIndex());
            canvas.Restore();
        }
        canvas.EndPaint();
        painter.drawImage(0, 0, image);
        return true;
    });
    FTabBar->setDrawBase(true);
    FTabBar->setExpanding(false);
    QObject::connect(FTabBar, &QTabBar::tabBarClicked, FTabBar, [this](int index) { TabClicked(index); });
    SetBounds(0, 0, 289, 193);
    SetTabStop(true);
    if (AParent)
        SetParent(AParent);
}

TPageControl::~TPageControl() {
    // The sheets are children and are freed with the control; they need not unregister one by one.
    for (TTabSheet* p : FPages)
        p->FPageControl = nullptr;
    FPages.clear();
    FActivePage = nullptr;
}

TTabSheet* TPageControl::Pages(int index) const {
    return index >= 0 && index < PageCount() ? FPages[size_t(index)] : nullptr;
}

void TPageControl::SetOwnerDraw(bool v) {
    if (FOwnerDraw == v)
        return;
    FOwnerDraw = v;
    if (FTabBar)
        FTabBar->update();
}

int TPageControl::ActivePageIndex() const {
    return FActivePage ? FActivePage->PageIndex() : -1;
}

void TPageControl::SetActivePageIndex(int index) {
    SetActivePage(Pages(index));
}

void TPageControl::SetActivePage(TTabSheet* page) {
    if (page && page->FPageControl != this)
        return;
    if (page == FActivePage)
        return;
    FActivePage = page;
    PlacePages();
    UpdateTabs();
    if (OnChange)
        OnChange(this);
}

void TPageControl::SelectNextPage(bool forward, bool tabsOnly) {
    const int n = PageCount();
    if (n == 0)
        return;
    int i = ActivePageIndex();
    for (int step = 0; step < n; ++step) {
        i = forward ? (i + 1) % n : (i <= 0 ? n - 1 : i - 1);
        TTabSheet* p = FPages[size_t(i)];
        if (!tabsOnly || p->TabVisible()) {
            bool allow = true;
            if (OnChanging)
                OnChanging(this, allow);
            if (allow)
                SetActivePage(p);
            return;
        }
    }
}

TRect TPageControl::DisplayRect() const {
    const TRect c = ClientRect();
    const int top = FTabBar && FTabBar->count() > 0 ? FTabBar->sizeHint().height() : 0;
    return TRect(c.Left, c.Top + top, c.Right, std::max(c.Top + top, c.Bottom));
}

void TPageControl::Resize() {
    PlacePages();
    TCustomControl::Resize();
}

void TPageControl::InsertPage(TTabSheet* page) {
    FPages.push_back(page);
    UpdateTabs();
    if (!FActivePage)
        SetActivePage(page);
    else
        PlacePages();
}

void TPageControl::RemovePage(TTabSheet* page) {
    auto it = std::find(FPages.begin(), FPages.end(), page);
    if (it == FPages.end())
        return;
    const int index = int(it - FPages.begin());
    FPages.erase(it);
    page->FPageControl = nullptr;
    if (FActivePage == page) {
        FActivePage = nullptr;
        SetActivePage(Pages(std::min(index, PageCount() - 1)));
    }
    UpdateTabs();
}

void TPageControl::UpdateTabs() {
    if (!FTabBar)
        return;
    FUpdatingTabs = true;
    while (FTabBar->count() > 0)
        FTabBar->removeTab(0);
    for (TTabSheet* p : FPages) {
        if (!p->TabVisible())
            continue;
        const int t = FTabBar->addTab(p->Caption());
        FTabBar->setTabData(t, QVariant::fromValue<void*>(p));
        if (p == FActivePage)
            FTabBar->setCurrentIndex(t);
    }
    FTabBar->setVisible(FTabBar->count() > 0);
    FTabBar->setGeometry(0, 0, Width(), FTabBar->count() > 0 ? FTabBar->sizeHint().height() : 0);
    FUpdatingTabs = false;
}

void TPageControl::PlacePages() {
    const TRect r = DisplayRect();
    for (TTabSheet* p : FPages) {
        p->SetBounds(r.Left, r.Top, r.Width(), r.Height());
        p->SetVisible(p == FActivePage);
    }
}

void TPageControl::TabClicked(int tabIndex) {
    if (FUpdatingTabs || tabIndex < 0)
        return;
    auto* page = static_cast<TTabSheet*>(FTabBar->tabData(tabIndex).value<void*>());
    if (!page || page == FActivePage)
        return;
    bool allow = true;
    if (OnChanging)
        OnChanging(this, allow);
    if (allow)
        SetActivePage(page);
    else
        UpdateTabs(); // the bar shows the page that stays
}
