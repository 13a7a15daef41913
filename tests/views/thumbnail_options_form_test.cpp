// The thumbnail options dialog: its rules when it shows, its language texts, its modal endings,
// the controls' order on the frame panel and its looks from the default skin.
#include "common/proptree/skin_properties.h"
#include "core/global_texts.h"
#include "skin/default_skin.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/dialogs.h"
#include "views/thumbnail_options_form.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

namespace {

struct ThumbnailOptions : ::testing::Test {
    QList<TLangFile> savedFiles;
    int savedIndex = 0;
    void SetUp() override {
        if (LanguageChangedMessage == 0)
            InitGlobalTexts();
        savedFiles = LangFiles;
        savedIndex = CurrentLanguageIndex;
        LangFiles.clear();
        CurrentLanguageIndex = 0;
    }
    void TearDown() override {
        LangFiles = savedFiles;
        CurrentLanguageIndex = savedIndex;
        SetOpenPictureHandler(nullptr);
    }
};

} // namespace

TEST_F(ThumbnailOptions, TheOpenersValuesSetTheControlsWhenItShows) {
    struct TCase {
        const char* name;
        bool thumbAuto, headerAuto;
        int refreshType;
    };
    const TCase cases[] = {
        {"automatic picture and header", true, true, trtNever},
        {"own picture", false, true, trtWhenChanged},
        {"own header, refreshed periodically", true, false, trtPeriodically},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TThumbnailOptionsForm form;
        form.edAddress->SetText("https://example.org/");
        form.chkThumbAuto->SetChecked(c.thumbAuto);
        form.chkHeaderAuto->SetChecked(c.headerAuto);
        form.cbxRefreshType->SetItemIndex(c.refreshType);
        form.Show();
        EXPECT_EQ(form.edThumCustomImage->Enabled(), !c.thumbAuto);
        EXPECT_EQ(form.btnThumbImageBrowse->Enabled(), !c.thumbAuto);
        EXPECT_EQ(form.edHeader->Enabled(), !c.headerAuto);
        const bool periodic = c.refreshType == trtPeriodically;
        for (TControl* part :
             {static_cast<TControl*>(form.lblEach), static_cast<TControl*>(form.edRefreshInterval),
              static_cast<TControl*>(form.updownInterval), static_cast<TControl*>(form.cbxIntervalUnits)})
            EXPECT_EQ(part->Visible(), periodic) << part->Name.toStdString();
        // The type list and its label stay hidden: nothing in the program shows them.
        EXPECT_FALSE(form.cbxRefreshType->Visible());
        EXPECT_FALSE(form.lblRefresh->Visible());
        if (periodic)
            EXPECT_EQ(form.cbxRefreshType->Left() + form.cbxRefreshType->Width(), form.lblEach->Left() - 7);
        else
            EXPECT_EQ(form.cbxRefreshType->Width(), form.edAddress->Width());
        // Clicking the boxes afterwards follows the same rules.
        form.chkThumbAuto->CheckBox()->click();
        EXPECT_EQ(form.btnThumbImageBrowse->Enabled(), c.thumbAuto);
        form.chkHeaderAuto->CheckBox()->click();
        EXPECT_EQ(form.edHeader->Enabled(), c.headerAuto);
        form.Hide();
    }
}

