#pragma once
// The forms manager: the favorites windows that the manager places over browser windows showing
// the product page, and over the standalone window the assistant opens.
//
// It finds the hosts (the finder of each browser kind over the window tree, then the Linux
// browsers' top-level windows), makes one favorites window per host, places it over the host's
// page area and keeps it there, removes windows whose host is gone, passes messages and
// broadcasts on to the windows, and opens the links a window asks for: in a new tab (also with
// the current-tab setting, which Linux browsers give no reliable way to follow) or in a new
// browser window.
//
// Windows are made through a factory (`TFavoritesWindowFactory`) and seen through
// `IFavoritesWindow`, so the manager works the same over the program's real windows and over the
// windows a test makes. Everything runs on the main thread, except the pending address, which the
// local server's connection threads take (TakePendingUrl).
//
// Browsers on Linux have no DDE: where a browser was asked over DDE, its program is started with
// the address as its one argument, and the running browser takes it over (docs/browser_integration.md).
#include "exchange/browsers/browser_integration.h"
#include "platform/host_window.h"
#include "platform/window_messages.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IFavoritesWindow;

// A favorites window's request to open an address (its OnOpenLink and OnOpenInNewWindow).
using TOpenLinkEvent = std::function<void(IFavoritesWindow* Sender, const QString& URL)>;

// What the forms manager needs of a favorites window.
class IFavoritesWindow {
public:
    virtual ~IFavoritesWindow() = default;
    // The window's widget; nullptr once the window was destroyed elsewhere.
    virtual QWidget* Widget() = 0;
    // The window handle that receives posted messages (LanguageChangedMessage, SkinChangedMessage,
    // WM_CLOSE); 0 when it has none.
    virtual HWND Handle() = 0;
    // The window has been handed to the manager for removal.
    virtual bool Closing() = 0;
    virtual int BrowserKind() = 0;
    virtual void SetBrowserKind(int Kind) = 0;
    virtual void SetOnOpenLink(TOpenLinkEvent Event) = 0;
    virtual void SetOnOpenInNewWindow(TOpenLinkEvent Event) = 0;
    // A message of the main thread's queue, passed on by the manager.
    virtual void ApplicationEvents1Message(TMessage& Msg, bool& Handled) = 0;
    // Shows the window (already placed) and hides it, through the window's own control layer.
    virtual void Show() = 0;
    virtual void Hide() = 0;
};

// Makes a favorites window for a host window; it is shown only by the manager. Throws when the
// window cannot be made (std::system_error for a failure of the window system).
using TFavoritesWindowFactory = std::function<std::unique_ptr<IFavoritesWindow>(THostWindowHandle Host)>;

// What the forms manager works with. Empty members take the program's own behaviour.
struct TFormsManagerSystem {
    // The browsers' window trees, walked by the finders and used by the link openers; nullptr:
    // no browser windows can be found (a display without X, Wayland).
    IWindowTree* Tree = nullptr;
    std::shared_ptr<IWindowTree> OwnedTree; // kept as long as the manager, when it owns Tree
    // The host windows: alive, area, clicks and keys, owner program, placing a window over them.
    IHostWindowSystem* Windows = nullptr;
    std::shared_ptr<IHostWindowSystem> OwnedWindows; // kept as long as the manager, when it owns Windows
    // A favorites window's own handle in Windows.
    std::function<THostWindowHandle(QWidget*)> GuestHandle;
    TFavoritesWindowFactory CreateWindow;
    // Starts a browser program (argument vector, no shell).
    TProgramLauncher Launch;
    // Opens an address in the user's default browser (the checked opener).
    std::function<bool(const QString&)> OpenUrl;
    TProgramVersionReader ProgramVersion;
    // Lets the main thread handle its pending events; waits about WaitMs milliseconds.
    std::function<void(int WaitMs)> ProcessMessages;
    // The option LinkOpenMode (1: the current tab). Links open in a new tab whatever it says
    // (OpenLink); the setting stays as stored, for the programs that read it.
    std::function<int()> LinkOpenMode;
    // Stops the main form's two integration timers.
    std::function<void()> StopIntegrationTimers;
    std::function<void()> TrimWorkingSet;
    // How often the windows are kept over their hosts; 0: never (tests step it by hand).
    int FollowIntervalMs = 200;
    // How long a window over a browser window waits for the page to report where it is drawn
    // before it shows over an estimate of that area.
    int PageReportWaitMs = 3000;
    // How long Chrome is given to open a new window (Ctrl+N) before an address for that window
    // goes to it.
    int NewWindowDelayMs = 500;
    // How often at most a page's report starts a look for browser windows without a favorites
    // window.
    int PageReportSearchMs = 1000;
};

