#pragma once
// The tray icon: an icon with a hint, a popup menu and click events.
#include <QIcon>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class TPopupMenu;
class QMenu;

enum TBalloonFlags { bfNone, bfInfo, bfWarning, bfError };

class TTrayIcon {
public:
    TTrayIcon();
    ~TTrayIcon();
    static bool Available(); // a system tray exists
    void SetIcon(const QIcon& icon);
    QIcon Icon() const;
    void SetHint(const QString& hint);
    QString Hint() const { return FHint; }
    void SetVisible(bool v);
    bool Visible() const { return FVisible; }
    void SetPopupMenu(TPopupMenu* menu); // not owned
    void ShowBalloonHint(const QString& title, const QString& text, TBalloonFlags flags, int timeoutMs);
    std::function<void(TTrayIcon*)> OnClick;
    std::function<void(TTrayIcon*)> OnDblClick;
    std::function<void(TTrayIcon*)> OnBalloonClick;
    // What a click on the icon does (a QSystemTrayIcon::ActivationReason; the context menu pops up
    // at ScreenPos). The icon reacts also while a modal window is open.
    void Activate(int Reason, QPoint ScreenPos);
    // The menu shown by the last context click (null before the first).
    QMenu* ShownMenu() const { return FMenu.get(); }

private:
    std::unique_ptr<QSystemTrayIcon> FIcon;
    std::unique_ptr<QMenu> FMenu;
    TPopupMenu* FPopupMenu = nullptr;
    QString FHint;
    bool FVisible = false;
};
