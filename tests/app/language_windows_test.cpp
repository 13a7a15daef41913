// The shipped Russian language file reaches every window a person meets: each window is built
// under English.ini and under Russian.ini (and switched from English to Russian while open), every
// text of every control is collected, and no Russian text may equal its English counterpart,
// names that are the same in every language aside.
#include "app/about_form.h"
#include "app/assistant_form.h"
#include "app/message_dialogs.h"
#include "common/proptree/skin_storage.h"
#include "core/global_texts.h"
#include "exchange/forms/exchange_bridge.h"
#include "exchange/forms/export_sync_forms.h"
#include "exchange/forms/import_form.h"
#include "exchange/forms/online_synch_wizard.h"
#include "favorites_window_fixture.h"
#include "platform/ini_file.h"
#include "skin/basic_renders.h"
#include "skin/default_skin.h"
#include "skin/skin_render.h"
#include "ui/dialogs.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"
#include "views/thumbnail_options_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One visible text of a window: where it is (the path of control indexes and what it is) and
// the text.
struct TShownText {
    QString Where;
    QString Text;
};

void CollectTexts(TControl* c, const QString& where, QList<TShownText>& out) {
    auto add = [&](const char* what, const QString& text) {
        if (!text.trimmed().isEmpty())
            out.append({where + u' ' + QLatin1String(what), text});
    };
    if (auto* f = dynamic_cast<TForm*>(c))
        add("caption", f->Caption());
    else if (auto* l = dynamic_cast<TLabel*>(c))
        add("label", l->Caption());
    else if (auto* b = dynamic_cast<TButton*>(c))
        add("button", b->Caption());
    else if (auto* x = dynamic_cast<TCheckBox*>(c))
        add("check box", x->Caption());
    else if (auto* r = dynamic_cast<TRadioButton*>(c))
        add("radio button", r->Caption());
    else if (auto* p = dynamic_cast<TPanel*>(c))
        add("panel", p->Caption());
    else if (auto* t = dynamic_cast<TTabSheet*>(c))
        add("page", t->Caption());
    else if (auto* m = dynamic_cast<TMemo*>(c))
        add("memo", m->Text());
    else if (auto* e = dynamic_cast<TEdit*>(c)) {
        add("edit", e->Text());
        if (e->Edit())
            add("edit placeholder", e->Edit()->placeholderText());
    } else if (auto* cb = dynamic_cast<TComboBox*>(c)) {
        for (const QString& item : cb->Items())
            add("list item", item);
    } else if (auto* lb = dynamic_cast<TListBox*>(c)) {
        for (const QString& item : lb->Items())
            add("list item", item);
    }
    if (c->ShowHint)
        add("hint", c->Hint);
    if (auto* w = dynamic_cast<TWinControl*>(c))
        for (int i = 0; i < w->ControlCount(); ++i)
            CollectTexts(w->Controls(i), where + u'/' + QString::number(i), out);
}

QList<TShownText> TextsOf(TControl* window) {
    QList<TShownText> out;
    CollectTexts(window, QStringLiteral("window"), out);
    return out;
}

// Names that read the same in every language: the product, the browsers (as the browser table
// names them), the web search the window offers and the system. A text that is nothing but
// these, digits, signs, addresses and e-mail addresses needs no translation.
bool NeedsTranslation(QString text) {
    QStringList names = {QStringLiteral("Quarn Favorites"), QStringLiteral("Google"),
                         QStringLiteral("Linux")};
    for (const ExchangeBridge::TBrowserRow& row : ExchangeBridge::BrowserRows())
        names << row.Name;
    static const QRegularExpression address(QStringLiteral(R"((https?://|mailto:)\S+|\S+@\S+)"));
    text.remove(address);
    // The longer names first: "Google Chrome" before "Google".
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& name : names)
        text.remove(name, Qt::CaseInsensitive);
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return text.contains(latin);
}

struct LanguageWindows : FavoritesWindowTestBase {
    LanguageWindows() : FavoritesWindowTestBase("Software\\QuarnLanguageWindowsTest") {}
    TSkinStorage skin;
    QList<TLangFile> savedFiles;
    int savedIndex = 0;

