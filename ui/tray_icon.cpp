#include "ui/tray_icon.h"

#include "ui/menus.h"

#include <QMenu>
#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon() : FIcon(std::make_unique<QSystemTrayIcon>()) {
    QObject::connect(FIcon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger && OnClick)
            OnClick(this);
        else if (r == QSystemTrayIcon::DoubleClick && OnDblClick)
            OnDblClick(this);
        else if (r == QSystemTrayIcon::Context && FPopupMenu) {
            // The menu is rebuilt each time so that it shows the items' current state.
            FMenu.reset(FPopupMenu->BuildMenu());
            FMenu->popup(QCursor::pos());
        }
    });
    QObject::connect(FIcon.get(), &QSystemTrayIcon::messageClicked, [this] {
        if (OnBalloonClick)
            OnBalloonClick(this);
    });
}

TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    FIcon->setIcon(icon);
}

void TTrayIcon::SetHint(const QString& hint) {
    FHint = hint;
    FIcon->setToolTip(hint);
}

void TTrayIcon::SetVisible(bool v) {
    FVisible = v;
    FIcon->setVisible(v);
}

void TTrayIcon::SetPopupMenu(TPopupMenu* menu) {
    FPopupMenu = menu;
}

void TTrayIcon::ShowBalloonHint(const QString& title, const QString& text, TBalloonFlags flags,
                                int timeoutMs) {
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    switch (flags) {
    case bfInfo:
        icon = QSystemTrayIcon::Information;
        break;
    case bfWarning:
        icon = QSystemTrayIcon::Warning;
        break;
    case bfError:
        icon = QSystemTrayIcon::Critical;
        break;
    default:
        break;
    }
    FIcon->showMessage(title, text, icon, timeoutMs);
}
