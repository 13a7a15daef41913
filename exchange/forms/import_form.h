#pragma once
// The import wizard: the user picks browsers (only those whose bookmark store exists can be
// picked), the wizard reads them into one merged tree, the user prunes it, chooses whether pages
// are captured, and the import runs on a worker thread while the form shows progress and the last
// page picture. Progress reaches the form by queued calls; the form and the tree it owns live
// until the worker has ended, however often Cancel, Escape or the window's close is used.
//
// States: 0 choose browsers, 1 building the tree, 2 prune the tree, 3 choose the capture mode,
// 4 importing, 5 done.
#include "exchange/forms/exchange_bridge.h"
#include "skin/skin_forms.h"

#include <QImage>
#include <QObject>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class TButton;
class TCheckBox;
class TFavEntityController;
class TImage;
class TLabel;
class TPageControl;
class TPanel;
class TPopupMenu;
class TProgressBar;
class TRadioButton;
class TTabSheet;
class TTreeView;
class QEventLoop;
class QTreeWidgetItem;

class TImportForm : public TSkinForm {
public:
    // Controller: where the import goes (null: the program's favorites controller). Skin: null
    // takes the exchange windows' skin.
    explicit TImportForm(TFavEntityController* Controller = nullptr, TSkinStorage* Skin = nullptr);
    ~TImportForm() override;

    int State() const { return FState; }
    void SetState(int State);

    // Minutes that capturing Count pages takes at 30 seconds a page, rounded up.
    static int EstimateMinutes(int Count);

    // The buttons' and keys' actions.
    void chkBrowserClick();
    void btnSettingsNextClick(); // state 0: build the tree; state 3: import
    void btnImportClick();       // state 2 -> 3
    void btnBackClick();
    // Cancel, Escape and the window's close: outside the import, or with a cancel already pending,
    // the form closes (while the tree is built or the import runs it disappears at once and closes
    // when the build or the worker has ended); the first request during the import only asks the
    // worker to stop. An exit request of the application during the import cancels it and closes
    // the form once the worker has stopped.
    void CancelRequest();
    void DeleteSelectedNode();
    void ApplyLanguageTexts();

    ExchangeBridge::TImportTree* ImportTree() const { return FImportTree.get(); }
    bool ImportRunning() const { return FThread.joinable(); }
    bool CloseRequested() const { return FCloseRequested; }
    // The outcome of the last import: its result, how many favorites it stored (0, not counted,
    // when an exit ended it), and the browsers whose stores could not be read at the build.
    ExchangeBridge::TImportResult ImportResult() const { return FImportResult; }
    int StoredCount() const { return FStoredCount; }
    QStringList UnreadBrowsers() const { return FUnreadBrowsers; }
    int BookmarkCount() const { return FBookmarkCount; }
    QImage LastPicture() const { return FPicture; }

    // Told on the main thread of every progress report the form has taken (tests).
    std::function<void(int Percent)> OnImportProgress;
    // The store objects the build reads (tests; null: the rows' own classes).
    ExchangeBridge::TStoreFactory StoreFactory;

    void WndProc(TMessage& msg) override;
    // Also a skin change: the font and the pictures of the settings page come from the new skin.
    void AssignSkin() override;

    // Controls.
    TPageControl* Pages = nullptr;
    TTabSheet *tsSettings = nullptr, *tsPrepareImport = nullptr, *tsImportMode = nullptr,
              *tsImporting = nullptr, *tsFinal = nullptr;
    TLabel *lblDescription = nullptr, *lblBuildTree = nullptr, *lblPrepare = nullptr,
           *lblImportInfo = nullptr, *lblImporting = nullptr, *lblFinal = nullptr;
    std::vector<TCheckBox*> BrowserBoxes; // one per browser table row, tag = browser number
    std::vector<TLabel*> BrowserNotes;    // "found" / "not found" beside each box
    TPanel* pnlBuildTreeProgress = nullptr;
    TProgressBar *pbBuildTree = nullptr, *pbImport = nullptr;
    TTreeView* tvImport = nullptr;
    TButton* btnDeleteNode = nullptr;
    TRadioButton *rbGetImages = nullptr, *rbNoImages = nullptr;
    TLabel *lblGetImages = nullptr, *lblNoImages = nullptr;
    TImage *imgPicture = nullptr, *ImageLogo = nullptr, *ImageArrow = nullptr;
    TButton *btnNext = nullptr, *btnImport = nullptr, *btnBack = nullptr, *btnCancel = nullptr,
            *btnClose = nullptr;

protected:
    void Resize() override;

private:
    bool BuildTree();
    void FillTreeView();
    void UpdateCaptureTexts();
    void RunImport();
    void LoadSkinPictures();
    void PlacePictures();
    void PlaceDeleteButton();
    void ShowPicture(const QImage& Picture);
    int CountFavorites();

    TFavEntityController* FController;
    int FState = -1;
    std::unique_ptr<ExchangeBridge::TImportTree> FImportTree;
    int FBookmarkCount = 0;
    bool FShowCount = true;
    QImage FPicture;
    std::unique_ptr<TPopupMenu> FTreeMenu;

    // The running import.
    std::thread FThread;
    std::shared_ptr<std::atomic<bool>> FCancel = std::make_shared<std::atomic<bool>>(false);
    bool FCloseRequested = false;
    bool FBuildCancel = false;
    QEventLoop* FImportLoop = nullptr;
    ExchangeBridge::TImportResult FImportResult = ExchangeBridge::irDone;
    int FStoredCount = 0;
    QStringList FUnreadBrowsers;
    QObject FReceiver; // the worker's queued calls run through it (and die with the form)
};
