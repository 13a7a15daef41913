// Focus and tab order of windowed controls.
#include "ui/controls.h"

#include <QApplication>
#include <algorithm>

// ---- focus and tab order

int TWinControl::IndexInTabList() const {
    if (!FParent)
        return -1;
    const auto& v = FParent->FTabList;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

int TWinControl::TabOrder() const {
    return IndexInTabList();
}

void TWinControl::SetTabOrder(int v) {
    if (!FParent)
        return;
    auto& list = FParent->FTabList;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end())
        return;
    list.erase(it);
    v = std::clamp(v, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + v, this);
    FParent->UpdateTabChain();
}

void TWinControl::SetTabStop(bool v) {
    FTabStop = v;
    if (FWidget) {
        if (FOwnWidget)
            FWidget->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus);
        else
            FWidget->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (FParent) {
        // Only this control's place in the chain changes; it is mostly among the last ones made.
        const auto& list = FParent->FTabList;
        const auto it = std::find(list.rbegin(), list.rend(), this);
        if (it != list.rend())
            FParent->LinkInTabChain(size_t(list.rend() - it) - 1);
    }
}

void TWinControl::LinkInTabChain(size_t index) {
    if (index >= FTabList.size())
        return;
    const auto focusable = [](QWidget* w) { return w && w->focusPolicy() != Qt::NoFocus; };
    QWidget* w = FTabList[index]->Widget();
    QWidget* next = nullptr;
    for (size_t i = index + 1; i < FTabList.size() && !next; ++i)
        if (focusable(FTabList[i]->Widget()))
            next = FTabList[i]->Widget();
    if (!focusable(w) && !next)
        return; // the last one, outside the chain: nothing to link
    QWidget* prev = nullptr;
    for (size_t i = index; i-- > 0 && !prev;)
        if (focusable(FTabList[i]->Widget()))
            prev = FTabList[i]->Widget();
    if (focusable(w)) {
        if (prev)
            QWidget::setTabOrder(prev, w);
        prev = w;
    }
    if (prev && next)
        QWidget::setTabOrder(prev, next);
}

void TWinControl::UpdateTabChain() {
    // Tab and Backtab are resolved by SelectNext from the tab lists; Qt's own chain is kept in
    // the same order for widgets that navigate by themselves.
    QWidget* prev = nullptr;
    for (TWinControl* c : FTabList) {
        QWidget* w = c->Widget();
        if (!w || w->focusPolicy() == Qt::NoFocus)
            continue;
        if (prev)
            QWidget::setTabOrder(prev, w);
        prev = w;
    }
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) {
    for (TWinControl* c : FTabList) {
        if (c->TabStop() && c->CanFocus())
            list.push_back(c);
        c->GetTabOrderList(list);
    }
}

bool TWinControl::SelectNext(bool forward) {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty())
        return false;
    TWinControl* current = nullptr;
    for (QWidget* w = QApplication::focusWidget(); w && !current; w = w->parentWidget())
        current = FindControl(w);
    auto it = std::find(list.begin(), list.end(), current);
    size_t index;
    if (it == list.end())
        index = forward ? 0 : list.size() - 1;
    else if (forward)
        index = (size_t(it - list.begin()) + 1) % list.size();
    else
        index = (size_t(it - list.begin()) + list.size() - 1) % list.size();
    list[index]->Widget()->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool TWinControl::Focused() const {
    return FWidget && FWidget->hasFocus();
}

bool TWinControl::CanFocus() const {
    if (!FWidget)
        return false;
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

void TWinControl::SetFocus() {
    if (FWidget && CanFocus())
        FWidget->setFocus(Qt::OtherFocusReason);
}
