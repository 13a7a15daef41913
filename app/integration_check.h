#pragma once
// Tasks the main form runs at start-up or on a menu command, each self-contained:
//   - CheckBrowserIntegration: the page-render service counts as configured only when its
//     program lies in "<common program files>/Quarn Favorites/" and the render class's local
//     server registration names that very file (canonical paths, links resolved; letter case
//     matters as it does for the file system). Otherwise the person is asked and the button
//     installer Quarnrig runs without arguments, waited for while the main thread serves its
//     events (the tray, the local server; an exit ends the wait and leaves Quarnrig running).
//     With the option OpenQNInNewTab on, the browsers' new-tab settings are checked too and
//     repaired by Quarnrig "/f<flags>".
//   - CheckIEScriptDebugging: the two script-debugger values of Internet Explorer set to "yes".
//   - RunFirstRunWork: the folder "Top Links" made of the most visited addresses of the browser
//     history, laid out on the folder grid with their captures queued; it runs on a thread of its
//     own (TFirstRunThread), since reading the history asks another program for the default
//     browser. Every failure in it is caught and logged; the start-up goes on.
//   - CheckThumbnailsWithEmptyImages: bookmarks without a picture, and the offer to capture them
//     (marked and queued on a thread of their own, TPictureRequestRun).
// Questions go through the control layer's message box and ShowMessageWithOption, so the
// person (or a test) answers them there. Quarnrig is started with an argument vector, never
// through a shell, and its start and end are written to the log.
#include "platform/guid.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class TFavEntityController;
class TConnectionManager;

// ---- Page-render service ----------------------------------------------------------------------

// The registry key (classes root) of the render class's local server.
extern const QString RenderServiceServerKey;
// "<common program files>/Quarn Favorites/"; empty when the common program files folder is unknown.
QString RenderServiceFolder();
// The service program in that folder; empty when the folder is unknown.
QString RenderServiceProgram();
// True when the folder and the program exist and the registration names the same file.
bool RenderServiceConfigured();

// ---- New-tab settings --------------------------------------------------------------------------

// Repair flags of the installer's "/f" argument.
enum TRepairFlags : int {
    rfInternetExplorer = 0x1,
    rfFirefox = 0x2,
    rfNewTab = 0x100, // always passed: the installer then also stores OpenQNInNewTab and LinkOpenMode 1
};

struct TNewTabCheck {
    int Flags = 0;    // rfInternetExplorer and rfFirefox for the browsers that need repair
    QString Browsers; // their names for the question: "IE", "Firefox" or "IE, Firefox"
};

// The text the Firefox extension's preferences must contain (compared in lower case).
extern const QString FirefoxNewTabPref;
// The preferences file of the first Firefox extension (an unpacked folder) in a profile folder.
QStringList FirefoxExtensionPrefFiles(const QString& ProfileFolder);
// Which browsers need their new-tab settings repaired: Internet Explorer's start page (the
// manager's page, http://127.0.0.1:8998/) and tab values; Firefox when something of ours lies in
// the profile that Firefox does not load (exchange/browsers/firefox_extension.h) or the installed
// package does not open in a new tab. ProfileFolder empty: the user's Firefox profile.
TNewTabCheck CheckNewTabSettings(const QString& ProfileFolder = QString());
// The installer's repair argument: "/f" and the decimal value of Flags | rfNewTab ("/f257").
QString InstallerRepairArgument(int Flags);

// ---- The installer ----------------------------------------------------------------------------

// ProgramFolder() + "Quarnrig".
QString InstallerProgram();
// Runs a program with its arguments and waits for it without a time limit, the calling thread
// serving its events meanwhile; false when it could not be started. Tests replace it; null
// restores the real one.
using TInstallerRunner = std::function<bool(const QString& Program, const QStringList& Args)>;
void SetInstallerRunner(TInstallerRunner Runner);
// Runs Quarnrig with Args through the runner, logging its start and its end (or that it could not
// be started).
void RunInstaller(const QStringList& Args);
// End true (the program is ending; any thread): every wait for the installer ends now and none
// begins, the installer is left to finish or be answered by the person, and the integration check
// asks nothing more. False: waits are kept again (a new start).
void EndInstallerWaits(bool End);
bool InstallerWaitsEnded();

// ---- Start-up tasks ----------------------------------------------------------------------------

void CheckBrowserIntegration();
void CheckIEScriptDebugging();

// ---- First run ---------------------------------------------------------------------------------

// The most visited addresses of the default browser's history, at most Count. Tests replace the
// reader; null restores the real one.
using TTopHistoryReader = std::function<QStringList(int Count)>;
void SetTopHistoryReader(TTopHistoryReader Reader);
// The real reader: the default browser's history (the Windows layout's default browser, else the
// Linux one, Chromium and Google Chrome included).
QStringList DefaultBrowserTopHistory(int Count);
QStringList TopHistoryUrls(int Count);

