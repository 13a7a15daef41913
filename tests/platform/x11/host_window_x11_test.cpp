#include "host_window_contract.h"
#include "platform/host_window_x11.h"
#include "support/xcb_test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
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

// The key a person types into one of the program's windows on an X server of its own: a second
// connection with two windows that take keys (the browser's and another), and the person's
// keyboard (XTEST, as xdotool types).
class TKeyboardPerson {
public:
    TKeyboardPerson() {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection))
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        Host = MakeWindow(0);
        Elsewhere = MakeWindow(200);
        for (const auto& [code, sym] : ReadKeysyms(FConnection)) {
            if (sym == 0x74 && !T)
                T = code;
            if (sym == 0xFFE3 && !Control)
                Control = code;
            if (sym == 0xFFE1 && !Shift)
                Shift = code;
            if (sym == 0x3D && !Equal)
                Equal = code;
        }
    }
    ~TKeyboardPerson() {
        if (FConnection)
            xcb_disconnect(FConnection);
    }
    bool Connected() const { return FConnection && !xcb_connection_has_error(FConnection) && T && Control; }
    void Focus(uint32_t window) {
        xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        Sync();
    }
    uint32_t FocusWindow() {
        xcb_get_input_focus_reply_t* r =
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr);
        const uint32_t w = r ? r->focus : 0;
        std::free(r);
        return w;
    }
    void Press(uint8_t code) { Fake(XCB_KEY_PRESS, code); }
    void Release(uint8_t code) { Fake(XCB_KEY_RELEASE, code); }
    // What reached the host window so far, in order: "+" a press of T (with "^" when Ctrl was
    // held), "-" a release of T.
    std::string SeenByHost() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(FConnection)) {
            const uint8_t type = e->response_type & 0x7F;
            auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
            if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && k->event == Host && k->detail == T)
                FSeen += type == XCB_KEY_PRESS ? ((k->state & XCB_MOD_MASK_CONTROL) ? "+^" : "+") : "-";
            if (type == XCB_KEY_PRESS && k->event == Host)
                FPresses.push_back({k->detail, uint16_t(k->state & (XCB_MOD_MASK_SHIFT |
                                                                    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1))});
            std::free(e);
        }
        return FSeen;
    }
    // Every key pressed in the host window so far: its keycode and the Shift, Ctrl and Alt held.
    std::vector<std::pair<uint8_t, uint16_t>> HostPresses() {
        SeenByHost();
        return FPresses;
    }
    uint32_t MakeOtherWindow() { return MakeWindow(400); }

    uint32_t Host = 0, Elsewhere = 0;
    uint8_t T = 0, Control = 0, Shift = 0, Equal = 0;

private:
    uint32_t MakeWindow(int x) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const uint32_t id = xcb_generate_id(FConnection);
        const uint32_t mask[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, id, FRoot, int16_t(x), 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
        xcb_map_window(FConnection, id);
        Sync();
        return id;
    }
    void Fake(uint8_t type, uint8_t code) {
        xcb_test_fake_input(FConnection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
    }
    void Sync() {
        std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

    xcb_connection_t* FConnection = nullptr;
    uint32_t FRoot = 0;
    std::string FSeen;
    std::vector<std::pair<uint8_t, uint16_t>> FPresses;
};

// A stroke handed on while a person still holds its keys (the favorites window hands Ctrl+T on as
// its key goes down), and holds them long (1.5 s), goes without making the caller wait: the
// keyboard stays where the person types while they hold it, other calls on the window system answer
// meanwhile, and the window gets the stroke once, whole, with its modifier, after the person let
// go. Pressed while the person still held it, the key would reach the window as a repeat of a
// held key, on which neither Firefox nor Chromium acts.
TEST(X11HostWindows, AShortcutHeldLongGoesOnceAfterItIsLetGoWithoutHoldingUpTheCaller) {
    TKeyboardPerson person;
    ASSERT_TRUE(person.Connected()) << "no X display (the test runs under xvfb-run)";
    person.Focus(person.Elsewhere);
    person.Press(person.Control);
    person.Press(person.T);
    TX11HostWindowSystem system;
    std::unique_ptr<IHostWindow> w = system.Window(person.Host);
    ASSERT_TRUE(w);
    std::atomic<int> done{0};
    std::atomic<bool> sent{false};
    system.SendKeysLater(person.Host, {{'T', hkCtrl}}, [&](bool s) {
        sent = s;
        ++done;
    });
    // The person holds the keys 1.5 s; meanwhile the system answers and nothing has gone.
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 1500) {
        EXPECT_FALSE(w->Rect().isEmpty());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(done, 0) << "the stroke went while the person still held its key";
    EXPECT_EQ(person.FocusWindow(), person.Elsewhere)
        << "the keyboard left the person's window while they typed";
    person.Release(person.T);
    person.Release(person.Control);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }, 10000));
    EXPECT_TRUE(sent);
    WaitFor([&] { return person.SeenByHost().find("+^-") != std::string::npos; }, 10000);
    EXPECT_EQ(person.SeenByHost(), "+^-") << "the window did not get one whole Ctrl+T";
}

