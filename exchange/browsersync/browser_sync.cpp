#include "exchange/browsersync/browser_sync.h"

#include "common/base/logger.h"
#include "common/bookmarks/bookmark_store_utils.h"
#include "common/bookmarks/chrome_bookmarks_store.h"
#include "common/bookmarks/firefox_places_store.h"
#include "common/bookmarks/ie_favorites_store.h"
#include "common/bookmarks/opera_hotlist_store.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/browsersync/fav_tree_bridge.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

constexpr int HistorySlots = 10;
TCloseBrowserQuestion gCloseBrowserQuestion;

template <class T> std::unique_ptr<TBookmarkTree> MakeTree() {
    return std::make_unique<T>();
}

QString HistoryFolder() {
    return GetSynchFolderPath() + QStringLiteral("History/");
}

QString SlotFolder(int number) {
    return HistoryFolder() + QString::number(number) + u'/';
}

bool HasMarks(const TBookmarkTree& tree) {
    return tree.RootItem()->GetCountWithStatus(AllBookmarkStatuses & ~StatusBit(bsNone), true) > 0;
}

// Installs the program's exchange services for the life of the object when none are installed.
class TScopedExchangeServices {
public:
    explicit TScopedExchangeServices(TFavEntityController* controller) : FServices(controller) {
        if (!FavoritesExchangeServices()) {
            SetFavoritesExchangeServices(&FServices);
            FInstalled = true;
        }
    }
    ~TScopedExchangeServices() {
        if (FInstalled && FavoritesExchangeServices() == &FServices)
            SetFavoritesExchangeServices(nullptr);
    }

private:
    TFavoritesExchangeServices FServices;
    bool FInstalled = false;
};

// True when the browser's store may be written now. While the browser runs: with ShowMessages the
// user is asked to close it until Retry finds it closed or Cancel gives up; without, false at once.
bool WaitForBrowserToClose(TBookmarkTree& tree, const QString& name, bool showMessages, TWinControl* owner) {
    while (!tree.CanSave()) {
        if (!showMessages)
            return false;
        QString text = GlobalText(QStringLiteral("ImportExport"), 16) + u' ' + name;
        // Which of the browser's processes, when the store can tell: the one to close when
        // several run.
        if (const qint64 holder = tree.GetProcessThatLocksSaving(); holder > 0)
            text += QStringLiteral(": ") + DescribeProcess(holder);
        if (!gCloseBrowserQuestion || !gCloseBrowserQuestion(owner, text))
            return false;
    }
    return true;
}

void RenameBarFolder(TBookmarkTree& favorites, const QString& name) {
    const int bar = favorites.RootItem()->FindFirstIndexByFolderType(ftBookmarkBar);
    if (bar >= 0)
        favorites.RootItem()->GetItem(bar)->SetTitle(name);
}

int EntryCount(const TBrowsersList& browsers) {
    return std::min<int>(int(browsers.size()), int(BrowserTable().size()));
}

// The favorites' root folder: false when it could not be read (logged); Root stays empty when the
// database has none.
bool ReadRootFolder(TFavEntityController& controller, std::unique_ptr<TFavFolder>& root) {
    return controller.ReadSpecialFolder(fetFavRootFolder, root);
}

// Gives every item of ATarget that matches an item of ASource (as the merge matches them) the ID of
// that item. Deleted source items give none. The browser's items thus carry the IDs of the
// favorites they stand for, from the last state into the next run.
void AdoptIDs(TBookmarkTree& target, const TBookmarkTree& source) {
    MatchBookmarkChildren(target.RootItem(), source.RootItem(), [](TBookmarkItem* t, const TBookmarkItem* x) {
        if (x->Status() != bsDeleted)
            t->SetID(x->ID());
    });
}

