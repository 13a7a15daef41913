#pragma once
// The manager's main form: hidden for the whole run. Its creation does the start-up, in order:
// settings store and data folder (portable when options.xml lies beside the program), log,
// language files, the database (created or upgraded; the program ends with a message when that
// fails), the favorites and search-button controllers, the page-capture pool, the stack
// controller, the search index controller, the skin (the chosen file, else the default skin; a
// file that is missing or cannot be read is reported), the main form's messages, links-only
// mode, the local HTTP server (before the tray icon: it answers however slow the desktop's tray
// is), the tray icon and its menu from the settings and the timers, then what may ask the person
// (so a question does not hold the tray and the server back): the browser integration check;
// after it the first-run work (while FirstRun is set: the entry that starts the manager with the
// session, then the first-run tasks on a thread of their own, whose failure is logged and does
// not stop the start-up; FirstRun is cleared once they are done), and a first look for browser
// windows to embed into. Each step is written to the debug log.
//
// It reacts to the broadcasts of later starts (ExitMessage ends the program,
// SecondInstanceMessage opens the favorites page, after the start-up when it comes during it, and
// asks for the assistant) and to
// IntegrateInBrowserMessage and OpenAssistantMessage, and it serves the local server's connection
// threads: their page requests restart the integration timers and post IntegrateInBrowserMessage,
// and the pending address and the "addh" message box are handed to the main thread.
//
// Shutdown: FinalizeModules (after the message loop) waits for the first-run work (an exit request
// has told it to stop), removes the tray icon, stops the server and the timers, so no thread or
// menu command is left using what follows, then
// frees the automatic online synchronizer, the capture pool, the stack, the search index
// controller and the favorites controllers; the destructor then frees the settings store, the
// skin and the log.
#include "app/local_http_server.h"
#include "platform/window_messages.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class TFirstRunThread;
class TMenuItem;
class TPictureRequestRun;
class TPopupMenu;
class TSplashForm;
class TSkinStorage;
class TTimer;
class TTrayIcon;

// The skin every skinned window of the manager is drawn with (null before the start-up loads it).
extern TSkinStorage* CurrentSkin;

// What the main form takes from outside itself. DefaultMainFormServices() gives the program's
// own; tests replace single members.
struct TMainFormServices {
    // Reads one skin file into Skin; false when the file cannot be read or is no skin.
    std::function<bool(TSkinStorage& Skin, const QString& FileName)> LoadSkinFile;
    // Whether a person can see message boxes (a display exists). Without one, messages go to the
    // log only.
    std::function<bool()> DisplayAvailable;
    // The windows the tray menu and the second start open. Each runs on the main thread; the
    // modal ones return when their window has closed.
    std::function<void()> ShowFavoritesWindow; // the favorites window on its own (not in a browser)
    std::function<void()> ShowAssistant;
    std::function<void()> ShowImport;
    std::function<void()> ShowExport;
    std::function<void()> ShowSynchronization;
    std::function<void()> ShowOnlineSynchronization;
    std::function<void()> ShowAbout;
    // Brings the open About window to the front (a second click while it is shown).
    std::function<void()> RaiseAbout;
    // The start-up's browser integration check (main thread), and the first-run tasks (the top
    // links folder), which run on a thread of their own: they end early once Stopped holds and
    // return true when all is done. Null: nothing to do.
    std::function<void()> CheckBrowserIntegration;
    std::function<bool(const std::function<bool()>& Stopped)> FirstRunTasks;
    // Whether favorites windows are open (-1: nothing knows of any) and how long the user has
    // given no keyboard or mouse input, in milliseconds (-1: unknown); the memory timer reads
    // both.
    std::function<int()> FavoritesWindowCount;
    std::function<qint64()> UserIdleMilliseconds;
    // The program file the session's autostart entry starts.
    QString ProgramFile;
    // The last upgrade of the database did not complete: asks whether to start from the copy
    // taken before it (the text tells where both files are); false tries the upgrade again.
    // Null or without a display: the upgrade is tried again.
    std::function<bool(const QString& Text)> AskStartFromBackup;
    // Told once, on the first exit request (the program sets the time by which the process ends
    // whatever still runs); null: nothing.
    std::function<void()> ExitRequested;
};
TMainFormServices DefaultMainFormServices();

