// The export and synchronization forms on real browser stores in a temporary HOME: where their
// choices are kept, a run that only writes browsers, a browser whose store refuses to save, and
// Escape twice during a run.
#include "exchange/forms/export_sync_forms.h"
#include "forms_test_support.h"
#include "ui/graphic_controls.h"
#include "ui/std_controls.h"

using namespace formstest;

namespace {

class ExportSyncFormsTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        ASSERT_TRUE(AddFavorite(*controller, "Quarn home", "https://quarn.example/"));
    }
    template <class F> std::unique_ptr<F> Open() {
        auto f = std::make_unique<F>(controller.get());
        f->StoreFactory = ClosedStores(failingRow);
        return f;
    }
    int failingRow = -1;
};

} // namespace

TEST_F(ExportSyncFormsTest, ChoicesAreKeptAsEachFormSays) {
    {
        // Export keeps the boxes when a run starts (and on Close).
        auto f = Open<TExportForm>();
        EXPECT_FALSE(f->btnExport->Enabled());
        f->BrowserBoxes[Chrome]->SetChecked(true);
        f->chkBrowserClick();
        ASSERT_TRUE(f->btnExport->Enabled());
        InstallChrome(home);
        f->btnExportClick();
        EXPECT_EQ(f->State(), 2);
    }
    {
        auto f = Open<TExportForm>();
        EXPECT_TRUE(f->BrowserBoxes[Chrome]->Checked());
        EXPECT_FALSE(f->BrowserBoxes[FireFox]->Checked());
        f->BrowserBoxes[FireFox]->SetChecked(true);
        f->CancelRequest(); // leaving without a run keeps the old choice
    }
    EXPECT_FALSE(options.ReadBoolean("Export\\Selection\\2", false));

    // Synchronization keeps them only on OK.
    {
        auto f = Open<TSynchroForm>();
        f->FromBoxes[FireFox]->SetChecked(true);
        f->ToBoxes[Chrome]->SetChecked(true);
        EXPECT_EQ(f->ToBoxes[Chrome]->Tag, 4 + 65536);
        f->CancelRequest();
    }
    {
        auto f = Open<TSynchroForm>();
        EXPECT_FALSE(f->FromBoxes[FireFox]->Checked());
        EXPECT_FALSE(f->btnSynch->Enabled());
        f->FromBoxes[FireFox]->SetChecked(true);
        f->ToBoxes[Chrome]->SetChecked(true);
        f->btnOkClick();
    }
    auto f = Open<TSynchroForm>();
    EXPECT_TRUE(f->FromBoxes[FireFox]->Checked());
    EXPECT_TRUE(f->ToBoxes[Chrome]->Checked());
    EXPECT_FALSE(f->ToBoxes[FireFox]->Checked());
    EXPECT_TRUE(options.ReadBoolean("Synchro\\SelectionFrom\\2", false));
    EXPECT_TRUE(options.ReadBoolean("Synchro\\SelectionTo\\4", false));
}

TEST_F(ExportSyncFormsTest, ASynchronizationWithOnlyTargetsWritesTheBrowserAndNotTheDatabase) {
    InstallChrome(home);
    const QStringList before = FavoritesListing(*controller);
    auto f = Open<TSynchroForm>();
    f->ToBoxes[Chrome]->SetChecked(true);
    f->chkBrowserFromClick();
    f->btnSynchManuallyClick();
    ASSERT_EQ(f->State(), 2);
    EXPECT_TRUE(f->LastRunOk());
    EXPECT_EQ(f->lblFinal->Caption(), "Bookmarks synchronization completed successfully.");
    EXPECT_EQ(FavoritesListing(*controller), before);
    EXPECT_TRUE(BrowserListing(Chrome).join("\n").contains("Quarn home<https://quarn.example/>"));
    // Back to the settings page and OK, now where Cancel stood.
    EXPECT_TRUE(f->btnBack->Visible());
    EXPECT_EQ(f->btnOk->Left(), f->btnCancel->Left());
    f->btnBackClick();
    EXPECT_EQ(f->State(), 0);
}

