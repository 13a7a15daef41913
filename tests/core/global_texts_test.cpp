#include "core/global_texts.h"

#include "platform/file_utils.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "support/temp_home.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A program folder with its own Languages folder, and the texts module initialized.
struct LanguageFiles : ::testing::Test {
    void SetUp() override {
        QDir().mkpath(home.file("prog/Languages"));
        SetProgramFolder(home.file("prog/"));
        InitGlobalTexts();
        qputenv("LANGUAGE", "de_DE");
    }
    void TearDown() override {
        OptionsManager = nullptr;
        FinalizeGlobalTexts();
        SetProgramFolder(QString());
        qunsetenv("LANGUAGE");
    }
    void AddFile(const QString& name, const QByteArray& text) {
        ASSERT_TRUE(WriteFileAtomically(home.file("prog/Languages/" + name), text));
    }
    static QByteArray Lang(const char* name, int id, const char* alternatives = "") {
        return QByteArray("[Language]\nLanguage=") + name + "\nLangId=" + QByteArray::number(id) +
               "\nAlternativeLangID=" + alternatives + "\n";
    }
    TempHome home;
};

} // namespace

TEST(GlobalTexts, DefaultsMessagesAndFormatting) {
    InitGlobalTexts();
    EXPECT_EQ(GlobalText("Strings", 1), "OK");
    EXPECT_EQ(GlobalText("strings", 23),
              "Thumbnails without images were found.Do you want to get images for them?");
    EXPECT_EQ(GlobalText("ImportExport", 16),
              "Cannot modify bookmarks. Please close the following application:");
    EXPECT_EQ(GlobalText("Strings", 999), "");
    EXPECT_EQ(PageTitlePrefix, "Quarn Favorites:");
    EXPECT_FALSE(TrayMenuCaption(1).has_value());

    EXPECT_EQ(ExitMessage, RegisterWindowMessage("WM_ExitName_Quarnhive"));
    EXPECT_EQ(SecondInstanceMessage,
              RegisterWindowMessage("WM_QRNRuned6BE96172-73C1-4230-83D5-A9B6B162A788"));
    EXPECT_EQ(OfferImportMessage, RegisterWindowMessage("{6143A231-5AD8-4B7E-B643-E0CF49655061}"));
    RegisterMainFormMessages();
    EXPECT_EQ(OpenAssistantMessage, RegisterWindowMessage("OpenQNAssistant"));
    EXPECT_EQ(IntegrateInBrowserMessage, RegisterWindowMessage("IntegrateInBrowser"));

    // Every registered name of the programs has its own id.
    QHash<UINT, QString> seen;
    for (const TRegisteredMessageName& m : RegisteredMessageNames()) {
        const UINT id = RegisterWindowMessage(QLatin1String(m.Name));
        EXPECT_FALSE(seen.contains(id)) << m.Name << " collides with " << seen.value(id).toStdString();
        seen.insert(id, QLatin1String(m.Name));
    }
    EXPECT_EQ(seen.size(), 10);

    // A text is data: only its "%s" is replaced, other format characters stay.
    EXPECT_EQ(FormatGlobalText("Delete %s? %d %n %s", "a%sb"), "Delete a%sb? %d %n %s");
    EXPECT_EQ(FormatGlobalText("no place", "x"), "no place");
    FinalizeGlobalTexts();
}

TEST(GlobalTexts, AlternativeLanguageIdsNeedTheirTerminatingSemicolon) {
    const struct {
        const char* text;
        QList<int> ids;
    } cases[] = {
        {"", {}},
        {"1049", {}},
        {"1049;2073", {1049}},
        {"1049;2073;", {1049, 2073}},
        {"abc;1058;", {0, 1058}},
        {";;", {0, 0}},
        {" 1049 ;x", {1049}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseAlternativeLangIds(c.text), c.ids) << c.text;
}

TEST(GlobalTexts, TileSizeFollowsTheScreenWidth) {
    const struct {
        int width, tileWidth, tileHeight;
    } cases[] = {{1024, 33, 24}, {1280, 27, 18}, {1920, 18, 12}, {160, 21, 15}, {100, 21, 15}, {0, 21, 15}};
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultTileWidthFor(c.width), c.tileWidth) << c.width;
        EXPECT_EQ(DefaultTileHeightFor(c.width), c.tileHeight) << c.width;
    }
}

