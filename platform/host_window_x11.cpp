#include "platform/host_window_x11.h"

#include "platform/platform_log.h"
#include "platform/x11_reply.h"

#include "platform/clock.h"
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

class TX11HostWindow : public IHostWindow {
public:
    TX11HostWindow(TX11HostWindowSystem& system, uint32_t window) : FSystem(system), FWindow(window) {}
    bool PageHasKeyboardSince(int64_t sinceMs) override {
        return FSystem.PageHasKeyboardSince(FWindow, sinceMs);
    }
    int PageKeyboardReport(int64_t& changedMs, bool& whileActive) override {
        return FSystem.PageKeyboardReport(FWindow, changedMs, whileActive);
    }
    bool HoldsKeyboard() override { return FSystem.FocusIsIn(FWindow); }
    int64_t PageKeyboardReports() override { return FSystem.PageKeyboardReports(FWindow); }
    bool ShownPageKey(QString& page, TPageKey& key, int64_t& keyToldMs) override {
        return FSystem.ShownPageKey(FWindow, page, key, keyToldMs);
    }
    bool AskToClose() override { return FSystem.AskToClose(FWindow); }
    THostWindowHandle Handle() const override { return FWindow; }
    bool Alive() override { return FSystem.Exists(FWindow); }
    QRect Rect() override { return FSystem.Geometry(FWindow); }
    QRect ContentRect() override { return FSystem.PageAreaOf(FWindow); }
    bool ContentKnown() override { return FSystem.PageAreaKnown(FWindow); }
    QString Title() override { return FSystem.TitleOf(FWindow); }
    bool PostClick(QPoint clientPos) override { return FSystem.SendClick(FWindow, clientPos); }
    bool SendKeys(const QVector<THostKeyStroke>& keys) override { return FSystem.SendKeys(FWindow, keys); }
    int64_t OwnerProcessId() override { return FSystem.PidOf(FWindow); }
    QString OwnerProgram() override {
        const int64_t pid = FSystem.PidOf(FWindow);
        if (pid <= 0)
            return QString();
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    }
    THostWindowHandle TopmostChild() override { return FSystem.TopmostChildOf(FWindow); }
    QString ClassName() override { return FSystem.ClassOf(FWindow); }

private:
    TX11HostWindowSystem& FSystem;
    uint32_t FWindow;
};

xcb_connection_t* ConnectX11Screen(const QString& display, uint32_t* root) {
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem <= 0 || !it.data) {
        xcb_disconnect(c);
        return nullptr;
    }
    *root = it.data->root;
    return c;
}

TX11HostWindowSystem::TX11HostWindowSystem(const QString& display) {
    FConnection = ConnectX11Screen(display, &FRoot);
    if (!FConnection)
        PlatformErrorLog("TX11HostWindowSystem.Create", QStringLiteral("cannot connect to the X display"));
    FKeys = std::make_unique<TX11KeySender>(*this);
    FPresses = std::make_unique<TX11PressWatch>(*this);
}

bool TX11HostWindowSystem::SendKeys(uint32_t window, const QVector<THostKeyStroke>& keys) {
    return FKeys->Send(window, keys);
}

void TX11HostWindowSystem::SendKeysLater(THostWindowHandle host, const QVector<THostKeyStroke>& keys,
                                         std::function<void(bool sent)> done) {
    FKeys->SendLater(host, keys, std::move(done));
}

void TX11HostWindowSystem::PumpEvents() {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return;
    while (xcb_generic_event_t* e = xcb_poll_for_event(FConnection)) {
        const uint8_t type = e->response_type & 0x7F;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(e);
            FHeldKeys.push_back({type == XCB_KEY_PRESS, key->detail, key->time});
        } else if (type == XCB_GE_GENERIC) {
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
            FInputEvents.emplace_back(ge->extension, ge->event_type);
        }
        std::free(e);
    }
}

void TX11HostWindowSystem::StopKeys() {
    FKeys->Stop();
}

bool TX11HostWindowSystem::HasXTest() {
    return FKeys->HasXTest();
}

bool TX11HostWindowSystem::WatchPresses(bool On) {
    return FPresses->Watch(On);
}

std::vector<THostPress> TX11HostWindowSystem::TakePresses() {
    return FPresses->Take();
}