    void SetUp() override {
        FavoritesWindowTestBase::SetUp();
        savedFiles = LangFiles;
        savedIndex = CurrentLanguageIndex;
        InitializeSkinRenderPool();
        RegisterBasicRenders();
        ASSERT_TRUE(skin.ReadFromFile(DefaultSkinFileName()));
        LangFiles = ScanLanguageFiles(QStringLiteral(QUARN_SOURCE_DIR "/resources/Languages/"));
        ExchangeForms::SetQuestionAnswerHandler([](const QString&) { return 0; });
    }
    // Whatever a test did, the language and the texts are as before it: a failed assertion
    // returns from the test, and TearDown still runs.
    void TearDown() override {
        ExchangeForms::SetQuestionAnswerHandler(nullptr);
        LangFiles = savedFiles;
        CurrentLanguageIndex = savedIndex;
        FinalizeGlobalTexts();
        InitGlobalTexts();
        FinalizeSkinRenderPool();
        FavoritesWindowTestBase::TearDown();
    }
    void Use(const char* fileName) {
        int index = -1;
        for (qsizetype i = 0; i < LangFiles.size(); ++i)
            if (LangFiles[i].FileName == QLatin1String(fileName))
                index = int(i);
        ASSERT_GE(index, 0) << fileName << " is not shipped";
        ASSERT_TRUE(ApplyLanguage(index)) << fileName;
    }

    // Fails for every Russian text that is still its English counterpart.
    static void ExpectTranslated(const char* window, const QList<TShownText>& english,
                                 const QList<TShownText>& russian, const QStringList& sameInEveryLanguage) {
        ASSERT_EQ(english.size(), russian.size()) << window << ": the two languages show different controls";
        ASSERT_FALSE(english.isEmpty()) << window;
        int translated = 0;
        for (qsizetype i = 0; i < english.size(); ++i) {
            ASSERT_EQ(english[i].Where, russian[i].Where) << window;
            if (russian[i].Text != english[i].Text) {
                ++translated;
            } else if (!sameInEveryLanguage.contains(russian[i].Text)) {
                EXPECT_FALSE(NeedsTranslation(russian[i].Text))
                    << window << ", " << russian[i].Where.toStdString()
                    << ": still English after the switch: \"" << russian[i].Text.toStdString() << "\"";
            }
        }
        EXPECT_GT(translated, 0) << window;
    }

    // The window built under English, the same window after the switch to Russian (when it
    // re-reads its texts on the language notice) and a window built under Russian.
    template <class TWindow>
    void CheckWindow(const char* name, const std::function<std::unique_ptr<TWindow>()>& make,
                     bool followsLanguageChange = true, const QStringList& sameInEveryLanguage = {}) {
        SCOPED_TRACE(name);
        Use("English.ini");
        std::unique_ptr<TWindow> window = make();
        const QList<TShownText> english = TextsOf(window.get());
        Use("Russian.ini");
        if (followsLanguageChange) {
            EXPECT_EQ(window->Perform(LanguageChangedMessage, 0, 0), 1);
            ExpectTranslated(name, english, TextsOf(window.get()), sameInEveryLanguage);
        }
        window.reset();
        std::unique_ptr<TWindow> russian = make();
        ExpectTranslated(name, english, TextsOf(russian.get()), sameInEveryLanguage);
    }
};

} // namespace

