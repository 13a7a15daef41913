#pragma once
// Export of the favorites to the browsers and two-way synchronization with them.
//
// Export copies every favorite that a browser lacks into its bookmark store and deletes nothing.
// Two-way synchronization merges the favorites with any set of browsers in both directions,
// additions and deletions alike. It learns what changed on each side since the last run from a
// per-browser snapshot of the state that run left behind (the last state), kept under the data
// folder's "Synch" folder together with a rotating history of ten run slots:
//
//   Synch/{name}.sbt                         last state of a browser (table name)
//   Synch/History/synchro.ini                [General] LastNum: the last slot written (0 when absent)
//   Synch/History/{n}/qrn_before.sbt         the favorites at the start of run n
//   Synch/History/{n}/qrn_after.sbt          the favorites after run n stored its changes
//   Synch/History/{n}/{name}_before.sbt      the browser as read at the start of run n
//   Synch/History/{n}/{name}_after.sbt       the browser as written by run n
//
// A browser's new last state is written only after the favorites database has taken in the run's
// changes; a run that is cancelled or whose database store fails writes none, so the next run
// finds the same differences again and never deletes a bookmark that did not reach the
// favorites. A last state that cannot be read is logged and treated as absent: that browser is
// synchronized as for the first time (additions only, no deletions).
//
// A browser's store is never written while the browser runs: with ShowMessages the user is asked
// to close it (Retry/Cancel), otherwise the OnBrowserBusy callback hears of it and the browser is
// left unwritten. Every entry's Outcome tells what happened to that browser.
//
// Everything runs on the UI thread; events are processed only by the caller's progress handler.
#include "common/bookmarks/bookmark_tree.h"
#include "common/bookmarks/exchange_services.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TFavEntityController;
class TWinControl;

// One row of the browser table: Number is the forms' check box tag and the suffix of their option
// keys, Name the check box caption and the snapshot file name.
struct TBrowserInfo {
    int Number;
    QString Name;
    std::function<std::unique_ptr<TBookmarkTree>()> TreeClass; // a new empty store tree of the row
};
// 1 "IE", 2 "FireFox", 3 "Opera", 4 "Google Chrome", in this order.
const std::vector<TBrowserInfo>& BrowserTable();

enum TBrowserOutcome {
    boNotInRun,   // neither read nor written by this operation
    boNotLoaded,  // the store is missing or unreadable: skipped
    boUnchanged,  // read; nothing had to be written (or the browser is only a source)
    boSaved,      // changes were written into the store
    boBusy,       // the browser runs: its changes were not written
    boSaveFailed, // writing the store failed
    boCancelled,  // the run stopped before this browser was finished
};

// One browser's part in an export or synchronization, in browser table order.
struct TBrowserSyncEntry {
    bool LoadFrom = false;                   // take this browser's bookmarks into the favorites
    bool SaveTo = false;                     // write the favorites into this browser
    bool Loaded = false;                     // set by the operation: the store was read
    std::unique_ptr<TBookmarkTree> Tree;     // the browser's tree; a store of the row's class when null
    std::unique_ptr<TBookmarkTree> LastTree; // the last state read by the synchronization
    TBrowserOutcome Outcome = boNotInRun;    // set by the operation
};
using TBrowsersList = std::vector<TBrowserSyncEntry>;

enum TExchangeResult {
    exrDone,      // every selected browser and the database were handled (see the outcomes)
    exrNothing,   // no browser selected or no favorites root folder
    exrCancelled, // the progress handler stopped the run
    exrFailed,    // the favorites could not be read or stored
};

// Progress of one operation: Percent 0..100; setting Cancel stops the operation.
using TExchangeProgressHandler = std::function<void(int Percent, bool& Cancel)>;

// Splits an operation's 0..100 into equal stages; every step's own 0..100 fills the current
// stage's share.
class TProgressObject {
public:
    explicit TProgressObject(TExchangeProgressHandler Handler);
    // Hands the scaled percentage to the handler; returns (and remembers) the Cancel it set.
    bool DoProgress(int Percent, bool& Cancel);
    bool DoProgress(int Percent);
    void NextStage();
    void SetStage(int Stage);
    void SetStages(int Stages);

    bool Cancelled() const { return FCancel; }
    int Stages() const { return FProgressStages; }
    int CurrentStage() const { return FCurrentProgressStage; }
    int StageMin() const { return FProgressStageMin; }
    int StageMax() const { return FProgressStageMax; }
    // A store progress handler that reports through this object.
    TProgressHandler StoreHandler();

private:
    bool FCancel = false;
    TExchangeProgressHandler FExternalProgressHandler;
    int FProgressStages = 0;
    int FCurrentProgressStage = 0;
    int FProgressStageMin = 0;
    int FProgressStageMax = 100;
};

// Snapshot paths below DataFolder.
QString GetSynchFolderPath(); // DataFolder + "Synch/"
QString GetLastStatePath(const QString& Name);
// [General] LastNum of Synch/History/synchro.ini (0 when absent); creates the folder.
int ReadLastHistoryNumber();
bool WriteLastHistoryNumber(int Number);
// Synch/History/{n}/{Name}_before.sbt or _after.sbt; creates the slot folder.
QString GetHistorySnapshotPath(int Number, const QString& Name, bool Before);

// Asks the user to close a running browser before its store is written: true to look again
// (Retry), false to leave it unwritten (Cancel). The program with windows installs one that shows
// a message box; with none installed a running browser is left unwritten.
using TCloseBrowserQuestion = std::function<bool(TWinControl* Owner, const QString& Text)>;
void SetCloseBrowserQuestion(TCloseBrowserQuestion Question);

// Called for a browser that runs while ShowMessages is false (its changes are not written).
using TBrowserBusyHandler = std::function<void(void* BusyData, TBookmarkTree* Tree)>;

// Export to every entry with SaveTo. Controller null: the program's favorites controller.
TExchangeResult ExportFavoritesToBrowsers(TBrowsersList& Browsers, bool ShowMessages, TWinControl* OwnerWnd,
                                          const TExchangeProgressHandler& OnProgress,
                                          TFavEntityController* Controller = nullptr);

// Two-way synchronization with every entry that has LoadFrom or SaveTo.
TExchangeResult SynchronizeWithBrowsers(TBrowsersList& Browsers, bool ShowMessages, TWinControl* OwnerWnd,
                                        TFavEntityController& Controller,
                                        const TBrowserBusyHandler& OnBrowserBusy, void* BusyData,
                                        const TExchangeProgressHandler& OnProgress);

// The program's answers to the bookmark stores (bookmarks panel name, snapshot folder), over the
// favorites controller and DataFolder. The program installs one at start-up with
// SetFavoritesExchangeServices; export and synchronization install one for their run when none is.
class TFavoritesExchangeServices : public IFavoritesExchangeServices {
public:
    explicit TFavoritesExchangeServices(TFavEntityController* Controller = nullptr)
        : FController(Controller) {}
    QString GetBookmarkBarFolderName() override;
    QString GetSynchFolder() override { return GetSynchFolderPath(); }

private:
    TFavEntityController* FController;
};
