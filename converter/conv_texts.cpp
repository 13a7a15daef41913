#include "converter/conv_texts.h"

#include "platform/ini_file.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct TTextDefault {
    TConvTextSection Section;
    int Key;
    const char* Default;
};

constexpr TTextDefault kDefaults[] = {
    {TConvTextSection::Strings, 1, "OK"},
    {TConvTextSection::Strings, 2, "Cancel"},
    {TConvTextSection::Strings, 3, "Next >"},
    {TConvTextSection::Strings, 4, "Close"},
    {TConvTextSection::Strings, 5, "< Back"},
    {TConvTextSection::Strings, 6, "Yes"},
    {TConvTextSection::Strings, 7, "No"},
    {TConvTextSection::Captions, 1, "Welcome to Quarn Favorites Converter"},
    {TConvTextSection::Captions, 2,
     "This converter will help you to import bookmarks from your computer to online Quarn Favorites storage"},
    {TConvTextSection::Captions, 3,
     "To get better results start the work with converter when you have enough free time. This will give you "
     "the possibility to put bookmarks in order during the import, and will save your time in the future"},
    {TConvTextSection::Captions, 4, "Automatic mode (recommended)"},
    {TConvTextSection::Captions, 5, "I want to control everything"},
    {TConvTextSection::Captions, 6, "License Agreement"},
    {TConvTextSection::Captions, 7, "Agree"},
    {TConvTextSection::Captions, 8, "Not Agree"},
    {TConvTextSection::Captions, 9, "Account Creation/Selection"},
    {TConvTextSection::Captions, 10, "Creation of Account"},
    {TConvTextSection::Captions, 11, "Connection to the Existing Account"},
    {TConvTextSection::Captions, 12, "Your Full Name"},
    {TConvTextSection::Captions, 13, "E-Mail/Login"},
    {TConvTextSection::Captions, 14, "Password"},
    {TConvTextSection::Captions, 15, "Such account already exists"},
    {TConvTextSection::Captions, 16, "Hide input symbols"},
    {TConvTextSection::Captions, 17, "Send important administrative information"},
    {TConvTextSection::Captions, 18, "Send useful information from partners"},
    {TConvTextSection::Captions, 19, "Create Account"},
    {TConvTextSection::Captions, 20, "Such account doesn't exist"},
    {TConvTextSection::Captions, 21, "Incorrect password"},
    {TConvTextSection::Captions, 22, "Send password reminding to the specified e-mail"},
    {TConvTextSection::Captions, 23, "Connect"},
    {TConvTextSection::Captions, 24, "Import"},
    {TConvTextSection::Captions, 25, "Please choose what do you want to import into the Quarn Favorites"},
    {TConvTextSection::Captions, 26, "Import bookmarks from:"},
    {TConvTextSection::Captions, 27, "Old Quarn Favorites database"},
    {TConvTextSection::Captions, 28, "Browse..."},
    {TConvTextSection::Captions, 29, "Import Tree Building"},
    {TConvTextSection::Captions, 30, "Importing:"},
    {TConvTextSection::Captions, 31, "Site:"},
    {TConvTextSection::Captions, 32,
     "Attention! You have too many bookmarks. Further processing will take much time."},
    {TConvTextSection::Captions, 33, "Check thouse ones you don't need"},
    {TConvTextSection::Captions, 34, "Getting of Site Images and Texts"},
    {TConvTextSection::Captions, 35, "To get site images it is approximately"},
    {TConvTextSection::Captions, 36, "Neccessary:"},
    {TConvTextSection::Captions, 37, "hour(s)"},
    {TConvTextSection::Captions, 38, "minute(s)"},
    {TConvTextSection::Captions, 39, "Modify Import List"},
    {TConvTextSection::Captions, 40, "Start Now"},
    {TConvTextSection::Captions, 41, "Remember the settings and start from this page during the next time"},
    {TConvTextSection::Captions, 42, "Add the Task to Scheduler"},
    {TConvTextSection::Captions, 43, "Site Thumbnail:"},
    {TConvTextSection::Captions, 44, "Pause"},
    {TConvTextSection::Captions, 45, "Cancel, but Continue during the Next Time"},
    {TConvTextSection::Captions, 46, "Remaining:"},
    {TConvTextSection::Captions, 47, "Select Quarn Favorites database file"},
    {TConvTextSection::Captions, 48, "Database files"},
    {TConvTextSection::Captions, 49, "Connecting to server..."},
    {TConvTextSection::Captions, 50, "Sending:"},
    {TConvTextSection::Captions, 51, "Convertation has been completed successfully."},
    {TConvTextSection::Captions, 52, "Stack"},
    {TConvTextSection::Captions, 53, "Resume"},
    {TConvTextSection::Captions, 54, "Convertation was not performed completely."},
    {TConvTextSection::Captions, 55, "Sending bookmarks to the server"},
    {TConvTextSection::Messages, 1, "Error code:"},
    {TConvTextSection::Messages, 2, "There is no connection with server."},
    {TConvTextSection::Messages, 3, "Connect to the server was aborted."},
    {TConvTextSection::Messages, 4, "Incorrect input data."},
    {TConvTextSection::Messages, 5, "Password has been sent to your e-mail."},
    {TConvTextSection::Messages, 6, "Cannot init transfer session."},
    {TConvTextSection::Messages, 7, "Cannot transfer bookmark."},
    {TConvTextSection::Messages, 8, "Are you sure you want to cancel the process now?"},
    {TConvTextSection::Messages, 9,
     "Cannot connect to old database. Possibly it is blocked by Quarn Favorites. Please close Quarn "
     "Favorites "
     "program and try again, otherwise bookmarks from your old database will not be converted."},
    {TConvTextSection::Messages, 10,
     "The database is in use by %1 (process %2 on the computer \"%3\"), which reaches it from another "
     "session or another computer; two programs that write one database at once would damage it. Close "
     "that program there and try again."},
};