class TMainForm : public QObject, public ILocalServerHost {
public:
    explicit TMainForm(TMainFormServices Services = DefaultMainFormServices());
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    HWND Handle() const { return FHandle; }

    // Fills LangFiles, chooses and applies a file.
    void LoadLanguageFiles();
    void ApplyLanguage(int Index);

    // The page the running instance opens on a second start ("http://127.0.0.1:<port>/").
    QString LocalPageAddress() const;
    // The local server's port: $QUARN_LOCAL_SERVER_PORT when set to a port number, else 8998.
    static int LocalServerPort();

    // False when the database or the controllers could not be made: the program ends.
    bool StartupSucceeded() const { return FStartupSucceeded; }
    // Why the start-up failed, for the user.
    QString StartupError() const {
        return FStartupError.isEmpty() ? QStringLiteral("the start-up failed") : FStartupError;
    }
    bool StartupFinished() const { return FStartupFinished; }
    // The first-run tasks are running on their thread.
    bool FirstRunWorkRunning() const { return FFirstRunThread != nullptr; }
    // Ends the message loop ("exit", a termination signal), also before it runs. Modal windows
    // open at that moment or later (a question, the assistant and the windows it opened, the
    // import) are closed as not answered or cancelled, since each runs an event loop of its own
    // that would keep the program going; after ForcedLoopEndMs the loop is ended without asking
    // them.
    void RequestExit();
    bool ExitRequested() const { return FExitRequested; }
    static constexpr int ForcedLoopEndMs = 2500;
    TLocalHttpServer* HttpServer() const { return FHttpServer.get(); }

    // The address a click in current-tab mode leaves for the page's next "ol" request (main
    // thread).
    void SetPendingAddress(const QString& Address) { FPendingAddress = Address; }
    QString PendingAddress() const { return FPendingAddress; }

    // Looks for browser windows that show the product page (IntegrateInBrowserMessage and the
    // fast integration timer).
    void IntegrateInBrowser();
    bool FastIntegrationActive() const;

    // Stops the server and the timers and frees the modules the start-up made (main thread).
    void FinalizeModules();

    const TMainFormServices& Services() const { return FServices; }
    // Tells the person (a message box when a display exists) and writes the log.
    void ShowStartupMessage(const QString& Source, const QString& Text);

    // The skin files of ProgramFolder() + "skin/" (*.zip, in the order found), and the one loaded.
    QStringList ListSkinFiles() const;
    QString LoadedSkinFile() const { return FLoadedSkinFile; }
    // Loads the skin named by SkinName (default "BaseSkin.zip"); a name that is missing, no plain
    // file name or cannot be read is reported and the default skin (else the first that loads) is
    // used. Fills the (hidden) skin submenu: one item per skin file, the loaded one checked, each
    // running SkinMenuClick.
    void LoadSkin();
    // Switches to the skin file of the item: the item alone is checked, CurrentSkin becomes the
    // new skin, every open skinned form drawn with the previous skin takes it, the favorites
    // windows are told to take it, and SkinName keeps the file name. A file that cannot be read
    // is reported and changes nothing.
    void SkinMenuClick(TMenuItem* Item);

    // The tray icon and its menu (null before the start-up made them and after FinalizeModules).
    TTrayIcon* TrayIcon() const { return FTrayIcon.get(); }
    TPopupMenu* TrayPopupMenu() const { return FTrayMenu.get(); }
    // Menu items by their name ("miShow", "miImportBookmarks", ...); null for an unknown name.
    TMenuItem* MenuItem(const QString& Name) const;
    void LanguageMenuClick(TMenuItem* Item);
    // The assistant, once at a time and only after the start-up has finished.
    void ShowAssistant();
    bool AssistantShown() const { return FAssistantShown; }
    // One tick of the memory timer: trims the working set when no favorites window is open or
    // the user has been away for more than a minute. True when it trimmed.
    bool CheckMemory();

