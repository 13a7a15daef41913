#include "exchange/forms/online_synch_wizard.h"

#include "common/base/check_sum.h"
#include "common/base/logger.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "exchange/forms/exchange_bridge.h"
#include "exchange/forms/exchange_forms_common.h"
#include "exchange/online/auto_synchronizer.h"
#include "exchange/online/online_settings.h"
#include "exchange/online/rmp_client.h"
#include "platform/url_opener.h"
#include "ui/graphic_controls.h"
#include "ui/page_control.h"
#include "ui/question_form.h"
#include "ui/std_controls.h"
#include "ui/timers.h"

#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QUrl>
#include <QUuid>

using namespace ExchangeForms;

namespace {

constexpr int kWizardWidth = 667;
constexpr int kWizardHeight = 506;
constexpr int kAccountExists = 0x100003;
constexpr int kCreateFailed = 2147483647;
constexpr TColor kDarkRed = 0x1515BA;
constexpr TColor kGreen = 0x008800;
const QString kSection = QStringLiteral("OnlineSynch");
const QString kAccounts = QStringLiteral("OnlineSynchro\\Accounts");
const QString kWebHost = QStringLiteral("www.quarnfavorites.com");

// The built-in texts of the language-file keys of section "OnlineSynch".
const std::map<int, QString>& BuiltInTexts() {
    static const std::map<int, QString> texts = {
        {1, "Online Synchronization Assistant"},
        {2, "Create New Account"},
        {3, "Connect to an Existing Account"},
        {4, "License Agreement"},
        {5, "Agree"},
        {6, "Not Agree"},
        {7, "Please fill in the next fields"},
        {8, "Your Name:"},
        {9, "Password:"},
        {10, "Hide input characters"},
        {11, "Send by e-mail information about new releases"},
        {12, "Send letters in language:"},
        {13, "Create Account"},
        {14, "Connection Settings"},
        {15, "Connecting..."},
        {16, "There is no connection to the server"},
        {17, "Retry Sending"},
        {18, "The data exchange was successful"},
        {19,
         "After creating your account the confirmation will be sent to your mailbox %s. After that select "
         "Online Synchronization from menu and select Connect to an Existing Account in assistant window."},
        {20, "Please allow mail from subscription@quarnfavorites.com to reach your inbox. If no confirmation "
             "arrives within two hours, please repeat the registration."},
        {21, "Ok. Thank you! Waiting for a letter!"},
        {22, "Connect to account:"},
        {23, "Change"},
        {24, "Add"},
        {25, "Delete"},
        {26, "Forgot your password?"},
        {27, "Remember password on this computer (the password is stored in clear text)"},
        {28, "Save Changes"},
        {29, "automatic synchronization is turned off"},
        {30, "automatic synchronization is working (last time %s)"},
        {31, "communication establishment and data exchange..."},
        {32, "communication or synchronization error, check the log"},
        {33, "Enable Automatic Synchronization"},
        {34, "View the Synchronization Log"},
        {38, "Synchronize Manually Once"},
        {39, "Ok. Close the Window."},
        {40, "Would you like to create a new account or add an existing?"},
        {41, "Create New"},
        {42, "Add Existing"},
        {43, "Such account already exists. Please check your mailbox."},
        {44, "Disable Automatic Synchronization"},
        {45, "synchronization completed successfully (%s)"},
        {46, "Email:"},
        {47, "(stored - type to replace)"},
        // The privacy policy; a backslash followed by "n" starts a new line (as in a language file).
        {48,
         "Quarn Favorites online synchronization - privacy policy\\n\\n"
         "To keep your favorites in step between your computers, the favorites and search buttons of this "
         "computer are sent to the synchronization server of the Quarn Favorites online service and kept "
         "there under your account. They are used for nothing else and are not given to anyone.\\n\\n"
         "Your e-mail address identifies your account. We write to it only to confirm the account and, "
         "when you ask for it, to tell you about new releases.\\n\\n"
         "You can delete your account and everything kept under it at any time by writing to "
         "support@quarnfavorites.com."},
        // The languages of the service's letters, in the order of their numbers.
        {49, "English"},
        {50, "German (Deutsch)"},
        {51, "French (Français)"},
        {52, "Russian (Русский)"},
    };
    return texts;
}

TLabel* MakeLabel(TWinControl* parent, const QString& caption, int x, int y, int w, int h,
                  bool wrap = false) {
    auto* l = new TLabel(parent);
    l->AutoSize = false;
    l->WordWrap = wrap;
    l->SetBounds(x, y, w, h);
    l->SetCaption(caption);
    return l;
}
TButton* MakeButton(TWinControl* parent, const QString& caption, int x, int y, int w, int h = 30) {
    auto* b = new TButton(parent);
    b->SetBounds(x, y, w, h);
    b->SetCaption(caption);
    return b;
}
TEdit* MakeEdit(TWinControl* parent, int x, int y, int w) {
    auto* e = new TEdit(parent);
    e->SetBounds(x, y, w, 26);
    return e;
}
TCheckBox* MakeCheck(TWinControl* parent, const QString& caption, int x, int y, int w) {
    auto* c = new TCheckBox(parent);
    c->SetBounds(x, y, w, 24);
    c->SetCaption(caption);
    c->SetChecked(true);
    return c;
}
void Bold(TLabel* l) {
    l->Font().SetStyle(fsBold);
}

std::function<int(const QString&)>& AnswerHandler() {
    static std::function<int(const QString&)> h;
    return h;
}

} // namespace

