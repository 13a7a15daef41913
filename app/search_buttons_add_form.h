#pragma once
// The dialog in which the user enters a new search button: an address template in which
// "<search>" stands for the search words, and the button's caption. The favorites window runs it
// modally and, on OK, stores a new button with AddSearchButton.
#include "platform/guid.h"
#include "skin/skin_framed_dialog.h"
#include "ui/std_controls.h"

class TSearchBtnController;

class TSearchButtonsAddForm : public TSkinFramedDialog {
public:
    // Skin is the current skin (none: the plain look); the texts are the applied language's.
    explicit TSearchButtonsAddForm(TSkinStorage* Skin = nullptr);

    TLabel* lblUrl = nullptr;
    TEdit* edUrl = nullptr;
    TLabel* lblTip = nullptr;
    TLabel* lblCaption = nullptr;
    TEdit* edCaption = nullptr;
    TButton* btnOk = nullptr;
    TButton* btnCancel = nullptr;

    // The captions from the global texts (OK and Cancel, and section "Buttons").
    void ApplyLanguageTexts();
    void SkinAssigned() override;
    void WndProc(TMessage& msg) override;
};

// The example address a new button starts with.
QString ExampleSearchButtonLink();

// Stores a new search button with Name and Link after the button numbered LastSortNum (0 when
// there is none yet): false, with nothing added, when the store failed (a link longer than the
// table holds, a database error; the controller logs it). The new button's ID goes to NewID.
bool AddSearchButton(TSearchBtnController& Controller, const QString& Name, const QString& Link,
                     int LastSortNum, TGUID* NewID = nullptr);
