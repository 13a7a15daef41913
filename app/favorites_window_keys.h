#pragma once
// What the favorites window over a browser does with a key: keep it, or hand it to the browser,
// and whether it steps aside at once for a question of the browser's the key may bring up. Where
// the keyboard goes after a handed-on key is not decided here: the window follows what the page
// reports once the key has arrived (TFavoritesWindowForm::KeyHandedOn).
#include "ui/controls.h"

struct TKeyDecision {
    // The key goes to the browser (one stroke, with its modifiers), not to the window. Every key a
    // browser has shortcuts on (any key with Ctrl or Alt held, F1 to F24, Enter, Esc, the arrows;
    // not Shift, Ctrl or Alt alone) but the ones the window uses itself (OwnKeys in
    // favorites_window_keys.cpp: the search panel, F2, Enter, the arrows and the text editing of
    // the search box and the name editor). Esc stays where it closes something of the window's (the
    // window decides that, TFavoritesWindowForm::KeyDown). Keys without Ctrl or Alt (letters, Home,
    // Delete, Backspace, Tab) are typing, never a browser's.
    bool HandOn = false;
    // The browser may answer the key with a question or dialog over its page: quit, close the tab
    // or the window with several tabs (Ctrl+Q, Ctrl+Shift+Q, Ctrl+W, Ctrl+Shift+W, Ctrl+F4, Alt+F4),
    // print (Ctrl+P), clear the history (Ctrl+Shift+Delete), caret browsing (F7). The window steps
    // aside as the key goes.
    bool StepAside = false;
    bool operator==(const TKeyDecision&) const = default;
};

// The one answer for a key pressed in the favorites window over a browser, with exactly the Shift,
// Ctrl and Alt keys of Shift held (the others do not count). Only a key handed on steps aside.
TKeyDecision DecideBrowserKey(WORD Key, TShiftState Shift);

// Shift, Ctrl, Alt, the Windows keys and Caps Lock: keys that only change what others do.
bool IsModifierKey(WORD Key);
