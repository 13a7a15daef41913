#include "search/index_controller.h"

#include "common/base/logger.h"
#include "common/db/db_session.h"
#include "search/index_favorites_writer.h"
#include "search/porter_stemmer.h"
#include "search/russian_stemmer.h"
#include "search/search_errors.h"

#include "search/french_stemmer.h"
#include "search/german_stemmer.h"
#include "search/italian_stemmer.h"
#include "search/spanish_stemmer.h"

#include <QFile>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <map>
#include <sys/stat.h>
#include <type_traits>
#include <utility>

namespace {

std::unique_ptr<TSearchIndexController> gController;
std::atomic<uint16_t> gLanguageID{0x0409};
QMutex gTextsLock;
QString gPassword = QStringLiteral("plumtwine");
QString gBuildingText =
    QStringLiteral("Quarn Favorites database update is running. Search index building. Please wait...");

TIndexProgressFactory gProgressFactory;

} // namespace

TSearchIndexController* SearchIndexController() {
    return gController.get();
}
void SetSearchIndexController(std::unique_ptr<TSearchIndexController> Controller) {
    gController = std::move(Controller);
}

uint16_t StemmerLanguageID() {
    return gLanguageID;
}
void SetStemmerLanguageID(uint16_t LanguageID) {
    gLanguageID = LanguageID;
}

QString IndexAdministratorPassword() {
    QMutexLocker l(&gTextsLock);
    return gPassword;
}
void SetIndexAdministratorPassword(const QString& Password) {
    QMutexLocker l(&gTextsLock);
    gPassword = Password;
}
QString SearchIndexBuildingText() {
    QMutexLocker l(&gTextsLock);
    return gBuildingText;
}
void SetSearchIndexBuildingText(const QString& Text) {
    QMutexLocker l(&gTextsLock);
    gBuildingText = Text;
}

TStemFilterClass StemFilterClassForLanguage(uint16_t id) {
    switch (id) {
    case 1031:
    case 2055:
    case 3079:
    case 4103:
    case 5127:
        return StemFilterClass<TGermanUnicodeStemFilter>();
    case 1034:
    case 2058:
    case 3082:
        return StemFilterClass<TSpanishUnicodeStemFilter>();
    case 1036:
    case 2060:
    case 3084:
    case 4108:
    case 5132:
        return StemFilterClass<TFrenchUnicodeStemFilter>();
    case 1040:
    case 2064:
        return StemFilterClass<TItalianUnicodeStemFilter>();
    default:
        return StemFilterClass<TPorterStemFilter>();
    }
}

TSearchIndexController::TSearchIndexController(const QString& DBPath) : FDBPath(DBPath) {}

TSearchIndexController::~TSearchIndexController() {
    // Runs given up by their batches end first: they use this controller's writer.
    {
        std::vector<std::unique_ptr<TIndexDocumentRun>> ending;
        {
            std::lock_guard<std::mutex> l(FEndingLock);
            ending.swap(FEndingRuns);
        }
    }
    StopBackgroundWork();
    // A cancel that came while the worker's statement had not yet reached the engine finds
    // nothing to stop: it is sent again until the worker has let go of its writer (once stopping,
    // the worker starts no other operation).
    bool cancelled = false;
    {
        std::unique_lock<std::mutex> l(FCancelLock);
        while (CancelWorkerStatement()) {
            l.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            l.lock();
        }
        cancelled = FWorkerCancelled;
    }
    if (FWorker.joinable())
        FWorker.join(); // the run under way ends first
    // A cancel that reached the worker's connection between two statements would cancel the next
    // one on it: the changes below get a connection of their own.
    if (cancelled)
        FWriter.reset();
    // Changes that waited for a busy index are made now: a stale or deleted favorite's document
    // would not be found at the next start. New favorites still queued are (they have none).
    std::vector<TQRNIndexWriter::TChange> deferred;
    size_t left = 0;
    for (const TQueuedChange& queued : FQueue) {
        if (queued.Deferred)
            deferred.push_back(queued.Change);
        else
            ++left;
    }
    FQueue.clear();
    if (!deferred.empty()) {
        try {
            for (const TGUID& id : ApplyDocumentChanges(deferred))
                ErrorLog(QStringLiteral("TSearchIndexController.QueueReindex"), MissingFavoriteText(id));
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TSearchIndexController.QueueReindex"), e);
        }
    }
    // Routine at an exit during an import or a rebuild: the next start's look for favorites
    // without a document finds them.
    if (left > 0)
        DebugLog(QStringLiteral("TSearchIndexController"), QStringLiteral("QueueReindex"),
                 QStringLiteral("%1 favorites are left to index; they are indexed after the next start")
                     .arg(left));
}