// How many addresses the first-run folder takes, and the width of the folder grid in units.
constexpr int TopLinksCount = 17;
constexpr int TopLinksGridWidth = 150;

// The places of Count tiles of Width x Height on the folder grid, row by row from (0, 0).
std::vector<QPoint> TopLinksGrid(int Count, int Width, int Height);

struct TTopLinksOptions {
    int TileWidth = 0;  // 0: the default tile width of the screen
    int TileHeight = 0; // 0: the default tile height of the screen
    bool LinksOnly = false;
    QString FolderName;                             // empty: the text [Strings] 3 ("Top Links")
    std::function<void(const TGUID&)> QueueCapture; // null: the program's page-capture pool
};

// Makes the folder "Top Links" (its fixed ID) under the root folder with one favorite per address
// on the grid, raises the root's sort number by one and queues the captures (none in links-only
// mode, whose favorites are not marked for a capture). The folder, the root and the favorites are
// stored in one transaction: the folder is never there without its favorites. No addresses:
// nothing is made. False when the root folder cannot be found or a store failed (each failure is
// logged): without the folder no favorite is stored, and a favorite that could not be stored is
// left out.
bool CreateTopLinksFolder(TFavEntityController& Controller, const QStringList& Addresses,
                          const TTopLinksOptions& Options = {});
// For tests: called by CreateTopLinksFolder once the folder is stored, before its favorites are
// (what it raises ends the work there, as the end of the program would); null: none.
void SetTopLinksFolderStoredHook(std::function<void()> Hook);
// The main form's first-run work: the folder from the top TopLinksCount history addresses through
// Controller (the program's favorites controller, used through a clone of its own: any thread;
// none: no folder). A folder "Top Links" that is there already (made whole by an earlier start)
// is kept as it is and nothing is read. Stopped (null: never) is asked while the default
// browser is looked up and before the folder is made; once the folder is begun it is finished. A
// failure is logged under "TMainForm.CreateTopLinksFolder" and counts as done; nothing raises.
// False when it was stopped before the folder was made: the work is to be done again.
bool RunFirstRunWork(TFavEntityController* Controller, const std::function<bool()>& Stopped = {});

// Runs the first-run work on a thread of its own, started at once. Work gets the question whether
// to stop and returns true when it has done everything; a failure it raises is logged under
// "TMainForm.FirstRunTasks" and counts as done. Ended(Finished) is called on that thread when the
// work has returned (Finished false: it was stopped first). Stop() asks the work to end (any
// thread); the destructor stops it and waits for the thread.
class TFirstRunThread {
public:
    using TWork = std::function<bool(const std::function<bool()>& Stopped)>;
    TFirstRunThread(TWork Work, std::function<void(bool Finished)> Ended);
    ~TFirstRunThread();
    TFirstRunThread(const TFirstRunThread&) = delete;
    TFirstRunThread& operator=(const TFirstRunThread&) = delete;
    void Stop() { *FStop = true; }

private:
    std::shared_ptr<std::atomic<bool>> FStop;
    std::thread FThread;
};

// ---- Favorites without pictures ----------------------------------------------------------------

// The IDs of live bookmarks without a picture.
std::vector<TGUID> FavoritesWithoutPictures(TConnectionManager& Manager);

// Marks favorites for a new picture (REFRESHSITE stored, nothing else of them changes) and queues
// each one's capture right after its mark is stored, in the order given, on a thread of its own
// with its own clone of the controller: the main thread goes on serving windows, the tray and the
// local server meanwhile. The progress (favorites done, of how many) is posted to the thread that
// made the run, through its event loop, each time the percentage grows and once at the end
// (Done == Total); a failure of one favorite is logged under
// "TMainForm.CheckThumbnailsWithEmptyImages" and the others go on. Freeing the run stops it after
// the favorite in hand and waits for its thread; it must go before the controller and the
// capture pool do.
class TPictureRequestRun {
public:
    using TQueue = std::function<void(const TGUID&)>; // called on the run's thread
    using TProgress = std::function<void(int Done, int Total)>;
    TPictureRequestRun(TFavEntityController& Controller, std::vector<TGUID> IDs, TQueue QueueCapture = {},
                       TProgress Progress = {});
    ~TPictureRequestRun();
    TPictureRequestRun(const TPictureRequestRun&) = delete;
    TPictureRequestRun& operator=(const TPictureRequestRun&) = delete;

    int Total() const;
    int Done() const; // favorites handled so far (any thread)
    bool Finished() const;

private:
    struct TState;
    std::shared_ptr<TState> FState;
};

// Asks whether to capture the favorites without a picture (only when there are any) and, on Yes,
// starts a run for them (QueueCapture null: the program's pool) and returns it; nullptr when there
// was nothing to do, the answer was No or the favorites could not be read (logged).
std::unique_ptr<TPictureRequestRun>
CheckThumbnailsWithEmptyImages(TFavEntityController& Controller,
                               const TPictureRequestRun::TQueue& QueueCapture = {},
                               const TPictureRequestRun::TProgress& Progress = {});
