#pragma once
// The French filter: the Snowball French stemming algorithm (the original published version: RV
// without the "par", "col", "tap" exceptions) on the single-byte runtime. Public API: stable
// (TFrenchStemmer, TFrenchUnicodeStemFilter).
#include "search/snowball_program.h"

class TFrenchStemmer : public TSnowballProgram {
public:
    TFrenchStemmer();
    bool Stem() override;
    int32_t PV = 0;
    int32_t P1 = 0;
    int32_t P2 = 0;

private:
    void Prelude();
    void MarkRegions();
    void Postlude();
    bool StandardSuffix();
    bool IVerbSuffix();
    bool VerbSuffix();
    bool ResidualSuffix();
    bool UnDouble();
    bool UnAccent();
    bool InRV() const { return PV <= Cursor; }
    bool InR1() const { return P1 <= Cursor; }
    bool InR2() const { return P2 <= Cursor; }
    // (R2 delete) or <- S
    void DeleteInR2Else(const std::string& S);

    TAmongTable FPostlude, FEmentFollowUp, FIteFollowUp, FStandard, FIVerb, FVerb, FResidual, FUnDouble;
};

class TFrenchUnicodeStemFilter : public TISOBasedStemFilter {
public:
    TFrenchUnicodeStemFilter() : TISOBasedStemFilter(SnowballProgramClass<TFrenchStemmer>()) {}
};