TStemFilterClass TSearchIndexController::GetLanguageStemFilterClass() {
    return StemFilterClassForLanguage(StemmerLanguageID());
}

std::unique_ptr<TAnalyzer> TSearchIndexController::CreateAnalyzer() {
    return std::make_unique<TAnalyzer>(std::vector<TStemFilterClass>{
        GetLanguageStemFilterClass(), StemFilterClass<TRussianUnicodeStemFilter>()});
}

void SetIndexProgressFactory(TIndexProgressFactory Factory) {
    QMutexLocker l(&gTextsLock);
    gProgressFactory = std::move(Factory);
}

void TSearchIndexController::DoProgress(uint8_t Progress) {
    if (FProgress)
        FProgress->Progress(std::min<int>(Progress, 100));
}

void TSearchIndexController::RebuildIndex(bool ShowProgress) {
    TQRNIndexWriter writer(FDBPath, CreateAnalyzer(), IndexConnectParams(IndexAdministratorPassword()));
    if (ShowProgress) {
        TIndexProgressFactory factory;
        {
            QMutexLocker l(&gTextsLock);
            factory = gProgressFactory;
        }
        if (factory)
            FProgress = factory(SearchIndexBuildingText());
    }
    try {
        QMutexLocker lock(&FLock);
        writer.RebuildAll(true, [this](TQRNIndexWriter*, uint8_t p) { DoProgress(p); });
    } catch (...) {
        FProgress.reset();
        throw;
    }
    FProgress.reset();
}

TQRNIndexWriter& TSearchIndexController::KeptWriter() {
    struct stat st {};
    if (::stat(QFile::encodeName(FDBPath).constData(), &st) != 0)
        FWriter.reset(); // no file: the writer below fails to connect and says so
    const uint16_t language = StemmerLanguageID();
    const QString password = IndexAdministratorPassword();
    if (FWriter && (st.st_dev != FWriterDevice || st.st_ino != FWriterInode || language != FWriterLanguage ||
                    password != FWriterPassword))
        FWriter.reset();
    if (!FWriter) {
        FWriter = std::make_unique<TQRNIndexWriter>(FDBPath, CreateAnalyzer(), IndexConnectParams(password));
        FWriterDevice = st.st_dev;
        FWriterInode = st.st_ino;
        FWriterLanguage = language;
        FWriterPassword = password;
    }
    return *FWriter;
}

template <typename F> auto TSearchIndexController::WithKeptWriter(F&& operation) {
    QMutexLocker lock(&FLock);
    try {
        return operation(KeptWriter());
    } catch (...) {
        FWriter.reset(); // a failed write may leave the writer's term dictionary naming rolled-back rows
        throw;
    }
}

template <typename F> auto TSearchIndexController::TryWithKeptWriter(F&& operation) {
    using TResult = decltype(operation(std::declval<TQRNIndexWriter&>()));
    std::unique_lock<QMutex> lock(FLock, std::try_to_lock);
    if constexpr (std::is_void_v<TResult>) {
        if (!lock.owns_lock())
            return false;
    } else {
        if (!lock.owns_lock())
            return std::optional<TResult>();
    }
    try {
        if constexpr (std::is_void_v<TResult>) {
            operation(KeptWriter());
            return true;
        } else {
            return std::optional<TResult>(operation(KeptWriter()));
        }
    } catch (...) {
        FWriter.reset(); // a failed write may leave the writer's term dictionary naming rolled-back rows
        throw;
    }
}

void TSearchIndexController::ReindexDocument(const TGUID& ID) {
    WithKeptWriter([&](TQRNIndexWriter& writer) { writer.ReindexDocument(ID); });
}

bool TSearchIndexController::TryReindexDocument(const TGUID& ID) {
    return TryWithKeptWriter([&](TQRNIndexWriter& writer) { writer.ReindexDocument(ID); });
}

