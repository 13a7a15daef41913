#include "app/main_form.h"

#include "app/index_splash_form.h"

#include "app/autostart.h"
#include "app/browser_window_host.h"
#include "app/forms_manager.h"
#include "app/integration_check.h"
#include "app/message_dialogs.h"
#include "app/program_main.h"
#include "app/test_control.h"
#include "app/tray_forms.h"
#include "app/web_links.h"
#include "common/base/logger.h"
#include "common/bookmarks/exchange_services.h"
#include "common/db/db_file_lock.h"
#include "common/db/db_open_guard.h"
#include "common/db/db_session.h"
#include "common/proptree/skin_storage.h"
#include "core/db_upgrade.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/search_btn.h"
#include "core/stack_controller.h"
#include "exchange/browsersync/browser_sync.h"
#include "exchange/capture/html_render.h"
#include "exchange/online/auto_synchronizer.h"
#include "platform/file_utils.h"
#include "platform/paths.h"
#include "platform/platform_log.h"
#include "platform/session_idle.h"
#include "platform/url_opener.h"
#include "search/index_controller.h"
#include "skin/default_skin.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/timers.h"
#include "ui/tray_icon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>

TMainForm* MainForm = nullptr;
TSkinStorage* CurrentSkin = nullptr;

namespace {

bool OnMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// What creating and upgrading the database take from the program: its texts, tile sizes, the
// old search-button settings and the connection managers.
class TProgramDBContext : public TDBInitializationContext {
public:
    QString AllFavoritesText() const override { return GlobalText(QStringLiteral("Strings"), 14); }
    QString TopLinksText() const override { return GlobalText(QStringLiteral("Strings"), 3); }
    int DefaultTileWidth() const override { return ::DefaultTileWidth(); }
    int DefaultTileHeight() const override { return ::DefaultTileHeight(); }
    QStringList OldSearchButtonNames() const override {
        return OptionsManager ? OptionsManager->GetValueNames(QStringLiteral("buttons\\")) : QStringList();
    }
    QString ReadOldSearchButtonValue(const QString& name) const override {
        return OptionsManager ? OptionsManager->ReadWideString(QStringLiteral("buttons\\") + name, QString())
                              : QString();
    }
    void SetConnectionManagersPath(const QString& dbPath) override {
        ConnectionManager()->SetDBPath(dbPath);
        ContinuousConnectionManager()->SetDBPath(dbPath);
    }
    bool StartFromBackup(const QString& dbPath, const QString& backupPath) override {
        if (!AskStartFromBackup)
            return false;
        // The language files hold the question on one line, its breaks written as "\n".
        return AskStartFromBackup(
            GlobalText(QStringLiteral("Database"), 14)
                .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                .arg(QDir::toNativeSeparators(dbPath), QDir::toNativeSeparators(backupPath)));
    }
    std::function<bool(const QString&)> AskStartFromBackup;
};

// The bookmark stores' view of the favorites and of the browser synchronization's folder.
class TProgramExchangeServices : public IFavoritesExchangeServices {
public:
    QString GetBookmarkBarFolderName() override {
        return FavEntityController() ? FavEntityController()->GetBookmarkBarFolderName()
                                     : GlobalText(QStringLiteral("Strings"), 15);
    }
    QString GetSynchFolder() override { return DataFolder + QStringLiteral("Synch/"); }
};
TProgramExchangeServices gExchangeServices;

// Reports of the skin reader, shown in the control layer's message box (main thread only; other
// threads write them to the log).
class TSkinReportBox : public ISkinStorageMessageBox {
public:
    void Show(const QString& Caption, const QString& Text, TSkinMessageIcon Icon) override {
        if (!OnMainThread()) {
            ErrorLog(Caption, Text);
            return;
        }
        MessageBox(nullptr, Text, Caption,
                   MB_OK | (Icon == TSkinMessageIcon::Error ? MB_ICONERROR : MB_ICONWARNING));
    }
};

// The time of the last keyboard or mouse input the program's own windows took: what the memory
// timer knows of the user's presence where the window system tells nothing more.
class TInputWatch : public QObject {
public:
    TInputWatch() { FSince.start(); }
    qint64 IdleMilliseconds() const { return FSince.elapsed(); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        switch (Event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            FSince.restart();
            break;
        default:
            break;
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    QElapsedTimer FSince;
};

TInputWatch* InputWatch() {
    static TInputWatch* watch = [] {
        auto* w = new TInputWatch;
        if (QCoreApplication::instance()) {
            w->moveToThread(QCoreApplication::instance()->thread());
            QCoreApplication::instance()->installEventFilter(w);
        }
        return w;
    }();
    return watch;
}

// The session's count from the X server when the program runs on X (input into any program
// counts); elsewhere (Wayland, no display) only what the program's own windows took.
qint64 UserIdleMilliseconds() {
    static TSessionIdleClock* session = [] {
        const bool onX = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                         QGuiApplication::platformName() == QLatin1String("xcb");
        return onX ? new TSessionIdleClock : nullptr;
    }();
    const qint64 own = InputWatch()->IdleMilliseconds();
    const qint64 system = session ? session->IdleMilliseconds() : -1;
    return system >= 0 ? std::min(system, own) : own;
}

bool HasDisplay() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The skin file read without the skin reader's own boxes: the main form says what went wrong.
bool ReadSkinFile(TSkinStorage& Skin, const QString& FileName) {
    SetSkinStorageMessageBoxesWanted(false);
    const bool ok = Skin.ReadFromFile(FileName) && Skin.RootSkinElement();
    SetSkinStorageMessageBoxesWanted(true);
    return ok;
}

// Skin file names: a plain name of a file in the skin folder, never a path.
bool IsPlainFileName(const QString& Name) {
    return !Name.isEmpty() && !Name.contains(u'/') && !Name.contains(u'\\') && Name != QLatin1String(".") &&
           Name != QLatin1String("..");
}

} // namespace

// The assistant (app/assistant_form.h, whose control headers do not mix with the bookmark trees').
void ShowAssistant();
void KeepAssistantInFrontOfOpenedPage();

TMainFormServices DefaultMainFormServices() {
    TMainFormServices s;
    s.LoadSkinFile = ReadSkinFile;
    s.DisplayAvailable = HasDisplay;
    s.ShowFavoritesWindow = ShowFavoritesWindowAlone;
    s.ShowImport = [] { ShowImportWindow(CurrentSkin); };
    s.ShowExport = [] { ShowExportWindow(CurrentSkin); };
    s.ShowSynchronization = [] { ShowSynchronizationWindow(CurrentSkin); };
    s.ShowOnlineSynchronization = [] { ShowOnlineSynchronizationWindow(CurrentSkin); };
    s.ShowAbout = ShowAboutWindow;
    s.RaiseAbout = RaiseAboutWindow;
    // The questions and windows of these need a person at a screen; without a display only the
    // first-run folder is made.
    s.ShowAssistant = [] {
        if (HasDisplay())
            ::ShowAssistant();
    };
    s.CheckBrowserIntegration = [] {
        if (HasDisplay())
            ::CheckBrowserIntegration();
        ::CheckIEScriptDebugging();
    };
    s.FirstRunTasks = [](const std::function<bool()>& Stopped) {
        return ::RunFirstRunWork(FavEntityController(), Stopped);
    };
    s.AskStartFromBackup = [](const QString& Text) {
        return HasDisplay() && MessageBox(nullptr, Text, QStringLiteral("Quarn Favorites"),
                                          MB_ICONWARNING | MB_YESNO) == IDYES;
    };
    // The standalone window and the windows the forms manager placed into browsers.
    s.FavoritesWindowCount = [] {
        return OpenFavoritesWindowCount() + (FormsManager() ? FormsManager()->FormCount() : 0);
    };
    s.UserIdleMilliseconds = [] { return UserIdleMilliseconds(); };
    s.ProgramFile = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return s;
}

void TrimWorkingSet() {
    malloc_trim(0);
}

TMainForm::TMainForm(TMainFormServices Services) : FServices(std::move(Services)) {
    MainForm = this;
    FHandle = AllocateHWnd([this](TMessage& m) { DefaultHandler(m); }, true);
    BuildTrayMenu();
    CreateTimers();
    FormCreate();
}

TMainForm::~TMainForm() {
    ReportProgramsEndedAtOnce(false);
    FinalizeModules();
    FFirewallBox.reset();
    delete FAddMessageBox.data();
    DeallocateHWnd(FHandle);
    if (MainForm == this)
        MainForm = nullptr;
    delete OptionsManager;
    OptionsManager = nullptr;
    SetExchangeWindowsSkin(nullptr);
    SetFavoritesWindowsSkin(nullptr);
    delete CurrentSkin;
    CurrentSkin = nullptr;
    FPreviousSkin.reset();
    SetPlatformLogSink(nullptr);
    SetGlobalLogger(nullptr);
}

int TMainForm::LocalServerPort() {
    bool ok = false;
    const int port = qEnvironmentVariable("QUARN_LOCAL_SERVER_PORT").toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : TLocalHttpServer::DefaultPort;
}

QString TMainForm::LocalPageAddress() const {
    return TLocalHttpServer::PageAddress(FHttpServer ? FHttpServer->Port() : LocalServerPort());
}

void TMainForm::CreateTimers() {
    auto make = [](int interval, std::function<void(TTimer*)> action) {
        auto timer = std::make_unique<TTimer>();
        timer->SetEnabled(false);
        timer->SetInterval(interval);
        timer->OnTimer = std::move(action);
        return timer;
    };
    // After each page request: look for browser windows every 100 ms until 5 s after the last one.
    FFastIntegrationTimer = make(100, [this](TTimer*) { IntegrateInBrowser(); });
    FIntegrationTimer = make(5000, [this](TTimer* t) {
        t->SetEnabled(false);
        FFastIntegrationTimer->SetEnabled(false);
    });
    // Favorites marked for a new picture are queued by the page-capture pool.
    FHtmlRenderingTimer = make(300000, [](TTimer*) {
        if (HTMLRenderingPool)
            FillRenderingQueryFromDatabase(ConnectionManager(), HTMLRenderingPool);
    });
    FCheckMemoryTimer = make(60000, [this](TTimer*) { CheckMemory(); });
}

namespace {

// What keeps the data folder from being used.
enum class TDataFolderFailure { dfNone, dfNotFolder, dfReadOnlyMount, dfNotMade, dfNotPrivate };

// Makes the data folder when it is missing and makes it the user's alone; Failure holds the
// system's error number when it fails.
TDataFolderFailure MakeDataFolder(const QString& Folder, int& Failure) {
    const QByteArray name = QFile::encodeName(QDir::cleanPath(Folder));
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        return TDataFolderFailure::dfNotFolder;
    if (!QDir().mkpath(Folder)) {
        Failure = errno;
        return Failure == EROFS ? TDataFolderFailure::dfReadOnlyMount : TDataFolderFailure::dfNotMade;
    }
    if (OnReadOnlyFileSystem(Folder))
        return TDataFolderFailure::dfReadOnlyMount;
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 07777) == 0700)
        return TDataFolderFailure::dfNone;
    if (::chmod(name.constData(), 0700) != 0) {
        Failure = errno;
        return TDataFolderFailure::dfNotPrivate;
    }
    return TDataFolderFailure::dfNone;
}

// What the person reads when the data folder cannot be used.
QString DataFolderFailureText(TDataFolderFailure Kind, const QString& Folder, int Failure) {
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(Folder));
    const QString why = QString::fromLocal8Bit(std::strerror(Failure));
    const auto text = [](int Key) { return GlobalText(QStringLiteral("Database"), Key); };
    switch (Kind) {
    case TDataFolderFailure::dfNotFolder:
        return text(22).arg(shown);
    case TDataFolderFailure::dfReadOnlyMount:
        return text(23).arg(shown);
    case TDataFolderFailure::dfNotPrivate:
        return text(25).arg(shown, why);
    case TDataFolderFailure::dfNotMade:
    case TDataFolderFailure::dfNone:
        break;
    }
    return text(24).arg(shown, why);
}

} // namespace