// A rename or move in the favorites since the browser's last state reaches the browser's tree as
// the deletion of its item (which carries the favorite's ID from the last state) and the addition
// of a copy of the favorite (same ID). For a store that updates in place, the browser's own item
// takes the favorite's title, address and place instead, so it keeps its identity and dates; what
// is below a renamed folder pairs up the same way. A title the favorites hold cut to their column
// never replaces the longer one of the browser.
void ReuseMovedItems(TBookmarkItem* root, const QSet<const TBookmarkItem*>& existing) {
    QHash<TGUID, QList<TBookmarkItem*>> deleted, added;
    std::vector<TBookmarkItem*> order; // the added items, parents before their children
    std::function<void(TBookmarkItem*)> walk = [&](TBookmarkItem* item) {
        for (TBookmarkItem* c : item->Items()) {
            const bool old = existing.contains(c);
            if (old && c->Status() == bsDeleted) {
                deleted[c->ID()].append(c);
            } else if (!old && c->Status() == bsAdded) {
                added[c->ID()].append(c);
                order.push_back(c);
            }
            walk(c);
        }
    };
    walk(root);
    for (TBookmarkItem* A : order) {
        const auto d = deleted.constFind(A->ID());
        if (A->ID().IsNull() || d == deleted.constEnd() || d->size() != 1 || added.value(A->ID()).size() != 1)
            continue;
        TBookmarkItem* D = d->first();
        if (D->Kind() != A->Kind() || D->FolderType() != A->FolderType() || D->IsChild(A, true))
            continue;
        TBookmarkItem* parent = A->Parent();
        const bool moved = D->Parent() != parent && !D->IsStoreRoot();
        if (moved)
            parent->Insert(A->Index(), D);
        while (A->Count() > 0)
            D->Add(A->GetItem(0));
        const bool renamed =
            !D->IsStoreRoot() && CutBookmarkTitle(A->Title()) != CutBookmarkTitle(D->Title());
        const bool relinked = D->Kind() == bkBookmark && A->URL() != D->URL();
        if (renamed)
            D->SetTitle(A->Title());
        if (relinked)
            D->SetURL(A->URL());
        D->SetStatus(moved || renamed || relinked ? bsChanged : bsNone);
        delete A;
    }
}

void CollectItems(const TBookmarkItem* item, QSet<const TBookmarkItem*>& out) {
    for (const TBookmarkItem* c : item->Items()) {
        out.insert(c);
        CollectItems(c, out);
    }
}

} // namespace

void SetCloseBrowserQuestion(TCloseBrowserQuestion Question) {
    gCloseBrowserQuestion = std::move(Question);
}

const std::vector<TBrowserInfo>& BrowserTable() {
    static const std::vector<TBrowserInfo> table = {
        {1, QStringLiteral("IE"), &MakeTree<TIEBookmarkTree>},
        {2, QStringLiteral("FireFox"), &MakeTree<TFirefoxBookmarkTree>},
        {3, QStringLiteral("Opera"), &MakeTree<TOperaBookmarkTree>},
        {4, QStringLiteral("Google Chrome"), &MakeTree<TChromeBookmarkTree>},
    };
    return table;
}

// ---- Progress ----------------------------------------------------------------------------------

TProgressObject::TProgressObject(TExchangeProgressHandler Handler)
    : FExternalProgressHandler(std::move(Handler)) {}

bool TProgressObject::DoProgress(int Percent, bool& Cancel) {
    if (FExternalProgressHandler)
        FExternalProgressHandler(Percent * (FProgressStageMax - FProgressStageMin) / 100 + FProgressStageMin,
                                 Cancel);
    FCancel = Cancel;
    return Cancel;
}

bool TProgressObject::DoProgress(int Percent) {
    bool cancel = false;
    return DoProgress(Percent, cancel);
}

void TProgressObject::SetStages(int Stages) {
    FProgressStages = Stages;
    SetStage(0);
}

void TProgressObject::SetStage(int Stage) {
    if (FProgressStages <= 0) {
        FCurrentProgressStage = 0;
        FProgressStageMin = 0;
        FProgressStageMax = 100;
        return;
    }
    FCurrentProgressStage = std::clamp(Stage, 0, FProgressStages - 1);
    FProgressStageMin = FCurrentProgressStage * 100 / FProgressStages;
    FProgressStageMax = (FCurrentProgressStage * 100 + 100) / FProgressStages;
}

