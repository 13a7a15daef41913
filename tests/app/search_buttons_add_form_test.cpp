// The dialog for a new search button: its texts and limits, the controls on the frame panel, its
// modal endings and storing the new button.
#include "app/search_buttons_add_form.h"
#include "core/global_texts.h"
#include "core/search_btn.h"
#include "platform/file_utils.h"
#include "support/favdb_test_support.h"
#include "support/temp_home.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct SearchButtonDialog : ::testing::Test {
    QList<TLangFile> savedFiles;
    int savedIndex = 0;
    void SetUp() override {
        if (LanguageChangedMessage == 0)
            InitGlobalTexts();
        savedFiles = LangFiles;
        savedIndex = CurrentLanguageIndex;
    }
    void TearDown() override {
        LangFiles = savedFiles;
        CurrentLanguageIndex = savedIndex;
        // Back to the built-in texts for the next test.
        FinalizeGlobalTexts();
        InitGlobalTexts();
    }
};

TEST_F(SearchButtonDialog, TextsLimitsAndTheControlsOnTheFrame) {
    TSearchButtonsAddForm form;
    EXPECT_EQ(form.Caption(), "Search Button Options");
    EXPECT_EQ(form.FramePanel()->Caption(), form.Caption());
    EXPECT_EQ(form.lblUrl->Caption(), "Link:");
    EXPECT_EQ(form.lblCaption->Caption(), "Caption:");
    EXPECT_TRUE(form.lblTip->Caption().startsWith("Please type <search> instead search word"));
    EXPECT_EQ(form.btnOk->Caption(), GlobalText("Strings", 1));
    EXPECT_EQ(form.edUrl->Text(), "https://www.google.com/search?q=<search>");
    EXPECT_TRUE(form.edCaption->Text().isEmpty());

    // Neither text can outgrow what the table keeps.
    for (TEdit* edit : {form.edUrl, form.edCaption}) {
        SCOPED_TRACE(edit->Name.toStdString());
        ASSERT_NE(edit->Edit(), nullptr);
        edit->Edit()->setText(QString(300, QLatin1Char('a')));
        EXPECT_EQ(edit->Text().size(), 255);
    }

    TSkinPanel* panel = form.FramePanel();
    EXPECT_EQ(form.ControlCount(), 1);
    const std::vector<TWinControl*> order = {form.edUrl, form.edCaption, form.btnOk, form.btnCancel};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i]->Parent(), panel);
        EXPECT_EQ(order[i]->TabOrder(), int(i));
    }
    for (TControl* label : {form.lblUrl, form.lblTip, form.lblCaption})
        EXPECT_EQ(label->Parent(), panel);
    EXPECT_EQ(form.Perform(WM_CONTEXTMENU, 0, 0), 0);

    // A language switch re-reads every caption.
    TempHome home;
    const QString path = home.file("Deutsch.lng");
    ASSERT_TRUE(
        WriteFileAtomically(path, QString::fromUtf8("[Language]\nLanguage=Deutsch\n[Buttons]\n"
                                                    "3=Suchknopf\n4=Adresse:\n6=Beschriftung:\n7=Tipp\n"
                                                    "[Strings]\n2=Abbrechen\n")
                                      .toUtf8()));
    TLangFile german;
    german.FileName = "Deutsch.lng";
    german.FilePath = path;
    german.LanguageName = "Deutsch";
    LangFiles = {german};
    ASSERT_TRUE(ApplyLanguage(0));
    EXPECT_EQ(form.Perform(LanguageChangedMessage, 0, 0), 1);
    EXPECT_EQ(form.Caption(), "Suchknopf");
    EXPECT_EQ(form.FramePanel()->Caption(), "Suchknopf");
    EXPECT_EQ(form.lblUrl->Caption(), "Adresse:");
    EXPECT_EQ(form.lblCaption->Caption(), "Beschriftung:");
    EXPECT_EQ(form.lblTip->Caption(), "Tipp");
    EXPECT_EQ(form.btnCancel->Caption(), "Abbrechen");
}

TEST_F(SearchButtonDialog, EachWayOfEndingIt) {
    struct TCase {
        const char* name;
        std::function<void(TSearchButtonsAddForm*)> act;
        TModalResult expected;
    };
    const TCase cases[] = {
        {"OK", [](TSearchButtonsAddForm* f) { f->btnOk->Button()->click(); }, mrOk},
        {"Cancel", [](TSearchButtonsAddForm* f) { f->btnCancel->Button()->click(); }, mrCancel},
        {"window destroyed", [](TSearchButtonsAddForm* f) { delete f->Widget(); }, mrCancel},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSearchButtonsAddForm form;
        QTimer::singleShot(0, [&] { c.act(&form); });
        EXPECT_EQ(form.ShowModal(), c.expected);
    }
}

TEST_F(SearchButtonDialog, ANewButtonComesAfterTheLastAndALinkTooLongAddsNothing) {
    TempHome home;
    const QString path = home.file("qrn.fdb");
    CopyFreshDatabase(path);
    TConnectionManager manager;
    manager.SetDBPath(path);
    TEntityProvider provider;
    TSearchBtnController controller(&manager, &provider);
    const size_t seeded = controller.FindByField(QString(), nullptr).size();

    TGUID id;
    ASSERT_TRUE(AddSearchButton(controller, "Find", "https://find.example/?q=<search>", 7, &id));
    std::unique_ptr<TAbstractEntity> stored = controller.FindById(id);
    auto* button = dynamic_cast<TSearchBtnEntity*>(stored.get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Name(), "Find");
    EXPECT_EQ(button->Link(), "https://find.example/?q=<search>");
    EXPECT_EQ(button->SortOrderNum(), 8);

    TGUID untouched;
    EXPECT_FALSE(AddSearchButton(controller, "Long", "https://x.example/" + QString(300, QLatin1Char('a')), 8,
                                 &untouched));
    EXPECT_EQ(untouched, TGUID());
    EXPECT_EQ(controller.FindByField(QString(), nullptr).size(), seeded + 1);
}

} // namespace