void TMainForm::FormCreate() {
    EndInstallerWaits(FExitRequested); // a new start waits for its installer
    // Settings store and data folder: portable mode when options.xml lies beside the program.
    const bool portable = PortableSettings();
    OptionsManager = MakeSettingsStore(portable).release();
    if (portable) {
        DataFolder = ProgramFolder();
    } else {
        const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
        DataFolder = appData.isEmpty()
                         ? ProgramFolder()
                         : IncludeTrailingPathDelimiter(appData) + QStringLiteral("Quarn Favorites/");
        // The data folder holds every address the user keeps: the user's alone.
        int failure = 0;
        const TDataFolderFailure folderFailure =
            appData.isEmpty() ? TDataFolderFailure::dfNone : MakeDataFolder(DataFolder, failure);
        if (folderFailure != TDataFolderFailure::dfNone) {
            LoadLanguageFiles(); // the message in the person's language
            FStartupError = DataFolderFailureText(folderFailure, DataFolder, failure);
            return;
        }
    }
    // The log; platform reports go to it from now on.
    SetGlobalLogger(
        new TLogger(DataFolder + QStringLiteral("debug.log"), DataFolder + QStringLiteral("error.log")));
    SetPlatformLogSink([](const QString& source, const QString& text) { ErrorLog(source, text); });
    auto step = [](const QString& Text) {
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FormCreate"), Text);
    };
    step(QStringLiteral("settings store and data folder ") + DataFolder);
    LoadLanguageFiles();
    step(QStringLiteral("language files"));
    // Message boxes answer with the buttons of the applied language.
    SetMessageBoxButtonCaptions(MessageBoxButtonCaption);
    // A browser or address opener that ends at once with an error: the person is told the page did
    // not open (the error log has its words).
    ReportProgramsEndedAtOnce(true);
    // What the data layer's bookmark stores and skin reader use of the program.
    SetBookmarkStoreOptionReader([](const QString& path) {
        return OptionsManager ? OptionsManager->ReadWideString(path, QString()) : QString();
    });
    SetSkinStorageMessageBox(std::make_shared<TSkinReportBox>());

    // Database and controllers: any failure ends the program (with a message, ProgramMain).
    if (!CreateDatabaseAndControllers())
        return;
    FStartupSucceeded = true;
    SetFavoritesExchangeServices(&gExchangeServices);
    SetFormsManager(CreateProgramFormsManager([this] {
        FIntegrationTimer->SetEnabled(false);
        FFastIntegrationTimer->SetEnabled(false);
    }));
    step(QStringLiteral("database and controllers"));

    LoadSkin();
    step(QStringLiteral("skin ") + (FLoadedSkinFile.isEmpty() ? QStringLiteral("(none)") : FLoadedSkinFile));
    RegisterMainFormMessages();
    LoadLinksOnlyMode = OptionsManager->ReadBoolean(QStringLiteral("LoadLinksOnly"), false);
    MenuItem(QStringLiteral("miLoadLinksOnly"))->Checked = LoadLinksOnlyMode;
    MenuItem(QStringLiteral("miSkin"))->Visible = false;
    // The local server comes first: it answers whatever the desktop's tray does. Then the tray
    // icon; both come before anything that may ask the person a question (the browser integration
    // check): a question left unanswered, or the button installer waiting for the person, holds
    // neither the tray's Exit nor a browser button's request back.
    StartHttpServer();
    step(QStringLiteral("local server"));
    CreateTrayIcon();
    step(QStringLiteral("tray icon"));
    FHtmlRenderingTimer->SetEnabled(true);
    FCheckMemoryTimer->SetEnabled(true);
    if (FServices.CheckBrowserIntegration)
        RunMenuCommand(QStringLiteral("TMainForm.CheckBrowserIntegration"),
                       FServices.CheckBrowserIntegration);
    step(QStringLiteral("browser integration check"));
    // The first-run work after the question, and not when the program was told to end meanwhile:
    // FirstRun stays set until the work is done, so a start cut short leaves it to the next one.
    const bool firstRun = OptionsManager->ReadBoolean(QStringLiteral("FirstRun"), true);
    if (firstRun && !FExitRequested)
        StartFirstRunWork();
    TrimWorkingSet();
    MenuItem(QStringLiteral("miStartup"))->Checked = AutostartEntryExists();
    // No automatic synchronizer from an earlier session is left running.
    FreeAutoOnlineSynchronizer();
    PostMessage(FHandle, IntegrateInBrowserMessage, 0, 0);
    FStartupFinished = true;
    step(QStringLiteral("start-up finished"));
    // A later start that came while this one ran: its page now.
    if (FSecondStartWaiting) {
        FSecondStartWaiting = false;
        OpenPageForSecondStart();
    }
    // A person starting the manager for the first time is shown its first steps: the assistant,
    // once the message loop runs.
    if (firstRun && OpenAssistantMessage != 0 && FServices.DisplayAvailable && FServices.DisplayAvailable())
        PostMessage(FHandle, OpenAssistantMessage, 0, 0);
}

