#pragma once
// The favorites window: the manager's everyday window. It fills a host window (a browser window
// showing the product page, or a normal top-level window of ours, the standalone window) and shows
//   - on the left, from the top: the search panel (search box, the "Google" web search and the
//     user's search buttons), the navigation panel (the breadcrumb bar of the shown folder and the
//     settings, feedback and show/hide-search buttons) and the folder tabs;
//   - on the right, behind a splitter that collapses it on a click, the stack of recently added
//     pages.
// Links chosen in it are opened through its owner (OnOpenLink, OnOpenInNewWindow); only web
// addresses (http, https, ftp) ever reach them. Inside a browser it hands the browser's own
// shortcut keys to the host window and keeps every other key.
//
//   TFavoritesWindowForm* w = ShowStandaloneFavoritesWindow(); // opens or raises the standalone one
//
// The window closes itself when its host is gone; every way of closing (host gone, WM_DESTROY,
// the close event, the forms manager) hands it exactly once to OnRemoveForm.
#include "app/favorites_window_keys.h"
#include "platform/guid.h"
#include "platform/host_window.h"
#include "skin/skin_buttons.h"
#include "skin/skin_forms.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TEdit;
class TPanel;
class TTimer;
class TPopupMenu;
class TMenuItem;
class TNavigationBar;
class TStackContainer;
class TRootFolder;
class TSkinSplitter;
class TSearchBtnEntity;
class TEntityListener;
class TEntityListenerEntitySet;
class TEntityMessage;
class TSearchButtonsAddForm;
class TSkinStorage;

namespace FavoritesFormElement {
inline const QString Form = QStringLiteral("FavoritesForm");
inline const QString Splitter = QStringLiteral("FavoritesSplitter");
inline const QString SearchPanel = QStringLiteral("FavoritesSearchPanel");
inline const QString NavigationPanel = QStringLiteral("FavoritesNavigationPanel");
inline const QString NavigationBar = QStringLiteral("NavigationBar");
inline const QString SettingsButton = QStringLiteral("MainSettingsButton");
inline const QString FeedbackButton = QStringLiteral("FeedBackButton");
inline const QString ShowSearchButton = QStringLiteral("ShowSearchPanelButton");
inline const QString HideSearchButton = QStringLiteral("HideSearchPanelButton");
inline const QString SearchButton = QStringLiteral("FavoritesButton");
inline const QString PageController = QStringLiteral("PageController");
} // namespace FavoritesFormElement

// The layout metrics of the "FavoritesForm" element, with their defaults. Offsets of the buttons on
// the navigation panel are measured from its right edge.
struct TFavoritesFormMetrics {
    int SearchPanelHeight = 50;
    QSize SearchEditOffset{10, 2};
    int SearchEditHeight = 20;
    int SearchEditMinWidth = 100;
    QSize SearchButtonOffset{10, 26};
    int SearchButtonHeight = 20;
    int XBetweenButtons = 0;
    int SearchButtonsMinWidth = 100;
    int NavigationPanelHeight = 20;
    QSize NavigatorOffset{0, 0};
    QSize ShowSearchButtonOffset{0, 0};
    QSize ShowSearchButtonSize{0, 0};
    QSize FeedbackButtonOffset{36, 3};
    QSize FeedbackButtonSize{20, 20};
    QSize SettingsButtonOffset{50, 12};
    QSize SettingsButtonSize{20, 20};

    // Each metric whose property the element chain has (with its type) replaces the default.
    void ReadFromSkin(TSkinElementsHelper& Helper);
};

// Where ArrangeControls puts everything: the search box, the web-search button and the search
// buttons in search-panel coordinates, the rest in navigation-panel coordinates.
struct TFavoritesFormLayout {
    QRect SearchEdit;
    QRect WebSearchButton;
    std::vector<QRect> SearchButtons; // an empty rectangle: the button does not fit and is hidden
    QRect NavigationBar;
    QRect ShowSearchButton; // the hide-search button gets the same place
    QRect FeedbackButton;
    QRect SettingsButton;
};

// The layout arithmetic. The search buttons (each as wide as SearchButtonWidths says) go in one row
// at the search-button offset, SearchButtonHeight high, XBetweenButtons apart; the row is
// SearchButtonsMinWidth wide at least, and a button that would end past the row is not shown.
TFavoritesFormLayout ArrangeFavoritesForm(const TFavoritesFormMetrics& M, int SearchPanelWidth,
                                          int NavigationPanelWidth, int NavigationBarHeight,
                                          const std::vector<int>& SearchButtonWidths = {});

