#include "app/integration_check.h"

#include "app/message_dialogs.h"
#include "app/web_links.h"
#include "common/base/logger.h"
#include "common/db/db_session.h"
#include "core/db_schema.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/xml_options_manager.h"
#include "exchange/browsers/browser_utils.h"
#include "exchange/browsers/firefox_extension.h"
#include "exchange/browsers/linux_browsers.h"
#include "exchange/capture/html_render.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "renderservice/protocol/render_service_protocol.h"
#include "ui/dialogs.h"
#include "ui/forms.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <mutex>
#include <thread>

const QString RenderServiceServerKey =
    QStringLiteral("\\CLSID\\{7AAA6702-3057-465A-8765-C7D72C4A959F}\\LocalServer32");
const QString FirefoxNewTabPref = QStringLiteral("pref(\"qrnbuttons.openqninnewtab\", true)");

namespace {

const QString kTitle = QStringLiteral("Quarn Favorites");

std::mutex gHooksLock;
TInstallerRunner gInstallerRunner;
TTopHistoryReader gHistoryReader;
std::function<void()> gFolderStoredHook;

std::function<void()> folderStoredHook() {
    std::lock_guard<std::mutex> lock(gHooksLock);
    return gFolderStoredHook;
}

// The waits for the installer under way (each an event loop), and whether the program is ending.
std::mutex gWaitsLock;
std::vector<QEventLoop*> gWaits;
std::atomic<bool> gWaitsEnded{false};

// No time limit: the installer may wait for the person (a browser to close, its questions). Its end
// is awaited in an event loop, so this thread goes on serving its events meanwhile (on the main
// thread: the tray, the local server, the test channel, an exit); EndInstallerWaits ends the wait
// early and leaves the installer running.
bool RunAndWait(const QString& Program, const QStringList& Args) {
    QEventLoop loop;
    bool ended = false;
    const qint64 pid = StartProgramNotifyingEnd(Program, Args, &loop, [&](int ExitCode) {
        ended = true;
        DebugLog(
            QStringLiteral("TMainForm"), QStringLiteral("RunInstaller"),
            QStringLiteral("%1 ended with exit code %2").arg(QFileInfo(Program).fileName()).arg(ExitCode));
        loop.quit();
    });
    if (pid == 0)
        return false;
    DebugLog(QStringLiteral("TMainForm"), QStringLiteral("RunInstaller"),
             QStringLiteral("%1 runs as process %2").arg(QFileInfo(Program).fileName()).arg(pid));
    {
        std::lock_guard<std::mutex> lock(gWaitsLock);
        gWaits.push_back(&loop);
    }
    if (!ended && !gWaitsEnded)
        loop.exec();
    std::lock_guard<std::mutex> lock(gWaitsLock);
    std::erase(gWaits, &loop);
    return true;
}

// The older "Extensions" folder of the first extension, which kept the new-tab choice in a
// preferences file.
const char* const kExtensionFolders[] = {
    "Extensions/{9CD56302-43D2-49AA-8C0A-1FB303186E88}",
};

void QueueInProgramPool(const TGUID& ID) {
    if (HTMLRenderingPool)
        HTMLRenderingPool->Render({hraRefreshFavDoc, ID});
}

// The settings file the installer may have written while it ran: read again, so the manager's
// next write does not put the old values back.
void ReloadSettingsFile() {
    if (auto* xml = dynamic_cast<TXMLOptionsManager*>(OptionsManager)) {
        const QString file = xml->FileName();
        if (!file.isEmpty() && QFileInfo(file).isFile())
            xml->SetFileName(file);
    }
}

} // namespace

// ---- Page-render service ----------------------------------------------------------------------

QString RenderServiceFolder() {
    const QString common = GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON);
    if (common.isEmpty() || !QDir::isAbsolutePath(common))
        return {};
    return IncludeTrailingPathDelimiter(common) + QStringLiteral("Quarn Favorites/");
}

QString RenderServiceProgram() {
    const QString folder = RenderServiceFolder();
    return folder.isEmpty() ? QString() : folder + RenderProtocol::ServiceProgramName();
}

bool RenderServiceConfigured() {
    const QString folder = RenderServiceFolder();
    const QString program = RenderServiceProgram();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !QFileInfo(program).isFile())
        return false;
    QString registered;
    try {
        TRegistry reg(HKEY_CLASSES_ROOT);
        if (!reg.OpenKeyReadOnly(RenderServiceServerKey))
            return false;
        registered = reg.ReadString(QString());
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.CheckBrowserIntegration"), e);
        return false;
    }
    if (registered.isEmpty())
        return false;
    // The same file: both paths with every link resolved, letter case as the file system has it.
    const QString a = QFileInfo(registered).canonicalFilePath();
    const QString b = QFileInfo(program).canonicalFilePath();
    return !a.isEmpty() && a == b;
}

