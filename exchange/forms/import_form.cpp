#include "exchange/forms/import_form.h"

#include "common/base/logger.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "exchange/forms/exchange_forms_common.h"
#include "ui/graphic_controls.h"
#include "ui/menus.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"
#include "ui/tree_view.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>

using namespace ExchangeForms;
using namespace ExchangeBridge;

namespace {

constexpr int kClientWidth = 600;
constexpr int kClientHeight = 440;
constexpr int kImportBoxTop = 76;
constexpr int kImportBoxStep = 32;

} // namespace

TImportForm::TImportForm(TFavEntityController* Controller, TSkinStorage* SkinStorage)
    : FController(Controller ? Controller : ProgramController()) {
    // The size first: a dialog border keeps the size the form has when it is set.
    SetBounds(0, 0, kClientWidth, kClientHeight);
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    KeyPreview = true;
    ApplyFormSkin(*this, SkinStorage ? SkinStorage : Skin());

    Pages = new TPageControl(this);
    Pages->SetBounds(0, 0, kClientWidth, kClientHeight - 52);
    for (TTabSheet** sheet : {&tsSettings, &tsPrepareImport, &tsImportMode, &tsImporting, &tsFinal}) {
        *sheet = new TTabSheet(Pages);
        (*sheet)->SetTabVisible(false);
    }

    // Choose browsers.
    lblDescription = MakeLabel(tsSettings, 16, 16, kClientWidth - 32, 40);
    ImageLogo = new TImage(tsSettings);
    ImageArrow = new TImage(tsSettings);
    for (TImage* img : {ImageLogo, ImageArrow})
        img->AutoSize = true;
    ImageLogo->SetAnchors(akTop | akRight);
    const std::vector<TBrowserRow> table = BrowserRows();
    for (size_t i = 0; i < table.size(); ++i) {
        auto* box = new TCheckBox(tsSettings);
        box->SetBounds(24, kImportBoxTop + int(i) * kImportBoxStep, 180, 24);
        box->SetAnchors(akLeft | akTop);
        box->SetCaption(table[i].Name);
        box->Tag = table[i].Number;
        box->OnClick = [this](TControl*) { chkBrowserClick(); };
        const bool exists = StoreExists(int(i));
        box->SetEnabled(exists);
        box->SetChecked(
            exists && Options() &&
            Options()->ReadBoolean(QStringLiteral("Import\\Selection\\%1").arg(table[i].Number), false));
        BrowserBoxes.push_back(box);
        BrowserNotes.push_back(
            MakeLabel(tsSettings, 208, kImportBoxTop + int(i) * kImportBoxStep + 4, 260, 20, false));
    }
    pnlBuildTreeProgress = new TPanel(tsSettings);
    pnlBuildTreeProgress->BevelOuter = bvNone;
    pnlBuildTreeProgress->SetBounds(16, kImportBoxTop + int(table.size()) * kImportBoxStep + 24,
                                    kClientWidth - 32, 56);
    lblBuildTree = MakeLabel(pnlBuildTreeProgress, 0, 0, kClientWidth - 32, 20, false);
    pbBuildTree = new TProgressBar(pnlBuildTreeProgress);
    pbBuildTree->SetBounds(0, 26, kClientWidth - 32, 18);
    pbBuildTree->SetRange(0, 100);

    // Prune the tree.
    lblPrepare = MakeLabel(tsPrepareImport, 16, 10, kClientWidth - 32, 48);
    tvImport = new TTreeView(tsPrepareImport);
    tvImport->SetBounds(16, 62, kClientWidth - 32, kClientHeight - 52 - 74);
    tvImport->OnChange = [this](TTreeView*, TTreeView::TNode) { PlaceDeleteButton(); };
    tvImport->OnKeyDown = [this](TWinControl*, WORD& key, TShiftState) {
        if (key == VK_DELETE) {
            DeleteSelectedNode();
            key = 0;
        }
    };
    tvImport->OnMouseDown = [this](TControl*, TMouseButton button, TShiftState, int x, int y) {
        if (button != mbRight)
            return;
        QTreeWidget* tree = tvImport->Tree();
        if (QTreeWidgetItem* node = tree->itemAt(tree->viewport()->mapFrom(tree, QPoint(x, y)))) {
            tvImport->SetSelected(node);
            const QPoint screen = tree->mapToGlobal(QPoint(x, y));
            FTreeMenu->Popup(screen.x(), screen.y());
        }
    };
    QObject::connect(tvImport->Tree()->verticalScrollBar(), &QScrollBar::valueChanged, &FReceiver,
                     [this] { PlaceDeleteButton(); });
    QObject::connect(tvImport->Tree(), &QTreeWidget::itemExpanded, &FReceiver,
                     [this] { PlaceDeleteButton(); });
    QObject::connect(tvImport->Tree(), &QTreeWidget::itemCollapsed, &FReceiver,
                     [this] { PlaceDeleteButton(); });
    btnDeleteNode = MakeButton(tsPrepareImport, 0, 0, 64, 22);
    btnDeleteNode->OnClick = [this](TControl*) { DeleteSelectedNode(); };
    btnDeleteNode->Hide();
    FTreeMenu = std::make_unique<TPopupMenu>();
    TMenuItem* del = FTreeMenu->Items().Add(Text("ImportExport", 35, QStringLiteral("Delete")));
    del->OnClick = [this](TMenuItem*) { DeleteSelectedNode(); };

    // Choose the capture mode.
    lblImportInfo = MakeLabel(tsImportMode, 16, 16, kClientWidth - 32, 80);
    // Each option is a radio button with its (long) text in a wrapped label beside it.
    rbGetImages = new TRadioButton(tsImportMode);
    rbGetImages->SetBounds(24, 112, 20, 20);
    lblGetImages = MakeLabel(tsImportMode, 48, 114, kClientWidth - 72, 44);
    rbNoImages = new TRadioButton(tsImportMode);
    rbNoImages->SetBounds(24, 172, 20, 20);
    lblNoImages = MakeLabel(tsImportMode, 48, 174, kClientWidth - 72, 64);
    rbGetImages->SetChecked(true);
    lblGetImages->OnClick = [this](TControl*) { rbGetImages->SetChecked(true); };
    lblNoImages->OnClick = [this](TControl*) { rbNoImages->SetChecked(true); };

    // Importing and done.
    lblImporting = MakeLabel(tsImporting, 16, 16, kClientWidth - 32, 20, false);
    pbImport = new TProgressBar(tsImporting);
    pbImport->SetBounds(16, 44, kClientWidth - 32, 18);
    pbImport->SetRange(0, 100);
    imgPicture = new TImage(tsImporting);
    imgPicture->SetBounds(16, 76, kClientWidth - 32, kClientHeight - 52 - 92);
    imgPicture->Stretch = true;
    lblFinal = MakeLabel(tsFinal, 16, 16, kClientWidth - 32, 200);

    // Buttons.
    const int by = kClientHeight - 42;
    btnBack = MakeButton(this, kClientWidth - 316, by);
    btnNext = MakeButton(this, kClientWidth - 212, by);
    btnCancel = MakeButton(this, kClientWidth - 108, by);
    btnImport = MakeButton(this, btnNext->Left(), by);
    btnClose = MakeButton(this, btnCancel->Left(), by);
    btnBack->OnClick = [this](TControl*) { btnBackClick(); };
    btnNext->OnClick = [this](TControl*) { btnSettingsNextClick(); };
    btnImport->OnClick = [this](TControl*) { btnImportClick(); };
    btnCancel->OnClick = [this](TControl*) { CancelRequest(); };
    btnClose->OnClick = [this](TControl*) {
        if (Modal())
            SetModalResult(mrOk);
        else
            Hide();
    };
    OnKeyDown = [this](TWinControl*, WORD& key, TShiftState) {
        if (key == VK_ESCAPE) {
            key = 0;
            CancelRequest();
        }
    };

    FShowCount = !Options() || Options()->ReadBoolean(QStringLiteral("Import\\Done"), true);
    LoadSkinPictures();
    ApplyLanguageTexts();
    PlacePictures();
    SetState(0);
    chkBrowserClick();
}