TEST_F(LanguageFiles, NoLanguageFolderKeepsEveryDefault) {
    QDir(home.file("prog/Languages")).removeRecursively();
    EXPECT_EQ(LoadLanguageFiles(), -1);
    EXPECT_TRUE(LangFiles.isEmpty());
    for (const TGlobalTextDefault& t : GlobalTextDefaults())
        EXPECT_EQ(GlobalText(t.Section, t.Key), QString::fromUtf8(t.Default));
    EXPECT_FALSE(TrayMenuCaption(1).has_value());
}

TEST_F(LanguageFiles, AreListedByNameIgnoringLetterCase) {
    for (const char* name : {"zeta.ini", "Beta.ini", "alpha.ini", "Gamma.ini"})
        AddFile(name, Lang(name, 1033));
    QStringList names;
    for (const TLangFile& f : ScanLanguageFiles(LanguagesFolder()))
        names.append(f.FileName);
    EXPECT_EQ(names, QStringList({"alpha.ini", "Beta.ini", "Gamma.ini", "zeta.ini"}));
}

TEST_F(LanguageFiles, ChoosesByOptionThenInterfaceLanguageThenAlternativesThenEnglish) {
    AddFile("a.ini", Lang("Alpha", 1033));
    AddFile("b.ini", Lang("Beta", 1049, "1031;"));
    AddFile("c.ini", Lang("Gamma", 1031));
    AddFile("nolang.ini", "[Language]\nLangId=7\n");
    const QList<TLangFile> files = ScanLanguageFiles(LanguagesFolder());
    ASSERT_EQ(files.size(), 3); // the file without a Language value is not listed
    auto index = [&](const char* name) {
        for (int i = 0; i < files.size(); ++i)
            if (files[i].FileName == name)
                return i;
        return -1;
    };
    EXPECT_EQ(files[index("b.ini")].AlternativeLangIds, QList<int>{1031});
    EXPECT_EQ(files[index("b.ini")].FilePath, home.file("prog/Languages/b.ini"));

    EXPECT_EQ(ChooseLanguageFile(files, "B.INI", 1031), index("b.ini"));    // the option wins
    EXPECT_EQ(ChooseLanguageFile(files, "gone.ini", 1031), index("c.ini")); // missing file: language
    EXPECT_EQ(ChooseLanguageFile(files, "", 1031), index("c.ini"));
    QList<TLangFile> noGerman = files;
    noGerman.removeAt(index("c.ini"));
    EXPECT_EQ(noGerman[ChooseLanguageFile(noGerman, "", 1031)].FileName, "b.ini"); // alternative
    EXPECT_EQ(noGerman[ChooseLanguageFile(noGerman, "", 1036)].FileName, "a.ini"); // US English
    QList<TLangFile> twoEnglish = {files[index("b.ini")], files[index("a.ini")], files[index("a.ini")]};
    twoEnglish[1].FileName = "first-english.ini";
    EXPECT_EQ(ChooseLanguageFile(twoEnglish, "", 1036), 2); // the last US English file
    QList<TLangFile> none = {files[index("b.ini")], files[index("c.ini")]};
    EXPECT_EQ(ChooseLanguageFile(none, "", 1036), 0); // else the first
    EXPECT_EQ(ChooseLanguageFile({}, "", 1036), -1);
}