void TProgressObject::NextStage() {
    if (FProgressStages <= 0)
        return;
    SetStage(FCurrentProgressStage + 1);
}

TProgressHandler TProgressObject::StoreHandler() {
    return [this](int percent, const QString&, bool& cancel) { DoProgress(percent, cancel); };
}

// ---- Snapshot paths ----------------------------------------------------------------------------

QString GetSynchFolderPath() {
    QString folder = DataFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Synch/");
}

QString GetLastStatePath(const QString& Name) {
    return GetSynchFolderPath() + Name + QStringLiteral(".sbt");
}

int ReadLastHistoryNumber() {
    QDir().mkpath(HistoryFolder());
    return TIniFile(HistoryFolder() + QStringLiteral("synchro.ini"))
        .ReadInteger(QStringLiteral("General"), QStringLiteral("LastNum"), 0);
}

bool WriteLastHistoryNumber(int Number) {
    QDir().mkpath(HistoryFolder());
    TIniFile ini(HistoryFolder() + QStringLiteral("synchro.ini"));
    if (ini.WriteInteger(QStringLiteral("General"), QStringLiteral("LastNum"), Number))
        return true;
    ErrorLog(QStringLiteral("WriteLastHistoryNumber"), QStringLiteral("Cannot write ") + ini.FileName());
    return false;
}

QString GetHistorySnapshotPath(int Number, const QString& Name, bool Before) {
    const QString folder = SlotFolder(Number);
    QDir().mkpath(folder);
    return folder + Name + (Before ? QStringLiteral("_before") : QStringLiteral("_after")) +
           QStringLiteral(".sbt");
}

QString TFavoritesExchangeServices::GetBookmarkBarFolderName() {
    TFavEntityController* controller = FController ? FController : FavEntityController();
    return controller ? controller->GetBookmarkBarFolderName() : GlobalText(QStringLiteral("Strings"), 15);
}

// ---- Export ------------------------------------------------------------------------------------

TExchangeResult ExportFavoritesToBrowsers(TBrowsersList& Browsers, bool ShowMessages, TWinControl* OwnerWnd,
                                          const TExchangeProgressHandler& OnProgress,
                                          TFavEntityController* Controller) {
    try {
        if (!Controller)
            Controller = FavEntityController();
        TScopedExchangeServices services(Controller);
        TProgressObject progress(OnProgress);
        const int count = EntryCount(Browsers);
        for (TBrowserSyncEntry& e : Browsers)
            e.Outcome = boNotInRun;
        if (progress.DoProgress(0))
            return exrCancelled;
        int targets = 0;
        for (int i = 0; i < count; ++i)
            targets += Browsers[i].SaveTo ? 1 : 0;
        if (targets == 0 || !Controller)
            return exrNothing;
        progress.SetStages(2 * targets);
        std::unique_ptr<TFavFolder> rootFolder;
        if (!ReadRootFolder(*Controller, rootFolder))
            return exrFailed;
        if (!rootFolder)
            return exrNothing;
        std::unique_ptr<TQuarnFavsBookmarkTree> favorites = LoadFavoritesTree(*Controller);
        if (!favorites) // favorites that could not be read
            return exrFailed;
        auto cancelRest = [&] {
            for (int i = 0; i < count; ++i)
                if (Browsers[i].SaveTo &&
                    (Browsers[i].Outcome == boNotInRun || Browsers[i].Outcome == boUnchanged))
                    Browsers[i].Outcome = boCancelled;
            return exrCancelled;
        };

        for (int i = 0; i < count; ++i) {
            TBrowserSyncEntry& e = Browsers[i];
            if (!e.SaveTo)
                continue;
            if (!e.Tree)
                e.Tree = BrowserTable()[i].TreeClass();
            e.Loaded = e.Tree->Load(progress.StoreHandler());
            e.Outcome = e.Loaded ? boUnchanged : boNotLoaded;
            progress.NextStage();
            if (progress.Cancelled())
                return cancelRest();
        }
        RenameBarFolder(*favorites, Controller->GetBookmarkBarFolderName());

        for (int i = 0; i < count; ++i) {
            TBrowserSyncEntry& e = Browsers[i];
            if (!e.SaveTo)
                continue;
            if (e.Loaded) {
                e.Tree->AddTree(favorites.get());
                if (HasMarks(*e.Tree)) {
                    if (!WaitForBrowserToClose(*e.Tree, BrowserTable()[i].Name, ShowMessages, OwnerWnd))
                        e.Outcome = boBusy;
                    else
                        e.Outcome = e.Tree->Save(progress.StoreHandler()) ? boSaved : boSaveFailed;
                }
            }
            progress.NextStage();
            if (progress.Cancelled())
                return cancelRest();
        }
        return exrDone;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ExportFavoritesToBrowsers"), e);
        return exrFailed;
    }
}