TImportForm::~TImportForm() {
    // The worker never waits for this thread, so it can be joined; it only reaches a form that is
    // being freed while its own import loop still runs (which the form never leaves early).
    if (FThread.joinable()) {
        *FCancel = true;
        FThread.join();
    }
}

int TImportForm::EstimateMinutes(int Count) {
    const int seconds = Count * 30;
    return seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
}

void TImportForm::ApplyLanguageTexts() {
    SetCaption(Text("ImportExport", 3, QStringLiteral("Import Bookmarks from browser (s)")));
    btnNext->SetCaption(Text("Strings", 11, QStringLiteral("Next >")));
    btnImport->SetCaption(Text("ImportExport", 1, QStringLiteral("Import")));
    btnBack->SetCaption(Text("Strings", 13, QStringLiteral("< Back")));
    btnClose->SetCaption(Text("Strings", 12, QStringLiteral("Close")));
    btnCancel->SetCaption(GlobalText(QStringLiteral("Strings"), 2));
    const QString deleteText = Text("ImportExport", 35, QStringLiteral("Delete"));
    btnDeleteNode->SetCaption(deleteText);
    if (FTreeMenu && FTreeMenu->Items().Count() > 0)
        FTreeMenu->Items().Items(0)->Caption = deleteText;
    lblDescription->SetCaption(
        Text("ImportExport", 5,
             QStringLiteral("Select browser (s) you want to import bookmarks from to Quarn Favorites.")));
    lblPrepare->SetCaption(Text(
        "ImportExport", 9,
        QStringLiteral("Please confirm which bookmarks you want imported to Quarn Favorites. To leave out a "
                       "bookmark or a folder, select it and press Delete, click the Delete button at the end "
                       "of its row, or right-click it and choose Delete.")));
    lblBuildTree->SetCaption(
        Text("ImportExport", 10, QStringLiteral("Creating bookmarks tree, please wait...")));
    lblImporting->SetCaption(Text("ImportExport", 11, QStringLiteral("Importing bookmarks, please wait...")));
    for (size_t i = 0; i < BrowserBoxes.size(); ++i)
        BrowserNotes[i]->SetCaption(
            BrowserBoxes[i]->Enabled()
                ? Text("ImportExport", 36, QStringLiteral("bookmarks found"))
                : Text("ImportExport", 37, QStringLiteral("not found on this computer")));
    if (FState == 3)
        UpdateCaptureTexts();
    if (FState == 5 && FImportResult == irDone && FUnreadBrowsers.isEmpty())
        lblFinal->SetCaption(
            Text("ImportExport", 13, QStringLiteral("Bookmarks import completed successfully.")));
}

