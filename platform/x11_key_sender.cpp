#include "platform/x11_key_sender.h"

#include "platform/host_window_x11.h"
#include "platform/platform_log.h"
#include "platform/x11_reply.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <xcb/xtest.h>

namespace {

constexpr uint16_t kShiftMask = XCB_MOD_MASK_SHIFT, kControlMask = XCB_MOD_MASK_CONTROL,
                   kAltMask = XCB_MOD_MASK_1;

// The key event state of a stroke's modifiers (hkShift, hkCtrl, hkAlt).
uint16_t ModifierState(uint8_t modifiers) {
    return ((modifiers & hkShift) ? kShiftMask : 0) | ((modifiers & hkCtrl) ? kControlMask : 0) |
           ((modifiers & hkAlt) ? kAltMask : 0);
}

} // namespace

uint32_t KeysymOfVirtualKey(uint16_t vk) {
    if (vk >= 'A' && vk <= 'Z')
        return vk - 'A' + 'a';
    if (vk >= '0' && vk <= '9')
        return vk;
    if (vk >= 0x70 && vk <= 0x87) // F1..F24
        return 0xFFBE + (vk - 0x70);
    switch (vk) {
    case 0x08:
        return 0xFF08; // BackSpace
    case 0x09:
        return 0xFF09; // Tab
    case 0x0D:
        return 0xFF0D; // Return
    case 0x1B:
        return 0xFF1B; // Escape
    case 0x20:
        return 0x20; // space
    case 0x21:
        return 0xFF55; // Prior
    case 0x22:
        return 0xFF56; // Next
    case 0x23:
        return 0xFF57; // End
    case 0x24:
        return 0xFF50; // Home
    case 0x25:
        return 0xFF51; // Left
    case 0x26:
        return 0xFF52; // Up
    case 0x27:
        return 0xFF53; // Right
    case 0x28:
        return 0xFF54; // Down
    case 0x2D:
        return 0xFF63; // Insert
    case 0x2E:
        return 0xFFFF; // Delete
    case 0x6B:
        return 0xFFAB; // KP_Add
    case 0x6D:
        return 0xFFAD; // KP_Subtract
    case 0xBB:
        return 0x2B; // plus, on whichever key and level the layout has it
    case 0xBD:
        return 0x2D; // minus
    case 0xBA:
        return 0x3B; // semicolon
    case 0xBC:
        return 0x2C; // comma
    case 0xBE:
        return 0x2E; // period
    case 0xBF:
        return 0x2F; // slash
    case 0xC0:
        return 0x60; // grave
    case 0xDB:
        return 0x5B; // bracketleft
    case 0xDC:
        return 0x5C; // backslash
    case 0xDD:
        return 0x5D; // bracketright
    case 0xDE:
        return 0x27; // apostrophe
    case 0xE2:
        return 0x3C; // less
    case 0x6A:
        return 0xFFAA; // KP_Multiply
    case 0x6E:
        return 0xFFAE; // KP_Decimal
    case 0x6F:
        return 0xFFAF; // KP_Divide
    case 0x13:
        return 0xFF13; // Pause
    case 0x5D:
        return 0xFF67; // Menu
    default:
        if (vk >= 0x60 && vk <= 0x69)
            return 0xFFB0 + (vk - 0x60); // KP_0..KP_9
        return 0;
    }
}

void TX11KeySender::ReadKeymap() {
    if (FKeymapRead)
        return;
    FKeymapRead = true;
    const xcb_setup_t* setup = xcb_get_setup(FSystem.FConnection);
    const uint8_t first = setup->min_keycode, last = setup->max_keycode;
    TReply<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(
        FSystem.FConnection, xcb_get_keyboard_mapping(FSystem.FConnection, first, uint8_t(last - first + 1)),
        Sink(TErrorSink{})));
    if (r && r->keysyms_per_keycode > 0) {
        const int per = r->keysyms_per_keycode;
        const int n = xcb_get_keyboard_mapping_keysyms_length(r.get()) / per;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
        // The first group's two levels (without and with Shift) of every key first, then the other
        // places (other groups, AltGr): a keysym is pressed where it needs the fewest keys.
        for (int column = 0; column < per; ++column)
            for (int i = 0; i < n; ++i) {
                const uint32_t sym = syms[i * per + column];
                if (sym != 0) // NoSymbol: an empty place of the map, no key to press
                    FKeyPlaces.emplace(sym, TKeyPlace{uint8_t(first + i), column < 2 ? column : -1});
            }
        for (int i = 0; i < n; ++i)
            FLevels[uint8_t(first + i)] = {syms[i * per], per > 1 ? uint32_t(syms[i * per + 1]) : 0u};
    }
    TReply<xcb_get_modifier_mapping_reply_t> m(xcb_get_modifier_mapping_reply(
        FSystem.FConnection, xcb_get_modifier_mapping(FSystem.FConnection), Sink(TErrorSink{})));
    if (m) {
        const int per = m->keycodes_per_modifier;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(m.get());
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < per; ++i)
                if (const uint8_t code = codes[modifier * per + i])
                    FModifierCodes[modifier].push_back(code);
    }
}