// A key the keyboard has no keysym for is not sent and not reported as sent, and the keyboard
// stays where it is; Ctrl+plus and Ctrl+minus (the punctuation keys of a US keyboard, and the
// keypad's) have their keys.
TEST(X11HostWindows, AKeyWithoutAKeysymIsNotSentAndZoomKeysAre) {
    TKeyboardPerson person;
    ASSERT_TRUE(person.Connected()) << "no X display (the test runs under xvfb-run)";
    person.Focus(person.Elsewhere);
    TX11HostWindowSystem system;
    std::unique_ptr<IHostWindow> w = system.Window(person.Host);
    ASSERT_TRUE(w);
    EXPECT_EQ(KeysymOfVirtualKey(0xE5), 0u);
    EXPECT_FALSE(w->SendKeys({{0xE5, hkCtrl}})); // VK_PROCESSKEY: no key of any keyboard
    EXPECT_EQ(person.FocusWindow(), person.Elsewhere);
    EXPECT_EQ(KeysymOfVirtualKey(0xBB), 0x2Bu);   // VK_OEM_PLUS: "+", wherever the layout has it
    EXPECT_EQ(KeysymOfVirtualKey(0xBD), 0x2Du);   // VK_OEM_MINUS
    EXPECT_EQ(KeysymOfVirtualKey(0x6B), 0xFFABu); // VK_ADD
    EXPECT_EQ(KeysymOfVirtualKey(0x6D), 0xFFADu); // VK_SUBTRACT
    EXPECT_TRUE(w->SendKeys({{0xBB, hkCtrl}, {0xBD, hkCtrl}, {0x6B, hkCtrl}, {0x6D, hkCtrl}}));
}

// The person's presses are noted only while they are watched, each with the window that had the
// keyboard; a window stacked above another goes directly above it and the keyboard stays where it
// was; without a window manager the active window is the one with the focus.
TEST(X11HostWindows, PressesAreNotedWhileWatchedAndStackingAboveLeavesTheKeyboard) {
    TKeyboardPerson person;
    ASSERT_TRUE(person.Connected()) << "no X display (the test runs under xvfb-run)";
    person.Focus(person.Elsewhere);
    TX11HostWindowSystem system;
    EXPECT_EQ(system.ActiveWindow(), person.Elsewhere);
    const auto typeT = [&] {
        person.Press(person.T);
        person.Release(person.T);
    };
    typeT(); // before the watch
    ASSERT_TRUE(system.WatchPresses(true));
    typeT();
    std::vector<THostPress> presses;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const THostPress& p : system.TakePresses())
                presses.push_back(p);
            return !presses.empty();
        },
        10000));
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_TRUE(presses[0].Key);
    EXPECT_EQ(presses[0].Focus, THostWindowHandle(person.Elsewhere));
    ASSERT_TRUE(system.WatchPresses(false));
    typeT(); // after it
    EXPECT_TRUE(system.TakePresses().empty());

    const auto position = [&](uint32_t Window) {
        const std::vector<uint32_t> ids = system.TopLevelWindowIds();
        return int(std::find(ids.begin(), ids.end(), Window) - ids.begin());
    };
    std::unique_ptr<IHostWindow> host = system.Window(person.Host),
                                 elsewhere = system.Window(person.Elsewhere);
    ASSERT_TRUE(host && elsewhere);
    ASSERT_TRUE(system.StackAbove(person.Elsewhere, *host));
    EXPECT_EQ(position(person.Elsewhere), position(person.Host) + 1);
    ASSERT_TRUE(system.StackAbove(person.Host, *elsewhere));
    EXPECT_EQ(position(person.Host), position(person.Elsewhere) + 1);
    EXPECT_EQ(person.FocusWindow(), person.Elsewhere);
}