// ---- Two-way synchronization -------------------------------------------------------------------

namespace {

class TSynchronization {
public:
    TSynchronization(TBrowsersList& browsers, bool showMessages, TWinControl* owner,
                     TFavEntityController& controller, const TBrowserBusyHandler& onBusy, void* busyData,
                     const TExchangeProgressHandler& onProgress)
        : FBrowsers(browsers), FShowMessages(showMessages), FOwner(owner), FController(controller),
          FOnBusy(onBusy), FBusyData(busyData), FProgress(onProgress), FCount(EntryCount(browsers)),
          FPendingLastState(FCount, false) {}

    TExchangeResult Run() {
        for (TBrowserSyncEntry& e : FBrowsers)
            e.Outcome = boNotInRun;
        if (FProgress.DoProgress(0))
            return exrCancelled;
        int from = 0, to = 0, any = 0;
        for (int i = 0; i < FCount; ++i) {
            const TBrowserSyncEntry& e = FBrowsers[i];
            from += e.LoadFrom ? 1 : 0;
            to += e.SaveTo ? 1 : 0;
            any += e.LoadFrom || e.SaveTo ? 1 : 0;
        }
        if (any == 0)
            return exrNothing;
        FSlot = ReadLastHistoryNumber() + 1;
        if (FSlot < 1 || FSlot > HistorySlots)
            FSlot = 1;
        QDir(SlotFolder(FSlot)).removeRecursively();
        FProgress.SetStages(any + to + (from > 0 ? 1 : 0));

        std::unique_ptr<TFavFolder> rootFolder;
        if (!ReadRootFolder(FController, rootFolder))
            return exrFailed;
        if (!rootFolder)
            return exrNothing;
        FFavorites = LoadFavoritesTree(FController);
        if (!FFavorites) // favorites that could not be read
            return exrFailed;
        const TExchangeResult result = Steps(from > 0);
        if (FSavedSomething)
            WriteLastHistoryNumber(FSlot);
        if (result == exrCancelled)
            for (int i = 0; i < FCount; ++i)
                if (InRun(i) && (FBrowsers[i].Outcome == boNotInRun || FBrowsers[i].Outcome == boUnchanged))
                    FBrowsers[i].Outcome = boCancelled;
        return result;
    }

private:
    bool InRun(int i) const { return FBrowsers[i].LoadFrom || FBrowsers[i].SaveTo; }
    const QString& Name(int i) const { return BrowserTable()[i].Name; }