// ---- New-tab settings --------------------------------------------------------------------------

QStringList FirefoxExtensionPrefFiles(const QString& ProfileFolder) {
    QStringList files;
    if (ProfileFolder.isEmpty())
        return files;
    const QString base = IncludeTrailingPathDelimiter(ProfileFolder);
    for (const char* folder : kExtensionFolders)
        files << base + QLatin1String(folder) + QStringLiteral("/defaults/preferences/quarnhive.js");
    return files;
}

TNewTabCheck CheckNewTabSettings(const QString& ProfileFolder) {
    TNewTabCheck check;
    auto add = [&check](int flag, const QString& name) {
        check.Flags |= flag;
        if (!check.Browsers.isEmpty())
            check.Browsers += QStringLiteral(", ");
        check.Browsers += name;
    };

    QString startPage;
    int useHomepage = -1, newTabPageShow = -1;
    GetIEHomePageSettings(startPage, useHomepage, newTabPageShow);
    if ((!startPage.isEmpty() && !startPage.toLower().contains(QLatin1String("http://127.0.0.1:8998"))) ||
        (useHomepage != -1 && useHomepage != 1) || (newTabPageShow != -1 && newTabPageShow != 1))
        add(rfInternetExplorer, QStringLiteral("IE"));

    // Firefox counts as configured only when our package lies where this Firefox loads it, with
    // the preferences that let it load, and carries the new-tab choice. Nothing of ours in the
    // profile is no reason for a repair; something of ours that Firefox does not load is.
    const QString profile = ProfileFolder.isEmpty() ? FindFirefoxProfileFolder() : ProfileFolder;
    if (!profile.isEmpty()) {
        const TFirefoxExtensionState firefox = FirefoxExtensionState(profile);
        bool repair = firefox.Unloadable || (firefox.Installed && !firefox.NewTab);
        if (!firefox.Installed && !firefox.Unloadable) {
            // The first extension's preferences file, from before the package.
            for (const QString& file : FirefoxExtensionPrefFiles(profile)) {
                if (!QFileInfo(file).isFile())
                    continue;
                QFile f(file);
                if (!f.open(QIODevice::ReadOnly)) {
                    ErrorLog(QStringLiteral("TMainForm.CheckBrowserIntegration"),
                             QStringLiteral("%1 cannot be read").arg(file));
                    continue;
                }
                // The preferences file is small; more than 1 MB is not ours to judge.
                repair = repair || !QString::fromUtf8(f.read(1 << 20)).toLower().contains(FirefoxNewTabPref);
            }
        }
        if (repair)
            add(rfFirefox, QStringLiteral("Firefox"));
    }
    return check;
}

QString InstallerRepairArgument(int Flags) {
    return QStringLiteral("/f") + QString::number(Flags | rfNewTab);
}

// ---- The installer ----------------------------------------------------------------------------

QString InstallerProgram() {
    return ProgramFolder() + QStringLiteral("Quarnrig");
}

void SetInstallerRunner(TInstallerRunner Runner) {
    std::lock_guard<std::mutex> lock(gHooksLock);
    gInstallerRunner = std::move(Runner);
}

void EndInstallerWaits(bool End) {
    gWaitsEnded = End;
    if (!End)
        return;
    std::lock_guard<std::mutex> lock(gWaitsLock);
    for (QEventLoop* loop : gWaits)
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
}

bool InstallerWaitsEnded() {
    return gWaitsEnded;
}

void RunInstaller(const QStringList& Args) {
    TInstallerRunner runner;
    {
        std::lock_guard<std::mutex> lock(gHooksLock);
        runner = gInstallerRunner ? gInstallerRunner : TInstallerRunner(RunAndWait);
    }
    const QString program = InstallerProgram();
    const QString line = Args.isEmpty() ? program : program + QLatin1Char(' ') + Args.join(QLatin1Char(' '));
    const QString source = QStringLiteral("TMainForm.RunInstaller");
    // The start and the end are progress (the debug log); only a start that failed is an error.
    DebugLog(QStringLiteral("TMainForm"), QStringLiteral("RunInstaller"),
             QStringLiteral("Starting %1 and waiting for it").arg(line));
    if (!runner(program, Args)) {
        ErrorLog(source, QStringLiteral("%1 could not be started").arg(line));
        return;
    }
    if (gWaitsEnded) {
        DebugLog(QStringLiteral("TMainForm"), QStringLiteral("RunInstaller"),
                 QStringLiteral("%1 is left running: the program is ending").arg(line));
        return;
    }
    DebugLog(QStringLiteral("TMainForm"), QStringLiteral("RunInstaller"),
             QStringLiteral("%1 has ended").arg(line));
    ReloadSettingsFile();
}

