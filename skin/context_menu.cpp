#include "skin/context_menu.h"

#include "ui/controls.h"

#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace {

// Closes a shown menu when a widget hides (also when a window it lies in hides or closes) or
// goes. The menu is closed, never freed here: its loop may have handlers on the stack, and Popup
// frees it once the loop has returned.
class TCloseWithWidget : public QObject {
public:
    TCloseWithWidget(QWidget* Widget, QMenu* Menu) : FWidget(Widget), FMenu(Menu) {
        FWidget->installEventFilter(this);
        QObject::connect(FWidget, &QObject::destroyed, this, [this] { CloseMenu(); });
    }
    ~TCloseWithWidget() override {
        if (FWidget)
            FWidget->removeEventFilter(this);
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == FWidget && (Event->type() == QEvent::Hide || Event->type() == QEvent::Close))
            CloseMenu();
        return false;
    }

private:
    void CloseMenu() {
        if (FMenu && FMenu->isVisible())
            FMenu->close();
    }
    QPointer<QWidget> FWidget;
    QPointer<QMenu> FMenu;
};

// The widget a control is drawn in: its own, or its parent's for a windowless control. A window
// that hides hides this widget too, so watching it sees the window go.
QWidget* WidgetOf(TControl* Control) {
    TWinControl* windowed = Control->IsWindowed() ? static_cast<TWinControl*>(Control) : Control->Parent();
    return windowed ? windowed->Widget() : nullptr;
}

} // namespace

void TContextMenu::AddItem(const QString& Caption, int Tag) {
    TMenuItem* item = FMenu.Items().Add(Caption, [this](TMenuItem* chosen) { FResult = int(chosen->Tag); });
    item->Tag = Tag;
}

void TContextMenu::AddSeparator() {
    FMenu.Items().Add(QStringLiteral("-"));
}

int TContextMenu::Popup(const QPoint& Point, TControl* Owner) {
    FResult = 0;
    if (FMenu.Items().Count() == 0)
        return 0;
    // The chosen action's handler runs inside exec, before it returns.
    std::unique_ptr<QMenu> menu(FMenu.BuildMenu());
    std::unique_ptr<TCloseWithWidget> watch;
    if (QWidget* widget = Owner ? WidgetOf(Owner) : nullptr)
        watch = std::make_unique<TCloseWithWidget>(widget, menu.get());
    FShown = menu.get();
    menu->exec(Point);
    FShown = nullptr;
    return FResult;
}
