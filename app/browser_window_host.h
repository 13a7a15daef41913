#pragma once
// The browser integration's host windows: the top-level browser windows that show the product
// page (their title begins with the page title prefix), over which the manager places its
// favorites windows. It sits on a host-window system (platform/host_window.h):
//   - X11 (the program under an X server): the real browser windows;
//   - standalone (any other display, for example Wayland or offscreen): the program's own
//     top-level windows, so a favorites window lives in a normal window of ours;
//   - simulated (tests): windows the test adds and removes; every look-up is counted.
#include "platform/host_window.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

struct TBrowserWindow {
    quint64 Handle = 0;
    QString Title;
};

class IBrowserWindowHost {
public:
    virtual ~IBrowserWindowHost() = default;
    // The browser windows whose title begins with TitlePrefix (main thread).
    virtual std::vector<TBrowserWindow> FindPageWindows(const QString& TitlePrefix);
    // The window system the windows belong to.
    virtual IHostWindowSystem& Windows() = 0;
};

// A host over any window system.
class THostWindowBrowserHost : public IBrowserWindowHost {
public:
    explicit THostWindowBrowserHost(std::unique_ptr<IHostWindowSystem> System) : FSystem(std::move(System)) {}
    IHostWindowSystem& Windows() override { return *FSystem; }

private:
    std::unique_ptr<IHostWindowSystem> FSystem;
};

class TSimulatedBrowserWindowHost : public IBrowserWindowHost {
public:
    IHostWindowSystem& Windows() override { return FSystem; }
    TSimulatedHostWindowSystem& Simulation() { return FSystem; }
    void AddWindow(const TBrowserWindow& Window);
    void RemoveWindow(quint64 Handle);
    int LookupCount() const { return FSystem.LookupCount(); }

private:
    TSimulatedHostWindowSystem FSystem;
};

// The program's own top-level widgets as host windows. A handle is the widget's address as an
// integer; placing a guest widget over a host makes it a child that fills the host.
class TStandaloneHostWindowSystem : public IHostWindowSystem {
public:
    std::vector<std::unique_ptr<IHostWindow>> FindTopLevelWindows(const QString& titlePrefix) override;
    std::unique_ptr<IHostWindow> Window(THostWindowHandle handle) override;
    bool PlaceOver(THostWindowHandle guest, IHostWindow& host) override;
    // The guest's window becomes transient for the owner's.
    bool SetOwner(THostWindowHandle guest, IHostWindow& owner) override;
    static THostWindowHandle HandleOf(const QWidget* widget) { return reinterpret_cast<quintptr>(widget); }
    static QWidget* WidgetOf(THostWindowHandle handle); // nullptr unless a live widget of ours
};

// The program's host: chosen by the display on first use unless another was installed.
IBrowserWindowHost& BrowserWindowHost();
void SetBrowserWindowHost(std::unique_ptr<IBrowserWindowHost> Host); // nullptr: chosen again on next use
// Stops the host's key sender (IHostWindowSystem::StopKeys): part of the program's shutdown, before
// the application object goes (and done by that object's end at the latest).
void StopBrowserWindowHostKeys();
