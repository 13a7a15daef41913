#pragma once
// What the exchange windows share: their texts (the applied language file, else the built-in
// English), the skin they are drawn with, their pictures and font from the skin element
// "ImportExportForm", the settings store, and safe filling of "%d" / "%s" templates.
#include <QImage>
#include <QString>
#include <QStringList>

class TAbstractOptionsManager;
class TButton;
class TLabel;
class TSkinForm;
class TSkinStorage;
class TWinControl;

namespace ExchangeForms {

// The skin element of every exchange window and the pictures it holds.
inline const QString FormElement = QStringLiteral("ImportExportForm");

// A text of the applied language file (section, key), or Default while no file is applied or the
// file lacks the key.
QString Text(const QString& Section, int Key, const QString& Default);
// Whether a language file is applied (only then are texts read from one).
bool LanguageFileApplied();

// The template with each "%d" or "%s" replaced by the next argument, in order; nothing else is
// interpreted, so a translated text can never break the formatting. Missing arguments leave the
// place empty.
QString FillTemplate(const QString& Template, const QStringList& Args);
// Two texts as two sentences: First (its trailing spaces dropped) gets a full stop unless it
// already ends a sentence, then a space and Second. An empty First gives Second alone.
QString JoinSentences(const QString& First, const QString& Second);

// The skin the exchange windows use: the one the program set, else the default skin archive beside
// the programs (read once; null when it cannot be read).
TSkinStorage* Skin();
void SetSkin(TSkinStorage* Storage);

// Binds the form to the skin element "ImportExportForm" and sets its font from the element's
// FontName, FontSize, FontStyle and FontColor when present.
void ApplyFormSkin(TSkinForm& Form, TSkinStorage* Storage);
// Only the font part of ApplyFormSkin (a skin change of a form already bound to the element).
void ApplyFormFont(TSkinForm& Form, TSkinStorage* Storage);
// A picture property of the form's element ("ImageLogo", ...); a null image when missing.
QImage SkinPicture(TSkinStorage* Storage, const QString& Property);

// The program's settings store (null while none is set).
TAbstractOptionsManager* Options();

// A label of fixed size (word-wrapped unless told otherwise) and a button, placed on the parent.
TLabel* MakeLabel(TWinControl* parent, int x, int y, int w, int h, bool wrap = true);
TButton* MakeButton(TWinControl* parent, int x, int y, int w = 96, int h = 28);

} // namespace ExchangeForms
