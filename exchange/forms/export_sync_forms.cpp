#include "exchange/forms/export_sync_forms.h"

#include "common/base/logger.h"
#include "core/global_texts.h"
#include "core/options_manager.h"
#include "exchange/forms/exchange_forms_common.h"
#include "ui/graphic_controls.h"
#include "ui/page_control.h"
#include "ui/std_controls.h"

#include <QApplication>

using namespace ExchangeForms;
using namespace ExchangeBridge;

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 440;
constexpr int kBoxTop = 120;
constexpr int kBoxStep = 32;
constexpr int kToTag = 65536;

} // namespace

// ---- The common frame --------------------------------------------------------------------------

TExchangeForm::TExchangeForm(TFavEntityController* Controller, TSkinStorage* SkinStorage)
    : FController(Controller ? Controller : ProgramController()) {
    // The size first: a dialog border keeps the size the form has when it is set.
    SetBounds(0, 0, kWidth, kHeight);
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    KeyPreview = true;
    ApplyFormSkin(*this, SkinStorage ? SkinStorage : Skin());

    Pages = new TPageControl(this);
    Pages->SetBounds(0, 0, kWidth, kHeight - 52);
    for (TTabSheet** sheet : {&tsSettings, &tsWorking, &tsFinal}) {
        *sheet = new TTabSheet(Pages);
        (*sheet)->SetTabVisible(false);
    }
    lblDescription = MakeLabel(tsSettings, 16, 16, kWidth - 32, 40);
    lblWorking = MakeLabel(tsWorking, 16, 16, kWidth - 32, 20, false);
    pbProgress = new TProgressBar(tsWorking);
    pbProgress->SetBounds(16, 48, kWidth - 32, 18);
    pbProgress->SetRange(0, 100);
    lblFinal = MakeLabel(tsFinal, 16, 16, kWidth - 32, 240);
    ImageLogo = new TImage(tsSettings);
    ImageLogo->AutoSize = true;
    TExchangeForm::LoadSkinPictures();
    btnCancel = MakeButton(this, kWidth - 108, kHeight - 42);
    btnCancel->OnClick = [this](TControl*) { CancelRequest(); };
    OnKeyDown = [this](TWinControl*, WORD& key, TShiftState) {
        if (key == VK_ESCAPE) {
            key = 0;
            CancelRequest();
        }
    };
}

TExchangeForm::~TExchangeForm() = default;

TCheckBox* TExchangeForm::AddBox(int Left, int Index, const TBrowserRow& Row, int Tag) {
    auto* box = new TCheckBox(tsSettings);
    box->SetBounds(Left, kBoxTop + Index * kBoxStep, 170, 24);
    box->SetCaption(Row.Name);
    box->Tag = Tag;
    return box;
}

void TExchangeForm::SetState(int State) {
    FState = State;
    Pages->SetActivePageIndex(State);
}

bool TExchangeForm::RunProgress(int Percent) {
    pbProgress->SetPosition(Percent);
    if (OnRunProgress)
        OnRunProgress(Percent);
    ProcessMessages();
    return FCancel;
}

void TExchangeForm::CloseForm(TModalResult Result) {
    if (Modal())
        SetModalResult(Result);
    else
        Hide();
}

void TExchangeForm::CancelRequest() {
    if (FState == 1 && FRunning) {
        if (!FCancel) {
            FCancel = true; // the run stops at its next progress report
            return;
        }
        // Gone from the screen at once; the form closes when the run has returned.
        FCloseRequested = true;
        Hide();
        return;
    }
    CloseForm(mrCancel);
}