void TImportForm::SetState(int State) {
    FState = State;
    Pages->SetActivePageIndex(State > 1 ? State - 1 : 0);
    btnNext->SetVisible(State == 0 || State == 1 || State == 3);
    btnNext->SetEnabled(State == 0 || State == 3);
    btnCancel->SetVisible(State < 5);
    btnImport->SetVisible(State == 2);
    btnImport->SetEnabled(State == 2);
    btnClose->SetVisible(State == 5);
    btnBack->SetVisible(State == 2 || State == 3);
    pnlBuildTreeProgress->SetVisible(State == 1);
    if (State == 0)
        chkBrowserClick();
    PlaceDeleteButton();
}

void TImportForm::chkBrowserClick() {
    bool any = false;
    for (TCheckBox* box : BrowserBoxes)
        any = any || (box->Enabled() && box->Checked());
    if (FState == 0)
        btnNext->SetEnabled(any);
}

void TImportForm::btnSettingsNextClick() {
    if (FState == 3) {
        RunImport();
        return;
    }
    if (FState != 0)
        return;
    if (Options())
        for (TCheckBox* box : BrowserBoxes)
            Options()->WriteBoolean(QStringLiteral("Import\\Selection\\%1").arg(box->Tag), box->Checked());
    SetState(1);
    if (BuildTree()) {
        SetState(2);
        FillTreeView();
    } else if (!FCloseRequested) {
        SetState(0);
    }
}

bool TImportForm::BuildTree() {
    pbBuildTree->SetPosition(0);
    FBuildCancel = false;
    if (!FImportTree)
        FImportTree = std::make_unique<TImportTree>();
    std::vector<int> rows;
    for (size_t i = 0; i < BrowserBoxes.size(); ++i)
        if (BrowserBoxes[i]->Tag > 0 && BrowserBoxes[i]->Enabled() && BrowserBoxes[i]->Checked())
            rows.push_back(int(i));
    bool stopped = false;
    const bool found = FImportTree->Build(
        rows, BarFolderName(FController),
        [this](int percent) {
            pbBuildTree->SetPosition(percent);
            ProcessMessages();
            return FBuildCancel;
        },
        FUnreadBrowsers, stopped, StoreFactory);
    return found && !stopped;
}

