#pragma once
// The converter's window: a one-window wizard of ten pages (welcome, license, account, import,
// tree build, too many bookmarks, sites, capture, transfer, ready) whose tabs are hidden; the
// window moves between its pages itself. Each page's name is the name the StoredPage setting
// keeps, so a later start resumes on the page where the work stopped.
//
// Every page change goes through ShowPage, which activates the page and posts the page-activated
// message (WM_USER + 1); its handler runs the page's action (store the page, the estimates, start
// the capture or the transfer, fill the tree view, delete the work database after a successful
// transfer) once the handler that changed the page has returned.
//
// The capture and the transfer run on operation threads; their reports run on the main thread.
// The account calls run on the main thread while a wait window with a Cancel button is shown and
// the pages are disabled: one call at a time, no page change meanwhile, and closing the window
// cancels the call and closes once it has returned. Ending the session on closing shows the wait
// window too.
//
// A termination signal (RequestExit) closes the window as Close does, as soon as it can.
//
// Passwords: the stored account passwords are never put into an edit box. A box left empty uses
// the stored password (the box then says so), so a password is only ever on the screen while the
// user types it and has chosen to see it.
#include "converter/conv_protocol.h"
#include "skin/skin_forms.h"

#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TButton;
class TCheckBox;
class TCheckTree;
class TConvSettings;
class TConvWizardEngine;
class TEdit;
class TImage;
class TLabel;
class TMemo;
class TPageControl;
class TPanel;
class TProgressBar;
class TShape;
class TSkinStorage;
class TTabSheet;
class TWaitForm;
class QTimer;
class QTreeWidgetItem;

namespace Quarnshift {

// The page-activated message.
constexpr UINT WM_PAGEACTIVATED = 0x0400 + 1;

// The work folder: "Quarn Favorites Converter/" in the user's application-data folder, created
// when missing; the home folder when that cannot be made.
QString ConvWorkFolder();

// Draws the last page picture of the capture into its whole box: the top of the picture, cut to
// the box's proportions.
class TThumbnailBox : public TGraphicControl {
public:
    explicit TThumbnailBox(TWinControl* AParent = nullptr);
    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& Image);
    // The part of a w x h picture drawn into a box of BoxW x BoxH (empty for an empty picture).
    static QRect SourceRect(int W, int H, int BoxW, int BoxH);

protected:
    void Paint() override;

private:
    QImage FImage;
};

// The font family every control of the converter's windows uses.
QString ConvFontName();
// Gives every control inside Parent, through all containers, the font family Name.
void ApplyFontName(TWinControl* Parent, const QString& Name);

class TMainForm : public TSkinForm {
public:
    // WorkFolder: where conv.fdb, ImportTree.sbt live (ends with "/"); empty: ConvWorkFolder().
    explicit TMainForm(const QString& WorkFolder = QString(), TSkinStorage* Skin = nullptr);
    ~TMainForm() override;

    // Tests and the program's caller answer the open dialog through this (the chosen path, or an
    // empty string for cancel); null restores the real dialog.
    using TOpenFileHandler = std::function<QString(const QString& StartFolder, const QString& Filter)>;
    static void SetOpenFileHandler(TOpenFileHandler Handler);

    void ShowPage(TTabSheet* Page);
    TTabSheet* ActivePage() const;
    QString ActivePageName() const;
    TTabSheet* PageByName(const QString& Name) const;
    // The control of the window with this name (null when none).
    TControl* FindControl(const QString& Name) const;
    // Told the page's name each time a page's action runs.
    std::function<void(const QString& Page)> OnPageActivated;

    QString WorkFolder() const { return FWorkFolder; }
    // The import tree, the work database and the operations.
    TConvWizardEngine& Engine() const { return *FEngine; }
    bool FirstRun() const { return FFirstRun; }
    bool Paused() const { return FPaused; }
    TGUID UserSessionID() const { return FAccount.SessionID(); }
    // The generated source check boxes, in the order of the source table.
    const std::vector<TCheckBox*>& SourceCheckBoxes() const { return FSourceBoxes; }
    // The tree view's node of an item (null while the too-many page is not filled).
    QTreeWidgetItem* NodeOf(const void* Item) const;

