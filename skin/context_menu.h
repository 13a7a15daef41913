#pragma once
// A menu question in one call: a short popup menu of captions with numeric tags, shown at a screen
// point; Popup returns the tag of the chosen item, or 0 when the menu closed without a choice (so
// callers give their items tags other than 0).
#include "ui/menus.h"

#include <QPoint>
#include <QString>

class TControl;

class TContextMenu {
public:
    TContextMenu() = default;
    void AddItem(const QString& Caption, int Tag);
    void AddSeparator();
    // Shows the menu and waits for the choice. The menu of a control (Owner) closes without a
    // choice when the control's window hides, closes or goes meanwhile.
    int Popup(const QPoint& Point, TControl* Owner = nullptr);
    int Count() const { return FMenu.Items().Count(); }
    // The Qt menu while Popup shows it (tests and accessibility choose through it), or none.
    QMenu* Shown() const { return FShown; }

private:
    mutable TPopupMenu FMenu;
    QMenu* FShown = nullptr;
    int FResult = 0;
};