TX11HostWindowSystem::~TX11HostWindowSystem() {
    StopKeys();
    FPresses.reset();
    if (FConnection)
        xcb_disconnect(FConnection);
}

uint32_t TX11HostWindowSystem::Atom(const char* name) {
    const QByteArray key(name);
    auto it = FAtoms.find(key);
    if (it != FAtoms.end())
        return it->second;
    TReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, uint16_t(std::strlen(name)), name), Sink(TErrorSink{})));
    const uint32_t atom = r ? r->atom : uint32_t(XCB_ATOM_NONE);
    FAtoms[key] = atom;
    return atom;
}

bool TX11HostWindowSystem::Exists(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || !window)
        return false;
    TReply<xcb_get_window_attributes_reply_t> r(xcb_get_window_attributes_reply(
        FConnection, xcb_get_window_attributes(FConnection, window), Sink(TErrorSink{})));
    return r != nullptr;
}

QRect TX11HostWindowSystem::Geometry(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return QRect();
    TReply<xcb_get_geometry_reply_t> geo(
        xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, window), Sink(TErrorSink{})));
    if (!geo)
        return QRect();
    TReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        FConnection, xcb_translate_coordinates(FConnection, window, FRoot, 0, 0), Sink(TErrorSink{})));
    if (!at)
        return QRect();
    return QRect(at->dst_x, at->dst_y, geo->width, geo->height);
}

QString TX11HostWindowSystem::TitleOf(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return QString();
    const uint32_t netName = Atom("_NET_WM_NAME"), utf8 = Atom("UTF8_STRING");
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t prop = pass == 0 ? netName : uint32_t(XCB_ATOM_WM_NAME);
        if (prop == XCB_ATOM_NONE)
            continue;
        TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, window, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
            Sink(TErrorSink{})));
        if (!r || r->format != 8 || r->type == XCB_ATOM_NONE)
            continue;
        const int len = xcb_get_property_value_length(r.get());
        const char* v = static_cast<const char*>(xcb_get_property_value(r.get()));
        if (len <= 0)
            continue;
        if (r->type == utf8)
            return QString::fromUtf8(v, len);
        return QString::fromLatin1(v, len);
    }
    return QString();
}

int64_t TX11HostWindowSystem::PidOf(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return 0;
    const uint32_t prop = Atom("_NET_WM_PID");
    if (prop == XCB_ATOM_NONE)
        return 0;
    TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, prop, XCB_ATOM_CARDINAL, 0, 1),
        Sink(TErrorSink{})));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return 0;
    uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(r.get()), 4);
    return pid;
}

uint32_t TX11HostWindowSystem::TopmostChildOf(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return 0;
    TReply<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), Sink(TErrorSink{})));
    if (!r)
        return 0;
    const int n = xcb_query_tree_children_length(r.get());
    return n > 0 ? xcb_query_tree_children(r.get())[n - 1] : 0; // children come bottom to top
}

std::vector<uint32_t> TX11HostWindowSystem::TopLevelWindowIds() {
    std::lock_guard<std::recursive_mutex> g(FLock);
    std::vector<uint32_t> candidates;
    if (!FConnection)
        return candidates;
    // A window manager lists its clients bottom to top; without one the root's children are
    // the top-level windows (also bottom to top).
    const uint32_t stacking = Atom("_NET_CLIENT_LIST_STACKING");
    if (stacking != XCB_ATOM_NONE) {
        TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, FRoot, stacking, XCB_ATOM_WINDOW, 0, 4096),
            Sink(TErrorSink{})));
        if (r && r->format == 32) {
            const int n = xcb_get_property_value_length(r.get()) / 4;
            const auto* ids = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
            candidates.assign(ids, ids + n);
        }
    }
    if (candidates.empty()) {
        TReply<xcb_query_tree_reply_t> r(
            xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), Sink(TErrorSink{})));
        if (r) {
            const int n = xcb_query_tree_children_length(r.get());
            const uint32_t* ids = xcb_query_tree_children(r.get());
            for (int i = 0; i < n; ++i) {
                TReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
                    FConnection, xcb_get_window_attributes(FConnection, ids[i]), Sink(TErrorSink{})));
                if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect)
                    candidates.push_back(ids[i]);
            }
        }
    }
    return candidates;
}

