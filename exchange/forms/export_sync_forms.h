#pragma once
// The export form (all favorites into the checked browsers) and the synchronization form (one
// two-way run between the favorites and the browsers checked in its From and To columns). Both
// have a settings page (state 0), a progress page (1) and a final page (2). The final page says
// "completed successfully" only when every chosen browser was handled; otherwise it names the
// browsers that were not read or written (running, failed) and the error is logged.
//
// The operations run on the UI thread and let events through from their progress handler, so a
// close asked for during a run only hides the window; the form closes once the run has returned.
#include "exchange/forms/exchange_bridge.h"
#include "skin/skin_forms.h"

#include <functional>
#include <memory>
#include <vector>

class TButton;
class TCheckBox;
class TFavEntityController;
class TImage;
class TLabel;
class TPageControl;
class TProgressBar;
class TTabSheet;

// The common frame of both forms.
class TExchangeForm : public TSkinForm {
public:
    TExchangeForm(TFavEntityController* Controller, TSkinStorage* Skin);
    ~TExchangeForm() override;

    int State() const { return FState; }
    virtual void SetState(int State);
    // Cancel, Escape and the window's close: outside a run, or with a cancel already pending, the
    // form closes (during a run: once the run has returned); the first request during a run only
    // asks it to stop.
    void CancelRequest();
    bool CloseRequested() const { return FCloseRequested; }
    bool Cancel() const { return FCancel; }
    bool LastRunOk() const { return FLastRunOk; }
    virtual void ApplyLanguageTexts() = 0;

    // The store object of a browser table row for a run (null: the row's own class).
    ExchangeBridge::TStoreFactory StoreFactory;
    // Told of every progress report (tests), after the bar took it.
    std::function<void(int Percent)> OnRunProgress;

    void WndProc(TMessage& msg) override;
    // Also a skin change: the font and the pictures of the settings page come from the new skin.
    void AssignSkin() override;

    TPageControl* Pages = nullptr;
    TTabSheet *tsSettings = nullptr, *tsWorking = nullptr, *tsFinal = nullptr;
    TLabel *lblDescription = nullptr, *lblWorking = nullptr, *lblFinal = nullptr;
    TProgressBar* pbProgress = nullptr;
    TButton* btnCancel = nullptr;
    TImage* ImageLogo = nullptr;

protected:
    TCheckBox* AddBox(int Left, int Index, const ExchangeBridge::TBrowserRow& Row, int Tag);
    void CloseForm(TModalResult Result);
    // Progress(percent): the bar, events, and whether the run must stop.
    bool RunProgress(int Percent);
    void Resize() override;
    // The settings page's pictures from the form's skin (each form adds its own).
    virtual void LoadSkinPictures();
    virtual void PlacePictures() {}

    TFavEntityController* FController;
    int FState = -1;
    bool FCancel = false;
    bool FRunning = false;
    bool FCloseRequested = false;
    bool FLastRunOk = false;
};

class TExportForm : public TExchangeForm {
public:
    explicit TExportForm(TFavEntityController* Controller = nullptr, TSkinStorage* Skin = nullptr);

    void SetState(int State) override;
    void ApplyLanguageTexts() override;
    void chkBrowserClick();
    void btnExportClick();
    void btnExportCloseClick();
    void SaveSelection();

    std::vector<TCheckBox*> BrowserBoxes;
    TButton *btnExport = nullptr, *btnClose = nullptr;
    TImage* ImageArrow = nullptr;

protected:
    void LoadSkinPictures() override;
    void PlacePictures() override;
};

class TSynchroForm : public TExchangeForm {
public:
    explicit TSynchroForm(TFavEntityController* Controller = nullptr, TSkinStorage* Skin = nullptr);

    void SetState(int State) override;
    void ApplyLanguageTexts() override;
    void chkBrowserFromClick();
    void btnSynchManuallyClick();
    void btnOkClick();
    void btnBackClick();

    std::vector<TCheckBox*> FromBoxes, ToBoxes; // tags: browser number, plus 65536 in the To column
    TLabel *lblHeading = nullptr, *lblFrom = nullptr, *lblTo = nullptr, *lblNote = nullptr;
    TButton *btnSynch = nullptr, *btnOk = nullptr, *btnBack = nullptr;
    TImage *ImageSynchArrow1 = nullptr, *ImageSynchArrow2 = nullptr;

protected:
    void LoadSkinPictures() override;
    void PlacePictures() override;
};
