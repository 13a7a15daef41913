#include "core/global_texts.h"

#include "common/base/logger.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QScreen>

TAbstractOptionsManager* OptionsManager = nullptr;
QString DataFolder;
std::atomic<bool> LoadLinksOnlyMode{false};
QList<TLangFile> LangFiles;
int CurrentLanguageIndex = 0;

UINT SecondInstanceMessage = 0;
UINT ExitMessage = 0;
UINT LanguageChangedMessage = 0;
UINT SkinChangedMessage = 0;
UINT EnableContentMessage = 0;
UINT StackFirstItemMessage = 0;
UINT StandaloneQueryMessage = 0;
UINT OfferImportMessage = 0;
UINT IntegrateInBrowserMessage = 0;
UINT OpenAssistantMessage = 0;

const QString PageTitlePrefix = QStringLiteral("Quarn Favorites:");

namespace {

const QList<TRegisteredMessageName> kMessageNames = {
    {"SecondInstanceMessage", "WM_QRNRuned6BE96172-73C1-4230-83D5-A9B6B162A788"},
    {"ExitMessage", "WM_ExitName_Quarnhive"},
    {"LanguageChangedMessage", "{165EC2A1-CBCA-43BB-ADFA-E327D6F77BCD}"},
    {"SkinChangedMessage", "ChangeSkin-ADFA-E327D77BCD"},
    {"EnableContentMessage", "WM_EnableContent45AC9319-E2CB-4A0D-B655-58D38C4A6CDF"},
    {"StackFirstItemMessage", "{EE040588-2CF5-4C60-B5F5-D6F172ADBE99}"},
    {"StandaloneQueryMessage", "{48FF0060-982C-4057-AA8E-6AA084E3E19C}"},
    {"OfferImportMessage", "{6143A231-5AD8-4B7E-B643-E0CF49655061}"},
    {"IntegrateInBrowserMessage", "IntegrateInBrowser"},
    {"OpenAssistantMessage", "OpenQNAssistant"},
};

const QList<TGlobalTextDefault> kTexts = {
    {"Strings", 1, "OK", nullptr},
    {"Strings", 2, "Cancel", nullptr},
    {"Strings", 3, "Top Links", nullptr},
    {"Strings", 4, "Show Settings", nullptr},
    {"Strings", 5, "Leave Feedback", nullptr},
    {"Strings", 6, "Feedback", nullptr},
    {"Strings", 8,
     "Quarn Favorites needs its page-capture service and its browser buttons set up. Yes runs the "
     "installer (Quarnrig), which:"
     "\\n- copies the page-capture service into the shared program folder and registers it there;"
     "\\n- adds the buttons \"Add to Quarn Favorites\" and \"Open Quarn Favorites\" to every Firefox "
     "profile, and in each profile's user.js turns off Firefox's check of add-on signatures (the "
     "buttons are not signed) and lets the profile load add-ons from its own folder without asking;"
     "\\n- adds the same two buttons to Chromium and Google Chrome, and to an older Opera or a "
     "Google Toolbar where their files are;"
     "\\n- first asks you to close a browser that is running."
     "\\nNo changes nothing; the question comes again at the next start."
     "\\n"
     "\\nDo you want to continue?",
     nullptr},
    {"Strings", 9, "Show search panel", nullptr},
    {"Strings", 10, "Hide search panel", nullptr},
    {"Strings", 14, "All Favorites", nullptr},
    {"Strings", 15, "Bookmarks Panel", nullptr},
    {"Strings", 18,
     "The work of Quarn Favorites is possibly blocked by firewall. Please add Quarn Favorites to "
     "whitelist of your firewall and restart Quarn Favorites.",
     nullptr},
    {"Strings", 19, "Search in Favorites", nullptr},
    {"Strings", 20, "Quarn Favorites database update is running. Search index building. Please wait...",
     nullptr},
    {"Strings", 23, "Thumbnails without images were found.Do you want to get images for them?",
     "Thumbnails without images were found. Do you want to get images for them?"},
    {"Strings", 25,
     "You have chosen \"Open Quarn Favorites in a new tab\" option, but the following browsers are "
     "not configured properly: %s. Do you want to correct the configuration?",
     nullptr},
    {"Strings", 26, "Yes", nullptr},
    {"Strings", 27, "No", nullptr},
    {"Strings", 28, "Don't show again", nullptr},
    {"Strings", 29, "Search the web", nullptr},
    {"Strings", 30, "Retry", nullptr},
    {"Strings", 31, "Abort", nullptr},
    {"Strings", 32, "Ignore", nullptr},
    {"Strings", 33,
     "Linux browsers let no other program open an address in the tab in front, so a link opens in a new tab.",
     nullptr},
    {"Strings", 34, "Favorites without pictures are queued for capture", nullptr},
    {"Strings", 35,
     "The page did not open: %s ended at once with an error. Its exit code and its last words are in "
     "the error log (error.log).",
     nullptr},
    {"Strings", 36, "Images", nullptr},
    {"Strings", 37, "Wiki", nullptr},
    {"ImportExport", 16, "Cannot modify bookmarks. Please close the following application:",
     "This process cannot be completed and modifications may be lost while browser (s) are running.  Please "
     "close the following browser (s):"},
    {"ImportExport", 29, "Do you want to import bookmarks from your browser(s)?", nullptr},
    {"Buttons", 1, "Add Search button...", nullptr},
    {"Buttons", 2, "Remove Search button", nullptr},
    {"Buttons", 3, "Search Button Options", nullptr},
    {"Buttons", 4, "Link:", nullptr},
    {"Buttons", 6, "Caption:", nullptr},
    {"Buttons", 7,
     "Please type <search> instead search word in request url. For example - "
     "https://www.google.com/search?q=<search>",
     nullptr},
    {"ContextMenu", 4, "Copy", nullptr},
    {"ContextMenu", 5, "Move", nullptr},
    {"ContextMenu", 6, "Create Folder", nullptr},
    {"ContextMenu", 7, "Create Link", nullptr},
    {"ContextMenu", 8, "Delete Link", nullptr},
    {"ContextMenu", 9, "Add Tab", nullptr},
    {"ContextMenu", 10, "Delete Tab", nullptr},
    {"ContextMenu", 11, "Rename Tab", nullptr},
    {"ContextMenu", 12, "Delete Folder", nullptr},
    {"ContextMenu", 13, "Rename Folder", nullptr},
    {"ContextMenu", 14, "Delete Line", nullptr},
    {"ContextMenu", 15, "Insert Line", nullptr},
    {"Thumbnails", 1, "Refresh Thumbnail Image", nullptr},
    {"Thumbnails", 2, "Open in a New Window", nullptr},
    {"Thumbnails", 3, "Select Displaying Region", nullptr},
    {"Thumbnails", 4, "Settings", nullptr},
    {"Thumbnails", 5, "Delete", nullptr},
    {"Thumbnails", 6, "Copy Link to Clipboard", nullptr},
    {"Thumbnails", 7, "Finish", nullptr},
    {"Thumbnails", 8, "New Tab", nullptr},
    {"Thumbnails", 9, "New Folder", nullptr},
    {"Thumbnails", 10, "Link Text", nullptr},
    {"Thumbnails", 12, "Zoom in", nullptr},
    {"Thumbnails", 13, "Zoom out", nullptr},
    {"Messages", 1, "Deletion Confirmation", nullptr},
    {"Messages", 2, "Do you really want to delete the folder %s?", nullptr},
    {"Messages", 3, "Do you really want to delete the link %s?", nullptr},
    {"Messages", 4, "Do you really want to delete the tab %s?", nullptr},
    {"TrayMenu", 7, "Check Updates", nullptr},
    // A skin chosen in the tray menu that cannot be used.
    {"Skins", 1,
     "The skin file \"%1\" is missing, cannot be read or is damaged. The skin \"%2\" stays in use.", nullptr},
    // The About window.
    {"About", 1, "About", nullptr},
    {"About", 2, "A favorites manager for Linux.", nullptr},
    {"About", 3, "Copyright (C) the Quarn Favorites developers.", nullptr},
    {"About", 4, "Thanks to everyone who translated it:", nullptr},
    {"About", 5, "Translators:", nullptr},
    {"About", 6, "your favorites at a glance", nullptr},
    // Why the program cannot start with its favorites database, and what the person can do.
    {"Database", 1, "Quarn Favorites cannot start: %1", nullptr},
    {"Database", 2,
     "the favorites database \"%1\" is damaged, so it was not opened. The file is kept exactly as it was. To "
     "start with a new, empty database, move the file out of the folder \"%2\" (or rename it) and start "
     "Quarn Favorites again. To go back to an earlier copy of your favorites, put that copy in its place "
     "under the name \"%3\".",
     nullptr},
    {"Database", 3, "Copies taken before updates of the program are in \"%1\".", nullptr},
    {"Database", 4, "What the check found is written in \"%1\".", nullptr},
    {"Database", 5,
     "the favorites database \"%1\" was not opened, because it could not be checked first: there is not "
     "enough free space in the folder \"%2\" for the copy of the file that the check works on. Nothing is "
     "known to be wrong with the file, and it is kept exactly as it was. Make at least %3 MB free in that "
     "folder and start Quarn Favorites again.",
     nullptr},
    {"Database", 6,
     "the favorites database \"%1\" was not opened, because it could not be checked first: the program that "
     "checks it, \"%2\", is missing or cannot be started. Nothing is known to be wrong with the file, and it "
     "is kept exactly as it was. Install Quarn Favorites again and start it.",
     nullptr},
    {"Database", 7,
     "the favorites database \"%1\" was not opened, because it could not be checked first. Nothing is known "
     "to be wrong with the file, and it is kept exactly as it was. Start Quarn Favorites again; if this "
     "happens again, the reason is written in \"%2\".",
     nullptr},
    {"Database", 8,
     "the favorites database \"%1\" was written by a newer version of the database engine than this version "
     "of Quarn Favorites uses, so it was not opened. The file is kept exactly as it was. Use it with the "
     "newer version of Quarn Favorites that wrote it; or, to start with a new, empty database, move the file "
     "out of the folder \"%2\" (or rename it) and start Quarn Favorites again.",
     nullptr},
    {"Database", 9,
     "the favorites database \"%1\" was written by a version of the database engine that this version of "
     "Quarn Favorites cannot read, so it was not opened. The file is kept exactly as it was. Use it with the "
     "version of Quarn Favorites that wrote it; or, to start with a new, empty database, move the file out "
     "of the folder \"%2\" (or rename it) and start Quarn Favorites again.",
     nullptr},
    {"Database", 10,
     "the file \"%1\" is not a Quarn Favorites database (it holds the data of another program), so it was "
     "not opened. The file is kept exactly as it was. To start with a new, empty database, move the file out "
     "of the folder \"%2\" (or rename it) and start Quarn Favorites again; or put your favorites database in "
     "its place under the name \"%3\".",
     nullptr},
    {"Database", 11,
     "where the favorites database should be, \"%1\" is a folder, so no database was opened. The folder is "
     "kept as it is. To start with a new, empty database, move the folder out of \"%2\" (or rename it) and "
     "start Quarn Favorites again; or put your favorites database in its place under that name.",
     nullptr},
    {"Database", 12,
     "Quarn Favorites is not allowed to read and write the favorites database \"%1\", so it was not opened. "
     "The file is kept exactly as it was. Give your user account permission to read and write the file (its "
     "owner can, for example with the command chmod u+rw) and start Quarn Favorites again.",
     nullptr},
    {"Database", 13, "the favorites database \"%1\" cannot be created or opened: %2 (see %3)", nullptr},
    {"Database", 14,
     "The last update of the Quarn Favorites database \"%1\" could not be completed.\\n\\nA copy of the "
     "database "
     "from before the update is kept at \"%2\".\\n\\nStart from that copy? The unfinished database is kept "
     "beside it. Choose No to try the update again.",
     nullptr},
    {"Database", 15,
     "the favorites database \"%1\" was not opened, because the computer was too busy to check it in time. "
     "Nothing is known to be wrong with the file, and it is kept exactly as it was. Start Quarn Favorites "
     "again when the computer is less busy: the file is checked again at the next start.",
     nullptr},
    {"Database", 16,
     "the favorites database \"%1\" was shut down by a database administration tool, so it was not opened. "
     "Nothing is known to be wrong with the file, and it is kept exactly as it was. To use it again, bring "
     "it back online with that tool (for example with the command gfix -online normal \"%1\") and start "
     "Quarn Favorites again.",
     nullptr},
    {"Database", 17,
     "the favorites database \"%1\" was set read-only by a database administration tool, so it was not "
     "opened: Quarn Favorites must write to it. The file is kept exactly as it was. To use it again, set it "
     "back to read-write with that tool (for example with the command gfix -mode read_write \"%1\") and "
     "start Quarn Favorites again.",
     nullptr},
    {"Database", 18,
     "the favorites database \"%1\" is on a file system that is mounted read-only, so it was not opened: "
     "Quarn Favorites must write to it. The file is kept exactly as it was. Mount that file system with "
     "write access and start Quarn Favorites again.",
     nullptr},
    {"Database", 19,
     "where the favorites database should be, \"%1\" is not a regular file (it is a named pipe or a device), "
     "so no database was opened. It is kept as it is. To start with a new, empty database, move it out of "
     "the folder \"%2\" (or rename it) and start Quarn Favorites again; or put your favorites database in "
     "its place under that name.",
     nullptr},
    {"Database", 20,
     "where the favorites database should be, \"%1\" is a symbolic link that leads to no file (to itself, "
     "round a loop of links, or to a file that is missing), so no database was opened and no new one was "
     "made. The link is kept as it is. Point the link at your favorites database, or remove it from the "
     "folder \"%2\" to start with a new, empty database, and start Quarn Favorites again.",
     nullptr},
    {"Database", 21,
     "the favorites database \"%1\" cannot be created or opened. What went wrong is written in \"%2\".",
     nullptr},
    {"Database", 22,
     "the data folder \"%1\" cannot be made, because a file of that name is in its place. Move that file out "
     "of the way (or rename it) and start Quarn Favorites again.",
     nullptr},
    {"Database", 23,
     "the data folder \"%1\" is on a file system that is mounted read-only, so Quarn Favorites cannot keep "
     "your favorites there. Mount that file system with write access and start Quarn Favorites again.",
     nullptr},
    {"Database", 24,
     "the data folder \"%1\" cannot be made: %2. Make sure that your user account may create it, and start "
     "Quarn Favorites again.",
     nullptr},
    {"Database", 25,
     "the data folder \"%1\" cannot be made private to your user account: %2. Make sure that the folder "
     "belongs to your user account, and start Quarn Favorites again.",
     nullptr},
    {"Database", 26,
     "there is no private folder for the lock that keeps Quarn Favorites from running twice. Log in again "
     "(the system gives each session such a folder) and start Quarn Favorites again.",
     nullptr},
    {"Database", 27,
     "the folder \"%1\" for the lock that keeps Quarn Favorites from running twice cannot be made: %2. Start "
     "Quarn Favorites again; if this happens again, ask the administrator of the computer.",
     nullptr},
    {"Database", 28,
     "\"%1\", where the folder for the lock that keeps Quarn Favorites from running twice should be, is not "
     "a folder. Move it out of the way (or rename it) and start Quarn Favorites again.",
     nullptr},
    {"Database", 29,
     "the folder \"%1\" for the lock that keeps Quarn Favorites from running twice belongs to another user. "
     "Have it removed (by its owner or the administrator of the computer) and start Quarn Favorites again.",
     nullptr},
    {"Database", 30,
     "the folder \"%1\" for the lock that keeps Quarn Favorites from running twice is open to other users. "
     "Make it yours alone (for example with the command chmod 700 \"%1\") and start Quarn Favorites again.",
     nullptr},
    {"Database", 31,
     "the lock file \"%1\", which keeps Quarn Favorites from running twice, is a symbolic link. Remove the "
     "link and start Quarn Favorites again.",
     nullptr},
    {"Database", 32,
     "the lock file \"%1\", which keeps Quarn Favorites from running twice, is not a file of your user "
     "account (it may be a folder). Move it out of the way (or rename it) and start Quarn Favorites again.",
     nullptr},
    {"Database", 33,
     "the lock file \"%1\", which keeps Quarn Favorites from running twice, cannot be used: %2. Start Quarn "
     "Favorites again; if this happens again, remove the file.",
     nullptr},
    {"Database", 34,
     "the favorites database \"%1\" was not opened, because its check was ended from outside Quarn "
     "Favorites before it could finish (for example when the session ended, when it was interrupted in a "
     "terminal, or by the system when memory ran short). Nothing is known to be wrong with the file, and "
     "it is kept exactly as it was. Start Quarn Favorites again: the file is checked again at the next "
     "start.",
     nullptr},
    {"Database", 35,
     "the favorites database \"%1\" was not opened, because its check stopped making progress on the "
     "file while the computer had time for it, which a damaged file can cause. The file is kept "
     "exactly as it was. To start with a new, empty database, move the file out of the folder \"%2\" "
     "(or rename it) and start Quarn Favorites again. To go back to an earlier copy of your "
     "favorites, put that copy in its place under the name \"%3\". As long as the file stays there, "
     "every start checks it again.",
     nullptr},
    {"Database", 36,
     "the favorites database \"%1\" is locked for a backup by the database's backup tool, so it was "
     "not opened: while the lock lasts, the changes to the database go to the file \"%2\" beside it. "
     "Nothing is known to be wrong with the file, and it is kept exactly as it was, with that file. "
     "When the backup is done, end the lock with that tool (for example with the command nbackup -N "
     "\"%1\") and start Quarn Favorites again.",
     nullptr},
    {"Database", 37,
     "where the favorites database should be, \"%1\" is a socket (a point where programs connect), "
     "not a regular file, so no database was opened. It is kept as it is. To start with a new, empty "
     "database, move it out of the folder \"%2\" (or rename it) and start Quarn Favorites again; or "
     "put your favorites database in its place under that name.",
     nullptr},
    {"Database", 38,
     "where the favorites database should be, \"%1\" is a symbolic link to the folder \"%3\", so no "
     "database was opened. The link and the folder are kept as they are. To start with a new, empty "
     "database, remove the link from \"%2\" (only the link: the folder it leads to stays as it is) "
     "and start Quarn Favorites again; or put your favorites database in its place under that name.",
     nullptr},
    {"Database", 39,
     "the favorites database \"%1\" is in use by %2 (process %3 on the computer \"%4\"), which "
     "reaches it from another session or another computer. Two programs that write one "
     "database at once would damage it, so it was not opened here. Nothing is known to be "
     "wrong with the file, and it is kept exactly as it was. Use Quarn Favorites where it "
     "runs, or end that program there and start Quarn Favorites again.",
     nullptr},
    {"Database", 40,
     "the folder \"%2\", where the database engine keeps its lock tables, has less than %3 MB "
     "free, so the favorites database \"%1\" was not opened: the engine would end the program "
     "when it ran out of room there. Nothing is known to be wrong with the file, and it is "
     "kept exactly as it was. Make room on the file system of that folder and start Quarn "
     "Favorites again.",
     nullptr},
    {"Database", 41,
     "the favorites database \"%1\" was not opened, because its check was held stopped from outside "
     "Quarn Favorites (by a stop signal, such as Ctrl+Z in a terminal, or by a debugger) until its time "
     "was up. Nothing is known to be wrong with the file, and it is kept exactly as it was. Start Quarn "
     "Favorites again: the file is checked again at the next start.",
     nullptr},
    {"Database", 42,
     "the favorites database \"%1\" was not opened, because the computer ran short of memory for its "
     "check (the free memory, or a limit on the memory that Quarn Favorites may use, was not enough). "
     "Nothing is known to be wrong with the file, and it is kept exactly as it was. Close other programs "
     "or raise the limit (for example the one set with ulimit -v), and start Quarn Favorites again: the "
     "file is checked again at the next start.",
     nullptr},
    {"Database", 43,
     "the favorites database \"%1\" was not opened, because the computer ran short of threads for its "
     "check (the system would not start another one: its limit on threads and processes, or the memory "
     "for them, was reached). Nothing is known to be wrong with the file, and it is kept exactly as it "
     "was. Close other programs or raise the limit, and start Quarn Favorites again: the file is checked "
     "again at the next start.",
     nullptr},
    {"Database", 44,
     "the favorites database \"%1\" was not opened, because the computer ran short of open files for "
     "its check (the limit on the files that a program may have open was reached). Nothing is known to "
     "be wrong with the file, and it is kept exactly as it was. Close other programs or raise the limit "
     "(for example the one set with ulimit -n), and start Quarn Favorites again: the file is checked "
     "again at the next start.",
     nullptr},
};

// [TrayMenu] key and the caption used when an applied file lacks the key.
const QList<QPair<int, const char*>> kTrayCaptions = {
    {1, "Show Favorites"},
    {3, "Languages"},
    {4, "Home Page..."},
    {5, "About..."},
    {6, "Exit"},
    {7, "Check Updates"},
    {8, "Show Tray Icon"},
    {10, "Start Quarn Favorites when my computer starts"},
    {11, "Skins"},
    {12, "By Click: Open Link in New Tab"},
    {13, "By Click: Open Link in Current Tab"},
    {14, "Import Bookmarks..."},
    {15, "Export Bookmarks..."},
    {16, "Synchronize Bookmarks..."},
    {17, "Online Synchronization..."},
    {18, "Load links only (without images)"},
    {19, "Assistant..."},
};

QMutex g_textsLock;
QHash<QString, QString> g_texts;    // "section|key" (section lower case) -> text
QHash<int, QString> g_trayCaptions; // empty while no file is applied

QString textKey(const QString& section, int key) {
    return section.toLower() + u'|' + QString::number(key);
}

void setDefaults() {
    QMutexLocker guard(&g_textsLock);
    g_texts.clear();
    for (const TGlobalTextDefault& t : kTexts)
        g_texts.insert(textKey(QLatin1String(t.Section), t.Key), QString::fromUtf8(t.Default));
    g_trayCaptions.clear();
}

UINT registerByIdentifier(const char* identifier) {
    for (const TRegisteredMessageName& m : kMessageNames)
        if (qstrcmp(m.Identifier, identifier) == 0)
            return RegisterWindowMessage(QLatin1String(m.Name));
    return 0;
}

} // namespace