    // ILocalServerHost (connection threads).
    void PageRequested() override;
    QString TakePendingAddress() override;
    void ShowAddMessage(const QString& Text) override;
    // The "addh" box while it is shown (main thread; tests).
    QMessageBox* AddMessageBox() const { return FAddMessageBox.data(); }
    void QueueCapture(const TGUID& ID) override;
    bool LinksOnlyMode() const override;
    // Handed to the browser windows on the main thread, in screen pixels (the screens' sizes tell
    // Chromium's screen scale): the window the page lies in keeps it.
    void PageAreaReported(const TPageAreaReport& Report) override;

private:
    void FormCreate();
    void CreateTrayIcon();
    void BuildTrayMenu();
    void ApplyTrayCaptions();
    // The first run (FirstRun set): the autostart entry, then the first-run tasks on their thread.
    // Once they have ended on their own and no exit was asked for, the first-run page opens (with
    // a display) and FirstRun is cleared; otherwise all of it is left to the next start.
    void StartFirstRunWork();
    void FirstRunWorkEnded(bool Finished);
    // The favorites page for a later start, unless the program is ending.
    void OpenPageForSecondStart();
    // Runs a menu command that opens a window: logged and swallowed when it fails.
    void RunMenuCommand(const QString& Source, const std::function<void()>& Command);
    // Frees the favorites windows whose browser window is gone (before a modal window opens).
    void RemoveDeadFavoritesWindows();
    bool CreateDatabaseAndControllers();
    void StartHttpServer();
    void CreateTimers();
    void DefaultHandler(TMessage& Message);
    // Runs Fn on the main thread and waits for it; false when the program stops first.
    bool RunOnMainThread(std::function<void()> Fn);

    TMainFormServices FServices;
    HWND FHandle = 0;
    bool FAssistantShown = false;
    bool FAboutShown = false;
    QString FLoadedSkinFile;
    QStringList FSkinFiles; // the skin submenu's files, by the items' Tag
    // The skin before the last switch: favorites windows draw with it until they have taken the
    // posted skin change, so it is freed only at the next switch or at the end.
    std::unique_ptr<TSkinStorage> FPreviousSkin;
    std::unique_ptr<TPopupMenu> FTrayMenu;
    std::unique_ptr<TTrayIcon> FTrayIcon;
    bool FStartupSucceeded = false;
    bool FStartupFinished = false;
    bool FExitRequested = false;
    bool FModulesFinalized = false;
    bool FSecondStartWaiting = false; // a later start came during the start-up
    std::unique_ptr<TFirstRunThread> FFirstRunThread;
    QString FStartupError;
    std::atomic<bool> FStopping{false};
    QString FPendingAddress;
    TRefusalLog FPageAreaRefusals; // reports no browser window takes, logged at most once a minute
    std::unique_ptr<TLocalHttpServer> FHttpServer;
    std::unique_ptr<TTimer> FFastIntegrationTimer;
    std::unique_ptr<TTimer> FIntegrationTimer;
    std::unique_ptr<TTimer> FHtmlRenderingTimer;
    std::unique_ptr<TTimer> FCheckMemoryTimer;
    std::unique_ptr<QMessageBox> FFirewallBox;
    QPointer<QMessageBox> FAddMessageBox;
    // After an exit request: closes modal windows and asks the message loop to end again until
    // it has.
    std::unique_ptr<QTimer> FExitTimer;
    int FExitTries = 0;
    // Favorites without pictures being marked and queued after links-only mode was turned off,
    // and the window that shows how far that is.
    std::unique_ptr<TPictureRequestRun> FPictureRun;
    std::unique_ptr<TSplashForm> FPictureProgress;
    void RequestMissingPictures();
};

extern TMainForm* MainForm;

// Asks the system to give back the memory the program no longer uses.
void TrimWorkingSet();
