// The assistant: its texts with and without a language file and after a language change, every
// button reaching its action through a real click, the favorites window it opens, its logo from
// the skin, and one assistant at a time.
#include "app/assistant_form.h"
#include "app/browser_window_host.h"
#include "app/favorites_window.h"
#include "app/forms_manager.h"
#include "app/local_http_server.h"
#include "app/main_form.h"
#include "app/program_main.h"
#include "app/web_links.h"
#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "core/search_btn.h"
#include "core/stack_controller.h"
#include "exchange/forms/export_sync_forms.h"
#include "exchange/forms/import_form.h"
#include "favorites_window_fixture.h"
#include "platform/file_utils.h"
#include "platform/url_opener.h"
#include "skin/basic_renders.h"
#include "skin/default_skin.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <typeinfo>

namespace {

struct Assistant : ::testing::Test {
    QList<TLangFile> savedFiles;
    int savedIndex = 0;
    TSkinStorage skin;
    QStringList opened;
    void SetUp() override {
        if (LanguageChangedMessage == 0)
            InitGlobalTexts();
        savedFiles = LangFiles;
        savedIndex = CurrentLanguageIndex;
        LangFiles.clear();
        InitializeSkinRenderPool();
        RegisterBasicRenders();
        ASSERT_TRUE(skin.ReadFromFile(DefaultSkinFileName()));
        SetURLOpenerHookForTests([this](const QString& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override {
        SetURLOpenerHookForTests(nullptr);
        SetAssistantModalRunner(nullptr);
        SetAssistantFavoritesEmbedder(nullptr);
        FinalizeSkinRenderPool();
        LangFiles = savedFiles;
        CurrentLanguageIndex = savedIndex;
        FinalizeGlobalTexts();
        InitGlobalTexts();
    }
    void UseLanguageFile(const QString& path, const QString& text) {
        ASSERT_TRUE(WriteFileAtomically(path, text.toUtf8()));
        TLangFile file;
        file.FileName = QFileInfo(path).fileName();
        file.FilePath = path;
        file.LanguageName = "Test";
        LangFiles = {file};
        ASSERT_TRUE(ApplyLanguage(0));
    }
    static QStringList Captions(TAssistantForm& f) {
        return {f.Caption(),
                f.btnManageFavs->Caption(),
                f.chkOpenInBrowser->Caption(),
                f.btnImportBookmarks->Caption(),
                f.btnExportBookmarks->Caption(),
                f.btnSynchBookmarks->Caption(),
                f.btnHowToIntegrate->Caption(),
                f.btnHowToUse->Caption(),
                f.btnClose->Caption()};
    }
};

} // namespace

TEST_F(Assistant, TextsFromTheDesignTheLanguageFileAndALanguageChange) {
    TAssistantForm form(&skin);
    // No language file: the captions of the design.
    EXPECT_EQ(Captions(form),
              (QStringList{"AssistantForm", "Manage Favorites", "Open in Browser", "Import Bookmarks...",
                           "Export Bookmarks...", "Synchronize Bookmarks...",
                           "Hint: How to Integrate with Browsers", "Hint: How to Use?", "Close"}));
    EXPECT_FALSE(form.chkOpenInBrowser->Checked());

    // A file without the section: the English texts, applied at once on the change notice.
    TempHome home;
    UseLanguageFile(home.file("Plain.ini"), "[Language]\nLanguage=Plain\n[Strings]\n1=OK\n");
    EXPECT_EQ(form.Perform(LanguageChangedMessage, 0, 0), 1);
    EXPECT_EQ(Captions(form),
              (QStringList{"Quarn Favorites Assistant", "Manage Favorites", "Open in Browser",
                           "Import Bookmarks...", "Export Bookmarks...", "Synchronize Bookmarks...",
                           "How to Integrate with Browsers?", "How to Use?", "Close"}));

    // A translated file.
    UseLanguageFile(home.file("Deutsch.ini"),
                    QString::fromUtf8("[Language]\nLanguage=Deutsch\n[Assistant]\n1=Assistent\n2=Favoriten\n"
                                      "3=Im Browser\n4=Einbinden?\n5=Benutzung?\n6=Import...\n10=Export...\n"
                                      "13=Abgleich...\n[Strings]\n12=Schließen\n"));
    EXPECT_EQ(form.Perform(LanguageChangedMessage, 0, 0), 1);
    EXPECT_EQ(Captions(form),
              (QStringList{"Assistent", "Favoriten", "Im Browser", "Import...", "Export...", "Abgleich...",
                           "Einbinden?", "Benutzung?", QString::fromUtf8("Schließen")}));
}

TEST_F(Assistant, EachButtonReachesItsAction) {
    TempHome home; // the exchange windows look for the browsers' files
    // The favorites window itself needs the database: AssistantFavorites shows it.
    SetAssistantFavoritesEmbedder([](TPanel*) { return std::function<void()>(); });
    struct TCase {
        const char* Name;
        std::function<TButton*(TAssistantForm&)> Button;
        bool OpenInBrowser;
        const char* Window; // the class of the window run modally; null: none
        QString Opened;     // the address opened; empty: none
    };
    const TCase cases[] = {
        {"manage, in the browser", [](TAssistantForm& f) { return f.btnManageFavs; }, true, nullptr,
         TLocalHttpServer::PageAddress(TMainForm::LocalServerPort())},
        {"manage, in a window", [](TAssistantForm& f) { return f.btnManageFavs; }, false,
         typeid(TAssistantFavoritesHost).name(), QString()},
        {"import", [](TAssistantForm& f) { return f.btnImportBookmarks; }, false, typeid(TImportForm).name(),
         QString()},
        {"export", [](TAssistantForm& f) { return f.btnExportBookmarks; }, false, typeid(TExportForm).name(),
         QString()},
        {"synchronize", [](TAssistantForm& f) { return f.btnSynchBookmarks; }, false,
         typeid(TSynchroForm).name(), QString()},
        {"how to integrate", [](TAssistantForm& f) { return f.btnHowToIntegrate; }, false, nullptr,
         CheckUpdatesAddress(true)},
        {"how to use", [](TAssistantForm& f) { return f.btnHowToUse; }, false, nullptr, HelpPageAddress()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        opened.clear();
        TAssistantForm form(&skin);
        QStringList windows;
        SetAssistantModalRunner([&](TForm* window) {
            windows << typeid(*window).name();
            return mrCancel;
        });
        form.chkOpenInBrowser->CheckBox()->setChecked(c.OpenInBrowser);
        c.Button(form)->Button()->click();
        EXPECT_EQ(windows, c.Window ? QStringList{c.Window} : QStringList());
        EXPECT_EQ(opened, c.Opened.isEmpty() ? QStringList() : QStringList{c.Opened});
        EXPECT_FALSE(form.Modal());
    }
}

TEST_F(Assistant, TheFavoritesWindowHoldsTheEmbeddedFavoritesUntilItCloses) {
    TAssistantForm form(&skin);
    form.Show();
    TPanel* embeddedIn = nullptr;
    bool closed = false;
    SetAssistantFavoritesEmbedder([&](TPanel* panel) {
        embeddedIn = panel;
        return std::function<void()>([&] { closed = true; });
    });
    TAssistantFavoritesHost* seen = nullptr;
    SetAssistantModalRunner([&](TForm* window) {
        seen = dynamic_cast<TAssistantFavoritesHost*>(window);
        EXPECT_NE(seen, nullptr);
        if (!seen)
            return mrCancel;
        EXPECT_EQ(seen->Caption(), form.btnManageFavs->Caption());
        EXPECT_EQ(seen->Panel, embeddedIn);
        EXPECT_EQ(seen->Panel->Align(), alClient);
        EXPECT_EQ(seen->WindowState(), wsMaximized);
        EXPECT_FALSE(closed);
        // Closed by the person: the real modal loop ends.
        QTimer::singleShot(0, [seen] { seen->Close(); });
        return seen->ShowModal();
    });
    form.btnManageFavs->Button()->click();
    EXPECT_NE(seen, nullptr);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(form.Visible()); // back to the assistant
}

namespace {

// The program's favorites window needs its database, controllers and skin engine.
struct AssistantFavorites : FavoritesWindowTestBase {
    AssistantFavorites() : FavoritesWindowTestBase("Software\\QuarnAssistantFavoritesTest") {}
    // The program's forms manager, over browser windows of a simulated window system.
    void SetUp() override {
        FavoritesWindowTestBase::SetUp();
        SetBrowserWindowHost(std::make_unique<TSimulatedBrowserWindowHost>());
        SetFormsManager(CreateProgramFormsManager({}));
    }
    void TearDown() override {
        SetAssistantModalRunner(nullptr);
        SetFormsManager(nullptr);
        SetBrowserWindowHost(nullptr);
        LangFiles.clear();
        FavoritesWindowTestBase::TearDown();
        FinalizeGlobalTexts();
        InitGlobalTexts();
    }
    // The favorites window inside a panel, when there is one.
    static TFavoritesWindowForm* EmbeddedIn(TPanel* panel) {
        for (QObject* child : panel->Widget()->children())
            if (auto* w = qobject_cast<QWidget*>(child))
                if (auto* f = dynamic_cast<TFavoritesWindowForm*>(FindControl(w)))
                    return f;
        return nullptr;
    }
};

} // namespace

TEST_F(AssistantFavorites, ManageFavoritesShowsTheFavoritesWindowFillingItsWindowUntilItCloses) {
    QStringList opened;
    SetURLOpenerHookForTests([&](const QString& url) {
        opened << url;
        return true;
    });
    TAssistantForm form;
    form.Show();
    std::weak_ptr<bool> favoritesAlive;
    QPointer<QWidget> favoritesWidget;
    SetAssistantModalRunner([&](TForm* window) {
        auto* host = dynamic_cast<TAssistantFavoritesHost*>(window);
        EXPECT_NE(host, nullptr);
        if (!host)
            return mrCancel;
        TFavoritesWindowForm* favorites = EmbeddedIn(host->Panel);
        EXPECT_NE(favorites, nullptr);
        if (!favorites)
            return mrCancel;
        favoritesAlive = favorites->Alive();
        favoritesWidget = favorites->Widget();
        EXPECT_TRUE(favorites->Standalone());
        // It is one of the manager's favorites windows, hosted by the panel.
        EXPECT_EQ(FormsManager()->FormCount(), 1);
        IFavoritesWindow* listed =
            FormsManager()->FormOfHost(TStandaloneHostWindowSystem::HandleOf(host->Panel->Widget()));
        EXPECT_TRUE(listed && listed->Widget() == favorites->Widget());
        QTimer::singleShot(0, [&, host, favorites] {
            // Shown, it fills the panel and follows its size.
            EXPECT_TRUE(WaitFor(
                [&] {
                    return favorites->Widget()->isVisible() && favorites->Width() == host->Panel->Width() &&
                           favorites->Height() == host->Panel->Height();
                },
                std::chrono::seconds(10), true));
            host->SetWindowState(wsNormal);
            host->SetBounds(20, 20, 700, 500);
            EXPECT_TRUE(WaitFor(
                [&] {
                    return favorites->Width() == host->Panel->Width() &&
                           favorites->Height() == host->Panel->Height() && host->Panel->Width() < 720;
                },
                std::chrono::seconds(10), true));
            // Its links reach the browser through the checked opener, web addresses only.
            favorites->DoOpenLink(favorites, "https://example.org/a");
            favorites->DoOpenLink(favorites, "file:///etc/passwd");
            // A language change the manager passes on re-captions it.
            const QString file = home.file("Test.ini");
            ASSERT_TRUE(WriteFileAtomically(file, QStringLiteral("[Strings]\n4=Einstellungen\n").toUtf8()));
            TLangFile lang;
            lang.FileName = "Test.ini";
            lang.FilePath = file;
            lang.LanguageName = "Test";
            LangFiles = {lang};
            ASSERT_TRUE(ApplyLanguage(0));
            ASSERT_NE(favorites->SettingsButton, nullptr);
            EXPECT_NE(favorites->SettingsButton->Hint, "Einstellungen");
            FormsManager()->BroadcastLanguageChanged();
            EXPECT_TRUE(WaitFor([&] { return favorites->SettingsButton->Hint == "Einstellungen"; },
                                std::chrono::seconds(10), true));
            host->Close();
        });
        return host->ShowModal();
    });
    form.btnManageFavs->Button()->click();
    EXPECT_EQ(opened, QStringList{"https://example.org/a"});
    // Closing the window closed and freed the favorites window; the assistant stays.
    // (The manager frees it once control is back in an event loop; here the test's own.)
    EXPECT_TRUE(WaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return favoritesAlive.expired() && !favoritesWidget;
        },
        std::chrono::seconds(10), true));
    EXPECT_EQ(FormsManager()->FormCount(), 0);
    EXPECT_TRUE(form.Visible());

    // A favorites window that closes itself closes the window around it.
    SetAssistantModalRunner([&](TForm* window) {
        auto* host = dynamic_cast<TAssistantFavoritesHost*>(window);
        TFavoritesWindowForm* favorites = host ? EmbeddedIn(host->Panel) : nullptr;
        EXPECT_NE(favorites, nullptr);
        if (!favorites)
            return mrCancel;
        favoritesAlive = favorites->Alive();
        QTimer::singleShot(0, [favorites] { favorites->CloseFromInside(); });
        return host->ShowModal();
    });
    form.btnManageFavs->Button()->click();
    EXPECT_TRUE(WaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return favoritesAlive.expired();
        },
        std::chrono::seconds(10), true));
    EXPECT_TRUE(form.Visible());
}