const QList<TRegisteredMessageName>& RegisteredMessageNames() {
    return kMessageNames;
}

const QList<TGlobalTextDefault>& GlobalTextDefaults() {
    return kTexts;
}

void RegisterMainFormMessages() {
    IntegrateInBrowserMessage = registerByIdentifier("IntegrateInBrowserMessage");
    OpenAssistantMessage = registerByIdentifier("OpenAssistantMessage");
}

void InitGlobalTexts() {
    setDefaults();
    SecondInstanceMessage = registerByIdentifier("SecondInstanceMessage");
    ExitMessage = registerByIdentifier("ExitMessage");
    LanguageChangedMessage = registerByIdentifier("LanguageChangedMessage");
    SkinChangedMessage = registerByIdentifier("SkinChangedMessage");
    EnableContentMessage = registerByIdentifier("EnableContentMessage");
    StackFirstItemMessage = registerByIdentifier("StackFirstItemMessage");
    StandaloneQueryMessage = registerByIdentifier("StandaloneQueryMessage");
    OfferImportMessage = registerByIdentifier("OfferImportMessage");
}

void FinalizeGlobalTexts() {
    {
        QMutexLocker guard(&g_textsLock);
        g_texts.clear();
        g_trayCaptions.clear();
    }
    LangFiles.clear();
    CurrentLanguageIndex = 0;
    DataFolder.clear();
}

