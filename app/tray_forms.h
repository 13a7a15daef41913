#pragma once
// The windows the tray menu opens: each is made without owner, drawn with the manager's skin,
// shown modally and freed when it closes.
class TSkinStorage;

void ShowImportWindow(TSkinStorage* Skin);
void ShowExportWindow(TSkinStorage* Skin);
void ShowSynchronizationWindow(TSkinStorage* Skin);
void ShowOnlineSynchronizationWindow(TSkinStorage* Skin);
void ShowAboutWindow();
// The exchange windows draw with Skin from now on (null: their own default).
void SetExchangeWindowsSkin(TSkinStorage* Skin);
