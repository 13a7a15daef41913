#include "app/tray_forms.h"

#include "app/about_form.h"
#include "app/favorites_window.h"
#include "core/global_texts.h"
#include "exchange/forms/exchange_forms_common.h"
#include "exchange/forms/export_sync_forms.h"
#include "exchange/forms/import_form.h"
#include "exchange/forms/online_synch_wizard.h"
#include "platform/host_window.h"
#include "views/fav_item_controls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <vector>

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

namespace {
QPointer<QWidget>& AboutWindow() {
    static QPointer<QWidget> window;
    return window;
}
} // namespace

void ShowAboutWindow() {
    TAboutForm form;
    AboutWindow() = form.Widget();
    form.ShowModal();
}

void RaiseAboutWindow() {
    QWidget* w = AboutWindow().data();
    if (!w || !w->isVisible())
        return;
    w->raise();
    w->activateWindow();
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

void PostLanguageChangedToForms() {
    if (LanguageChangedMessage == 0 || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<TForm*>(FindControl(w)); form && form->Handle())
            PostMessage(form->Handle(), LanguageChangedMessage, 0, 0);
    // The standalone favorites window lies inside a window of its own, so it is no top-level form.
    if (TFavoritesWindowForm* alone = StandaloneFavoritesWindow(); alone && alone->Handle())
        PostMessage(alone->Handle(), LanguageChangedMessage, 0, 0);
}

void SetFavoritesWindowsSkin(TSkinStorage* Skin) {
    SetFavoritesSkin(Skin);
}

void GiveSkinToForms(TSkinStorage* Previous, TSkinStorage* Skin) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows.emplace_back(w);
    for (const QPointer<QWidget>& w : windows) {
        if (!w)
            continue; // gone while an earlier form took the skin
        auto* form = dynamic_cast<TSkinForm*>(FindControl(w));
        if (!form || dynamic_cast<TFavoritesWindowForm*>(form) || form->SkinStorage() != Previous)
            continue;
        form->SetSkinStorage(Skin);
    }
    if (TFavoritesWindowForm* alone = StandaloneFavoritesWindow();
        alone && alone->Handle() && SkinChangedMessage)
        PostMessage(alone->Handle(), SkinChangedMessage, 0, 0);
}

void SetFavoritesWindowsMenu(std::function<void(QPoint ScreenPos)> PopupMenu,
                             std::function<void()> RunImport) {
    TFavoritesWindowServices services = FavoritesWindowServices();
    services.PopupSettingsMenu = std::move(PopupMenu);
    services.RunImportWindow = std::move(RunImport);
    SetFavoritesWindowServices(services);
}

std::optional<TOptionsHost> FavoritesWindowOptionsHost(TForm* Form) {
    auto* window = dynamic_cast<TFavoritesWindowForm*>(Form);
    if (!window || !window->HostSystem()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        return TOptionsHost{screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768), nullptr};
    }
    std::unique_ptr<IHostWindow> host = window->HostSystem()->Window(window->Host());
    if (!host || !host->Alive())
        return std::nullopt;
    TOptionsHost answer;
    answer.Rect = host->Rect();
    // Asked again when the dialog shows: the favorites window or its browser may be gone by then.
    std::weak_ptr<bool> windowAlive = window->Alive();
    answer.Adopt = [window, windowAlive](TForm* Dialog) {
        if (windowAlive.expired() || !Dialog || !Dialog->Widget() || !window->HostSystem())
            return false;
        std::unique_ptr<IHostWindow> owner = window->HostWindow();
        return owner && window->HostSystem()->SetOwner(window->GuestHandleOf(Dialog->Widget()), *owner);
    };
    return answer;
}

void InstallFavoritesWindowHostQuery(bool Install) {
    SetOptionsHostQuery(Install ? TOptionsHostQuery(FavoritesWindowOptionsHost) : TOptionsHostQuery());
}
