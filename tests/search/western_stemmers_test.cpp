#include "search/analyzer.h"
#include "search/german_stemmer.h"
#include "search/russian_stemmer.h"
#include "vocabulary.h"

#include <gtest/gtest.h>

TEST(GermanStemmer, SnowballVocabulary) {
    TGermanUnicodeStemFilter f;
    ExpectVocabulary("german", "german_differences.txt", [&](const QString& w) { return f.Stem(w); });
}

#include "search/french_stemmer.h"

TEST(FrenchStemmer, SnowballVocabulary) {
    TFrenchUnicodeStemFilter f;
    ExpectVocabulary("french", "french_differences.txt", [&](const QString& w) { return f.Stem(w); });
}

#include "search/italian_stemmer.h"
#include "search/spanish_stemmer.h"

TEST(ItalianStemmer, SnowballVocabulary) {
    TItalianUnicodeStemFilter f;
    ExpectVocabulary("italian", "italian_differences.txt", [&](const QString& w) { return f.Stem(w); });
}

TEST(SpanishStemmer, SnowballVocabulary) {
    TSpanishUnicodeStemFilter f;
    ExpectVocabulary("spanish", "spanish_differences.txt", [&](const QString& w) { return f.Stem(w); });
}

namespace {
QString StemOf(TStemFilter& f, const char16_t* w) {
    return f.Stem(QString::fromUtf16(w));
}
} // namespace

TEST(WesternStemmers, FilterCases) {
    TGermanUnicodeStemFilter de;
    TFrenchUnicodeStemFilter fr;
    TItalianUnicodeStemFilter it;
    TSpanishUnicodeStemFilter es;
    // German: ß and ss give the same stem; umlauts never survive; u/y between vowels are consonants.
    EXPECT_EQ(StemOf(de, u"straße"), StemOf(de, u"strasse"));
    EXPECT_EQ(StemOf(de, u"großen"), StemOf(de, u"grossen"));
    for (const char16_t* w : {u"häuser", u"schönheit", u"übermäßig", u"müßiggänger", u"bäume"}) {
        const QString s = StemOf(de, w);
        EXPECT_FALSE(s.contains(QChar(0xE4)) || s.contains(QChar(0xF6)) || s.contains(QChar(0xFC)))
            << s.toStdString();
    }
    EXPECT_EQ(StemOf(de, u"bauen"), "bau");
    EXPECT_EQ(StemOf(de, u"freundlichkeit"), "freundlich");
    EXPECT_EQ(StemOf(fr, u"continuellement"), "continuel");
    EXPECT_EQ(StemOf(fr, u"nationales"), "national");
    EXPECT_EQ(StemOf(it, u"abbandonata"), "abbandon");
    EXPECT_EQ(StemOf(it, u"chiamarlo"), "chiam");
    EXPECT_EQ(StemOf(es, u"comiéndoselo"), "com"); // pronoun, accent, then the verb ending
    EXPECT_EQ(StemOf(es, u"chicas"), "chic");
    // English words are stemmed by the language's rules, and English stop words are not dropped.
    EXPECT_EQ(StemOf(de, u"the"), "the");
    EXPECT_EQ(StemOf(de, u"houses"), "hous");
    EXPECT_EQ(StemOf(fr, u"and"), "and");
    // One- and two-letter words and the empty word pass without error; regions at the end.
    for (TStemFilter* f : std::initializer_list<TStemFilter*>{&de, &fr, &it, &es}) {
        for (const char16_t* w : {u"", u"a", u"é", u"ab", u"io", u"ße"})
            EXPECT_NO_THROW(f->Stem(QString::fromUtf16(w)));
        EXPECT_EQ(f->Stem("ab"), "ab");
        // A word with a letter above U+00FF passes unchanged.
        for (const char16_t* w : {u"москвами", u"straßeœ", u"città\u0107"})
            EXPECT_EQ(StemOf(*f, w), QString::fromUtf16(w));
    }
}

TEST(WesternStemmers, LanguageFilterThenRussianChain) {
    TAnalyzer a({StemFilterClass<TGermanUnicodeStemFilter>(), StemFilterClass<TRussianUnicodeStemFilter>()});
    a.BeginTokinezation(QString::fromUtf16(u"Die Häuser и Москвами, the houses"));
    QStringList got;
    while (auto t = a.NextToken())
        got << t->Text();
    a.EndTokinezation();
    EXPECT_EQ(got, QStringList({"die", "haus", "", QString::fromUtf16(u"москв"), "the", "hous"}));
}