// The built-in web search: an outside custom-search service; "<search>" stands for the words.
QString WebSearchTemplate();
// Template with its first "<search>" replaced by Words, encoded as UTF-8 and percent-encoded; a
// template without the placeholder is returned unchanged.
QString BuildSearchAddress(const QString& Words, const QString& Template);

// One of the user's search buttons: it owns its entity and shows its name (the default "Images"
// and "Wiki", while they keep that name, in the applied language).
class TSearchButton : public TSkinButtonWE {
public:
    explicit TSearchButton(TWinControl* AParent = nullptr);
    ~TSearchButton() override;
    TSearchBtnEntity* Entity() const { return FEntity.get(); }
    void SetEntity(std::unique_ptr<TSearchBtnEntity> Entity);
    // The caption in the applied language (a default button's name is translated).
    void ApplyCaption();

private:
    std::unique_ptr<TSearchBtnEntity> FEntity;
};

// What the window asks of the rest of the program. Each part may be unset: the window then does
// without it (a settings click shows nothing, the import offer asks nothing).
struct TFavoritesWindowServices {
    // Pops up the main form's settings menu (the tray menu) at a screen point.
    std::function<void(QPoint ScreenPos)> PopupSettingsMenu;
    // Asks whether to import bookmarks from the browsers; true on Yes. Unset: the standard
    // question box.
    std::function<bool()> AskImport;
    // Shows the import window modally.
    std::function<void()> RunImportWindow;
    // Opens the feedback mail. Unset: the support mail of the product's web links.
    std::function<void()> OpenFeedback;
};
void SetFavoritesWindowServices(const TFavoritesWindowServices& Services);
const TFavoritesWindowServices& FavoritesWindowServices();

// The skin the favorites windows use: the one set, else the default skin archive beside the
// programs (read once; none when it cannot be read).
TSkinStorage* FavoritesSkin();
void SetFavoritesSkin(TSkinStorage* Storage);

class TFavoritesWindowForm : public TSkinForm {
public:
    // Builds the whole window (disabled while it is built).
    explicit TFavoritesWindowForm(TWinControl* AParent = nullptr);
    ~TFavoritesWindowForm() override;

    // The host window the window lives in (the forms manager or the standalone opener sets it).
    // BrowserKind: -1 for the standalone window, else the kind of the browser that hosts it.
    void SetHost(IHostWindowSystem* System, THostWindowHandle Host, int BrowserKind);
    IHostWindowSystem* HostSystem() const { return FHostSystem; }
    THostWindowHandle Host() const { return FHost; }
    int BrowserKind() const { return FBrowserKind; }
    bool Standalone() const { return FBrowserKind == -1; }
    // Strokes handed on to the browser that have not arrived there yet.
    size_t KeysOnTheirWay() const { return FKeysOnTheirWay.size(); }
    // How many follow steps after a handed-on stroke have decided where the keyboard stays.
    int FollowSteps() const { return FFollowSteps; }
    // A handed-on stroke is on its way or still followed (the keys typed in the page are looked for).
    bool Following() const { return FFollowing; }
    // The host window when it still exists.
    std::unique_ptr<IHostWindow> HostWindow() const;
    // This window's handle in the host's window system.
    THostWindowHandle GuestHandle() const;
    // The handle of another of the program's windows (a dialog of this window) in that system.
    THostWindowHandle GuestHandleOf(QWidget* Window) const;

    bool Created() const { return FCreated; }
    bool Ready() const { return FReady; }
    bool Closing() const { return FClosing; }
    bool ContentEnabled() const { return FContentEnabled; }
    bool FirstSelectPending() const { return FFirstSelectPending; }

    // Raised with the address of a chosen link (web addresses only).
    std::function<void(TObject* Sender, const QString& URL)> OnOpenLink;
    std::function<void(TObject* Sender, const QString& URL)> OnOpenInNewWindow;
    // Takes the window out of its owner's list and frees it (the forms manager's RemoveForm); called
    // once, when the window closes.
    std::function<void(TFavoritesWindowForm*)> OnRemoveForm;
    // A key that may bring up a question of the browser over its page is on its way there: the
    // window steps aside (the forms manager's StepAsideForBrowserQuestion).
    std::function<void(TFavoritesWindowForm*)> OnBrowserQuestionKey;

