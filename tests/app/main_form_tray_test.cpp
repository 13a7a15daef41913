// The tray menu of the main form: each entry reaches its window, the switches keep their settings
// (in options.xml in portable mode, with nothing under the user's folders but the autostart
// entry), later starts ask for the favorites window and the assistant, and the memory timer.
#include "main_form_fixture.h"

#include "app/autostart.h"
#include "app/browser_window_host.h"
#include "app/favorites_window.h"
#include "app/forms_manager.h"
#include "app/tray_forms.h"
#include "common/base/logger.h"
#include "common/proptree/skin_storage.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "core/xml_options_manager.h"
#include "platform/host_window.h"
#include "platform/registry.h"
#include "support/wait_for.h"
#include "ui/forms.h"
#include "ui/menus.h"
#include "ui/tray_icon.h"

#include "platform/url_opener.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>
#include <map>

TEST(MainFormTray, EachEntryOpensItsWindowAndLaterStartsAskForTheFavoritesAndTheAssistant) {
    TMainFormRun run;
    TMainFormServices services = run.Services();
    int windows = 1;
    qint64 idle = 0;
    services.FavoritesWindowCount = [&] { return windows; };
    services.UserIdleMilliseconds = [&] { return idle; };
    // A second request while the assistant is open is not served twice.
    services.ShowAssistant = [&] {
        run.Calls << "assistant";
        MainForm->ShowAssistant();
    };
    TMainForm& form = run.Start(services);
    ASSERT_TRUE(form.StartupFinished()) << form.StartupError().toStdString();
    // A first run shows the assistant once the message loop runs.
    EXPECT_TRUE(WaitFor([&] { return !run.Calls.isEmpty(); }, std::chrono::seconds(30), true));
    EXPECT_EQ(run.Calls, QStringList({"assistant"}));

    const struct {
        const char* item;
        const char* window;
    } entries[] = {
        {"miShow", "favorites"},
        {"miImportBookmarks", "import"},
        {"miExportBookmarks", "export"},
        {"miSynchBookmarks", "synchronization"},
        {"miOnlineSynch", "online synchronization"},
        {"miAssistant", "assistant"},
        {"miAbout", "about"},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.item);
        run.Calls.clear();
        TMenuItem* item = form.MenuItem(e.item);
        ASSERT_NE(item, nullptr);
        item->Click();
        EXPECT_EQ(run.Calls, QStringList({e.window}));
        EXPECT_TRUE(item->Enabled);
    }
    // The entries stand in the menu in this order, with the favorites window as its default.
    QStringList captions;
    TMenuItem& root = form.TrayPopupMenu()->Items();
    for (int i = 0; i < root.Count(); ++i)
        if (root.Items(i)->Visible && !root.Items(i)->IsLine())
            captions << root.Items(i)->Caption;
    EXPECT_EQ(captions.first(), "Show Favorites");
    EXPECT_TRUE(form.MenuItem("miShow")->Default);
    EXPECT_EQ(captions.mid(captions.indexOf("About...") + 1),
              QStringList({"Import Bookmarks...", "Export Bookmarks...", "Synchronize Bookmarks...",
                           "Online Synchronization...", "Exit"}));
    // The tray shows the program's logo: a picture, not one flat colour or a filled square.
    const QImage icon = form.TrayIcon()->Icon().pixmap(QSize(16, 16)).toImage();
    ASSERT_EQ(icon.size(), QSize(16, 16));
    QSet<QRgb> colours;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            colours.insert(icon.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
    EXPECT_NE(icon.pixel(8, 8), icon.pixel(8, 2)) << "the middle is drawn like the edge";

    // A later start: the local page in the browser, then the assistant.
    run.Calls.clear();
    SetURLOpenerHookForTests([&](const QString& url) {
        run.Calls << url;
        return true;
    });
    PostMessage(form.Handle(), SecondInstanceMessage, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return run.Calls.size() >= 2; }, std::chrono::seconds(30), true));
    run.InstallOpenerHook();
    EXPECT_EQ(run.Calls, QStringList({form.LocalPageAddress(), "assistant"}));

    // The memory timer trims when no favorites window is open or after a minute without input.
    const struct {
        int windows;
        qint64 idle;
        bool trims;
    } ticks[] = {{1, 0, false}, {0, 0, true}, {1, 61000, true}, {-1, 60000, false}, {-1, -1, false}};
    for (const auto& t : ticks) {
        windows = t.windows;
        idle = t.idle;
        EXPECT_EQ(form.CheckMemory(), t.trims) << t.windows << " " << t.idle;
    }

    // Exit ends the program.
    EXPECT_FALSE(form.ExitRequested());
    form.MenuItem("miExitMenu")->Click();
    EXPECT_TRUE(form.ExitRequested());
}

