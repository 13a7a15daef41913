#pragma once
// The small skinned dialog in which the user edits one favorite's tile: its address, its header
// (or the automatic one), a picture file of its own (or the captured page picture) and how its
// picture is refreshed. The dialog only holds the values: its opener fills the controls, runs it
// modally and, on OK, copies the changed values back and stores the favorite.
#include "skin/skin_framed_dialog.h"
#include "ui/std_controls.h"

// Refresh types and interval units in the order of their lists.
enum TThumbRefreshType { trtNever = 0, trtWhenChanged = 1, trtPeriodically = 2 };
enum TThumbIntervalUnit { tiuSeconds = 0, tiuMinutes = 1, tiuHours = 2, tiuDays = 3 };

class TThumbnailOptionsForm : public TSkinFramedDialog {
public:
    // Skin is the current skin (none: the plain look). The texts of the applied language file.
    explicit TThumbnailOptionsForm(TSkinStorage* Skin = nullptr);
    ~TThumbnailOptionsForm() override;

    TLabel* lblAddress = nullptr;
    TEdit* edAddress = nullptr;
    TLabel* lblThumbnail = nullptr;
    TEdit* edThumCustomImage = nullptr;
    TButton* btnThumbImageBrowse = nullptr;
    TCheckBox* chkThumbAuto = nullptr;
    TLabel* lblHeader = nullptr;
    TEdit* edHeader = nullptr;
    TCheckBox* chkHeaderAuto = nullptr;
    TLabel* lblRefresh = nullptr;
    TComboBox* cbxRefreshType = nullptr;
    TEdit* edRefreshInterval = nullptr;
    TUpDown* updownInterval = nullptr;
    TComboBox* cbxIntervalUnits = nullptr;
    TLabel* lblEach = nullptr;
    TButton* btnOk = nullptr;
    TButton* btnCancel = nullptr;
    // Texts of the language file at Index of LangFiles (the OK and Cancel captions always from the
    // global texts); both lists are refilled and reset to their first item.
    void ApplyLanguageTexts(int Index);
    void SkinAssigned() override;
    void WndProc(TMessage& msg) override;

    // Control logic (public for the opener and the tests).
    void RefreshTypeChanged();
    void ThumbAutoClicked();
    void HeaderAutoClicked();
    // The open-picture dialog (only picture formats the program can read are offered, and a file
    // that does not decode is refused); on OK the path goes into edThumCustomImage.
    void BrowseClicked();
    void FormShow();
};
