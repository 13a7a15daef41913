#include "app/main_form.h"

#include "app/index_splash_form.h"

#include "app/browser_window_host.h"
#include "common/base/logger.h"
#include "common/bookmarks/exchange_services.h"
#include "common/db/db_session.h"
#include "common/proptree/skin_storage.h"
#include "core/db_upgrade.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/search_btn.h"
#include "core/stack_controller.h"
#include "core/xml_options_manager.h"
#include "exchange/browsersync/browser_sync.h"
#include "exchange/capture/html_render.h"
#include "platform/paths.h"
#include "platform/platform_log.h"
#include "platform/url_opener.h"
#include "search/index_controller.h"
#include "ui/dialogs.h"
#include "ui/timers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <malloc.h>
#include <mutex>

TMainForm* MainForm = nullptr;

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

} // namespace

void TrimWorkingSet() {
    malloc_trim(0);
}

TMainForm::TMainForm() {
    MainForm = this;
    FHandle = AllocateHWnd([this](TMessage& m) { DefaultHandler(m); }, true);
    CreateTimers();
    FormCreate();
}

TMainForm::~TMainForm() {
    FinalizeModules();
    FFirewallBox.reset();
    delete FAddMessageBox.data();
    DeallocateHWnd(FHandle);
    if (MainForm == this)
        MainForm = nullptr;
    delete OptionsManager;
    OptionsManager = nullptr;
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
    // No favorites window exists in this build: the memory check trims on every tick.
    FCheckMemoryTimer = make(60000, [](TTimer*) { TrimWorkingSet(); });
}

void TMainForm::FormCreate() {
    // Settings store and data folder: portable mode when options.xml lies beside the program.
    const QString options = ProgramFolder() + QStringLiteral("options.xml");
    if (QFileInfo(options).isFile()) {
        auto* store = new TXMLOptionsManager;
        store->SetFileName(options);
        OptionsManager = store;
        DataFolder = ProgramFolder();
    } else {
        auto* store = new TRegistryOptionsManager;
        store->SetRootKey(HKEY_CURRENT_USER);
        store->SetRootPath(QStringLiteral("Software\\Brellwick\\Quarn Favorites"));
        OptionsManager = store;
        const QString appData = GetSpecialFolderPath(CSIDL_APPDATA);
        DataFolder = appData.isEmpty()
                         ? ProgramFolder()
                         : IncludeTrailingPathDelimiter(appData) + QStringLiteral("Quarn Favorites/");
        // The data folder holds every address the user keeps: the user's alone.
        if (!appData.isEmpty() &&
            (!QDir().mkpath(DataFolder) ||
             !QFile::setPermissions(DataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))) {
            FStartupError = QStringLiteral("the data folder \"%1\" cannot be made").arg(DataFolder);
            return;
        }
    }
    // The log; platform reports go to it from now on.
    SetGlobalLogger(
        new TLogger(DataFolder + QStringLiteral("debug.log"), DataFolder + QStringLiteral("error.log")));
    SetPlatformLogSink([](const QString& source, const QString& text) { ErrorLog(source, text); });
    LoadLanguageFiles();
    // What the data layer's bookmark stores and skin reader use of the program.
    SetBookmarkStoreOptionReader([](const QString& path) {
        return OptionsManager ? OptionsManager->ReadWideString(path, QString()) : QString();
    });
    SetSkinStorageMessageBox(std::make_shared<TSkinReportBox>());

    // Database and controllers: any failure ends the program.
    if (!CreateDatabaseAndControllers())
        return;
    FStartupSucceeded = true;
    SetFavoritesExchangeServices(&gExchangeServices);

    RegisterMainFormMessages();
    LoadLinksOnlyMode = OptionsManager->ReadBoolean(QStringLiteral("LoadLinksOnly"), false);
    TrimWorkingSet();
    StartHttpServer();
    FHtmlRenderingTimer->SetEnabled(true);
    FCheckMemoryTimer->SetEnabled(true);
    PostMessage(FHandle, IntegrateInBrowserMessage, 0, 0);
    FStartupFinished = true;
}

