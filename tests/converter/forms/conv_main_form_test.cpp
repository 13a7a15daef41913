// The converter's wizard, headless, on a temporary HOME with the real settings store, the real
// work database and a loopback HTTPS peer playing the online service.
#include "converter/forms/conv_main_form.h"

#include "common/base/logger.h"
#include "conv_service_peer.h"
#include "converter/conv_db.h"
#include "converter/conv_settings.h"
#include "converter/conv_texts.h"
#include "converter/conv_wizard_engine.h"
#include "converter/forms/login_form.h"
#include "converter/forms/wait_form.h"
#include "https_test_peer.h"
#include "platform/paths.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"
#include "ui/graphic_controls.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"
#include "wizard_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <climits>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <thread>

using Quarnshift::TMainForm;

namespace {

const QString kLogin = QStringLiteral("ann@example.org");
const QString kPassword = QString::fromUtf8("Pa55-w\xC3\xB6rd secret");

// A throw-away world for one run of the wizard: HOME, log, the service peer, the message boxes.
struct TWizardWorld {
    TWizardWorld() : Service(Ca.Issue({"localhost"}, {"127.0.0.1"})) {
        Service.Configure(Home.file("ca.pem"), Ca);
        Service.AddAccount(kLogin, kPassword);
        SetGlobalLogger(new TLogger(Home.file("debug.log"), Home.file("error.log")));
        SetMessageBoxHandler([this](const QString& text, const QString&, UINT flags) {
            Boxes << text;
            if (OnBox)
                OnBox();
            if (!Answers.empty()) {
                const int a = Answers.front();
                Answers.pop_front();
                return a;
            }
            return (flags & 0xF) == MB_YESNO ? IDYES : (flags & 0xF) == MB_ABORTRETRYIGNORE ? IDIGNORE : IDOK;
        });
        Work = IncludeTrailingPathDelimiter(GetSpecialFolderPath(CSIDL_APPDATA)) +
               QStringLiteral("Quarn Favorites Converter/");
    }
    ~TWizardWorld() {
        SetMessageBoxHandler(nullptr);
        SetGlobalLogger(nullptr);
        SetConvServiceSettings(TConvServiceSettings());
        Service.Stop();
    }
    // The text of the program's logs (written as UTF-16LE with a byte order mark).
    QString Logs() const {
        QString all;
        for (const char* name : {"debug.log", "error.log"}) {
            QFile f(Home.file(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll().mid(2);
            all += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        }
        return all;
    }
    // A later start on StoredPage with the account's login and password stored.
    void StoreState(const QString& page, const QString& password = kPassword) {
        TConvSettings s;
        s.SetFirstRun(false);
        s.SetStoredPage(page);
        TConvAccountSelectSettings a;
        a.Login = kLogin;
        a.Pwd = password;
        s.SetAccountSelect(a);
    }
    QString TreeFile() const { return Work + "ImportTree.sbt"; }
    QString DBPath() const { return Work + "conv.fdb"; }

    TempHome Home;
    TTestCA Ca{"Wizard test CA"};
    TConvServicePeer Service;
    QString Work;
    QStringList Boxes;
    std::deque<int> Answers;
    std::function<void()> OnBox; // runs inside each message box, before its answer
};

bool WaitPage(TMainForm& form, const QString& name, int seconds = 60) {
    return WaitFor([&] { return form.ActivePageName() == name; }, std::chrono::seconds(seconds), true);
}

// Lets the posted page activations run.
void Settle() {
    for (int i = 0; i < 5; ++i)
        ProcessMessages();
}

// A Chromium Bookmarks file with n bookmarks on the bookmarks bar.
void WriteChromium(const TempHome& home, int n) {
    QJsonArray children;
    for (int i = 0; i < n; ++i)
        children.append(QJsonObject{{"type", "url"},
                                    {"name", QStringLiteral("Site %1").arg(i)},
                                    {"url", QStringLiteral("https://site%1.example/").arg(i)}});
    const QJsonObject bar{{"type", "folder"}, {"name", "Bookmarks bar"}, {"children", children}};
    const QJsonObject other{{"type", "folder"}, {"name", "Other bookmarks"}, {"children", QJsonArray()}};
    const QJsonObject doc{{"version", 1}, {"roots", QJsonObject{{"bookmark_bar", bar}, {"other", other}}}};
    const QString file = home.file(".config/chromium/Default/Bookmarks");
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(doc).toJson());
}

// Ends the process when a step does not finish within a generous limit (a deadlock would
// otherwise hang the whole test run).
class TWatchdog {
public:
    explicit TWatchdog(int seconds) {
        FThread = std::thread([this, seconds] {
            std::unique_lock g(FLock);
            if (!FCv.wait_for(g, std::chrono::seconds(seconds), [this] { return FDone; })) {
                std::fputs("watchdog: the window did not close in time (deadlock)\n", stderr);
                std::abort();
            }
        });
    }
    ~TWatchdog() {
        {
            std::lock_guard g(FLock);
            FDone = true;
        }
        FCv.notify_all();
        FThread.join();
    }

private:
    std::mutex FLock;
    std::condition_variable FCv;
    bool FDone = false;
    std::thread FThread;
};

} // namespace

// The first run: welcome, license (Not Agree goes back), the account page with its red marks,
// and the connect that leads to the import page. The password is kept only in the settings
// store: never in the logs, never put back into a box on the next start.
TEST(ConverterWizard, FirstPagesAndTheAccountPage) {
    TWizardWorld w;
    w.Service.AddAccount("taken@example.org", "x");
    {
        TMainForm form;
        EXPECT_EQ(form.ActivePageName(), "tsWelcome");
        EXPECT_EQ(form.Caption(), "Quarn Favorites Converter");
        EXPECT_TRUE(form.FirstRun());
        EXPECT_FALSE(TConvSettings().FirstRun());
        EXPECT_EQ(form.pcAccounts->ActivePage(), form.tsAccCreate);

        form.btnNextWelcome->Click();
        EXPECT_EQ(form.ActivePageName(), "tsLicense");
        form.btnLicDisagree->Click();
        EXPECT_EQ(form.ActivePageName(), "tsWelcome");
        form.btnNextWelcome->Click();
        form.btnLicAgree->Click();
        EXPECT_EQ(form.ActivePageName(), "tsAccCreateSelect");

        // An existing login: the red marks, the page stays.
        form.edAccCreateFullName->SetText("Ann Example");
        form.edAccCreateLogin->SetText("taken@example.org");
        form.edAccCreatePassword->SetText(kPassword);
        form.btnCreateAccount->Click();
        EXPECT_TRUE(form.shpAccCreateLogin->Visible());
        EXPECT_TRUE(form.lblAccCreateExisting->Visible());
        EXPECT_EQ(form.lblAccCreateExisting->Caption(), "* Such account already exists");
        EXPECT_TRUE(form.btnCreateAccount->Enabled());
        EXPECT_EQ(form.ActivePageName(), "tsAccCreateSelect");

        // Connect: an unknown login, a wrong password, then the right one.
        struct TCase {
            QString Login, Password;
            bool NotExists, WrongPassword;
            QString Page;
        };
        for (const TCase& c : {TCase{"nobody@example.org", kPassword, true, false, "tsAccCreateSelect"},
                               TCase{kLogin, "wrong", false, true, "tsAccCreateSelect"},
                               TCase{kLogin, kPassword, false, false, "tsImport"}}) {
            form.edAccSelectLogin->SetText(c.Login);
            form.edAccSelectPassword->SetText(c.Password);
            form.btnSelectAccount->Click();
            Settle();
            EXPECT_EQ(form.shpAccSelectLogin->Visible(), c.NotExists) << c.Login.toStdString();
            EXPECT_EQ(form.lblAccSelectNotExists->Visible(), c.NotExists);
            EXPECT_EQ(form.shpAccSelectPassword->Visible(), c.WrongPassword);
            EXPECT_EQ(form.lblAccSelectWrongPassword->Visible(), c.WrongPassword);
            EXPECT_TRUE(form.btnSelectAccount->Enabled());
            EXPECT_EQ(form.ActivePageName(), c.Page);
        }
        EXPECT_FALSE(form.UserSessionID().IsNull());
        EXPECT_EQ(TConvSettings().StoredPage(), "tsImport");
        EXPECT_EQ(TConvSettings().AccountSelect().Pwd, kPassword);

        // The reminder for the connect tab's login.
        form.btnSendReminder->Click();
        EXPECT_EQ(w.Boxes.value(w.Boxes.size() - 1), "Password has been sent to your e-mail.");
        EXPECT_TRUE(w.Service.Commands().contains("remindpasswd"));

        // A new account: its login and password become the connect tab's.
        form.btnBackImport->Click();
        form.edAccCreateLogin->SetText("bob@example.org");
        form.edAccCreatePassword->SetText("bob's secret");
        form.btnCreateAccount->Click();
        Settle();
        EXPECT_EQ(form.ActivePageName(), "tsImport");
        EXPECT_FALSE(form.lblAccCreateExisting->Visible());
        EXPECT_EQ(form.edAccSelectLogin->Text(), "bob@example.org");
        EXPECT_EQ(TConvSettings().AccountSelect().Login, "bob@example.org");
        EXPECT_EQ(TConvSettings().AccountSelect().Pwd, "bob's secret");
        EXPECT_EQ(form.edAccSelectPassword->Text(), ""); // kept, not shown
    }
    EXPECT_FALSE(w.Logs().contains(kPassword));
    EXPECT_FALSE(w.Logs().contains("bob's secret"));
    // The passwords live only in the user's own settings file (mode 0600), in no work file.
    const QString hive = w.Home.file(".config/quarn/registry/HKEY_CURRENT_USER.json");
    ASSERT_TRUE(QFileInfo::exists(hive));
    const QFile::Permissions mode = QFile::permissions(hive);
    EXPECT_TRUE(mode.testFlag(QFile::ReadOwner) && mode.testFlag(QFile::WriteOwner));
    EXPECT_FALSE(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    // Every file below HOME but the settings file is free of them; the settings file holds them
    // (which also shows the search finds them).
    auto holds = [](const QString& path, const QString& secret) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        return bytes.contains(secret.toUtf8()) ||
               bytes.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2));
    };
    EXPECT_TRUE(holds(hive, "bob's secret"));
    int scanned = 0;
    QDirIterator files(w.Home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path == hive || QFileInfo(path).suffix() == "tmp")
            continue;
        ++scanned;
        EXPECT_FALSE(holds(path, kPassword)) << path.toStdString();
        EXPECT_FALSE(holds(path, "bob's secret")) << path.toStdString();
    }
    EXPECT_GT(scanned, 0);

    // The next start: the connect tab with its login; the stored password stays out of the box,
    // also when the user asks to see the input.
    TMainForm again;
    Settle();
    EXPECT_FALSE(again.FirstRun());
    EXPECT_EQ(again.ActivePageName(), "tsImport");
    EXPECT_EQ(again.pcAccounts->ActivePage(), again.tsAccSelect);
    EXPECT_EQ(again.edAccSelectLogin->Text(), "bob@example.org");
    EXPECT_EQ(again.edAccSelectPassword->Text(), "");
    EXPECT_TRUE(again.lblAccSelectStoredPwd->Visible());
    EXPECT_EQ(again.edAccSelectPassword->Edit()->echoMode(), QLineEdit::Password);
    again.chkAccSelectHidePwd->SetChecked(false);
    again.chkAccSelectHidePwdClick();
    EXPECT_EQ(again.edAccSelectPassword->Edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(again.edAccSelectPassword->Text(), "");
    // The stored password still connects.
    again.btnBackImport->Click();
    again.btnSelectAccount->Click();
    Settle();
    EXPECT_EQ(again.ActivePageName(), "tsImport");

    // A service that cannot be reached: the account error text in a box, no red marks.
    TConvServiceSettings unreachable = ConvServiceSettings();
    unreachable.EntryAddress = "https://127.0.0.1:1/entry";
    SetConvServiceSettings(unreachable);
    again.btnBackImport->Click();
    w.Boxes.clear();
    again.btnSelectAccount->Click();
    Settle();
    EXPECT_EQ(w.Boxes, QStringList{"There is no connection with server.\r\nError code: 16384"});
    EXPECT_FALSE(again.lblAccSelectNotExists->Visible());
    EXPECT_EQ(again.ActivePageName(), "tsAccCreateSelect");
}