TEST(MainFormTray, PortableModeKeepsEveryFileAndSettingBesideTheProgram) {
    TMainFormRun run(true);
    TMainFormServices services = run.Services();
    services.ShowAssistant = nullptr;
    TMainForm& form = run.Start(services);
    ASSERT_TRUE(form.StartupFinished()) << form.StartupError().toStdString();
    const QString program = run.ProgramFolderPath();
    // Without an assistant its entry is not offered.
    EXPECT_FALSE(form.MenuItem("miAssistant")->Visible);

    // The first run wrote the entry that starts the manager with the session; its tasks end on
    // their own thread.
    EXPECT_TRUE(form.MenuItem("miStartup")->Checked);
    EXPECT_TRUE(AutostartEntryExists());
    EXPECT_TRUE(WaitFor([&] { return !form.FirstRunWorkRunning(); }, std::chrono::seconds(60), true));

    // The switches, each clicked once (and Startup twice: off, then on again).
    const struct {
        const char* item;
        const char* setting;
        const char* value; // as options.xml keeps it
    } switches[] = {
        {"miShowTrayIcon", "ShowTrayIcon", "False"},
        {"miLoadLinksOnly", "LoadLinksOnly", "True"},
    };
    for (const auto& s : switches)
        form.MenuItem(s.item)->Click();
    EXPECT_FALSE(form.TrayIcon()->Visible());
    EXPECT_TRUE(LoadLinksOnlyMode);
    form.MenuItem("miStartup")->Click();
    EXPECT_FALSE(form.MenuItem("miStartup")->Checked);
    EXPECT_FALSE(AutostartEntryExists());
    form.MenuItem("miStartup")->Click();
    EXPECT_TRUE(AutostartEntryExists());
    // An error line, so that the error log is written too (a clean run writes none).
    ErrorLog(QStringLiteral("MainFormTray.PortableMode"), QStringLiteral("A line for the error log"));
    run.Stop();

    TXMLOptionsManager options;
    options.SetFileName(program + "options.xml");
    for (const auto& s : switches)
        EXPECT_EQ(options.ReadWideString(s.setting, "?"), s.value) << s.setting;
    EXPECT_EQ(options.ReadWideString("FirstRun", "?"), "False");
    EXPECT_EQ(options.ReadWideString("LangFile", "?"), "English.ini");
    for (const char* file : {"qrn.fdb", "error.log", "debug.log"})
        EXPECT_TRUE(QFileInfo::exists(program + file)) << file;

    // Nothing under the user's data folder or the settings key; only the session's Run value.
    EXPECT_FALSE(QFileInfo::exists(GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites"));
    TRegistry registry(HKEY_CURRENT_USER);
    EXPECT_FALSE(registry.KeyExists("Software\\Brellwick\\Quarn Favorites"));
    ASSERT_TRUE(registry.OpenKey(AutostartRunKey, false));
    EXPECT_EQ(registry.ReadString(AutostartValueName), "\"/opt/Quarn Favorites/Quarnhive\"");
}

TEST(MainFormTray, TheLinkModeItemsShowThatLinksOpenInANewTabAndKeepTheStoredSetting) {
    // A link always opens in a new tab here, whatever LinkOpenMode holds (the installer stores 1):
    // the menu says so, and the stored value, which other programs may read, stays as it was.
    for (const int stored : {-1, 0, 1}) {
        SCOPED_TRACE(stored);
        TMainFormRun run;
        if (stored >= 0) {
            TRegistryOptionsManager settings;
            settings.SetRootPath("Software\\Brellwick\\Quarn Favorites");
            ASSERT_TRUE(settings.WriteInteger("LinkOpenMode", stored));
        }
        TMainForm& form = run.Start();
        ASSERT_TRUE(form.StartupFinished()) << form.StartupError().toStdString();
        TMenuItem* newTab = form.MenuItem("miClickOpenInNewTab");
        TMenuItem* currentTab = form.MenuItem("miClickOpenInCurTab");
        ASSERT_TRUE(newTab && currentTab);
        // Both clicked, as a person might: nothing changes.
        currentTab->Click();
        newTab->Click();
        EXPECT_TRUE(newTab->Checked);
        EXPECT_TRUE(newTab->Enabled);
        EXPECT_FALSE(currentTab->Checked);
        EXPECT_FALSE(currentTab->Enabled);
        EXPECT_TRUE(currentTab->Hint.contains("new tab")) << currentTab->Hint.toStdString();
        // The menu the tray shows: the current-tab entry greyed, with its hint shown on hover.
        std::unique_ptr<QMenu> menu(form.TrayPopupMenu()->BuildMenu());
        QAction* newAction = nullptr;
        QAction* currentAction = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == newTab->Caption)
                newAction = a;
            if (a->text() == currentTab->Caption)
                currentAction = a;
        }
        ASSERT_TRUE(newAction && currentAction);
        EXPECT_TRUE(newAction->isChecked());
        EXPECT_TRUE(newAction->isEnabled());
        EXPECT_FALSE(currentAction->isChecked());
        EXPECT_FALSE(currentAction->isEnabled());
        EXPECT_EQ(currentAction->toolTip(), currentTab->Hint);
        EXPECT_TRUE(menu->toolTipsVisible());
        run.Stop();
        TRegistryOptionsManager settings;
        settings.SetRootPath("Software\\Brellwick\\Quarn Favorites");
        EXPECT_EQ(settings.ReadInteger("LinkOpenMode", -1), stored);
    }
}

