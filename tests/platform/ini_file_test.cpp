#include "platform/ini_file.h"

#include "platform/file_utils.h"
#include "support/temp_home.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray utf16leWithBom(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

} // namespace

TEST(IniFile, ReadsLikeTheProfileFunctions) {
    TempHome home;
    const QString path = home.file("a.ini");
    ASSERT_TRUE(WriteFileAtomically(path, "; comment=not a key\r\n"
                                          "orphan=before any section\r\n"
                                          "[Language]\r\n"
                                          "  Language =  English  \r\n"
                                          "LangId=1033\r\n"
                                          "Hex=$1F\r\n"
                                          "Quoted=\"  spaced  \"\r\n"
                                          "Single='x'\r\n"
                                          "Broken=12abc\r\n"
                                          "language=second copy is ignored\r\n"
                                          "[ language ]\r\n"
                                          "Translator=second section is ignored\r\n"
                                          "[Other]\r\n"
                                          "Eq=a=b\r\n"));
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("LANGUAGE", "language", "-"), "English");
    EXPECT_EQ(ini.ReadInteger("Language", "LangId", 0), 1033);
    EXPECT_EQ(ini.ReadInteger("Language", "Hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("Language", "Broken", 7), 7);
    EXPECT_EQ(ini.ReadInteger("Language", "Missing", -3), -3);
    EXPECT_EQ(ini.ReadString("Language", "Quoted", "-"), "  spaced  ");
    EXPECT_EQ(ini.ReadString("Language", "Single", "-"), "x");
    EXPECT_EQ(ini.ReadString("Language", "Translator", "none"), "none");
    EXPECT_EQ(ini.ReadString("Other", "Eq", "-"), "a=b");
    EXPECT_EQ(ini.ReadString("", "orphan", "-"), "-");
    EXPECT_TRUE(ini.ReadBool("Language", "LangId", false));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Language", "Other"}));
    EXPECT_EQ(ini.ReadSection("language"),
              QStringList({"Language", "LangId", "Hex", "Quoted", "Single", "Broken"}));
    EXPECT_TRUE(ini.ValueExists("OTHER", "eq"));
    EXPECT_FALSE(ini.SectionExists("Nope"));
}

TEST(IniFile, ReadsUtf16AndUtf8Files) {
    TempHome home;
    const QString russian = QString::fromUtf8("Русский");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray be("\xFE\xFF", 2);
    for (QChar c : QString("[Language]\r\nLanguage=" + russian + "\r\n"))
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    const Case cases[] = {
        {"le.ini", utf16leWithBom("[Language]\r\nLanguage=" + russian + "\r\n")},
        {"be.ini", be},
        {"bom.ini", "\xEF\xBB\xBF[Language]\nLanguage=" + russian.toUtf8() + "\n"},
        {"plain.ini", "[Language]\nLanguage=" + russian.toUtf8()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileAtomically(home.file(c.name), c.bytes));
        EXPECT_EQ(TIniFile(home.file(c.name)).ReadString("language", "LANGUAGE", "-"), russian) << c.name;
    }
    ASSERT_TRUE(WriteFileAtomically(home.file("latin1.ini"), "[S]\nK=caf\xE9\n"));
    EXPECT_EQ(TIniFile(home.file("latin1.ini")).ReadString("S", "K", "-"), QString::fromUtf8("café"));
}

TEST(IniFile, WritesKeepUnknownContentEncodingAndLineEnds) {
    TempHome home;
    const QString path = home.file("Site.url");
    const QString original = "[DEFAULT]\r\nBASEURL=http://old/\r\n\r\n"
                             "[InternetShortcut]\r\nURL=http://old/\r\n; keep me\r\nIconIndex=0\r\n\r\n"
                             "[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,11\r\n";
    ASSERT_TRUE(WriteFileAtomically(path, utf16leWithBom(original)));
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteString("internetshortcut", "url", QString::fromUtf8("http://новый/")));
    ASSERT_TRUE(ini.WriteString("InternetShortcut", "HotKey", "0"));
    ASSERT_TRUE(ini.WriteString("Added", "Key", "v"));
    const QString expected =
        "[DEFAULT]\r\nBASEURL=http://old/\r\n\r\n"
        "[InternetShortcut]\r\nURL=" +
        QString::fromUtf8("http://новый/") +
        "\r\n; keep me\r\nIconIndex=0\r\nHotKey=0\r\n\r\n"
        "[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,11\r\n\r\n[Added]\r\nKey=v\r\n";
    EXPECT_EQ(*ReadWholeFile(path), utf16leWithBom(expected));

    ASSERT_TRUE(ini.DeleteKey("InternetShortcut", "IconIndex"));
    ASSERT_TRUE(ini.EraseSection("default"));
    const TIniFile again(path);
    EXPECT_EQ(again.ReadSections(),
              QStringList({"InternetShortcut", "{000214A0-0000-0000-C000-000000000046}", "Added"}));
    EXPECT_FALSE(again.ValueExists("InternetShortcut", "IconIndex"));
    EXPECT_EQ(again.ReadString("InternetShortcut", "HotKey", "-"), "0");

    // LF-only UTF-8 files stay LF-only; a new file is UTF-8 with CR LF.
    ASSERT_TRUE(WriteFileAtomically(home.file("lf.ini"), "[A]\nx=1\n"));
    ASSERT_TRUE(TIniFile(home.file("lf.ini")).WriteInteger("a", "y", -2));
    EXPECT_EQ(*ReadWholeFile(home.file("lf.ini")), QByteArray("[A]\nx=1\ny=-2\n"));
    TIniFile fresh(home.file("new.ini"));
    ASSERT_TRUE(fresh.WriteBool("S", "B", true));
    EXPECT_EQ(*ReadWholeFile(home.file("new.ini")), QByteArray("[S]\r\nB=1\r\n"));
}

TEST(IniFile, SeesOtherWritersAndReportsFailedWrites) {
    TempHome home;
    const QString path = home.file("shared.ini");
    TIniFile first(path);
    TIniFile second(path);
    ASSERT_TRUE(first.WriteString("S", "A", "1"));
    ASSERT_TRUE(second.WriteString("S", "B", "2"));
    ASSERT_TRUE(first.WriteString("S", "C", "3"));
    EXPECT_EQ(second.ReadSection("S"), QStringList({"A", "B", "C"}));

    // A value with a line break cannot add a section of its own.
    ASSERT_TRUE(first.WriteString("S", "D", "x\r\n[Evil]\r\nk=v"));
    EXPECT_FALSE(second.SectionExists("Evil"));

    TIniFile nowhere(home.file("missing-folder/x.ini"));
    EXPECT_FALSE(nowhere.WriteString("S", "K", "V"));
    EXPECT_EQ(nowhere.ReadString("S", "K", "default"), "default");
}