TEST_F(LanguageFiles, AMissingLangFileOptionFallsBackToTheInterfaceLanguage) {
    AddFile("English.ini", Lang("English", 1033) + "[Strings]\n1=Okay\n");
    AddFile("Deutsch.ini", Lang("Deutsch", 1031) + "[Strings]\n1=Gut\n[TrayMenu]\n6=Beenden\n");
    TRegistryOptionsManager store;
    store.SetRootPath("Software\\Test");
    ASSERT_TRUE(store.WriteWideString("LangFile", "Removed.ini"));
    OptionsManager = &store;

    const int applied = LoadLanguageFiles(); // LANGUAGE=de_DE: German
    ASSERT_GE(applied, 0);
    EXPECT_EQ(LangFiles[applied].FileName, "Deutsch.ini");
    EXPECT_EQ(CurrentLanguageIndex, applied);
    EXPECT_EQ(store.ReadWideString("LangFile", ""), "Deutsch.ini");
    EXPECT_EQ(GlobalText("Strings", 1), "Gut");
    // Keys the file lacks give the defaults, with the file-only defaults where there are two.
    EXPECT_EQ(GlobalText("Strings", 2), "Cancel");
    EXPECT_EQ(GlobalText("Strings", 23),
              "Thumbnails without images were found. Do you want to get images for them?");
    EXPECT_EQ(GlobalText("ImportExport", 16).left(40), "This process cannot be completed and mod");
    EXPECT_EQ(TrayMenuCaption(6), QString("Beenden"));
    EXPECT_EQ(TrayMenuCaption(1), QString("Show Favorites"));

    // The option, once stored, wins over the interface language; a vanished file changes nothing.
    ASSERT_TRUE(store.WriteWideString("LangFile", "english.ini"));
    EXPECT_EQ(LangFiles[LoadLanguageFiles()].FileName, "English.ini");
    EXPECT_EQ(GlobalText("Strings", 1), "Okay");
    const int german = LangFiles[0].FileName == "Deutsch.ini" ? 0 : 1;
    QFile::remove(LangFiles[german].FilePath);
    EXPECT_FALSE(ApplyLanguage(german));
    EXPECT_FALSE(ApplyLanguage(99));
    EXPECT_EQ(GlobalText("Strings", 1), "Okay");
    EXPECT_EQ(LangFiles[CurrentLanguageIndex].FileName, "English.ini");
}

TEST(GlobalTexts, TheShippedLanguageFilesAreCompleteAndUsable) {
    const QString folder = QStringLiteral(QUARN_SOURCE_DIR "/resources/Languages/");
    const QList<TLangFile> files = ScanLanguageFiles(folder);
    QStringList names;
    for (const TLangFile& f : files)
        names.append(f.FileName);
    ASSERT_EQ(names, QStringList({"English.ini", "Russian.ini"}));
    for (const TLangFile& f : files) {
        const TIniFile ini(f.FilePath);
        for (const TGlobalTextDefault& t : GlobalTextDefaults())
            EXPECT_TRUE(ini.ValueExists(t.Section, QString::number(t.Key)))
                << f.FileName.toStdString() << " " << t.Section << " " << t.Key;
        for (int key : TrayMenuCaptionKeys())
            EXPECT_TRUE(ini.ValueExists("TrayMenu", QString::number(key)))
                << f.FileName.toStdString() << " TrayMenu " << key;
        // A text with an argument keeps exactly one "%s" and no other format directive.
        for (const char* section : {"Strings", "Messages"})
            for (const QString& key : ini.ReadSection(section)) {
                const QString text = ini.ReadString(section, key, "");
                EXPECT_EQ(text.count("%"), text.count("%s"))
                    << f.FileName.toStdString() << " " << key.toStdString();
            }
    }
    EXPECT_EQ(files[0].FileName == "English.ini" ? files[0].LangId : files[1].LangId, 1033);
}

// Every text the English file gives, the Russian file gives too (a missing key would show the
// English default after a switch to Russian), with the same places for its arguments; and the
// Russian file has nothing the English one lacks.
TEST(GlobalTexts, TheRussianFileHasEveryTextOfTheEnglishFile) {
    const QString folder = QStringLiteral(QUARN_SOURCE_DIR "/resources/Languages/");
    const TIniFile english(folder + "English.ini");
    const TIniFile russian(folder + "Russian.ini");
    static const QRegularExpression argument(QStringLiteral("%[sd1-9]"));
    auto arguments = [](const QString& text) {
        QStringList found;
        for (auto it = argument.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        found.sort();
        return found;
    };
    ASSERT_FALSE(english.ReadSections().isEmpty());
    for (const QString& section : english.ReadSections()) {
        EXPECT_TRUE(russian.SectionExists(section))
            << "Russian.ini lacks the section " << section.toStdString();
        for (const QString& key : english.ReadSection(section)) {
            const std::string where = section.toStdString() + " " + key.toStdString();
            const QString text = russian.ReadString(section, key, QString());
            EXPECT_FALSE(text.trimmed().isEmpty()) << "Russian.ini lacks " << where;
            if (section != QLatin1String("Language")) {
                EXPECT_EQ(arguments(text), arguments(english.ReadString(section, key, QString()))) << where;
            }
        }
    }
    for (const QString& section : russian.ReadSections())
        for (const QString& key : russian.ReadSection(section))
            EXPECT_TRUE(english.ValueExists(section, key))
                << "English.ini lacks " << section.toStdString() << " " << key.toStdString();
}
