#pragma once
// Which keys the favorites window over a browser keeps and which it hands to the browser, and what
// a handed-on key may do there: leave the keyboard in the browser's own interface, or bring up a
// question of the browser over its page.
#include "ui/controls.h"

// Keys a browser host gets instead of the favorites window: every key a browser has shortcuts on
// (any key with Ctrl or Alt held, F1 to F24, Enter, Esc, the arrows; not Shift, Ctrl or Alt alone)
// but the ones the window uses itself, named in one list (OwnKeys in favorites_window_keys.cpp: the
// search panel, F2, Enter, the arrows and the text editing of the search box and the name editor).
// Esc stays where it closes something of the window's (the window decides that,
// TFavoritesWindowForm::KeyDown). Keys without Ctrl or Alt (letters, Home, Delete, Backspace, Tab)
// are typing, never a browser's.
bool IsBrowserKey(WORD Key, TShiftState Shift);
// A browser key after which the browser keeps the keyboard in something of its own over or around
// the page (the address bar, the search field, the find bar, the menu bar and its menus, sidebars,
// panels, dialogs in its window, the developer tools). After any other the favorites window takes
// the keyboard back once the browser has it, if the page's tab is still in front.
bool BrowserKeepsKeyboard(WORD Key, TShiftState Shift);
// A browser key that opens a menu of the browser's when the browser has one on it (Alt with a
// letter: Firefox's menu bar, Chromium's app menu). The favorites window takes the keyboard back
// after it only when no menu came up.
bool BrowserKeyMayOpenMenu(WORD Key, TShiftState Shift);
// A browser key that may bring up a question or dialog of the browser over its page: quit, close
// the tab or the window with several tabs (Ctrl+Q, Ctrl+Shift+Q, Ctrl+W, Ctrl+Shift+W, Ctrl+F4,
// Alt+F4), print (Ctrl+P), clear the history (Ctrl+Shift+Delete), caret browsing (F7).
bool BrowserKeyMayAsk(WORD Key, TShiftState Shift);