// The import page's choices: "Next >" needs a source; the older database's file is chosen in an
// open dialog that starts in the folder of the file already named.
TEST(ConverterWizard, ImportPageChoices) {
    TWizardWorld w;
    TMainForm form;
    for (TCheckBox* box : form.SourceCheckBoxes())
        box->SetChecked(false);
    form.chkImportOldDB->SetChecked(false);
    form.UpdateImportNextButton();
    EXPECT_FALSE(form.btnNextImport->Enabled());
    form.chkImportOldDB->SetChecked(true);
    form.chkImportOldDB->Click();
    EXPECT_TRUE(form.btnNextImport->Enabled());
    EXPECT_EQ(form.SourceCheckBoxes().size(), 5u);
    EXPECT_EQ(form.SourceCheckBoxes()[1]->Caption(), "FireFox");

    const QString first = w.Home.file("old/qrn.fdb");
    QDir().mkpath(w.Home.file("old"));
    QFile(first).open(QIODevice::WriteOnly);
    QStringList starts, filters;
    QString answer = first;
    TMainForm::SetOpenFileHandler([&](const QString& start, const QString& filter) {
        starts << start;
        filters << filter;
        return answer;
    });
    form.btnBrowseOldDB->Click();
    EXPECT_EQ(form.edOldDBName->Text(), first);
    answer.clear(); // cancelled: the name stays
    form.btnBrowseOldDB->Click();
    EXPECT_EQ(form.edOldDBName->Text(), first);
    TMainForm::SetOpenFileHandler(nullptr);
    EXPECT_EQ(starts, (QStringList{"", w.Home.file("old")}));
    EXPECT_EQ(filters.value(0), "Database files (*.fdb)");
}