QString GlobalText(const QString& Section, int Key) {
    QMutexLocker guard(&g_textsLock);
    if (g_texts.isEmpty()) {
        // Before the module initialization (or after its finalization): the compiled defaults.
        for (const TGlobalTextDefault& t : kTexts)
            if (Section.compare(QLatin1String(t.Section), Qt::CaseInsensitive) == 0 && t.Key == Key)
                return QString::fromUtf8(t.Default);
        return QString();
    }
    return g_texts.value(textKey(Section, Key));
}

QString FormatGlobalText(const QString& Pattern, const QString& Arg) {
    const qsizetype at = Pattern.indexOf(QLatin1String("%s"));
    if (at < 0)
        return Pattern;
    return Pattern.left(at) + Arg + Pattern.mid(at + 2);
}

std::optional<QString> TrayMenuCaption(int Key) {
    QMutexLocker guard(&g_textsLock);
    const auto it = g_trayCaptions.constFind(Key);
    if (it == g_trayCaptions.constEnd())
        return std::nullopt;
    return *it;
}

QList<int> TrayMenuCaptionKeys() {
    QList<int> keys;
    for (const auto& [key, caption] : kTrayCaptions)
        keys.append(key);
    return keys;
}

QString LanguagesFolder() {
    return ProgramFolder() + QStringLiteral("Languages/");
}