bool TMainForm::CreateDatabaseAndControllers() {
    try {
        TProgramDBContext context;
        InstallIndexProgressWindow();
        // The stemmer language and the progress text before the database: an upgrade may rebuild
        // the full-text index, which must stem in the user's language from its first document.
        SetStemmerLanguageID(uint16_t(UserInterfaceLanguage()));
        SetSearchIndexBuildingText(GlobalText(QStringLiteral("Strings"), 20));
        SetCloseBrowserQuestion([](TWinControl* owner, const QString& text) {
            return MessageBox(owner, text, QStringLiteral("Quarn Favorites"),
                              MB_ICONWARNING | MB_RETRYCANCEL) == IDRETRY;
        });
        if (!DBInitialization(DataFolder + QStringLiteral("qrn.fdb"), context)) {
            FStartupError =
                QStringLiteral("the database \"%1\" cannot be created or opened (see %2)")
                    .arg(DataFolder + QStringLiteral("qrn.fdb"), DataFolder + QStringLiteral("error.log"));
            if (!QFileInfo(DataFolder).isWritable())
                FStartupError += QStringLiteral("; the data folder is not writable");
            return false;
        }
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
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.FormCreate"), e);
        FStartupError = ExceptionMessage(e);
        return false;
    }
}

void TMainForm::StartHttpServer() {
    FHttpServer = std::make_unique<TLocalHttpServer>(*this, ProgramFolder());
    if (FHttpServer->Start(LocalServerPort()))
        return;
    // The program goes on without the server. The box does not hold up the message loop, so an
    // "exit" or a signal still ends the program while it is shown.
    FFirewallBox = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Quarn Favorites"),
                                                 GlobalText(QStringLiteral("Strings"), 18), QMessageBox::Ok);
    FFirewallBox->setModal(false);
    FFirewallBox->show();
}

void TMainForm::FinalizeModules() {
    FStopping = true;
    if (FHttpServer)
        FHttpServer->Stop();
    for (TTimer* t : {FFastIntegrationTimer.get(), FIntegrationTimer.get(), FHtmlRenderingTimer.get(),
                      FCheckMemoryTimer.get()})
        if (t)
            t->SetEnabled(false);
    SetFavoritesExchangeServices(nullptr);
    FreeHTMLRenderingPool();
    SetStackController(nullptr);
    SetSearchIndexController(nullptr);
    SetSearchBtnController(nullptr);
    SetFavEntityControllers(nullptr, nullptr);
}

void TMainForm::LoadLanguageFiles() {
    ::LoadLanguageFiles();
}

void TMainForm::ApplyLanguage(int Index) {
    ::ApplyLanguage(Index);
}

void TMainForm::IntegrateInBrowser() {
    // The forms manager places a favorites window into each window found; until it exists the
    // windows are only looked for.
    (void)BrowserWindowHost().FindPageWindows(PageTitlePrefix);
}

bool TMainForm::FastIntegrationActive() const {
    return FFastIntegrationTimer && FFastIntegrationTimer->Enabled();
}

void TMainForm::RequestExit() {
    // Also when it comes during the start-up (a step that processes events), before the message
    // loop runs: the program then ends as soon as the start-up is done.
    FExitRequested = true;
    QCoreApplication::quit();
}

void TMainForm::DefaultHandler(TMessage& Message) {
    if (Message.Msg == 0)
        return;
    if (Message.Msg == ExitMessage) {
        RequestExit();
    } else if (Message.Msg == SecondInstanceMessage) {
        OpenURL(LocalPageAddress());
    } else if (IntegrateInBrowserMessage != 0 && Message.Msg == IntegrateInBrowserMessage) {
        IntegrateInBrowser();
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

QString TMainForm::TakePendingAddress() {
    auto address = std::make_shared<QString>();
    RunOnMainThread([this, address] {
        *address = FPendingAddress;
        FPendingAddress.clear();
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
            FAddMessageBox->setModal(false);
            FAddMessageBox->setAttribute(Qt::WA_DeleteOnClose);
            FAddMessageBox->show();
        },
        Qt::QueuedConnection);
}

void TMainForm::QueueCapture(const TGUID& ID) {
    // The pool exists from the start-up until FinalizeModules, which stops the server first.
    if (HTMLRenderingPool)
        HTMLRenderingPool->Render({hraRefreshFavDoc, ID});
}

bool TMainForm::LinksOnlyMode() const {
    return LoadLinksOnlyMode;
}