// The import page builds the tree from a browser store: up to 60 bookmarks go to the sites page,
// 61 to the too-many page with its warning, where unchecking a bookmark leaves it out of the
// estimates; nothing merged goes back to the import page without a message.
TEST(ConverterWizard, ImportOf60And61Bookmarks) {
    struct TCase {
        int Bookmarks; // -1: no browser file at all
        QString Page;
        QString Time, Space; // the sites page's estimates (after the too-many page: one unchecked)
    };
    for (const TCase& c : {TCase{60, "tsGetSites", "Neccessary: 30 minute(s)", "Neccessary: 9 MB"},
                           TCase{61, "tsTooMany", "Neccessary: 30 minute(s)", "Neccessary: 9 MB"},
                           TCase{-1, "tsImport", "", ""}}) {
        SCOPED_TRACE(c.Bookmarks);
        TWizardWorld w;
        if (c.Bookmarks >= 0)
            WriteChromium(w.Home, c.Bookmarks);
        TMainForm form;
        for (TCheckBox* box : form.SourceCheckBoxes())
            box->SetChecked(box->Tag == 4); // Google Chrome
        form.chkImportOldDB->SetChecked(false);
        form.UpdateImportNextButton();
        EXPECT_TRUE(form.btnNextImport->Enabled());
        form.btnNextImport->Click();
        Settle();
        EXPECT_EQ(form.ActivePageName(), c.Page);
        EXPECT_TRUE(TConvSettings().ImportSelection().Sources[4]);
        EXPECT_FALSE(TConvSettings().ImportSelection().Sources[2]);
        EXPECT_TRUE(w.Boxes.isEmpty()) << w.Boxes.join("|").toStdString();
        if (c.Bookmarks < 0)
            continue;
        EXPECT_TRUE(QFileInfo::exists(w.TreeFile()));
        if (c.Bookmarks > 60) {
            EXPECT_TRUE(form.pnlTooManyTop->Visible());
            ASSERT_TRUE(form.tvBookmarks);
            TConvWizardEngine::TItem site = form.Engine().FindItem("Site 7");
            ASSERT_TRUE(site);
            QTreeWidgetItem* node = form.NodeOf(site);
            ASSERT_TRUE(node);
            EXPECT_EQ(node->text(0), "https://site7.example/");
            EXPECT_EQ(node->checkState(0), Qt::Checked);
            node->setCheckState(0, Qt::Unchecked);
            EXPECT_FALSE(form.Engine().Checked(site));
            form.btnNextTooMany->Click();
            Settle();
            EXPECT_FALSE(form.tvBookmarks);
            EXPECT_EQ(form.ActivePageName(), "tsGetSites");
            // The unchecked bookmark was saved with the tree.
            const TSavedFlags saved = SavedFlags(w.TreeFile(), "Site 7");
            EXPECT_TRUE(saved.Found);
            EXPECT_FALSE(saved.Checked);
        }
        EXPECT_EQ(form.lblTimeNeeded->Caption(), c.Time);
        EXPECT_EQ(form.lblSpaceNeeded->Caption(), c.Space);
        // "Modify Import List" shows the tree without the warning.
        form.btnCorrectImports->Click();
        Settle();
        EXPECT_EQ(form.ActivePageName(), "tsTooMany");
        EXPECT_FALSE(form.pnlTooManyTop->Visible());
        EXPECT_TRUE(form.tvBookmarks);
        form.btnBackTooMany->Click();
        Settle();
        EXPECT_EQ(form.ActivePageName(), "tsImport");
    }
}

