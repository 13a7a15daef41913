#pragma once
// The online synchronization wizard: creates an account on the online service, keeps the accounts
// known on this computer in the settings, and starts synchronization with the chosen account once
// or continuously through the global automatic synchronizer, which outlives the window.
//
// Accounts live in the settings store under "OnlineSynchro\Accounts\<key>" ("email", "password").
// The password is kept only there (the store's files are the user's own, mode 0600) and only when
// "Remember password" is checked; it is never logged, and a stored password is never put back
// into an edit: editing an account leaves the password box empty, and an empty box keeps the
// stored password. docs/online_sync_wizard.md says how it is kept.
#include "skin/skin_forms.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class IClock;
class TAccountInfo;
class TButton;
class TCheckBox;
class TComboBox;
class TConnectionManager;
class TEdit;
class TLabel;
class TMemo;
class TPageControl;
class TPanel;
class TProgressBar;
class TShape;
class TTabSheet;
class TTimer;

namespace ExchangeForms {
// Asks through the question dialog (TQuestionForm): Caption, the question and the two answers;
// Default (1 or 2) is the default and focused button. Returns QuestionResultOne (1001),
// QuestionResultTwo (1002) or mrCancel when the window is closed otherwise.
int AskQuestion(const QString& Caption, const QString& Question, const QString& One, const QString& Two,
                int Default);
// Tests answer through this (the person in front of the screen is outside the program); null
// shows the dialog again.
void SetQuestionAnswerHandler(std::function<int(const QString& Question)> Handler);
} // namespace ExchangeForms

class TOnlineSynchWizardForm : public TSkinForm {
public:
    // Clock: what the connecting page's timer runs on (null: the system clock).
    explicit TOnlineSynchWizardForm(TSkinStorage* Skin = nullptr, IClock* Clock = nullptr);
    ~TOnlineSynchWizardForm() override;

    // The result code of "addnewaccount" (0 created, $100003 exists, other values failures).
    int CreateNewAccount(const QString& Name, const QString& EMail, const QString& Password, bool SendInfo,
                         int LangIndex);

    void btnNewAccountClick();
    void btnExistingAccountClick();
    void btnLicenseAgreeClick();
    void btnLicenseNotAgreeClick();
    void btnCreateAccountClick();
    void btnNewAccOkClick();
    void btnRetrySendingClick();
    void btnNewAccExistingOkClick();
    void cbxAccountChange();
    void btnAccChangeClick();
    void btnAccAddClick();
    void btnAccDeleteClick();
    void btnSaveChangesClick();
    void chkHideInputClick();
    void chkHideInput2Click();
    void lblForgotPasswordClick();
    void btnAutoSynchClick();
    void btnSynchOnceClick();
    void btnViewLogClick();
    void btnBackClick();
    void btnOkCloseClick();
    // Esc and the window's close; during account creation the request cancels the call first.
    void CloseRequest();

    void ShowPage(TTabSheet* Page);
    TTabSheet* ActivePage() const;
    void ShowSyncStatus(int Status);
    void ApplyLanguageTexts();
    void LoadSettings();
    void SaveSettings();
    void LoadAccounts();
    void ShowEditGroup(bool Visible);

    QString CurrentAccountKey() const { return FCurrentKey; }
    bool AutoSynch() const { return FAutoSynch; }
    const std::vector<std::unique_ptr<TAccountInfo>>& Accounts() const { return FAccounts; }
    // The forgot-password page for an e-mail (the query value percent-encoded).
    static QString ForgotPasswordURL(const QString& EMail);

    // Where a synchronizer started here takes its database connections (null: the program's).
    TConnectionManager* SyncConnectionManager = nullptr;

    void WndProc(TMessage& msg) override;

    // Pages and controls, named as the wizard's pages name them.
    TPageControl* Pages = nullptr;
    TTabSheet *tsFirst, *tsLicense, *tsCreateAccount, *tsNewAccConnecting, *tsNewAccConnectOk, *tsNewAccFail,
        *tsNewAccExisting, *tsExistingAccount, *tsViewLog;
    TLabel* lblWizard;
    TButton *btnNewAccount, *btnExistingAccount;
    TLabel* lblLicense;
    TMemo* mmoLicense;
    TButton *btnLicenseAgree, *btnLicenseNotAgree;
    TLabel *lblFillFields, *lblName, *lblEmail, *lblPassword, *lblSendLanguage;
    TEdit *edName, *edEmail, *edPassword;
    TCheckBox *chkHideInput, *chkSendByMail;
    TComboBox* cbxLanguage;
    TButton *btnCreateAccount, *btnConnectSettings;
    TLabel* lblConnecting;
    TProgressBar* progressConnecting;
    TLabel *lblNewAccConnnectOk, *lblNewAccOkInfo, *lblNewAccOkAttention;
    TButton* btnNewAccOk;
    TLabel* lblNewAccFail;
    TButton *btnRetrySending, *btnConnectSettings2;
    TLabel* lblNewAccExisting;
    TButton* btnNewAccExistingOk;
    TPanel* pnlConnectToAccount;
    TLabel* lblConnectToAccount;
    TComboBox* cbxAccount;
    TButton *btnAccChange, *btnAccAdd, *btnAccDelete;
    TShape* Shape1;
    TLabel *lblEmail2, *lblPassword2, *lblForgotPassword;
    TEdit *edEmail2, *edPassword2;
    TCheckBox *chkHideInput2, *chkRememberPassword;
    TButton* btnSaveChanges;
    TLabel* lblStatus;
    TButton *btnAutoSynch, *btnSynchOnce, *btnViewLog, *btnConnectSettings3, *btnOkClose;
    TLabel* lblLog;
    TMemo* mmoLog;
    TButton* btnBack;
    std::unique_ptr<TTimer> tmrConnecting;

private:
    void tsNewAccConnectingShow();
    void tsNewAccConnectOkShow();
    void tsExistingAccountShow();
    void tmrConnectingTimer();
    void WMCreateAccount();
    void StartEditingNewAccount();
    void FreeAccountObjects();
    TAccountInfo* SelectedAccount() const;
    QString Txt(const QString& Key) const;

    IClock* FClock;
    TTabSheet* FPendingPage = nullptr;
    QString FCurrentKey;
    bool FAutoSynch = false;
    int FLastStatus = 0;
    qint64 FStartTick = 0;
    bool FCancel = false;
    bool FConnecting = false;
    bool FCloseAfterConnect = false;
    bool FFillingList = false;
    std::vector<std::unique_ptr<TAccountInfo>> FAccounts;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