TEST(MainFormTray, ATileDialogOfAFavoritesWindowInABrowserGoesIntoThatBrowsersWindow) {
    TMainFormRun run;
    TMainForm& form = run.Start();
    ASSERT_TRUE(form.StartupFinished()) << form.StartupError().toStdString();
    TSimulatedHostWindowSystem browsers;
    const QRect browserRect(40, 30, 900, 600);
    TSimulatedWindow browser;
    browser.Title = "Quarn Favorites: page";
    browser.Rect = browserRect;
    const THostWindowHandle host = browsers.AddWindow(browser);
    auto window = std::make_unique<TFavoritesWindowForm>();
    window->SetHost(&browsers, host, 0);
    EXPECT_EQ(window->Perform(StandaloneQueryMessage), 0);
    std::optional<TOptionsHost> answer = FavoritesWindowOptionsHost(window.get());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Rect, browserRect);
    // The shown dialog becomes a window owned by the browser's window.
    ASSERT_TRUE(answer->Adopt);
    TForm dialog;
    dialog.Show();
    EXPECT_TRUE(answer->Adopt(&dialog));
    EXPECT_EQ(browsers.OwnerOf(TStandaloneHostWindowSystem::HandleOf(dialog.Widget())), host);
    // Another form goes on the screen and nothing adopts its dialog; a favorites window whose
    // browser is gone gets no dialog, and one whose browser went while it opened is not adopted.
    TForm other;
    ASSERT_TRUE(FavoritesWindowOptionsHost(&other).has_value());
    EXPECT_FALSE(FavoritesWindowOptionsHost(&other)->Adopt);
    browsers.CloseWindow(host);
    EXPECT_FALSE(answer->Adopt(&dialog));
    EXPECT_FALSE(FavoritesWindowOptionsHost(window.get()).has_value());
    window.reset();
}