    void WndProc(TMessage& msg) override;

    // The program is asked to end (a termination signal): open questions are closed unanswered,
    // a running account call is cancelled, and the window closes as on Close (the operations
    // stop, the import list and the page to resume are saved, the session ends, waiting at most
    // ExitSessionGraceMs for the service).
    void RequestExit();
    bool ExitRequested() const { return FExitRequested; }
    static constexpr int ExitSessionGraceMs = 2000;
    // The wait window of the account call under way (null when none runs).
    TWaitForm* WaitWindow() const { return FWait; }

    // Button handlers (the buttons' OnClick call them).
    void btnNextWelcomeClick();
    void btnLicAgreeClick();
    void btnLicDisagreeClick();
    void btnCreateAccountClick();
    void btnSelectAccountClick();
    void btnSendReminderClick();
    void btnBackAccCreateSelectClick();
    void chkAccCreateHidePwdClick();
    void chkAccSelectHidePwdClick();
    void UpdateImportNextButton();
    void btnBrowseOldDBClick();
    void btnBackImportClick();
    void btnNextImportClick();
    void btnBackTooManyClick();
    void btnNextTooManyClick();
    void btnCorrectImportsClick();
    void btnStartNowGetSitesClick();
    void btnRememberSettingsClick();
    void btnBackGetSitesClick();
    void btnPauseClick();
    void btnContinueNextTimeClick();
    void btnCloseClick();
    void btnBackTransferClick();