bool TSearchIndexController::TryRemoveDocument(const TGUID& ID) {
    return TryWithKeptWriter([&](TQRNIndexWriter& writer) { writer.RemoveDocument(ID); });
}

std::optional<std::vector<TGUID>>
TSearchIndexController::TryApplyDocumentChanges(const std::vector<TQRNIndexWriter::TChange>& Changes) {
    if (Changes.empty())
        return std::vector<TGUID>();
    return TryWithKeptWriter([&](TQRNIndexWriter& writer) { return writer.ApplyChanges(Changes); });
}

namespace {

// The favorites index writer kept with one connection of another layer, over that connection's
// transactions.
class TConnectionIndexWriter : public TFBConnectionCompanion {
public:
    std::unique_ptr<TQRNIndexWriter> Writer;
    TFIBDatabaseShell* Shell = nullptr; // the writer's
    uint16_t Language = 0;
};

} // namespace

void TSearchIndexController::ReindexDocumentIn(TFBDatabase& Database, const TGUID& ID) {
    Firebird::IAttachment* attachment = Database.Handle();
    Firebird::ITransaction* transaction = Database.DefaultTransaction()->Handle();
    if (!attachment || !transaction)
        throw ESearchError(QStringLiteral("The connection has no active transaction"));
    const uint16_t language = StemmerLanguageID();
    auto* kept = dynamic_cast<TConnectionIndexWriter*>(Database.Companion());
    try {
        if (kept && kept->Language == language) {
            kept->Shell->BorrowTransaction(attachment, transaction);
        } else {
            Database.SetCompanion(nullptr);
            auto shell = std::make_unique<TFIBDatabaseShell>();
            shell->BorrowTransaction(attachment, transaction);
            auto made = std::make_unique<TConnectionIndexWriter>();
            made->Shell = shell.get();
            made->Language = language;
            made->Writer = std::make_unique<TQRNIndexWriter>(std::move(shell), CreateAnalyzer());
            kept = made.get();
            Database.SetCompanion(std::move(made));
        }
        kept->Writer->ReindexDocument(ID);
        kept->Shell->ReturnTransaction();
    } catch (...) {
        // Its term dictionary may name rows that the caller now rolls back.
        Database.SetCompanion(nullptr);
        throw;
    }
}

void TSearchIndexController::RemoveDocument(const TGUID& ID) {
    WithKeptWriter([&](TQRNIndexWriter& writer) { writer.RemoveDocument(ID); });
}

void TSearchIndexController::CloseConnection() {
    QMutexLocker lock(&FLock);
    FWriter.reset();
}

void TSearchIndexController::RefreshStatistics() {
    TQRNIndexWriter writer(FDBPath, nullptr, IndexConnectParams(IndexAdministratorPassword()));
    QMutexLocker lock(&FLock);
    writer.RefreshIndexStatistics();
}

std::vector<TGUID>
TSearchIndexController::ApplyDocumentChanges(const std::vector<TQRNIndexWriter::TChange>& Changes) {
    if (Changes.empty())
        return {};
    return WithKeptWriter([&](TQRNIndexWriter& writer) { return writer.ApplyChanges(Changes); });
}

std::unique_ptr<TIndexDocumentRun> TSearchIndexController::BeginDocumentRun() {
    return std::unique_ptr<TIndexDocumentRun>(new TIndexDocumentRun(*this));
}

void TSearchIndexController::LetRunEnd(std::unique_ptr<TIndexDocumentRun> Run) {
    if (!Run)
        return;
    Run->Abandon();
    std::vector<std::unique_ptr<TIndexDocumentRun>> ended;
    {
        std::lock_guard<std::mutex> l(FEndingLock);
        for (auto it = FEndingRuns.begin(); it != FEndingRuns.end();) {
            if ((*it)->Finished()) {
                ended.push_back(std::move(*it));
                it = FEndingRuns.erase(it);
            } else {
                ++it;
            }
        }
        FEndingRuns.push_back(std::move(Run));
    }
    // The runs that have ended are freed here: their threads have nothing left to do.
}

bool TIndexDocumentRun::Finished() {
    std::lock_guard<std::mutex> l(FLock);
    return FFinished;
}