std::vector<uint32_t> TX11HostWindowSystem::ChildrenOf(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    std::vector<uint32_t> out;
    if (!FConnection || !window)
        return out;
    TReply<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), Sink(TErrorSink{})));
    if (r) {
        const uint32_t* ids = xcb_query_tree_children(r.get());
        out.assign(ids, ids + xcb_query_tree_children_length(r.get()));
    }
    return out;
}

uint32_t TX11HostWindowSystem::ParentOf(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || !window || window == FRoot)
        return 0;
    TReply<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), Sink(TErrorSink{})));
    return r && r->parent != FRoot ? r->parent : 0;
}

bool TX11HostWindowSystem::IsViewable(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || !window)
        return false;
    TReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
        FConnection, xcb_get_window_attributes(FConnection, window), Sink(TErrorSink{})));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

QString TX11HostWindowSystem::ClassOf(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || !window)
        return QString();
    TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024),
        Sink(TErrorSink{})));
    if (!r || r->format != 8)
        return QString();
    // Two strings, each ended by a NUL: the instance name, then the class name.
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(r.get())),
                           xcb_get_property_value_length(r.get()));
    const QList<QByteArray> parts = value.split('\0');
    return parts.size() >= 2 ? QString::fromLatin1(parts[1]) : QString();
}

std::vector<std::unique_ptr<IHostWindow>>
TX11HostWindowSystem::FindTopLevelWindows(const QString& titlePrefix) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    std::vector<std::unique_ptr<IHostWindow>> out;
    if (!FConnection)
        return out;
    const std::vector<uint32_t> candidates = TopLevelWindowIds();
    for (uint32_t w : candidates) {
        const QString title = TitleOf(w);
        if (!title.isEmpty() && title.startsWith(titlePrefix))
            out.push_back(std::make_unique<TX11HostWindow>(*this, w));
    }
    return out;
}

std::unique_ptr<IHostWindow> TX11HostWindowSystem::Window(THostWindowHandle handle) {
    if (handle == 0 || handle > 0xFFFFFFFFu || !Exists(uint32_t(handle)))
        return nullptr;
    return std::make_unique<TX11HostWindow>(*this, uint32_t(handle));
}

namespace {
// A 32-bit client message of type about window, with its first three data words.
xcb_client_message_event_t ClientMessage(uint32_t window, uint32_t type, uint32_t data0, uint32_t data1,
                                         uint32_t data2 = 0) {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    ev.data.data32[0] = data0;
    ev.data.data32[1] = data1;
    ev.data.data32[2] = data2;
    return ev;
}
} // namespace

void TX11HostWindowSystem::SendToWindowManager(uint32_t window, uint32_t type, uint32_t data1,
                                               uint32_t data2) {
    // From a pager-like tool (2): honoured as the user's own request.
    const xcb_client_message_event_t ev = ClientMessage(window, type, 2, data1, data2);
    xcb_send_event(FConnection, 0, FRoot,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
}

bool TX11HostWindowSystem::PlaceOver(THostWindowHandle guest, IHostWindow& host) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || guest == 0 || guest > 0xFFFFFFFFu || !Exists(uint32_t(guest)) || !host.Alive())
        return false;
    QRect area = host.ContentRect();
    if (area.isEmpty())
        return false;
    // A page area as large as its whole window (full screen): its bottom row is left free. Firefox
    // takes a window covered whole for one nobody sees and stops passing its new size to the page,
    // which then cannot tell that full screen ended and the toolbars are back.
    if (area.height() > 1 && area.contains(host.Rect()))
        area.setHeight(area.height() - 1);
    const uint32_t gw = uint32_t(guest), hw = uint32_t(host.Handle());
    FGuests.insert(gw);
    // Kept above its host by the window manager, and never left behind on a minimise.
    xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, gw, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                        32, 1, &hw);
    const uint32_t geometry[] = {uint32_t(area.x()), uint32_t(area.y()), uint32_t(area.width()),
                                 uint32_t(area.height())};
    xcb_configure_window(FConnection, gw,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    // Directly above the host (its frame under a window manager), under the menus and questions
    // the browser shows over its page; never above every window on the screen.
    const std::vector<uint32_t> order = TopLevelWindowIds();
    if (!LiesDirectlyAbove(gw, hw, order) && (IsViewable(gw) || ParentOf(hw) == 0))
        StackDirectlyAbove(gw, hw, order);
    RaiseOwnedWindows(gw);
    xcb_flush(FConnection);
    return true;
}

