#include "app/favorites_window_keys.h"

#include <algorithm>
#include <vector>

namespace {

// A key with exactly the Shift, Ctrl and Alt keys held.
struct TKey {
    WORD Key;
    TShiftState Shift;
};

// Whether Keys lists Key with the Shift, Ctrl and Alt keys of Shift (the others do not count).
bool Listed(const std::vector<TKey>& Keys, WORD Key, TShiftState Shift) {
    const TShiftState held = Shift & (ssShift | ssCtrl | ssAlt);
    return std::any_of(Keys.begin(), Keys.end(),
                       [&](const TKey& k) { return k.Key == Key && k.Shift == held; });
}

// The keys the favorites window uses itself: of the keys a browser has shortcuts on, these stay
// with the window (and Esc where it closes something of the window's,
// TFavoritesWindowForm::KeyDown). Every other key of that class goes to the browser.
const std::vector<TKey>& OwnKeys() {
    static const std::vector<TKey> keys = [] {
        std::vector<TKey> k = {
            // The search panel: shown and given the keyboard.
            {'F', ssCtrl},
            {'F', ssCtrl | ssShift},
            // A folder tile's name editor.
            {VK_F2, 0},
            // Runs the search, opens the chosen item, ends the name editor (Shift+Enter too).
            {VK_RETURN, 0},
            {VK_RETURN, ssShift},
            // Text editing in the search box and the name editor: select all, copy, cut, paste,
            // undo and redo, a word deleted.
            {'A', ssCtrl},
            {'C', ssCtrl},
            {'X', ssCtrl},
            {'V', ssCtrl},
            {'Z', ssCtrl},
            {'Z', ssCtrl | ssShift},
            {'Y', ssCtrl},
            {VK_INSERT, ssCtrl},
            {VK_BACK, ssCtrl},
            {VK_DELETE, ssCtrl},
        };
        // The arrows move in the views and in the text, Shift selects; with Ctrl the caret goes
        // word by word, or to the text's start and end.
        for (WORD arrow : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN}) {
            k.push_back({arrow, 0});
            k.push_back({arrow, ssShift});
        }
        for (WORD key : {VK_LEFT, VK_RIGHT, VK_HOME, VK_END}) {
            k.push_back({key, ssCtrl});
            k.push_back({key, ssCtrl | ssShift});
        }
        return k;
    }();
    return keys;
}

// The keys that can bring up a browser's question or dialog over the page: quit, close the tab or
// the window, print, clear the history, caret browsing.
const std::vector<TKey>& BrowserQuestionKeys() {
    static const std::vector<TKey> keys = {
        {'Q', ssCtrl},   {'Q', ssCtrl | ssShift}, {'W', ssCtrl}, {'W', ssCtrl | ssShift},
        {VK_F4, ssCtrl}, {VK_F4, ssAlt},          {'P', ssCtrl}, {VK_DELETE, ssCtrl | ssShift},
        {VK_F7, 0},
    };
    return keys;
}

} // namespace

bool IsModifierKey(WORD Key) {
    switch (Key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
        return true;
    default:
        return false;
    }
}

TKeyDecision DecideBrowserKey(WORD Key, TShiftState Shift) {
    TKeyDecision d;
    if (IsModifierKey(Key) || Listed(OwnKeys(), Key, Shift))
        return d;
    d.HandOn = (Shift & (ssCtrl | ssAlt)) || (Key >= VK_F1 && Key <= VK_F24) || Key == VK_RETURN ||
               Key == VK_ESCAPE || Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN;
    if (!d.HandOn)
        return d;
    d.StepAside = Listed(BrowserQuestionKeys(), Key, Shift);
    return d;
}