TIndexDocumentRun::TIndexDocumentRun(TSearchIndexController& Controller) : FController(Controller) {
    FThread = std::thread([this] { Work(); });
}

TIndexDocumentRun::~TIndexDocumentRun() {
    End(false);
}

void TIndexDocumentRun::Add(TQRNIndexWriter::TFavoriteRow Row) {
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> l(FLock);
        if (FEnding)
            return;
        wasEmpty = FQueue.empty();
        FQueue.push_back(std::move(Row));
    }
    // The thread waits only for an empty queue; it takes what was added meanwhile at once.
    if (wasEmpty)
        FChanged.notify_all();
}

void TIndexDocumentRun::StopNow() {
    // What would be rolled back is not written.
    FStopNow = true;
    FKeep = false;
    FQueue.clear();
    FChanged.notify_all();
}

void TIndexDocumentRun::Abandon() {
    std::lock_guard<std::mutex> l(FLock);
    if (FEnded)
        return;
    FEnding = true;
    StopNow();
}

bool TIndexDocumentRun::End(bool Keep, const std::function<bool()>& StopAsked) {
    if (FEnded)
        return FCommitted;
    std::unique_lock<std::mutex> l(FLock);
    FEnding = true;
    FKeep = Keep;
    FChanged.notify_all();
    if (!Keep)
        StopNow();
    while (!FFinished) {
        if (!FStopNow && StopAsked) {
            l.unlock();
            const bool asked = StopAsked();
            l.lock();
            if (asked) {
                StopNow();
                continue;
            }
        }
        if (FStopNow || !StopAsked)
            FChanged.wait(l, [this] { return FFinished; });
        else
            FChanged.wait_for(l, std::chrono::milliseconds(50), [this] { return FFinished; });
    }
    l.unlock();
    FThread.join();
    FEnded = true;
    return FCommitted;
}

void TIndexDocumentRun::Work() {
    // However the thread ends, End learns of it.
    struct TFinish {
        TIndexDocumentRun& Run;
        ~TFinish() {
            std::lock_guard<std::mutex> l(Run.FLock);
            Run.FFinished = true;
            Run.FChanged.notify_all();
        }
    } finish{*this};
    // Another index operation may hold the index (the worker's run, a rebuild): a run told to stop
    // meanwhile gives up waiting for it, having written nothing.
    std::unique_lock<QMutex> lock(FController.FLock, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(20)))
        if (FStopNow)
            return;
    TQRNIndexWriter* writer = nullptr;
    // Called inside a catch: logs, rolls back and leaves the rest of the run undone.
    const auto fail = [&] {
        ErrorLog(QStringLiteral("TSearchIndexController.DocumentRun"), std::current_exception());
        if (writer)
            writer->EndRun(false);
        writer = nullptr;
        FController.FWriter.reset(); // its term dictionary may name rolled-back rows
    };
    try {
        writer = &FController.KeptWriter();
        writer->BeginRun();
    } catch (...) {
        fail();
    }
    std::vector<TQRNIndexWriter::TFavoriteRow> rows;
    std::unique_lock<std::mutex> l(FLock);
    for (;;) {
        FChanged.wait(l, [&] { return FEnding || !FQueue.empty(); });
        rows.swap(FQueue);
        const bool ending = FEnding && rows.empty();
        const bool keep = FKeep;
        l.unlock();
        if (ending) {
            try {
                if (writer && keep) {
                    writer->EndRun(true);
                    FCommitted = true;
                } else if (writer) {
                    writer->EndRun(false);
                    FController.FWriter.reset();
                }
            } catch (...) {
                fail();
            }
            return;
        }
        for (const TQRNIndexWriter::TFavoriteRow& row : rows) {
            if (!writer || FStopNow)
                break; // failed or stopped: the caller indexes these favorites itself
            try {
                writer->WriteRunDocument(row);
            } catch (...) {
                fail();
            }
        }
        rows.clear();
        l.lock();
    }
}

void TSearchIndexController::QueueReindex(const TGUID& ID) {
    Enqueue({{{ID, false}, false}});
}

void TSearchIndexController::QueueReindex(const std::vector<TGUID>& IDs) {
    std::vector<TQueuedChange> queued;
    queued.reserve(IDs.size());
    for (const TGUID& id : IDs)
        queued.push_back({{id, false}, false});
    Enqueue(queued);
}