void TX11HostWindowSystem::RaiseOwnedWindows(uint32_t owner) {
    // The top-level windows bottom to top, and which window each is transient for, asked at once.
    TReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), Sink(TErrorSink{})));
    if (!tree)
        return;
    const uint32_t* ids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        cookies.push_back(
            xcb_get_property(FConnection, 0, ids[i], XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1));
    // Each owned window goes above the one placed before it, so they keep their order among
    // themselves.
    uint32_t below = owner;
    for (int i = 0; i < n; ++i) {
        TReply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(FConnection, cookies[size_t(i)], Sink(TErrorSink{})));
        uint32_t transientFor = 0;
        if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4)
            std::memcpy(&transientFor, xcb_get_property_value(r.get()), 4);
        if (transientFor != owner || ids[i] == owner)
            continue;
        const uint32_t above[] = {below, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(FConnection, ids[i], XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             above);
        below = ids[i];
    }
}

// ---- the stacking order over the host

uint32_t TX11HostWindowSystem::TopLevelOf(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    for (uint32_t parent = ParentOf(window); parent; parent = ParentOf(window))
        window = parent;
    return window;
}

bool TX11HostWindowSystem::LiesDirectlyAbove(uint32_t guest, uint32_t host,
                                             const std::vector<uint32_t>& ids) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    const auto h = std::find(ids.begin(), ids.end(), host), gu = std::find(ids.begin(), ids.end(), guest);
    if (h == ids.end() || gu == ids.end() || gu < h)
        return false;
    for (auto it = h + 1; it != gu; ++it)
        if (IsViewable(*it))
            return false;
    return true;
}

bool TX11HostWindowSystem::StackDirectlyAbove(uint32_t guest, uint32_t host,
                                              const std::vector<uint32_t>& ids) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (ParentOf(host) == 0 && ParentOf(guest) == 0) {
        // Siblings under the root: a sibling stacking request, checked so that a window gone
        // meanwhile leaves no error on the connection.
        const uint32_t above[] = {host, XCB_STACK_MODE_ABOVE};
        std::free(xcb_request_check(
            FConnection,
            xcb_configure_window_checked(FConnection, guest,
                                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, above)));
        return true;
    }
    // The host sits in the window manager's frame: the manager is asked with the standard restack
    // request, the host's client window as the sibling. A manager may take it as a plain raise
    // (openbox does), which puts the guest over every window: the windows that were above the host
    // are then raised again in their order (their own transient windows go with them), so that
    // they end above the guest as they were.
    const uint32_t restack = Atom("_NET_RESTACK_WINDOW");
    if (restack == XCB_ATOM_NONE)
        return false;
    std::vector<uint32_t> above;
    const auto h = std::find(ids.begin(), ids.end(), host);
    if (h == ids.end())
        return false; // not managed (yet): a raise alone would put the guest over every window
    for (auto it = h + 1; it != ids.end(); ++it)
        if (*it != guest && IsViewable(*it))
            above.push_back(*it);
    const auto raise = [&](uint32_t window, uint32_t sibling) {
        SendToWindowManager(window, restack, sibling, XCB_STACK_MODE_ABOVE);
    };
    raise(guest, host);
    for (uint32_t w : above)
        raise(w, 0);
    return false;
}

void TX11HostWindowSystem::KeepOver(THostWindowHandle guest, IHostWindow& host) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || guest == 0 || guest > 0xFFFFFFFFu || host.Handle() == 0 ||
        host.Handle() > 0xFFFFFFFFu)
        return;
    const uint32_t gw = uint32_t(guest), hw = uint32_t(host.Handle());
    if (!IsViewable(gw) || !IsViewable(hw))
        return;
    const std::vector<uint32_t> order = TopLevelWindowIds();
    if (LiesDirectlyAbove(gw, hw, order))
        return;
    if (StackDirectlyAbove(gw, hw, order))
        RaiseOwnedWindows(gw);
    xcb_flush(FConnection);
}