// ---- Question ----------------------------------------------------------------------------------

void ExchangeForms::SetQuestionAnswerHandler(std::function<int(const QString&)> Handler) {
    AnswerHandler() = std::move(Handler);
}

int ExchangeForms::AskQuestion(const QString& Caption, const QString& Question, const QString& One,
                               const QString& Two, int Default) {
    if (AnswerHandler())
        return AnswerHandler()(Question);
    TQuestionForm q;
    q.SetCaption(Caption);
    q.lblQuestion->SetCaption(Question);
    q.btnOne->SetCaption(One);
    q.btnTwo->SetCaption(Two);
    q.FitButtonsToCaptions();
    TButton* def = Default == 1 ? q.btnOne : q.btnTwo;
    def->SetDefault(true);
    // The default answer takes the focus once the window is up: shown before ShowModal, the
    // window would not be modal and the wizard behind it would go on taking input.
    QTimer::singleShot(0, def->Widget(), [def] { def->SetFocus(); });
    return q.ShowModal();
}

// ---- The wizard --------------------------------------------------------------------------------

QString TOnlineSynchWizardForm::Txt(const QString& Key) const {
    const int k = Key.toInt();
    const auto it = BuiltInTexts().find(k);
    return Text(kSection, k, it == BuiltInTexts().end() ? QString() : it->second);
}

