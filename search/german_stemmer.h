#pragma once
// The German filter: the Snowball German stemming algorithm (the original published version: "ß"
// to "ss", u and y between vowels kept as consonants, three suffix groups, umlauts removed at the
// end) on the single-byte runtime. Public API: stable (TGermanStemmer, TGermanUnicodeStemFilter).
#include "search/snowball_program.h"

class TGermanStemmer : public TSnowballProgram {
public:
    TGermanStemmer();
    bool Stem() override;
    int32_t P1 = 0;
    int32_t P2 = 0;

private:
    void Prelude();
    void MarkRegions();
    void Postlude();
    void StandardSuffix();

    TAmongTable FPostlude, FGroup1, FGroup2, FKeitFollowUp, FGroup3;
};

class TGermanUnicodeStemFilter : public TISOBasedStemFilter {
public:
    TGermanUnicodeStemFilter() : TISOBasedStemFilter(SnowballProgramClass<TGermanStemmer>()) {}
};