namespace {

// A favorites window of the forms manager that only notes the messages it receives.
class TNotedFavoritesWindow : public IFavoritesWindow {
public:
    explicit TNotedFavoritesWindow(QStringList& Noted) {
        FHandle = AllocateHWnd([&Noted](TMessage& m) {
            if (m.Msg == LanguageChangedMessage)
                Noted << "favorites window";
            else if (m.Msg == SkinChangedMessage)
                Noted << "favorites window: skin";
        });
    }
    ~TNotedFavoritesWindow() override {
        DeallocateHWnd(FHandle);
        delete FWidget.data();
    }
    QWidget* Widget() override { return FWidget.data(); }
    HWND Handle() override { return FHandle; }
    bool Closing() override { return false; }
    int BrowserKind() override { return FKind; }
    void SetBrowserKind(int Kind) override { FKind = Kind; }
    void SetOnOpenLink(TOpenLinkEvent) override {}
    void SetOnOpenInNewWindow(TOpenLinkEvent) override {}
    void ApplicationEvents1Message(TMessage&, bool&) override {}
    void Show() override {
        if (FWidget)
            FWidget->show();
    }
    void Hide() override {
        if (FWidget)
            FWidget->hide();
    }

private:
    QPointer<QWidget> FWidget = new QWidget; // placed into its host as a child
    HWND FHandle = 0;
    int FKind = -1;
};

class TNotedForm : public TForm {
public:
    explicit TNotedForm(QStringList& Noted) : FNoted(Noted) {}
    void WndProc(TMessage& Msg) override {
        if (LanguageChangedMessage != 0 && Msg.Msg == LanguageChangedMessage)
            FNoted << "form";
        TForm::WndProc(Msg);
    }

private:
    QStringList& FNoted;
};

// The main form started with no assistant, and a favorites window (noting what reaches it into
// Noted) made by the forms manager in Host, one of the program's own windows; nullptr after a
// failure.
TMainForm* StartWithAFavoritesWindowIn(TMainFormRun& Run, QWidget& Host, QStringList& Noted) {
    SetFavoritesWindowFactory(
        [&Noted](THostWindowHandle) { return std::make_unique<TNotedFavoritesWindow>(Noted); });
    TMainFormServices services = Run.Services();
    services.ShowAssistant = nullptr;
    TMainForm& form = Run.Start(services);
    if (!form.StartupFinished()) {
        ADD_FAILURE() << form.StartupError().toStdString();
        return nullptr;
    }
    Host.resize(400, 300);
    Host.show();
    if (!FormsManager()->AddFavoritesFormForParent(TStandaloneHostWindowSystem::HandleOf(&Host))) {
        ADD_FAILURE() << "no favorites window in the host";
        return nullptr;
    }
    return &form;
}

} // namespace

