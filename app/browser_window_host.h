#pragma once
// The host-window interface of the browser integration: finds the top-level browser windows that
// show the product page (their title begins with the page title prefix), into which the manager
// places its favorites windows. Until the browser integration builds the X11 host, the program
// uses the simulated host, whose windows are the ones placed into it (none in a normal run); it
// counts every look-up, so a test sees when the main form looked for windows.
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct TBrowserWindow {
    quint64 Handle = 0;
    QString Title;
};

class IBrowserWindowHost {
public:
    virtual ~IBrowserWindowHost() = default;
    // The browser windows whose title begins with TitlePrefix (main thread).
    virtual std::vector<TBrowserWindow> FindPageWindows(const QString& TitlePrefix) = 0;
};

class TSimulatedBrowserWindowHost : public IBrowserWindowHost {
public:
    std::vector<TBrowserWindow> FindPageWindows(const QString& TitlePrefix) override;
    void AddWindow(const TBrowserWindow& Window);
    void RemoveWindow(quint64 Handle);
    int LookupCount() const { return FLookups.load(); }

private:
    mutable std::mutex FLock;
    std::vector<TBrowserWindow> FWindows;
    std::atomic<int> FLookups{0};
};

// The program's host: the simulated one unless another was installed.
IBrowserWindowHost& BrowserWindowHost();
void SetBrowserWindowHost(std::unique_ptr<IBrowserWindowHost> Host); // nullptr: a new simulated host