int textKey(TConvTextSection section, int key) {
    return int(section) * 1000 + key;
}

QHash<int, QString> defaultTexts() {
    QHash<int, QString> texts;
    for (const TTextDefault& t : kDefaults)
        texts.insert(textKey(t.Section, t.Key), QString::fromUtf8(t.Default));
    return texts;
}

QMutex g_lock;
QHash<int, QString>& texts() {
    static QHash<int, QString> t = defaultTexts();
    return t;
}

} // namespace

QString ConvTextSectionName(TConvTextSection Section) {
    switch (Section) {
    case TConvTextSection::Strings:
        return QStringLiteral("ConverterStrings");
    case TConvTextSection::Captions:
        return QStringLiteral("ConverterCaptions");
    case TConvTextSection::Messages:
        return QStringLiteral("ConverterMessages");
    }
    return QString();
}

QString ConvText(TConvTextSection Section, int Key) {
    QMutexLocker guard(&g_lock);
    return texts().value(textKey(Section, Key));
}

QString ConvTextDefault(TConvTextSection Section, int Key) {
    for (const TTextDefault& t : kDefaults)
        if (t.Section == Section && t.Key == Key)
            return QString::fromUtf8(t.Default);
    return QString();
}

QString ConvBookmarksPanelText() {
    return QStringLiteral("Bookmarks Panel");
}

void ResetConvTexts() {
    QMutexLocker guard(&g_lock);
    texts() = defaultTexts();
}

bool LoadConvLanguage(const TLangFile& File) {
    if (!QFileInfo(File.FilePath).isFile())
        return false;
    const TIniFile ini(File.FilePath);
    QHash<int, QString> loaded;
    for (const TTextDefault& t : kDefaults)
        loaded.insert(textKey(t.Section, t.Key),
                      ini.ReadString(ConvTextSectionName(t.Section), QString::number(t.Key),
                                     QString::fromUtf8(t.Default)));
    QMutexLocker guard(&g_lock);
    texts() = loaded;
    return true;
}

TConvLanguageChoice InitConvLanguage(const QString& Folder, const QString& SavedLangFile, int UILanguage) {
    TConvLanguageChoice choice;
    choice.Files = ScanLanguageFiles(Folder);
    const int index = ChooseLanguageFile(choice.Files, SavedLangFile, UILanguage);
    if (index >= 0 && LoadConvLanguage(choice.Files[index]))
        choice.Index = index;
    return choice;
}

TConvLanguageChoice InitConvLanguage(const QString& SavedLangFile) {
    return InitConvLanguage(LanguagesFolder(), SavedLangFile, UserInterfaceLanguage());
}
