#include "ui/menus.h"

#include "common/base/logger.h"
#include "ui/controls.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>

TMenuItem::TMenuItem(const QString& caption, std::function<void(TMenuItem*)> onClick)
    : Caption(caption), OnClick(std::move(onClick)) {}

TMenuItem* TMenuItem::Add(std::unique_ptr<TMenuItem> item) {
    item->FParent = this;
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

TMenuItem* TMenuItem::Add(const QString& caption, std::function<void(TMenuItem*)> onClick) {
    return Add(std::make_unique<TMenuItem>(caption, std::move(onClick)));
}

void TMenuItem::Click() {
    if (!Enabled)
        return;
    try {
        if (OnClick)
            OnClick(this);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMenuItem.Click"), QString::fromLocal8Bit(e.what()));
    }
}

TPopupMenu::TPopupMenu() = default;
TPopupMenu::~TPopupMenu() = default;

namespace {
void Fill(QMenu* menu, TMenuItem& parent, TMenuItem** chosen, TMenuClick when) {
    // Radio items next to each other form one group: drawn with radio marks, one of them chosen.
    QActionGroup* group = nullptr;
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        if (!item->Visible)
            continue;
        if (!item->RadioItem || item->IsLine() || item->Count() > 0)
            group = nullptr;
        if (item->IsLine()) {
            menu->addSeparator();
            continue;
        }
        if (item->Count() > 0) {
            QMenu* sub = menu->addMenu(item->Caption);
            sub->setEnabled(item->Enabled);
            Fill(sub, *item, chosen, when);
            continue;
        }
        QAction* a = menu->addAction(item->Caption);
        a->setEnabled(item->Enabled);
        a->setCheckable(item->Checked || item->RadioItem);
        a->setChecked(item->Checked);
        if (item->RadioItem) {
            if (!group) {
                group = new QActionGroup(menu);
                group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            }
            group->addAction(a);
        }
        a->setShortcut(item->ShortCut);
        if (!item->Hint.isEmpty()) {
            a->setToolTip(item->Hint);
            menu->setToolTipsVisible(true);
        }
        if (item->Default) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
        }
        QObject::connect(a, &QAction::triggered, [item, chosen, when] {
            *chosen = item;
            if (when == TMenuClick::Inside) {
                item->Click();
                return;
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [item, alive = item->Alive()] {
                    if (!alive.expired())
                        item->Click();
                },
                Qt::QueuedConnection);
        });
    }
}
} // namespace

QMenu* TPopupMenu::BuildMenu(QWidget* parent, TMenuClick When) {
    if (OnPopup)
        OnPopup(this);
    auto* menu = new QMenu(parent);
    Fill(menu, FItems, &FLastChosen, When);
    return menu;
}

void TPopupMenu::Popup(int X, int Y) {
    FLastChosen = nullptr;
    std::unique_ptr<QMenu> menu(BuildMenu());
    CancelHint(); // a hint shown before would stand over the menu
    menu->exec(QPoint(X, Y));
}