void TSearchIndexController::DeferChanges(const std::vector<TQRNIndexWriter::TChange>& Changes) {
    std::vector<TQueuedChange> queued;
    queued.reserve(Changes.size());
    for (const TQRNIndexWriter::TChange& change : Changes)
        queued.push_back({change, true});
    Enqueue(queued);
}

void TSearchIndexController::Enqueue(const std::vector<TQueuedChange>& Changes) {
    if (Changes.empty())
        return;
    {
        std::lock_guard<std::mutex> l(FQueueLock);
        FLastQueued = std::chrono::steady_clock::now();
        if (FQueue.empty())
            FOldestWaiting = FLastQueued;
        FQueue.insert(FQueue.end(), Changes.begin(), Changes.end());
        FQueued += Changes.size();
        if (!FWorker.joinable())
            FWorker = std::thread([this] { QueueWorker(); });
    }
    FQueueChanged.notify_all();
}

void TSearchIndexController::QueueUnindexed() {
    {
        std::lock_guard<std::mutex> l(FQueueLock);
        FScanPending = true;
        ++FQueued; // the look itself: FlushQueue waits for it and for what it finds
        if (!FWorker.joinable())
            FWorker = std::thread([this] { QueueWorker(); });
    }
    FQueueChanged.notify_all();
}

void TSearchIndexController::FlushQueue() {
    std::unique_lock<std::mutex> l(FQueueLock);
    const uint64_t target = FQueued;
    // The favorites that a look finds are queued when it ends: wait until nothing is left.
    FQueueChanged.wait(l, [&] {
        return (FStopping && !FBusy) || (FDone >= target && !FScanPending && !FBusy && FQueue.empty());
    });
}

void TSearchIndexController::StopBackgroundWork() {
    {
        std::lock_guard<std::mutex> l(FQueueLock);
        FStopping = true;
    }
    FQueueChanged.notify_all();
    // A statement of the worker's may take long on a large database (the look for favorites
    // without a document reads every favorite): it is cancelled rather than waited for.
    std::lock_guard<std::mutex> l(FCancelLock);
    CancelWorkerStatement();
}

bool TSearchIndexController::CancelWorkerStatement() {
    if (!FWorkerWriter)
        return false;
    FWorkerWriter->CancelOperation();
    FWorkerCancelled = true;
    return true;
}

template <typename F> auto TSearchIndexController::WorkerOperation(F&& Operation) {
    using TResult = decltype(Operation(std::declval<TQRNIndexWriter&>()));
    if (FStopping)
        return std::optional<TResult>(); // not even a connection is made
    return WithKeptWriter([&](TQRNIndexWriter& writer) -> std::optional<TResult> {
        {
            std::lock_guard<std::mutex> l(FCancelLock);
            if (FStopping)
                return std::nullopt;
            FWorkerWriter = &writer;
        }
        struct TLetGo {
            TSearchIndexController& Controller;
            ~TLetGo() {
                std::lock_guard<std::mutex> l(Controller.FCancelLock);
                Controller.FWorkerWriter = nullptr;
            }
        } letGo{*this};
        return std::optional<TResult>(Operation(writer));
    });
}

