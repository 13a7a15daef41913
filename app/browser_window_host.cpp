#include "app/browser_window_host.h"

#include "platform/host_window_x11.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <utility>

namespace {

std::unique_ptr<IBrowserWindowHost> gHost;

Qt::Key QtKeyOf(uint16_t vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return Qt::Key(vk);
    if (vk >= 0x70 && vk <= 0x7B)
        return Qt::Key(Qt::Key_F1 + (vk - 0x70));
    switch (vk) {
    case 0x08:
        return Qt::Key_Backspace;
    case 0x09:
        return Qt::Key_Tab;
    case 0x0D:
        return Qt::Key_Return;
    case 0x1B:
        return Qt::Key_Escape;
    case 0x20:
        return Qt::Key_Space;
    case 0x21:
        return Qt::Key_PageUp;
    case 0x22:
        return Qt::Key_PageDown;
    case 0x23:
        return Qt::Key_End;
    case 0x24:
        return Qt::Key_Home;
    case 0x25:
        return Qt::Key_Left;
    case 0x26:
        return Qt::Key_Up;
    case 0x27:
        return Qt::Key_Right;
    case 0x28:
        return Qt::Key_Down;
    case 0x2D:
        return Qt::Key_Insert;
    case 0x2E:
        return Qt::Key_Delete;
    default:
        return Qt::Key_unknown;
    }
}

class TStandaloneHostWindow : public IHostWindow {
public:
    explicit TStandaloneHostWindow(QWidget* w)
        : FWidget(w), FHandle(TStandaloneHostWindowSystem::HandleOf(w)) {}
    THostWindowHandle Handle() const override { return FHandle; }
    bool Alive() override { return !FWidget.isNull(); }
    QRect Rect() override { return FWidget ? FWidget->geometry() : QRect(); }
    QRect ContentRect() override { return Rect(); }
    QString Title() override { return FWidget ? FWidget->windowTitle() : QString(); }
    bool PostClick(QPoint clientPos) override {
        if (!FWidget)
            return false;
        QWidget* target = FWidget->childAt(clientPos);
        if (!target)
            target = FWidget;
        const QPointF local = target->mapFrom(FWidget.data(), clientPos);
        const QPointF global = FWidget->mapToGlobal(clientPos);
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, local, global,
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, local, global,
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        return true;
    }
    bool SendKeys(const QVector<THostKeyStroke>& keys) override {
        if (!FWidget)
            return false;
        QWidget* target = FWidget->focusWidget() ? FWidget->focusWidget() : FWidget.data();
        bool all = true;
        for (const THostKeyStroke& k : keys) {
            const Qt::Key key = QtKeyOf(k.VirtualKey);
            if (key == Qt::Key_unknown) {
                all = false;
                continue;
            }
            Qt::KeyboardModifiers mods;
            if (k.Modifiers & hkShift)
                mods |= Qt::ShiftModifier;
            if (k.Modifiers & hkCtrl)
                mods |= Qt::ControlModifier;
            if (k.Modifiers & hkAlt)
                mods |= Qt::AltModifier;
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, mods));
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, mods));
        }
        return all;
    }
    int64_t OwnerProcessId() override { return FWidget ? QCoreApplication::applicationPid() : 0; }
    QString OwnerProgram() override { return FWidget ? QCoreApplication::applicationFilePath() : QString(); }
    THostWindowHandle TopmostChild() override {
        if (!FWidget)
            return 0;
        const QObjectList& children = FWidget->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (auto* w = qobject_cast<QWidget*>(*it); w && !w->isWindow())
                return TStandaloneHostWindowSystem::HandleOf(w);
        return 0;
    }

private:
    QPointer<QWidget> FWidget;
    THostWindowHandle FHandle;
};

} // namespace

std::vector<TBrowserWindow> IBrowserWindowHost::FindPageWindows(const QString& TitlePrefix) {
    std::vector<TBrowserWindow> found;
    for (const auto& w : Windows().FindTopLevelWindows(TitlePrefix))
        found.push_back({w->Handle(), w->Title()});
    return found;
}

void TSimulatedBrowserWindowHost::AddWindow(const TBrowserWindow& Window) {
    TSimulatedWindow w;
    w.Handle = Window.Handle;
    w.Title = Window.Title;
    FSystem.AddWindow(w);
}

void TSimulatedBrowserWindowHost::RemoveWindow(quint64 Handle) {
    FSystem.CloseWindow(Handle);
}

QWidget* TStandaloneHostWindowSystem::WidgetOf(THostWindowHandle handle) {
    if (!handle || !qApp)
        return nullptr;
    // Only a widget that exists: the handle is compared, never dereferenced, until found.
    for (QWidget* w : QApplication::allWidgets())
        if (HandleOf(w) == handle)
            return w;
    return nullptr;
}

std::vector<std::unique_ptr<IHostWindow>>
TStandaloneHostWindowSystem::FindTopLevelWindows(const QString& titlePrefix) {
    std::vector<std::unique_ptr<IHostWindow>> out;
    if (!qApp)
        return out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->windowTitle().isEmpty() && w->windowTitle().startsWith(titlePrefix))
            out.push_back(std::make_unique<TStandaloneHostWindow>(w));
    return out;
}

std::unique_ptr<IHostWindow> TStandaloneHostWindowSystem::Window(THostWindowHandle handle) {
    QWidget* w = WidgetOf(handle);
    return w ? std::make_unique<TStandaloneHostWindow>(w) : nullptr;
}

bool TStandaloneHostWindowSystem::PlaceOver(THostWindowHandle guest, IHostWindow& host) {
    QWidget* g = WidgetOf(guest);
    QWidget* h = WidgetOf(host.Handle());
    if (!g || !h || g == h || !host.Alive())
        return false;
    g->setParent(h);
    g->setGeometry(h->rect());
    g->raise();
    g->show();
    return true;
}

bool TStandaloneHostWindowSystem::SetOwner(THostWindowHandle guest, IHostWindow& owner) {
    QWidget* g = WidgetOf(guest);
    QWidget* o = WidgetOf(owner.Handle());
    if (!g || !o || g == o || !owner.Alive())
        return false;
    g = g->window();
    o = o->window();
    (void)g->winId();
    (void)o->winId();
    if (!g->windowHandle() || !o->windowHandle())
        return false;
    g->windowHandle()->setTransientParent(o->windowHandle());
    return true;
}

void StopBrowserWindowHostKeys() {
    if (gHost)
        gHost->Windows().StopKeys();
}

IBrowserWindowHost& BrowserWindowHost() {
    if (!gHost) {
        std::unique_ptr<IHostWindowSystem> system;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            auto x11 = std::make_unique<TX11HostWindowSystem>();
            if (x11->Connected()) {
                system = std::move(x11);
                // The host outlives the application object: its key sender, which hands results
                // back to the application's thread, ends as that object starts to go at the latest.
                static bool stopAtEnd = false;
                if (!std::exchange(stopAtEnd, true))
                    qAddPostRoutine(StopBrowserWindowHostKeys);
            }
        }
        if (!system)
            system = std::make_unique<TStandaloneHostWindowSystem>();
        gHost = std::make_unique<THostWindowBrowserHost>(std::move(system));
    }
    return *gHost;
}

void SetBrowserWindowHost(std::unique_ptr<IBrowserWindowHost> Host) {
    gHost = std::move(Host);
}
