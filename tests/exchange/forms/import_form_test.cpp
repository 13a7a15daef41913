// The import wizard on real browser stores in a temporary HOME and a real favorites database:
// merging two browsers, pruning the tree, the capture estimate, a failure that must not read as
// success, Cancel twice while the worker runs, Cancel while the tree is built and the exit of the
// application during the import.
#include "common/db/db_firebird.h"
#include "exchange/forms/exchange_forms_common.h"
#include "exchange/forms/import_form.h"
#include "forms_test_support.h"
#include "platform/ini_file.h"
#include "support/wait_for.h"
#include "ui/graphic_controls.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"
#include "ui/tree_view.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>

using namespace formstest;

namespace {

class ImportFormTest : public FormsTest {
protected:
    static TCheckBox* Box(TImportForm& form, int browser) { return form.BrowserBoxes[size_t(browser)]; }
    // Chooses the browsers and builds the tree.
    void BuildTree(TImportForm& form, std::initializer_list<int> browsers) {
        for (int b : browsers)
            Box(form, b)->SetChecked(true);
        form.chkBrowserClick();
        ASSERT_TRUE(form.btnNext->Enabled());
        form.btnSettingsNextClick();
        ASSERT_EQ(form.State(), 2);
    }
    // From the pruned tree to the end, without page pictures.
    void Import(TImportForm& form) {
        form.btnImportClick();
        ASSERT_EQ(form.State(), 3);
        form.rbNoImages->SetChecked(true);
        form.btnSettingsNextClick(); // returns once the worker has ended
        EXPECT_FALSE(form.ImportRunning());
    }
    static TTreeView::TNode NodeWithText(TTreeView& tv, const QString& text) {
        const QList<QTreeWidgetItem*> found =
            tv.Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
};

} // namespace

TEST_F(ImportFormTest, TwoBrowsersMergeIntoOneBarFolderAndADeletedFolderStaysOut) {
    InstallUsedFirefox(home);
    InstallChrome(home);
    TImportForm form(controller.get());
    EXPECT_EQ(form.State(), 0);
    EXPECT_FALSE(form.btnNext->Enabled());
    // Only browsers whose store exists can be chosen, and each says so.
    EXPECT_TRUE(Box(form, FireFox)->Enabled());
    EXPECT_TRUE(Box(form, Chrome)->Enabled());
    EXPECT_FALSE(Box(form, Opera)->Enabled());
    EXPECT_TRUE(form.BrowserNotes[Opera]->Caption().contains("not found"));
    EXPECT_FALSE(form.BrowserNotes[Chrome]->Caption().contains("not found"));

    BuildTree(form, {FireFox, Chrome});
    const ExchangeBridge::TImportTree& tree = *form.ImportTree();
    EXPECT_EQ(BarFolderCount(tree), 1);
    EXPECT_EQ(BarFolderTitle(tree), PanelFolderName(*controller));
    // The bookmark both browsers keep on their bar is there once.
    EXPECT_EQ(CountOnBar(tree, "https://www.debian.org/"), 1);
    EXPECT_EQ(form.tvImport->Count(), ItemCount(tree));
    // Firefox's Other and Mobile Bookmarks hold nothing: no empty folders for them; Chrome's mobile
    // root holds a bookmark and comes with it.
    EXPECT_EQ(NodeWithText(*form.tvImport, "Other Bookmarks"), nullptr);
    EXPECT_EQ(NodeWithText(*form.tvImport, "Mobile Bookmarks"), nullptr);
    ASSERT_NE(NodeWithText(*form.tvImport, "Mobile bookmarks"), nullptr);
    EXPECT_EQ(form.tvImport->Tree()
                  ->findItems("Mobile bookmarks", Qt::MatchExactly | Qt::MatchRecursive)
                  .first()
                  ->childCount(),
              1);

    // Deleting the folder "Work" (from Firefox) takes its bookmarks out of the import.
    TTreeView::TNode work = NodeWithText(*form.tvImport, "Work");
    ASSERT_NE(work, nullptr);
    const QStringList workUrls = URLsBelow(reinterpret_cast<void*>(form.tvImport->Data(work)));
    ASSERT_FALSE(workUrls.isEmpty());
    const int before = form.ImportTree()->BookmarkCount();
    const int nodes = form.tvImport->Count();
    form.tvImport->SetSelected(work);
    EXPECT_TRUE(form.btnDeleteNode->Visible());
    form.DeleteSelectedNode();
    EXPECT_EQ(form.ImportTree()->BookmarkCount(), before - workUrls.size());
    EXPECT_EQ(form.tvImport->Count(), nodes - 1 - workUrls.size());
    EXPECT_EQ(form.tvImport->Count(), ItemCount(*form.ImportTree()));

    const int bookmarks = form.ImportTree()->BookmarkCount();
    Import(form);
    EXPECT_EQ(form.BookmarkCount(), bookmarks);
    EXPECT_EQ(form.State(), 5);
    EXPECT_EQ(form.ImportResult(), ExchangeBridge::irDone);
    EXPECT_EQ(form.lblFinal->Caption(), "Bookmarks import completed successfully.");
    EXPECT_TRUE(options.ReadBoolean("Import\\Done", false));
    EXPECT_TRUE(options.ReadBoolean("Import\\Selection\\2", false));
    EXPECT_FALSE(options.ReadBoolean("Import\\Selection\\3", true));

    const QString stored = FavoritesListing(*controller).join("\n");
    EXPECT_TRUE(stored.contains("https://www.debian.org"));
    for (const QString& url : workUrls)
        EXPECT_FALSE(stored.contains("<" + url + ">")) << url.toStdString();
    EXPECT_EQ(stored.count("<https://www.debian.org/>"), 1);
}

TEST_F(ImportFormTest, CaptureEstimateAndTemplates) {
    struct {
        int Count, Minutes;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {121, 61}};
    for (const auto& c : cases)
        EXPECT_EQ(TImportForm::EstimateMinutes(c.Count), c.Minutes) << c.Count;

    // Templates from language files are data: only "%d"/"%s" are filled, in order.
    struct {
        const char* Template;
        QStringList Args;
        const char* Expected;
    } templates[] = {{"%d bookmarks, %d minutes", {"3", "2"}, "3 bookmarks, 2 minutes"},
                     {"%s then %x and 100%", {"a"}, "a then %x and 100%"},
                     {"%d %d %d", {"1"}, "1  "},
                     {"%", {}, "%"}};
    for (const auto& t : templates)
        EXPECT_EQ(ExchangeForms::FillTemplate(t.Template, t.Args), QString::fromUtf8(t.Expected))
            << t.Template;

    InstallChrome(home);
    TImportForm form(controller.get());
    BuildTree(form, {Chrome});
    form.btnImportClick();
    const int n = form.BookmarkCount();
    EXPECT_GT(n, 0);
    const QString minutes = QString::number(TImportForm::EstimateMinutes(n));
    EXPECT_TRUE(
        form.lblImportInfo->Caption().startsWith(QStringLiteral("You have selected %1 bookmarks").arg(n)));
    EXPECT_TRUE(form.lblImportInfo->Caption().contains("about " + minutes + " minutes"));
    EXPECT_EQ(form.lblGetImages->Caption(),
              "Get thumbnail images for all imported bookmarks. It can take about " + minutes + " minutes.");
    form.btnBackClick();
    EXPECT_EQ(form.State(), 2);
    form.btnBackClick();
    EXPECT_EQ(form.State(), 0);
}

// The picture option and the time it takes are two sentences, whatever ends the first text, and in
// each language the programs ship (the texts come from its file, not the built-in English ones).
TEST_F(ImportFormTest, ThePictureOptionReadsAsTwoSentencesInEachLanguage) {
    struct {
        const char* First;
        const char* Expected;
    } joins[] = {{"Get images", "Get images. It takes long."},
                 {"Get images.", "Get images. It takes long."},
                 {"Get images!  ", "Get images! It takes long."},
                 {"Get images\u2026", "Get images\u2026 It takes long."},
                 {"", "It takes long."}};
    for (const auto& j : joins)
        EXPECT_EQ(ExchangeForms::JoinSentences(QString::fromUtf8(j.First), "It takes long."),
                  QString::fromUtf8(j.Expected))
            << j.First;

    InstallChrome(home);
    // The program's language comes back however the loop ends (an assertion leaves it early), so a
    // failure here leaves every later test in the program with its own language.
    const auto restore = qScopeGuard([saved = LangFiles, savedIndex = CurrentLanguageIndex] {
        LangFiles = saved;
        CurrentLanguageIndex = savedIndex;
    });
    LangFiles = ScanLanguageFiles(QStringLiteral(QUARN_RESOURCES_DIR "/Languages/"));
    QStringList captions;
    for (const char* file : {"English.ini", "Russian.ini"}) {
        SCOPED_TRACE(file);
        CurrentLanguageIndex = -1;
        for (qsizetype i = 0; i < LangFiles.size(); ++i)
            if (LangFiles[i].FileName == file)
                CurrentLanguageIndex = int(i);
        ASSERT_GE(CurrentLanguageIndex, 0);
        TIniFile ini(LangFiles[CurrentLanguageIndex].FilePath);
        const QString option = ini.ReadString("ImportExport", "32", QString());
        const QString time = ini.ReadString("ImportExport", "34", QString());
        ASSERT_FALSE(option.isEmpty() || time.isEmpty()) << "the file lacks the picture option's texts";
        TImportForm form(controller.get());
        BuildTree(form, {Chrome});
        form.btnImportClick();
        const QString minutes = QString::number(TImportForm::EstimateMinutes(form.BookmarkCount()));
        const QString caption = form.lblGetImages->Caption();
        EXPECT_EQ(caption, option + ". " + ExchangeForms::FillTemplate(time, {minutes}))
            << caption.toStdString();
        captions << caption;
    }
    EXPECT_NE(captions.value(0), captions.value(1)) << "the Russian file shows the English texts";
}

TEST_F(ImportFormTest, AFailedImportShowsWhatWasStoredNotSuccess) {
    InstallChrome(home);
    // The database refuses one of the bookmarks.
    {
        TFBDatabase db;
        db.SetDatabaseName(home.file("qrn.fdb"));
        db.Connect();
        db.DefaultTransaction()->StartTransaction();
        TFBQuery q(&db);
        q.SetSQLText("create exception E_REFUSED 'refused by the test'");
        q.ExecQuery();
        db.DefaultTransaction()->Commit();
        db.DefaultTransaction()->StartTransaction();
        q.SetSQLText("create trigger T_REFUSE for FAVORITIES_DOCUMENTS before insert as begin "
                     "if (new.LINK = 'https://www.debian.org/') then exception E_REFUSED; end");
        q.ExecQuery();
        db.DefaultTransaction()->Commit();
    }
    TImportForm form(controller.get());
    BuildTree(form, {Chrome});
    Import(form);
    EXPECT_EQ(form.State(), 5);
    EXPECT_EQ(form.ImportResult(), ExchangeBridge::irFailed);
    EXPECT_FALSE(form.lblFinal->Caption().contains("successfully"));
    EXPECT_TRUE(form.lblFinal->Caption().contains("failed"));
    EXPECT_TRUE(form.lblFinal->Caption().contains(
        QStringLiteral("%1 favorites were stored").arg(form.StoredCount())));
    EXPECT_TRUE(ErrorLogText().contains("TImportForm.RunImport"));
    EXPECT_TRUE(options.ReadBoolean("Import\\Done", false));
}

TEST_F(ImportFormTest, CancelTwiceDuringTheImportClosesOnceTheWorkerEnded) {
    constexpr int kBookmarks = 1500;
    InstallLargeChrome(home, kBookmarks);
    auto form = std::make_unique<TImportForm>(controller.get());
    BuildTree(*form, {Chrome});
    form->Show();
    int reports = 0;
    form->OnImportProgress = [&](int) {
        if (++reports == 1) {
            form->CancelRequest(); // asks the worker to stop
            EXPECT_TRUE(form->Visible());
            form->CancelRequest(); // gone from the screen; the form lives on until the worker ended
            EXPECT_FALSE(form->Visible());
            EXPECT_TRUE(form->ImportRunning());
        }
    };
    Import(*form);
    EXPECT_GE(reports, 1);
    EXPECT_TRUE(form->CloseRequested());
    EXPECT_EQ(form->ImportResult(), ExchangeBridge::irCancelled);
    EXPECT_LT(form->StoredCount(), kBookmarks);
    EXPECT_TRUE(options.ReadBoolean("Import\\Done", false));
    // Queued progress calls that are still waiting die with the form.
    form.reset();
    QCoreApplication::processEvents();
}

TEST_F(ImportFormTest, TheFirstCancelWhileTheTreeIsBuiltClosesTheWizard) {
    InstallUsedFirefox(home);
    InstallChrome(home);
    TImportForm form(controller.get());
    Box(form, FireFox)->SetChecked(true);
    Box(form, Chrome)->SetChecked(true);
    form.chkBrowserClick();
    int stateAtCancel = -1;
    bool secondCancel = false;
    QTimer::singleShot(0, [&] {
        // Runs inside the build's own message pumping.
        QTimer::singleShot(0, [&] {
            stateAtCancel = form.State();
            form.CancelRequest();
        });
        form.btnSettingsNextClick();
    });
    // A wizard that went back to its first page instead is closed by a second cancel later, so
    // that the test fails instead of waiting for ever.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&] {
        secondCancel = true;
        form.CancelRequest();
    });
    fallback.start(30000);
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(stateAtCancel, 1);
    EXPECT_FALSE(secondCancel) << "the first cancel did not close the wizard";
    EXPECT_NE(form.State(), 0) << "the wizard went back to its first page";
    EXPECT_TRUE(form.CloseRequested());
    EXPECT_FALSE(form.Visible());
}

