#include "skin/context_menu.h"

#include <QMenu>
#include <memory>

void TContextMenu::AddItem(const QString& Caption, int Tag) {
    TMenuItem* item = FMenu.Items().Add(Caption, [this](TMenuItem* chosen) { FResult = int(chosen->Tag); });
    item->Tag = Tag;
}

void TContextMenu::AddSeparator() {
    FMenu.Items().Add(QStringLiteral("-"));
}

int TContextMenu::Popup(const QPoint& Point) {
    FResult = 0;
    if (FMenu.Items().Count() == 0)
        return 0;
    // The chosen action's handler runs inside exec, before it returns.
    std::unique_ptr<QMenu> menu(FMenu.BuildMenu());
    FShown = menu.get();
    menu->exec(Point);
    FShown = nullptr;
    return FResult;
}