TEST(MainFormTray, ALanguageChosenInTheMenuReachesTheFavoritesWindowsAndEveryForm) {
    // The program's texts are global: English again for the tests that follow.
    struct TRestoreTexts {
        ~TRestoreTexts() {
            LangFiles.clear();
            CurrentLanguageIndex = 0;
            FinalizeGlobalTexts();
            InitGlobalTexts();
            SetFavoritesWindowFactory(nullptr);
        }
    } restoreTexts;
    TMainFormRun run;
    QStringList noted;
    // A favorites window in one of the program's own windows, and another form.
    QWidget host;
    TMainForm* started = StartWithAFavoritesWindowIn(run, host, noted);
    ASSERT_NE(started, nullptr);
    TMainForm& form = *started;
    TNotedForm other(noted);
    other.Show();

    TMenuItem* languages = form.MenuItem("miLanguages");
    ASSERT_NE(languages, nullptr);
    ASSERT_GE(languages->Count(), 2);
    TMenuItem* another = nullptr;
    for (int i = 0; i < languages->Count(); ++i)
        if (LangFiles[int(languages->Items(i)->Tag)].FileName == "Russian.ini")
            another = languages->Items(i);
    ASSERT_NE(another, nullptr);
    ASSERT_NE(another->Tag, CurrentLanguageIndex) << "the tests run in English";
    EXPECT_TRUE(noted.isEmpty());
    // The entries' English captions, shown or not (the support address is no text).
    std::map<TMenuItem*, QString> english;
    TMenuItem& root = form.TrayPopupMenu()->Items();
    for (int i = 0; i < root.Count(); ++i)
        if (TMenuItem* item = root.Items(i); !item->IsLine() && item != form.MenuItem("miSupportContact"))
            english[item] = item->Caption;
    // The item is still there after its click (the submenu keeps its items) and is the chosen one.
    another->Click();
    EXPECT_EQ(CurrentLanguageIndex, another->Tag);
    for (int i = 0; i < languages->Count(); ++i)
        EXPECT_EQ(languages->Items(i)->Checked, languages->Items(i) == another);
    EXPECT_TRUE(WaitFor([&] { return noted.size() >= 2; }, std::chrono::seconds(30), true));
    noted.sort();
    EXPECT_EQ(noted, QStringList({"favorites window", "form"}));
    // Every entry of the menu speaks the chosen language.
    for (const auto& [item, caption] : english)
        EXPECT_NE(item->Caption, caption) << "still in English: " << caption.toStdString();

    run.Stop();
}

// The favorites window the tray's "Show Favorites" opens lies inside a window of its own: a
// language chosen while it is open reaches it as well (its buttons speak the new language).
TEST(MainFormTray, ALanguageChosenInTheMenuReachesTheOpenStandaloneFavoritesWindow) {
    struct TRestoreTexts {
        ~TRestoreTexts() {
            CloseStandaloneFavoritesWindow();
            LangFiles.clear();
            CurrentLanguageIndex = 0;
            FinalizeGlobalTexts();
            InitGlobalTexts();
        }
    } restoreTexts;
    TMainFormRun run;
    TMainFormServices services = run.Services();
    services.ShowAssistant = nullptr;
    services.ShowFavoritesWindow = ShowFavoritesWindowAlone; // the program's own
    TMainForm& form = run.Start(services);
    ASSERT_TRUE(form.StartupFinished()) << form.StartupError().toStdString();
    TMenuItem* show = form.MenuItem("miShow");
    ASSERT_NE(show, nullptr);
    show->Click();
    ASSERT_TRUE(
        WaitFor([] { return StandaloneFavoritesWindow() != nullptr; }, std::chrono::seconds(30), true));
    TFavoritesWindowForm* window = StandaloneFavoritesWindow();
    ASSERT_NE(window->FeedbackButton, nullptr);
    // The feedback button's hint (its caption is drawn, not kept where a test can read it; both
    // are set together).
    const QString english = window->FeedbackButton->Hint;
    ASSERT_EQ(english, GlobalText(QStringLiteral("Strings"), 5));

    TMenuItem* languages = form.MenuItem("miLanguages");
    ASSERT_NE(languages, nullptr);
    TMenuItem* russian = nullptr;
    for (int i = 0; i < languages->Count(); ++i)
        if (LangFiles[int(languages->Items(i)->Tag)].FileName == "Russian.ini")
            russian = languages->Items(i);
    ASSERT_NE(russian, nullptr);
    russian->Click();
    const QString chosen = GlobalText(QStringLiteral("Strings"), 5);
    ASSERT_NE(chosen, english) << "the Russian file has its own text for the feedback button";
    EXPECT_TRUE(WaitFor(
        [&] { return StandaloneFavoritesWindow() == window && window->FeedbackButton->Hint == chosen; },
        std::chrono::seconds(30), true))
        << "the open favorites window still says " << window->FeedbackButton->Hint.toStdString();
    CloseStandaloneFavoritesWindow();
    run.Stop();
}