TEST_F(ThumbnailOptions, LanguageTextsAndTheirSwitch) {
    {
        SCOPED_TRACE("no language files");
        TThumbnailOptionsForm form;
        EXPECT_EQ(form.btnOk->Caption(), "OK");
        EXPECT_EQ(form.btnCancel->Caption(), "Cancel");
        EXPECT_EQ(form.Caption(), "Thumbnail Options");
        EXPECT_EQ(form.lblHeader->Caption(), "Header ");
        EXPECT_EQ(form.cbxRefreshType->Items(),
                  (QStringList{"never", "when site was changed", "periodically"}));
        EXPECT_EQ(form.cbxIntervalUnits->Items(),
                  (QStringList{"second(s)", "minute(s)", "hour(s)", "day(s)"}));
    }
    TempHome home;
    const QString path = home.file("Deutsch.lng");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString::fromUtf8("[Language]\nLanguage=Deutsch\n[ThumbOptionsForm]\n1=Vorschau-Optionen\n"
                                  "2=Adresse\n3=Vorschaubild\n5=Aktualisieren\n6=nie\n7=bei Änderung\n"
                                  "8=regelmäßig\n9=alle\n10=Sekunde(n)\n14=Automatisch\n")
                    .toUtf8());
    }
    TLangFile english;
    english.FileName = "missing.lng";
    english.FilePath = home.file("missing.lng");
    TLangFile german;
    german.FileName = "Deutsch.lng";
    german.FilePath = path;
    german.LanguageName = "Deutsch";
    LangFiles = {english, german};
    CurrentLanguageIndex = 0; // a file that is gone: the design captions stay
    TThumbnailOptionsForm form;
    EXPECT_EQ(form.Caption(), "Thumbnail Options");
    form.cbxRefreshType->SetItemIndex(trtPeriodically);
    form.cbxIntervalUnits->SetItemIndex(3);
    form.Show();
    CurrentLanguageIndex = 1;
    EXPECT_EQ(form.Perform(LanguageChangedMessage, 0, 0), 1);
    EXPECT_EQ(form.Caption(), QString::fromUtf8("Vorschau-Optionen"));
    EXPECT_EQ(form.FramePanel()->Caption(), form.Caption());
    EXPECT_EQ(form.lblAddress->Caption(), "Adresse");
    EXPECT_EQ(form.lblHeader->Caption(), "Header"); // missing key: the default
    EXPECT_EQ(form.chkThumbAuto->Caption(), "Automatisch");
    EXPECT_EQ(form.chkHeaderAuto->Caption(), "Automatisch");
    EXPECT_EQ(form.cbxRefreshType->Items(),
              (QStringList{"nie", QString::fromUtf8("bei Änderung"), QString::fromUtf8("regelmäßig")}));
    EXPECT_EQ(form.cbxIntervalUnits->Items(), (QStringList{"Sekunde(n)", "minute(s)", "hour(s)", "day(s)"}));
    // Both lists start over at their first item, and the periodic controls go with it.
    EXPECT_EQ(form.cbxRefreshType->ItemIndex(), 0);
    EXPECT_EQ(form.cbxIntervalUnits->ItemIndex(), 0);
    EXPECT_FALSE(form.edRefreshInterval->Visible());
    EXPECT_EQ(form.btnOk->Caption(), GlobalText("Strings", 1));
    form.Hide();
}

TEST_F(ThumbnailOptions, EachWayOfEndingTheDialog) {
    struct TCase {
        const char* name;
        std::function<void(TThumbnailOptionsForm*)> act;
        TModalResult expected;
    };
    const TCase cases[] = {
        {"OK", [](TThumbnailOptionsForm* f) { f->btnOk->Button()->click(); }, mrOk},
        {"Cancel", [](TThumbnailOptionsForm* f) { f->btnCancel->Button()->click(); }, mrCancel},
        {"window destroyed by its host", [](TThumbnailOptionsForm* f) { delete f->Widget(); }, mrCancel},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TThumbnailOptionsForm form;
        QTimer::singleShot(0, [&] { c.act(&form); });
        EXPECT_EQ(form.ShowModal(), c.expected);
    }
}

TEST_F(ThumbnailOptions, ControlsLieOnTheFramePanelInTheirTabOrder) {
    TThumbnailOptionsForm form;
    TSkinPanel* panel = form.FramePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(form.ControlCount(), 1);
    EXPECT_EQ(panel->Align(), alClient);
    const std::vector<TWinControl*> expected = {
        form.edAddress,      form.edThumCustomImage, form.btnThumbImageBrowse,
        form.chkThumbAuto,   form.edHeader,          form.chkHeaderAuto,
        form.cbxRefreshType, form.edRefreshInterval, form.cbxIntervalUnits,
        form.btnOk,          form.btnCancel,
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]->Name.toStdString());
        EXPECT_EQ(expected[i]->Parent(), panel);
        EXPECT_TRUE(expected[i]->TabStop());
        EXPECT_EQ(expected[i]->TabOrder(), int(i));
    }
    for (TControl* label :
         {form.lblAddress, form.lblThumbnail, form.lblHeader, form.lblRefresh, form.lblEach})
        EXPECT_EQ(label->Parent(), panel);
    EXPECT_EQ(form.updownInterval->Parent(), panel);
    // The context menu request is swallowed.
    EXPECT_EQ(form.Perform(WM_CONTEXTMENU, 0, 0), 0);
}