void TImportForm::FillTreeView() {
    tvImport->Clear();
    std::function<void(TTreeView::TNode, const std::vector<TImportNode>&)> add =
        [&](TTreeView::TNode parent, const std::vector<TImportNode>& nodes) {
            for (const TImportNode& n : nodes) {
                TTreeView::TNode node =
                    tvImport->AddChild(parent, n.Text, reinterpret_cast<intptr_t>(n.Item));
                tvImport->SetImageIndex(node, n.Image);
                add(node, n.Children);
            }
        };
    add(nullptr, FImportTree->Nodes());
    tvImport->Tree()->expandAll();
    PlaceDeleteButton();
}

void TImportForm::DeleteSelectedNode() {
    if (FState != 2)
        return;
    TTreeView::TNode node = tvImport->Selected();
    if (!node)
        return;
    FImportTree->Delete(reinterpret_cast<void*>(tvImport->Data(node)));
    tvImport->Delete(node);
    PlaceDeleteButton();
}

void TImportForm::PlaceDeleteButton() {
    if (!btnDeleteNode)
        return;
    TTreeView::TNode node = FState == 2 ? tvImport->Selected() : nullptr;
    QTreeWidget* tree = tvImport->Tree();
    const QRect row = node ? tree->visualItemRect(node) : QRect();
    if (!node || row.isEmpty() || !tree->viewport()->rect().contains(row.center())) {
        btnDeleteNode->Hide();
        return;
    }
    const QPoint topRight = tree->viewport()->mapTo(tree, QPoint(tree->viewport()->width(), row.top()));
    btnDeleteNode->SetBounds(tvImport->Left() + topRight.x() - btnDeleteNode->Width() - 2,
                             tvImport->Top() + topRight.y() + (row.height() - 22) / 2, btnDeleteNode->Width(),
                             22);
    btnDeleteNode->Show();
}

void TImportForm::btnImportClick() {
    if (FState != 2)
        return;
    if (FShowCount)
        FBookmarkCount = FImportTree->BookmarkCount();
    UpdateCaptureTexts();
    SetState(3);
}

void TImportForm::UpdateCaptureTexts() {
    const QString t32 =
        Text("ImportExport", 32, QStringLiteral("Get thumbnail images for all imported bookmarks"));
    if (FShowCount) {
        const QString minutes = QString::number(EstimateMinutes(FBookmarkCount));
        lblImportInfo->SetCaption(FillTemplate(
            Text("ImportExport", 30,
                 QStringLiteral("You have selected %d bookmarks for import. Getting thumbnail images for all "
                                "selected bookmarks can take about %d minutes (it depends on your internet "
                                "connection speed). Please choose what do you want to do:")),
            {QString::number(FBookmarkCount), minutes}));
        // The option and the time it takes are two sentences (text 32 has no full stop of its own).
        lblGetImages->SetCaption(JoinSentences(
            t32, FillTemplate(Text("ImportExport", 34, QStringLiteral("It can take about %d minutes.")),
                              {minutes})));
    } else {
        lblImportInfo->SetCaption(Text(
            "ImportExport", 31,
            QStringLiteral("Getting thumbnail images for imported bookmarks can take a long time (it depends "
                           "on your internet connection speed). Please choose what do you want to do:")));
        lblGetImages->SetCaption(t32);
    }
    lblNoImages->SetCaption(
        Text("ImportExport", 33,
             QStringLiteral(
                 "Don't get thumbnail images. You still will be able to synchronize your bookmarks with "
                 "browsers and to make a bookmarks backup on synchronization server, but without "
                 "images. You can get images later by refreshing of each bookmark.")));
}

void TImportForm::btnBackClick() {
    if (FState == 3)
        SetState(2);
    else if (FState == 2)
        SetState(0);
}

void TImportForm::CancelRequest() {
    if (FState == 1) {
        // The wizard closes: the build stops after the browser being read and the form, gone from
        // the screen at once, closes when it has.
        FBuildCancel = true;
        FCloseRequested = true;
        Hide();
        return;
    }
    if (FState == 4 && !*FCancel) {
        *FCancel = true; // the worker stops at its next progress report
        return;
    }
    if (ImportRunning()) {
        // Gone from the screen at once; the form itself stays until the worker has ended.
        FCloseRequested = true;
        Hide();
        return;
    }
    if (Modal())
        SetModalResult(mrCancel);
    else
        Hide();
}

