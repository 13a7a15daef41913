#pragma once
// The windows the tray menu opens: each is made without owner, drawn with the manager's skin,
// shown modally and freed when it closes.
#include <QPoint>
#include <functional>

class TSkinStorage;

void ShowImportWindow(TSkinStorage* Skin);
void ShowExportWindow(TSkinStorage* Skin);
void ShowSynchronizationWindow(TSkinStorage* Skin);
void ShowOnlineSynchronizationWindow(TSkinStorage* Skin);
void ShowAboutWindow();
// The exchange windows draw with Skin from now on (null: their own default).
void SetExchangeWindowsSkin(TSkinStorage* Skin);

// The favorites in a normal window of the program (opened, or raised when open).
void ShowFavoritesWindowAlone();
// How many favorites windows are open.
int OpenFavoritesWindowCount();
// Closes them (shutdown: they use the controllers).
void CloseFavoritesWindows();
// The skin the favorites windows draw with (null: their own default).
void SetFavoritesWindowsSkin(TSkinStorage* Skin);
// What the favorites windows' settings button pops up and what their import offer runs (null:
// nothing).
void SetFavoritesWindowsMenu(std::function<void(QPoint ScreenPos)> PopupMenu,
                             std::function<void()> RunImport);
