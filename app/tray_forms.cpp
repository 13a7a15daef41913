#include "app/tray_forms.h"

#include "app/about_form.h"
#include "app/favorites_window.h"
#include "exchange/forms/exchange_forms_common.h"
#include "exchange/forms/export_sync_forms.h"
#include "exchange/forms/import_form.h"
#include "exchange/forms/online_synch_wizard.h"

void ShowImportWindow(TSkinStorage* Skin) {
    TImportForm form(nullptr, Skin);
    form.ShowModal();
}

void ShowExportWindow(TSkinStorage* Skin) {
    TExportForm form(nullptr, Skin);
    form.ShowModal();
}

void ShowSynchronizationWindow(TSkinStorage* Skin) {
    TSynchroForm form(nullptr, Skin);
    form.ShowModal();
}

void ShowOnlineSynchronizationWindow(TSkinStorage* Skin) {
    TOnlineSynchWizardForm form(Skin);
    form.ShowModal();
}

void ShowAboutWindow() {
    TAboutForm form;
    form.ShowModal();
}

void SetExchangeWindowsSkin(TSkinStorage* Skin) {
    ExchangeForms::SetSkin(Skin);
}

void ShowFavoritesWindowAlone() {
    ShowStandaloneFavoritesWindow();
}

int OpenFavoritesWindowCount() {
    return StandaloneFavoritesWindow() ? 1 : 0;
}

void CloseFavoritesWindows() {
    CloseStandaloneFavoritesWindow();
}

void SetFavoritesWindowsSkin(TSkinStorage* Skin) {
    SetFavoritesSkin(Skin);
}

void SetFavoritesWindowsMenu(std::function<void(QPoint ScreenPos)> PopupMenu,
                             std::function<void()> RunImport) {
    TFavoritesWindowServices services = FavoritesWindowServices();
    services.PopupSettingsMenu = std::move(PopupMenu);
    services.RunImportWindow = std::move(RunImport);
    SetFavoritesWindowServices(services);
}