    // The page control and its pages, named as the settings name them.
    TPageControl* pcMain = nullptr;
    TTabSheet *tsWelcome = nullptr, *tsLicense = nullptr, *tsAccCreateSelect = nullptr, *tsImport = nullptr,
              *tsBuildTree = nullptr, *tsTooMany = nullptr, *tsGetSites = nullptr,
              *tsGetSitesProcessing = nullptr, *tsTransfer = nullptr, *tsReady = nullptr;
    // Welcome.
    TLabel *Label2 = nullptr, *Label3 = nullptr, *Label1 = nullptr;
    TImage *imgLeft = nullptr, *imgRight = nullptr, *imgCenter = nullptr, *imgLogo = nullptr;
    TButton *btnNextWelcome = nullptr, *btnStartAuto = nullptr, *btnStartManual = nullptr;
    // License.
    TLabel* Label4 = nullptr;
    TMemo* Memo1 = nullptr;
    TButton *btnLicAgree = nullptr, *btnLicDisagree = nullptr;
    // Account.
    TLabel* Label5 = nullptr;
    TPageControl* pcAccounts = nullptr;
    TTabSheet *tsAccCreate = nullptr, *tsAccSelect = nullptr;
    TLabel *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label11 = nullptr;
    TEdit *edAccCreateFullName = nullptr, *edAccCreateLogin = nullptr, *edAccCreatePassword = nullptr;
    TCheckBox *chkAccCreateHidePwd = nullptr, *chkSendAdminInfo = nullptr, *chkSendPartnerInfo = nullptr;
    TButton* btnCreateAccount = nullptr;
    TShape* shpAccCreateLogin = nullptr;
    TLabel* lblAccCreateExisting = nullptr;
    TEdit *edAccSelectLogin = nullptr, *edAccSelectPassword = nullptr;
    TCheckBox* chkAccSelectHidePwd = nullptr;
    TButton *btnSelectAccount = nullptr, *btnSendReminder = nullptr;
    TShape *shpAccSelectLogin = nullptr, *shpAccSelectPassword = nullptr;
    TLabel *lblAccSelectNotExists = nullptr, *lblAccSelectWrongPassword = nullptr;
    TLabel *lblAccCreateStoredPwd = nullptr, *lblAccSelectStoredPwd = nullptr;
    TButton* btnBackAccCreateSelect = nullptr;
    // Import.
    TLabel *Label10 = nullptr, *Label12 = nullptr, *Label13 = nullptr;
    TPanel* sbImport = nullptr;
    TCheckBox* chkImportOldDB = nullptr;
    TEdit* edOldDBName = nullptr;
    TButton *btnBrowseOldDB = nullptr, *btnBackImport = nullptr, *btnNextImport = nullptr;
    // Tree build.
    TLabel *Label14 = nullptr, *lblTreeImporting = nullptr;
    TProgressBar* prbBuildTree = nullptr;
    // Too many.
    TPanel* pnlTooManyTop = nullptr;
    TImage* imgWarning = nullptr;
    TLabel *Label15 = nullptr, *Label16 = nullptr;
    TPanel* pnlTreeView = nullptr;
    TCheckTree* tvBookmarks = nullptr;
    TButton *btnBackTooMany = nullptr, *btnNextTooMany = nullptr;
    // Sites.
    TLabel *Label17 = nullptr, *Label18 = nullptr, *lblTimeNeeded = nullptr, *lblSpaceNeeded = nullptr;
    TButton *btnCorrectImports = nullptr, *btnStartNowGetSites = nullptr, *btnRememberSettings = nullptr,
            *btnBackGetSites = nullptr, *btnAddToScheduler = nullptr;
    // Capture.
    TLabel *Label20 = nullptr, *lblRenderInfo = nullptr, *lblGetSitesRemaining = nullptr, *Label22 = nullptr;
    TProgressBar* prbRendering = nullptr;
    TThumbnailBox* PaintBox1 = nullptr;
    TButton *btnPause = nullptr, *btnContinueNextTime = nullptr;
    // Transfer.
    TLabel *Label23 = nullptr, *lblTransferInfo = nullptr;
    TProgressBar* prbTransfer = nullptr;
    // Ready.
    TLabel* lblReady = nullptr;
    TButton *btnClose = nullptr, *btnBackTransfer = nullptr;

private:
    void BuildPages();
    void ApplyTexts();
    void CreateSourceCheckBoxes();
    void DecoratePages();
    void ApplyFont();
    void FitButtonsToCaptions();
    void pcAccountsDrawTab(TPageControl* Control, TCanvas& Canvas, int TabIndex, const TRect& Rect,
                           bool Active);
    void RestoreState();
    void WMPageActivated();
    void FormCloseQuery(bool& CanClose);
    void BuildTreeProgress(int AProgress, const QString& AText);
    void BuildBookmarksTreeView();
    void FreeBookmarksTreeView();
    void UpdateEstimates();
    void StartRendering();
    void StartTransfer();
    void RenderProgress(int AStatus, int AProgress, int ARemains, const QString& AText, const QImage* AImage);
    void RenderComplete(int AStatus);
    void TransferProgress(int AStatus, int AProgress, const QString& AText);
    void TransferComplete(int AStatus);
    void SaveImportTree();
    void CloseUserSession();
    void ShowError(const QString& Text);
    void PostClose();
    void UpdatePasswordBoxes();
    // The password of a tab: what the box holds, else the stored one.
    QString CreatePassword() const;
    QString SelectPassword() const;
    // Runs an account call with the wait window shown and the pages disabled; exceptions are
    // logged and give Error. A second call while one runs is refused (Breaked).
    uint32_t AccountCall(const char* Source, const std::function<uint32_t(const TConvNeedToBreak&)>& Call);
    // Buttons of the pages do nothing while an account call runs.
    void GuardPageButtons(TWinControl* Parent);

    std::unique_ptr<TConvSettings> FSettings;
    QString FWorkFolder;
    QString FOldDBPath;
    std::unique_ptr<TConvWizardEngine> FEngine;
    TConvAccountClient FAccount;
    bool FFirstRun = true;
    bool FPaused = false;
    bool FDeleteDB = false;
    bool FInBuild = false;
    std::vector<TCheckBox*> FSourceBoxes;
    std::map<QTreeWidgetItem*, const void*> FNodeItems;
    QString FStoredCreatePwd; // the create tab's stored (or the manager's) password
    QString FStoredSelectPwd; // the connect tab's stored password
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    TWaitForm* FWait = nullptr;   // the wait window of the account call under way
    bool FCloseAfterCall = false; // closing waits for the call, which is cancelled
    bool FClosing = false;        // no more questions: the window is closing
    bool FExitRequested = false;
    std::chrono::steady_clock::time_point FExitAt;
    std::unique_ptr<QTimer> FExitTimer;
    int FExitTicks = 0;
};

} // namespace Quarnshift
