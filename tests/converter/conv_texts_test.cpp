#include "converter/conv_texts.h"

#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void WriteFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class ConverterTexts : public ::testing::Test {
protected:
    void SetUp() override { ResetConvTexts(); }
    void TearDown() override { ResetConvTexts(); }
    QString Folder() const { return dir.path() + "/Languages/"; }
    void AddFile(const QString& name, const QByteArray& text) {
        QDir().mkpath(Folder());
        WriteFile(Folder() + name, text);
    }
    QTemporaryDir dir;
};

} // namespace

// The converter chooses its file with the manager's routine, from the same files.
TEST_F(ConverterTexts, ChoosesTheLanguageFileLikeTheManager) {
    AddFile("english.ini", "[Language]\nLanguage=English\nLangId=1033\n"
                           "[ConverterMessages]\n1=Code:\n");
    AddFile("russian.ini", "[Language]\nLanguage=Russian\nLangId=1049\nAlternativeLangID=1058;\n"
                           "[ConverterMessages]\n1=ru-code\n");
    AddFile("german.ini", "[Language]\nLanguage=Deutsch\nLangId=1031\n[ConverterMessages]\n1=de-code\n");
    AddFile("notes.ini", "[Other]\nx=1\n"); // no Language value: not a language file
    struct TCase {
        const char* Saved;
        int UILanguage;
        const char* Expected;
    };
    const TCase cases[] = {
        {"RUSSIAN.INI", 1031, "russian.ini"}, // the saved choice, in any letter case
        {"gone.ini", 1031, "german.ini"},     // a saved file that is gone: the interface language
        {"", 1049, "russian.ini"},
        {"", 1058, "russian.ini"}, // an alternative id
        {"", 1036, "english.ini"}, // no match: US English
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        const TConvLanguageChoice choice = InitConvLanguage(Folder(), c.Saved, c.UILanguage);
        EXPECT_EQ(choice.Files.size(), 3);
        EXPECT_EQ(choice.FileName(), c.Expected);
        EXPECT_EQ(choice.Index, ChooseLanguageFile(choice.Files, c.Saved, c.UILanguage));
    }
}

// One file per language serves the manager and the converter: each reads its own sections, so
// the manager's [Messages] 1 never becomes the converter's "Error code:" text.
TEST_F(ConverterTexts, ReadsItsOwnSectionsOfTheSharedFileAndKeepsDefaultsForMissingKeys) {
    AddFile("russian.ini", "\xEF\xBB\xBF[Language]\r\nLanguage=Russian\r\nLangId=1049\r\n"
                           "[Messages]\r\n1=Deletion Confirmation\r\n"
                           "[Strings]\r\n3=Manager text\r\n"
                           "[ConverterMessages]\r\n1=\xD0\x9A\xD0\xBE\xD0\xB4:\r\n"
                           "[ConverterCaptions]\r\n52=\xD0\xA1\xD1\x82\xD0\xB5\xD0\xBA\r\n");
    const TConvLanguageChoice choice = InitConvLanguage(Folder(), QString(), 1049);
    ASSERT_EQ(choice.FileName(), "russian.ini");
    EXPECT_EQ(ConvMessage(1), QString::fromUtf8("\xD0\x9A\xD0\xBE\xD0\xB4:"));
    EXPECT_EQ(ConvCaption(52), QString::fromUtf8("\xD0\xA1\xD1\x82\xD0\xB5\xD0\xBA"));
    EXPECT_EQ(ConvString(3), "Next >");                               // the manager's key is not read
    EXPECT_EQ(ConvMessage(2), "There is no connection with server."); // missing: the default
    EXPECT_EQ(ConvText(TConvTextSection::Messages, 99), "");
}

TEST_F(ConverterTexts, WithoutLanguageFilesNothingIsChosenAndTheDefaultsStay) {
    const TConvLanguageChoice choice = InitConvLanguage(Folder(), "russian.ini", 1049);
    EXPECT_EQ(choice.Index, -1);
    EXPECT_TRUE(choice.FileName().isEmpty()); // the LangFile setting is left alone
    EXPECT_EQ(ConvMessage(1), "Error code:");
    EXPECT_EQ(ConvCaption(36), "Neccessary:");
    EXPECT_EQ(ConvString(2), "Cancel");
}

// The language files that ship with the programs carry every converter text: English as the
// built-in defaults, Russian translated (a key a file lacked would show English in a Russian run).
TEST_F(ConverterTexts, ShippedLanguageFilesCarryEveryConverterText) {
    const QString folder = QStringLiteral(QUARN_RESOURCES_DIR "/Languages/");
    for (const char* file : {"English.ini", "Russian.ini"}) {
        TIniFile ini(folder + file);
        int keys = 0;
        for (TConvTextSection section :
             {TConvTextSection::Strings, TConvTextSection::Captions, TConvTextSection::Messages})
            for (int key = 1; key < 100; ++key) {
                const QString def = ConvTextDefault(section, key);
                if (def.isEmpty())
                    continue;
                ++keys;
                const QString text =
                    ini.ReadString(ConvTextSectionName(section), QString::number(key), QString());
                EXPECT_FALSE(text.isEmpty())
                    << file << " " << ConvTextSectionName(section).toStdString() << " " << key;
                if (QByteArray(file) == "English.ini") {
                    EXPECT_EQ(text, def) << key;
                }
            }
        EXPECT_EQ(keys, 72);
    }
    const TConvLanguageChoice choice = InitConvLanguage(folder, "russian.ini", 1033);
    ASSERT_EQ(choice.FileName(), "Russian.ini");
    EXPECT_EQ(ConvCaption(36), QString::fromUtf8("Необходимо:"));
    EXPECT_EQ(ConvString(3), QString::fromUtf8("Далее >"));
}