TEST_F(ImportFormTest, AnExitRequestDuringTheImportCancelsItKeepsWhatWasStoredAndClosesTheWizard) {
    constexpr int kBookmarks = 1500;
    InstallLargeChrome(home, kBookmarks);
    auto form = std::make_unique<TImportForm>(controller.get());
    BuildTree(*form, {Chrome});
    form->Show();
    int reports = 0;
    form->OnImportProgress = [&](int Percent) {
        // The application's loop ends (where "exit" and a termination signal lead) once a tenth of
        // the store has been walked, so that bookmarks are stored by then: every event loop
        // started from now on returns at once.
        if (Percent >= 10 && ++reports == 1)
            QCoreApplication::exit(0);
    };
    const int before = ExchangeBridge::CountFavorites(*controller);
    Import(*form); // returns instead of spinning in a loop that no longer runs
    EXPECT_GE(reports, 1) << "no progress report from a tenth of the store on";
    EXPECT_TRUE(form->CloseRequested());
    EXPECT_EQ(form->ImportResult(), ExchangeBridge::irCancelled);
    // The import stopped short of the store's end, and what it had stored is kept.
    const int stored = ExchangeBridge::CountFavorites(*controller) - before;
    EXPECT_GT(stored, 0) << "what the import had stored was not kept";
    EXPECT_LT(stored, kBookmarks) << "the exit did not stop the import";
    EXPECT_FALSE(form->Visible());
    form.reset();
    // The application's loop starts afresh for the tests that follow.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    QCoreApplication::exec();
}