void TX11KeySender::ForgetKeymap() {
    FKeymapRead = false;
    FKeyPlaces.clear();
    FLevels.clear();
    for (std::vector<uint8_t>& codes : FModifierCodes)
        codes.clear();
}

uint8_t TX11KeySender::KeycodeOf(uint32_t keysym) {
    ReadKeymap();
    if (keysym == 0)
        return 0;
    auto it = FKeyPlaces.find(keysym);
    return it == FKeyPlaces.end() ? 0 : it->second.Code;
}

namespace {

// A letter of the Latin alphabets that has a small and a capital form: the keysym of its small one.
uint32_t SmallLetter(uint32_t sym) {
    if (sym >= 'A' && sym <= 'Z')
        return sym + ('a' - 'A');
    if (sym >= 0xC0 && sym <= 0xDE && sym != 0xD7) // Agrave..Thorn, not multiply
        return sym + 0x20;
    return sym;
}

bool IsLetter(uint32_t sym) {
    return (sym >= 'a' && sym <= 'z') || (sym >= 0xDF && sym <= 0xFF && sym != 0xF7);
}

// A character of the keyboard (not a function key, an arrow or the keypad's).
bool IsCharacter(uint32_t sym) {
    return (sym >= 0x21 && sym <= 0x7E) || (sym >= 0xA1 && sym <= 0xFF);
}

} // namespace

bool TX11KeySender::PlaceOf(const THostKeyStroke& k, uint8_t& code, uint8_t& modifiers) {
    ReadKeymap();
    modifiers = k.Modifiers;
    uint32_t sym = k.Keysym ? k.Keysym : KeysymOfVirtualKey(k.VirtualKey);
    // A letter is its key, Shift or not, as the person held it (Caps Lock gives the capital
    // without Shift).
    const uint32_t small = SmallLetter(sym);
    if (IsLetter(small)) {
        code = KeycodeOf(small);
        if (!code)
            code = KeycodeOf(sym);
        return code != 0;
    }
    auto it = FKeyPlaces.find(sym);
    if (it == FKeyPlaces.end()) {
        code = 0;
        return false;
    }
    code = it->second.Code;
    // A character on a key whose two levels differ is pressed at its own level: Shift added for
    // the second ("+" on a US keyboard is Shift and "="), taken away for the first ("+" on a German
    // one is a key of its own). A key that gives the same on both levels (space) keeps the Shift
    // the stroke has, as do function keys, arrows and the keypad.
    const auto levels = FLevels.find(code);
    const bool levelsDiffer = levels != FLevels.end() && levels->second.second != 0 &&
                              levels->second.first != levels->second.second;
    if (IsCharacter(sym) && levelsDiffer && it->second.Level >= 0)
        modifiers = uint8_t((modifiers & ~hkShift) | (it->second.Level == 1 ? hkShift : 0));
    return true;
}

bool TX11KeySender::KeyboardHolds(uint8_t code, uint16_t& modifiers) {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    TReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
        FSystem.FConnection, xcb_query_pointer(FSystem.FConnection, FSystem.FRoot), Sink(TErrorSink{})));
    modifiers = pointer ? pointer->mask : 0;
    TReply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(
        FSystem.FConnection, xcb_query_keymap(FSystem.FConnection), Sink(TErrorSink{})));
    return keymap && ((keymap->keys[code / 8] >> (code % 8)) & 1);
}

bool TX11KeySender::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!FStopping) {
        if (done())
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return false;
}