// A later start shows the stored page. The capture page with nothing left to capture goes on to
// the transfer, whose login the peer refuses here (so nothing is sent). An import list that
// cannot be read returns to the import page with an error and keeps the work database.
TEST(ConverterWizard, ResumeAtALaterStart) {
    enum TDamage { None, CutOff, Empty, Garbage };
    struct TCase {
        QString Stored;
        TDamage Damage;
        QString Page;
        QString Box; // the start of the message shown, or empty
    };
    const TCase cases[] = {
        {"", None, "tsWelcome", ""},
        {"tsWelcome", None, "tsWelcome", ""},
        {"tsImport", None, "tsImport", ""},
        {"tsGetSites", None, "tsGetSites", ""},
        {"tsGetSitesProcessing", None, "tsTransfer", "Incorrect password"},
        {"tsTransfer", None, "tsTransfer", "Incorrect password"},
        {"tsNoSuchPage", None, "tsWelcome", ""},
        // A damaged import list is reported as damaged and the user starts over on the import
        // page: nothing is sent and nothing is deleted (the list file nor the captured pages).
        {"tsTransfer", CutOff, "tsImport", "The saved import list is damaged"},
        {"tsTransfer", Empty, "tsImport", "The saved import list is damaged"},
        {"tsTransfer", Garbage, "tsImport", "The saved import list is damaged"},
        {"tsGetSitesProcessing", CutOff, "tsImport", "The saved import list is damaged"},
        {"tsGetSitesProcessing", Empty, "tsImport", "The saved import list is damaged"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Stored.toStdString() + " damage " + std::to_string(int(c.Damage)));
        TWizardWorld w;
        // A good password: a damaged list must not get as far as a transfer that would succeed.
        w.StoreState(c.Stored, c.Damage == None ? QStringLiteral("not the password") : kPassword);
        // Two captured bookmarks and one unchecked: nothing left to capture.
        ASSERT_TRUE(
            WriteImportList(w.TreeFile(), {{"one", true, true}, {"two", true, true}, {"three", false}}));
        if (c.Damage != None) {
            QFile f(w.TreeFile());
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            if (c.Damage == CutOff)
                f.resize(f.size() / 2);
            else if (c.Damage == Empty)
                f.resize(0);
            else
                f.write(QByteArray(64, '\x7f'));
        }
        const qint64 treeSize = QFileInfo(w.TreeFile()).size();
        ASSERT_TRUE(ConvDBInitialization(w.DBPath()));
        TMainForm form;
        Settle();
        ASSERT_TRUE(WaitPage(form, c.Page));
        if (!c.Box.isEmpty()) {
            ASSERT_TRUE(WaitFor([&] { return !w.Boxes.isEmpty(); }, std::chrono::seconds(60), true));
        }
        Settle();
        EXPECT_EQ(form.ActivePageName(), c.Page);
        if (c.Box.isEmpty())
            EXPECT_TRUE(w.Boxes.isEmpty()) << w.Boxes.join("|").toStdString();
        else
            EXPECT_TRUE(w.Boxes.value(0).startsWith(c.Box)) << w.Boxes.join("|").toStdString();
        if (c.Page == "tsGetSites") {
            EXPECT_EQ(form.lblTimeNeeded->Caption(), "Neccessary:");
            EXPECT_EQ(form.lblSpaceNeeded->Caption(), "Neccessary:");
        }
        if (c.Damage == None) {
            EXPECT_EQ(form.Engine().ToCapture(), 0);
        }
        EXPECT_EQ(w.Service.StoreRequests(), 0);
        EXPECT_TRUE(QFileInfo::exists(w.DBPath()));
        EXPECT_EQ(QFileInfo(w.TreeFile()).size(), treeSize);
    }
}

// The box that tells of a damaged import list at a later start stands over the wizard once the
// wizard is on the screen (wherever the person put it), and over the screen's centre while there
// is no wizard to be seen.
TEST(ConverterWizard, TheDamagedListBoxStandsOverTheWizard) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "wizard on the screen" : "no wizard on the screen");
        TWizardWorld w;
        w.StoreState("tsTransfer");
        ASSERT_TRUE(WriteImportList(w.TreeFile(), {{"one", true, true}}));
        ASSERT_TRUE(QFile::resize(w.TreeFile(), 0));
        SetMessageBoxHandler(nullptr); // the real box
        QString text;
        QRect box;
        QTimer person;
        QObject::connect(&person, &QTimer::timeout, [&] {
            auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!m || !m->isVisible() || !text.isEmpty())
                return;
            text = m->text();
            box = m->geometry();
            m->accept();
        });
        person.start(20);
        TWatchdog watchdog(180);
        TMainForm form;
        if (shown) {
            form.Show();
            form.SetBounds(40, 20, form.Width(), form.Height());
        }
        ASSERT_TRUE(WaitFor([&] { return !text.isEmpty(); }, std::chrono::seconds(60), true));
        person.stop();
        EXPECT_TRUE(text.startsWith("The saved import list is damaged")) << text.toStdString();
        const QPoint centre = shown ? form.Widget()->geometry().center()
                                    : QGuiApplication::primaryScreen()->availableGeometry().center();
        // Centred, but for the room Qt leaves above and left of a box for a window manager's frame
        // (up to 10 by 40 pixels).
        const QPoint off = centre - box.center();
        EXPECT_TRUE(off.x() >= -2 && off.x() <= 12 && off.y() >= -2 && off.y() <= 42)
            << box.center().x() << "," << box.center().y() << " instead of " << centre.x() << ","
            << centre.y();
        if (shown) {
            EXPECT_TRUE(form.Widget()->geometry().contains(box));
        }
        Settle();
        EXPECT_EQ(form.ActivePageName(), "tsImport");
    }
}

