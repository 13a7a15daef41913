#include "search/analyzer.h"
#include "search/porter_stemmer.h"
#include "search/russian_stemmer.h"
#include "vocabulary.h"

#include <gtest/gtest.h>

TEST(RussianStemmer, SnowballVocabulary) {
    TRus_UNICODE stemmer;
    ExpectVocabulary("russian", "russian_differences.txt", [&](const QString& word) {
        QString w = word;
        w.replace(QChar(0x0451), QChar(0x0435));
        const auto bytes = TRus_UNICODE::ToLetterIndex(w);
        if (!bytes)
            return w;
        stemmer.SetCurrent(*bytes);
        stemmer.Stem();
        return TRus_UNICODE::FromLetterIndex(stemmer.Current());
    });
}

TEST(RussianStemmer, FilterCases) {
    TRussianUnicodeStemFilter f;
    struct Case {
        const char16_t* word;
        const char16_t* result;
    } cases[] = {
        {u"было", u""},
        {u"еще", u""},
        {u"ещё", u""},
        {u"я", u""},
        {u"ёлками", u"елк"},
        {u"елками", u"елк"},
        {u"красивейшими", u"красив"},
        {u"подъезжая", u"подъезж"},
        {u"игравшись", u"игра"},
        {u"вагонами", u"вагон"},
        {u"london", u"london"},
        {u"moscowы", u"moscowы"},
        {u"ёmail", u"еmail"},
        {u"ѐлками", u"ѐлкам"},        // U+0450 is a consonant (RV starts after the first а) and stays
        {u"україною", u"україною"},   // Ukrainian і: only folded, not stemmed
        {u"ђорђевића", u"ђорђевића"}, // Serbian ђ
        {u"", u""},
        {u"ы", u"ы"}, // the filter drops no short words; the analyzer does
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.Stem(QString::fromUtf16(c.word)), QString::fromUtf16(c.result))
            << QString::fromUtf16(c.word).toStdString();
}

TEST(RussianStemmer, SystemChainEnglishThenRussian) {
    TAnalyzer a({StemFilterClass<TPorterStemFilter>(), StemFilterClass<TRussianUnicodeStemFilter>()});
    a.BeginTokinezation(QString::fromUtf16(u"The Красивые ЁЛКИ и running dogs в Москве, I am"));
    std::vector<std::tuple<QString, int, int>> got;
    while (auto t = a.NextToken())
        got.emplace_back(t->Text(), t->StartOffset(), t->EndOffset());
    a.EndTokinezation();
    const std::vector<std::tuple<QString, int, int>> want = {
        {"", 0, 3},
        {QString::fromUtf16(u"красив"), 4, 12},
        {QString::fromUtf16(u"елк"), 13, 17},
        {"", 18, 19},
        {"run", 20, 27},
        {"dog", 28, 32},
        {"", 33, 34},
        {QString::fromUtf16(u"москв"), 35, 41},
        {"", 43, 44},
        {"", 45, 47},
    };
    EXPECT_EQ(got, want);
}