bool TX11KeySender::Send(uint32_t window, const QVector<THostKeyStroke>& keys) {
    const bool sent = Send(window, keys, FSystem.InputFocus(), std::chrono::steady_clock::now());
    EndHoldIfDone();
    return sent;
}

namespace {

// The display held for this program alone from its making to its end (a scope's every path): no
// other program's request (the person's click moving the keyboard) comes between the requests made
// meanwhile.
class TDisplayHeld {
public:
    explicit TDisplayHeld(xcb_connection_t* Connection) : FConnection(Connection) {
        xcb_grab_server(FConnection);
    }
    ~TDisplayHeld() {
        xcb_ungrab_server(FConnection);
        xcb_flush(FConnection);
    }
    TDisplayHeld(const TDisplayHeld&) = delete;
    TDisplayHeld& operator=(const TDisplayHeld&) = delete;

private:
    xcb_connection_t* FConnection;
};

} // namespace

bool TX11KeySender::PlaceStrokes(const QVector<THostKeyStroke>& keys, std::vector<TPlacedKey>& placed) {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    // The keyboard's map as it is now: the person may have switched layouts since.
    ForgetKeymap();
    placed.clear();
    for (const THostKeyStroke& k : keys) {
        TPlacedKey p;
        if (!PlaceOf(k, p.Code, p.Modifiers))
            return false;
        placed.push_back(p);
    }
    FModifierKeys[0] = KeycodeOf(0xFFE1); // Shift_L
    FModifierKeys[1] = KeycodeOf(0xFFE3); // Control_L
    FModifierKeys[2] = KeycodeOf(0xFFE9); // Alt_L
    return true;
}

bool TX11KeySender::TakeFocus(uint32_t window) {
    // A browser handles keys only once it knows it is active: Chromium drops a stroke (and the
    // person's keys) that reach it before. Under a window manager it learns that from the manager's
    // word to every program (_NET_ACTIVE_WINDOW), which comes a moment after the focus, and later
    // still on a busy machine; the keys go once that word is out, before the X server's input.
    const auto active = [&] { return FSystem.FocusIsIn(window) && FSystem.ActiveWindow() == window; };
    if (active())
        return true;
    // In a window manager's frame the manager alone is asked: it moves the focus and tells which
    // window is active in one step, so the person's keys typed meanwhile stay in the window they are
    // typed in (to follow the stroke there) instead of reaching a browser that drops them.
    if (FSystem.ParentOf(window) != 0) {
        FSystem.AskToActivate(window);
        if (WaitUntil(active, ActivationLimitMs))
            return !FStopping;
        if (FStopping)
            return false;
    }
    // No window manager, or one that did not act: the focus is set here.
    if (!FocusAndWait(window, 1000)) {
        if (!FStopping)
            PlatformErrorLog("TX11HostWindowSystem.SendKeys",
                             QStringLiteral("the window did not take the focus"));
        return false;
    }
    WaitUntil([&] { return FSystem.ActiveWindow() == window; }, ActivationLimitMs);
    return !FStopping;
}