bool TX11HostWindowSystem::SetOwner(THostWindowHandle guest, IHostWindow& owner) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || guest == 0 || guest > 0xFFFFFFFFu || !Exists(uint32_t(guest)) || !owner.Alive() ||
        owner.Handle() == 0 || owner.Handle() > 0xFFFFFFFFu)
        return false;
    const uint32_t gw = uint32_t(guest), ow = uint32_t(owner.Handle());
    xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, gw, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                        32, 1, &ow);
    xcb_flush(FConnection);
    return true;
}

bool TX11HostWindowSystem::SendClick(uint32_t window, QPoint pos) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!Exists(window))
        return false;
    const QRect r = Geometry(window);
    for (int pass = 0; pass < 2; ++pass) {
        xcb_button_press_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = pass == 0 ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
        ev.detail = 1;
        ev.time = XCB_CURRENT_TIME;
        ev.root = FRoot;
        ev.event = window;
        ev.child = XCB_NONE;
        ev.root_x = int16_t(r.x() + pos.x());
        ev.root_y = int16_t(r.y() + pos.y());
        ev.event_x = int16_t(pos.x());
        ev.event_y = int16_t(pos.y());
        ev.state = pass == 0 ? 0 : XCB_BUTTON_MASK_1;
        ev.same_screen = 1;
        xcb_send_event(FConnection, 0, window,
                       pass == 0 ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                       reinterpret_cast<const char*>(&ev));
    }
    xcb_flush(FConnection);
    return true;
}

// ---- page areas

QRect TX11HostWindowSystem::PageAreaOf(uint32_t window) {
    const QRect rect = Geometry(window);
    if (rect.isEmpty()) {
        FPageAreas.Forget(window);
        return QRect();
    }
    const QRect reported = FPageAreas.AreaOf(window, rect);
    if (!reported.isEmpty())
        return reported;
    // Nothing reported yet: never the tab strip and the address bar.
    return rect.adjusted(0, std::min(EstimatedToolbarHeight, rect.height() / 2), 0, 0);
}

bool TX11HostWindowSystem::PageAreaKnown(uint32_t window) {
    return !FPageAreas.AreaOf(window, Geometry(window)).isEmpty();
}

bool TX11HostWindowSystem::ReportPageArea(const QRect& area, const QRect& outer) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return false;
    QRect rect;
    const uint32_t chosen = PageWindowOf(area, outer, &rect);
    if (!chosen)
        return false;
    FPageAreas.Remember(chosen, rect, area);
    return true;
}

uint32_t TX11HostWindowSystem::PageWindowOf(const QRect& area, const QRect& outer, QRect* rect) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // The viewable top-level windows but the ones placed over others (they lie over the page
    // areas themselves).
    std::vector<std::pair<THostWindowHandle, QRect>> windows;
    for (uint32_t w : TopLevelWindowIds())
        if (IsViewable(w) && !FGuests.count(w))
            windows.emplace_back(w, Geometry(w));
    const THostWindowHandle chosen = TPageAreaMemory::Choose(windows, area, outer);
    for (const auto& [handle, at] : windows)
        if (handle == chosen && rect)
            *rect = at;
    return uint32_t(chosen);
}

void TX11HostWindowSystem::ReportPageKeyboard(const QRect& area, const QRect& outer, bool hasKeyboard,
                                              const QString& page, bool shown, int losses,
                                              const TPageKey& key) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return;
    // Whether the browser window holds the keyboard is the server's input focus, not the window
    // manager's word on the active window: the focus has moved before the page could learn it lost
    // the keyboard, while a busy window manager tells the active window late.
    if (const uint32_t w = PageWindowOf(area, outer)) {
        const bool holds = FocusIsIn(w);
        TPageKeyboardMemory& memory = FPageKeyboard[w];
        // The title first: it tells which tab is in front, whichever page's report comes first.
        memory.InFront(TPageKeyboardMemory::NameInTitle(TitleOf(w)), MonotonicMs());
        memory.Report(page, shown, hasKeyboard, losses, holds, MonotonicMs(), key);
    }
}