// ---- Start-up tasks ----------------------------------------------------------------------------

void CheckBrowserIntegration() {
    try {
        if (!RenderServiceFolder().isEmpty() && !RenderServiceConfigured()) {
            // The question says what Yes installs and changes; "\n" in the language file starts a
            // line.
            const QString question =
                GlobalText(QStringLiteral("Strings"), 8).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            if (MessageBox(nullptr, question, kTitle, MB_YESNO | MB_ICONQUESTION) == IDYES)
                RunInstaller({});
        }
        // A program that is ending asks nothing more.
        if (gWaitsEnded || !OptionsManager ||
            !OptionsManager->ReadBoolean(QStringLiteral("OpenQNInNewTab"), false))
            return;
        const TNewTabCheck check = CheckNewTabSettings();
        if (check.Flags == 0)
            return;
        // The language file's text is a template: the browsers go in its place as they stand.
        const QString text = FormatGlobalText(GlobalText(QStringLiteral("Strings"), 25), check.Browsers);
        if (ShowMessageWithOption(QStringLiteral("CheckOpenQNInNewTab"), kTitle, text, mrNo) == mrYes)
            RunInstaller({InstallerRepairArgument(check.Flags)});
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.CheckBrowserIntegration"), e);
    }
}

void CheckIEScriptDebugging() {
    try {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKey(QStringLiteral("Software\\Microsoft\\Internet explorer\\Main"), true))
            throw ERegistryException(QStringLiteral("The Internet Explorer settings key cannot be opened."));
        for (const QString& name :
             {QStringLiteral("Disable Script Debugger"), QStringLiteral("DisableScriptDebuggerIE")}) {
            const QString value = reg.ValueExists(name) ? reg.ReadString(name) : QString();
            if (value.compare(QLatin1String("yes"), Qt::CaseInsensitive) != 0)
                reg.WriteString(name, QStringLiteral("yes"));
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.CheckIEScriptDebugging"), e);
    }
}

// ---- First run ---------------------------------------------------------------------------------

void SetTopHistoryReader(TTopHistoryReader Reader) {
    std::lock_guard<std::mutex> lock(gHooksLock);
    gHistoryReader = std::move(Reader);
}

QStringList TopHistoryUrls(int Count) {
    TTopHistoryReader reader;
    {
        std::lock_guard<std::mutex> lock(gHooksLock);
        reader = gHistoryReader ? gHistoryReader : TTopHistoryReader(DefaultBrowserTopHistory);
    }
    if (Count <= 0)
        return {};
    QStringList urls = reader(Count);
    urls.removeDuplicates();
    if (urls.size() > Count)
        urls.resize(Count);
    return urls;
}

void SetTopLinksFolderStoredHook(std::function<void()> Hook) {
    std::lock_guard<std::mutex> lock(gHooksLock);
    gFolderStoredHook = std::move(Hook);
}

std::vector<QPoint> TopLinksGrid(int Count, int Width, int Height) {
    std::vector<QPoint> places;
    int x = 0, y = 0;
    for (int i = 0; i < Count; ++i) {
        places.emplace_back(x, y);
        x += Width;
        if (x + Width > TopLinksGridWidth) {
            x = 0;
            y += Height;
        }
    }
    return places;
}

