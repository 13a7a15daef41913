#pragma once
// Finding the browser windows that show the favorites page (its title begins with the page title
// prefix the caller passes) and opening links in the browser that hosts a favorites window.
//
// Each finder walks a window tree (window_tree.h) by the window classes of its browser and
// appends the windows into which a favorites window is placed (the window inside the tab that
// shows the page). A finder keeps nothing between calls. The Chrome finder can report one window
// twice (a "Chrome_WidgetWin_0" window is both a frame and a container); callers keep one
// favorites window per host.
//
// Link openers take only http, https and ftp addresses (IsOpenableURL); anything else, such as an
// address that starts with "-", is refused and logged, and nothing is typed or started. What they
// hand on is the address encoded as browsers encode it (BrowserAddress: blanks, | { } " ^ < > and
// stray "%" percent-encoded). Programs are started with an argument vector, never through a shell.
#include "exchange/browsers/window_tree.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// The browser kinds the forms manager keeps for each favorites window.
enum TBrowserKind : int {
    bkStandalone = -1,
    bkIE = 1, // Internet Explorer with tabs
    bkFirefox = 2,
    bkOpera = 3,
    bkIEClassic = 4, // Internet Explorer before version 7
    bkChrome = 5,
};

constexpr uint32_t navOpenInNewTab = 2048;

// Registers the window message "WM_HTML_GETOBJECT" (at start-up) and answers its number.
void InitializeBrowserIntegration();
uint32_t WM_HTML_GETOBJECT();

// Finders: true when a window was appended (Opera: when a tab's content window was reached).
bool FindIEPageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list);
bool FindFirefoxPageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list);
bool FindOperaPageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list);
bool FindIEClassicPageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list);
bool FindChromePageWindows(IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list);
// The finder of a kind; false for a kind without one.
bool FindPageWindows(int kind, IWindowTree& tree, const QString& prefix, std::vector<TWindowId>& list);

// Linux browsers: the top-level windows of Firefox, Chromium, Google Chrome and Opera whose title
// begins with the prefix (letter case counts), with their kind (2, 5 or 3). The browser is known
// by the window's class (WM_CLASS), else by its program.
struct TBrowserPageWindow {
    TWindowId Window = 0;
    int Kind = 0;
    bool operator==(const TBrowserPageWindow&) const = default;
};
bool FindTopLevelBrowserPageWindows(IWindowTree& tree, const QString& prefix,
                                    std::vector<TBrowserPageWindow>& list);

// Of five content frames of one parent, the one that shows the page, judged by the frames'
// sizes; 0 for none.
TWindowId SelectMozillaContentWindow(IWindowTree& tree, const std::vector<TWindowId>& group);

// Internet Explorer's shell window list entry whose window is the given one and whose document is
// an HTML document; nullopt when none.
std::optional<size_t> FindIEBrowserByWindow(IWindowTree& tree, TWindowId window);
bool IENavigate(IWindowTree& tree, const QString& url, TWindowId window, bool sameTab);

// Starts a program with an argument vector in a working folder; true when it started.
using TProgramLauncher =
    std::function<bool(const QString& program, const QStringList& arguments, const QString& workingFolder)>;
// The real launcher: no shell, the browser outlives the program, and a browser that ends at once
// with an error is logged with its words and reported to the person (StartProgramWatched).
// Chromium and Google Chrome started by root get "--no-sandbox" first (BrowserStartArguments).
TProgramLauncher DefaultProgramLauncher();
// The arguments a browser program is started with: Chromium and Google Chrome refuse to start as
// root with their sandbox, so for root "--no-sandbox" comes first (as the page-render service
// starts its Chromium); every other program, and any program for another user, gets arguments as
// they are.
QStringList BrowserStartArguments(const QString& program, const QStringList& arguments, bool root);

bool OpenLinkInIE(IWindowTree& tree, const QString& url, TWindowId host, bool sameTab);
bool OpenLinkInIEClassic(IWindowTree& tree, const QString& url, TWindowId host);
// False in same-tab mode (the caller opens the link itself), for an unknown program or a refused
// address; otherwise the host's program is started with {"--new-tab", url} (Firefox) or {url}
// (Chrome) in its own folder.
bool OpenLinkInFirefox(IWindowTree& tree, const QString& url, TWindowId host, bool sameTab,
                       const TProgramLauncher& launch);
bool OpenLinkInChrome(IWindowTree& tree, const QString& url, TWindowId host, bool sameTab,
                      const TProgramLauncher& launch);
// The link opener of a kind; false for a kind without one (Opera) or when the opener fails.
bool OpenLinkInBrowser(int kind, IWindowTree& tree, const QString& url, TWindowId host, bool sameTab,
                       const TProgramLauncher& launch);

// The command that opens a link in a new browser window: the host's program (or, when unknown,
// the kind's installed program) and its arguments. Empty Program when nothing is to be started:
// a refused address, a kind without a command, no program found.
//   1, 4: {"-new", url}; 2: {"--new-window", url}; 5: {url};
//   3: {url} for Opera 10 or later and for a program file that does not exist, else
//      {"-newwindow", url}.
struct TBrowserCommand {
    QString Program;
    QStringList Arguments;
    bool operator==(const TBrowserCommand&) const = default;
};
using TProgramVersionReader = std::function<QVersionNumber(const QString& program)>;
TBrowserCommand NewWindowCommand(int kind, const QString& hostProgram, const QString& url,
                                 const TProgramVersionReader& version);
