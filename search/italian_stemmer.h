#pragma once
// The Italian filter: the Snowball Italian stemming algorithm (the original published version) on
// the single-byte runtime. Public API: stable (TItalianStemmer, TItalianUnicodeStemFilter).
#include "search/snowball_program.h"

class TItalianStemmer : public TSnowballProgram {
public:
    TItalianStemmer();
    bool Stem() override;
    int32_t PV = 0;
    int32_t P1 = 0;
    int32_t P2 = 0;

private:
    void Prelude();
    void MarkRegions();
    void Postlude();
    bool AttachedPronoun();
    bool StandardSuffix();
    bool VerbSuffix();
    void VowelSuffix();
    bool InRV() const { return PV <= Cursor; }
    bool InR1() const { return P1 <= Cursor; }
    bool InR2() const { return P2 <= Cursor; }

    TAmongTable FPrelude, FPostlude, FPronoun, FPronounHost, FAmenteFollowUp, FItaFollowUp, FStandard, FVerb;
};

class TItalianUnicodeStemFilter : public TISOBasedStemFilter {
public:
    TItalianUnicodeStemFilter() : TISOBasedStemFilter(SnowballProgramClass<TItalianStemmer>()) {}
};