TX11KeySender::TPress TX11KeySender::PressHeld(uint32_t window, const TPlacedKey& key,
                                               std::vector<uint8_t>& pressed,
                                               std::vector<uint8_t>& released) {
    uint16_t state = 0;
    if (KeyboardHolds(key.Code, state))
        return TPress::KeyHeld;
    if (!FSystem.FocusIsIn(window))
        return TPress::FocusElsewhere;
    // The keys faked below would come back to this program while it holds the keyboard.
    if (FKeyboardHeld)
        LetKeyboardGo();
    const auto fake = [&](uint8_t type, uint8_t code) {
        xcb_test_fake_input(FSystem.FConnection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    // The modifiers the stroke needs and the keyboard does not hold already (a person may still
    // hold Ctrl of the very stroke) are pressed around the key; the ones the keyboard holds that the
    // stroke does not want (the person still holds Shift of a Ctrl+Shift stroke before it, say) are
    // released first, so that Ctrl+T does not arrive as Ctrl+Shift+T.
    struct TModifier {
        uint8_t Stroke;
        uint16_t Mask;
        int Index; // in the modifier map
    };
    static constexpr TModifier modifiers[] = {
        {hkShift, kShiftMask, 0}, {hkCtrl, kControlMask, 2}, {hkAlt, kAltMask, 3}};
    for (int i = 0; i < 3; ++i) {
        const TModifier& m = modifiers[i];
        if ((key.Modifiers & m.Stroke) && !(state & m.Mask) && FModifierKeys[i]) {
            fake(XCB_KEY_PRESS, FModifierKeys[i]);
            pressed.push_back(FModifierKeys[i]);
        } else if (!(key.Modifiers & m.Stroke) && (state & m.Mask)) {
            for (uint8_t down : FModifierCodes[m.Index]) {
                uint16_t ignored = 0;
                if (KeyboardHolds(down, ignored)) {
                    fake(XCB_KEY_RELEASE, down);
                    released.push_back(down);
                }
            }
        }
    }
    // A release the server did not take (the key is held on another device, a person's keyboard,
    // whose key XTEST cannot let go) is no release: that key is not pressed again after the stroke.
    if (!released.empty()) {
        xcb_flush(FSystem.FConnection);
        std::erase_if(released, [&](uint8_t down) {
            uint16_t ignored = 0;
            return KeyboardHolds(down, ignored);
        });
    }
    fake(XCB_KEY_PRESS, key.Code);
    return TPress::Pressed;
}

void TX11KeySender::Release(const TPlacedKey& key, const std::vector<uint8_t>& pressed,
                            const std::vector<uint8_t>& released) {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    const auto fake = [&](uint8_t type, uint8_t code) {
        xcb_test_fake_input(FSystem.FConnection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    fake(XCB_KEY_RELEASE, key.Code);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
    // The modifiers released for the stroke that the person held are held again after it, as the
    // person still holds them.
    for (uint8_t down : released)
        fake(XCB_KEY_PRESS, down);
    // Each stroke is waited for on the server: without it a stroke's releases could be lost (seen
    // with the last one when the connection closed soon after), leaving the key held and repeating,
    // so that the session never counted as idle again.
    TReply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(
        FSystem.FConnection, xcb_get_input_focus(FSystem.FConnection), Sink(TErrorSink{})));
}

bool TX11KeySender::TypeKey(uint32_t window, const TPlacedKey& key, bool last) {
    // The keyboard may have gone elsewhere meanwhile (the person clicked into the favorites window
    // again, which would take the keys as new strokes to hand on, again and again): the key is typed
    // only while the window has the focus, which it is given again a few times at most. The person
    // may press the same key again meanwhile (a second quick stroke, which lands in the favorites
    // window): the key goes once that press is over, or the two would merge into one.
    int focusTakenAgain = 0;
    std::vector<uint8_t> pressed, released;
    for (;;) {
        uint16_t ignored = 0;
        if (!WaitUntil([&] { return !KeyboardHolds(key.Code, ignored); }, HeldKeyLimitMs))
            return false;
        TPress press;
        {
            std::unique_lock<std::recursive_mutex> g(FSystem.FLock);
            // Held from the look at the focus to the key's press; while the person's keys are held,
            // on to the key's release and the held keys typed after it (or the keyboard held again
            // for the strokes still waiting), so that no key the person types comes between.
            std::optional<TDisplayHeld> held(std::in_place, FSystem.FConnection);
            const bool holding = FKeyboardHeld;
            press = PressHeld(window, key, pressed, released);
            if (press == TPress::Pressed) {
                if (!holding) {
                    held.reset();
                    g.unlock();
                }
                WaitUntil([] { return false; }, 20); // held briefly, as a person's key is
                Release(key, pressed, released);
                if (holding) {
                    if (!last || MoreStrokesWaiting())
                        HoldKeyboard();
                    else
                        ReplayHeldKeys();
                }
                return true;
            }
        }
        if (press == TPress::FocusElsewhere) {
            if (++focusTakenAgain > MaxFocusTakenAgain) {
                PlatformErrorLog("TX11HostWindowSystem.SendKeys",
                                 QStringLiteral("the window kept losing the focus; the stroke was dropped"));
                return false;
            }
            if (!TakeFocus(window))
                return false;
        }
    }
}

bool TX11KeySender::Send(uint32_t window, const QVector<THostKeyStroke>& keys, uint32_t focusAsked,
                         std::chrono::steady_clock::time_point asked) {
    if (FStopping || !FSystem.Exists(window))
        return false;
    if (!HasXTest()) {
        std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
        return SendSynthetic(window, keys);
    }
    // Each key at its place on the keyboard with the modifiers its level needs: a key the keyboard
    // has no place for is not sent, and the window keeps the focus it has.
    std::vector<TPlacedKey> placed;
    if (!PlaceStrokes(keys, placed)) {
        PlatformErrorLog("TX11HostWindowSystem.SendKeys",
                         QStringLiteral("a key has no place on the keyboard"));
        return false;
    }
    // The stroke may be the one a person is typing right now (it is handed on as its key goes
    // down): it goes once the person let go of its key, however long they hold it. Pressed again
    // while the person still holds it, the key is a repeat of a held key, on which neither Firefox
    // nor Chromium acts. It goes at once then: keys the person types after it are handed on after it
    // (they follow it), or reach the browser themselves once it has the focus.
    for (const TPlacedKey& key : placed) {
        uint16_t held = 0;
        if (!WaitUntil([&] { return !KeyboardHolds(key.Code, held); }, HeldKeyLimitMs)) {
            if (!FStopping)
                PlatformErrorLog("TX11HostWindowSystem.SendKeys",
                                 QStringLiteral("a key stayed held down; the stroke was dropped"));
            return false;
        }
    }
    // A stroke that waited long (the person held its key, or strokes before it waited) goes only
    // while the keyboard is still where it was asked from, or in the window: the person may have
    // gone to another program meanwhile, which then keeps the focus.
    if (FStopping)
        return false;
    if (std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(LongWaitMs) &&
        FSystem.InputFocus() != focusAsked && !FSystem.FocusIsIn(window))
        return false;
    // Real input goes to the focused window: the host gets the focus first, and nothing is sent
    // when it does not get it (the keys would land elsewhere).
    HoldKeyboard();
    if (!TakeFocus(window))
        return false;
    for (size_t i = 0; i < placed.size(); ++i)
        if (!TypeKey(window, placed[i], i + 1 == placed.size()))
            return false;
    FSystem.NoteKeysSent(window);
    return true;
}

void TX11KeySender::SendLater(THostWindowHandle host, const QVector<THostKeyStroke>& keys,
                              std::function<void(bool sent)> done) {
    // Where the keyboard is as the stroke is asked for (the window the person typed it in).
    const uint32_t focus = FSystem.InputFocus();
    // The keys typed from now on wait for the stroke.
    if (HasXTest())
        HoldKeyboard();
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        if (FStopping)
            return;
        FRequests.push_back({host, keys, std::move(done), focus, std::chrono::steady_clock::now()});
        if (!FThread.joinable())
            FThread = std::thread([this] { RunRequests(); });
    }
    FRequestReady.notify_one();
}

void TX11KeySender::Stop() {
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        FStopping = true;
        FRequests.clear();
    }
    FRequestReady.notify_all();
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
    // What the person typed meanwhile goes where the keyboard is (no stroke waits any more).
    EndHoldIfDone();
}

void TX11KeySender::HoldKeyboard() {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    xcb_connection_t* const c = FSystem.FConnection;
    if (FKeyboardHeld || !c || FStopping)
        return;
    TReply<xcb_grab_keyboard_reply_t> r(xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, FSystem.FRoot, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        Sink(TErrorSink{})));
    FKeyboardHeld = r && r->status == XCB_GRAB_STATUS_SUCCESS;
}

