#pragma once
// The converter's texts: English defaults from program start, replaced by the texts of the
// chosen language file.
//
// The converter shares the Languages folder and the language files with the manager and the
// installer: one file per language, chosen by the one routine they all use (ChooseLanguageFile).
// The manager's [Strings] and [Messages] keys mean other things than the converter's, so the
// converter reads its texts from sections of its own in the same files: [ConverterStrings],
// [ConverterCaptions] and [ConverterMessages] (the [Language] section is shared).
#include "core/global_texts.h"

#include <QList>
#include <QString>

enum class TConvTextSection { Strings, Captions, Messages };

// The section a language file holds these texts in.
QString ConvTextSectionName(TConvTextSection Section);

// The current text of a key; an empty string for a key outside the tables.
QString ConvText(TConvTextSection Section, int Key);
inline QString ConvString(int Key) {
    return ConvText(TConvTextSection::Strings, Key);
}
inline QString ConvCaption(int Key) {
    return ConvText(TConvTextSection::Captions, Key);
}
inline QString ConvMessage(int Key) {
    return ConvText(TConvTextSection::Messages, Key);
}
// The English default of a key (empty outside the tables).
QString ConvTextDefault(TConvTextSection Section, int Key);
// The default name of the bookmarks bar; never read from a language file.
QString ConvBookmarksPanelText();

// Puts every text back to its English default.
void ResetConvTexts();
// Reads the texts of one language file; a key the file lacks keeps its default. False (and
// nothing changed) when the file does not exist.
bool LoadConvLanguage(const TLangFile& File);

struct TConvLanguageChoice {
    QList<TLangFile> Files; // the usable files of the folder
    int Index = -1;         // the loaded one, or -1 when none was loaded
    // The name to keep as the LangFile setting; empty when nothing was loaded (the setting then
    // stays as it is).
    QString FileName() const { return Index >= 0 ? Files[Index].FileName : QString(); }
};
// Lists the language files of Folder, chooses one (the saved name ignoring case, then the
// interface language, its alternatives, the last US English file, the first) and loads it.
TConvLanguageChoice InitConvLanguage(const QString& Folder, const QString& SavedLangFile, int UILanguage);
// The same for the program's Languages folder and the user's interface language.
TConvLanguageChoice InitConvLanguage(const QString& SavedLangFile);
