#pragma once
// The Russian filter: folds ё to е, drops Russian stop words and reduces words made only of the
// letters U+0430 to U+0450 with the Snowball Russian stemming algorithm, run on the single-byte
// runtime through a letter-index form (each character c becomes the byte c - U+0430; U+0450 becomes
// 32, a consonant for the algorithm). Other words pass unchanged apart from the folding. Public API:
// stable (TRus_UNICODE, TRussianUnicodeStemFilter, IsRussianStopWord).
#include "search/snowball_program.h"

#include <QString>
#include <optional>
#include <string>

class TRus_UNICODE : public TSnowballProgram {
public:
    TRus_UNICODE();
    bool Stem() override;

    // The letter-index form of a word, or none when a character lies outside U+0430..U+0450.
    static std::optional<std::string> ToLetterIndex(const QString& Word);
    static QString FromLetterIndex(const std::string& Bytes);

    int32_t PV = 0;
    int32_t P2 = 0;

private:
    void MarkRegions();
    bool PerfectiveGerund();
    bool Adjective();
    bool Adjectival();
    bool Reflexive();
    bool Verb();
    bool Noun();
    bool Derivational();
    bool TidyUp();
    bool EndsWithAOrYa(); // the letter before the ending is а or я

    TAmongTable FPerfectiveGerund; // 9
    TAmongTable FAdjective;        // 26
    TAmongTable FParticiple;       // 8
    TAmongTable FReflexive;        // 2
    TAmongTable FVerb;             // 46
    TAmongTable FNoun;             // 36
    TAmongTable FDerivational;     // 2
    TAmongTable FTidyUp;           // 4
};

// True when Word is one of the 204 Russian stop words (exact match on the lower-case word).
bool IsRussianStopWord(const QString& Word);

class TRussianUnicodeStemFilter : public TStemFilter {
public:
    QString Stem(const QString& Word) override;
    TRus_UNICODE& Stemmer() { return FStemmer; }

private:
    TRus_UNICODE FStemmer;
};