void TX11KeySender::LetKeyboardGo() {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    xcb_connection_t* const c = FSystem.FConnection;
    if (!FKeyboardHeld || !c)
        return;
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    FSystem.InputFocus(); // a round trip: its answer comes after every key event of the hold
    FSystem.PumpEvents();
    FKeyboardHeld = false;
}

void TX11KeySender::ReplayHeldKeys() {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    xcb_connection_t* const c = FSystem.FConnection;
    std::vector<TX11HostWindowSystem::THeldKey> keys;
    keys.swap(FSystem.FHeldKeys);
    if (!c || keys.empty())
        return;
    // A held key's autorepeat comes as a release and a press of it at the same moment.
    std::vector<bool> repeat(keys.size(), false);
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        if (!keys[i].Press && keys[i + 1].Press && keys[i].Code == keys[i + 1].Code &&
            keys[i].Time == keys[i + 1].Time)
            repeat[i] = repeat[i + 1] = true;
    std::set<uint8_t> down;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (repeat[i])
            continue;
        if (keys[i].Press)
            down.insert(keys[i].Code);
        else if (!down.erase(keys[i].Code))
            continue; // pressed before the hold: its press went elsewhere
        xcb_test_fake_input(c, keys[i].Press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keys[i].Code,
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    FSystem.InputFocus(); // a round trip: the keys have gone before the display is let go
}

bool TX11KeySender::MoreStrokesWaiting() {
    std::lock_guard<std::mutex> g(FRequestLock);
    return !FRequests.empty();
}

void TX11KeySender::EndHoldIfDone() {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    // Keys held for strokes before may wait also when the keyboard could not be held again (a
    // stroke opened a browser's menu, which holds it now).
    if ((!FKeyboardHeld && FSystem.FHeldKeys.empty()) || MoreStrokesWaiting() || !FSystem.FConnection)
        return;
    const TDisplayHeld held(FSystem.FConnection);
    LetKeyboardGo();
    ReplayHeldKeys();
}

void TX11KeySender::RunRequests() {
    // The stroke before, when it was asked for and when it went.
    std::optional<std::chrono::steady_clock::time_point> lastAsked, lastSent;
    for (;;) {
        TKeyRequest r;
        {
            std::unique_lock<std::mutex> g(FRequestLock);
            FRequestReady.wait(g, [&] { return FStopping || !FRequests.empty(); });
            if (FStopping)
                return;
            r = std::move(FRequests.front());
            FRequests.pop_front();
        }
        // Keys typed while the stroke before was on its way go after it as far apart as the person
        // typed them: a browser given a new tab's first letter at once with Ctrl+T puts it in the
        // old tab (Firefox on a busy machine), as it would not have the person's own keys.
        if (lastAsked && lastSent && r.Asked > *lastAsked) {
            const auto gap = std::min<std::chrono::steady_clock::duration>(
                r.Asked - *lastAsked, std::chrono::milliseconds(LongWaitMs));
            const auto due = *lastSent + gap;
            const auto now = std::chrono::steady_clock::now();
            if (due > now)
                WaitUntil([] { return false; },
                          int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()));
        }
        lastAsked = r.Asked;
        const bool sent =
            r.Host != 0 && r.Host <= 0xFFFFFFFFu && Send(uint32_t(r.Host), r.Keys, r.Focus, r.Asked);
        lastSent = std::chrono::steady_clock::now();
        EndHoldIfDone();
        if (FStopping)
            return;
        if (r.Done)
            r.Done(sent);
    }
}

