#include "common/base/qwide_strings.h"

#include <gtest/gtest.h>

TEST(QWideStrings, SameTextBasics) {
    EXPECT_TRUE(QWideSameText("abc", "ABC"));
    EXPECT_FALSE(QWideSameText("abc", "abcd"));
    EXPECT_TRUE(QWideSameText(QString(), QString()));
    EXPECT_TRUE(QWideSameText(QString(), QStringLiteral("")));
}

TEST(QWideStrings, AgreesWithUnicodeUpperCasingForCyrillicGreekLatin1) {
    const QString pairs[][2] = {
        {QStringLiteral("привет мир ёж"), QStringLiteral("ПРИВЕТ МИР ЁЖ")},
        {QStringLiteral("αβγ δέκα ωμέγα"), QStringLiteral("ΑΒΓ ΔΈΚΑ ΩΜΈΓΑ")},
        {QStringLiteral("àéîõüçñ ÿ"), QStringLiteral("ÀÉÎÕÜÇÑ Ÿ")},
    };
    for (const auto& p : pairs) {
        EXPECT_TRUE(QWideSameText(p[0], p[1])) << p[0].toStdString();
        EXPECT_EQ(QWideUpperCase(p[0]), p[1]);
        EXPECT_EQ(QWideTextCRC32(p[0]), QWideTextCRC32(p[1]));
    }
    // Every code unit of the Basic Multilingual Plane with a single-unit upper case agrees with Qt.
    for (uint32_t c = 0; c < 0x10000; ++c) {
        if (QChar::isSurrogate(char16_t(c)))
            continue;
        const char32_t up = QChar::toUpper(char32_t(c));
        ASSERT_EQ(QWideUpperChar(char16_t(c)), char16_t(up)) << c;
    }
}

TEST(QWideStrings, FoldingKeepsLengthAndLeavesMultiUnitFormsAlone) {
    // The sharp s has no single-unit upper case: it equals only itself.
    EXPECT_TRUE(QWideSameText(QStringLiteral("straße"), QStringLiteral("STRAßE")));
    EXPECT_FALSE(QWideSameText(QStringLiteral("straße"), QStringLiteral("STRASSE")));
    const QString surrogates = QStringLiteral("x\U0001F600y");
    EXPECT_EQ(QWideUpperCase(surrogates), QStringLiteral("X\U0001F600Y"));
    EXPECT_EQ(QWideUpperCase(QString()), QString());
}

TEST(QWideStrings, TextCrcIgnoresCase) {
    EXPECT_EQ(QWideTextCRC32("name"), QWideTextCRC32("Name"));
    EXPECT_EQ(QWideTextCRC32("name"), QWideTextCRC32("NAME"));
    EXPECT_NE(QWideStringCRC32("name", false), QWideStringCRC32("NAME", false));
}
