#include "exchange/browsers/window_tree.h"

#include <algorithm>

const TSimulatedWindowTree::TEntry* TSimulatedWindowTree::Find(TWindowId window) const {
    auto it = FWindows.find(window);
    return it == FWindows.end() ? nullptr : &it->second;
}

TWindowId TSimulatedWindowTree::Add(const TSimulatedTreeWindow& window) {
    if (window.Parent != 0 && !Find(window.Parent))
        return 0;
    const TWindowId id = FNextId++;
    FWindows[id] = TEntry{window, FNextOrder++};
    return id;
}

TWindowId TSimulatedWindowTree::AddChild(TWindowId parent, const QString& className, const QString& text,
                                         const QRect& rect) {
    TSimulatedTreeWindow w;
    w.Parent = parent;
    w.ClassName = className;
    w.Text = text;
    w.Rect = rect;
    return Add(w);
}

void TSimulatedWindowTree::Remove(TWindowId window) {
    for (TWindowId child : Children(window))
        Remove(child);
    FWindows.erase(window);
}

void TSimulatedWindowTree::SetText(TWindowId window, const QString& text, bool record) {
    auto it = FWindows.find(window);
    if (it == FWindows.end())
        return;
    it->second.Window.Text = text;
    if (record)
        FMessages.push_back({window, WM_SETTEXT_MSG, text, 0, 0});
}

void TSimulatedWindowTree::SetVisible(TWindowId window, bool visible) {
    auto it = FWindows.find(window);
    if (it != FWindows.end())
        it->second.Window.Visible = visible;
}

void TSimulatedWindowTree::SetProgramVersion(const QString& program, const QVersionNumber& version) {
    FVersions[program] = version;
}

std::vector<TWindowId> TSimulatedWindowTree::TopLevelWindows() {
    std::vector<std::pair<uint64_t, TWindowId>> order;
    for (const auto& [id, e] : FWindows)
        if (e.Window.Parent == 0)
            order.push_back({e.Order, id});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TWindowId> out;
    for (const auto& o : order)
        out.push_back(o.second);
    return out;
}

std::vector<TWindowId> TSimulatedWindowTree::Children(TWindowId window) {
    std::vector<std::pair<uint64_t, TWindowId>> order;
    for (const auto& [id, e] : FWindows)
        if (window != 0 && e.Window.Parent == window)
            order.push_back({e.Order, id});
    std::sort(order.begin(), order.end());
    std::vector<TWindowId> out;
    for (const auto& o : order)
        out.push_back(o.second);
    return out;
}

TWindowId TSimulatedWindowTree::Parent(TWindowId window) {
    const TEntry* e = Find(window);
    return e ? e->Window.Parent : 0;
}

bool TSimulatedWindowTree::Exists(TWindowId window) {
    return Find(window) != nullptr;
}

QString TSimulatedWindowTree::ClassName(TWindowId window) {
    const TEntry* e = Find(window);
    return e ? e->Window.ClassName : QString();
}

QString TSimulatedWindowTree::Text(TWindowId window) {
    const TEntry* e = Find(window);
    return e ? e->Window.Text : QString();
}

QRect TSimulatedWindowTree::Rect(TWindowId window) {
    const TEntry* e = Find(window);
    return e ? e->Window.Rect : QRect();
}

bool TSimulatedWindowTree::Visible(TWindowId window) {
    // A window shows only while it and every parent are visible.
    for (const TEntry* e = Find(window); e; e = Find(e->Window.Parent))
        if (!e->Window.Visible)
            return false;
    return Find(window) != nullptr;
}

QString TSimulatedWindowTree::ProcessProgram(TWindowId window) {
    for (const TEntry* e = Find(window); e; e = Find(e->Window.Parent))
        if (e->Window.Parent == 0)
            return e->Window.Program;
    return QString();
}

QVersionNumber TSimulatedWindowTree::ProgramVersion(const QString& program) {
    auto it = FVersions.find(program);
    return it == FVersions.end() ? QVersionNumber() : it->second;
}

std::optional<QString> TSimulatedWindowTree::AccessibleName(TWindowId window) {
    const TEntry* e = Find(window);
    return e ? e->Window.AccessibleName : std::nullopt;
}

bool TSimulatedWindowTree::SetText(TWindowId window, const QString& text) {
    if (!Find(window))
        return false;
    SetText(window, text, true);
    return true;
}

bool TSimulatedWindowTree::SendKeyMessage(TWindowId window, uint32_t message, uint32_t virtualKey,
                                          uint32_t keyData) {
    if (!Find(window))
        return false;
    FMessages.push_back({window, message, QString(), virtualKey, keyData});
    return true;
}

bool TSimulatedWindowTree::SetFocus(TWindowId window) {
    if (!Find(window))
        return false;
    FMessages.push_back({window, 0, QString(), 0, 0});
    return true;
}

void TSimulatedWindowTree::ProcessMessages(int waitMs) {
    FElapsedMs += std::max(0, waitMs);
    if (FOnProcess)
        FOnProcess(FElapsedMs);
}

std::optional<std::vector<TShellBrowserEntry>> TSimulatedWindowTree::ShellWindows() {
    return FShell;
}

bool TSimulatedWindowTree::Navigate(size_t entry, const QString& url, uint32_t flags) {
    if (FNavigateFails || !FShell || entry >= FShell->size())
        return false;
    FNavigations.push_back({entry, url, flags});
    return true;
}
