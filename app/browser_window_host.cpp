#include "app/browser_window_host.h"

#include <algorithm>

namespace {
std::unique_ptr<IBrowserWindowHost> gHost;
} // namespace

std::vector<TBrowserWindow> TSimulatedBrowserWindowHost::FindPageWindows(const QString& TitlePrefix) {
    ++FLookups;
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<TBrowserWindow> found;
    for (const TBrowserWindow& w : FWindows)
        if (w.Title.startsWith(TitlePrefix))
            found.push_back(w);
    return found;
}

void TSimulatedBrowserWindowHost::AddWindow(const TBrowserWindow& Window) {
    std::lock_guard<std::mutex> lock(FLock);
    FWindows.push_back(Window);
}

void TSimulatedBrowserWindowHost::RemoveWindow(quint64 Handle) {
    std::lock_guard<std::mutex> lock(FLock);
    FWindows.erase(std::remove_if(FWindows.begin(), FWindows.end(),
                                  [Handle](const TBrowserWindow& w) { return w.Handle == Handle; }),
                   FWindows.end());
}

IBrowserWindowHost& BrowserWindowHost() {
    if (!gHost)
        gHost = std::make_unique<TSimulatedBrowserWindowHost>();
    return *gHost;
}

void SetBrowserWindowHost(std::unique_ptr<IBrowserWindowHost> Host) {
    gHost = std::move(Host);
}
