#pragma once
// What every form and window of the manager shares: the user-visible texts with their English
// defaults and the language files that replace them, the program-wide globals the main form fills
// at start, the registered window messages and the default size of a new tile.
//
// Texts are addressed as the language files address them, by section and key
// (GlobalText("Strings", 1) is "OK" until a language file says otherwise). A text from a language
// file is data: it is never used as a printf-style format; FormatGlobalText puts an argument in
// the place of its "%s" and interprets nothing else.
//
// Language files are ini files (UTF-16 or UTF-8) in ProgramFolder() + "Languages/". Section
// Language names the language (Language, Translator, LangId, AlternativeLangID); the other
// sections hold the texts.
#include "core/options_manager.h"
#include "core/system_utils.h"
#include "platform/window_messages.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

// ---- Program-wide globals (filled by the main form at start) -----------------------------------

extern TAbstractOptionsManager* OptionsManager; // the settings store chosen at start; null until then
extern QString DataFolder;                      // folder of the database and the logs, with a trailing "/"
// Mirror of the option LoadLinksOnly: written on the main thread, read by the local server's and
// other worker threads.
extern std::atomic<bool> LoadLinksOnlyMode;

struct TLangFile {
    QString FileName;              // name within the languages folder
    QString FilePath;              // ProgramFolder() + "Languages/" + FileName
    QString LanguageName;          // [Language] Language: shown in the Languages menu
    QString Translator;            // [Language] Translator
    int LangId = 0;                // [Language] LangId: a Windows language id (1033 for US English)
    QList<int> AlternativeLangIds; // [Language] AlternativeLangID
};

extern QList<TLangFile> LangFiles;
extern int CurrentLanguageIndex; // index in LangFiles of the applied file; 0 until one is applied

// ---- Registered window messages ----------------------------------------------------------------

extern UINT SecondInstanceMessage;     // a second start: open the local page and the assistant
extern UINT ExitMessage;               // a start with the exit switch: terminate
extern UINT LanguageChangedMessage;    // re-read texts from the applied language file
extern UINT SkinChangedMessage;        // apply the current skin again
extern UINT EnableContentMessage;      // lParam 1 disables a favorites window's content, 0 enables it
extern UINT StackFirstItemMessage;     // the stack got its first item
extern UINT StandaloneQueryMessage;    // result 1 when the favorites window is not in a browser
extern UINT OfferImportMessage;        // offer the import of browser bookmarks
extern UINT IntegrateInBrowserMessage; // registered by the main form at start
extern UINT OpenAssistantMessage;      // registered by the main form at start

// Every name the programs register, with its identifier variable's name (for the collision test).
struct TRegisteredMessageName {
    const char* Identifier;
    const char* Name;
};
const QList<TRegisteredMessageName>& RegisteredMessageNames();

// Registers the two messages of the main form (IntegrateInBrowser, OpenQNAssistant).
void RegisterMainFormMessages();

// ---- Texts -------------------------------------------------------------------------------------

// The start of the title the product page carries in a browser window; never from a language file.
extern const QString PageTitlePrefix;

struct TGlobalTextDefault {
    const char* Section;
    int Key;
    const char* Default;     // compiled-in English default (UTF-8)
    const char* FileDefault; // used when an applied file lacks the key; null: Default
};
const QList<TGlobalTextDefault>& GlobalTextDefaults();

// The current text of a section and key; an empty string for a pair outside the table.
QString GlobalText(const QString& Section, int Key);
// Pattern with its first "%s" replaced by Arg (nothing else is interpreted).
QString FormatGlobalText(const QString& Pattern, const QString& Arg);
// The caption a language file gives the tray menu item of a [TrayMenu] key; nullopt while no file
// is applied (the menu keeps the captions of its design).
std::optional<QString> TrayMenuCaption(int Key);
// The [TrayMenu] keys a language file gives captions for.
QList<int> TrayMenuCaptionKeys();

// Module initialization and finalization: defaults set and eight messages registered; released.
void InitGlobalTexts();
void FinalizeGlobalTexts();

// ---- Language files ----------------------------------------------------------------------------

QString LanguagesFolder(); // ProgramFolder() + "Languages/"
// Identifiers each terminated by ";": "1049;2073;" gives both, "1049;2073" only the first; a
// piece that is no number gives 0.
QList<int> ParseAlternativeLangIds(const QString& Text);
// The usable language files of a folder (those with a Language value), in the order found.
QList<TLangFile> ScanLanguageFiles(const QString& Folder);
// The user's interface language as a Windows language id.
int UserInterfaceLanguage();
// The index of the file to apply: the file named by LangFileOption (ignoring case), else the one
// whose LangId is the interface language, else one listing it among its alternatives, else the
// last US English file, else the first; -1 for an empty list.
int ChooseLanguageFile(const QList<TLangFile>& Files, const QString& LangFileOption, int UILanguage);
// The index of the file named FileName (letter case ignored) in Files; -1 when none is.
int FindLanguageFile(const QList<TLangFile>& Files, const QString& FileName);
// Applies LangFiles[Index]: texts and tray captions from the file, option LangFile := its name,
// CurrentLanguageIndex := Index. Nothing changes when the index is out of range or the file is
// gone. True when applied.
bool ApplyLanguage(int Index);
// Fills LangFiles from LanguagesFolder(), chooses a file (option LangFile of OptionsManager when a
// store exists) and applies it. The applied index, or -1.
int LoadLanguageFiles();

// ---- Tile size ---------------------------------------------------------------------------------

// Width and height of a new tile in grid units for a screen ScreenWidth pixels wide.
int DefaultTileWidthFor(int ScreenWidth);
int DefaultTileHeightFor(int ScreenWidth);
// The same for the current primary screen (1024 pixels when there is none).
int DefaultTileWidth();
int DefaultTileHeight();