    void DoOpenLink(TObject* Sender, const QString& URL);
    void DoOpenInNewWindow(TObject* Sender, const QString& URL);
    void EnableContent(bool Enable);
    void SetSearchPanelVisible(bool Visible);
    void ArrangeControls();
    void FitToParentWindow();
    // A message the application's loop took from the main thread's queue (the forms manager
    // passes every one on).
    void ApplicationEvents1Message(TMessage& Msg, bool& Handled);
    // Closes the window from the inside: hidden, handed to OnRemoveForm once.
    void CloseFromInside();
    // A window manager's close of the window (Alt+F4 while it has the keyboard, a task bar's or a
    // pager's close): over a browser window it is the browser's, as if it had been asked of the
    // browser window itself; the window stays (it goes with its page) and steps aside for what the
    // browser may ask first. False where the window is not over a browser window (it then closes).
    bool PassCloseToBrowser();

    // The web search of the search box's words (Enter, the web-search button).
    void WebSearch();
    void SearchButtonClick(TSearchButton* Button);
    // The add-search-button dialog (modal).
    void AddSearchButtonClick();
    // The first-selection check of the folder tabs' tab-activated event: TabIsRootTab tells
    // whether the activated tab shows the favorites root folder itself.
    void FirstSelection(bool TabIsRootTab);
    // Asks whether to import bookmarks; on Yes shows the import window.
    void OfferImport();
    void SearchButtonsNotify(TEntityListener* Sender, TEntityMessage* Message);
    void ApplyLanguageTexts();

    const TFavoritesFormMetrics& Metrics() const { return FMetrics; }
    TFavoritesFormLayout CurrentLayout() const { return FLayout; }

    // The controls (owned by their parents).
    TPanel* pnlStack = nullptr;
    TPanel* pnlLeft = nullptr;
    TPanel* pnlFavMain = nullptr;
    TSkinSplitter* Splitter = nullptr;
    TSkinPanel* SearchPanel = nullptr;
    TEdit* SearchEdit = nullptr;
    TSkinPanel* NavigationPanel = nullptr;
    TNavigationBar* NavigationBar = nullptr;
    TSkinButtonWE* SettingsButton = nullptr;
    TSkinButtonWE* FeedbackButton = nullptr;
    TSkinButtonWE* ShowSearchButton = nullptr;
    TSkinButtonWE* HideSearchButton = nullptr;
    TSkinButtonWE* WebSearchButton = nullptr;
    TRootFolder* RootFolder = nullptr;
    TStackContainer* StackContainer = nullptr;
    const std::vector<std::unique_ptr<TSearchButton>>& SearchButtons() const { return FSearchButtons; }
    TPopupMenu* SearchButtonsMenu() const { return FSearchButtonsMenu.get(); }
    TSearchButtonsAddForm* AddDialog() const { return FAddDialog; }
    TTimer* CheckSizeTimer() const { return FCheckSizeTimer.get(); }