void TMainForm::StartFirstRunWork() {
    QString error;
    if (!WriteAutostartEntry(FServices.ProgramFile, &error))
        ErrorLog(QStringLiteral("TMainForm.FormCreate"), error);
    if (!FServices.FirstRunTasks) {
        FirstRunWorkEnded(true);
        return;
    }
    // The tasks read the browsers' histories (asking another program for the default browser) and
    // store favorites: on a thread of their own, while the tray and the server serve. Whatever
    // fails there is logged.
    FFirstRunThread = std::make_unique<TFirstRunThread>(FServices.FirstRunTasks, [this](bool Finished) {
        QMetaObject::invokeMethod(
            this, [this, Finished] { FirstRunWorkEnded(Finished); }, Qt::QueuedConnection);
    });
    DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FormCreate"),
             QStringLiteral("first-run work started"));
}

void TMainForm::FirstRunWorkEnded(bool Finished) {
    if (FStopping)
        return;              // FinalizeModules waits for the thread
    FFirstRunThread.reset(); // its work has returned
    auto step = [](const QString& Text) {
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FirstRunWork"), Text);
    };
    // Nothing is handed to the browser once the program is to end, and the work counts as done
    // only when all of it is.
    if (!Finished || FExitRequested) {
        step(QStringLiteral("first-run work left for the next start"));
        return;
    }
    if (FServices.FirstRunTasks && FServices.DisplayAvailable && FServices.DisplayAvailable())
        RunMenuCommand(QStringLiteral("TFirstRunThread.Execute"), [] {
            OpenCheckUpdatesPage(true);
            // The browser's window comes up over the assistant that the first run shows.
            KeepAssistantInFrontOfOpenedPage();
        });
    OptionsManager->WriteBoolean(QStringLiteral("FirstRun"), false);
    step(QStringLiteral("first-run work done"));
}

void TMainForm::OpenPageForSecondStart() {
    if (FStopping || FExitRequested)
        return;
    if (!OpenURL(LocalPageAddress()))
        ErrorLog("TMainForm.SecondInstance", "could not open " + LocalPageAddress());
    else
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("SecondInstance"),
                 QStringLiteral("page opened for a later start"));
}

void TMainForm::RunMenuCommand(const QString& Source, const std::function<void()>& Command) {
    if (!Command)
        return;
    try {
        Command();
    } catch (const std::exception& e) {
        ErrorLog(Source, e);
    } catch (...) {
        ErrorLog(Source, std::current_exception());
    }
}

void TMainForm::ShowStartupMessage(const QString& Source, const QString& Text) {
    ErrorLog(Source, Text);
    if (FServices.DisplayAvailable && FServices.DisplayAvailable())
        MessageBox(nullptr, Text, QStringLiteral("Quarn Favorites"), MB_OK | MB_ICONWARNING);
}

QStringList TMainForm::ListSkinFiles() const {
    QDir dir(ProgramFolder() + QStringLiteral("skin"));
    return dir.entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden | QDir::System,
                         QDir::Unsorted);
}