TEST(LanguageWindowsNames, OnlyNamesDigitsAndAddressesStayUntranslated) {
    const struct {
        const char* Text;
        bool Needs;
    } cases[] = {
        {"Quarn Favorites", false},
        {"Quarn Favorites 5.00", false},
        {"Google Chrome", false},
        {"https://www.quarnfavorites.com/", false},
        {"mailto:support@quarnfavorites.com", false},
        {"< 42 >", false},
        {"Close", true},
        {"Quarn Favorites Assistant", true},
        {"Status: automatic synchronization is turned off", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NeedsTranslation(QString::fromUtf8(c.Text)), c.Needs) << c.Text;
}

TEST_F(LanguageWindows, TheAssistantShowsNoEnglishInRussian) {
    CheckWindow<TAssistantForm>("assistant", [this] { return std::make_unique<TAssistantForm>(&skin); });
}

TEST_F(LanguageWindows, TheAboutWindowShowsNoEnglishInRussian) {
    // The About window lives only while it is shown: it reads its texts when it is made. Its
    // list of translators names each language as that language names itself, the same in both.
    CheckWindow<TAboutForm>(
        "About",
        [] {
            auto about = std::make_unique<TAboutForm>(nullptr);
            about->FormShow();
            return about;
        },
        false, TranslatorLines());
}

TEST_F(LanguageWindows, TheOnlineSynchronizationWizardShowsNoEnglishInRussian) {
    CheckWindow<TOnlineSynchWizardForm>("online synchronization wizard",
                                        [this] { return std::make_unique<TOnlineSynchWizardForm>(&skin); });
}

TEST_F(LanguageWindows, TheExportAndSynchronizationWindowsShowNoEnglishInRussian) {
    CheckWindow<TExportForm>("export", [this] { return std::make_unique<TExportForm>(nullptr, &skin); });
    CheckWindow<TSynchroForm>("synchronization",
                              [this] { return std::make_unique<TSynchroForm>(nullptr, &skin); });
}

TEST_F(LanguageWindows, TheImportWizardAndTheTileSettingsShowNoEnglishInRussian) {
    CheckWindow<TImportForm>("import", [] { return std::make_unique<TImportForm>(nullptr); });
    CheckWindow<TThumbnailOptionsForm>("tile settings",
                                       [this] { return std::make_unique<TThumbnailOptionsForm>(&skin); });
}

TEST_F(LanguageWindows, TheFavoritesWindowsSearchBoxShowsNoEnglishInRussian) {
    Use("English.ini");
    auto window = std::make_unique<TFavoritesWindowForm>();
    ASSERT_TRUE(window->SearchEdit && window->SearchEdit->Edit());
    const QString english = window->SearchEdit->Edit()->placeholderText();
    EXPECT_EQ(english, "Search the web");
    Use("Russian.ini");
    window->Perform(LanguageChangedMessage, 0, 0);
    EXPECT_NE(window->SearchEdit->Edit()->placeholderText(), english) << "after the switch";
    EXPECT_TRUE(window->SearchEdit->Edit()->placeholderText().size() > 0);
    window.reset();
    auto russian = std::make_unique<TFavoritesWindowForm>();
    EXPECT_EQ(russian->SearchEdit->Edit()->placeholderText(),
              TIniFile(LangFiles[CurrentLanguageIndex].FilePath).ReadString("Strings", "29", QString()));
    EXPECT_NE(russian->SearchEdit->Edit()->placeholderText(), english) << "made under Russian";
}

// The default search buttons: "Google" in every language, "Images" and "Wiki" in Russian once the
// language changes and when the window is made under Russian.
TEST_F(LanguageWindows, TheDefaultSearchButtonsShowNoEnglishInRussian) {
    const auto captions = [](const TFavoritesWindowForm& window) {
        QStringList out;
        for (const auto& b : window.SearchButtons())
            out << b->Caption();
        return out;
    };
    Use("English.ini");
    auto window = std::make_unique<TFavoritesWindowForm>();
    const QStringList english = captions(*window);
    ASSERT_EQ(english, QStringList({"Google", "Images", "Wiki"}));
    Use("Russian.ini");
    window->Perform(LanguageChangedMessage, 0, 0);
    for (const QStringList& russian :
         {captions(*window), captions(*std::make_unique<TFavoritesWindowForm>())}) {
        ASSERT_EQ(russian.size(), english.size());
        EXPECT_EQ(russian[0], "Google");
        for (qsizetype i = 1; i < russian.size(); ++i)
            EXPECT_FALSE(NeedsTranslation(russian[i])) << russian[i].toStdString() << " is still English";
    }
}

namespace {

// The buttons of a message box with these flags, as it shows them (the box is closed at once).
QStringList MessageBoxButtons(UINT flags) {
    QStringList captions;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                poll.stop();
                for (QAbstractButton* b : box->buttons())
                    captions << b->text();
                box->done(0);
                return;
            }
    });
    poll.start(10);
    MessageBox(nullptr, QStringLiteral("text"), QStringLiteral("caption"), flags);
    captions.sort();
    return captions;
}

} // namespace

TEST_F(LanguageWindows, MessageBoxButtonsSpeakTheAppliedLanguage) {
    SetMessageBoxButtonCaptions(MessageBoxButtonCaption);
    struct TRestore {
        ~TRestore() { SetMessageBoxButtonCaptions(nullptr); }
    } restore;
    for (UINT flags : {MB_OK, MB_OKCANCEL, MB_YESNOCANCEL, MB_RETRYCANCEL, MB_ABORTRETRYIGNORE}) {
        SCOPED_TRACE(flags);
        Use("English.ini");
        const QStringList english = MessageBoxButtons(flags);
        Use("Russian.ini");
        const QStringList russian = MessageBoxButtons(flags);
        ASSERT_EQ(english.size(), russian.size());
        ASSERT_FALSE(english.isEmpty());
        for (const QString& caption : russian)
            EXPECT_FALSE(english.contains(caption)) << caption.toStdString() << " is still English";
    }
    Use("English.ini");
    EXPECT_EQ(MessageBoxButtons(MB_YESNO), QStringList({"No", "Yes"}));
}