// The transfer's outcomes: success deletes the work database (every attachment closed first)
// and keeps the import list; Abort, and an ignored item followed by successes, end incomplete
// with the work database kept and the transfer to resume; Retry sends the item again.
TEST(ConverterWizard, TransferOutcomes) {
    struct TCase {
        const char* Name;
        int FailuresOfOne; // "one" fails this many times before it is stored (-1: always)
        std::vector<int> Answers;
        bool Complete;
        QStringList Stored;
    };
    const TCase cases[] = {
        {"success", 0, {}, true, {"one", "two"}},
        {"abort", -1, {IDABORT}, false, {}},
        {"retry", 1, {IDRETRY}, true, {"one", "two"}},
        {"ignore then success", -1, {IDIGNORE}, false, {"two"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWizardWorld w;
        w.StoreState("tsTransfer");
        ASSERT_TRUE(WriteImportList(w.TreeFile(), {{"one", true, true}, {"two", true, true}}));
        ASSERT_TRUE(ConvDBInitialization(w.DBPath()));
        auto failures = std::make_shared<std::atomic<int>>(c.FailuresOfOne);
        w.Service.SetStoreAnswer([failures](const QString& name) {
            if (name != "one" || *failures == 0)
                return 0;
            if (*failures > 0)
                --*failures;
            return 0x4002;
        });
        w.Answers.assign(c.Answers.begin(), c.Answers.end());
        TMainForm form;
        ASSERT_TRUE(WaitPage(form, "tsReady"));
        Settle();
        EXPECT_EQ(w.Service.Stored(), c.Stored);
        EXPECT_EQ(form.lblReady->Caption(), c.Complete ? "Convertation has been completed successfully."
                                                       : "Convertation was not performed completely.");
        EXPECT_EQ(form.btnBackTransfer->Visible(), !c.Complete);
        EXPECT_EQ(QFileInfo::exists(w.DBPath()), !c.Complete);
        EXPECT_TRUE(QFileInfo::exists(w.TreeFile()));
        EXPECT_EQ(TConvSettings().StoredPage(), c.Complete ? "tsWelcome" : "tsTransfer");
        EXPECT_TRUE(w.Service.Commands().contains("closesession"));
        EXPECT_EQ(w.Boxes.size(), qsizetype(c.Answers.size()));
        EXPECT_EQ(SavedFlags(w.TreeFile(), "one").Sent, c.Stored.contains("one"));
        EXPECT_EQ(SavedFlags(w.TreeFile(), "two").Sent, c.Stored.contains("two"));
        if (!c.Complete) {
            form.btnBackTransfer->Click();
            Settle();
            EXPECT_EQ(form.ActivePageName(), "tsGetSites");
        }
    }
}

// Only the service's own answer marks a bookmark sent. Every other reply to "StoreBookmark" is a
// failure of that item shown to the user (here ignored, so the transfer goes on): the item stays
// unsent, the run ends incomplete and conv.fdb is kept.
TEST(ConverterWizard, OnlyTheServicesOwnAnswerMarksABookmarkSent) {
    TRMPStorage success;
    success.SetReadableFormat(false);
    success.EnsureRoot()->WriteIntegerProperty("Result", 0, true);
    const std::string ok = success.SaveToXML().toStdString();
    struct TCase {
        const char* Name;
        TPeerReply Reply;
        bool Accepted;
    };
    const TCase cases[] = {
        {"foreign root with 200", {200, "<?xml version=\"1.0\"?><Answer><prop/></Answer>"}, false},
        {"error element", {200, "<error/>"}, false},
        {"XHTML error page with 200",
         {200,
          "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>Service "
          "unavailable</body></html>",
          "application/xhtml+xml"},
         false},
        {"empty body", {200, ""}, false},
        {"truncated document", {200, ok.substr(0, ok.size() / 2)}, false},
        {"plain text", {200, "OK", "text/plain"}, false},
        {"the service's document as an HTML page", {200, ok, "text/html"}, false},
        {"server error", {500, ok}, false},
        {"the service's success", {200, ok}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWizardWorld w;
        w.StoreState("tsTransfer");
        ASSERT_TRUE(WriteImportList(w.TreeFile(), {{"one", true, true}, {"two", true, true}}));
        ASSERT_TRUE(ConvDBInitialization(w.DBPath()));
        w.Service.SetStoreReply(
            [reply = c.Reply](const QString&) { return std::optional<TPeerReply>(reply); });
        TMainForm form;
        ASSERT_TRUE(WaitPage(form, "tsReady"));
        Settle();
        EXPECT_EQ(w.Service.StoreRequests(), 2);
        EXPECT_EQ(SavedFlags(w.TreeFile(), "one").Sent, c.Accepted);
        EXPECT_EQ(SavedFlags(w.TreeFile(), "two").Sent, c.Accepted);
        EXPECT_EQ(QFileInfo::exists(w.DBPath()), !c.Accepted);
        EXPECT_EQ(form.lblReady->Caption(), c.Accepted ? "Convertation has been completed successfully."
                                                       : "Convertation was not performed completely.");
        EXPECT_EQ(TConvSettings().StoredPage(), c.Accepted ? "tsWelcome" : "tsTransfer");
        if (c.Accepted) {
            EXPECT_TRUE(w.Boxes.isEmpty()) << w.Boxes.join("|").toStdString();
        } else {
            ASSERT_EQ(w.Boxes.size(), 2) << w.Boxes.join("|").toStdString();
            for (const QString& box : w.Boxes)
                EXPECT_TRUE(box.startsWith("Cannot transfer bookmark.")) << box.toStdString();
        }
    }
}

// Closing the window while the capture waits for a page that never finishes, or while the
// transfer waits for an answer that never comes, ends at once and keeps the place to resume.
TEST(ConverterWizard, CloseDuringCaptureAndDuringTransfer) {
    {
        TWizardWorld w;
        w.StoreState("tsGetSitesProcessing");
        ASSERT_TRUE(WriteImportList(w.TreeFile(), {{"never", true, false, false, "http://169.254.1.1/"}}));
        TMainForm form;
        ASSERT_TRUE(WaitPage(form, "tsGetSitesProcessing"));
        ASSERT_TRUE(WaitFor([&] { return form.Engine().CaptureRunning(); }, std::chrono::seconds(60), true));
        // The pause button pauses the capture at its next check and resumes it.
        form.btnPause->Click();
        EXPECT_TRUE(form.Paused());
        EXPECT_EQ(form.btnPause->Caption(), "Resume");
        form.btnPause->Click();
        EXPECT_EQ(form.btnPause->Caption(), "Pause");
        {
            TWatchdog watchdog(90);
            form.Close();
        }
        EXPECT_FALSE(form.Engine().CaptureRunning());
        EXPECT_EQ(TConvSettings().StoredPage(), "tsGetSitesProcessing");
        const TSavedFlags saved = SavedFlags(w.TreeFile(), "never");
        EXPECT_TRUE(saved.Found);
        EXPECT_FALSE(saved.Rendered);
        EXPECT_TRUE(QFileInfo::exists(w.DBPath()));
    }
    {
        TWizardWorld w;
        w.StoreState("tsTransfer");
        ASSERT_TRUE(WriteImportList(w.TreeFile(), {{"held", true, true}}));
        ASSERT_TRUE(ConvDBInitialization(w.DBPath()));
        w.Service.HoldStores();
        TMainForm form;
        ASSERT_TRUE(WaitFor([&] { return w.Service.StoreRequests() == 1; }, std::chrono::seconds(60), true));
        {
            TWatchdog watchdog(90);
            form.Close();
        }
        EXPECT_FALSE(form.Engine().TransferRunning());
        EXPECT_EQ(TConvSettings().StoredPage(), "tsTransfer");
        EXPECT_TRUE(QFileInfo::exists(w.DBPath()));
        const TSavedFlags saved = SavedFlags(w.TreeFile(), "held");
        EXPECT_TRUE(saved.Found);
        EXPECT_FALSE(saved.Sent);
        w.Service.Stop();
    }
    {
        // Closed from inside the transfer's failure question, while the transfer thread waits for
        // the answer: the stop returns at once and the answer afterwards changes nothing.
        TWizardWorld w;
        w.StoreState("tsTransfer");
        ASSERT_TRUE(WriteImportList(w.TreeFile(), {{"one", true, true}, {"two", true, true}}));
        ASSERT_TRUE(ConvDBInitialization(w.DBPath()));
        w.Service.SetStoreAnswer([](const QString& name) { return name == "one" ? 0x4002 : 0; });
        w.Answers = {IDRETRY};
        TMainForm* shown = nullptr;
        w.OnBox = [&] {
            if (shown)
                shown->Close();
        };
        TWatchdog watchdog(120);
        TMainForm form;
        shown = &form;
        ASSERT_TRUE(WaitFor([&] { return !w.Boxes.isEmpty(); }, std::chrono::seconds(60), true));
        Settle();
        EXPECT_FALSE(form.Engine().TransferRunning());
        EXPECT_EQ(w.Boxes.size(), 1);
        EXPECT_EQ(TConvSettings().StoredPage(), "tsTransfer");
        EXPECT_TRUE(QFileInfo::exists(w.DBPath()));
        EXPECT_FALSE(SavedFlags(w.TreeFile(), "one").Sent);
        EXPECT_TRUE(w.Service.Stored().isEmpty());
    }
}

// The online bookmark source from the import page: the wizard asks through its own login window
// (filled and confirmed here as a person would), the requests carry the service's headers (the
// peer refuses others), the export's redirect is followed, an export that takes 14 s to arrive
// is read in full, and an "Uncategorized" folder at any depth lands in the root.
TEST(ConverterWizard, TheOnlineBookmarkSourceLogsInThroughItsWindowAndReadsASlowExport) {
    TWizardWorld w;
    w.StoreState("tsImport");
    THttpsTestPeer yahoo(w.Ca.Issue({"localhost"}, {"127.0.0.1"}));
    PointOnlineBookmarkServiceAt(yahoo.Url(""), yahoo.Url("/config/login"),
                                 w.Ca.WriteCertFile(w.Home.file("yahoo-ca.pem")));
    const auto header = [](const TPeerRequest& r, const std::string& name) {
        const auto it = r.Headers.find(name);
        return it == r.Headers.end() ? std::string() : it->second;
    };
    // Every request after the login form's own GET carries the browser's headers.
    const auto browserHeaders = [](const TPeerRequest& r) { return HasBrowserServiceHeaders(r.Headers); };
    yahoo.Handle("GET", "/config/login", [](const TPeerRequest& r) {
        if (!HasPlainServiceHeaders(r.Headers))
            return TPeerReply{400, "", "text/html"};
        return TPeerReply{200, R"(<form><input type="hidden" name=".u" value="u1"></form>)", "text/html"};
    });
    yahoo.Handle("POST", "/config/login", [&](const TPeerRequest& r) {
        const bool good = browserHeaders(r) && r.Body.find("login=ann@example.org") != std::string::npos &&
                          r.Body.find("passwd=right+pw!") != std::string::npos;
        return TPeerReply{good ? 200 : 400,
                          "welcome",
                          "text/html",
                          {{"Set-Cookie", good ? "Y=abc; path=/; secure" : "Y=EXPIRED; path=/"}}};
    });
    yahoo.Handle("GET", "/tools/export", [&](const TPeerRequest& r) {
        if (!browserHeaders(r))
            return TPeerReply{400, "", "text/html"};
        return TPeerReply{302, "", "text/html", {{"Location", yahoo.Url("/tools/export-all").toStdString()}}};
    });
    const std::string exported = R"(<?xml version="1.0" encoding="UTF-8"?>
<bookmarks>
 <folder name="Uncategorized" fid="1"><items><bookmark title="Loose" url="https://loose.example/"/></items></folder>
 <folder name="Work" fid="7"><items>
  <bookmark title="Wiki" url="https://wiki.example/"/>
  <folder name="uncategorized" fid="9"><items><bookmark title="Nested" url="https://nested.example/"/></items></folder>
 </items></folder>
</bookmarks>)";
    yahoo.Handle("GET", "/tools/export-all", [&](const TPeerRequest& r) {
        if (!browserHeaders(r) || header(r, "Cookie").find("Y=abc") == std::string::npos)
            return TPeerReply{400, "", "text/html"};
        TPeerReply reply{200, exported, "text/xml"};
        reply.Pieces = 8; // seven pauses of 2 s: longer than the 10 s read time-out
        reply.PauseMs = 2000;
        return reply;
    });

    TMainForm form;
    form.Show();
    Settle();
    ASSERT_EQ(form.ActivePageName(), "tsImport");
    for (TCheckBox* box : form.SourceCheckBoxes())
        box->SetChecked(box->Tag == 5);
    form.chkImportOldDB->SetChecked(false);
    form.UpdateImportNextButton();
    QStringList dialog;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        TLoginForm* login = TLoginForm::Showing();
        if (!login || !dialog.isEmpty())
            return;
        dialog << login->Caption() << login->lblLogin->Caption() << login->lblPasswd->Caption()
               << login->btnOk->Caption() << login->btnCancel->Caption();
        login->edLogin->SetText("ann@example.org");
        login->edPasswd->SetText("right pw!");
        login->btnOk->Click();
    });
    user.start(20);
    TWatchdog watchdog(180);
    form.btnNextImport->Click();
    user.stop();
    ASSERT_TRUE(WaitPage(form, "tsGetSites"));
    EXPECT_EQ(dialog, (QStringList{"Yahoo Login", "Login", "Password", "Ok", "Cancel"}));
    QStringList top, inWork;
    TConvWizardEngine::TItem work = form.Engine().FindItem("Work");
    form.Engine().ForEachItem([&](const TConvWizardEngine::TNode& n) {
        if (!n.Parent)
            top << n.Text;
        else if (n.Parent == work)
            inWork << n.Text;
        EXPECT_EQ(n.Source, OnlineBookmarkSource());
    });
    EXPECT_EQ(top, (QStringList{"https://loose.example/", "Work", "https://nested.example/"}));
    EXPECT_EQ(inWork, QStringList{"https://wiki.example/"});
    EXPECT_TRUE(w.Boxes.isEmpty()) << w.Boxes.join("|").toStdString();
    int exports = 0;
    for (const TPeerRequest& r : yahoo.Requests())
        exports += r.Path == "/tools/export-all";
    EXPECT_EQ(exports, 1);
    ResetOnlineBookmarkService();
    yahoo.Stop();
}