void TMainForm::LoadSkin() {
    const QString folder = ProgramFolder() + QStringLiteral("skin/");
    const QString defaultName = QFileInfo(DefaultSkinFileName()).fileName();
    const QString chosen = OptionsManager
                               ? OptionsManager->ReadWideString(QStringLiteral("SkinName"), defaultName)
                               : defaultName;
    const QStringList files = ListSkinFiles();
    auto skin = std::make_unique<TSkinStorage>();
    QString loaded;
    auto tryLoad = [&](const QString& Name) {
        if (!IsPlainFileName(Name) || !QFileInfo(folder + Name).isFile())
            return false;
        skin->ClearAll();
        if (!FServices.LoadSkinFile || !FServices.LoadSkinFile(*skin, folder + Name))
            return false;
        loaded = Name;
        return true;
    };
    if (!tryLoad(chosen)) {
        QString why;
        if (!IsPlainFileName(chosen))
            why = QStringLiteral("The skin name \"%1\" is not a file name of the skin folder %2.")
                      .arg(chosen, folder);
        else if (!QFileInfo(folder + chosen).isFile())
            why = QStringLiteral("The skin file \"%1\" is missing.").arg(folder + chosen);
        else
            why = QStringLiteral("The skin file \"%1\" cannot be read or is damaged.").arg(folder + chosen);
        // The default skin, else the first skin file that loads.
        QStringList fallbacks{defaultName};
        fallbacks += files;
        fallbacks.removeAll(chosen);
        fallbacks.removeDuplicates();
        for (const QString& name : fallbacks)
            if (tryLoad(name))
                break;
        ShowStartupMessage(
            QStringLiteral("TMainForm.LoadSkin"),
            loaded.isEmpty() ? why + QStringLiteral(" No other skin could be loaded either: the windows are "
                                                    "drawn without a skin.")
                             : why + QStringLiteral(" The skin \"%1\" is used instead.").arg(loaded));
    }
    if (loaded.isEmpty())
        skin->ClearAll();
    delete CurrentSkin;
    CurrentSkin = skin.release();
    SetExchangeWindowsSkin(CurrentSkin);
    SetFavoritesWindowsSkin(CurrentSkin);
    FLoadedSkinFile = loaded;
    FSkinFiles = files;
    if (TMenuItem* menu = MenuItem(QStringLiteral("miSkin"))) {
        menu->Clear();
        for (int i = 0; i < files.size(); ++i) {
            TMenuItem* item = menu->Add(QFileInfo(files[i]).completeBaseName(),
                                        [this](TMenuItem* it) { SkinMenuClick(it); });
            item->Tag = i;
            item->Checked = files[i].compare(loaded, Qt::CaseInsensitive) == 0;
            item->RadioItem = true;
        }
    }
}

void TMainForm::SkinMenuClick(TMenuItem* Item) {
    TMenuItem* menu = MenuItem(QStringLiteral("miSkin"));
    if (!Item || !menu || FStopping || Item->Tag < 0 || Item->Tag >= FSkinFiles.size())
        return;
    const QString name = FSkinFiles[int(Item->Tag)];
    const QString file = ProgramFolder() + QStringLiteral("skin/") + name;
    // The new skin is read before anything changes: a file that went away or is damaged leaves
    // the windows with the skin they have.
    auto skin = std::make_unique<TSkinStorage>();
    if (!QFileInfo(file).isFile() || !FServices.LoadSkinFile || !FServices.LoadSkinFile(*skin, file)) {
        ShowStartupMessage(QStringLiteral("TMainForm.SkinMenuClick"),
                           GlobalText(QStringLiteral("Skins"), 1).arg(file, FLoadedSkinFile));
        return;
    }
    for (int i = 0; i < menu->Count(); ++i)
        menu->Items(i)->Checked = false;
    Item->Checked = true;
    TSkinStorage* previous = CurrentSkin;
    CurrentSkin = skin.release();
    FLoadedSkinFile = name;
    SetExchangeWindowsSkin(CurrentSkin);
    SetFavoritesWindowsSkin(CurrentSkin);
    GiveSkinToForms(previous, CurrentSkin);
    if (FormsManager())
        FormsManager()->BroadcastSkinChanged();
    FPreviousSkin.reset(previous);
    if (OptionsManager)
        OptionsManager->WriteWideString(QStringLiteral("SkinName"), name);
}