bool TX11KeySender::SendSynthetic(uint32_t window, const QVector<THostKeyStroke>& keys) {
    ForgetKeymap();
    bool all = true;
    for (const THostKeyStroke& k : keys) {
        uint8_t code = 0, modifiers = 0;
        if (!PlaceOf(k, code, modifiers)) {
            all = false;
            continue;
        }
        const uint16_t state = ModifierState(modifiers);
        for (int pass = 0; pass < 2; ++pass) {
            xcb_key_press_event_t ev;
            std::memset(&ev, 0, sizeof ev);
            ev.response_type = pass == 0 ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
            ev.detail = code;
            ev.time = XCB_CURRENT_TIME;
            ev.root = FSystem.FRoot;
            ev.event = window;
            ev.child = XCB_NONE;
            ev.state = state;
            ev.same_screen = 1;
            xcb_send_event(FSystem.FConnection, 0, window,
                           pass == 0 ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&ev));
        }
    }
    xcb_flush(FSystem.FConnection);
    FSystem.NoteKeysSent(window);
    return all;
}

bool TX11KeySender::HasXTest() {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    if (!FSystem.FConnection)
        return false;
    if (FXTest < 0) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(FSystem.FConnection, &xcb_test_id);
        FXTest = ext && ext->present ? 1 : 0;
    }
    return FXTest == 1;
}

bool TX11KeySender::FocusAndWait(uint32_t window, int TimeoutMs) {
    if (FSystem.FocusIsIn(window))
        return true;
    FSystem.Activate(window);
    return WaitUntil([&] { return FSystem.FocusIsIn(window); }, TimeoutMs);
}