void TSearchIndexController::QueueWorker() {
    std::unique_lock<std::mutex> l(FQueueLock);
    for (;;) {
        FQueueChanged.wait(l, [&] { return FStopping || FScanPending || !FQueue.empty(); });
        if (FStopping)
            return; // what is still queued has no document yet: the next start finds it
        if (FScanPending) {
            FScanPending = false;
            FBusy = true;
            l.unlock();
            std::vector<TGUID> found;
            try {
                // Stopped by an exit, the look finds nothing: the next start looks again.
                if (auto all =
                        WorkerOperation([](TQRNIndexWriter& writer) { return writer.UnindexedFavorites(); }))
                    found = std::move(*all);
            } catch (const std::exception& e) {
                if (FStopping)
                    DebugLog(QStringLiteral("TSearchIndexController"), QStringLiteral("QueueUnindexed"),
                             QStringLiteral("the look for favorites without a document was stopped by the "
                                            "program's end; the next start looks again"));
                else
                    ErrorLog(QStringLiteral("TSearchIndexController.QueueUnindexed"), e);
            }
            l.lock();
            std::vector<TQueuedChange> queued;
            queued.reserve(found.size());
            for (const TGUID& id : found)
                queued.push_back({{id, false}, false});
            FQueue.insert(FQueue.begin(), queued.begin(), queued.end());
            FQueued += found.size();
            ++FDone;
            FBusy = false;
            FQueueChanged.notify_all();
            continue;
        }
        // While favorites keep coming, the run waits for a pause (or until the oldest has waited
        // long enough).
        const auto holdUntil = FOldestWaiting + std::chrono::milliseconds(MaxHoldMs);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            const auto quietAt = FLastQueued + std::chrono::milliseconds(QuietMs);
            if (FStopping || now >= quietAt || now >= holdUntil)
                break;
            FQueueChanged.wait_until(l, std::min(quietAt, holdUntil));
        }
        if (FStopping)
            return;
        // On a full disk, or while the file is shut down or locked for a backup, no run starts (the
        // index's writes would meet it): the changes stay queued and the file is looked at again
        // every few seconds. New favorites still queued at the program's end are indexed after the
        // next start.
        if (!RoomForDatabaseWrites(FDBPath) || !DatabaseStateRefusal(FDBPath).isEmpty()) {
            FQueueChanged.wait_for(l, std::chrono::seconds(5), [&] { return FStopping.load(); });
            continue;
        }
        // At most MaxRunLength favorites a run, so that a stop waits for little.
        const size_t take = std::min(FQueue.size(), MaxRunLength);
        std::vector<TQueuedChange> taken(FQueue.begin(), FQueue.begin() + std::ptrdiff_t(take));
        FQueue.erase(FQueue.begin(), FQueue.begin() + std::ptrdiff_t(take));
        FBusy = true;
        l.unlock();
        // An ID queued twice is changed once, as its last change says, at its last place (and
        // counts as deferred when any of its entries was).
        std::vector<TQueuedChange> run;
        std::map<TGUID, size_t> seen;
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            if (auto found = seen.find(it->Change.ID); found != seen.end()) {
                run[found->second].Deferred = run[found->second].Deferred || it->Deferred;
                continue;
            }
            seen.emplace(it->Change.ID, run.size());
            run.push_back(*it);
        }
        std::reverse(run.begin(), run.end());
        std::vector<TQRNIndexWriter::TChange> changes;
        changes.reserve(run.size());
        for (const TQueuedChange& queued : run)
            changes.push_back(queued.Change);
        try {
            // A run under way when the controller is freed stops at once.
            const auto applied = WorkerOperation([&](TQRNIndexWriter& writer) {
                return writer.ApplyChanges(changes, [this] { return FStopping.load(); });
            });
            if (applied && *applied) {
                for (const TGUID& id : **applied)
                    ErrorLog(QStringLiteral("TSearchIndexController.QueueReindex"), MissingFavoriteText(id));
            } else {
                // Rolled back: its changes go back to the queue, which the controller empties before it
                // is freed (new favorites are left to the next start).
                CloseConnection();
                std::lock_guard<std::mutex> back(FQueueLock);
                FQueue.insert(FQueue.begin(), run.begin(), run.end());
            }
        } catch (const std::exception& e) {
            // A run cancelled by the program's end is no failure: its changes are handled below.
            if (!FStopping)
                ErrorLog(QStringLiteral("TSearchIndexController.QueueReindex"), e);
            for (size_t i = 0; i < run.size(); ++i) {
                const TQRNIndexWriter::TChange& change = run[i].Change;
                if (FStopping) {
                    // New favorites are left to the next start; deferred changes go back to the
                    // queue, which the controller empties before it is freed.
                    std::lock_guard<std::mutex> back(FQueueLock);
                    for (size_t j = i; j < run.size(); ++j)
                        if (run[j].Deferred)
                            FQueue.push_back(run[j]);
                    break;
                }
                try {
                    if (change.Remove)
                        RemoveDocument(change.ID);
                    else
                        ReindexDocument(change.ID);
                } catch (const std::exception& one) {
                    ErrorLog(QStringLiteral("TSearchIndexController.QueueReindex"), one);
                }
            }
        }
        l.lock();
        FDone += taken.size();
        FBusy = false;
        FQueueChanged.notify_all();
    }
}