// During an account call the pages are disabled and wait: Back and a second connect do nothing,
// Close cancels the call and closes once it has returned (no error box, no page change, the one
// request only). Closing with an open session shows the wait window, whose Cancel ends the wait
// for a service that does not answer the end of the session.
TEST(ConverterWizard, BackAndCloseDuringAStalledAccountCall) {
    {
        TWizardWorld w;
        w.Service.HoldCommand("replybylogin");
        TMainForm form;
        form.Show();
        form.btnNextWelcome->Click();
        form.btnLicAgree->Click();
        Settle();
        form.pcAccounts->SetActivePage(form.tsAccSelect);
        form.edAccSelectLogin->SetText(kLogin);
        form.edAccSelectPassword->SetText(kPassword);
        bool disabled = false, waitShown = false;
        int step = 0;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (step > 0 || !form.WaitWindow() || !w.Service.Commands().contains("replybylogin"))
                return;
            step = 1;
            waitShown = form.WaitWindow()->Visible();
            disabled = !form.pcMain->Enabled();
            form.btnBackAccCreateSelect->Click(); // Back: nothing happens while the call runs
            form.btnSelectAccount->Click();       // a second connect on the same client neither
            form.Close();
        });
        user.start(20);
        TWatchdog watchdog(120);
        form.btnSelectAccount->Click(); // returns once the call has been cancelled
        user.stop();
        Settle();
        EXPECT_EQ(step, 1);
        EXPECT_TRUE(waitShown);
        EXPECT_TRUE(disabled);
        EXPECT_EQ(form.WaitWindow(), nullptr);
        EXPECT_TRUE(form.pcMain->Enabled());
        EXPECT_EQ(form.ActivePageName(), "tsAccCreateSelect");
        EXPECT_TRUE(w.Boxes.isEmpty()) << w.Boxes.join("|").toStdString();
        EXPECT_EQ(w.Service.Commands().count("replybylogin"), 1);
        EXPECT_TRUE(form.UserSessionID().IsNull());
        EXPECT_FALSE(form.Visible()); // closed after the call
        w.Service.Stop();
    }
    {
        TWizardWorld w;
        TMainForm form;
        form.Show();
        form.btnNextWelcome->Click();
        form.btnLicAgree->Click();
        form.pcAccounts->SetActivePage(form.tsAccSelect);
        form.edAccSelectLogin->SetText(kLogin);
        form.edAccSelectPassword->SetText(kPassword);
        form.btnSelectAccount->Click();
        Settle();
        ASSERT_EQ(form.ActivePageName(), "tsImport");
        ASSERT_FALSE(form.UserSessionID().IsNull());
        w.Service.HoldCommand("closesession");
        bool cancelled = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (cancelled || !form.WaitWindow() || !w.Service.Commands().contains("closesession"))
                return;
            cancelled = true;
            form.WaitWindow()->btnCancel->Click();
        });
        user.start(20);
        TWatchdog watchdog(120);
        form.Close(); // returns once Cancel has ended the wait
        user.stop();
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(form.Visible());
        EXPECT_EQ(form.WaitWindow(), nullptr);
        EXPECT_TRUE(form.UserSessionID().IsNull());
        EXPECT_EQ(w.Service.Commands().count("closesession"), 1);
        EXPECT_TRUE(w.Boxes.isEmpty()) << w.Boxes.join("|").toStdString();
        w.Service.Stop();
    }
}

