// The online synchronization wizard against the loopback synchronization server: creating an
// account, keeping it (and its password) in the settings, the accounts list, the status line and a
// one-shot synchronization started from the wizard.
#include "../online/sync_test_server.h"
#include "../online/test_ca.h"
#include "exchange/forms/online_synch_wizard.h"
#include "exchange/online/auto_synchronizer.h"
#include "exchange/online/online_messenger.h"
#include "exchange/online/replication_thread.h"
#include "forms_test_support.h"
#include "platform/url_opener.h"
#include "support/wait_for.h"
#include "ui/graphic_controls.h"
#include "ui/page_control.h"
#include "ui/question_form.h"
#include "ui/std_controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using namespace formstest;

namespace {

const QString kPassword = "Wizard-Passw0rd!";

class OnlineSynchWizardTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        options.WriteWideString("OnlineSynchro\\ServerHost", Server->Host());
        options.WriteInteger("OnlineSynchro\\ServerPort", Server->Port());
        options.WriteWideString("OnlineSynchro\\ServerCAFile", CAFile);
        options.WriteGUID("OnlineSynchro\\ClientGUID", ClientGUID());
    }
    void TearDown() override {
        FreeAutoOnlineSynchronizer();
        EXPECT_TRUE(TReplicationThread::WaitForAllThreads(20000));
        SetRMPTransportSecurity({});
        ExchangeForms::SetQuestionAnswerHandler(nullptr);
        FormsTest::TearDown();
    }
    static TGUID ClientGUID() { return TGUID::FromString("{6F1C3A52-8E0D-4B7A-9C21-5D4E3F2A1B90}"); }
    void AddAccount(const QString& key, const QString& email, const QString& password) {
        options.WriteWideString("OnlineSynchro\\Accounts\\" + key + "\\email", email);
        options.WriteWideString("OnlineSynchro\\Accounts\\" + key + "\\password", password);
    }
    std::unique_ptr<TOnlineSynchWizardForm> Open() {
        auto w = std::make_unique<TOnlineSynchWizardForm>();
        w->SyncConnectionManager = &manager;
        return w;
    }
    // Fills the create page and sends; returns the page the wizard ends on.
    TTabSheet* Create(TOnlineSynchWizardForm& w, const QString& email) {
        w.edName->SetText("Wizard User");
        w.edEmail->SetText(email);
        w.edPassword->SetText(kPassword);
        w.btnCreateAccountClick();
        EXPECT_EQ(w.ActivePage(), w.tsNewAccConnecting);
        EXPECT_TRUE(
            WaitFor([&] { return w.ActivePage() != w.tsNewAccConnecting; }, std::chrono::seconds(60), true));
        return w.ActivePage();
    }

    QTemporaryDir caDir;
    TTestCA CA{"Quarn wizard test CA"};
    TTestCertificate ServerCert = CA.Issue({"localhost"}, {"127.0.0.1"});
    QString CAFile = CA.WriteCertFile(caDir.filePath("ca.pem"));
    std::unique_ptr<TSyncTestServer> Server =
        std::make_unique<TSyncTestServer>(ServerCert, TSyncTestServer::TOptions{ClientGUID(), false, 40});
};

} // namespace