class TFormsManager {
public:
    explicit TFormsManager(TFormsManagerSystem System);
    // Frees every favorites window still in the list.
    ~TFormsManager();
    TFormsManager(const TFormsManager&) = delete;
    TFormsManager& operator=(const TFormsManager&) = delete;

    // Finds the hosts that have no favorites window yet and places one over each.
    void AddFavoritesForm();
    // A favorites window over one host of Windows (a standalone window: BrowserKind -1); nullptr
    // while another window is being added or when it could not be made or shown.
    IFavoritesWindow* AddFavoritesFormForParent(THostWindowHandle Host);
    // Takes a window out of the list and frees it (later, when its host still exists).
    void RemoveForm(IFavoritesWindow* Form);
    // The same for the window of a widget (the favorites window closing itself).
    void RemoveForm(QWidget* FormWidget);
    // Frees the windows whose host is gone or that are hidden.
    void RemoveDeadForms();
    // Passes a message to every favorites window (not while a window is being added).
    void ForwardApplicationMessage(TMessage& Msg, bool& Handled);
    int FormCount();
    void BroadcastLanguageChanged();
    void BroadcastSkinChanged();
    // The windows' requests.
    void OpenLink(IFavoritesWindow* Form, const QString& URL);
    // In a new browser window; for Chrome after a Ctrl+N to it, so that the browser starts a
    // little later (NewWindowDelayMs) and the caller does not wait for it.
    void OpenInNewWindow(IFavoritesWindow* Form, const QString& URL);

    // The address left for the page's next "ol" request; taking it clears it (any thread). Links
    // are opened in a new tab, so nothing is left here by OpenLink.
    QString TakePendingUrl();
    QString PendingUrl() const;