// The capture's picture box draws the top of the page cut to its own proportions.
TEST(ConverterWizard, PictureBoxTakesTheTopOfThePage) {
    struct TCase {
        int W, H, BoxW, BoxH;
        QRect Source;
    };
    for (const TCase& c : {TCase{1024, 3000, 220, 150, QRect(0, 0, 1024, 698)},
                           TCase{1024, 400, 220, 150, QRect(0, 0, 1024, 400)},
                           TCase{0, 400, 220, 150, QRect()}, TCase{1024, 768, 0, 150, QRect()}})
        EXPECT_EQ(Quarnshift::TThumbnailBox::SourceRect(c.W, c.H, c.BoxW, c.BoxH), c.Source)
            << c.W << "x" << c.H;
}

// The work database cannot be made (the creation fails midway) or cannot be opened (a file that
// is no database): the capture does not start, the reason is shown and logged, and the sites page
// returns. Nothing escapes the page's action.
TEST(ConverterWizard, AWorkDatabaseThatCannotBeMadeOrOpenedIsShown) {
    struct TCase {
        const char* Name;
        bool Garbage; // a file that is no database at the work database's place
    };
    for (const TCase& c : {TCase{"creation fails", false}, TCase{"not a database", true}}) {
        SCOPED_TRACE(c.Name);
        TWizardWorld w;
        w.StoreState("tsGetSitesProcessing");
        ASSERT_TRUE(WriteImportList(w.TreeFile(), {{"one"}}));
        if (c.Garbage) {
            QFile f(w.DBPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        } else {
            SetConvDBCreationHookForTests([](int step) {
                if (step == 3)
                    throw std::runtime_error("disk full");
            });
        }
        TMainForm form;
        ASSERT_TRUE(WaitFor([&] { return !w.Boxes.isEmpty(); }, std::chrono::seconds(60), true));
        SetConvDBCreationHookForTests(nullptr);
        Settle();
        EXPECT_EQ(form.ActivePageName(), "tsGetSites");
        EXPECT_FALSE(form.Engine().CaptureRunning());
        EXPECT_EQ(w.Boxes.size(), 1);
        EXPECT_TRUE(w.Logs().contains("TMainForm.StartRendering")) << w.Logs().toStdString();
        EXPECT_EQ(QFileInfo::exists(w.DBPath()), c.Garbage); // a failed creation leaves no file
        EXPECT_FALSE(SavedFlags(w.TreeFile(), "one").Rendered);
    }
}

// The account tabs are drawn by the window: each tab's inside is white with its caption centred,
// for the active tab and the others alike, and the drawing is told which tab is active.
TEST(ConverterWizard, AccountTabsAreDrawnWhiteWithCentredCaptions) {
    TWizardWorld w;
    TMainForm form;
    TPageControl* tabs = form.pcAccounts;
    ASSERT_TRUE(tabs->OwnerDraw());
    ASSERT_TRUE(tabs->OnDrawTab);
    std::vector<std::pair<int, bool>> drawn;
    const auto draw = tabs->OnDrawTab;
    tabs->OnDrawTab = [&](TPageControl* c, TCanvas& canvas, int index, const TRect& r, bool active) {
        drawn.emplace_back(index, active);
        draw(c, canvas, index, r, active);
    };
    QTabBar* bar = tabs->TabBar();
    ASSERT_EQ(bar->count(), 2);
    for (TTabSheet* activePage : {form.tsAccCreate, form.tsAccSelect}) {
        tabs->SetActivePage(activePage);
        const int active = activePage == form.tsAccCreate ? 0 : 1;
        drawn.clear();
        const QImage shot = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(drawn, (std::vector<std::pair<int, bool>>{{0, active == 0}, {1, active == 1}}));
        for (int i = 0; i < 2; ++i) {
            const QRect inside = bar->tabRect(i).adjusted(2, 2, -2, -1);
            // The caption's ink: every pixel that is not white.
            int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1, white = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    if (shot.pixel(x, y) == qRgb(255, 255, 255)) {
                        ++white;
                        continue;
                    }
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            const QString what = QStringLiteral("tab %1, active tab %2").arg(i).arg(active);
            ASSERT_GE(right, 0) << what.toStdString(); // the caption is there
            // White around the caption: the band above it and the columns beside it.
            EXPECT_GT(white, inside.width() * inside.height() / 2) << what.toStdString();
            EXPECT_EQ(shot.pixel(inside.left(), inside.top()), qRgb(255, 255, 255)) << what.toStdString();
            EXPECT_EQ(shot.pixel(inside.right(), inside.bottom()), qRgb(255, 255, 255)) << what.toStdString();
            // Centred both ways (within rounding and the glyphs' own side bearings).
            EXPECT_NEAR((left + right) / 2.0, inside.center().x(), 3) << what.toStdString();
            EXPECT_NEAR((top + bottom) / 2.0, inside.center().y(), 3) << what.toStdString();
        }
    }
}

// In English and in Russian, every button of the wizard holds its caption whole in the font it is
// drawn with (the account buttons' bold one too), with room beside the text, inside its page and
// clear of the page's other shown buttons.
TEST(ConverterWizard, EveryButtonHoldsItsWholeCaptionInEachLanguage) {
    struct TRestore {
        ~TRestore() { ResetConvTexts(); }
    } restore;
    for (const char* file : {"English.ini", "Russian.ini"}) {
        SCOPED_TRACE(file);
        TWizardWorld w;
        ResetConvTexts();
        ASSERT_EQ(InitConvLanguage(QString::fromLatin1(file)).FileName(), QString::fromLatin1(file));
        TMainForm form;
        form.Show();
        EXPECT_TRUE(form.btnCreateAccount->Button()->font().bold());
        EXPECT_TRUE(form.btnSelectAccount->Button()->font().bold());
        std::function<void(TWinControl*)> walk = [&](TWinControl* parent) {
            std::vector<TButton*> buttons;
            for (int i = 0; i < parent->ControlCount(); ++i) {
                TControl* c = parent->Controls(i);
                if (auto* b = dynamic_cast<TButton*>(c))
                    buttons.push_back(b);
                else if (auto* container = dynamic_cast<TWinControl*>(c))
                    walk(container);
            }
            for (TButton* b : buttons) {
                const QString caption = b->Button()->text();
                const std::string what = b->Name.toStdString() + " \"" + caption.toStdString() + "\"";
                const int text = QFontMetrics(b->Button()->font()).horizontalAdvance(caption);
                EXPECT_GE(b->Width(), text + 12) << what << " is cut";
                EXPECT_GE(b->Left(), 0) << what;
                if (parent != &form)
                    EXPECT_LE(b->Left() + b->Width(), parent->Width()) << what << " reaches out of its page";
                for (TButton* other : buttons)
                    if (other != b && b->Visible() && other->Visible())
                        EXPECT_FALSE(QRect(b->Left(), b->Top(), b->Width(), b->Height())
                                         .intersects(QRect(other->Left(), other->Top(), other->Width(),
                                                           other->Height())))
                            << what << " covers " << other->Name.toStdString();
            }
        };
        walk(&form);
    }
}

// Every control of the window, down through all containers, carries the converter's font family,
// and the family reaches the widgets on the screen.
TEST(ConverterWizard, EveryControlUsesTheConvertersFont) {
    TWizardWorld w;
    TMainForm form;
    const QString family = Quarnshift::ConvFontName();
    ASSERT_FALSE(family.isEmpty());
    int checked = 0;
    std::function<void(TWinControl*)> walk = [&](TWinControl* parent) {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            EXPECT_EQ(c->Font().Name(), family) << c->Name.toStdString();
            ++checked;
            if (auto* container = dynamic_cast<TWinControl*>(c))
                walk(container);
        }
    };
    walk(&form);
    EXPECT_GT(checked, 50);
    EXPECT_EQ(form.edAccCreateLogin->Widget()->font().family(), family);
    EXPECT_EQ(form.btnCreateAccount->Widget()->font().family(), family);

    // Another family given to the window reaches the controls inside the account tabs too.
    Quarnshift::ApplyFontName(&form, "DejaVu Serif");
    EXPECT_EQ(form.Label6->Font().Name(), "DejaVu Serif");
    EXPECT_EQ(form.edAccSelectLogin->Widget()->font().family(), "DejaVu Serif");
}

