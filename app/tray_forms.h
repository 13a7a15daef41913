#pragma once
// The windows the tray menu opens: each is made without owner, drawn with the manager's skin,
// shown modally and freed when it closes.
#include "views/fav_item_controls.h"

#include <QPoint>
#include <QRect>
#include <functional>
#include <optional>

class TForm;
class TSkinStorage;

void ShowImportWindow(TSkinStorage* Skin);
void ShowExportWindow(TSkinStorage* Skin);
void ShowSynchronizationWindow(TSkinStorage* Skin);
void ShowOnlineSynchronizationWindow(TSkinStorage* Skin);
void ShowAboutWindow();
// Brings the About window to the front when it is shown.
void RaiseAboutWindow();
// The exchange windows draw with Skin from now on (null: their own default).
void SetExchangeWindowsSkin(TSkinStorage* Skin);

// The favorites in a normal window of the program (opened, or raised when open).
void ShowFavoritesWindowAlone();
// How many favorites windows are open.
int OpenFavoritesWindowCount();
// Closes them (shutdown: they use the controllers).
void CloseFavoritesWindows();
// Posts LanguageChangedMessage to every form of the program (top-level ones; each passes the
// new texts on to its controls) and to the standalone favorites window. The favorites windows of
// the forms manager are the manager's to tell.
void PostLanguageChangedToForms();
// The skin the favorites windows draw with (null: their own default).
void SetFavoritesWindowsSkin(TSkinStorage* Skin);
// A skin switch: every top-level skinned form drawn with Previous, other than a favorites
// window, takes Skin now; the standalone favorites window is posted SkinChangedMessage (it takes
// the skin SetFavoritesWindowsSkin gave). The favorites windows in browsers are the forms
// manager's to tell.
void GiveSkinToForms(TSkinStorage* Previous, TSkinStorage* Skin);
// What the favorites windows' settings button pops up and what their import offer runs (null:
// nothing).
void SetFavoritesWindowsMenu(std::function<void(QPoint ScreenPos)> PopupMenu,
                             std::function<void()> RunImport);

// Where a dialog of a favorites window that lives in a browser goes (the tile settings dialog
// asks): the browser window's rectangle on the screen, and the step that makes the shown dialog
// a window owned by the browser's window (through the favorites window's host system); none when
// that window is gone. For any other form the screen's work area, with nothing to adopt it.
std::optional<TOptionsHost> FavoritesWindowOptionsHost(TForm* Form);
// Makes the tiles ask FavoritesWindowOptionsHost (Install false: nothing).
void InstallFavoritesWindowHostQuery(bool Install);