TEST_F(OnlineSynchWizardTest, CreatesAnAccountKeepsItAndSynchronizesOnce) {
    auto w = Open();
    EXPECT_EQ(w->ActivePage(), w->tsFirst); // no accounts yet
    w->btnNewAccountClick();
    EXPECT_EQ(w->ActivePage(), w->tsLicense);
    w->btnLicenseAgreeClick();
    ASSERT_EQ(w->ActivePage(), w->tsCreateAccount);

    // A refused request, then a retry that creates the account.
    Server->FailStep("addnewaccount");
    ASSERT_EQ(Create(*w, "wizard@example.com"), w->tsNewAccFail);
    w->btnRetrySendingClick();
    ASSERT_TRUE(
        WaitFor([&] { return w->ActivePage() != w->tsNewAccConnecting; }, std::chrono::seconds(60), true));
    ASSERT_EQ(w->ActivePage(), w->tsNewAccConnectOk);
    EXPECT_TRUE(w->lblNewAccOkInfo->Caption().contains("wizard@example.com"));

    // Kept in the settings, as the default account, in the user's own file.
    const QString key = w->CurrentAccountKey();
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(options.ReadWideString("OnlineSynchro\\DefaultAccount", ""), key);
    EXPECT_EQ(options.ReadWideString("OnlineSynchro\\Accounts\\" + key + "\\email", ""),
              "wizard@example.com");
    EXPECT_EQ(options.ReadWideString("OnlineSynchro\\Accounts\\" + key + "\\password", ""), kPassword);
    ASSERT_TRUE(options.UpdateFile());
    EXPECT_EQ(QFileInfo(home.file("options.xml")).permissions() & 0x0077, 0) << "settings readable by others";

    // The same address again: the service says it exists.
    w->btnNewAccountClick();
    w->btnLicenseAgreeClick();
    EXPECT_EQ(Create(*w, "wizard@example.com"), w->tsNewAccExisting);

    // Back on the accounts page, one synchronization with the new account completes.
    w->ShowPage(w->tsExistingAccount);
    ASSERT_EQ(w->Accounts().size(), 1u);
    ASSERT_EQ(w->cbxAccount->ItemIndex(), 0);
    w->btnSynchOnceClick();
    ASSERT_NE(AutoOnlineSynchronizer(), nullptr);
    EXPECT_EQ(AutoOnlineSynchronizer()->OwnerWindow, w->Handle());
    ASSERT_TRUE(
        WaitFor([&] { return AutoOnlineSynchronizer()->Status() == 4; }, std::chrono::seconds(60), true));
    ASSERT_TRUE(WaitFor([&] { return w->lblStatus->Caption().contains("completed successfully"); },
                        std::chrono::seconds(30), true));
    EXPECT_FALSE(AutoOnlineSynchronizer()->ListenerActive()); // one-shot: stopped itself
    EXPECT_TRUE(Server->Commands().contains("Complete"));

    // The password never reaches the log, and a stored one is never shown again.
    EXPECT_FALSE(ErrorLogText().contains(kPassword));
    w->btnAccChangeClick();
    EXPECT_EQ(w->edPassword2->Text(), "");
    w->btnSaveChangesClick(); // an empty box keeps the stored password
    EXPECT_EQ(options.ReadWideString("OnlineSynchro\\Accounts\\" + key + "\\password", ""), kPassword);
    w.reset();
    EXPECT_EQ(AutoOnlineSynchronizer()->OwnerWindow, HWND(0));
}

TEST_F(OnlineSynchWizardTest, APasswordIsKeptOnlyWhenItMayBeRemembered) {
    options.WriteBoolean("OnlineSynchro\\RememberPassword", false);
    auto w = Open();
    EXPECT_FALSE(w->chkRememberPassword->Checked());
    w->btnNewAccountClick();
    w->btnLicenseAgreeClick();
    ASSERT_EQ(Create(*w, "forgetful@example.com"), w->tsNewAccConnectOk);
    const QString key = w->CurrentAccountKey();
    EXPECT_EQ(options.ReadWideString("OnlineSynchro\\Accounts\\" + key + "\\email", ""),
              "forgetful@example.com");
    EXPECT_EQ(options.ReadWideString("OnlineSynchro\\Accounts\\" + key + "\\password", "unset"), "");

    // The forgot-password page gets the address percent-encoded.
    struct {
        const char* Email;
        const char* Query;
    } cases[] = {{"a+b@x.com", "email=a%2Bb%40x.com"},
                 {"a&b=c@x", "email=a%26b%3Dc%40x"},
                 {"ü@x.de", "email=%C3%BC%40x.de"}};
    QStringList opened;
    SetURLOpenerHookForTests([&](const QString& url) {
        opened << url;
        return true;
    });
    w->ShowPage(w->tsExistingAccount);
    for (const auto& c : cases) {
        w->edEmail2->SetText(QString::fromUtf8(c.Email));
        w->lblForgotPasswordClick();
        ASSERT_FALSE(opened.isEmpty());
        EXPECT_TRUE(opened.last().endsWith("/forgotpassword.php?" + QString::fromUtf8(c.Query)))
            << opened.last().toStdString();
    }
    const int n = int(opened.size());
    w->edEmail2->SetText("");
    w->lblForgotPasswordClick();
    EXPECT_EQ(opened.size(), n); // nothing opens without an address
    SetURLOpenerHookForTests(nullptr);
}