void TExchangeForm::WndProc(TMessage& msg) {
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

void TExchangeForm::AssignSkin() {
    TSkinForm::AssignSkin();
    if (!ImageLogo)
        return; // the constructor binds the skin before the pictures exist
    ApplyFormFont(*this, SkinStorage());
    LoadSkinPictures();
    PlacePictures();
}

void TExchangeForm::LoadSkinPictures() {
    ImageLogo->SetPicture(SkinPicture(SkinStorage(), QStringLiteral("ImageLogo")));
}

void TExchangeForm::Resize() {
    TSkinForm::Resize();
    PlacePictures();
}

// ---- Export ------------------------------------------------------------------------------------

TExportForm::TExportForm(TFavEntityController* Controller, TSkinStorage* SkinStorage)
    : TExchangeForm(Controller, SkinStorage) {
    const std::vector<TBrowserRow> table = BrowserRows();
    for (size_t i = 0; i < table.size(); ++i) {
        TCheckBox* box = AddBox(kWidth - 200, int(i), table[i], table[i].Number);
        box->SetAnchors(akTop | akRight);
        box->SetChecked(
            Options() &&
            Options()->ReadBoolean(QStringLiteral("Export\\Selection\\%1").arg(table[i].Number), false));
        box->OnClick = [this](TControl*) { chkBrowserClick(); };
        BrowserBoxes.push_back(box);
    }
    ImageArrow = new TImage(tsSettings);
    ImageArrow->AutoSize = true;
    LoadSkinPictures();
    btnExport = MakeButton(this, kWidth - 212, kHeight - 42);
    btnClose = MakeButton(this, btnCancel->Left(), kHeight - 42);
    btnExport->OnClick = [this](TControl*) { btnExportClick(); };
    btnClose->OnClick = [this](TControl*) { btnExportCloseClick(); };
    ApplyLanguageTexts();
    PlacePictures();
    SetState(0);
}

void TExportForm::ApplyLanguageTexts() {
    SetCaption(Text("ImportExport", 4, QStringLiteral("Export all Bookmarks")));
    lblDescription->SetCaption(
        Text("ImportExport", 6,
             QStringLiteral("Select browser (s) you want to synchronize bookmarks to Quarn Favorites.")));
    btnExport->SetCaption(Text("ImportExport", 2, QStringLiteral("Export")));
    lblWorking->SetCaption(Text("ImportExport", 12, QStringLiteral("Exporting bookmarks, please wait...")));
    btnClose->SetCaption(Text("Strings", 12, QStringLiteral("Close")));
    btnCancel->SetCaption(GlobalText(QStringLiteral("Strings"), 2));
    if (FState == 2 && FLastRunOk)
        lblFinal->SetCaption(
            Text("ImportExport", 14, QStringLiteral("Bookmarks export completed successfully.")));
}

void TExportForm::SetState(int State) {
    TExchangeForm::SetState(State);
    btnExport->SetVisible(State == 0);
    btnCancel->SetVisible(State < 2);
    btnClose->SetVisible(State == 2);
    chkBrowserClick();
}

void TExportForm::chkBrowserClick() {
    bool any = false;
    for (TCheckBox* box : BrowserBoxes)
        any = any || box->Checked();
    btnExport->SetEnabled(any);
}

void TExportForm::SaveSelection() {
    if (Options())
        for (TCheckBox* box : BrowserBoxes)
            Options()->WriteBoolean(QStringLiteral("Export\\Selection\\%1").arg(box->Tag), box->Checked());
}

void TExportForm::btnExportClick() {
    if (FState != 0 || FRunning)
        return;
    FCancel = false;
    pbProgress->SetPosition(0);
    SaveSelection();
    std::vector<TRunChoice> choices(BrowserBoxes.size());
    bool any = false;
    for (size_t i = 0; i < BrowserBoxes.size(); ++i) {
        choices[i].SaveTo = BrowserBoxes[i]->Checked();
        any = any || choices[i].SaveTo;
    }
    if (!any)
        return;
    SetState(1);
    FRunning = true;
    const TRunOutcome o = RunExport(
        choices, this, [this](int p) { return RunProgress(p); }, FController, StoreFactory,
        Text("ImportExport", 14, QStringLiteral("Bookmarks export completed successfully.")));
    FRunning = false;
    if (FCancel || o.Cancelled || FCloseRequested) {
        CloseForm(mrCancel);
        return;
    }
    FLastRunOk = o.Ok;
    lblFinal->SetCaption(o.Text);
    QApplication::beep();
    SetState(2);
}

void TExportForm::btnExportCloseClick() {
    SaveSelection();
    CloseForm(mrOk);
}

void TExportForm::LoadSkinPictures() {
    TExchangeForm::LoadSkinPictures();
    if (ImageArrow)
        ImageArrow->SetPicture(SkinPicture(SkinStorage(), QStringLiteral("ImageArrow")));
}

void TExportForm::PlacePictures() {
    if (!ImageArrow)
        return;
    const int top = lblDescription->Top() + lblDescription->Height() + 16;
    const QImage logo = ImageLogo->Picture();
    const QImage arrow = ImageArrow->Picture();
    ImageLogo->SetBounds(24, top + 20, logo.width(), logo.height());
    ImageArrow->SetBounds((tsSettings->Width() - arrow.width()) / 2,
                          top + 20 + (logo.height() - arrow.height()) / 2, arrow.width(), arrow.height());
}

// ---- Synchronization ---------------------------------------------------------------------------

TSynchroForm::TSynchroForm(TFavEntityController* Controller, TSkinStorage* SkinStorage)
    : TExchangeForm(Controller, SkinStorage) {
    lblHeading = MakeLabel(tsSettings, 16, 12, kWidth - 32, 24, false);
    lblHeading->Font().SetStyle(fsBold);
    lblDescription->SetTop(40);
    lblDescription->SetHeight(24);
    lblFrom = MakeLabel(tsSettings, 24, kBoxTop - 28, 200, 20, false);
    lblTo = MakeLabel(tsSettings, kWidth - 172, kBoxTop - 28, 170, 20, false);
    const std::vector<TBrowserRow> table = BrowserRows();
    for (size_t i = 0; i < table.size(); ++i) {
        const int n = table[i].Number;
        TCheckBox* from = AddBox(24, int(i), table[i], n);
        from->SetAnchors(akLeft | akTop);
        from->SetChecked(Options() &&
                         Options()->ReadBoolean(QStringLiteral("Synchro\\SelectionFrom\\%1").arg(n), false));
        TCheckBox* to = AddBox(kWidth - 172, int(i), table[i], n + kToTag);
        to->SetAnchors(akTop | akRight);
        to->SetChecked(Options() &&
                       Options()->ReadBoolean(QStringLiteral("Synchro\\SelectionTo\\%1").arg(n), false));
        for (TCheckBox* b : {from, to})
            b->OnClick = [this](TControl*) { chkBrowserFromClick(); };
        FromBoxes.push_back(from);
        ToBoxes.push_back(to);
    }
    lblNote = MakeLabel(tsSettings, 16, kBoxTop + int(table.size()) * kBoxStep + 20, kWidth - 32, 72);
    ImageSynchArrow1 = new TImage(tsSettings);
    ImageSynchArrow2 = new TImage(tsSettings);
    for (TImage* img : {ImageSynchArrow1, ImageSynchArrow2})
        img->AutoSize = true;
    LoadSkinPictures();
    const int by = kHeight - 42;
    btnBack = MakeButton(this, kWidth - 316, by);
    btnSynch = MakeButton(this, 16, by, 260);
    btnOk = MakeButton(this, btnBack->Left(), by);
    btnSynch->OnClick = [this](TControl*) { btnSynchManuallyClick(); };
    btnOk->OnClick = [this](TControl*) { btnOkClick(); };
    btnBack->OnClick = [this](TControl*) { btnBackClick(); };
    ApplyLanguageTexts();
    PlacePictures();
    SetState(0);
}

void TSynchroForm::ApplyLanguageTexts() {
    SetCaption(Text("ImportExport", 17, QStringLiteral("Synchronize Bookmarks")));
    lblHeading->SetCaption(Text("ImportExport", 18, QStringLiteral("Synchronize")));
    lblDescription->SetCaption(QString());
    lblFrom->SetCaption(Text("ImportExport", 19, QStringLiteral("Load Bookmarks from:")));
    lblTo->SetCaption(Text("ImportExport", 20, QStringLiteral("Save Bookmarks to:")));
    lblNote->SetCaption(
        Text("Strings", 17, QStringLiteral("Note")) + ": " +
        Text("ImportExport", 25,
             QStringLiteral(
                 "Quarn Favorites cannot change browser bookmarks while this browser is running. For "
                 "example, if you have changed bookmarks in Opera, they appear in FireFox only after you "
                 "close it. If Firefox is closed, then, changes occur instantly.")));
    btnBack->SetCaption(Text("Strings", 13, QStringLiteral("< Back")));
    btnSynch->SetCaption(Text("ImportExport", 26, QStringLiteral("Synchronize in a Manual Mode Once >")));
    lblWorking->SetCaption(
        Text("ImportExport", 27, QStringLiteral("Synchronizing bookmarks, please wait...")));
    btnOk->SetCaption(GlobalText(QStringLiteral("Strings"), 1));
    btnCancel->SetCaption(GlobalText(QStringLiteral("Strings"), 2));
    if (FState == 2 && FLastRunOk)
        lblFinal->SetCaption(
            Text("ImportExport", 28, QStringLiteral("Bookmarks synchronization completed successfully.")));
}

void TSynchroForm::SetState(int State) {
    TExchangeForm::SetState(State);
    btnSynch->SetVisible(State == 0);
    btnCancel->SetVisible(State < 2);
    btnBack->SetVisible(State == 2);
    btnOk->SetVisible(State != 1);
    // OK stands where Back is on the settings page and where Cancel is on the final page.
    btnOk->SetLeft(State == 2 ? btnCancel->Left() : btnBack->Left());
    chkBrowserFromClick();
}

void TSynchroForm::chkBrowserFromClick() {
    bool any = false;
    for (const auto* column : {&FromBoxes, &ToBoxes})
        for (TCheckBox* box : *column)
            any = any || box->Checked();
    btnSynch->SetEnabled(any);
}

void TSynchroForm::btnSynchManuallyClick() {
    if (FState != 0 || FRunning)
        return;
    FCancel = false;
    pbProgress->SetPosition(0);
    const std::vector<TBrowserRow> table = BrowserRows();
    std::vector<TRunChoice> choices(table.size());
    bool any = false;
    for (const auto* column : {&FromBoxes, &ToBoxes})
        for (TCheckBox* box : *column) {
            const int number = int(box->Tag & 0xFFFF);
            for (size_t i = 0; i < table.size(); ++i)
                if (table[i].Number == number) {
                    if (box->Tag & kToTag)
                        choices[i].SaveTo = box->Checked();
                    else
                        choices[i].LoadFrom = box->Checked();
                }
            any = any || box->Checked();
        }
    if (!any)
        return;
    if (!FController) {
        ErrorLog(QStringLiteral("TSynchroForm.btnSynchManuallyClick"),
                 QStringLiteral("No favorites database"));
        lblFinal->SetCaption(
            Text("ImportExport", 51,
                 QStringLiteral("The bookmarks synchronization failed: no favorites database is open.")));
        SetState(2);
        return;
    }
    SetState(1);
    FRunning = true;
    const TRunOutcome o = RunSynchronization(
        choices, this, [this](int p) { return RunProgress(p); }, *FController, StoreFactory,
        Text("ImportExport", 28, QStringLiteral("Bookmarks synchronization completed successfully.")));
    FRunning = false;
    if (FCloseRequested) {
        CloseForm(mrCancel);
        return;
    }
    if (FCancel || o.Cancelled)
        return; // stays on the progress page until the window is closed
    FLastRunOk = o.Ok;
    lblFinal->SetCaption(o.Text);
    QApplication::beep();
    SetState(2);
}

void TSynchroForm::btnOkClick() {
    if (Options())
        for (size_t i = 0; i < FromBoxes.size(); ++i) {
            const int n = int(FromBoxes[i]->Tag);
            Options()->WriteBoolean(QStringLiteral("Synchro\\SelectionFrom\\%1").arg(n),
                                    FromBoxes[i]->Checked());
            Options()->WriteBoolean(QStringLiteral("Synchro\\SelectionTo\\%1").arg(n), ToBoxes[i]->Checked());
        }
    CloseForm(mrOk);
}

void TSynchroForm::btnBackClick() {
    if (FState == 2)
        SetState(0);
}

void TSynchroForm::LoadSkinPictures() {
    TExchangeForm::LoadSkinPictures();
    if (!ImageSynchArrow1 || !ImageSynchArrow2)
        return;
    ImageSynchArrow1->SetPicture(SkinPicture(SkinStorage(), QStringLiteral("ImageSynchArrow1")));
    ImageSynchArrow2->SetPicture(SkinPicture(SkinStorage(), QStringLiteral("ImageSynchArrow2")));
}

void TSynchroForm::PlacePictures() {
    if (!ImageSynchArrow1 || !ImageSynchArrow2)
        return;
    const QImage logo = ImageLogo->Picture();
    const int top = kBoxTop;
    ImageLogo->SetBounds((tsSettings->Width() - logo.width()) / 2, top, logo.width(), logo.height());
    const int cy = top + logo.height() / 2;
    const QImage a1 = ImageSynchArrow1->Picture();
    const QImage a2 = ImageSynchArrow2->Picture();
    // Right of the From column and ending at the To column, each clear of the logo between them.
    const int logoLeft = ImageLogo->Left(), logoRight = ImageLogo->Left() + logo.width();
    ImageSynchArrow1->SetBounds(logoLeft - a1.width() - 8, cy - a1.height() / 2, a1.width(), a1.height());
    ImageSynchArrow2->SetBounds(logoRight + 8, cy - a2.height() / 2, a2.width(), a2.height());
}