// A skin chosen in the tray's skin menu: a damaged file changes nothing but says so; another skin
// becomes the program's, the forms drawn with the old one and the favorites windows take it, and
// the choice is kept.
TEST(MainFormTray, ASkinChosenInTheMenuReachesTheOpenFormsAndIsKept) {
    struct TResetFactory {
        ~TResetFactory() { SetFavoritesWindowFactory(nullptr); }
    } resetFactory;
    TMainFormRun run;
    const QString skins = run.ProgramFolderPath() + "skin/";
    ASSERT_TRUE(QFile::copy(skins + "BaseSkin.zip", skins + "Other.zip"));
    {
        QFile broken(skins + "Broken.zip");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("PK\x03\x04 not a skin");
    }
    QStringList noted;
    QWidget host;
    TMainForm* started = StartWithAFavoritesWindowIn(run, host, noted);
    ASSERT_NE(started, nullptr);
    TMainForm& form = *started;
    // A form drawn with the program's skin and one with a skin of its own.
    TSkinStorage* first = CurrentSkin;
    ASSERT_NE(first, nullptr);
    TSkinForm drawn;
    drawn.SetSkinStorage(first);
    drawn.Show();
    TSkinStorage own;
    TSkinForm apart;
    apart.SetSkinStorage(&own);
    apart.Show();

    TMenuItem* menu = form.MenuItem("miSkin");
    ASSERT_NE(menu, nullptr);
    auto item = [&](const QString& Caption) -> TMenuItem* {
        for (int i = 0; i < menu->Count(); ++i)
            if (menu->Items(i)->Caption == Caption)
                return menu->Items(i);
        return nullptr;
    };
    ASSERT_EQ(menu->Count(), 3);
    ASSERT_TRUE(item("BaseSkin") && item("Other") && item("Broken"));
    EXPECT_TRUE(item("BaseSkin")->Checked);

    item("Broken")->Click();
    EXPECT_EQ(CurrentSkin, first);
    EXPECT_EQ(drawn.SkinStorage(), first);
    EXPECT_TRUE(item("BaseSkin")->Checked);
    EXPECT_FALSE(item("Broken")->Checked);
    // Only skin boxes count: on a display the start-up may ask about the browsers too.
    auto skinBoxes = [&] { return run.Boxes.filter("skin", Qt::CaseInsensitive); };
    ASSERT_EQ(skinBoxes().size(), 1) << run.Boxes.join('\n').toStdString();
    EXPECT_TRUE(skinBoxes()[0].contains("Broken.zip")) << skinBoxes()[0].toStdString();
    EXPECT_EQ(form.LoadedSkinFile(), "BaseSkin.zip");

    item("Other")->Click();
    ASSERT_NE(CurrentSkin, first);
    EXPECT_NE(CurrentSkin->RootSkinElement(), nullptr);
    EXPECT_EQ(drawn.SkinStorage(), CurrentSkin);
    EXPECT_EQ(apart.SkinStorage(), &own);
    EXPECT_EQ(FavoritesSkin(), CurrentSkin);
    for (int i = 0; i < menu->Count(); ++i)
        EXPECT_EQ(menu->Items(i)->Checked, menu->Items(i) == item("Other"))
            << menu->Items(i)->Caption.toStdString();
    EXPECT_EQ(form.LoadedSkinFile(), "Other.zip");
    EXPECT_EQ(OptionsManager->ReadWideString("SkinName", "?"), "Other.zip");
    EXPECT_TRUE(
        WaitFor([&] { return noted.contains("favorites window: skin"); }, std::chrono::seconds(30), true));
    EXPECT_EQ(skinBoxes().size(), 1);
    run.Stop();
    EXPECT_TRUE(run.LogLines("error.log").join("\n").contains("TMainForm.SkinMenuClick"));
}

