#include "platform/host_window.h"

#include "platform/clock.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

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
        const QRect reported = FSystem.FPageAreas.AreaOf(FHandle, e->Window.Rect);
        if (!reported.isEmpty())
            return reported;
        return e->Window.Content.isEmpty() ? e->Window.Rect : e->Window.Content;
    }
    bool PageHasKeyboardSince(int64_t sinceMs) override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        auto* e = Find();
        if (!e)
            return false;
        int64_t changedMs = 0, reportedMs = 0;
        bool whileActive = false;
        e->PageKeyboard.InFront(TPageKeyboardMemory::NameInTitle(e->Window.Title), MonotonicMs());
        const int has = e->PageKeyboard.Shown(changedMs, whileActive, &reportedMs);
        // A page that never told has nothing to wait for.
        return has < 0 || (has == 1 && reportedMs >= sinceMs);
    }
    int PageKeyboardReport(int64_t& changedMs, bool& whileActive) override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        auto* e = Find();
        changedMs = 0;
        whileActive = false;
        if (!e)
            return -1;
        e->PageKeyboard.InFront(TPageKeyboardMemory::NameInTitle(e->Window.Title), MonotonicMs());
        return e->PageKeyboard.Shown(changedMs, whileActive);
    }
    bool ShownPageKey(QString& page, TPageKey& key, int64_t& keyToldMs) override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        auto* e = Find();
        if (!e) {
            page.clear();
            key = TPageKey();
            keyToldMs = 0;
            return false;
        }
        e->PageKeyboard.InFront(TPageKeyboardMemory::NameInTitle(e->Window.Title), MonotonicMs());
        return e->PageKeyboard.ShownKey(page, key, keyToldMs);
    }
    bool HoldsKeyboard() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        return FSystem.FActive == FHandle;
    }
    bool AskToClose() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        auto* e = Find();
        if (!e)
            return false;
        ++e->CloseRequests;
        return true;
    }
    bool ContentKnown() override {
        std::lock_guard<std::mutex> g(FSystem.FLock);
        const auto* e = Find();
        return e && (!e->Window.WaitsForPageReport ||
                     !FSystem.FPageAreas.AreaOf(FHandle, e->Window.Rect).isEmpty());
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

THostWindowHandle TSimulatedHostWindowSystem::ChoosePageWindow(const QRect& area, const QRect& outer) const {
    // Bottom to top, as the window system stacks them.
    std::vector<std::pair<uint64_t, std::pair<THostWindowHandle, QRect>>> stacked;
    for (const auto& [h, e] : FWindows)
        if (e.Window.Parent == 0 && !e.Placement.isValid())
            stacked.push_back({e.Order, {h, e.Window.Rect}});
    std::sort(stacked.begin(), stacked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<THostWindowHandle, QRect>> windows;
    for (const auto& s : stacked)
        windows.push_back(s.second);
    return TPageAreaMemory::Choose(windows, area, outer);
}

bool TSimulatedHostWindowSystem::ReportPageArea(const QRect& area, const QRect& outer) {
    std::lock_guard<std::mutex> g(FLock);
    const THostWindowHandle chosen = ChoosePageWindow(area, outer);
    if (!chosen)
        return false;
    FPageAreas.Remember(chosen, FWindows[chosen].Window.Rect, area);
    return true;
}

void TSimulatedHostWindowSystem::ReportPageKeyboard(const QRect& area, const QRect& outer, bool hasKeyboard,
                                                    const QString& page, bool shown, int losses,
                                                    const TPageKey& key) {
    std::lock_guard<std::mutex> g(FLock);
    if (const THostWindowHandle chosen = ChoosePageWindow(area, outer)) {
        TEntry& e = FWindows[chosen];
        e.PageKeyboard.InFront(TPageKeyboardMemory::NameInTitle(e.Window.Title), MonotonicMs());
        e.PageKeyboard.Report(page, shown, hasKeyboard, losses, FActive == chosen, MonotonicMs(), key);
    }
}

bool TSimulatedHostWindowSystem::GuestExists(THostWindowHandle guest) {
    std::lock_guard<std::mutex> g(FLock);
    return FDestroyedGuests.count(guest) == 0;
}

void TSimulatedHostWindowSystem::DestroyGuest(THostWindowHandle guest) {
    std::lock_guard<std::mutex> g(FLock);
    FDestroyedGuests.insert(guest);
}

THostWindowHandle TSimulatedHostWindowSystem::ActiveWindow() {
    std::lock_guard<std::mutex> g(FLock);
    return FActive;
}

void TSimulatedHostWindowSystem::SetActiveWindow(THostWindowHandle handle) {
    std::lock_guard<std::mutex> g(FLock);
    FActive = handle;
}

bool TSimulatedHostWindowSystem::BringForward(THostWindowHandle guest, IHostWindow& host) {
    std::lock_guard<std::mutex> g(FLock);
    if (!FWindows.count(host.Handle()))
        return false;
    FBroughtForward.push_back(guest);
    return true;
}

std::vector<THostWindowHandle> TSimulatedHostWindowSystem::BringForwardRequests() const {
    std::lock_guard<std::mutex> g(FLock);
    return FBroughtForward;
}

int TSimulatedHostWindowSystem::CloseRequests(THostWindowHandle handle) const {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FWindows.find(handle);
    return it == FWindows.end() ? 0 : it->second.CloseRequests;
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

bool TSimulatedHostWindowSystem::TakeKeyboardBack(THostWindowHandle guest, IHostWindow& host) {
    std::lock_guard<std::mutex> g(FLock);
    if (!FWindows.count(host.Handle()))
        return false;
    FKeyboardBack.push_back(guest);
    return true;
}

bool TSimulatedHostWindowSystem::MenuShownOver(IHostWindow& host) {
    std::lock_guard<std::mutex> g(FLock);
    return FMenusShown.count(host.Handle()) > 0;
}

void TSimulatedHostWindowSystem::SetMenuShown(THostWindowHandle host, bool shown) {
    std::lock_guard<std::mutex> g(FLock);
    if (shown)
        FMenusShown.insert(host);
    else
        FMenusShown.erase(host);
}

std::vector<THostWindowHandle> TSimulatedHostWindowSystem::KeyboardTakenBack() const {
    std::lock_guard<std::mutex> g(FLock);
    return FKeyboardBack;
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

// ---- page areas

namespace {

// Beyond any screen: a value larger than this is no position or size of a window.
constexpr double kLargestCoordinate = 1 << 15;

// A number of the report; positions may be negative (a window partly past the screen's left or
// top edge), sizes may not.
bool ReadNumber(const std::map<QString, QString>& params, const char* name, double& value, QString& why,
                bool position = false) {
    const auto it = params.find(QString::fromLatin1(name));
    if (it == params.end()) {
        why = QStringLiteral("no %1").arg(QLatin1String(name));
        return false;
    }
    bool ok = false;
    value = it->second.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        why = QStringLiteral("%1 is no number").arg(QLatin1String(name));
        return false;
    }
    if (value < (position ? -kLargestCoordinate : 0) || value > kLargestCoordinate) {
        why = QStringLiteral("%1 is out of range").arg(QLatin1String(name));
        return false;
    }
    return true;
}

int RoundToPixel(double value) {
    return int(std::lround(value));
}

} // namespace

bool ParsePageAreaReport(const std::map<QString, QString>& params, TPageAreaReport& report, QString& why,
                         bool* empty) {
    if (empty)
        *empty = false;
    TPageAreaReport r;
    if (!ReadNumber(params, "sx", r.ScreenX, why, true) || !ReadNumber(params, "sy", r.ScreenY, why, true) ||
        !ReadNumber(params, "ow", r.OuterWidth, why) || !ReadNumber(params, "oh", r.OuterHeight, why) ||
        !ReadNumber(params, "iw", r.InnerWidth, why) || !ReadNumber(params, "ih", r.InnerHeight, why) ||
        !ReadNumber(params, "dpr", r.PixelRatio, why))
        return false;
    if (params.count(QStringLiteral("mx")) || params.count(QStringLiteral("my"))) {
        if (!ReadNumber(params, "mx", r.InnerScreenX, why, true) ||
            !ReadNumber(params, "my", r.InnerScreenY, why, true))
            return false;
        r.HasInnerScreen = true;
    }
    if (params.count(QStringLiteral("scw")) || params.count(QStringLiteral("sch"))) {
        if (!ReadNumber(params, "scw", r.ScreenWidth, why) || !ReadNumber(params, "sch", r.ScreenHeight, why))
            return false;
    }
    if (const auto kf = params.find(QStringLiteral("kf")); kf != params.end()) {
        if (kf->second != QLatin1String("0") && kf->second != QLatin1String("1")) {
            why = QStringLiteral("kf is neither 0 nor 1");
            return false;
        }
        r.Keyboard = kf->second == QLatin1String("1") ? 1 : 0;
    }
    if (const auto pg = params.find(QStringLiteral("pg")); pg != params.end()) {
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]{1,32}$"));
        if (!name.match(pg->second).hasMatch()) {
            why = QStringLiteral("pg is no page name");
            return false;
        }
        r.Page = pg->second;
    }
    if (const auto vis = params.find(QStringLiteral("vis")); vis != params.end()) {
        if (vis->second != QLatin1String("0") && vis->second != QLatin1String("1")) {
            why = QStringLiteral("vis is neither 0 nor 1");
            return false;
        }
        r.Shown = vis->second == QLatin1String("1") ? 1 : 0;
    }
    if (const auto kl = params.find(QStringLiteral("kl")); kl != params.end()) {
        bool ok = false;
        const int losses = kl->second.toInt(&ok);
        if (!ok || losses < 0) {
            why = QStringLiteral("kl is no count");
            return false;
        }
        r.Losses = losses;
    }
    if (const auto kn = params.find(QStringLiteral("kn")); kn != params.end()) {
        bool ok = false, codeOk = false, modsOk = false;
        const int count = kn->second.toInt(&ok);
        const int code =
            params.count(QStringLiteral("kc")) ? params.at(QStringLiteral("kc")).toInt(&codeOk) : 0;
        const int mods =
            params.count(QStringLiteral("km")) ? params.at(QStringLiteral("km")).toInt(&modsOk) : 0;
        if (!ok || count < 0 || !codeOk || code < 0 || code > 0xFFFF || !modsOk || mods < 0 || mods > 7) {
            why = QStringLiteral("kn, kc, km are no key");
            return false;
        }
        r.Key.Count = count;
        r.Key.Code = code;
        r.Key.Modifiers = uint8_t(mods);
        if (const auto kd = params.find(QStringLiteral("kd")); kd != params.end()) {
            if (kd->second != QLatin1String("0") && kd->second != QLatin1String("1")) {
                why = QStringLiteral("kd is neither 0 nor 1");
                return false;
            }
            r.Key.Down = kd->second == QLatin1String("1");
        }
    }
    if (const auto kt = params.find(QStringLiteral("kt")); kt != params.end()) {
        bool ok = false;
        const int typed = kt->second.toInt(&ok);
        const auto kx = params.find(QStringLiteral("kx"));
        const QString text = kx == params.end() ? QString() : kx->second;
        if (!ok || typed < 0 || text.size() > TPageKey::kPageTypedKept || text.size() > typed) {
            why = QStringLiteral("kt, kx are no typed keys");
            return false;
        }
        r.Key.Typed = typed;
        r.Key.TypedText = text;
    }
    if (r.PixelRatio <= 0 || r.InnerWidth < 1 || r.InnerHeight < 1 || r.OuterWidth < 1 || r.OuterHeight < 1) {
        why = QStringLiteral("an empty window or viewport");
        if (empty)
            *empty = r.PixelRatio > 0;
        return false;
    }
    // Firefox gives both in CSS pixels; Chromium's differ in unit by the page zoom, which it does
    // not tell (checked once they are in screen pixels, PageAreaOnScreen). Firefox rounds its
    // window's size through a unit of its own, though: at a screen scale of 1.5 and a page zoom of
    // 133 % a viewport 620 wide lies in a window it calls 616 wide. A few percent is that rounding.
    const auto larger = [](double inner, double outer) { return inner > outer * 1.05 + 1; };
    if (r.HasInnerScreen && (larger(r.InnerWidth, r.OuterWidth) || larger(r.InnerHeight, r.OuterHeight))) {
        why = QStringLiteral("a viewport larger than its window");
        return false;
    }
    report = r;
    return true;
}

double PageOuterScale(const TPageAreaReport& r, const std::vector<QSize>& screens) {
    if (r.HasInnerScreen)
        return r.PixelRatio;
    if (r.ScreenWidth < 1 || r.ScreenHeight < 1)
        return 1;
    // Chromium's screen size is the screen's pixels divided by its scale, rounded: the scales that
    // give it lie in an interval for each side. Scales are mostly steps of 1/96 (a screen's dots
    // per inch over 96): such a step in both intervals is taken as it is.
    const double ownRatio = r.InnerWidth * r.PixelRatio / r.OuterWidth; // at most the scale (frame)
    double best = 0;
    for (const QSize& screen : screens) {
        if (screen.isEmpty())
            continue;
        const double low =
            std::max(screen.width() / (r.ScreenWidth + 0.5), screen.height() / (r.ScreenHeight + 0.5));
        const double high = std::min(screen.width() / std::max(0.5, r.ScreenWidth - 0.5),
                                     screen.height() / std::max(0.5, r.ScreenHeight - 0.5));
        if (low > high)
            continue; // another screen
        double scale = (low + high) / 2;
        const double step = std::round(scale * 96) / 96;
        if (step >= low && step <= high)
            scale = step;
        if (best == 0 || std::abs(scale - ownRatio) < std::abs(best - ownRatio))
            best = scale;
    }
    return best > 0 ? best : 1;
}

QRect PageAreaOnScreen(const TPageAreaReport& r, double outerScale) {
    // The edges are rounded, not the sizes: at a scale of 1.5 a viewport of 393 pixels of Chromium's
    // own is 589.5 screen pixels, and its top edge lies half a pixel into a screen pixel.
    const double width = r.InnerWidth * r.PixelRatio, height = r.InnerHeight * r.PixelRatio;
    const auto edges = [](double left, double top, double right, double bottom) {
        return QRect(QPoint(RoundToPixel(left), RoundToPixel(top)),
                     QPoint(RoundToPixel(right) - 1, RoundToPixel(bottom) - 1));
    };
    if (r.HasInnerScreen) {
        const double left = r.InnerScreenX * r.PixelRatio, top = r.InnerScreenY * r.PixelRatio;
        return edges(left, top, left + width, top + height);
    }
    const double s = outerScale > 0 ? outerScale : 1;
    const double outerWidth = r.OuterWidth * s, outerHeight = r.OuterHeight * s;
    if (width > outerWidth + 1 || height > outerHeight + 1)
        return QRect(); // a viewport larger than its window
    const double border = std::max(0.0, (outerWidth - width) / 2);
    const double left = r.ScreenX * s + border, bottom = (r.ScreenY + r.OuterHeight) * s - border;
    return edges(left, std::max(r.ScreenY * s, bottom - height), left + width, bottom);
}

QRect PageOuterRect(const TPageAreaReport& r, double outerScale) {
    const double s = outerScale > 0 ? outerScale : 1;
    return QRect(QPoint(RoundToPixel(r.ScreenX * s), RoundToPixel(r.ScreenY * s)),
                 QPoint(RoundToPixel((r.ScreenX + r.OuterWidth) * s) - 1,
                        RoundToPixel((r.ScreenY + r.OuterHeight) * s) - 1));
}

bool TPageAreaMemory::Fits(const QRect& windowRect, const QRect& area) {
    // A pixel of rounding either way.
    return !windowRect.isEmpty() && !area.isEmpty() && windowRect.adjusted(-1, -1, 1, 1).contains(area);
}

THostWindowHandle TPageAreaMemory::Choose(const std::vector<std::pair<THostWindowHandle, QRect>>& windows,
                                          const QRect& area, const QRect& outer) {
    THostWindowHandle best = 0;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const auto& [handle, rect] : windows) {
        if (!Fits(rect, area))
            continue;
        const long long distance =
            std::llabs(rect.left() - outer.left()) + std::llabs(rect.top() - outer.top()) +
            std::llabs(rect.right() - outer.right()) + std::llabs(rect.bottom() - outer.bottom());
        // Bottom to top: of equally near windows the top one, which shows its page over the others.
        if (distance <= bestDistance)
            best = handle, bestDistance = distance;
    }
    return best;
}

void TPageAreaMemory::Remember(THostWindowHandle window, const QRect& windowRect, const QRect& area) {
    const QRect inside = area.intersected(windowRect);
    std::lock_guard<std::mutex> g(FLock);
    FInsets[window] = QMargins(inside.left() - windowRect.left(), inside.top() - windowRect.top(),
                               windowRect.right() - inside.right(), windowRect.bottom() - inside.bottom());
}

QRect TPageAreaMemory::AreaOf(THostWindowHandle window, const QRect& windowRect) const {
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FInsets.find(window);
    if (it == FInsets.end() || windowRect.isEmpty())
        return QRect();
    const QRect area = windowRect.marginsRemoved(it->second);
    return area.isEmpty() ? QRect() : area;
}

void TPageAreaMemory::Forget(THostWindowHandle window) {
    std::lock_guard<std::mutex> g(FLock);
    FInsets.erase(window);
}

// ---- what the pages told of the keyboard

QString TPageKeyboardMemory::NameInTitle(const QString& title) {
    QString name;
    for (const QChar c : title) {
        const char16_t u = c.unicode();
        if (u >= 0x200B && u <= 0x200D)
            name += QChar(u'0' + (u - 0x200B));
        else if (u == 0x2060)
            name += QLatin1Char('3');
    }
    return name;
}

void TPageKeyboardMemory::InFront(const QString& page, int64_t nowMs) {
    FNamedByTitle = !page.isEmpty();
    if (!FNamedByTitle || page == FShown)
        return;
    FShown = page;
    // Known from now on, also before it told anything: the window holds more than one page.
    TPage& p = FPages[page];
    p.ChangedMs = nowMs;
    p.ChangedWhileActive = false;
}

void TPageKeyboardMemory::Report(const QString& page, bool shown, bool hasKeyboard, int losses,
                                 bool windowHolds, int64_t nowMs, const TPageKey& key) {
    ++FReports;
    TPage& p = FPages[page];
    if (key.Count >= 0 && key.Count != p.Key.Count) {
        p.Key = key;
        p.KeyToldMs = nowMs;
    }
    if (key.Typed >= 0) {
        p.Key.Typed = key.Typed;
        p.Key.TypedText = key.TypedText;
    }
    // A loss told again: the page had the keyboard and lost it between two of its reports (both
    // changes came before it could tell the first).
    const bool lostAgain = !hasKeyboard && losses >= 0 && p.Losses >= 0 && losses != p.Losses;
    // A page that tells it is shown while another told so last is either coming forward (it gets
    // the keyboard, it does not lose it) or going back with its report late: its loss is to the
    // other tab. The same for a page at the back.
    // The title, when it names one, tells which page is in front whatever order the reports come in.
    const bool wasShown = FShown == page || (!FNamedByTitle && FPages.size() == 1);
    if (p.ReportedMs == 0 || p.Has != hasKeyboard || lostAgain) {
        p.ChangedMs = nowMs;
        // (The first word of a page the title named before it told anything is where it starts,
        // no loss: the page of a tab coming forward tells it is shown before it gets the keyboard.)
        p.ChangedWhileActive = windowHolds && shown && wasShown && !(FNamedByTitle && p.ReportedMs == 0);
    } else if (shown && !wasShown) {
        // Another page comes to the front: a change for the shown page's state, whatever the page
        // told before (a loss of its own then was of another time).
        p.ChangedMs = nowMs;
        p.ChangedWhileActive = false;
    }
    p.Has = hasKeyboard;
    p.Losses = losses;
    p.ReportedMs = nowMs;
    if (shown && !FNamedByTitle)
        FShown = page;
    // The pages of tabs closed or reloaded long ago go (each load names itself anew).
    constexpr size_t kPagesKept = 32;
    while (FPages.size() > kPagesKept) {
        auto oldest = FPages.end();
        for (auto it = FPages.begin(); it != FPages.end(); ++it)
            if (it->first != FShown &&
                (oldest == FPages.end() || it->second.ReportedMs < oldest->second.ReportedMs))
                oldest = it;
        if (oldest == FPages.end())
            break;
        FPages.erase(oldest);
    }
}

bool TPageKeyboardMemory::ShownKey(QString& page, TPageKey& key, int64_t& keyToldMs) const {
    const auto it = FPages.find(FShown);
    if (it == FPages.end()) {
        page.clear();
        key = TPageKey();
        keyToldMs = 0;
        return false;
    }
    page = it->first;
    key = it->second.Key;
    keyToldMs = it->second.KeyToldMs;
    return true;
}

int TPageKeyboardMemory::Shown(int64_t& changedMs, bool& whileActive, int64_t* reportedMs,
                               int64_t nowMs) const {
    changedMs = 0;
    whileActive = false;
    if (reportedMs)
        *reportedMs = 0;
    const auto it = FPages.find(FShown);
    if (it == FPages.end() || it->second.ReportedMs == 0)
        return -1;
    changedMs = it->second.ChangedMs;
    whileActive = it->second.ChangedWhileActive;
    if (whileActive && !it->second.Has && (FPages.size() > 1 || FNamedByTitle) &&
        (nowMs ? nowMs : MonotonicMs()) - it->second.ChangedMs < TabSwitchMs)
        whileActive = false; // not yet

    if (reportedMs)
        *reportedMs = it->second.ReportedMs;
    return it->second.Has ? 1 : 0;
}