    void AssignSkin() override;
    void SkinAssigned() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void KeyDown(WORD& Key, TShiftState Shift) override;
    void KeyUp(WORD& Key, TShiftState Shift) override;
    // Its own windows (the import question, the search-button dialog) hide and show with it: over
    // a browser window it hides while another tab is in front, and they belong to its page.
    void SetVisible(bool v) override;
    // The window's own top-level windows that stepped aside with it.
    int DialogsAside() const { return int(FDialogsAside.size()); }
    void WndProc(TMessage& Msg) override;

private:
    void BuildForm();
    void PassSkinOn();
    void SearchEditKeyPress(QChar& Key);
    // Hands a browser key on to the host (true; the key is the browser's alone), without waiting
    // for it to arrive.
    bool ForwardKeyToHost(WORD Key, TShiftState Shift);
    // A stroke arrived (Sent) or was dropped; AskedMs: when it was handed on (monotonic clock).
    // AskedPage: the page the host showed then (its name for itself; empty when unknown).
    void KeyHandedOn(const THostKeyStroke& Stroke, bool Sent, int64_t AskedMs, const QString& AskedPage);
    // The follow step after a stroke that arrived: looks where the keyboard went until it decides
    // (takes the keyboard back or leaves it), then counts in FollowSteps.
    void FollowStroke(int HandedOn, const THostKeyStroke& Stroke, int64_t AskedMs, const QString& AskedPage,
                      int64_t ArrivedMs);
    // Types Text (characters, '\b' Backspace, '\r' Enter) into the control that has the keyboard in
    // the window, as keys typed there.
    void TypeIntoWindow(const QString& Text);
    // Ends the hold on the keys typed here while the page's were still told, and passes them on.
    void ReleaseTypingHold();
    // Whether the page shown in the host told, after AskedMs (monotonic clock), that the keyboard is
    // on it: the stroke's own key reached it, or a page loaded anew since (not AskedPage) has it.
    static bool PageTellsStrokeReachedIt(IHostWindow& Host, const THostKeyStroke& Stroke, int64_t AskedMs,
                                         const QString& AskedPage);
    void SettingsButtonClick();
    TSearchButton* MakeSearchButton(std::unique_ptr<TSearchBtnEntity> Entity);
    void LoadSearchButtons();
    void CheckHost();
    // The search-button menu at the pointer: add, and remove the button with ButtonID (none: only
    // add).
    void PopupSearchButtonsMenu(const TGUID& ButtonID);
    void ShowFolderInTabs(const TGUID& Folder);
    // The folder tabs' tab-activated event.
    void TabActivated(int PageIndex, int TabIndex);

    IHostWindowSystem* FHostSystem = nullptr;
    THostWindowHandle FHost = 0;
    int FBrowserKind = -1;
    bool FCreated = false;
    bool FContentEnabled = true;
    bool FReady = false;
    bool FClosing = false;
    bool FFirstSelectPending = true;
    bool FSearchBusy = false;
    bool FShown = false;
    TSearchButtonsAddForm* FAddDialog = nullptr;
    TFavoritesFormMetrics FMetrics;
    TFavoritesFormLayout FLayout;
    std::vector<std::unique_ptr<TSearchButton>> FSearchButtons;
    std::unique_ptr<TEntityListenerEntitySet> FSearchButtonsListener;
    std::unique_ptr<TTimer> FCheckSizeTimer;
    std::unique_ptr<TPopupMenu> FEmptyPopupMenu;
    std::unique_ptr<TPopupMenu> FSearchButtonsMenu;
    TMenuItem* FMenuAdd = nullptr;
    TMenuItem* FMenuRemove = nullptr;
    std::vector<QPointer<QWidget>> FDialogsAside;
    std::vector<THostKeyStroke> FKeysOnTheirWay; // handed on, not yet arrived
    std::unique_ptr<QObject> FCloseFilter;       // takes the window system's close first
    int FStrokesHandedOn = 0;                    // strokes that arrived (or failed) so far
    int FFollowSteps = 0;                        // follow steps that decided so far
    bool FFollowing = false;                     // a stroke is on its way or followed
    QString FTypedPage;                          // the page whose typed keys are counted
    int FTypedSeen = -1;                  // how many keys typed in it were there or passed on to the window
    int64_t FTakenBackMs = 0;             // when the followed stroke's keyboard came back (0: not)
    int FCountedStroke = 0;               // the stroke whose follow step was counted last
    std::unique_ptr<QObject> FTypingHold; // keys typed here held after the keyboard came back
};

// Watches the main thread's events and hands every mouse move over one of the program's windows to
// Forward as WM_MOUSEMOVE, once per move (a move reaches its window first, then its widgets: only
// the window's counts). The favorites windows take the focus again on such a move. Watches while
// the returned object lives; nullptr without an application.
std::unique_ptr<QObject> WatchMouseMoves(std::function<void(TMessage&)> Forward);

// The standalone favorites window: a normal top-level window of the program ("Quarn Favorites",
// the screen's work area less 10 pixels, maximized) with one favorites window in it, opened on
// first call and raised on later ones. Links open in the user's browser through the checked URL
// opener. Closing the window frees both. Main thread.
TFavoritesWindowForm* ShowStandaloneFavoritesWindow();
// The open standalone favorites window, or none.
TFavoritesWindowForm* StandaloneFavoritesWindow();
// Closes the standalone window when one is open (program shutdown).
void CloseStandaloneFavoritesWindow();