// A skin change while the wizard is open brings the new skin's pictures; an import without a
// favorites database says so on the final page and stores nothing, without a crash.
TEST_F(ImportFormTest, ASkinChangeBringsTheNewPicturesAndAnImportWithoutDatabaseFailsCleanly) {
    InstallChrome(home);
    TImportForm form(nullptr); // the program has no favorites controller here
    const QRgb colour = qRgb(20, 160, 90);
    const std::unique_ptr<TSkinStorage> skin = PictureSkin(colour, QSize(41, 19));
    form.SetSkinStorage(skin.get());
    for (TImage* picture : {form.ImageLogo, form.ImageArrow}) {
        EXPECT_EQ(picture->Picture().size(), QSize(41, 19));
        EXPECT_EQ(picture->Picture().pixel(3, 3), colour);
        EXPECT_EQ(QSize(picture->Width(), picture->Height()), QSize(41, 19));
    }

    const QStringList before = FavoritesListing(*controller);
    BuildTree(form, {Chrome});
    Import(form);
    EXPECT_EQ(form.State(), 5);
    EXPECT_EQ(form.ImportResult(), ExchangeBridge::irFailed);
    EXPECT_EQ(form.StoredCount(), 0);
    EXPECT_TRUE(form.lblFinal->Caption().contains("no favorites database"))
        << form.lblFinal->Caption().toStdString();
    EXPECT_TRUE(ErrorLogText().contains("TImportForm.RunImport"));
    EXPECT_EQ(FavoritesListing(*controller), before);
}