TEST_F(ExportSyncFormsTest, ABrowserThatWasNotWrittenIsNamedNotReportedAsSuccess) {
    InstallChrome(home);
    failingRow = Chrome;
    for (bool synchronize : {false, true}) {
        SCOPED_TRACE(synchronize ? "synchronization" : "export");
        std::unique_ptr<TExchangeForm> form;
        if (synchronize) {
            auto f = Open<TSynchroForm>();
            f->ToBoxes[Chrome]->SetChecked(true);
            f->btnSynchManuallyClick();
            form = std::move(f);
        } else {
            auto f = Open<TExportForm>();
            f->BrowserBoxes[Chrome]->SetChecked(true);
            f->btnExportClick();
            form = std::move(f);
        }
        ASSERT_EQ(form->State(), 2);
        EXPECT_FALSE(form->LastRunOk());
        const QString text = form->lblFinal->Caption();
        EXPECT_FALSE(text.contains("successfully")) << text.toStdString();
        EXPECT_TRUE(text.contains("Google Chrome: writing its bookmarks failed.")) << text.toStdString();
        EXPECT_TRUE(ErrorLogText().contains(synchronize ? "TSynchroForm" : "TExportForm"));
    }
    EXPECT_FALSE(BrowserListing(Chrome).join("\n").contains("Quarn home"));
}

TEST_F(ExportSyncFormsTest, EscapeTwiceDuringARunClosesOnceItReturned) {
    InstallChrome(home);
    for (bool synchronize : {false, true}) {
        SCOPED_TRACE(synchronize ? "synchronization" : "export");
        std::unique_ptr<TExchangeForm> form;
        if (synchronize) {
            auto f = Open<TSynchroForm>();
            f->FromBoxes[Chrome]->SetChecked(true);
            f->ToBoxes[Chrome]->SetChecked(true);
            form = std::move(f);
        } else {
            auto f = Open<TExportForm>();
            f->BrowserBoxes[Chrome]->SetChecked(true);
            form = std::move(f);
        }
        form->Show();
        int reports = 0;
        form->OnRunProgress = [&](int) {
            if (++reports != 1)
                return;
            WORD esc = 27;
            form->OnKeyDown(form.get(), esc, 0); // asks the run to stop
            EXPECT_TRUE(form->Cancel());
            EXPECT_TRUE(form->Visible());
            esc = 27;
            form->OnKeyDown(form.get(), esc, 0); // gone at once; closes when the run returned
            EXPECT_FALSE(form->Visible());
        };
        if (auto* s = dynamic_cast<TSynchroForm*>(form.get()))
            s->btnSynchManuallyClick();
        else
            static_cast<TExportForm*>(form.get())->btnExportClick();
        EXPECT_EQ(reports > 0, true);
        EXPECT_TRUE(form->CloseRequested());
        EXPECT_FALSE(form->Visible());
        EXPECT_NE(form->State(), 2);
    }
}

// A skin change while a form is open (the program switched skins): the settings page shows the
// new skin's pictures, placed again for their new size.
TEST_F(ExportSyncFormsTest, ASkinChangeBringsTheNewSkinsPictures) {
    const QRgb colour = qRgb(200, 30, 60);
    const std::unique_ptr<TSkinStorage> skin = PictureSkin(colour, QSize(37, 23));
    auto check = [&](TExchangeForm& form, std::vector<TImage*> pictures) {
        form.SetSkinStorage(skin.get());
        EXPECT_EQ(form.SkinStorage(), skin.get());
        pictures.push_back(form.ImageLogo);
        for (TImage* picture : pictures) {
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->Picture().size(), QSize(37, 23));
            EXPECT_EQ(picture->Picture().pixel(5, 5), colour);
            EXPECT_EQ(QSize(picture->Width(), picture->Height()), QSize(37, 23));
        }
    };
    {
        SCOPED_TRACE("export");
        auto f = Open<TExportForm>();
        check(*f, {f->ImageArrow});
    }
    {
        SCOPED_TRACE("synchronization");
        auto f = Open<TSynchroForm>();
        check(*f, {f->ImageSynchArrow1, f->ImageSynchArrow2});
    }
}
