#include "platform/host_window.h"

#include <algorithm>

class TSimulatedHostWindow : public IHostWindow {
public:
    TSimulatedHostWindow(TSimulatedHostWindowSystem& system, THostWindowHandle handle)
        : FSystem(system), FHandle(handle) {}
    THostWindowHandle Handle() const override { return FHandle; }
    bool Alive() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        return FSystem.FWindows.count(FHandle) != 0;
    }
    QRect Rect() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        const auto* e = Find();
        return e ? e->Window.Rect : QRect();
    }
    QRect ContentRect() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        const auto* e = Find();
        if (!e)
            return QRect();
        return e->Window.Content.isEmpty() ? e->Window.Rect : e->Window.Content;
    }
    QString Title() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        const auto* e = Find();
        return e ? e->Window.Title : QString();
    }
    bool PostClick(QPoint clientPos) override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        auto* e = Find();
        if (!e)
            return false;
        e->Clicks.push_back(clientPos);
        return true;
    }
    bool SendKeys(const QVector<THostKeyStroke>& keys) override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        auto* e = Find();
        if (!e)
            return false;
        e->Keys.insert(e->Keys.end(), keys.begin(), keys.end());
        return true;
    }
    int64_t OwnerProcessId() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        const auto* e = Find();
        return e ? e->Window.ProcessId : 0;
    }
    QString OwnerProgram() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        const auto* e = Find();
        return e ? e->Window.Program : QString();
    }
    THostWindowHandle TopmostChild() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        THostWindowHandle best = 0;
        uint64_t order = 0;
        for (const auto& [h, e] : FSystem.FWindows)
            if (e.Window.Parent == FHandle && e.Order > order)
                best = h, order = e.Order;
        return best;
    }

private:
    TSimulatedHostWindowSystem::TEntry* Find() {
        auto it = FSystem.FWindows.find(FHandle);
        return it == FSystem.FWindows.end() ? nullptr : &it->second;
    }
    TSimulatedHostWindowSystem& FSystem;
    THostWindowHandle FHandle;
};

std::vector<std::unique_ptr<IHostWindow>>
TSimulatedHostWindowSystem::FindTopLevelWindows(const QString& titlePrefix) {
    std::vector<std::pair<uint64_t, THostWindowHandle>> found;
    {
        std::lock_guard<std::mutex> g(FLock);
        ++FLookups;
        for (const auto& [h, e] : FWindows)
            if (e.Window.Parent == 0 && !e.Window.Title.isEmpty() && e.Window.Title.startsWith(titlePrefix))
                found.emplace_back(e.Order, h);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::unique_ptr<IHostWindow>> out;
    for (const auto& f : found)
        out.push_back(std::make_unique<TSimulatedHostWindow>(*this, f.second));
    return out;
}

std::unique_ptr<IHostWindow> TSimulatedHostWindowSystem::Window(THostWindowHandle handle) {
    std::lock_guard<std::mutex> g(FLock);
    if (!FWindows.count(handle))
        return nullptr;
    return std::make_unique<TSimulatedHostWindow>(*this, handle);
}

bool TSimulatedHostWindowSystem::PlaceOver(THostWindowHandle guest, IHostWindow& host) {
    const QRect content = host.ContentRect();
    std::lock_guard<std::mutex> g(FLock);
    auto gi = FWindows.find(guest);
    if (gi == FWindows.end() || !FWindows.count(host.Handle()))
        return false;
    gi->second.Window.Rect = content;
    gi->second.Placement = content;
    gi->second.PlacedOver = host.Handle();
    gi->second.Order = FNextOrder++; // above the host
    return true;
}

bool TSimulatedHostWindowSystem::SetOwner(THostWindowHandle guest, IHostWindow& owner) {
    std::lock_guard<std::mutex> g(FLock);
    if (!guest || !FWindows.count(owner.Handle()))
        return false;
    FOwners[guest] = owner.Handle();
    return true;
}

THostWindowHandle TSimulatedHostWindowSystem::OwnerOf(THostWindowHandle guest) const {
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FOwners.find(guest);
    return it == FOwners.end() ? 0 : it->second;
}

THostWindowHandle TSimulatedHostWindowSystem::AddWindow(const TSimulatedWindow& window) {
    std::lock_guard<std::mutex> g(FLock);
    TEntry e;
    e.Window = window;
    if (!e.Window.Handle)
        e.Window.Handle = FNextHandle++;
    if (FWindows.count(e.Window.Handle) || (e.Window.Parent && !FWindows.count(e.Window.Parent)))
        return 0;
    e.Order = FNextOrder++;
    const THostWindowHandle h = e.Window.Handle;
    FWindows.emplace(h, std::move(e));
    return h;
}

void TSimulatedHostWindowSystem::CloseWindow(THostWindowHandle handle) {
    std::lock_guard<std::mutex> g(FLock);
    std::vector<THostWindowHandle> todo{handle};
    while (!todo.empty()) {
        const THostWindowHandle h = todo.back();
        todo.pop_back();
        if (!FWindows.erase(h))
            continue;
        for (const auto& [child, e] : FWindows)
            if (e.Window.Parent == h)
                todo.push_back(child);
    }
}

void TSimulatedHostWindowSystem::SetTitle(THostWindowHandle handle, const QString& title) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FWindows.find(handle);
    if (it != FWindows.end())
        it->second.Window.Title = title;
}

void TSimulatedHostWindowSystem::SetRect(THostWindowHandle handle, const QRect& rect) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FWindows.find(handle);
    if (it != FWindows.end())
        it->second.Window.Rect = rect;
}

std::vector<QPoint> TSimulatedHostWindowSystem::Clicks(THostWindowHandle handle) const {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FWindows.find(handle);
    return it == FWindows.end() ? std::vector<QPoint>() : it->second.Clicks;
}

std::vector<THostKeyStroke> TSimulatedHostWindowSystem::Keys(THostWindowHandle handle) const {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FWindows.find(handle);
    return it == FWindows.end() ? std::vector<THostKeyStroke>() : it->second.Keys;
}

QRect TSimulatedHostWindowSystem::Placement(THostWindowHandle guest) const {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FWindows.find(guest);
    return it == FWindows.end() ? QRect() : it->second.Placement;
}

THostWindowHandle TSimulatedHostWindowSystem::PlacedOver(THostWindowHandle guest) const {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FWindows.find(guest);
    return it == FWindows.end() ? 0 : it->second.PlacedOver;
}

int TSimulatedHostWindowSystem::LookupCount() const {
    std::lock_guard<std::mutex> g(FLock);
    return FLookups;
}
