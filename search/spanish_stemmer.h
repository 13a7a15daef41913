#pragma once
// The Spanish filter: the Snowball Spanish stemming algorithm (the original published version) on
// the single-byte runtime. Public API: stable (TSpanishStemmer, TSpanishUnicodeStemFilter).
#include "search/snowball_program.h"

class TSpanishStemmer : public TSnowballProgram {
public:
    TSpanishStemmer();
    bool Stem() override;
    int32_t PV = 0;
    int32_t P1 = 0;
    int32_t P2 = 0;

private:
    void Postlude();
    bool AttachedPronoun();
    bool StandardSuffix();
    bool YVerbSuffix();
    bool VerbSuffix();
    bool ResidualSuffix();
    bool InRV() const { return PV <= Cursor; }
    bool InR1() const { return P1 <= Cursor; }
    bool InR2() const { return P2 <= Cursor; }

    TAmongTable FPostlude, FPronoun, FPronounHost, FAmenteFollowUp, FMenteFollowUp, FIdadFollowUp, FStandard,
        FYVerb, FVerb, FResidual;
};

class TSpanishUnicodeStemFilter : public TISOBasedStemFilter {
public:
    TSpanishUnicodeStemFilter() : TISOBasedStemFilter(SnowballProgramClass<TSpanishStemmer>()) {}
};