namespace {

// What a person reads when the favorites database cannot be used: where the file is, what
// happened, that the file is kept as it was, and what can be done. The engine's details are in the
// error log already.
QString RefusedDatabaseText(const EDBRefused& Refused) {
    const QFileInfo file(Refused.Path());
    const QString path = QDir::toNativeSeparators(Refused.Path());
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    const QString errorLog = QDir::toNativeSeparators(file.absolutePath() + QStringLiteral("/error.log"));
    const auto text = [](int Key) { return GlobalText(QStringLiteral("Database"), Key); };
    switch (Refused.Refusal()) {
    case TDatabaseRefusal::drDamaged:
    case TDatabaseRefusal::drCheckHung: {
        QString said = text(Refused.Refusal() == TDatabaseRefusal::drDamaged ? 2 : 35)
                           .arg(path, folder, file.fileName());
        const QString backups = file.absolutePath() + QStringLiteral("/Backup");
        if (QFileInfo(backups).isDir())
            said += u' ' + text(3).arg(QDir::toNativeSeparators(backups));
        return said + u' ' + text(4).arg(errorLog);
    }
    case TDatabaseRefusal::drNotChecked:
        switch (Refused.NotCheckedWhy()) {
        case TNotCheckedWhy::ncNoRoom:
            return text(5).arg(path, folder, QString::number((Refused.RoomNeeded() + 1048575) / 1048576));
        case TNotCheckedWhy::ncChecker:
            return text(6).arg(path, QDir::toNativeSeparators(DatabaseCheckerProgram()));
        case TNotCheckedWhy::ncBusy:
            return text(15).arg(path);
        case TNotCheckedWhy::ncEnded:
            return text(34).arg(path);
        case TNotCheckedWhy::ncStopped:
            return text(41).arg(path);
        case TNotCheckedWhy::ncNoMemory:
            return text(42).arg(path);
        case TNotCheckedWhy::ncNoThreads:
            return text(43).arg(path);
        case TNotCheckedWhy::ncNoFiles:
            return text(44).arg(path);
        case TNotCheckedWhy::ncOther:
            break;
        }
        return text(7).arg(path, errorLog);
    case TDatabaseRefusal::drNewerEngine:
        return text(8).arg(path, folder);
    case TDatabaseRefusal::drOtherEngine:
        return text(9).arg(path, folder);
    case TDatabaseRefusal::drNotFavorites:
        return text(10).arg(path, folder, file.fileName());
    case TDatabaseRefusal::drFolder: {
        // A link to a folder: the advice is about the link, not the person's folder it leads to.
        const QFileInfo place(Refused.Path());
        if (place.isSymLink())
            return text(38).arg(path, folder, QDir::toNativeSeparators(place.canonicalFilePath()));
        return text(11).arg(path, folder);
    }
    case TDatabaseRefusal::drNoPermission:
        return text(12).arg(path);
    case TDatabaseRefusal::drShutDown:
        return text(16).arg(path);
    case TDatabaseRefusal::drReadOnlyDatabase:
        return text(17).arg(path);
    case TDatabaseRefusal::drReadOnlyMount:
        return text(18).arg(path, folder);
    case TDatabaseRefusal::drNotRegularFile: {
        struct stat st {};
        if (::stat(QFile::encodeName(Refused.Path()).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            return text(37).arg(path, folder);
        return text(19).arg(path, folder);
    }
    case TDatabaseRefusal::drBackupLock:
        return text(36).arg(path, QDir::toNativeSeparators(Refused.Path() + QStringLiteral(".delta")));
    case TDatabaseRefusal::drBrokenLink:
        return text(20).arg(path, folder);
    }
    return text(7).arg(path, errorLog);
}

} // namespace

bool TMainForm::CreateDatabaseAndControllers() {
    const QString path = DataFolder + QStringLiteral("qrn.fdb");
    try {
        TProgramDBContext context;
        context.AskStartFromBackup = FServices.AskStartFromBackup;
        InstallIndexProgressWindow();
        // The stemmer language and the progress text before the database: an upgrade may rebuild
        // the full-text index, which must stem in the user's language from its first document.
        SetStemmerLanguageID(uint16_t(UserInterfaceLanguage()));
        SetSearchIndexBuildingText(GlobalText(QStringLiteral("Strings"), 20));
        SetCloseBrowserQuestion([](TWinControl* owner, const QString& text) {
            // The favorites windows over browsers step aside meanwhile: what the browser shows
            // over its page when the person closes it (Firefox asks whether to quit) must be seen.
            if (FormsManager())
                FormsManager()->StandAside(true);
            const int answer =
                MessageBox(owner, text, QStringLiteral("Quarn Favorites"), MB_ICONWARNING | MB_RETRYCANCEL);
            if (FormsManager())
                FormsManager()->StandAside(false);
            return answer == IDRETRY;
        });
        if (!DBInitialization(path, context)) {
            FStartupError = GlobalText(QStringLiteral("Database"), 21)
                                .arg(QDir::toNativeSeparators(path),
                                     QDir::toNativeSeparators(DataFolder + QStringLiteral("error.log")));
            return false;
        }
        // The database is open and no controller works on it yet (a test stops the program here).
        TestPausePoint("database start-up");
        if (!MsgProvider())
            CreateMsgProvider();
        SetFavEntityControllers(
            std::make_unique<TFavEntityController>(ConnectionManager(), MsgProvider()),
            std::make_unique<TFavEntityController>(ContinuousConnectionManager(), MsgProvider()));
        SetSearchBtnController(std::make_unique<TSearchBtnController>(ConnectionManager(), MsgProvider()));
        CreateHTMLRenderingPool(FavEntityController());
        SetStackController(std::make_unique<TStackController>());
        SetSearchIndexController(std::make_unique<TSearchIndexController>(ConnectionManager()->DBPath()));
        SearchIndexController()->RefreshStatistics();
        // Pages whose indexing was still to come when the program last ended are indexed now, in
        // the background.
        SearchIndexController()->QueueUnindexed();
        // The open of the database ends with the start-up's first read through the controllers:
        // a crash before it (in the upgrade, the index statistics, the controllers' first
        // statements) leaves the open marker, and the next start checks the file. Every way out of
        // here ends the open with the context that holds it.
        if (!ContinuousFavEntityController()->FindSpecialFolder(fetFavRootFolder))
            ErrorLog(QStringLiteral("TMainForm.FormCreate"),
                     QStringLiteral("The root folder of the favorites cannot be read from \"%1\"").arg(path));
        return true;
    } catch (const EDBIExceptionRefusedDatabase& e) {
        // Logged with the check's findings by the open and by DBInitialization.
        FStartupError = RefusedDatabaseText(e.Refused());
        return false;
    } catch (const EDBInUse& e) {
        // Another session or machine has the file open: who, so that the person can end it there.
        FStartupError = GlobalText(QStringLiteral("Database"), 39)
                            .arg(QDir::toNativeSeparators(path),
                                 e.HolderProgram().isEmpty() ? QStringLiteral("?") : e.HolderProgram(),
                                 e.HolderPid() > 0 ? QString::number(e.HolderPid()) : QStringLiteral("?"),
                                 e.HolderHost().isEmpty() ? QStringLiteral("?") : e.HolderHost());
        return false;
    } catch (const EDBLockFolderFull& e) {
        FStartupError = GlobalText(QStringLiteral("Database"), 40)
                            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(e.Folder()),
                                 QString::number((e.RoomNeeded() + 1048575) / 1048576));
        return false;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.FormCreate"), e);
        // Which file, what went wrong and where the details are.
        FStartupError = GlobalText(QStringLiteral("Database"), 13)
                            .arg(QDir::toNativeSeparators(path), ExceptionMessage(e),
                                 QDir::toNativeSeparators(DataFolder + QStringLiteral("error.log")));
        return false;
    }
}

void TMainForm::StartHttpServer() {
    FHttpServer = std::make_unique<TLocalHttpServer>(*this, ProgramFolder());
    const bool started = FHttpServer->Start(LocalServerPort());
    // Either loopback address held by someone else is named with its holder; a failure whose
    // cause is not known gets the general text.
    if (started && FHttpServer->BindProblem().isEmpty())
        return;
    const QString text = FHttpServer->BindHolderKnown() || started
                             ? FHttpServer->BindProblem()
                             : GlobalText(QStringLiteral("Strings"), 18);
    // The program goes on (without the server when it did not start). The box does not hold up
    // the message loop, so an "exit" or a signal still ends the program while it is shown.
    FFirewallBox = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Quarn Favorites"),
                                                 text, QMessageBox::Ok);
    FFirewallBox->setModal(false);
    CaptionMessageBoxButtons(*FFirewallBox);
    FFirewallBox->show();
}

void TMainForm::FinalizeModules() {
    if (FExitRequested && !FStopping)
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FinalizeModules"),
                 QStringLiteral("the message loop has ended: the shutdown begins"));
    FStopping = true;
    FExitTimer.reset();
    // The first-run work stores favorites and queues captures: it ends before the controllers
    // and the capture pool (a folder it has begun is finished first).
    FFirstRunThread.reset();
    // No menu command starts from here on.
    if (FTrayIcon) {
        FTrayIcon->SetVisible(false);
        FTrayIcon.reset();
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FinalizeModules"),
                 QStringLiteral("tray icon removed"));
    }
    // The favorites windows use the controllers freed below.
    CloseFavoritesWindows();
    SetFormsManager(nullptr); // with every favorites window in a browser
    SetFavoritesWindowsMenu(nullptr, nullptr);
    InstallFavoritesWindowHostQuery(false);
    if (FHttpServer)
        FHttpServer->Stop();
    if (FStartupSucceeded && !FModulesFinalized)
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FinalizeModules"),
                 QStringLiteral("favorites windows closed, server stopped"));
    for (TTimer* t : {FFastIntegrationTimer.get(), FIntegrationTimer.get(), FHtmlRenderingTimer.get(),
                      FCheckMemoryTimer.get()})
        if (t)
            t->SetEnabled(false);
    // The automatic synchronizer works on the favorites: it goes before the controllers.
    FreeAutoOnlineSynchronizer();
    SetFavoritesExchangeServices(nullptr);
    // It marks favorites and queues their captures: it ends before the pool and the controllers.
    FPictureRun.reset();
    FPictureProgress.reset();
    FreeHTMLRenderingPool();
    if (FStartupSucceeded && !FModulesFinalized)
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FinalizeModules"),
                 QStringLiteral("synchronizer, picture loading and capture pool freed"));
    SetStackController(nullptr);
    SetSearchIndexController(nullptr);
    if (FStartupSucceeded && !FModulesFinalized)
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FinalizeModules"),
                 QStringLiteral("stack and search index freed"));
    SetSearchBtnController(nullptr);
    SetFavEntityControllers(nullptr, nullptr);
    if (FStartupSucceeded && !FModulesFinalized)
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FinalizeModules"),
                 QStringLiteral("server, timers, synchronizer, capture pool and controllers freed"));
    FModulesFinalized = true;
}

