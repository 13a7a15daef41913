#include "search/analyzer.h"
#include "search/porter_stemmer.h"
#include "vocabulary.h"

#include <gtest/gtest.h>

TEST(EnglishStemmer, PorterVocabulary) {
    TPorterStemmer stemmer;
    ExpectVocabulary("porter", "english_differences.txt", [&](const QString& w) { return stemmer.Stem(w); });
}

TEST(EnglishStemmer, FilterCases) {
    TPorterStemFilter f;
    struct Case {
        const char16_t* word;
        const char16_t* result;
    } cases[] = {
        {u"the", u""},
        {u"is", u""},
        {u"tours", u""},
        {u"throgh", u""},
        {u"through", u"through"},
        {u"yours", u"your"},
        {u"us", u"us"},
        {u"a", u""},
        {u"x", u"x"},
        {u"caresses", u"caress"},
        {u"ponies", u"poni"},
        {u"hopping", u"hop"},
        {u"relational", u"relat"},
        {u"generalization", u"gener"},
        {u"day", u"dai"},
        {u"sky", u"sky"},
        {u"archaeology", u"archaeolog"},
        {u"probabilities", u"probabl"},
        {u"москва", u"москва"},
        {u"filing", u"file"},
        {u"agreed", u"agre"},
        {u"controlling", u"control"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.Stem(QString::fromUtf16(c.word)), QString::fromUtf16(c.result))
            << QString::fromUtf16(c.word).toStdString();
}

TEST(EnglishStemmer, BufferGrowsForLongWordsAndIsReused) {
    TPorterStemmer s;
    EXPECT_EQ(s.BufferCapacity(), 50);
    const QString longWord = QStringLiteral("abc").repeated(17) + "ational"; // 58 letters
    EXPECT_EQ(s.Stem(longWord), QStringLiteral("abc").repeated(17));
    EXPECT_EQ(s.BufferCapacity(), 59);
    EXPECT_EQ(s.Stem(QStringLiteral("running")), "run");
    EXPECT_EQ(s.BufferCapacity(), 59);
    // An unchanged word comes back as the input string itself.
    const QString same = QStringLiteral("sky");
    EXPECT_TRUE(s.Stem(same).isSharedWith(same));
}