TOnlineSynchWizardForm::TOnlineSynchWizardForm(TSkinStorage* SkinStorage, IClock* Clock) : FClock(Clock) {
    // The size first: a dialog border keeps the size the form has when it is set.
    SetBounds(0, 0, kWizardWidth, kWizardHeight);
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    KeyPreview = true;
    ApplyFormSkin(*this, SkinStorage ? SkinStorage : Skin());

    Pages = new TPageControl(this);
    Pages->SetBounds(0, 0, kWizardWidth, kWizardHeight);
    for (TTabSheet** sheet : {&tsFirst, &tsLicense, &tsCreateAccount, &tsNewAccConnecting, &tsNewAccConnectOk,
                              &tsNewAccFail, &tsNewAccExisting, &tsExistingAccount, &tsViewLog}) {
        *sheet = new TTabSheet(Pages);
        (*sheet)->SetTabVisible(false);
    }
    const auto& t = BuiltInTexts();
    const int bx = (kWizardWidth - 360) / 2;

    // First page.
    lblWizard = MakeLabel(tsFirst, t.at(1), 20, 120, kWizardWidth - 40, 30);
    lblWizard->Alignment = taCenter;
    lblWizard->Font().SetSize(14);
    Bold(lblWizard);
    btnNewAccount = MakeButton(tsFirst, t.at(2), bx, 200, 360, 40);
    btnNewAccount->SetDefault(true);
    btnExistingAccount = MakeButton(tsFirst, t.at(3), bx, 256, 360, 40);

    // License.
    lblLicense = MakeLabel(tsLicense, t.at(4), 24, 20, 400, 24);
    Bold(lblLicense);
    mmoLicense = new TMemo(tsLicense);
    mmoLicense->SetBounds(24, 52, kWizardWidth - 48, 360);
    mmoLicense->SetReadOnly(true);
    mmoLicense->SetWordWrap(true);
    mmoLicense->SetText(QString(t.at(48)).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
    btnLicenseAgree = MakeButton(tsLicense, t.at(5), kWizardWidth - 264, 436, 116);
    btnLicenseAgree->SetDefault(true);
    btnLicenseNotAgree = MakeButton(tsLicense, t.at(6), kWizardWidth - 140, 436, 116);

    // Create account.
    lblFillFields = MakeLabel(tsCreateAccount, t.at(7), 24, 20, 500, 24);
    Bold(lblFillFields);
    lblName = MakeLabel(tsCreateAccount, t.at(8), 24, 72, 180, 24);
    edName = MakeEdit(tsCreateAccount, 210, 68, 300);
    lblEmail = MakeLabel(tsCreateAccount, t.at(46), 24, 112, 180, 24);
    edEmail = MakeEdit(tsCreateAccount, 210, 108, 300);
    lblPassword = MakeLabel(tsCreateAccount, t.at(9), 24, 152, 180, 24);
    edPassword = MakeEdit(tsCreateAccount, 210, 148, 300);
    edPassword->SetPasswordChar(u'*');
    chkHideInput = MakeCheck(tsCreateAccount, t.at(10), 210, 182, 400);
    chkSendByMail = MakeCheck(tsCreateAccount, t.at(11), 24, 232, 600);
    lblSendLanguage = MakeLabel(tsCreateAccount, t.at(12), 24, 272, 180, 24);
    cbxLanguage = new TComboBox(tsCreateAccount);
    cbxLanguage->SetBounds(210, 268, 300, 26);
    cbxLanguage->SetStyle(csDropDownList);
    cbxLanguage->SetItems({t.at(49), t.at(50), t.at(51), t.at(52)});
    cbxLanguage->SetItemIndex(0);
    btnCreateAccount = MakeButton(tsCreateAccount, t.at(13), kWizardWidth - 224, 436, 200);
    btnCreateAccount->SetDefault(true);
    btnCreateAccount->Font().SetStyle(fsBold);
    btnConnectSettings = MakeButton(tsCreateAccount, t.at(14), 24, 436, 200);
    btnConnectSettings->Hide();

    // Connecting.
    lblConnecting = MakeLabel(tsNewAccConnecting, t.at(15), 24, 200, kWizardWidth - 48, 24);
    progressConnecting = new TProgressBar(tsNewAccConnecting);
    progressConnecting->SetBounds(24, 232, kWizardWidth - 48, 20);
    progressConnecting->SetRange(0, 100);

    // Created.
    lblNewAccConnnectOk = MakeLabel(tsNewAccConnectOk, t.at(18), 24, 40, kWizardWidth - 48, 24);
    Bold(lblNewAccConnnectOk);
    lblNewAccOkInfo = MakeLabel(tsNewAccConnectOk, QString(), 24, 84, kWizardWidth - 48, 90, true);
    lblNewAccOkAttention = MakeLabel(tsNewAccConnectOk, t.at(20), 24, 190, kWizardWidth - 48, 90, true);
    Bold(lblNewAccOkAttention);
    btnNewAccOk = MakeButton(tsNewAccConnectOk, t.at(21), kWizardWidth - 344, 436, 320);
    btnNewAccOk->SetDefault(true);

    // Failed, exists.
    lblNewAccFail = MakeLabel(tsNewAccFail, t.at(16), 24, 200, kWizardWidth - 48, 24);
    Bold(lblNewAccFail);
    btnRetrySending = MakeButton(tsNewAccFail, t.at(17), kWizardWidth - 224, 436, 200);
    btnRetrySending->SetDefault(true);
    btnConnectSettings2 = MakeButton(tsNewAccFail, t.at(14), 24, 436, 200);
    btnConnectSettings2->Hide();
    lblNewAccExisting = MakeLabel(tsNewAccExisting, t.at(43), 24, 200, kWizardWidth - 48, 24);
    Bold(lblNewAccExisting);
    btnNewAccExistingOk =
        MakeButton(tsNewAccExisting, GlobalText(QStringLiteral("Strings"), 1), kWizardWidth - 144, 436, 120);
    btnNewAccExistingOk->SetDefault(true);

    // Accounts.
    pnlConnectToAccount = new TPanel(tsExistingAccount);
    pnlConnectToAccount->BevelOuter = bvNone;
    pnlConnectToAccount->SetBounds(24, 16, kWizardWidth - 48, 40);
    lblConnectToAccount = MakeLabel(pnlConnectToAccount, t.at(22), 0, 10, 160, 24);
    cbxAccount = new TComboBox(pnlConnectToAccount);
    cbxAccount->SetBounds(164, 6, 210, 26);
    cbxAccount->SetStyle(csDropDownList);
    btnAccChange = MakeButton(pnlConnectToAccount, t.at(23), 384, 4, 72);
    btnAccAdd = MakeButton(pnlConnectToAccount, t.at(24), 460, 4, 72);
    btnAccDelete = MakeButton(pnlConnectToAccount, t.at(25), 536, 4, 80);
    Shape1 = new TShape(tsExistingAccount);
    Shape1->SetBounds(24, 64, kWizardWidth - 48, 170);
    Shape1->Brush.Style = bsClear;
    Shape1->Pen.Color = 0xD3CBC4;
    lblEmail2 = MakeLabel(tsExistingAccount, t.at(46), 40, 80, 120, 24);
    edEmail2 = MakeEdit(tsExistingAccount, 164, 76, 300);
    lblPassword2 = MakeLabel(tsExistingAccount, t.at(9), 40, 116, 120, 24);
    edPassword2 = MakeEdit(tsExistingAccount, 164, 112, 300);
    edPassword2->SetPasswordChar(u'*');
    lblForgotPassword = MakeLabel(tsExistingAccount, t.at(26), 474, 116, 160, 24);
    lblForgotPassword->Font().SetColor(clBlue);
    lblForgotPassword->Font().SetStyle(fsUnderline);
    lblForgotPassword->Cursor = crHandPoint;
    chkHideInput2 = MakeCheck(tsExistingAccount, t.at(10), 164, 144, 300);
    chkRememberPassword = MakeCheck(tsExistingAccount, t.at(27), 40, 172, kWizardWidth - 96);
    btnSaveChanges = MakeButton(tsExistingAccount, t.at(28), 40, 198, 160, 28);
    lblStatus = MakeLabel(tsExistingAccount, QString(), 24, 250, kWizardWidth - 48, 24);
    Bold(lblStatus);
    btnAutoSynch = MakeButton(tsExistingAccount, t.at(33), 24, 284, 340, 34);
    btnAutoSynch->Font().SetStyle(fsBold);
    btnSynchOnce = MakeButton(tsExistingAccount, t.at(38), 24, 326, 340, 34);
    btnSynchOnce->Font().SetStyle(fsBold);
    btnViewLog = MakeButton(tsExistingAccount, t.at(34), 24, 368, 340, 30);
    btnConnectSettings3 = MakeButton(tsExistingAccount, t.at(14), 384, 368, 200);
    btnConnectSettings3->Hide();
    btnOkClose = MakeButton(tsExistingAccount, t.at(39), kWizardWidth - 244, 436, 220);
    btnOkClose->SetDefault(true);

    // Log.
    lblLog = MakeLabel(tsViewLog, QStringLiteral("Log"), 24, 16, 200, 24);
    Bold(lblLog);
    mmoLog = new TMemo(tsViewLog);
    mmoLog->SetBounds(24, 48, kWizardWidth - 48, 370);
    mmoLog->SetReadOnly(true);
    mmoLog->SetWordWrap(false);
    btnBack = MakeButton(tsViewLog, QStringLiteral("< Back"), kWizardWidth - 144, 436, 120);

    tmrConnecting = std::make_unique<TTimer>(FClock);
    tmrConnecting->SetInterval(250);
    tmrConnecting->SetEnabled(false);
    tmrConnecting->OnTimer = [this](TTimer*) { tmrConnectingTimer(); };

    // Handlers.
    btnNewAccount->OnClick = [this](TControl*) { btnNewAccountClick(); };
    btnExistingAccount->OnClick = [this](TControl*) { btnExistingAccountClick(); };
    btnLicenseAgree->OnClick = [this](TControl*) { btnLicenseAgreeClick(); };
    btnLicenseNotAgree->OnClick = [this](TControl*) { btnLicenseNotAgreeClick(); };
    btnCreateAccount->OnClick = [this](TControl*) { btnCreateAccountClick(); };
    btnNewAccOk->OnClick = [this](TControl*) { btnNewAccOkClick(); };
    btnRetrySending->OnClick = [this](TControl*) { btnRetrySendingClick(); };
    btnNewAccExistingOk->OnClick = [this](TControl*) { btnNewAccExistingOkClick(); };
    cbxAccount->OnChange = [this](TControl*) { cbxAccountChange(); };
    btnAccChange->OnClick = [this](TControl*) { btnAccChangeClick(); };
    btnAccAdd->OnClick = [this](TControl*) { btnAccAddClick(); };
    btnAccDelete->OnClick = [this](TControl*) { btnAccDeleteClick(); };
    btnSaveChanges->OnClick = [this](TControl*) { btnSaveChangesClick(); };
    chkHideInput->OnClick = [this](TControl*) { chkHideInputClick(); };
    chkHideInput2->OnClick = [this](TControl*) { chkHideInput2Click(); };
    lblForgotPassword->OnClick = [this](TControl*) { lblForgotPasswordClick(); };
    btnAutoSynch->OnClick = [this](TControl*) { btnAutoSynchClick(); };
    btnSynchOnce->OnClick = [this](TControl*) { btnSynchOnceClick(); };
    btnViewLog->OnClick = [this](TControl*) { btnViewLogClick(); };
    btnBack->OnClick = [this](TControl*) { btnBackClick(); };
    btnOkClose->OnClick = [this](TControl*) { btnOkCloseClick(); };
    OnKeyDown = [this](TWinControl*, WORD& key, TShiftState) {
        if (key == VK_ESCAPE) {
            key = 0;
            CloseRequest();
        }
    };

    // FormCreate.
    ApplyLanguageTexts();
    LoadSettings();
    FPendingPage = nullptr;
    LoadAccounts();
    ShowPage(FAccounts.empty() ? tsFirst : tsExistingAccount);
}

TOnlineSynchWizardForm::~TOnlineSynchWizardForm() {
    if (TAutoOnlineSynchronizer* s = AutoOnlineSynchronizer(); s && s->OwnerWindow == Handle())
        s->OwnerWindow = 0;
    tmrConnecting.reset();
    FreeAccountObjects();
}

void TOnlineSynchWizardForm::ApplyLanguageTexts() {
    SetCaption(Txt("1"));
    lblWizard->SetCaption(Txt("1"));
    const std::vector<std::pair<TControl*, int>> captions = {
        {btnNewAccount, 2},
        {btnExistingAccount, 3},
        {lblLicense, 4},
        {btnLicenseAgree, 5},
        {btnLicenseNotAgree, 6},
        {lblFillFields, 7},
        {lblName, 8},
        {lblPassword, 9},
        {lblPassword2, 9},
        {chkHideInput, 10},
        {chkHideInput2, 10},
        {chkSendByMail, 11},
        {lblSendLanguage, 12},
        {btnCreateAccount, 13},
        {btnConnectSettings, 14},
        {btnConnectSettings2, 14},
        {btnConnectSettings3, 14},
        {lblConnecting, 15},
        {lblNewAccFail, 16},
        {btnRetrySending, 17},
        {lblNewAccConnnectOk, 18},
        {lblNewAccOkAttention, 20},
        {btnNewAccOk, 21},
        {lblConnectToAccount, 22},
        {btnAccChange, 23},
        {btnAccAdd, 24},
        {btnAccDelete, 25},
        {lblForgotPassword, 26},
        {chkRememberPassword, 27},
        {btnSaveChanges, 28},
        {btnViewLog, 34},
        {btnSynchOnce, 38},
        {btnOkClose, 39},
        {lblNewAccExisting, 43},
        {lblEmail, 46},
        {lblEmail2, 46},
    };
    for (const auto& [control, key] : captions) {
        const QString text = Txt(QString::number(key));
        if (auto* l = dynamic_cast<TLabel*>(control))
            l->SetCaption(text);
        else if (auto* b = dynamic_cast<TButton*>(control))
            b->SetCaption(text);
        else if (auto* c = dynamic_cast<TCheckBox*>(control))
            c->SetCaption(text);
    }
    btnNewAccExistingOk->SetCaption(GlobalText(QStringLiteral("Strings"), 1));
    btnBack->SetCaption(Text("Strings", 13, QStringLiteral("< Back")));
    lblLog->SetCaption(Text("Strings", 22, QStringLiteral("Log")));
    btnAutoSynch->SetCaption(Txt(FAutoSynch ? "44" : "33"));
    mmoLicense->SetText(Txt("48").replace(QStringLiteral("\\n"), QStringLiteral("\n")));
    const int language = cbxLanguage->ItemIndex();
    cbxLanguage->SetItems({Txt("49"), Txt("50"), Txt("51"), Txt("52")});
    cbxLanguage->SetItemIndex(language);
    if (edPassword2->Edit() && !edPassword2->Edit()->placeholderText().isEmpty())
        edPassword2->Edit()->setPlaceholderText(Txt("47"));
}

void TOnlineSynchWizardForm::LoadSettings() {
    TAbstractOptionsManager* o = Options();
    auto readBool = [&](const char* key, bool def) {
        return o ? o->ReadBoolean(QStringLiteral("OnlineSynchro\\") + key, def) : def;
    };
    chkHideInput->SetChecked(readBool("HideInput1", true));
    chkHideInput2->SetChecked(readBool("HideInput2", true));
    chkSendByMail->SetChecked(readBool("SendEmails", true));
    chkRememberPassword->SetChecked(readBool("RememberPassword", true));
    chkHideInputClick();
    chkHideInput2Click();
    const int lang = o ? o->ReadInteger(QStringLiteral("OnlineSynchro\\EmailLang"), 0) : 0;
    cbxLanguage->SetItemIndex(lang >= 0 && lang < 4 ? lang : 0);
    FCurrentKey =
        o ? o->ReadWideString(QStringLiteral("OnlineSynchro\\DefaultAccount"), QString()) : QString();
    FAutoSynch = readBool("AutoSynch", false);
    if (FAutoSynch) {
        btnAutoSynch->SetCaption(Txt("44"));
        if (TAutoOnlineSynchronizer* s = AutoOnlineSynchronizer()) {
            ShowSyncStatus(s->Status());
            s->OwnerWindow = Handle();
        } else {
            ShowSyncStatus(3);
        }
    } else {
        btnAutoSynch->SetCaption(Txt("33"));
        ShowSyncStatus(0);
    }
}

void TOnlineSynchWizardForm::SaveSettings() {
    TAbstractOptionsManager* o = Options();
    if (!o)
        return;
    o->WriteBoolean(QStringLiteral("OnlineSynchro\\HideInput1"), chkHideInput->Checked());
    o->WriteBoolean(QStringLiteral("OnlineSynchro\\HideInput2"), chkHideInput2->Checked());
    o->WriteBoolean(QStringLiteral("OnlineSynchro\\SendEmails"), chkSendByMail->Checked());
    o->WriteBoolean(QStringLiteral("OnlineSynchro\\RememberPassword"), chkRememberPassword->Checked());
    o->WriteInteger(QStringLiteral("OnlineSynchro\\EmailLang"), cbxLanguage->ItemIndex());
    o->WriteWideString(QStringLiteral("OnlineSynchro\\DefaultAccount"), FCurrentKey);
    o->WriteBoolean(QStringLiteral("OnlineSynchro\\AutoSynch"), FAutoSynch);
}

void TOnlineSynchWizardForm::FreeAccountObjects() {
    FAccounts.clear();
}

void TOnlineSynchWizardForm::LoadAccounts() {
    // Filling the list must not make its entries the current account one by one.
    const bool filling = FFillingList;
    FFillingList = true;
    struct TRestore {
        bool& Flag;
        bool Value;
        ~TRestore() { Flag = Value; }
    } restore{FFillingList, filling};
    FreeAccountObjects();
    cbxAccount->SetItems({});
    TAbstractOptionsManager* o = Options();
    if (!o)
        return;
    int select = -1;
    for (const QString& key : o->GetKeyNames(kAccounts)) {
        const QString base = kAccounts + "\\" + key + "\\";
        const QString email = o->ReadWideString(base + "email", QString());
        if (email.isEmpty())
            continue;
        auto info = std::make_unique<TAccountInfo>();
        info->Key = key;
        info->EMail = email;
        info->Password = o->ReadWideString(base + "password", QString());
        if (key.compare(FCurrentKey, Qt::CaseInsensitive) == 0)
            select = int(FAccounts.size());
        cbxAccount->AddItem(email);
        FAccounts.push_back(std::move(info));
    }
    cbxAccount->SetItemIndex(select);
}

TAccountInfo* TOnlineSynchWizardForm::SelectedAccount() const {
    const int i = cbxAccount->ItemIndex();
    return i >= 0 && i < int(FAccounts.size()) ? FAccounts[size_t(i)].get() : nullptr;
}

void TOnlineSynchWizardForm::ShowEditGroup(bool Visible) {
    for (TControl* c : std::initializer_list<TControl*>{Shape1, lblEmail2, edEmail2, lblPassword2,
                                                        edPassword2, lblForgotPassword, chkHideInput2,
                                                        chkRememberPassword, btnSaveChanges})
        c->SetVisible(Visible);
}

void TOnlineSynchWizardForm::ShowPage(TTabSheet* Page) {
    Pages->SetActivePage(Page);
    if (Page == tsNewAccConnecting)
        tsNewAccConnectingShow();
    else if (Page == tsNewAccConnectOk)
        tsNewAccConnectOkShow();
    else if (Page == tsExistingAccount)
        tsExistingAccountShow();
}

TTabSheet* TOnlineSynchWizardForm::ActivePage() const {
    return Pages->ActivePage();
}

void TOnlineSynchWizardForm::btnNewAccountClick() {
    FPendingPage = tsCreateAccount;
    ShowPage(tsLicense);
}

void TOnlineSynchWizardForm::btnExistingAccountClick() {
    FPendingPage = tsExistingAccount;
    ShowPage(tsLicense);
}

void TOnlineSynchWizardForm::btnLicenseAgreeClick() {
    if (FPendingPage)
        ShowPage(FPendingPage);
}

void TOnlineSynchWizardForm::btnLicenseNotAgreeClick() {
    CloseRequest();
}

void TOnlineSynchWizardForm::btnCreateAccountClick() {
    SaveSettings();
    ShowPage(tsNewAccConnecting);
}

void TOnlineSynchWizardForm::tsNewAccConnectingShow() {
    // The account is created once the connecting page is on the screen.
    std::weak_ptr<bool> alive = FAlive;
    QMetaObject::invokeMethod(
        Widget(),
        [this, alive] {
            if (!alive.expired())
                WMCreateAccount();
        },
        Qt::QueuedConnection);
}

void TOnlineSynchWizardForm::WMCreateAccount() {
    if (FConnecting)
        return;
    FConnecting = true;
    ProcessMessages();
    FStartTick = tmrConnecting->Clock().NowMs();
    progressConnecting->SetPosition(0);
    tmrConnecting->SetEnabled(true);
    ProcessMessages();
    const int result = CreateNewAccount(edName->Text(), edEmail->Text(), edPassword->Text(),
                                        chkSendByMail->Checked(), cbxLanguage->ItemIndex());
    tmrConnecting->SetEnabled(false);
    FConnecting = false;
    if (FCloseAfterConnect) {
        CloseRequest();
        return;
    }
    if (result == 0) {
        lblNewAccOkInfo->SetCaption(FillTemplate(Txt("19"), {edEmail->Text()}));
        ShowPage(tsNewAccConnectOk);
    } else if (result == kAccountExists) {
        ShowPage(tsNewAccExisting);
    } else {
        ShowPage(tsNewAccFail);
    }
}

void TOnlineSynchWizardForm::tmrConnectingTimer() {
    const qint64 elapsed = tmrConnecting->Clock().NowMs() - FStartTick;
    if (elapsed <= 30000) {
        progressConnecting->SetPosition(int(elapsed * 100 / 30000));
    } else {
        progressConnecting->SetPosition(100);
        tmrConnecting->SetEnabled(false);
    }
}

int TOnlineSynchWizardForm::CreateNewAccount(const QString& Name, const QString& EMail,
                                             const QString& Password, bool SendInfo, int LangIndex) {
    try {
        TOnlineSyncSettings settings;
        if (Options())
            settings = ApplyOnlineSyncSettings(*Options());
        TRMPSingleMessageClient client(settings.Host, settings.Port);
        TRMPStorage body;
        TSkinElement* r = body.EnsureRoot();
        r->WriteWideStringProperty(RMPField::UserName, Name, true);
        r->WriteWideStringProperty(RMPField::Login, EMail, true);
        r->WriteInt64Property(RMPField::Passwd, int64_t(WideStringCRC64(Password)), true);
        r->WriteWideStringProperty(RMPField::PasswdStr, Password, true);
        r->WriteBooleanProperty(QStringLiteral("SendInfo"), SendInfo, true);
        r->WriteIntegerProperty(QStringLiteral("InfoLang"), LangIndex, true);
        std::weak_ptr<bool> alive = FAlive;
        std::unique_ptr<TRMPStorage> reply;
        return client.SendCommand(
            QStringLiteral("addnewaccount"), &body,
            [this, alive](void*) {
                ProcessMessages();
                return alive.expired() || FCancel;
            },
            nullptr, reply);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TOnlineSynchWizardForm.CreateNewAccount"), e);
    } catch (...) {
        ErrorLog(QStringLiteral("TOnlineSynchWizardForm.CreateNewAccount"), QStringLiteral("Unknown error"));
    }
    return kCreateFailed;
}

void TOnlineSynchWizardForm::tsNewAccConnectOkShow() {
    FCurrentKey = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    if (TAbstractOptionsManager* o = Options()) {
        const QString base = kAccounts + "\\" + FCurrentKey + "\\";
        o->WriteWideString(base + "email", edEmail->Text());
        // Kept only when the user lets the password be remembered.
        o->WriteWideString(base + "password",
                           chkRememberPassword->Checked() ? edPassword->Text() : QString());
    }
    SaveSettings();
    LoadAccounts();
    ShowEditGroup(false);
    for (TControl* c : std::initializer_list<TControl*>{btnAccChange, btnAccAdd, btnAccDelete, cbxAccount})
        c->SetEnabled(true);
}

void TOnlineSynchWizardForm::btnNewAccOkClick() {
    ShowPage(tsExistingAccount);
}

void TOnlineSynchWizardForm::btnRetrySendingClick() {
    ShowPage(tsNewAccConnecting);
}

void TOnlineSynchWizardForm::btnNewAccExistingOkClick() {
    CloseRequest();
}

void TOnlineSynchWizardForm::StartEditingNewAccount() {
    for (TControl* c : std::initializer_list<TControl*>{btnAccChange, btnAccAdd, btnAccDelete, cbxAccount})
        c->SetEnabled(false);
    FCurrentKey = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    edEmail2->SetText(QString());
    edPassword2->SetText(QString());
    edPassword2->Edit()->setPlaceholderText(QString());
    ShowEditGroup(true);
}

void TOnlineSynchWizardForm::tsExistingAccountShow() {
    LoadAccounts();
    if (FAccounts.empty()) {
        StartEditingNewAccount();
    } else {
        ShowEditGroup(false);
        for (TControl* c :
             std::initializer_list<TControl*>{btnAccChange, btnAccAdd, btnAccDelete, cbxAccount})
            c->SetEnabled(true);
    }
}

void TOnlineSynchWizardForm::cbxAccountChange() {
    if (FFillingList)
        return;
    TAccountInfo* a = SelectedAccount();
    FCurrentKey = a ? a->Key : QString();
}

void TOnlineSynchWizardForm::btnAccChangeClick() {
    TAccountInfo* a = SelectedAccount();
    if (!a)
        return;
    for (TControl* c : std::initializer_list<TControl*>{btnAccChange, btnAccAdd, btnAccDelete, cbxAccount})
        c->SetEnabled(false);
    FCurrentKey = a->Key;
    edEmail2->SetText(a->EMail);
    // A stored password is never shown: the box stays empty and keeps it unless a new one is typed.
    edPassword2->SetText(QString());
    edPassword2->Edit()->setPlaceholderText(a->Password.isEmpty() ? QString() : Txt("47"));
    ShowEditGroup(true);
}

void TOnlineSynchWizardForm::btnAccAddClick() {
    const int answer =
        ExchangeForms::AskQuestion(QStringLiteral("Quarn Favorites"), Txt("40"), Txt("41"), Txt("42"), 2);
    if (answer == QuestionResultOne)
        ShowPage(tsCreateAccount);
    else if (answer == QuestionResultTwo)
        StartEditingNewAccount();
}

void TOnlineSynchWizardForm::btnSaveChangesClick() {
    if (TAbstractOptionsManager* o = Options()) {
        const QString base = kAccounts + "\\" + FCurrentKey + "\\";
        QString password = edPassword2->Text();
        if (password.isEmpty())
            password = o->ReadWideString(base + "password", QString()); // the stored one stays
        o->WriteWideString(base + "email", edEmail2->Text());
        o->WriteWideString(base + "password", chkRememberPassword->Checked() ? password : QString());
    }
    edPassword2->SetText(QString());
    LoadAccounts();
    ShowEditGroup(false);
    for (TControl* c : std::initializer_list<TControl*>{btnAccChange, btnAccAdd, btnAccDelete, cbxAccount})
        c->SetEnabled(true);
}

void TOnlineSynchWizardForm::btnAccDeleteClick() {
    const int i = cbxAccount->ItemIndex();
    TAccountInfo* a = SelectedAccount();
    if (!a)
        return;
    if (TAbstractOptionsManager* o = Options())
        o->DeleteNode(kAccounts + "\\" + a->Key);
    FAccounts.erase(FAccounts.begin() + i);
    QStringList items = cbxAccount->Items();
    items.removeAt(i);
    const int next = FAccounts.empty() ? -1 : std::min(i, int(FAccounts.size()) - 1);
    FFillingList = true;
    cbxAccount->SetItems(items);
    cbxAccount->SetItemIndex(next);
    FFillingList = false;
    FCurrentKey = next >= 0 ? FAccounts[size_t(next)]->Key : QString();
}

void TOnlineSynchWizardForm::chkHideInputClick() {
    edPassword->SetPasswordChar(chkHideInput->Checked() ? QChar(u'*') : QChar());
}

void TOnlineSynchWizardForm::chkHideInput2Click() {
    edPassword2->SetPasswordChar(chkHideInput2->Checked() ? QChar(u'*') : QChar());
}

QString TOnlineSynchWizardForm::ForgotPasswordURL(const QString& EMail) {
    QString host = kWebHost;
    if (Options())
        host = Options()->ReadWideString(QStringLiteral("OnlineSynchro\\WebHost"), kWebHost).trimmed();
    return QStringLiteral("https://%1/forgotpassword.php?email=%2")
        .arg(host, QString::fromLatin1(QUrl::toPercentEncoding(EMail)));
}

void TOnlineSynchWizardForm::lblForgotPasswordClick() {
    if (!edEmail2->Text().isEmpty())
        OpenURL(ForgotPasswordURL(edEmail2->Text()));
}

void TOnlineSynchWizardForm::btnAutoSynchClick() {
    FAutoSynch = !FAutoSynch;
    btnAutoSynch->SetCaption(Txt(FAutoSynch ? "44" : "33"));
}

void TOnlineSynchWizardForm::btnSynchOnceClick() {
    TAccountInfo* a = SelectedAccount();
    if (!a || a->EMail.isEmpty())
        return;
    TAutoOnlineSynchronizer* s = AutoOnlineSynchronizer();
    if (s) {
        s->Stop();
    } else {
        SetAutoOnlineSynchronizer(std::make_unique<TAutoOnlineSynchronizer>());
        s = AutoOnlineSynchronizer();
        s->RenderDocument = [](const TGUID& id) { ExchangeBridge::RequestDocumentCapture(id); };
    }
    TOnlineSyncSettings settings;
    if (Options())
        settings = ApplyOnlineSyncSettings(*Options());
    s->SetServerHost(settings.Host);
    s->SetServerPort(settings.Port);
    s->SetLogin(a->EMail);
    s->SetPassword(a->Password);
    s->Manager().ClientGUID = settings.ClientGUID;
    s->Manager().Security = settings.Security();
    s->Manager().ConnectionManager = SyncConnectionManager;
    s->OwnerWindow = Handle();
    s->Start(true, !FAutoSynch, true);
    // The start posts its own status when a run began; a refused start has set its status already.
    ShowSyncStatus(s->Status());
}

void TOnlineSynchWizardForm::btnViewLogClick() {
    const QString path = GlobalLogger() ? GlobalLogger()->ErrorLogFileName() : QString();
    QFile f(path);
    if (!path.isEmpty() && f.open(QIODevice::ReadOnly)) {
        const QByteArray b = f.readAll();
        const bool utf16 = b.startsWith("\xFF\xFE");
        mmoLog->SetText(utf16 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2),
                                                   (b.size() - 2) / 2)
                              : QString::fromUtf8(b));
    } else {
        mmoLog->SetText(QString());
    }
    ShowPage(tsViewLog);
}