void TMainForm::LoadLanguageFiles() {
    ::LoadLanguageFiles();
}

void TMainForm::ApplyLanguage(int Index) {
    ::ApplyLanguage(Index);
}

void TMainForm::IntegrateInBrowser() {
    if (FormsManager())
        FormsManager()->AddFavoritesForm();
}

bool TMainForm::FastIntegrationActive() const {
    return FFastIntegrationTimer && FFastIntegrationTimer->Enabled();
}

void TMainForm::RequestExit() {
    // Also when it comes during the start-up (a step that processes events), before the message
    // loop runs: the program then ends as soon as the start-up is done.
    const bool first = !FExitRequested;
    FExitRequested = true;
    if (first)
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("RequestExit"),
                 QStringLiteral("exit requested"));
    if (FFirstRunThread)
        FFirstRunThread->Stop();
    // A wait for the button installer ends (the installer is left to finish or be answered).
    EndInstallerWaits(true);
    // The index's background runs start no more: what they would index is left to the next
    // start's upkeep, and the shutdown does not wait for a run that began meanwhile.
    if (TSearchIndexController* index = SearchIndexController())
        index->StopBackgroundWork();
    if (first && FServices.ExitRequested)
        FServices.ExitRequested();
    // The loop's end is refused while a window refuses to close, and a modal window's own loop
    // keeps running until that window closes: the modal windows are closed now and, until the
    // loop has ended, every tenth of a second (also those a closing window's caller opens
    // next). After ForcedLoopEndMs the loop is ended without asking the windows.
    CloseModalWindows();
    QCoreApplication::quit();
    if (FExitTimer || FStopping)
        return;
    FExitTimer = std::make_unique<QTimer>();
    FExitTimer->setInterval(100);
    QObject::connect(FExitTimer.get(), &QTimer::timeout, [this] {
        CloseModalWindows();
        if (++FExitTries >= ForcedLoopEndMs / 100)
            QCoreApplication::exit(0);
        else
            QCoreApplication::quit();
    });
    FExitTimer->start();
}

void TMainForm::DefaultHandler(TMessage& Message) {
    if (Message.Msg == 0)
        return;
    if (Message.Msg == ExitMessage) {
        RequestExit();
    } else if (Message.Msg == SecondInstanceMessage) {
        // A later start asks for the favorites: the local page in the browser (which the forms
        // manager then fills), then the assistant. The tray's entry opens the standalone window.
        // During the start-up (a question may be open) the page waits for its end; the assistant
        // is not shown for it.
        if (FStartupFinished)
            OpenPageForSecondStart();
        else
            FSecondStartWaiting = true;
        if (OpenAssistantMessage != 0)
            PostMessage(FHandle, OpenAssistantMessage, 0, 0);
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("SecondInstance"),
                 FStartupFinished
                     ? QStringLiteral("a later start handled")
                     : QStringLiteral("a later start handled; its page waits for the start-up's end"));
    } else if (IntegrateInBrowserMessage != 0 && Message.Msg == IntegrateInBrowserMessage) {
        IntegrateInBrowser();
    } else if (OpenAssistantMessage != 0 && Message.Msg == OpenAssistantMessage) {
        ShowAssistant();
    }
}

bool TMainForm::RunOnMainThread(std::function<void()> Fn) {
    if (OnMainThread()) {
        Fn();
        return true;
    }
    struct TState {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
    };
    auto state = std::make_shared<TState>();
    QMetaObject::invokeMethod(
        this,
        [state, Fn = std::move(Fn)] {
            try {
                Fn();
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("TMainForm.RunOnMainThread"), e);
            }
            std::lock_guard<std::mutex> lock(state->Lock);
            state->Finished = true;
            state->Done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(state->Lock);
    while (!state->Finished) {
        if (FStopping)
            return false; // the main thread is shutting down and will not run it
        state->Done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

void TMainForm::PageRequested() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FStopping)
                return;
            FIntegrationTimer->SetEnabled(false);
            FIntegrationTimer->SetEnabled(true);
            FFastIntegrationTimer->SetEnabled(true);
        },
        Qt::QueuedConnection);
    PostMessage(FHandle, IntegrateInBrowserMessage, 0, 0);
}

void TMainForm::PageAreaReported(const TPageAreaReport& Report) {
    QMetaObject::invokeMethod(
        this,
        [this, Report] {
            if (FStopping)
                return;
            std::vector<QSize> screens;
            for (QScreen* screen : QGuiApplication::screens())
                screens.push_back((QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize());
            const double scale = PageOuterScale(Report, screens);
            const QRect Area = PageAreaOnScreen(Report, scale), Outer = PageOuterRect(Report, scale);
            // At most once a minute per kind: the page reports again every 2 seconds, and any
            // page can send a report. The window's size is told, never part of the kind.
            const auto refused = [&](const QString& kind, const QString& what) {
                if (int omitted = 0; FPageAreaRefusals.Take(kind, omitted))
                    ErrorLog(QStringLiteral("TMainForm.PageAreaReported"),
                             what + QStringLiteral(" (a browser window of %1x%2; the same again is logged at "
                                                   "most once a minute%3)")
                                        .arg(Outer.width())
                                        .arg(Outer.height())
                                        .arg(TRefusalLog::LeftOutText(omitted)));
            };
            if (Area.isEmpty()) {
                refused(QStringLiteral("larger"),
                        QStringLiteral("Refused a page area: a viewport larger than its window"));
                return;
            }
            IHostWindowSystem& windows = BrowserWindowHost().Windows();
            // Without X there are no browser windows to hold it (the page is then only a page).
            // A report that no window holds is expected (the browser window closed or went to
            // another page meanwhile): the debug log notes it, at most once a minute.
            int omitted = 0;
            const bool held = windows.ReportPageArea(Area, Outer);
            if (!held && windows.SharesDisplay() &&
                FPageAreaRefusals.Take(QStringLiteral("no window"), omitted))
                DebugLog(QStringLiteral("TMainForm"), QStringLiteral("PageAreaReported"),
                         QStringLiteral("No browser window holds the reported page area %1,%2 %3x%4%5")
                             .arg(Area.x())
                             .arg(Area.y())
                             .arg(Area.width())
                             .arg(Area.height())
                             .arg(TRefusalLog::LeftOutText(omitted)));
            if (Report.Keyboard >= 0)
                windows.ReportPageKeyboard(Area, Outer, Report.Keyboard == 1, Report.Page, Report.Shown != 0,
                                           Report.Losses, Report.Key);
            if (FormsManager()) {
                // A page that reports and has no favorites window (any more) gets one.
                if (held)
                    FormsManager()->PageReported();
                FormsManager()->FollowHosts();
            }
        },
        Qt::QueuedConnection);
}

QString TMainForm::TakePendingAddress() {
    auto address = std::make_shared<QString>();
    RunOnMainThread([this, address] {
        *address = FPendingAddress;
        FPendingAddress.clear();
        if (address->isEmpty() && FormsManager())
            *address = FormsManager()->TakePendingUrl();
    });
    return *address;
}

void TMainForm::ShowAddMessage(const QString& Text) {
    // The connection is answered at once: the box lives on the main thread, without a loop of its
    // own, and shows the text as it stands (never as rich text). One box at a time.
    QMetaObject::invokeMethod(
        this,
        [this, Text] {
            if (FStopping || FAddMessageBox)
                return;
            FAddMessageBox = new QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), Text,
                                             QMessageBox::Ok);
            FAddMessageBox->setTextFormat(Qt::PlainText);
            CaptionMessageBoxButtons(*FAddMessageBox);
            FAddMessageBox->setModal(false);
            FAddMessageBox->setAttribute(Qt::WA_DeleteOnClose);
            FAddMessageBox->show();
        },
        Qt::QueuedConnection);
}