TEST_F(ThumbnailOptions, BrowseTakesOnlyAReadablePicture) {
    TempHome home;
    const QString picture = home.file("own.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString notPicture = home.file("drawing.wmf");
    {
        QFile f(notPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    TThumbnailOptionsForm form;
    form.chkThumbAuto->SetChecked(false);
    form.edThumCustomImage->SetText("/old/picture.png");
    QString answer;
    SetOpenPictureHandler([&](const QString&, const QString&) { return answer; });
    for (const QString& chosen : {QString(), notPicture}) { // cancelled, unreadable
        answer = chosen;
        form.BrowseClicked();
        EXPECT_EQ(form.edThumCustomImage->Text(), "/old/picture.png");
    }
    answer = picture;
    form.BrowseClicked();
    EXPECT_EQ(form.edThumCustomImage->Text(), picture);
}

TEST_F(ThumbnailOptions, LooksFromTheDefaultSkinAreInItsCatalogue) {
    TSkinStorage storage;
    ASSERT_TRUE(storage.ReadFromFile(DefaultSkinFileName())) << DefaultSkinFileName().toStdString();
    InitializeSkinRenderPool();
    std::set<std::pair<QString, QString>> asked;
    SetSkinQueryObserver([&](const QString& e, const QString& p) { asked.insert({e, p}); });
    {
        TThumbnailOptionsForm form(&storage);
        form.PaintToImage();
        // The skin's font on the labels and buttons, its window colour on the edits and lists.
        EXPECT_EQ(form.lblAddress->Font().Name(), "DejaVu Sans");
        EXPECT_EQ(form.btnOk->Font().Size(), 9);
        EXPECT_EQ(TColor(form.edAddress->Color), TColor(0x00FFFFFF));
        EXPECT_EQ(TColor(form.cbxIntervalUnits->Color), TColor(0x00FFFFFF));
    }
    SetSkinQueryObserver(nullptr);
    FinalizeSkinRenderPool();

    QFile doc(QStringLiteral(QUARN_FIXTURES_DIR "/../../docs/skin.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString catalogue = QString::fromUtf8(doc.readAll());
    // The properties a catalogue element lists itself.
    auto listed = [&](const QString& element) {
        std::set<QString> props;
        const int at = catalogue.indexOf("### Element `" + element + "`");
        if (at < 0)
            return props;
        const int end = catalogue.indexOf(QRegularExpression("\n##"), at + 5);
        const QString block = catalogue.mid(at, end < 0 ? -1 : end - at);
        const QRegularExpression row("^\\| `([^`]+)` \\|", QRegularExpression::MultilineOption);
        for (auto it = row.globalMatch(block); it.hasNext();)
            props.insert(it.next().captured(1));
        return props;
    };
    for (const QString& element :
         {QStringLiteral("ThumbnailOptionsForm"), QStringLiteral("ThumbOptionsFormFrame")}) {
        SCOPED_TRACE(element.toStdString());
        EXPECT_TRUE(asked.count({element, QString()})) << "the dialog did not ask for it";
        TSkinElement* e = storage.RootSkinElement()->FindChildByName(element);
        ASSERT_NE(e, nullptr) << "the skin lacks it";
        EXPECT_FALSE(listed(element).empty()) << "docs/skin.md lacks it";
    }
    // Every property asked of the dialog's own elements is in the skin along the chain.
    for (const auto& [element, property] : asked) {
        if (property.isEmpty() || !element.startsWith("Thumb"))
            continue;
        SCOPED_TRACE((element + " " + property).toStdString());
        TSkinElementsHelper chain(element, &storage);
        EXPECT_NE(chain.FindProperty(property), nullptr);
    }
    EXPECT_TRUE(listed("ThumbnailOptionsForm").count("WindowColor"));
}

TEST_F(ThumbnailOptions, DisabledEditsLookDisabledInTheSkinsColours) {
    TSkinStorage storage;
    ASSERT_TRUE(storage.ReadFromFile(DefaultSkinFileName())) << DefaultSkinFileName().toStdString();
    InitializeSkinRenderPool();
    {
        TThumbnailOptionsForm form(&storage);
        form.Show();
        // Both edits empty: the address enabled, the own picture's path disabled (automatic picture).
        form.edAddress->SetText(QString());
        form.edThumCustomImage->SetText(QString());
        ASSERT_TRUE(form.edAddress->Enabled());
        ASSERT_FALSE(form.edThumCustomImage->Enabled());
        EXPECT_EQ(form.edThumCustomImage->Font().Name(), form.edAddress->Font().Name());
        EXPECT_EQ(form.edThumCustomImage->Font().Size(), form.edAddress->Font().Size());
        auto middle = [](TWinControl* edit) {
            const QImage shot = edit->Widget()->grab().toImage();
            return QColor(shot.pixel(shot.width() / 2, shot.height() / 2));
        };
        const QColor enabled = middle(form.edAddress), disabled = middle(form.edThumCustomImage);
        EXPECT_EQ(enabled, QColor(Qt::white)) << "the skin's window colour";
        EXPECT_NE(disabled, enabled) << "a disabled edit's field is not the enabled one's";
        // Text in a disabled edit is drawn in the style's disabled colour, not the font's.
        const QPalette pal = form.edThumCustomImage->Widget()->palette();
        EXPECT_NE(pal.color(QPalette::Disabled, QPalette::Text), pal.color(QPalette::Active, QPalette::Text));
        // Enabling it gives it the enabled look.
        form.edThumCustomImage->SetEnabled(true);
        EXPECT_EQ(middle(form.edThumCustomImage), enabled);
    }
    FinalizeSkinRenderPool();
}