void TOnlineSynchWizardForm::btnBackClick() {
    ShowPage(tsExistingAccount);
}

void TOnlineSynchWizardForm::btnOkCloseClick() {
    SaveSettings();
    if (Modal())
        SetModalResult(mrOk);
    else
        Hide();
}

void TOnlineSynchWizardForm::CloseRequest() {
    if (FConnecting) {
        // The call under way is cancelled first; the window closes once it has returned.
        FCancel = true;
        FCloseAfterConnect = true;
        return;
    }
    if (Modal())
        SetModalResult(mrCancel);
    else
        Hide();
}

void TOnlineSynchWizardForm::ShowSyncStatus(int Status) {
    FLastStatus = Status;
    const QString word = Text("Strings", 16, QStringLiteral("Status"));
    auto when = [](TDateTime t) {
        return t == 0 ? QStringLiteral(" - ")
                      : QLocale().toString(QDateTimeFromDateTime(t, Qt::LocalTime), QLocale::ShortFormat);
    };
    TAutoOnlineSynchronizer* s = AutoOnlineSynchronizer();
    QString text;
    TColor color = lblStatus->Font().Color();
    switch (Status) {
    case 0:
        text = Txt("29");
        color = kDarkRed;
        break;
    case 1:
        text = Txt("31");
        color = kGreen;
        break;
    case 2:
        if (s) {
            text = FillTemplate(Txt("30"), {when(s->LastTime())});
            color = kGreen;
        } else {
            text = Txt("32");
            color = kDarkRed;
        }
        break;
    case 3:
        text = Txt("32");
        color = kDarkRed;
        break;
    case 4:
        text = FillTemplate(Txt("45"), {when(s ? s->LastTime() : 0)});
        color = kGreen;
        break;
    default:
        break;
    }
    lblStatus->Font().SetColor(color);
    lblStatus->SetCaption(word + ": " + text);
}

void TOnlineSynchWizardForm::WndProc(TMessage& msg) {
    if (msg.Msg == OnlineSynchProgressMessage()) {
        ShowSyncStatus(int(msg.LParam));
        msg.Result = 1;
        return;
    }
    if (LanguageChangedMessage != 0 && msg.Msg == LanguageChangedMessage) {
        ApplyLanguageTexts();
        ShowSyncStatus(FLastStatus);
        btnAutoSynch->SetCaption(Txt(FAutoSynch ? "44" : "33"));
        msg.Result = 1;
        return;
    }
    if (msg.Msg == WM_CLOSE) {
        CloseRequest();
        return;
    }
    TSkinForm::WndProc(msg);
}