// Every page after the welcome page carries copies of the welcome page's three pictures (the pieces
// of the band), each at the bottom of the page, where they cover none of the page's buttons.
TEST(ConverterWizard, EveryLaterPageCarriesTheWelcomePagesPictures) {
    const auto Overlap = [](const TRect& a, const TRect& b) {
        return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
    };
    TWizardWorld w;
    TMainForm form;
    for (int i = 1; i < form.pcMain->PageCount(); ++i) {
        TTabSheet* page = form.pcMain->Pages(i);
        for (TImage* source : {form.imgCenter, form.imgLeft, form.imgRight}) {
            const QString what = page->Name + u'/' + source->Name;
            TImage* copy = nullptr;
            for (int c = 0; c < page->ControlCount(); ++c)
                if (auto* image = dynamic_cast<TImage*>(page->Controls(c));
                    image && image->Picture() == source->Picture() && image->Left() == source->Left())
                    copy = image;
            ASSERT_TRUE(copy) << what.toStdString();
            EXPECT_FALSE(source->Picture().isNull()) << what.toStdString();
            EXPECT_EQ(copy->Width(), source->Width()) << what.toStdString();
            EXPECT_EQ(copy->Height(), source->Height()) << what.toStdString();
            EXPECT_EQ(copy->Top() + copy->Height(), page->Height()) << what.toStdString();
            EXPECT_EQ(copy->Center, source->Center) << what.toStdString();
            EXPECT_EQ(copy->Stretch, source->Stretch) << what.toStdString();
            EXPECT_EQ(copy->Anchors(), source->Anchors()) << what.toStdString();
            for (int c = 0; c < page->ControlCount(); ++c) {
                auto* button = dynamic_cast<TButton*>(page->Controls(c));
                if (button && button->Visible()) {
                    EXPECT_FALSE(Overlap(copy->BoundsRect(), button->BoundsRect()))
                        << what.toStdString() << " covers " << button->Name.toStdString();
                }
            }
        }
    }
    int welcomeImages = 0;
    for (int c = 0; c < form.tsWelcome->ControlCount(); ++c)
        welcomeImages += dynamic_cast<TImage*>(form.tsWelcome->Controls(c)) != nullptr;
    EXPECT_EQ(welcomeImages, 4); // the logo and its own three pieces, no copies
}