// A stroke goes as the key the person pressed on their layout: its keysym at its own level, with
// Shift added or taken away as that level needs ("+" is Shift and "=" on the test display's US
// keyboard; "=" has no Shift). A letter keeps the Shift the person held, whatever its case (Caps
// Lock gives the capital without Shift).
TEST(X11HostWindows, AKeyGoesAtItsOwnLevelOfTheLayout) {
    TKeyboardPerson person;
    ASSERT_TRUE(person.Connected() && person.Equal) << "no X display (the test runs under xvfb-run)";
    person.Focus(person.Elsewhere);
    TX11HostWindowSystem system;
    std::unique_ptr<IHostWindow> w = system.Window(person.Host);
    ASSERT_TRUE(w);
    const uint16_t ctrl = XCB_MOD_MASK_CONTROL, shift = XCB_MOD_MASK_SHIFT;
    const struct {
        const char* Name;
        THostKeyStroke Stroke;
        uint8_t Code;
        uint16_t State;
    } cases[] = {
        {"Ctrl+plus as the person typed it",
         {0xBB, hkCtrl | hkShift, 0x2B},
         person.Equal,
         uint16_t(ctrl | shift)},
        {"Ctrl+plus with Shift not held (another layout's plus key)",
         {0xBB, hkCtrl, 0x2B},
         person.Equal,
         uint16_t(ctrl | shift)},
        {"Ctrl+plus without a keysym", {0xBB, hkCtrl}, person.Equal, uint16_t(ctrl | shift)},
        {"Ctrl+equal with Shift held", {0xBB, hkCtrl | hkShift, 0x3D}, person.Equal, ctrl},
        {"Ctrl+Shift+T", {'T', hkCtrl | hkShift, 'T'}, person.T, uint16_t(ctrl | shift)},
        {"Ctrl+T under Caps Lock", {'T', hkCtrl, 'T'}, person.T, ctrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const size_t before = person.HostPresses().size();
        ASSERT_TRUE(w->SendKeys({c.Stroke}));
        ASSERT_TRUE(WaitFor([&] { return person.HostPresses().size() > before; }, 10000));
        // The modifiers pressed for it come first: the stroke's key is the last press.
        const auto presses = person.HostPresses();
        EXPECT_EQ(int(presses.back().first), int(c.Code));
        EXPECT_EQ(presses.back().second, c.State);
    }
}

// Modifiers the keyboard still holds that a stroke does not want are released for it: Ctrl+T sent
// while the person still holds Shift arrives as Ctrl+T, not Ctrl+Shift+T; after it Shift is held
// again, as the person still holds it.
TEST(X11HostWindows, AHeldModifierTheStrokeDoesNotWantIsReleasedForItAndHeldAgainAfter) {
    TKeyboardPerson person;
    ASSERT_TRUE(person.Connected() && person.Shift) << "no X display (the test runs under xvfb-run)";
    person.Focus(person.Elsewhere);
    person.Press(person.Shift);
    TX11HostWindowSystem system;
    std::unique_ptr<IHostWindow> w = system.Window(person.Host);
    ASSERT_TRUE(w);
    const bool sent = w->SendKeys({{'T', hkCtrl}});
    ASSERT_TRUE(sent);
    const auto pressOfT = [&]() -> std::optional<std::pair<uint8_t, uint16_t>> {
        for (const auto& p : person.HostPresses())
            if (p.first == person.T)
                return p;
        return std::nullopt;
    };
    ASSERT_TRUE(WaitFor([&] { return pressOfT().has_value(); }, 10000));
    EXPECT_EQ(pressOfT()->second, uint16_t(XCB_MOD_MASK_CONTROL)) << "Shift rode along with Ctrl+T";
    // The person still holds Shift: after the stroke it is held again, and goes with the next key.
    ASSERT_TRUE(WaitFor([&] { return person.HostPresses().back().first == person.Shift; }, 10000))
        << "Shift was not pressed again after the stroke";
    person.Press(person.Equal);
    person.Release(person.Equal);
    person.Release(person.Shift);
    ASSERT_TRUE(WaitFor([&] { return person.HostPresses().back().first == person.Equal; }, 10000));
    EXPECT_EQ(person.HostPresses().back().second & XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_SHIFT)
        << "the key after the stroke came without the Shift the person holds";
}

// Keys the person types while a stroke is on its way, after the keyboard already went to the
// browser (its window manager gave it the focus before the stroke could go), arrive after the
// stroke, once each; the releases of the stroke's own keys, pressed in the window it was typed in,
// do not follow it.
TEST(X11HostWindows, AKeyTypedWhileAStrokeIsOnItsWayArrivesAfterItOnce) {
    TKeyboardPerson person;
    ASSERT_TRUE(person.Connected() && person.Equal) << "no X display (the test runs under xvfb-run)";
    person.Focus(person.Elsewhere);
    person.Press(person.Control);
    person.Press(person.T);
    TX11HostWindowSystem system;
    std::atomic<int> done{0};
    std::atomic<bool> sent{false};
    system.SendKeysLater(person.Host, {{'T', hkCtrl}}, [&](bool s) {
        sent = s;
        ++done;
    });
    person.Focus(person.Host);
    person.Release(person.T);
    person.Release(person.Control);
    person.Press(person.Equal);
    person.Release(person.Equal);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }, 10000));
    EXPECT_TRUE(sent);
    const auto index = [&](uint8_t code) {
        const auto presses = person.HostPresses();
        return std::find_if(presses.begin(), presses.end(), [&](const auto& p) { return p.first == code; }) -
               presses.begin();
    };
    ASSERT_TRUE(WaitFor([&] { return index(person.Equal) < ptrdiff_t(person.HostPresses().size()); }, 10000))
        << "the key typed meanwhile was lost";
    const auto presses = person.HostPresses();
    EXPECT_LT(index(person.T), index(person.Equal)) << "the key typed meanwhile came before the stroke";
    EXPECT_EQ(
        std::count_if(presses.begin(), presses.end(), [&](const auto& p) { return p.first == person.Equal; }),
        1);
    EXPECT_EQ(person.SeenByHost(), "+^-") << "the stroke's key arrived other than once, pressed and let go";
    EXPECT_EQ(person.FocusWindow(), person.Host);
}