void TImportForm::WndProc(TMessage& msg) {
    if (msg.Msg == WM_CLOSE) {
        CancelRequest();
        return;
    }
    if (LanguageChangedMessage != 0 && msg.Msg == LanguageChangedMessage) {
        ApplyLanguageTexts();
        msg.Result = 1;
        return;
    }
    TSkinForm::WndProc(msg);
}

int TImportForm::CountFavorites() {
    return FController ? ExchangeBridge::CountFavorites(*FController) : 0;
}

void TImportForm::RunImport() {
    if (ImportRunning() || !FImportTree)
        return;
    if (!FController) {
        // No favorites database to import into: said on the final page, nothing is stored.
        ErrorLog(QStringLiteral("TImportForm.RunImport"),
                 QStringLiteral("No favorites database is open: nothing was imported"));
        FImportResult = irFailed;
        FStoredCount = 0;
        lblFinal->SetCaption(
            Text("ImportExport", 38,
                 QStringLiteral("The bookmarks import failed: no favorites database is open. "
                                "Nothing was imported.")));
        SetState(5);
        return;
    }
    SetState(4);
    const bool getImages = rbGetImages->Checked();
    *FCancel = false;
    pbImport->SetPosition(0);
    const int before = CountFavorites();

    auto cancel = FCancel;
    auto result = std::make_shared<std::atomic<int>>(irFailed);
    const TImportTree* tree = FImportTree.get();
    TFavEntityController* controller = FController;
    QObject* receiver = &FReceiver;
    // Set by the worker's last queued call; shared, since that call may run after this function
    // has returned (an exit request ends the wait below first).
    auto ended = std::make_shared<bool>(false);
    FThread = std::thread([=, this] {
        auto progress = [=, this](int percent, const QImage& picture) {
            QMetaObject::invokeMethod(
                receiver,
                [this, percent, picture] {
                    pbImport->SetPosition(percent);
                    if (!picture.isNull())
                        ShowPicture(picture);
                    if (OnImportProgress)
                        OnImportProgress(percent);
                },
                Qt::QueuedConnection);
            return cancel->load();
        };
        TImportResult r = irFailed;
        try {
            // Cancelled once every bookmark is stored: their last documents are left to the
            // index's background worker.
            r = tree->Import(getImages, progress, *controller, [cancel] { return cancel->load(); });
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("TImportThread.Execute"), e);
        } catch (...) {
            ErrorLog(QStringLiteral("TImportThread.Execute"), QStringLiteral("Unknown error"));
        }
        *result = r;
        // The last queued call: every progress call before it has run when it does.
        QMetaObject::invokeMethod(
            receiver,
            [this, ended] {
                *ended = true;
                if (FImportLoop)
                    FImportLoop->quit();
            },
            Qt::QueuedConnection);
    });
    bool exiting = false;
    {
        QEventLoop loop;
        FImportLoop = &loop;
        while (!*ended) {
            // Once the application has been told to end (exit, a termination signal), a loop
            // returns at once without running (-1): the import is cancelled as by Cancel and the
            // form closes as soon as the worker has stopped at its next progress report.
            if (loop.exec() < 0) {
                *FCancel = true;
                FCloseRequested = true;
                exiting = true;
                DebugLog(QStringLiteral("TImportForm"), QStringLiteral("RunImport"),
                         QStringLiteral("the exit request cancels the import"));
                break;
            }
        }
        FImportLoop = nullptr;
    }
    QElapsedTimer joining;
    joining.start();
    FThread.join();
    if (exiting)
        DebugLog(QStringLiteral("TImportForm"), QStringLiteral("RunImport"),
                 QStringLiteral("the import's worker ended %1 ms after the cancel").arg(joining.elapsed()));

    FImportResult = TImportResult(result->load());
    // The count is left out at an exit: it opens a connection of its own, whose closing may write
    // for seconds on a busy disk, and only the wizard's last page shows it.
    FStoredCount = exiting ? 0 : std::max(0, CountFavorites() - before);
    if (Options())
        Options()->WriteBoolean(QStringLiteral("Import\\Done"), true);
    if (FImportResult == irFailed)
        ErrorLog(QStringLiteral("TImportForm.RunImport"),
                 exiting
                     ? QStringLiteral("The import failed")
                     : QStringLiteral("The import failed after %1 favorites were stored").arg(FStoredCount));

    if (*FCancel || FCloseRequested) {
        FCloseRequested = true;
        if (Modal())
            SetModalResult(mrCancel);
        else
            Hide();
        return;
    }
    if (FImportResult == irDone && FUnreadBrowsers.isEmpty()) {
        lblFinal->SetCaption(
            Text("ImportExport", 13, QStringLiteral("Bookmarks import completed successfully.")));
    } else {
        QStringList lines;
        const QString stored = QString::number(FStoredCount);
        if (FImportResult == irDone)
            lines << FillTemplate(
                Text("ImportExport", 39,
                     QStringLiteral(
                         "The bookmarks that could be read were imported: %d favorites were stored.")),
                {stored});
        else
            lines << FillTemplate(
                Text("ImportExport", 40,
                     QStringLiteral("The bookmarks import failed: %d favorites were stored. The "
                                    "details are in the error log.")),
                {stored});
        if (!FUnreadBrowsers.isEmpty())
            lines << FillTemplate(
                Text("ImportExport", 41, QStringLiteral("These browsers could not be read: %s.")),
                {FUnreadBrowsers.join(", ")});
        lblFinal->SetCaption(lines.join("\n\n"));
    }
    SetState(5);
}

