#pragma once
// The manager's main form: hidden for the whole run. Its creation does the start-up, in order:
// settings store and data folder (portable when options.xml lies beside the program), log,
// language files, the database (created or upgraded; the program ends when that fails), the
// favorites and search-button controllers, the page-capture pool, the stack controller, the
// search index controller, the main form's messages, links-only mode, the local HTTP server and
// the timers, and a first look for browser windows to embed into.
//
// It reacts to the broadcasts of later starts (ExitMessage ends the program,
// SecondInstanceMessage opens the local page) and to IntegrateInBrowserMessage, and it serves the
// local server's connection threads: their page requests restart the integration timers and post
// IntegrateInBrowserMessage, and the pending address and the "addh" message box are handed to the
// main thread.
//
// Shutdown: FinalizeModules (after the message loop) stops the server and the timers first, so
// no connection thread is left using what follows, then frees the capture pool, the stack, the
// search index controller and the favorites controllers; the destructor then frees the settings
// store and the log.
#include "app/local_http_server.h"
#include "platform/window_messages.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>

class TTimer;

class TMainForm : public QObject, public ILocalServerHost {
public:
    TMainForm();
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
    // Ends the message loop ("exit", a termination signal), also before it runs.
    void RequestExit();
    bool ExitRequested() const { return FExitRequested; }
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

    // ILocalServerHost (connection threads).
    void PageRequested() override;
    QString TakePendingAddress() override;
    void ShowAddMessage(const QString& Text) override;
    // The "addh" box while it is shown (main thread; tests).
    QMessageBox* AddMessageBox() const { return FAddMessageBox.data(); }
    void QueueCapture(const TGUID& ID) override;
    bool LinksOnlyMode() const override;

private:
    void FormCreate();
    bool CreateDatabaseAndControllers();
    void StartHttpServer();
    void CreateTimers();
    void DefaultHandler(TMessage& Message);
    // Runs Fn on the main thread and waits for it; false when the program stops first.
    bool RunOnMainThread(std::function<void()> Fn);

    HWND FHandle = 0;
    bool FStartupSucceeded = false;
    bool FStartupFinished = false;
    bool FExitRequested = false;
    QString FStartupError;
    std::atomic<bool> FStopping{false};
    QString FPendingAddress;
    std::unique_ptr<TLocalHttpServer> FHttpServer;
    std::unique_ptr<TTimer> FFastIntegrationTimer;
    std::unique_ptr<TTimer> FIntegrationTimer;
    std::unique_ptr<TTimer> FHtmlRenderingTimer;
    std::unique_ptr<TTimer> FCheckMemoryTimer;
    std::unique_ptr<QMessageBox> FFirewallBox;
    QPointer<QMessageBox> FAddMessageBox;
};

extern TMainForm* MainForm;

// Asks the system to give back the memory the program no longer uses.
void TrimWorkingSet();