bool CreateTopLinksFolder(TFavEntityController& Controller, const QStringList& Addresses,
                          const TTopLinksOptions& Options) {
    if (Addresses.isEmpty())
        return true;
    std::unique_ptr<TFavFolder> root = Controller.FindSpecialFolder(fetFavRootFolder);
    if (!root) {
        ErrorLog(QStringLiteral("TMainForm.CreateTopLinksFolder"),
                 QStringLiteral("The root folder is missing"));
        return false;
    }
    const int w = Options.TileWidth > 0 ? Options.TileWidth : DefaultTileWidth();
    const int h = Options.TileHeight > 0 ? Options.TileHeight : DefaultTileHeight();
    const auto queue =
        Options.QueueCapture ? Options.QueueCapture : std::function<void(const TGUID&)>(QueueInProgramPool);

    TFavFolder folder(DBSchema::TopLinksFolderID());
    folder.SetName(Options.FolderName.isEmpty() ? GlobalText(QStringLiteral("Strings"), 3)
                                                : Options.FolderName);
    folder.SetParentID(root->ID());
    folder.SetPosRect({0, 0, w, h});
    const QString source = QStringLiteral("TMainForm.CreateTopLinksFolder");
    // The folder and its favorites are stored in one transaction: a start that ends before they
    // are all in keeps none of them, and the next start makes the folder whole (a folder that is
    // there already is not made again). Without its folder no favorite is stored.
    std::unique_ptr<TFavStoreBatch> batch = Controller.BeginBatch();
    if (!batch || !batch->Store(folder)) {
        ErrorLog(source, QStringLiteral("The folder \"%1\" could not be stored").arg(folder.Name()));
        return false;
    }
    if (const std::function<void()> hook = folderStoredHook())
        hook();

    root->SetSortOrderNum(root->SortOrderNum() + 1);
    if (!batch->StoreOrSkip(*root))
        ErrorLog(source, QStringLiteral("The root folder's sort number could not be stored"));

    const std::vector<QPoint> places = TopLinksGrid(int(Addresses.size()), w, h);
    std::vector<TGUID> stored;
    int failed = 0;
    for (int i = 0; i < Addresses.size(); ++i) {
        TFavDoc doc(TGUID::Create());
        doc.SetParentID(folder.ID());
        doc.SetName(QString());
        doc.SetLink(Addresses[i]);
        doc.SetRefreshSite(!Options.LinksOnly);
        doc.SetPosRect({places[size_t(i)].x(), places[size_t(i)].y(), w, h});
        if (!batch->StoreOrSkip(doc)) {
            ErrorLog(source, QStringLiteral("The favorite \"%1\" could not be stored").arg(Addresses[i]));
            ++failed;
            continue; // nothing to capture
        }
        stored.push_back(doc.ID());
    }
    if (!batch->Commit()) {
        ErrorLog(source, QStringLiteral("The folder \"%1\" could not be stored").arg(folder.Name()));
        return false;
    }
    // The captures read the favorites once they are committed.
    if (!Options.LinksOnly)
        for (const TGUID& id : stored)
            queue(id);
    return failed == 0;
}

bool RunFirstRunWork(TFavEntityController* Controller, const std::function<bool()>& Stopped) {
    const auto stopped = [&] { return Stopped && Stopped(); };
    const QString source = QStringLiteral("TMainForm.CreateTopLinksFolder");
    try {
        if (!Controller)
            return !stopped();
        std::unique_ptr<TAbstractEntityController> clone = Controller->Clone();
        auto* controller = dynamic_cast<TFavEntityController*>(clone.get());
        if (!controller)
            return !stopped();
        if (controller->FindById(DBSchema::TopLinksFolderID())) {
            DebugLog(QStringLiteral("TMainForm"), QStringLiteral("FirstRunWork"),
                     QStringLiteral("the folder \"Top Links\" is there already"));
            return !stopped();
        }
        QStringList addresses;
        {
            // The default browser's query ends early when the program ends.
            TBrowserQueryStop stop(stopped);
            addresses = TopHistoryUrls(TopLinksCount);
        }
        if (stopped())
            return false;
        TTopLinksOptions options;
        options.LinksOnly = LoadLinksOnlyMode;
        CreateTopLinksFolder(*controller, addresses, options);
    } catch (const std::exception& e) {
        ErrorLog(source, e);
    } catch (...) {
        ErrorLog(source, QStringLiteral("An unknown failure"));
    }
    return true;
}

TFirstRunThread::TFirstRunThread(TWork Work, std::function<void(bool Finished)> Ended)
    : FStop(std::make_shared<std::atomic<bool>>(false)) {
    FThread = std::thread([Stop = FStop, Work = std::move(Work), Ended = std::move(Ended)] {
        bool finished = true;
        try {
            finished = Work([Stop] { return Stop->load(); });
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TMainForm.FirstRunTasks"), e);
        } catch (...) {
            ErrorLog(QStringLiteral("TMainForm.FirstRunTasks"), QStringLiteral("An unknown failure"));
        }
        if (Ended)
            Ended(finished);
    });
}

TFirstRunThread::~TFirstRunThread() {
    Stop();
    if (FThread.joinable())
        FThread.join();
}

// ---- Favorites without pictures ----------------------------------------------------------------

