#include "host_window_contract.h"
#include "platform/host_window_x11.h"
#include "support/xcb_test_support.h"

#include <QFileInfo>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// The first keysym of each keycode of the server's keyboard.
std::map<uint8_t, uint32_t> ReadKeysyms(xcb_connection_t* Connection) {
    std::map<uint8_t, uint32_t> keysyms;
    const xcb_setup_t* setup = xcb_get_setup(Connection);
    xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
        Connection,
        xcb_get_keyboard_mapping(Connection, setup->min_keycode,
                                 uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    if (!r)
        return keysyms;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r); i += r->keysyms_per_keycode)
        keysyms.emplace(uint8_t(setup->min_keycode + i / r->keysyms_per_keycode), syms[i]);
    std::free(r);
    return keysyms;
}

// Windows of "another program": a second connection that creates them, sets their names and
// owner, and reads the events that reach them.
class TX11Driver {
public:
    TX11Driver() {
        // An X server resets when its last client leaves, refusing connections meanwhile: one
        // connection stays open for the whole program.
        static xcb_connection_t* keeper = xcb_connect(nullptr, nullptr);
        (void)keeper;
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection))
            ADD_FAILURE() << "no X display (the test runs under xvfb-run)";
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        FKeysyms = ReadKeysyms(FConnection);
        // The windows of the previous test go when its connection closes; wait until they have.
        EXPECT_TRUE(WaitFor([&] { return FSystem.FindTopLevelWindows(QString()).empty(); }, 10000));
    }
    ~TX11Driver() { xcb_disconnect(FConnection); }

    IHostWindowSystem& System() { return FSystem; }

    THostWindowHandle Create(const QString& title, const QRect& rect) { return Make(FRoot, title, rect); }
    THostWindowHandle CreateChild(THostWindowHandle parent, const QRect& rect) {
        return Make(uint32_t(parent), QString(), rect);
    }
    void SetTitle(THostWindowHandle h, const QString& title) {
        const QByteArray utf8 = title.toUtf8();
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, uint32_t(h), Atom("_NET_WM_NAME"),
                            Atom("UTF8_STRING"), 8, uint32_t(utf8.size()), utf8.constData());
        const QByteArray latin = title.toLatin1();
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, uint32_t(h), XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, uint32_t(latin.size()), latin.constData());
        Sync();
    }
    void SetRect(THostWindowHandle h, const QRect& rect) {
        const uint32_t values[] = {uint32_t(rect.x()), uint32_t(rect.y()), uint32_t(rect.width()),
                                   uint32_t(rect.height())};
        xcb_configure_window(FConnection, uint32_t(h),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        Sync();
    }
    void Destroy(THostWindowHandle h) {
        xcb_destroy_window(FConnection, uint32_t(h));
        Sync();
    }
    std::vector<QPoint> Clicks(THostWindowHandle h) {
        Drain();
        return FClicks[uint32_t(h)];
    }
    std::vector<THostKeyStroke> Keys(THostWindowHandle h) {
        Drain();
        return FKeys[uint32_t(h)];
    }
    THostWindowHandle Owner(THostWindowHandle h) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            FConnection,
            xcb_get_property(FConnection, 0, uint32_t(h), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        THostWindowHandle owner = 0;
        if (r && xcb_get_property_value_length(r) >= 4)
            owner = *static_cast<const uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return owner;
    }
    int64_t ExpectedPid() { return getpid(); }
    QString ExpectedProgram() { return QFileInfo("/proc/self/exe").symLinkTarget(); }

private:
    uint32_t Atom(const char* name) { return InternAtom(FConnection, name); }
    void Sync() {
        std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }
    THostWindowHandle Make(uint32_t parent, const QString& title, const QRect& rect) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const uint32_t id = xcb_generate_id(FConnection);
        const uint32_t values[] = {XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, id, parent, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_EVENT_MASK, values);
        const uint32_t pid = uint32_t(getpid());
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        if (!title.isEmpty())
            SetTitle(id, title);
        xcb_map_window(FConnection, id);
        Sync();
        return id;
    }
    uint16_t VirtualKeyOf(uint8_t keycode) {
        const uint32_t sym = FKeysyms[keycode];
        for (uint16_t vk = 1; vk < 0x100; ++vk)
            if (KeysymOfVirtualKey(vk) == sym)
                return vk;
        return 0;
    }
    void Drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(FConnection)) {
            switch (e->response_type & 0x7F) {
            case XCB_BUTTON_PRESS: {
                auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
                FPressed[b->event] = QPoint(b->event_x, b->event_y);
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* b = reinterpret_cast<xcb_button_release_event_t*>(e);
                auto it = FPressed.find(b->event);
                if (it != FPressed.end() && it->second == QPoint(b->event_x, b->event_y) && b->detail == 1)
                    FClicks[b->event].push_back(it->second);
                FPressed.erase(b->event);
                break;
            }
            case XCB_KEY_PRESS: {
                auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                uint8_t mods = 0;
                if (k->state & XCB_MOD_MASK_SHIFT)
                    mods |= hkShift;
                if (k->state & XCB_MOD_MASK_CONTROL)
                    mods |= hkCtrl;
                if (k->state & XCB_MOD_MASK_1)
                    mods |= hkAlt;
                // Real input presses the modifier keys themselves too: only the strokes count.
                if (const uint16_t vk = VirtualKeyOf(k->detail))
                    FKeys[k->event].push_back({vk, mods});
                break;
            }
            default:
                break;
            }
            std::free(e);
        }
    }

    xcb_connection_t* FConnection = nullptr;
    uint32_t FRoot = 0;
    TX11HostWindowSystem FSystem;
    std::map<uint8_t, uint32_t> FKeysyms;
    std::map<uint32_t, QPoint> FPressed;
    std::map<uint32_t, std::vector<QPoint>> FClicks;
    std::map<uint32_t, std::vector<THostKeyStroke>> FKeys;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(X11, HostWindowContract, TX11Driver);