// A stroke whose key the person held long goes only while the keyboard is still where it was
// asked from: a person who went to another program meanwhile keeps the focus there, and the
// stroke is dropped.
TEST(X11HostWindows, AStrokeThatWaitedLongIsDroppedWhenThePersonWentElsewhere) {
    TKeyboardPerson person;
    ASSERT_TRUE(person.Connected()) << "no X display (the test runs under xvfb-run)";
    const uint32_t other = person.MakeOtherWindow();
    person.Focus(person.Elsewhere);
    person.Press(person.Control);
    person.Press(person.T);
    TX11HostWindowSystem system;
    std::atomic<int> done{0};
    std::atomic<bool> sent{true};
    system.SendKeysLater(person.Host, {{'T', hkCtrl}}, [&](bool s) {
        sent = s;
        ++done;
    });
    // The person holds the keys past the moment, goes to another program, and lets go there.
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < TX11HostWindowSystem::LongWaitMs + 300)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    person.Focus(other);
    person.Release(person.T);
    person.Release(person.Control);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }, 10000));
    EXPECT_FALSE(sent) << "the stroke went after the person had gone elsewhere";
    EXPECT_EQ(person.FocusWindow(), other) << "the stroke took the keyboard from the other program";
    EXPECT_EQ(person.SeenByHost().find('^'), std::string::npos);
}

// The key sender ends when asked to, before its system goes: strokes still waiting are dropped
// without their done being called, and none is sent afterwards.
TEST(X11HostWindows, StoppedKeysAreDroppedAndNoneGoesAfterwards) {
    TKeyboardPerson person;
    ASSERT_TRUE(person.Connected()) << "no X display (the test runs under xvfb-run)";
    person.Focus(person.Elsewhere);
    person.Press(person.T); // the stroke waits for the person to let go of its key
    TX11HostWindowSystem system;
    std::atomic<int> done{0};
    system.SendKeysLater(person.Host, {{'T', hkCtrl}}, [&](bool) { ++done; });
    system.SendKeysLater(person.Host, {{'T', hkCtrl}}, [&](bool) { ++done; });
    system.StopKeys();
    person.Release(person.T);
    system.SendKeysLater(person.Host, {{'T', hkCtrl}}, [&](bool) { ++done; });
    std::unique_ptr<IHostWindow> w = system.Window(person.Host);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->SendKeys({{'T', hkCtrl}}));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(person.SeenByHost().find('^'), std::string::npos);
    EXPECT_EQ(person.FocusWindow(), person.Elsewhere);
}
