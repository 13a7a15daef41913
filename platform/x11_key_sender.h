#pragma once
// Keys sent to a window of an X display as real input (the X test extension, XTEST) after the
// window got the focus, each at the place the keyboard's current map has for it; without XTEST on
// the server as synthetic events. Part of TX11HostWindowSystem (its connection, lock and focus),
// which serves IHostWindow::SendKeys and IHostWindowSystem::SendKeysLater through it. The later
// strokes go on a thread of its own, one request after the other: the GUI thread never waits for
// the person to let go of a key or for the browser to take the focus.
#include "platform/host_window.h"

#include <QVector>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class TX11HostWindowSystem;

class TX11KeySender {
public:
    explicit TX11KeySender(TX11HostWindowSystem& System) : FSystem(System) {}
    ~TX11KeySender() { Stop(); }
    TX11KeySender(const TX11KeySender&) = delete;
    TX11KeySender& operator=(const TX11KeySender&) = delete;

    // Sends the keys to window now (the caller waits).
    bool Send(uint32_t window, const QVector<THostKeyStroke>& keys);
    // On the sender's own thread, in the order asked for; done gets the result there.
    void SendLater(THostWindowHandle host, const QVector<THostKeyStroke>& keys,
                   std::function<void(bool sent)> done);
    // Ends the sender: the strokes waiting are dropped (their done is not called), a stroke under
    // way ends at its next step, and its thread has ended when this returns. No key goes after it.
    void Stop();
    // Whether the server has the X test extension (keys are then sent as real input).
    bool HasXTest();

    // How long a stroke waits for the person to let go of its key before it is dropped.
    static constexpr int HeldKeyLimitMs = 30000;
    // A stroke asked for longer ago than this (its key held, or strokes before it waiting) goes
    // only while the keyboard is still where it was asked from, or in the window it goes to.
    static constexpr int LongWaitMs = 1000;

    // How long a stroke waits at most for the window manager to make its window the active one
    // before the focus is set without it (and then for the word that it is active before its keys go).
    static constexpr int ActivationLimitMs = 2000;
    // How often a stroke gives its window the focus again when it was taken away before a key.
    static constexpr int MaxFocusTakenAgain = 3;

private:
    // The keyboard's map: each keysym's key and level, the keysyms of each key's two levels, the
    // keys of each modifier. Read on first use after ForgetKeymap (each stroke reads it anew).
    void ReadKeymap();
    void ForgetKeymap();
    uint8_t KeycodeOf(uint32_t keysym);
    // The key of a stroke on the keyboard and the modifiers to hold with it: its keysym (or its
    // virtual key's) at its own level, Shift added or taken away as that level needs. False when
    // the keyboard has no place for it.
    bool PlaceOf(const THostKeyStroke& k, uint8_t& code, uint8_t& modifiers);
    // focusAsked: where the keyboard was when the stroke was asked for, at asked.
    bool Send(uint32_t window, const QVector<THostKeyStroke>& keys, uint32_t focusAsked,
              std::chrono::steady_clock::time_point asked);
    // A key of a stroke at its place on the keyboard, with the modifiers to hold with it.
    struct TPlacedKey {
        uint8_t Code = 0;
        uint8_t Modifiers = 0;
    };
    // Places every key of the stroke (false when the keyboard has no place for one) and finds the
    // keys of Shift, Ctrl and Alt.
    bool PlaceStrokes(const QVector<THostKeyStroke>& keys, std::vector<TPlacedKey>& placed);
    // Gives window the focus; false (logged) when it does not take it or the sender stops.
    bool TakeFocus(uint32_t window);
    // Presses the key (and its modifiers) and releases it, once the window has the focus and the
    // person does not hold that key; false when it could not.
    bool TypeKey(uint32_t window, const TPlacedKey& key, bool last);
    enum class TPress { Pressed, KeyHeld, FocusElsewhere };
    // With the display held: the key pressed with its modifiers (pressed: the modifiers pressed for
    // it, released: the person's modifiers let go for it) when the person does not hold it and the
    // focus is in window. The keyboard held for the strokes is let go just before.
    TPress PressHeld(uint32_t window, const TPlacedKey& key, std::vector<uint8_t>& pressed,
                     std::vector<uint8_t>& released);
    // The person's keys typed while strokes are on their way are held here (an X keyboard grab) from
    // the first stroke asked for to the last one sent, and then typed after it, in order: a key typed
    // once the window manager gave the browser the focus would otherwise reach the browser before
    // the stroke. Each stroke lets the keyboard go for its own keys and takes it again while others
    // wait. Nothing happens when another program holds the keyboard (a browser's menu).
    void HoldKeyboard();
    // With the display held: the keyboard let go, the keys typed meanwhile kept for the replay.
    void LetKeyboardGo();
    // With the display held: the keys held since the first stroke typed where the keyboard is now
    // (a key's autorepeat and the release of a key pressed before the hold are left out).
    void ReplayHeldKeys();
    // Ends the hold once no stroke waits: the keyboard let go and the keys held typed.
    void EndHoldIfDone();
    bool MoreStrokesWaiting();
    // The key's release, the modifiers pressed for it released and the person's pressed again.
    void Release(const TPlacedKey& key, const std::vector<uint8_t>& pressed,
                 const std::vector<uint8_t>& released);
    bool SendSynthetic(uint32_t window, const QVector<THostKeyStroke>& keys);
    // Whether the keyboard holds the key down now; modifiers: the modifier state it holds.
    bool KeyboardHolds(uint8_t code, uint16_t& modifiers);
    // Waits (outside the lock) up to timeoutMs until done() holds or the sender is stopped.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
    // Gives window the input focus (through the window manager when one runs) and waits up to
    // TimeoutMs until the focus is in it; false when it did not get it.
    bool FocusAndWait(uint32_t window, int TimeoutMs);
    void RunRequests();

    TX11HostWindowSystem& FSystem;
    struct TKeyPlace {
        uint8_t Code = 0;
        int Level = -1; // 0: the key alone, 1: with Shift, -1: another group or level
    };
    std::map<uint32_t, TKeyPlace> FKeyPlaces;
    std::map<uint8_t, std::pair<uint32_t, uint32_t>> FLevels; // each key's keysyms without and with Shift
    std::vector<uint8_t> FModifierCodes[8];                   // the keys of Shift, Lock, Control, Mod1..Mod5
    uint8_t FModifierKeys[3] = {};                            // the keys pressed for Shift, Ctrl, Alt
    bool FKeymapRead = false;
    int FXTest = -1;            // -1 not asked yet
    bool FKeyboardHeld = false; // under the system's lock

    struct TKeyRequest {
        THostWindowHandle Host = 0;
        QVector<THostKeyStroke> Keys;
        std::function<void(bool)> Done;
        uint32_t Focus = 0; // where the keyboard was when it was asked for
        std::chrono::steady_clock::time_point Asked;
    };
    std::mutex FRequestLock;
    std::condition_variable FRequestReady;
    std::deque<TKeyRequest> FRequests;
    std::atomic<bool> FStopping{false};
    std::thread FThread; // started with the first request
};

// The Windows virtual-key code as an X keysym (F1 to F24 included); 0 for a key without one.
uint32_t KeysymOfVirtualKey(uint16_t virtualKey);