TEST_F(OnlineSynchWizardTest, TheAccountsListFollowsTheSettings) {
    AddAccount("{00000000-0000-0000-0000-00000000000A}", "first@example.com", "");
    AddAccount("{00000000-0000-0000-0000-00000000000B}", "", "x"); // no e-mail: not listed
    AddAccount("{00000000-0000-0000-0000-00000000000C}", "second@example.com", "pw");
    AddAccount("{00000000-0000-0000-0000-00000000000D}", "third@example.com", "pw");
    options.WriteWideString("OnlineSynchro\\DefaultAccount", "{00000000-0000-0000-0000-00000000000C}");
    auto w = Open();
    ASSERT_EQ(w->ActivePage(), w->tsExistingAccount);
    EXPECT_EQ(w->cbxAccount->Items(),
              QStringList({"first@example.com", "second@example.com", "third@example.com"}));
    EXPECT_EQ(w->cbxAccount->ItemIndex(), 1);

    struct {
        int Select;
        QStringList Left;
        int Selected;
    } deletes[] = {
        {1, {"first@example.com", "third@example.com"}, 1}, // the middle one: the next takes its place
        {1, {"first@example.com"}, 0},                      // the last one: the one before
        {0, {}, -1},                                        // the only one: nothing, the key cleared
    };
    for (const auto& d : deletes) {
        w->cbxAccount->SetItemIndex(d.Select);
        w->cbxAccountChange();
        w->btnAccDeleteClick();
        EXPECT_EQ(w->cbxAccount->Items(), d.Left);
        EXPECT_EQ(w->cbxAccount->ItemIndex(), d.Selected);
        EXPECT_EQ(w->CurrentAccountKey().isEmpty(), d.Selected < 0);
    }
    EXPECT_TRUE(options.GetKeyNames("OnlineSynchro\\Accounts").size() == 1); // only the one without e-mail
    // The next display of the page starts a new account.
    w->ShowPage(w->tsExistingAccount);
    EXPECT_TRUE(w->edEmail2->Visible());
    EXPECT_FALSE(w->cbxAccount->Enabled());
    EXPECT_FALSE(w->CurrentAccountKey().isEmpty());

    // "Add" asks; "Add Existing" edits a new entry, "Create New" goes to the create page.
    w->btnSaveChangesClick();
    ExchangeForms::SetQuestionAnswerHandler([](const QString&) { return 1002; });
    w->edEmail2->SetText("");
    w->btnAccAddClick();
    EXPECT_TRUE(w->edEmail2->Visible());
    w->edEmail2->SetText("added@example.com");
    w->edPassword2->SetText("secret");
    w->btnSaveChangesClick();
    EXPECT_TRUE(w->cbxAccount->Items().contains("added@example.com"));
    ExchangeForms::SetQuestionAnswerHandler([](const QString&) { return 1001; });
    w->btnAccAddClick();
    EXPECT_EQ(w->ActivePage(), w->tsCreateAccount);
}