QList<int> ParseAlternativeLangIds(const QString& Text) {
    QList<int> ids;
    QString rest = Text;
    qsizetype at;
    while ((at = rest.indexOf(u';')) >= 0) {
        bool ok = false;
        const int id = rest.left(at).trimmed().toInt(&ok);
        ids.append(ok ? id : 0);
        rest = rest.mid(at + 1);
    }
    return ids;
}

QList<TLangFile> ScanLanguageFiles(const QString& Folder) {
    QList<TLangFile> files;
    const QDir dir(Folder);
    // By name, letter case aside: the same order on every file system, so the same file wins when
    // two files name one language.
    const QStringList names = dir.entryList(
        {QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        const TIniFile ini(dir.filePath(name));
        TLangFile f;
        f.LanguageName = ini.ReadString("Language", "Language", QString());
        if (f.LanguageName.isEmpty())
            continue;
        f.FileName = name;
        f.FilePath = IncludeTrailingPathDelimiter(Folder) + name;
        f.LangId = ini.ReadInteger("Language", "LangId", 0);
        f.Translator = ini.ReadString("Language", "Translator", QString());
        f.AlternativeLangIds =
            ParseAlternativeLangIds(ini.ReadString("Language", "AlternativeLangID", QString()));
        files.append(f);
    }
    return files;
}

int UserInterfaceLanguage() {
    LANGID id = 0;
    if (TryGetUserDefaultUILanguage(id))
        return id;
    bool ok = false;
    const int value = GetLocaleInfoString(LOCALE_ILANGUAGE).toInt(&ok, 16);
    return ok ? value : 0;
}

int FindLanguageFile(const QList<TLangFile>& Files, const QString& FileName) {
    if (!FileName.isEmpty())
        for (int i = 0; i < Files.size(); ++i)
            if (Files[i].FileName.compare(FileName, Qt::CaseInsensitive) == 0)
                return i;
    return -1;
}

int ChooseLanguageFile(const QList<TLangFile>& Files, const QString& LangFileOption, int UILanguage) {
    if (Files.isEmpty())
        return -1;
    if (const int named = FindLanguageFile(Files, LangFileOption); named >= 0)
        return named;
    for (int i = 0; i < Files.size(); ++i)
        if (Files[i].LangId == UILanguage)
            return i;
    for (int i = 0; i < Files.size(); ++i)
        if (Files[i].AlternativeLangIds.contains(UILanguage))
            return i;
    for (int i = int(Files.size()) - 1; i >= 0; --i)
        if (Files[i].LangId == 1033)
            return i;
    return 0;
}

bool ApplyLanguage(int Index) {
    if (Index < 0 || Index >= LangFiles.size())
        return false;
    const TLangFile file = LangFiles[Index];
    if (!QFileInfo(file.FilePath).isFile())
        return false;
    const TIniFile ini(file.FilePath);
    QHash<QString, QString> texts;
    for (const TGlobalTextDefault& t : kTexts) {
        const QString section = QLatin1String(t.Section);
        const QString fallback = QString::fromUtf8(t.FileDefault ? t.FileDefault : t.Default);
        texts.insert(textKey(section, t.Key), ini.ReadString(section, QString::number(t.Key), fallback));
    }
    QHash<int, QString> captions;
    for (const auto& [key, caption] : kTrayCaptions)
        captions.insert(key, ini.ReadString("TrayMenu", QString::number(key), QString::fromUtf8(caption)));
    {
        QMutexLocker guard(&g_textsLock);
        g_texts = texts;
        g_trayCaptions = captions;
    }
    if (OptionsManager)
        OptionsManager->WriteWideString("LangFile", file.FileName);
    CurrentLanguageIndex = Index;
    return true;
}

int LoadLanguageFiles() {
    LangFiles = ScanLanguageFiles(LanguagesFolder());
    const QString option = OptionsManager ? OptionsManager->ReadWideString("LangFile", QString()) : QString();
    const int index = ChooseLanguageFile(LangFiles, option, UserInterfaceLanguage());
    if (index < 0 || !ApplyLanguage(index))
        return -1;
    return index;
}

int DefaultTileWidthFor(int ScreenWidth) {
    if (ScreenWidth <= 160)
        return 21;
    return int(DelphiRound(196.0 / (ScreenWidth - 160) * 150.0 / 3.0)) * 3;
}

int DefaultTileHeightFor(int ScreenWidth) {
    return int(DelphiRound(DefaultTileWidthFor(ScreenWidth) * 5.0 / 7.0 / 3.0)) * 3;
}

namespace {
int screenWidth() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return screen->geometry().width();
    return 1024;
}
} // namespace

int DefaultTileWidth() {
    return DefaultTileWidthFor(screenWidth());
}

int DefaultTileHeight() {
    return DefaultTileHeightFor(screenWidth());
}
