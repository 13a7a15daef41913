#pragma once
// The About window: the product and version, the translators of the installed language files, the
// product and maker web sites and a "Check Updates" button. A plain (not skinned) dialog.
#include "ui/forms.h"
#include "ui/graphic_controls.h"
#include "ui/std_controls.h"

class TAboutForm : public TForm {
public:
    explicit TAboutForm(TForm* Owner = nullptr);

    TLabel* Label1 = nullptr; // "Quarn Favorites 5.00"
    TPanel* Panel1 = nullptr;
    TImage* Image1 = nullptr; // the product logo
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label6 = nullptr; // the product web site: opens it
    TLabel* Label5 = nullptr; // the maker's web site: opens it
    TLabel* Label4 = nullptr;
    TLabel* Label7 = nullptr; // "Translators:"
    TListBox* ListBox1 = nullptr;
    TBitBtn* BitBtn17 = nullptr; // "Check Updates"
    TBitBtn* BitBtn1 = nullptr;  // "OK"

    // Label1's text and the translators list: one line "<language> : <translator>" per language
    // file that names a translator, in the order of the language list.
    void FormShow();
    void Label6Click();
    void Label5Click();
    void BitBtn17Click();
};

// The lines of the translators list for the current language files.
QStringList TranslatorLines();
// The product logo (314 x 86).
QImage ProductLogo();