TEST_F(OnlineSynchWizardTest, TheStatusLineSaysWhatTheSynchronizerDoes) {
    auto w = Open();
    const TColor red = 0x1515BA, green = 0x008800;
    struct {
        int Status;
        bool Synchronizer;
        const char* Text;
        TColor Color;
    } cases[] = {
        {0, false, "Status: automatic synchronization is turned off", red},
        {1, false, "Status: communication establishment and data exchange...", green},
        {2, false, "Status: communication or synchronization error, check the log", red},
        {2, true, "Status: automatic synchronization is working (last time  - )", green},
        {3, true, "Status: communication or synchronization error, check the log", red},
        {4, true, "Status: synchronization completed successfully ( - )", green},
    };
    for (const auto& c : cases) {
        if (c.Synchronizer && !AutoOnlineSynchronizer())
            SetAutoOnlineSynchronizer(std::make_unique<TAutoOnlineSynchronizer>());
        w->ShowSyncStatus(c.Status);
        EXPECT_EQ(w->lblStatus->Caption(), QString::fromUtf8(c.Text)) << c.Status;
        EXPECT_EQ(w->lblStatus->Font().Color(), c.Color) << c.Status;
    }
    // The progress message shows its status.
    PostMessage(w->Handle(), OnlineSynchProgressMessage(), 101, 3);
    ASSERT_TRUE(
        WaitFor([&] { return w->lblStatus->Caption().contains("error"); }, std::chrono::seconds(30), true));

    // The automatic mode is a stored choice, shown on its button.
    EXPECT_EQ(w->btnAutoSynch->Caption(), "Enable Automatic Synchronization");
    w->btnAutoSynchClick();
    EXPECT_EQ(w->btnAutoSynch->Caption(), "Disable Automatic Synchronization");
    w->btnOkCloseClick();
    EXPECT_TRUE(options.ReadBoolean("OnlineSynchro\\AutoSynch", false));
}

// "Add" asks through the program's question dialog: dialog border, client 504 x 189 centred on
// the screen, the question word-wrapped and centred above both answers; the default answer has
// the focus, and closing the window answers Cancel.
TEST(OnlineQuestion, AsksThroughTheQuestionDialog) {
    const QString question = "Create a new account or add an existing one?";
    QSize shown;
    QRect window;
    QPoint screenCentre;
    QString focusedText;
    QList<QRect> buttons;
    bool isQuestionForm = false, dialogBorder = false, labelCentredAndWrapped = false;
    QString label;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            if (waited.elapsed() > 30000) { // never came modal: closed so that the test ends
                ADD_FAILURE() << "the question did not come";
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (t->isVisible())
                        t->close();
            }
            return;
        }
        poll.stop();
        if (auto* form = dynamic_cast<TQuestionForm*>(FindControl(w))) {
            isQuestionForm = true;
            dialogBorder = form->BorderStyle() == bsDialog;
            label = form->lblQuestion->Caption();
            labelCentredAndWrapped = form->lblQuestion->Alignment == taCenter && form->lblQuestion->WordWrap;
        }
        shown = w->size();
        screenCentre = w->screen()->availableGeometry().center();
        // The default answer ("Add Existing") has the focus once the window is up.
        WaitFor([&] { return w->focusWidget() != nullptr; }, std::chrono::seconds(10), true);
        if (auto* focused = qobject_cast<QPushButton*>(w->focusWidget()))
            focusedText = focused->text();
        window = w->geometry();
        for (QPushButton* b : w->findChildren<QPushButton*>())
            buttons.append(QRect(b->mapTo(w, QPoint(0, 0)), b->size()));
        w->close();
    });
    poll.start(10);
    EXPECT_EQ(ExchangeForms::AskQuestion("Quarn Favorites", question, "Create New", "Add Existing", 2),
              mrCancel);
    ASSERT_TRUE(isQuestionForm) << "the question is not the question dialog";
    EXPECT_TRUE(dialogBorder);
    EXPECT_EQ(label, question);
    EXPECT_TRUE(labelCentredAndWrapped);
    EXPECT_EQ(shown, QSize(504, 189));
    // Centred up to the window frame's margins (the title bar shifts the inside down).
    EXPECT_LE(std::abs(window.center().x() - screenCentre.x()), 8)
        << window.center().x() << " for " << screenCentre.x();
    EXPECT_LE(std::abs(window.center().y() - screenCentre.y()), 32)
        << window.center().y() << " for " << screenCentre.y();
    EXPECT_EQ(focusedText, "Add Existing");
    ASSERT_EQ(buttons.size(), 2);
    for (const QRect& b : buttons) {
        EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(b)) << b.x() << "," << b.y();
        EXPECT_GT(b.top(), window.height() / 2) << "the answers lie below the question";
    }
}