TEST(X11HostWindows, WithoutADisplayNothingIsFound) {
    TX11HostWindowSystem none(QStringLiteral(":9876"));
    EXPECT_FALSE(none.Connected());
    EXPECT_TRUE(none.FindTopLevelWindows(QString()).empty());
    EXPECT_EQ(none.Window(1), nullptr);
}

// A stroke handed on while a person still holds its keys (the favorites window hands Ctrl+T on as
// its key goes down, and the person's release may come late) goes once the person let go of them:
// the window gets the person's release of the key first, then the stroke pressed anew with its
// modifier. Pressed while the person still holds it, the key would reach the window as a repeat of
// a held key, which Firefox let pass.
TEST(X11HostWindows, AStrokeAPersonStillHoldsGoesWholeOnceTheyLetGo) {
    xcb_connection_t* person = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(person)) << "no X display (the test runs under xvfb-run)";
    const xcb_setup_t* setup = xcb_get_setup(person);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const auto sync = [&] {
        std::free(xcb_get_input_focus_reply(person, xcb_get_input_focus(person), nullptr));
    };
    const auto makeWindow = [&](int x) {
        const uint32_t id = xcb_generate_id(person);
        const uint32_t mask[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
        xcb_create_window(person, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(x), 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
        xcb_map_window(person, id);
        return id;
    };
    const uint32_t host = makeWindow(0), elsewhere = makeWindow(200);
    // The keycodes of T and of the left Ctrl.
    uint8_t t = 0, control = 0;
    for (const auto& [code, sym] : ReadKeysyms(person)) {
        if (sym == 0x74 && !t)
            t = code;
        if (sym == 0xFFE3 && !control)
            control = code;
    }
    ASSERT_TRUE(t && control);

    // The person presses Ctrl+T in another window and holds it.
    xcb_set_input_focus(person, XCB_INPUT_FOCUS_PARENT, elsewhere, XCB_CURRENT_TIME);
    xcb_test_fake_input(person, XCB_KEY_PRESS, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(person, XCB_KEY_PRESS, t, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
    // ...and lets go while the stroke is handed on.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        xcb_test_fake_input(person, XCB_KEY_RELEASE, t, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(person, XCB_KEY_RELEASE, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(person);
    });
    TX11HostWindowSystem system;
    std::unique_ptr<IHostWindow> w = system.Window(host);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->SendKeys({{'T', hkCtrl}}));
    letGo.join();
    sync();

    // What reached the host window, in order: "+" a press of T (with "^" when Ctrl was held), "-"
    // a release of T.
    std::string seen;
    WaitFor(
        [&] {
            while (xcb_generic_event_t* e = xcb_poll_for_event(person)) {
                const uint8_t type = e->response_type & 0x7F;
                auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && k->event == host && k->detail == t)
                    seen += type == XCB_KEY_PRESS ? ((k->state & XCB_MOD_MASK_CONTROL) ? "+^" : "+") : "-";
                std::free(e);
            }
            return seen.find("+^-") != std::string::npos;
        },
        10000);
    EXPECT_EQ(seen, "-+^-") << "the window got no whole Ctrl+T after the person let go of T";
    xcb_disconnect(person);
}