void TImportForm::ShowPicture(const QImage& Picture) {
    FPicture = Picture;
    // The top part of the page whose height matches the box's proportions.
    const int w = Picture.width();
    const int boxW = std::max(1, imgPicture->Width());
    const int h = std::min(Picture.height(), std::max(1, w * imgPicture->Height() / boxW));
    imgPicture->SetPicture(Picture.copy(0, 0, w, h)
                               .scaled(imgPicture->Width(), imgPicture->Height(), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation));
}

void TImportForm::AssignSkin() {
    TSkinForm::AssignSkin();
    if (!ImageLogo || !ImageArrow)
        return; // the constructor binds the skin before the pictures exist
    ApplyFormFont(*this, SkinStorage());
    LoadSkinPictures();
    PlacePictures();
}

void TImportForm::LoadSkinPictures() {
    ImageLogo->SetPicture(SkinPicture(SkinStorage(), QStringLiteral("ImageLogo")));
    ImageArrow->SetPicture(SkinPicture(SkinStorage(), QStringLiteral("ImageArrow")));
}

void TImportForm::PlacePictures() {
    if (!ImageLogo || !ImageArrow || !pnlBuildTreeProgress)
        return;
    const int top = lblDescription->Top() + lblDescription->Height() + 8;
    const QImage logo = ImageLogo->Picture();
    const QImage arrow = ImageArrow->Picture();
    // The logo at the right edge below the description, the arrow centred below it.
    ImageLogo->SetBounds(tsSettings->Width() - logo.width() - 24, top, logo.width(), logo.height());
    ImageArrow->SetBounds((tsSettings->Width() - arrow.width()) / 2, top, arrow.width(), arrow.height());
    // The browsers' rows (boxes and notes cross the middle) and the progress below them start
    // under the arrow, however tall the skin draws it.
    const int rowsTop = std::max(kImportBoxTop, ImageArrow->Top() + arrow.height() + 12);
    for (size_t i = 0; i < BrowserBoxes.size(); ++i) {
        const int rowTop = rowsTop + int(i) * kImportBoxStep;
        BrowserBoxes[i]->SetBounds(BrowserBoxes[i]->Left(), rowTop, BrowserBoxes[i]->Width(),
                                   BrowserBoxes[i]->Height());
        BrowserNotes[i]->SetBounds(BrowserNotes[i]->Left(), rowTop + 4, BrowserNotes[i]->Width(),
                                   BrowserNotes[i]->Height());
    }
    pnlBuildTreeProgress->SetBounds(pnlBuildTreeProgress->Left(),
                                    rowsTop + int(BrowserBoxes.size()) * kImportBoxStep + 24,
                                    pnlBuildTreeProgress->Width(), pnlBuildTreeProgress->Height());
}

void TImportForm::Resize() {
    TSkinForm::Resize();
    PlacePictures();
    PlaceDeleteButton();
}