void TMainForm::RequestMissingPictures() {
    if (!FavEntityController() || FStopping)
        return;
    // A run still going is stopped first: the new one finds what it left.
    FPictureRun.reset();
    FPictureProgress.reset();
    FPictureRun = ::CheckThumbnailsWithEmptyImages(*FavEntityController(), {}, [this](int Done, int Total) {
        if (!FPictureRun)
            return;
        if (Done >= Total) {
            // Freed once this report has returned (the report comes through the run's own object).
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (FPictureRun && FPictureRun->Finished()) {
                        FPictureProgress.reset();
                        FPictureRun.reset();
                    }
                },
                Qt::QueuedConnection);
            return;
        }
        if (!FPictureProgress && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            FPictureProgress = std::make_unique<TSplashForm>();
            FPictureProgress->SetTitle(GlobalText(QStringLiteral("Strings"), 34));
            FPictureProgress->Show();
        }
        if (FPictureProgress)
            FPictureProgress->SetProgress(Done * 100 / Total, QStringLiteral("%1 / %2").arg(Done).arg(Total));
    });
}

void TMainForm::QueueCapture(const TGUID& ID) {
    // The pool exists from the start-up until FinalizeModules, which stops the server first.
    if (HTMLRenderingPool)
        HTMLRenderingPool->Render({hraRefreshFavDoc, ID});
}

bool TMainForm::LinksOnlyMode() const {
    return LoadLinksOnlyMode;
}

// ---- Tray icon and menu ------------------------------------------------------------------------

namespace {
struct TTrayItemDef {
    const char* Name;
    int CaptionKey; // [TrayMenu] key of its caption; 0: none
    const char* Caption;
};
// In menu order; "-" is a separator line.
const TTrayItemDef TrayItems[] = {
    {"miShow", 1, "Show Favorites"},
    {"miSupportContact", 0, ""},
    {"miSkin", 11, "Skins"},
    {"-", 0, "-"},
    {"miLanguages", 3, "Languages"},
    {"miShowTrayIcon", 8, "Show Tray Icon"},
    {"miStartup", 10, "Start Quarn Favorites when my computer starts"},
    {"miLoadLinksOnly", 18, "Load links only (without images)"},
    {"-", 0, "-"},
    {"miClickOpenInNewTab", 12, "By Click: Open Link in New Tab"},
    {"miClickOpenInCurTab", 13, "By Click: Open Link in Current Tab"},
    {"-", 0, "-"},
    {"miCheckUpdates", 7, "Check Updates"},
    {"miHomePage", 4, "Home Page..."},
    {"miAssistant", 19, "Assistant..."},
    {"miAbout", 5, "About..."},
    {"-", 0, "-"},
    {"miImportBookmarks", 14, "Import Bookmarks..."},
    {"miExportBookmarks", 15, "Export Bookmarks..."},
    {"miSynchBookmarks", 16, "Synchronize Bookmarks..."},
    {"-", 0, "-"},
    {"miOnlineSynch", 17, "Online Synchronization..."},
    {"-", 0, "-"},
    {"miExitMenu", 6, "Exit"},
};
} // namespace

TMenuItem* TMainForm::MenuItem(const QString& Name) const {
    if (!FTrayMenu)
        return nullptr;
    const int n = int(std::size(TrayItems));
    TMenuItem& root = FTrayMenu->Items();
    for (int i = 0; i < n && i < root.Count(); ++i)
        if (Name == QLatin1String(TrayItems[i].Name))
            return root.Items(i);
    return nullptr;
}

void TMainForm::BuildTrayMenu() {
    FTrayMenu = std::make_unique<TPopupMenu>();
    TMenuItem& root = FTrayMenu->Items();
    for (const TTrayItemDef& def : TrayItems)
        root.Add(QString::fromUtf8(def.Caption));
    auto on = [this](const char* Name, std::function<void(TMenuItem*)> Action) {
        MenuItem(QLatin1String(Name))->OnClick = std::move(Action);
    };
    // Commands that open a window run one at a time each; a second click while the window is open
    // does nothing. Before a modal window opens, the favorites windows whose browser window is
    // gone are freed.
    auto window = [this](const QString& Source, const std::function<void()>* Command, bool Modal = true) {
        return [this, Source, Command, Modal](TMenuItem* Item) {
            if (FStopping || !Item->Enabled)
                return;
            Item->Enabled = false;
            if (Modal)
                RemoveDeadFavoritesWindows();
            RunMenuCommand(Source, *Command);
            Item->Enabled = true; // the menu lives as long as the form
        };
    };
    MenuItem(QStringLiteral("miShow"))->Default = true;
    on("miShow", window(QStringLiteral("TMainForm.miShowClick"), &FServices.ShowFavoritesWindow, false));
    MenuItem(QStringLiteral("miSupportContact"))->Caption = QStringLiteral("mailto:") + SupportMailbox();
    on("miSupportContact", [](TMenuItem*) { OpenSupportMail(); });
    on("miShowTrayIcon", [this](TMenuItem* Item) {
        Item->Checked = !Item->Checked;
        if (FTrayIcon)
            FTrayIcon->SetVisible(Item->Checked);
        OptionsManager->WriteBoolean(QStringLiteral("ShowTrayIcon"), Item->Checked);
    });
    on("miStartup", [this](TMenuItem* Item) {
        if (Item->Checked) {
            RemoveAutostartEntry();
        } else {
            QString error;
            if (!WriteAutostartEntry(FServices.ProgramFile, &error)) {
                ShowStartupMessage(QStringLiteral("TMainForm.miStartupClick"), error);
                return;
            }
        }
        Item->Checked = AutostartEntryExists();
    });
    on("miLoadLinksOnly", [this](TMenuItem* Item) {
        Item->Checked = !Item->Checked;
        LoadLinksOnlyMode = Item->Checked;
        OptionsManager->WriteBoolean(QStringLiteral("LoadLinksOnly"), Item->Checked);
        if (!LoadLinksOnlyMode)
            RequestMissingPictures();
    });
    // No Linux browser lets another program load an address into the tab in front, so a clicked
    // favorite always opens in a new tab (docs/browser_integration.md): that item is the one
    // checked, and the current-tab item cannot be chosen and says why. LinkOpenMode, which other
    // programs may read, is left as it is stored.
    TMenuItem* newTab = MenuItem(QStringLiteral("miClickOpenInNewTab"));
    TMenuItem* currentTab = MenuItem(QStringLiteral("miClickOpenInCurTab"));
    newTab->RadioItem = currentTab->RadioItem = true;
    newTab->Checked = true;
    newTab->OnClick = [](TMenuItem* Item) { Item->Checked = true; };
    currentTab->Enabled = false;
    on("miCheckUpdates", [](TMenuItem*) { OpenCheckUpdatesPage(false); });
    on("miHomePage", [](TMenuItem*) { OpenUrl(ProductSiteAddress()); });
    on("miAssistant", [this](TMenuItem*) { ShowAssistant(); });
    // A second click while the About window is shown brings it to the front.
    on("miAbout", [this](TMenuItem*) {
        if (FStopping)
            return;
        if (FAboutShown) {
            RunMenuCommand(QStringLiteral("TMainForm.miAboutClick"), FServices.RaiseAbout);
            return;
        }
        FAboutShown = true;
        RemoveDeadFavoritesWindows();
        RunMenuCommand(QStringLiteral("TMainForm.miAboutClick"), FServices.ShowAbout);
        FAboutShown = false;
    });
    on("miImportBookmarks",
       window(QStringLiteral("TMainForm.miImportBookmarksClick"), &FServices.ShowImport));
    on("miExportBookmarks",
       window(QStringLiteral("TMainForm.miExportBookmarksClick"), &FServices.ShowExport));
    on("miSynchBookmarks",
       window(QStringLiteral("TMainForm.miSynchBookmarksClick"), &FServices.ShowSynchronization));
    on("miOnlineSynch",
       window(QStringLiteral("TMainForm.miOnlineSynchClick"), &FServices.ShowOnlineSynchronization));
    on("miExitMenu", [this](TMenuItem*) { RequestExit(); });
    ApplyTrayCaptions();
}