bool TX11HostWindowSystem::PageHasKeyboardSince(uint32_t window, int64_t sinceMs) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    const auto report = FPageKeyboard.find(window);
    if (report == FPageKeyboard.end())
        return false;
    int64_t changedMs = 0, reportedMs = 0;
    bool whileActive = false;
    report->second.InFront(TPageKeyboardMemory::NameInTitle(TitleOf(window)), MonotonicMs());
    if (report->second.Shown(changedMs, whileActive, &reportedMs) != 1)
        return false;
    const auto sent = FKeysSentMs.find(window);
    const int64_t from = std::max(sinceMs, sent == FKeysSentMs.end() ? sinceMs : sent->second);
    return reportedMs >= from + PageKeyboardSettleMs;
}

int TX11HostWindowSystem::PageKeyboardReport(uint32_t window, int64_t& changedMs, bool& whileActive) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    const auto report = FPageKeyboard.find(window);
    if (report == FPageKeyboard.end()) {
        changedMs = 0;
        whileActive = false;
        return -1;
    }
    report->second.InFront(TPageKeyboardMemory::NameInTitle(TitleOf(window)), MonotonicMs());
    return report->second.Shown(changedMs, whileActive);
}

bool TX11HostWindowSystem::ShownPageKey(uint32_t window, QString& page, TPageKey& key, int64_t& keyToldMs) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    const auto report = FPageKeyboard.find(window);
    if (report == FPageKeyboard.end()) {
        page.clear();
        key = TPageKey();
        keyToldMs = 0;
        return false;
    }
    return report->second.ShownKey(page, key, keyToldMs);
}

int64_t TX11HostWindowSystem::PageKeyboardReports(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    const auto report = FPageKeyboard.find(window);
    return report == FPageKeyboard.end() ? 0 : report->second.Reports();
}

bool TX11HostWindowSystem::GuestExists(THostWindowHandle guest) {
    return guest != 0 && guest <= 0xFFFFFFFFu && Exists(uint32_t(guest));
}

bool TX11HostWindowSystem::AskToClose(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    const uint32_t protocols = Atom("WM_PROTOCOLS"), deleteWindow = Atom("WM_DELETE_WINDOW");
    if (!FConnection || !Exists(window) || protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return false;
    // The window manager's own close of a client: the client message, to the window alone. A
    // browser takes it as its close button (it may ask before it closes several tabs).
    const xcb_client_message_event_t ev = ClientMessage(window, protocols, deleteWindow, XCB_CURRENT_TIME);
    xcb_send_event(FConnection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(FConnection);
    return true;
}

void TX11HostWindowSystem::NoteKeysSent(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FKeysSentMs[window] = MonotonicMs();
}

bool TX11HostWindowSystem::SetMapped(THostWindowHandle handle, bool mapped) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    const uint32_t window = uint32_t(handle);
    if (!FConnection || handle == 0 || handle > 0xFFFFFFFFu || !Exists(window))
        return false;
    if (mapped)
        xcb_map_window(FConnection, window);
    else
        xcb_unmap_window(FConnection, window);
    xcb_flush(FConnection);
    return true;
}

THostWindowHandle TX11HostWindowSystem::ActiveWindow() {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return 0;
    // The window manager's word (it may keep the focus in a frame of its own); without one, the
    // top-level window that holds the input focus.
    const uint32_t active = Atom("_NET_ACTIVE_WINDOW");
    if (active != XCB_ATOM_NONE) {
        TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, FRoot, active, XCB_ATOM_WINDOW, 0, 1),
            Sink(TErrorSink{})));
        if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4) {
            uint32_t w = 0;
            std::memcpy(&w, xcb_get_property_value(r.get()), 4);
            return w;
        }
    }
    TReply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), Sink(TErrorSink{})));
    if (!r || r->focus == XCB_NONE || r->focus == FRoot || r->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return 0;
    return TopLevelOf(r->focus);
}

bool TX11HostWindowSystem::StackAbove(THostWindowHandle guest, IHostWindow& host) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || guest == 0 || guest > 0xFFFFFFFFu || !Exists(uint32_t(guest)) || !host.Alive() ||
        host.Handle() == 0 || host.Handle() > 0xFFFFFFFFu)
        return false;
    const uint32_t gw = uint32_t(guest), hw = uint32_t(host.Handle());
    // Under a window manager the request goes to it (the windows are in frames of its own, and it
    // stacks the frames); without one the X server does it. Nothing here moves the focus.
    const uint32_t above[] = {hw, XCB_STACK_MODE_ABOVE};
    xcb_generic_error_t* err = xcb_request_check(
        FConnection, xcb_configure_window_checked(
                         FConnection, gw, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, above));
    if (err) {
        std::free(err);
        const uint32_t top[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(FConnection, gw, XCB_CONFIG_WINDOW_STACK_MODE, top);
    }
    xcb_flush(FConnection);
    return true;
}