// The settings page: the logo at the right edge below the description, the arrow centred below it,
// and neither over a browser's row or the build's progress, with the program's skin and with a
// skin whose pictures are tall.
TEST_F(ImportFormTest, TheLogoStandsAtTheRightEdgeAndTheArrowInTheMiddleBelowTheDescription) {
    const std::unique_ptr<TSkinStorage> tall = PictureSkin(qRgb(20, 160, 90), QSize(60, 90));
    for (TSkinStorage* skin : {static_cast<TSkinStorage*>(nullptr), tall.get()}) {
        SCOPED_TRACE(skin ? "tall pictures" : "the program's skin");
        TImportForm form(controller.get());
        if (skin)
            form.SetSkinStorage(skin);
        const QRect logo = form.ImageLogo->BoundsRect().ToQRect();
        const QRect arrow = form.ImageArrow->BoundsRect().ToQRect();
        ASSERT_FALSE(logo.isEmpty());
        ASSERT_FALSE(arrow.isEmpty());
        const int page = form.tsSettings->Width();
        const int below = form.lblDescription->Top() + form.lblDescription->Height();
        // The logo stands at the right edge, as far from it as the browsers' rows are from the
        // left edge, inside the description's column and right of the arrow.
        EXPECT_EQ(page - (logo.right() + 1), form.BrowserBoxes.front()->Left()) << "the logo's right margin";
        EXPECT_LE(logo.right(), form.lblDescription->Left() + form.lblDescription->Width() - 1);
        EXPECT_GT(logo.left(), arrow.right()) << "the logo is not right of the arrow";
        EXPECT_GE(logo.top(), below);
        EXPECT_LE(std::abs(arrow.center().x() - page / 2), 1) << "the arrow is centred: " << arrow.x();
        EXPECT_GE(arrow.top(), below);
        std::vector<QRect> taken{form.pnlBuildTreeProgress->BoundsRect().ToQRect()};
        for (size_t i = 0; i < form.BrowserBoxes.size(); ++i) {
            taken.push_back(form.BrowserBoxes[i]->BoundsRect().ToQRect());
            taken.push_back(form.BrowserNotes[i]->BoundsRect().ToQRect());
        }
        for (const QRect& r : taken) {
            EXPECT_FALSE(r.intersects(arrow)) << "the arrow covers a control at " << r.y();
            EXPECT_FALSE(r.intersects(logo)) << "the logo covers a control at " << r.y();
            EXPECT_LE(r.bottom(), form.tsSettings->Height()) << "off the page at " << r.y();
        }
    }
}