void TMainForm::ApplyTrayCaptions() {
    for (const TTrayItemDef& def : TrayItems) {
        if (def.CaptionKey == 0)
            continue;
        const std::optional<QString> caption = TrayMenuCaption(def.CaptionKey);
        MenuItem(QLatin1String(def.Name))->Caption = caption ? *caption : QString::fromUtf8(def.Caption);
    }
    // Why the current-tab choice cannot be taken.
    if (TMenuItem* currentTab = MenuItem(QStringLiteral("miClickOpenInCurTab")))
        currentTab->Hint = GlobalText(QStringLiteral("Strings"), 33);
    if (TMenuItem* languages = MenuItem(QStringLiteral("miLanguages"))) {
        // A language chosen in this submenu comes here from its own item's click: the items stay
        // as long as the list of files is the same, only the chosen one changes.
        if (languages->Count() == LangFiles.size()) {
            for (int i = 0; i < languages->Count(); ++i) {
                TMenuItem* item = languages->Items(i);
                item->Caption = LangFiles[i].LanguageName;
                item->Tag = i;
                item->Checked = i == CurrentLanguageIndex;
            }
            return;
        }
        languages->Clear();
        for (int i = 0; i < LangFiles.size(); ++i) {
            TMenuItem* item =
                languages->Add(LangFiles[i].LanguageName, [this](TMenuItem* it) { LanguageMenuClick(it); });
            item->Tag = i;
            item->RadioItem = true;
            item->Checked = i == CurrentLanguageIndex;
        }
    }
}

void TMainForm::LanguageMenuClick(TMenuItem* Item) {
    if (!Item || !::ApplyLanguage(int(Item->Tag)))
        return;
    // The favorites windows re-read their texts (those in browsers and in the assistant's window
    // through the forms manager), then every form of the program.
    if (FormsManager())
        FormsManager()->BroadcastLanguageChanged();
    PostLanguageChangedToForms();
    ApplyTrayCaptions();
    if (FTrayIcon)
        FTrayIcon->SetHint(QCoreApplication::applicationName());
}

void TMainForm::CreateTrayIcon() {
    FTrayIcon = std::make_unique<TTrayIcon>();
    FTrayIcon->SetHint(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Quarn Favorites")
                                                                     : QCoreApplication::applicationName());
    // The program's logo, at 16 x 16 pixels (the file holds larger sizes too).
    const QString iconFile = ProgramFolder() + QStringLiteral("quarn.ico");
    QIcon icon(iconFile);
    if (icon.pixmap(QSize(16, 16)).isNull()) {
        ErrorLog(QStringLiteral("TMainForm.CreateTrayIcon"),
                 QStringLiteral("The program icon %1 is missing or cannot be read.").arg(iconFile));
        icon = QApplication::windowIcon();
    }
    FTrayIcon->SetIcon(icon);
    FTrayIcon->SetPopupMenu(FTrayMenu.get());
    FTrayIcon->OnDblClick = [this](TTrayIcon*) { MenuItem(QStringLiteral("miShow"))->Click(); };
    const bool show = OptionsManager->ReadBoolean(QStringLiteral("ShowTrayIcon"), true);
    MenuItem(QStringLiteral("miShowTrayIcon"))->Checked = show;
    // The assistant's entry only where the program has one.
    MenuItem(QStringLiteral("miAssistant"))->Visible = bool(FServices.ShowAssistant);
    FTrayIcon->SetVisible(show);
    ApplyTrayCaptions();
    // The favorites windows' settings button pops up this menu; their import offer runs the
    // import window.
    SetFavoritesWindowsMenu(
        [this](QPoint ScreenPos) {
            if (FTrayMenu && !FStopping)
                FTrayMenu->Popup(ScreenPos.x(), ScreenPos.y());
        },
        [this] { RunMenuCommand(QStringLiteral("TMainForm.RunImportWindow"), FServices.ShowImport); });
    // The tiles' settings dialog of a favorites window inside a browser goes into that browser's
    // window.
    InstallFavoritesWindowHostQuery(true);
}

void TMainForm::ShowAssistant() {
    if (!FStartupFinished || FAssistantShown || FStopping || FExitRequested || !FServices.ShowAssistant)
        return;
    FAssistantShown = true;
    RemoveDeadFavoritesWindows();
    RunMenuCommand(QStringLiteral("TMainForm.ShowAssistant"), FServices.ShowAssistant);
    FAssistantShown = false;
}

void TMainForm::RemoveDeadFavoritesWindows() {
    // Not while the manager makes a window (this runs from its event handling then): the window
    // that is not shown yet would count as dead.
    if (FormsManager() && !FormsManager()->Busy())
        FormsManager()->RemoveDeadForms();
}

bool TMainForm::CheckMemory() {
    const int windows = FServices.FavoritesWindowCount ? FServices.FavoritesWindowCount() : -1;
    const qint64 idle = FServices.UserIdleMilliseconds ? FServices.UserIdleMilliseconds() : -1;
    if (windows == 0 || idle > 60000) {
        TrimWorkingSet();
        return true;
    }
    return false;
}