bool TX11HostWindowSystem::BringForward(THostWindowHandle guest, IHostWindow& host) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || guest == 0 || guest > 0xFFFFFFFFu || !IsViewable(uint32_t(guest)) || !host.Alive() ||
        host.Handle() == 0 || host.Handle() > 0xFFFFFFFFu)
        return false;
    const uint32_t gw = uint32_t(guest), hw = uint32_t(host.Handle());
    const uint32_t restack = Atom("_NET_RESTACK_WINDOW");
    if (ParentOf(hw) != 0 && restack != XCB_ATOM_NONE) {
        // In the window manager's frames: the browser raised, then the favorites window (a manager
        // may take a restack with a sibling for a plain raise, which is what is wanted here). The
        // keyboard is not moved: no activation.
        SendToWindowManager(hw, restack, 0, XCB_STACK_MODE_ABOVE);
        SendToWindowManager(gw, restack, hw, XCB_STACK_MODE_ABOVE);
    } else {
        const uint32_t top[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(FConnection, hw, XCB_CONFIG_WINDOW_STACK_MODE, top);
        RaiseOwnedWindows(hw);
        const uint32_t above[] = {hw, XCB_STACK_MODE_ABOVE};
        std::free(xcb_request_check(
            FConnection,
            xcb_configure_window_checked(FConnection, gw,
                                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, above)));
    }
    RaiseOwnedWindows(gw);
    xcb_flush(FConnection);
    return true;
}

bool TX11HostWindowSystem::MenuShownOver(IHostWindow& host) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection || host.Handle() == 0 || host.Handle() > 0xFFFFFFFFu)
        return false;
    const QRect area = Geometry(uint32_t(host.Handle()));
    for (uint32_t w : ChildrenOf(FRoot)) {
        TReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
            FConnection, xcb_get_window_attributes(FConnection, w), Sink(TErrorSink{})));
        if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE &&
            Geometry(w).intersects(area))
            return true;
    }
    return false;
}

// ---- the keyboard focus

uint32_t TX11HostWindowSystem::InputFocus() {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return 0;
    TReply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), Sink(TErrorSink{})));
    return r ? r->focus : 0;
}

bool TX11HostWindowSystem::FocusIsIn(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FConnection)
        return false;
    TReply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), Sink(TErrorSink{})));
    if (!r)
        return false;
    // The focus window itself or one of its ancestors.
    for (uint32_t w = r->focus; w && w != FRoot && w != XCB_INPUT_FOCUS_POINTER_ROOT; w = ParentOf(w))
        if (w == window)
            return true;
    return false;
}

void TX11HostWindowSystem::AskToActivate(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    const uint32_t active = Atom("_NET_ACTIVE_WINDOW");
    if (active != XCB_ATOM_NONE) {
        SendToWindowManager(window, active, XCB_CURRENT_TIME, 0);
        xcb_flush(FConnection);
    }
}

void TX11HostWindowSystem::Activate(uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // A window manager activates its client on request (and would undo a focus set behind its
    // back); without one the focus is simply set.
    const uint32_t active = Atom("_NET_ACTIVE_WINDOW");
    if (active != XCB_ATOM_NONE) {
        SendToWindowManager(window, active, XCB_CURRENT_TIME, 0);
    }
    // Checked, so that a window that is not viewable (refused) leaves no error on the connection.
    std::free(xcb_request_check(FConnection, xcb_set_input_focus_checked(FConnection, XCB_INPUT_FOCUS_PARENT,
                                                                         window, XCB_CURRENT_TIME)));
}

bool TX11HostWindowSystem::TakeKeyboardBack(THostWindowHandle guest, IHostWindow& host) {
    if (!FConnection || guest == 0 || guest > 0xFFFFFFFFu || host.Handle() == 0 ||
        host.Handle() > 0xFFFFFFFFu || !IsViewable(uint32_t(guest)) || !FocusIsIn(uint32_t(host.Handle())))
        return false;
    Activate(uint32_t(guest));
    return true;
}