    TExchangeResult Steps(bool storeToDatabase) {
        FFavorites->SaveToFile(GetHistorySnapshotPath(FSlot, QStringLiteral("qrn"), true));
        TQuarnFavsBookmarkTree before;
        FFavorites->RootItem()->CopyTo(before.RootItem());

        // Read every browser of the run and its last state.
        for (int i = 0; i < FCount; ++i) {
            TBrowserSyncEntry& e = FBrowsers[i];
            if (!InRun(i))
                continue;
            if (!e.Tree)
                e.Tree = BrowserTable()[i].TreeClass();
            e.Loaded = e.Tree->Load(FProgress.StoreHandler());
            e.Outcome = e.Loaded ? boUnchanged : boNotLoaded;
            if (e.Loaded)
                e.Tree->SaveToFile(GetHistorySnapshotPath(FSlot, Name(i), true));
            FProgress.NextStage();
            ReadLastState(i);
            if (e.Loaded)
                LeaveOutEmptyRoots(e);
            // The browser's items take the IDs their last state knew them by (the favorites').
            if (e.Loaded && e.LastTree)
                AdoptIDs(*e.Tree, *e.LastTree);
            if (FProgress.Cancelled())
                return exrCancelled;
        }

        // Take in what changed in the source browsers.
        for (int i = 0; i < FCount; ++i) {
            TBrowserSyncEntry& e = FBrowsers[i];
            if (!e.LoadFrom || !e.Loaded)
                continue;
            if (e.LastTree) {
                e.Tree->CompareWithTree(e.LastTree.get());
                if (e.SaveTo)
                    FFavorites->CompareWithTree(e.LastTree.get());
                // A bar folder that vanished from the browser is never passed on as a deletion.
                const int bar = e.Tree->RootItem()->FindFirstIndexByFolderType(ftBookmarkBar);
                if (bar >= 0 && e.Tree->RootItem()->GetItem(bar)->Status() == bsDeleted)
                    e.Tree->RootItem()->Delete(bar);
            }
            FFavorites->AddTree(e.Tree.get());
        }
        RenameBarFolder(*FFavorites, FController.GetBookmarkBarFolderName());

        // Write the target browsers.
        for (int i = 0; i < FCount; ++i) {
            TBrowserSyncEntry& e = FBrowsers[i];
            if (!InRun(i))
                continue;
            if (!e.Loaded) {
                if (e.SaveTo) {
                    FProgress.NextStage();
                    if (FProgress.Cancelled())
                        return exrCancelled;
                }
                continue;
            }
            e.Tree->RootItem()->DeleteWithStatus(bsDeleted);
            e.Tree->RootItem()->SetStatusRecursively(bsNone);
            bool changed = false, saved = false;
            if (e.SaveTo) {
                QSet<const TBookmarkItem*> existing;
                if (e.Tree->UpdatesInPlace())
                    CollectItems(e.Tree->RootItem(), existing);
                e.Tree->AddTree(FFavorites.get());
                if (e.Tree->UpdatesInPlace())
                    ReuseMovedItems(e.Tree->RootItem(), existing);
                changed = HasMarks(*e.Tree);
                if (changed) {
                    if (!e.Tree->CanSave() && !FShowMessages) {
                        if (FOnBusy)
                            FOnBusy(FBusyData, e.Tree.get());
                        e.Outcome = boBusy;
                        continue;
                    }
                    if (!WaitForBrowserToClose(*e.Tree, Name(i), FShowMessages, FOwner)) {
                        e.Outcome = boBusy;
                    } else if (e.Tree->Save(FProgress.StoreHandler())) {
                        saved = true;
                        FSavedSomething = true;
                        e.Outcome = boSaved;
                        e.Tree->SaveToFile(GetHistorySnapshotPath(FSlot, Name(i), false));
                    } else {
                        e.Outcome = boSaveFailed;
                    }
                }
                FProgress.NextStage();
            }
            if (saved || !changed) {
                e.Tree->RootItem()->DeleteWithStatus(bsDeleted);
                FPendingLastState[i] = true;
            }
            if (FProgress.Cancelled())
                return exrCancelled;
        }

        if (storeToDatabase) {
            FFavorites->RootItem()->DeleteWithStatus(bsDeleted);
            FFavorites->RootItem()->SetStatusRecursively(bsNone);
            FFavorites->CompareWithTree(&before);
            const TFavsStoreResult stored = FFavorites->StoreToDatabase(
                FController, [this](int percent, bool& cancel) { FProgress.DoProgress(percent, cancel); });
            if (stored == fsrFailed)
                return exrFailed;
            if (stored == fsrCancelled)
                return exrCancelled;
            if (HasMarks(*FFavorites)) {
                FSavedSomething = true;
                if (std::unique_ptr<TQuarnFavsBookmarkTree> after = LoadFavoritesTree(FController))
                    after->SaveToFile(GetHistorySnapshotPath(FSlot, QStringLiteral("qrn"), false));
            }
        }

        // The favorites hold the run's changes: the browsers' new last states can be written, their
        // items known by the IDs of the favorites they stand for.
        for (int i = 0; i < FCount; ++i) {
            if (!FPendingLastState[i])
                continue;
            AdoptIDs(*FBrowsers[i].Tree, *FFavorites);
            QDir().mkpath(GetSynchFolderPath());
            if (!FBrowsers[i].Tree->SaveToFile(GetLastStatePath(Name(i))))
                ErrorLog(QStringLiteral("SynchronizeWithBrowsers"),
                         QStringLiteral("The last state of ") + Name(i) + QStringLiteral(" was not written"));
        }
        FPendingLastState.assign(FCount, false);
        return exrDone;
    }