std::vector<TGUID> FavoritesWithoutPictures(TConnectionManager& Manager) {
    std::vector<TGUID> ids;
    IDBSession session = Manager.GetDBSession(true);
    TFBQuery& q = session->Query();
    q.SQL =
        QStringList{QStringLiteral("select ID from FAVORITIES_DOCUMENTS as Fav1"),
                    QStringLiteral("where (Fav1.THUMBNAIL is null) and (Fav1.OBJECT_TYPE = :OBJECT_TYPE) and "
                                   "(Fav1.Deleted is null);")};
    q.ParamByName(QStringLiteral("OBJECT_TYPE")).SetAsInteger(fetFavDocument);
    q.ExecQuery();
    while (!q.Eof()) {
        ids.push_back(q.FieldByName(QStringLiteral("ID")).AsGUID());
        q.Next();
    }
    q.Close();
    session->Commit();
    return ids;
}

struct TPictureRequestRun::TState {
    std::unique_ptr<TFavEntityController> Controller; // the run's own clone
    std::vector<TGUID> IDs;
    TQueue Queue;
    TProgress Progress;
    QObject Context; // lives on the thread that made the run: progress is delivered there
    std::atomic<bool> Stop{false};
    std::atomic<int> Done{0};
    std::atomic<bool> Finished{false};
    std::thread Thread;

    void Post(int done) {
        if (!Progress)
            return;
        const int total = int(IDs.size());
        QMetaObject::invokeMethod(
            &Context, [progress = Progress, done, total] { progress(done, total); }, Qt::QueuedConnection);
    }

    void Run() {
        const QString source = QStringLiteral("TMainForm.CheckThumbnailsWithEmptyImages");
        const int total = int(IDs.size());
        int percent = -1;
        for (int i = 0; i < total && !Stop; ++i) {
            const TGUID& id = IDs[size_t(i)];
            try {
                // The stored favorite itself, so nothing but the mark changes.
                std::unique_ptr<TAbstractEntity> entity = Controller->FindById(id);
                if (auto* doc = dynamic_cast<TFavDoc*>(entity.get())) {
                    doc->SetRefreshSite(true);
                    if (Controller->StoreFavorite(*doc)) {
                        if (Queue)
                            Queue(id);
                        else
                            QueueInProgramPool(id);
                    }
                }
            } catch (const std::exception& e) {
                ErrorLog(source, e);
            } catch (...) {
                ErrorLog(source, QStringLiteral("An unknown failure"));
            }
            Done = i + 1;
            const int now = (i + 1) * 100 / total;
            if (now != percent && i + 1 < total) {
                percent = now;
                Post(i + 1);
            }
        }
        Finished = true;
        Post(Done);
    }
};

TPictureRequestRun::TPictureRequestRun(TFavEntityController& Controller, std::vector<TGUID> IDs,
                                       TQueue QueueCapture, TProgress Progress)
    : FState(std::make_shared<TState>()) {
    std::unique_ptr<TAbstractEntityController> clone = Controller.Clone();
    FState->Controller.reset(dynamic_cast<TFavEntityController*>(clone.release()));
    FState->IDs = std::move(IDs);
    FState->Queue = std::move(QueueCapture);
    FState->Progress = std::move(Progress);
    if (!FState->Controller || FState->IDs.empty()) {
        FState->Finished = true;
        FState->Post(0);
        return;
    }
    FState->Thread = std::thread([state = FState.get()] { state->Run(); });
}

TPictureRequestRun::~TPictureRequestRun() {
    FState->Stop = true;
    if (FState->Thread.joinable())
        FState->Thread.join();
}

int TPictureRequestRun::Total() const {
    return int(FState->IDs.size());
}
int TPictureRequestRun::Done() const {
    return FState->Done;
}
bool TPictureRequestRun::Finished() const {
    return FState->Finished;
}

std::unique_ptr<TPictureRequestRun>
CheckThumbnailsWithEmptyImages(TFavEntityController& Controller,
                               const TPictureRequestRun::TQueue& QueueCapture,
                               const TPictureRequestRun::TProgress& Progress) {
    try {
        TConnectionManager* manager = Controller.ConnectionManager();
        if (!manager)
            return nullptr;
        std::vector<TGUID> ids = FavoritesWithoutPictures(*manager);
        if (ids.empty())
            return nullptr;
        if (MessageBox(nullptr, GlobalText(QStringLiteral("Strings"), 23), kTitle,
                       MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
            return nullptr;
        return std::make_unique<TPictureRequestRun>(Controller, std::move(ids), QueueCapture, Progress);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.CheckThumbnailsWithEmptyImages"), e);
        return nullptr;
    }
}
