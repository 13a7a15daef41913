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
