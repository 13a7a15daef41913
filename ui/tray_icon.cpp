#include "ui/tray_icon.h"

#include "ui/menus.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <vector>
// The layouts of the X server's button events (no call into either library).
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

std::vector<TTrayIcon*>& LiveIcons() {
    static std::vector<TTrayIcon*> icons;
    return icons;
}

// The window the tray icon is drawn in on X (an embedded window of the notification area).
QWidget* TrayIconWidget(WId Window) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys") && w->internalWinId() == Window)
            return w;
    return nullptr;
}

// While a modal window is open, Qt gives the mouse to no other window of the program, the tray
// icon's included, so its menu (and Exit in it) could not be reached. The X server's button
// presses on the tray icon's window (core events, or XInput 2 events where Qt asked for those) are
// taken here and handled as Qt would have.
class TTrayButtonFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
        if (Type != "xcb_generic_event_t" || LiveIcons().size() != 1)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(Message);
        xcb_window_t window = 0;
        uint32_t button = 0;
        xcb_timestamp_t time = 0;
        QPoint at;
        switch (event->response_type & 0x7F) {
        case XCB_BUTTON_PRESS: {
            const auto* press = static_cast<const xcb_button_press_event_t*>(Message);
            window = press->event;
            button = press->detail;
            time = press->time;
            at = QPoint(press->root_x, press->root_y);
            break;
        }
        case XCB_GE_GENERIC: {
            if (static_cast<const xcb_ge_generic_event_t*>(Message)->event_type != XCB_INPUT_BUTTON_PRESS)
                return false;
            const auto* press = static_cast<const xcb_input_button_press_event_t*>(Message);
            window = press->event;
            button = press->detail;
            time = press->time;
            at = QPoint(press->root_x >> 16, press->root_y >> 16); // 16.16 fixed point
            break;
        }
        default:
            return false;
        }
        if (!TrayIconWidget(WId(window)))
            return false;
        // The same press can come once for each input device that reports it: it counts once.
        if (time == FLastTime && button == FLastButton)
            return true;
        if (!QGuiApplication::modalWindow() || QApplication::activePopupWidget())
            return false; // Qt delivers it itself
        FLastTime = time;
        FLastButton = button;
        TTrayIcon* icon = LiveIcons().front();
        if (button == 1) {
            const bool dbl =
                FLastLeft != 0 &&
                time - FLastLeft <= uint32_t(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            FLastLeft = dbl ? 0 : time;
            icon->Activate(dbl ? QSystemTrayIcon::DoubleClick : QSystemTrayIcon::Trigger, at);
        } else if (button == 3) {
            icon->Activate(QSystemTrayIcon::Context, at);
        }
        return true;
    }

private:
    xcb_timestamp_t FLastLeft = 0, FLastTime = 0;
    uint32_t FLastButton = 0;
};

// The filter while an icon lives (installed with the first, removed and freed with the last).
std::unique_ptr<TTrayButtonFilter>& ButtonFilter() {
    static std::unique_ptr<TTrayButtonFilter> filter;
    return filter;
}

} // namespace

TTrayIcon::TTrayIcon() : FIcon(std::make_unique<QSystemTrayIcon>()) {
    QObject::connect(FIcon.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason r) { Activate(int(r), QCursor::pos()); });
    QObject::connect(FIcon.get(), &QSystemTrayIcon::messageClicked, [this] {
        if (OnBalloonClick)
            OnBalloonClick(this);
    });
    LiveIcons().push_back(this);
    if (!ButtonFilter() && QCoreApplication::instance() &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        ButtonFilter() = std::make_unique<TTrayButtonFilter>();
        QCoreApplication::instance()->installNativeEventFilter(ButtonFilter().get());
    }
}

TTrayIcon::~TTrayIcon() {
    std::erase(LiveIcons(), this);
    // A filter removes itself from the application when it is destroyed.
    if (LiveIcons().empty())
        ButtonFilter().reset();
}

void TTrayIcon::Activate(int Reason, QPoint ScreenPos) {
    if (Reason == QSystemTrayIcon::Trigger && OnClick)
        OnClick(this);
    else if (Reason == QSystemTrayIcon::DoubleClick && OnDblClick)
        OnDblClick(this);
    else if (Reason == QSystemTrayIcon::Context && FPopupMenu) {
        // The menu is rebuilt each time so that it shows the items' current state. Its commands
        // run after it has closed: several open windows with loops of their own, inside which the
        // icon answers and this replaces the menu, which must not be one whose handler is running.
        FMenu.reset(FPopupMenu->BuildMenu(nullptr, TMenuClick::AfterClose));
        FMenu->popup(ScreenPos);
    }
}

bool TTrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    FIcon->setIcon(icon);
}

QIcon TTrayIcon::Icon() const {
    return FIcon->icon();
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
