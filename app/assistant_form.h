#pragma once
// The assistant: the manager's first-steps window. A small skinned window (drawn like the import
// and export windows, skin element "ImportExportForm", with the logo element "ImageLogo") with
// one button per main task - manage the favorites (in a window of their own, or the product page
// in the browser when "Open in Browser" is checked), import, export and synchronize bookmarks -
// two help buttons and Close. It keeps no state beyond its controls; a language change
// re-captions it at once, a skin change re-skins it and its logo.
//
// The main form shows it with ShowAssistant: modal, one at a time.
#include "skin/default_skin.h"
#include "skin/skin_forms.h"

#include <functional>

class TButton;
class TCheckBox;
class TPageControl;
class TPanel;
class TTabSheet;

class TAssistantForm : public TSkinForm {
public:
    // Skin: null takes the program's skin (the one the exchange windows use).
    explicit TAssistantForm(TSkinStorage* Skin = nullptr);
    ~TAssistantForm() override;

    // The texts of the applied language file (section "Assistant", the close button from
    // "Strings"); without a language file the captions of the design stay.
    void ApplyTexts();
    void AssignSkin() override;
    void SkinAssigned() override;
    void WndProc(TMessage& msg) override;

    // The buttons' actions.
    void btnManageFavsClick();
    void btnImportBookmarksClick();
    void btnExportBookmarksClick();
    void btnSynchBookmarksClick();
    void btnHowToIntegrateClick();
    void btnHowToUseClick();

    TPageControl* pcMain = nullptr;
    TTabSheet* tsFirst = nullptr;
    TButton* btnManageFavs = nullptr;
    TCheckBox* chkOpenInBrowser = nullptr;
    TButton* btnImportBookmarks = nullptr;
    TButton* btnExportBookmarks = nullptr;
    TButton* btnSynchBookmarks = nullptr;
    TButton* btnHowToIntegrate = nullptr;
    TButton* btnHowToUse = nullptr;
    TButton* btnClose = nullptr;
    TSkinGraphicControlWE* Logo = nullptr; // element "ImageLogo", sized by its "DefaultSize"

private:
    TSkinStorage* FSkin;
};

// The element of the assistant's logo.
inline const QString AssistantLogoElement = DefaultSkinElement::ImageLogo;

// Shows the assistant modally; a request while one is open does nothing. Returns at once when it
// did nothing.
void ShowAssistant();

// A page was just handed to the browser (the first run's page), whose window comes up in its own
// time over the assistant and comes to the front again when the page has loaded. Where the
// browser's windows are seen (X11), the assistant stays directly above the browser window that
// shows the page, without ever taking the keyboard, until the person presses a key or button in
// either window or either closes; no browser window within a minute ends it too. Other programs'
// windows keep the keyboard and their place. Without a GUI application nothing happens.
void KeepAssistantInFrontOfOpenedPage();

// How the assistant runs a window modally: its own windows (the favorites host, import, export,
// synchronization) and itself. Tests replace it; null restores TForm::ShowModal.
using TAssistantModalRunner = std::function<TModalResult(TForm* Form)>;
void SetAssistantModalRunner(TAssistantModalRunner Runner);

// Puts one favorites window into Panel (the client area of the assistant's favorites window) and
// returns what closes and frees it again when that window closes. Unset: EmbedFavoritesWindow.
using TFavoritesEmbedder = std::function<std::function<void()>(TPanel* Panel)>;
void SetAssistantFavoritesEmbedder(TFavoritesEmbedder Embedder);

// The program's favorites window (app/favorites_window.h) filling Panel and following its size,
// links opened in the user's browser through the checked opener (web addresses only). When the
// favorites window closes itself, the window around Panel closes too. Returns what closes and
// frees it; nothing when Panel has no window.
std::function<void()> EmbedFavoritesWindow(TPanel* Panel);

// The window "Manage Favorites" opens (its panel fills it): a plain top-level window with its own
// taskbar entry, captioned like the button, placed 5 pixels inside the screen's work area and
// maximized.
class TAssistantFavoritesHost : public TForm {
public:
    explicit TAssistantFavoritesHost(const QString& Caption);
    TPanel* Panel = nullptr;
};
