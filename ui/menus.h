#pragma once
// Popup menus: a tree of TMenuItem shown through a QMenu.
#include <QKeySequence>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

class TMenuItem {
public:
    TMenuItem() = default;
    explicit TMenuItem(const QString& caption, std::function<void(TMenuItem*)> onClick = nullptr);
    QString Caption; // "-" is a separator line
    bool Checked = false;
    bool RadioItem = false;
    bool Enabled = true;
    bool Visible = true;
    bool Default = false; // shown in bold
    QString Hint;         // shown while the pointer rests on the item, also when it is disabled
    QKeySequence ShortCut;
    intptr_t Tag = 0;
    std::function<void(TMenuItem*)> OnClick;

    TMenuItem* Add(std::unique_ptr<TMenuItem> item);
    TMenuItem* Add(const QString& caption, std::function<void(TMenuItem*)> onClick = nullptr);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int i) const { return FItems[size_t(i)].get(); }
    TMenuItem* Parent() const { return FParent; }
    void Clear() { FItems.clear(); }
    bool IsLine() const { return Caption == QLatin1String("-"); }
    void Click();
    // Expires when the item is deleted (a click that runs later runs only while the item is there).
    std::weak_ptr<const void> Alive() const { return FAlive; }

private:
    std::vector<std::unique_ptr<TMenuItem>> FItems;
    TMenuItem* FParent = nullptr;
    std::shared_ptr<const void> FAlive = std::make_shared<char>(0);
};

// When the chosen item's OnClick runs: inside the menu's own event handler, before a blocking
// Popup returns; or once that handler has returned (a queued call), for a menu that is shown
// without waiting and may be deleted while the command runs (a command that opens a window with a
// loop of its own, inside which the menu is shown again and rebuilt).
enum class TMenuClick { Inside, AfterClose };

class TPopupMenu {
public:
    TPopupMenu();
    ~TPopupMenu();
    TMenuItem& Items() { return FItems; }
    std::function<void(TPopupMenu*)> OnPopup;
    // Builds the Qt menu of the current items (the caller owns it).
    QMenu* BuildMenu(QWidget* parent = nullptr, TMenuClick When = TMenuClick::Inside);
    // Shows the menu at a screen position and waits until it closes; the chosen item's OnClick runs.
    void Popup(int X, int Y);
    // The item chosen by the last Popup, or none.
    TMenuItem* LastChosen() const { return FLastChosen; }

private:
    TMenuItem FItems;
    TMenuItem* FLastChosen = nullptr;
};