    // The hosts that have a window, in the list's order.
    std::vector<THostWindowHandle> Hosts();
    // The window of a host; nullptr when it has none.
    IFavoritesWindow* FormOfHost(THostWindowHandle Host);
    THostWindowHandle HostOf(IFavoritesWindow* Form);
    // Places every window over its host again when the host or its page area moved or changed
    // size, hides the window of a browser window that shows another page (another tab is in
    // front) and shows it again when the page is back in front (the follow timer's step). A
    // window over a browser window first shows once the page reported its area, or after
    // PageReportWaitMs over the estimate.
    void FollowHosts();
    // While the program asks the person to close a browser, its favorites windows over browser
    // windows step aside (hidden with their own windows, as for another tab): what the browser
    // then draws over its page (Firefox's "Quit Firefox or close current tab?") is not hidden under
    // them. StandAside(false) brings them back; the calls nest.
    void StandAside(bool Aside);
    bool StandingAside() const { return FStandAside > 0; }
    // A key that may bring up a question of the browser over its page (quit, close) went from the
    // window of FormWidget to its browser: the window steps aside (as for another tab) until the
    // page's tab is in front again with the keyboard on the page (the page tells), or the browser
    // window is gone.
    void StepAsideForBrowserQuestion(QWidget* FormWidget);
    // The favorites page reported (its area, whether it has the keyboard): a browser window that
    // shows it and has no favorites window (yet, or any more) gets one, as after a page request.
    void PageReported();
    // True while the list is being changed (a look for hosts, a window being made): the event
    // handling that runs meanwhile must leave the list alone.
    bool Busy() const { return FBusy; }
    // How many follow steps ran (the tests' sign that the manager looked at its windows).
    int64_t FollowSteps() const { return FFollowSteps; }

private:
    struct TEntry {
        std::unique_ptr<IFavoritesWindow> Form;
        THostWindowHandle Host = 0;
        QRect Placed; // the host's area the window was last placed over
        // A Linux browser's top-level window: it shows the page only while the page's tab is in
        // front, which its title tells.
        bool FollowTitle = false;
        bool Away = false;   // hidden while the host shows another page
        QElapsedTimer Found; // since the window was made
        // Since when (ms since the epoch) the window is out of the way of a question the browser
        // may ask over its page; 0: it is not.
        int64_t AsideForQuestionSinceMs = 0;
        // Another tab was in front at the last step; when the page last told a change of its
        // keyboard before its tab came to the front again (-1: none).
        bool TabAway = false;
        int64_t KeyboardChangeBeforeTabMs = -1;
        // Since when the window is out of the way of the browser's own interface (its address
        // bar's suggestions, its bubbles and menus drawn in the window, its prompts) that holds
        // the keyboard over the page; 0: it is not.
        int64_t AsideForBrowserSinceMs = 0;
        // When the window was last shown over its page (0: not yet): only a loss of the keyboard
        // after that can be to something the window covers.
        int64_t ShownOverPageMs = 0;
    };
    bool InList(IFavoritesWindow* Form) const;
    int IndexOf(IFavoritesWindow* Form) const;
    void ProcessMessages(int WaitMs = 0);
    bool HostAlive(THostWindowHandle Host);
    bool PlaceOverHost(TEntry& Entry);
    // Whether the window still keeps out of the way of a browser question (ends it once the page
    // has the keyboard again).
    bool AsideForBrowserQuestion(TEntry& Entry, IHostWindow& Host);
    // Whether the browser's own interface holds the keyboard over the page: the browser window
    // holds the keyboard and its shown page told since that it lost it to it. Once so, until the
    // page has the keyboard again.
    bool BrowserHoldsKeyboard(TEntry& Entry, IHostWindow& Host);
    // A click on the window of Window (one of the favorites windows over a browser window): its
    // browser window comes forward with it just above.
    void BringHostForward(QObject* Window);
    std::unique_ptr<IFavoritesWindow> TakeOut(int Index);
    void FreeLater(std::unique_ptr<IFavoritesWindow> Form);
    // Creates, places, wires and shows a window over one host; the window or nullptr.
    IFavoritesWindow* EmbedWindow(THostWindowHandle Host, int Kind, const QString& Source, bool FollowTitle);
    void OpenThroughBrowserProgram(IFavoritesWindow* Form, const QString& URL);
    QString HostProgram(THostWindowHandle Host);
    void PostToForms(UINT Msg);

    TFormsManagerSystem FSystem;
    std::vector<TEntry> FForms;
    std::recursive_mutex FLock;
    bool FBusy = false;
    int FStandAside = 0;
    int64_t FFollowSteps = 0;
    mutable std::mutex FPendingLock;
    QString FPendingUrl;
    QTimer FFollowTimer;
    // Expires with the manager: work that comes back later (keys sent on another thread) checks it.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    // Passes the mouse moves over the program's windows to the favorites windows (they take the
    // focus on a move, as on every message the program's loop takes).
    std::unique_ptr<QObject> FInputForwarder;
    std::unique_ptr<QObject> FPressWatcher;
    QElapsedTimer FPageSearch; // since the last look for windows a page's report started
};

// The program's forms manager; nullptr before the start-up made it and after it was freed.
TFormsManager* FormsManager();
void SetFormsManager(std::unique_ptr<TFormsManager> Manager);

// The program's system: the X server's browser windows when the program runs on X, else only
// the program's own windows as hosts. The program's own widgets are hosts as well in either case
// (the panel of the assistant's favorites window, AddFavoritesFormForParent with the widget's
// TStandaloneHostWindowSystem handle): the favorites window becomes a child filling that widget. The windows
// are the program's favorites windows (TFavoritesWindowForm, app/favorites_window.h) unless
// SetFavoritesWindowFactory installed another factory. StopIntegrationTimers stops the main form's
// integration timers.
std::unique_ptr<TFormsManager> CreateProgramFormsManager(std::function<void()> StopIntegrationTimers);
void SetFavoritesWindowFactory(TFavoritesWindowFactory Factory);