// Each modal window of the tray menu, and the assistant, opens only after the favorites windows
// whose browser window is gone were freed; a second About click while the About window is shown
// brings that window to the front instead of opening another.
TEST(MainFormTray, ModalWindowsOpenAfterDeadFavoritesWindowsAreFreedAndAboutIsRaisedWhenOpen) {
    TMainFormRun run;
    TMainFormServices services = run.Services();
    TMainForm* form = nullptr;
    int leftOpen = -1;
    auto opens = [&](const char* Name) {
        return [&, Name] {
            run.Calls << QString::fromLatin1(Name);
            leftOpen = FormsManager() ? FormsManager()->FormCount() : -1;
        };
    };
    services.ShowImport = opens("import");
    services.ShowExport = opens("export");
    services.ShowSynchronization = opens("synchronization");
    services.ShowOnlineSynchronization = opens("online synchronization");
    services.ShowAssistant = opens("assistant");
    services.ShowAbout = [&] {
        opens("about")();
        form->MenuItem("miAbout")->Click(); // while it is shown
    };
    services.RaiseAbout = [&] { run.Calls << "about raised"; };
    form = &run.Start(services);
    ASSERT_TRUE(form->StartupFinished()) << form->StartupError().toStdString();
    EXPECT_TRUE(WaitFor([&] { return !run.Calls.isEmpty(); }, std::chrono::seconds(30), true)); // first run
    // The program's forms manager over simulated browser windows.
    TSimulatedHostWindowSystem browsers;
    QStringList noted;
    TFormsManagerSystem system;
    system.Windows = &browsers;
    system.GuestHandle = [&](QWidget*) { return browsers.AddWindow({}); };
    system.CreateWindow = [&](THostWindowHandle) { return std::make_unique<TNotedFavoritesWindow>(noted); };
    system.FollowIntervalMs = 0;
    SetFormsManager(std::make_unique<TFormsManager>(system));

    const struct {
        const char* item;
        QStringList calls;
    } entries[] = {
        {"miImportBookmarks", {"import"}},
        {"miExportBookmarks", {"export"}},
        {"miSynchBookmarks", {"synchronization"}},
        {"miOnlineSynch", {"online synchronization"}},
        {"miAssistant", {"assistant"}},
        {"miAbout", {"about", "about raised"}},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.item);
        TSimulatedWindow browser;
        browser.Title = "Quarn Favorites: page";
        browser.Rect = QRect(0, 0, 800, 600);
        const THostWindowHandle host = browsers.AddWindow(browser);
        ASSERT_NE(FormsManager()->AddFavoritesFormForParent(host), nullptr);
        ASSERT_EQ(FormsManager()->FormCount(), 1);
        browsers.CloseWindow(host);
        run.Calls.clear();
        leftOpen = -1;
        form->MenuItem(e.item)->Click();
        EXPECT_EQ(run.Calls, e.calls);
        EXPECT_EQ(leftOpen, 0) << "a favorites window whose browser is gone outlived the window's opening";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Once the About window has closed, the next click opens it again.
    run.Calls.clear();
    form->MenuItem("miAbout")->Click();
    EXPECT_EQ(run.Calls, QStringList({"about", "about raised"}));
    run.Stop();
}

// The program's About window: brought to the front while shown, nothing once it has closed.
TEST(MainFormTray, TheAboutWindowIsActivatedAgainWhenAskedWhileShown) {
    TMainFormRun run;
    bool otherActive = false, activeAgain = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* about = QApplication::activeModalWidget();
        if (!about) {
            if (waited.elapsed() > 30000) // never came modal: closed so that the test ends
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (t->isVisible())
                        t->close();
            return;
        }
        poll.stop();
        // A window of the About window's own comes in front of it.
        auto* other = new QWidget(about, Qt::Window);
        other->resize(200, 100);
        other->show();
        other->activateWindow();
        otherActive =
            WaitFor([&] { return QApplication::activeWindow() == other; }, std::chrono::seconds(10), true);
        RaiseAboutWindow();
        activeAgain =
            WaitFor([&] { return QApplication::activeWindow() == about; }, std::chrono::seconds(10), true);
        about->close();
    });
    poll.start(10);
    ShowAboutWindow();
    ASSERT_TRUE(otherActive) << "another window never came in front of the About window";
    EXPECT_TRUE(activeAgain);
    RaiseAboutWindow(); // closed: nothing to raise, nothing happens
}