    // An empty root of the browser (Other or Mobile Bookmarks) stays out of the run unless the
    // favorites hold its folder, so no empty folder of that name is made in the favorites; once it
    // holds bookmarks the root comes in as an added folder with them. A folder of it that the
    // favorites hold is synchronized as any other (what a user moved into it stays). The last state
    // loses the root too where it was empty there (a state written before kept empty roots), so
    // leaving it out marks nothing as deleted.
    void LeaveOutEmptyRoots(TBrowserSyncEntry& e) {
        const std::vector<TBookmarkItem*> empty = EmptyStoreRoots(*e.Tree);
        if (empty.empty())
            return;
        QSet<const TBookmarkItem*> held;
        MatchBookmarkChildren(FFavorites->RootItem(), e.Tree->RootItem(),
                              [&](TBookmarkItem*, const TBookmarkItem* x) { held.insert(x); });
        const auto keep = [&](const TBookmarkItem* root) { return held.contains(root); };
        if (e.LastTree) {
            std::vector<TBookmarkItem*> stale;
            MatchBookmarkChildren(
                e.LastTree->RootItem(), e.Tree->RootItem(), [&](TBookmarkItem* last, const TBookmarkItem* x) {
                    if (x->Parent() == e.Tree->RootItem() && !keep(x) &&
                        std::find(empty.begin(), empty.end(), x) != empty.end() && last->Count() == 0)
                        stale.push_back(last);
                });
            for (TBookmarkItem* last : stale)
                delete last;
        }
        LeaveOutEmptyStoreRoots(*e.Tree, keep);
    }

    // LastTree := the browser's last state; an unreadable snapshot counts as none.
    void ReadLastState(int i) {
        TBrowserSyncEntry& e = FBrowsers[i];
        e.LastTree.reset();
        const QString path = GetLastStatePath(Name(i));
        if (!QFileInfo(path).isFile())
            return;
        std::unique_ptr<TBookmarkTree> last = BrowserTable()[i].TreeClass();
        if (last->LoadFromFile(path)) {
            e.LastTree = std::move(last);
            return;
        }
        ErrorLog(QStringLiteral("SynchronizeWithBrowsers"),
                 QStringLiteral("The last state of ") + Name(i) +
                     QStringLiteral(" cannot be read; the browser is synchronized as for the first time"));
    }

    TBrowsersList& FBrowsers;
    bool FShowMessages;
    TWinControl* FOwner;
    TFavEntityController& FController;
    const TBrowserBusyHandler& FOnBusy;
    void* FBusyData;
    TProgressObject FProgress;
    int FCount;
    int FSlot = 1;
    bool FSavedSomething = false;
    std::unique_ptr<TQuarnFavsBookmarkTree> FFavorites;
    std::vector<bool> FPendingLastState;
};

} // namespace

TExchangeResult SynchronizeWithBrowsers(TBrowsersList& Browsers, bool ShowMessages, TWinControl* OwnerWnd,
                                        TFavEntityController& Controller,
                                        const TBrowserBusyHandler& OnBrowserBusy, void* BusyData,
                                        const TExchangeProgressHandler& OnProgress) {
    try {
        TScopedExchangeServices services(&Controller);
        return TSynchronization(Browsers, ShowMessages, OwnerWnd, Controller, OnBrowserBusy, BusyData,
                                OnProgress)
            .Run();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SynchronizeWithBrowsers"), e);
        return exrFailed;
    }
}