TEST_F(Assistant, TheLogoAndTheLooksComeFromTheSkin) {
    TAssistantForm form(&skin);
    EXPECT_EQ(form.SkinElement(), "ImportExportForm");
    EXPECT_EQ(form.SkinStorage(), &skin);
    ASSERT_NE(form.Logo, nullptr);
    EXPECT_EQ(form.Logo->Parent(), form.tsFirst);
    EXPECT_EQ(form.Logo->SkinElement(), "ImageLogo");
    EXPECT_EQ(QRect(form.Logo->Left(), form.Logo->Top(), form.Logo->Width(), form.Logo->Height()),
              QRect(0, 0, 96, 96));
    EXPECT_NE(form.Logo->SkinRender(), nullptr);
    // The form's font from the skin (the default skin's shared font).
    EXPECT_EQ(form.Font().Name(), "DejaVu Sans");
    EXPECT_EQ(form.Font().Size(), 9);
    // The mark is drawn: much of the logo's square is its blue card, and nothing beside it is blue.
    const QImage page = form.tsFirst->PaintToImage();
    auto bluePixels = [&page](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = page.pixelColor(x, y);
                n += c.blue() > c.red() + 60 ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT(bluePixels(QRect(0, 0, 96, 96)), 96 * 96 / 3);
    EXPECT_EQ(bluePixels(QRect(100, 100, 96, 96)), 0);

    // A skin change re-skins the logo too; a skin without the element leaves it without a size.
    TSkinStorage empty;
    form.SetSkinStorage(&empty);
    EXPECT_EQ(form.Logo->SkinStorage(), &empty);
    EXPECT_EQ(form.Logo->Width(), 0);
    form.SetSkinStorage(&skin);
    EXPECT_EQ(form.Logo->SkinStorage(), &skin);
    EXPECT_EQ(form.Logo->Width(), 96);
}

TEST_F(Assistant, CloseEndsItAndOnlyOneShowsAtATime) {
    int shown = 0;
    SetAssistantModalRunner([&](TForm* window) {
        ++shown;
        auto* assistant = dynamic_cast<TAssistantForm*>(window);
        EXPECT_NE(assistant, nullptr);
        ShowAssistant(); // a second request while it is open
        QTimer::singleShot(0, [assistant] { assistant->btnClose->Button()->click(); });
        return window->ShowModal();
    });
    ShowAssistant();
    EXPECT_EQ(shown, 1);
    ShowAssistant(); // closed: the next request shows it again
    EXPECT_EQ(shown, 2);

    TAssistantForm form(&skin);
    QTimer::singleShot(0, [&] { form.btnClose->Button()->click(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
}
