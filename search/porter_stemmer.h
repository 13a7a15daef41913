#pragma once
// The English filter: English stop words are dropped, every other word is reduced by Porter's
// stemming algorithm in the arrangement of its author's reference implementation (including its
// "bli" -> "ble" and "logi" -> "log" rules; words of one or two letters are left alone). Public
// API: stable (TPorterStemmer, TPorterStemFilter, IsEnglishStopWord).
#include "search/analyzer.h"

#include <QString>
#include <cstdint>
#include <vector>

class TPorterStemmer {
public:
    TPorterStemmer();
    virtual ~TPorterStemmer() = default;

    virtual int GetResultLength() const { return FResultLength; }
    virtual bool Stem(const std::vector<char16_t>& WordArray) {
        return Stem(WordArray.data(), int(WordArray.size()));
    }
    // The working entry: copies WordLength units from WordBuffer at Offset and runs the steps.
    virtual bool Stem(const char16_t* WordBuffer, int Offset, int WordLength);
    virtual bool Stem(const char16_t* Word, int WordLength) { return Stem(Word, 0, WordLength); }
    virtual bool Stem() { return Stem(0); }
    // Runs the steps on the word in the buffer from StartIndex; true when the word changed.
    virtual bool Stem(int StartIndex);

    // The stemmed text, or Text itself when nothing changed.
    QString Stem(const QString& Text);
    void Reset() {
        FResultLength = 0;
        FDirty = false;
    }
    QString ToString() const;
    int BufferCapacity() const { return int(FBuffer.size()); }

private:
    bool Cons(int i) const;
    int M() const;
    bool VowelInStem() const;
    bool DoubleC(int j) const;
    bool Cvc(int i) const;
    bool Ends(std::u16string_view S);
    void SetTo(std::u16string_view S);
    void R(std::u16string_view S);
    void Step1();
    void Step2();
    void Step3();
    void Step4();
    void Step5();
    void Step6();

    std::vector<char16_t> FBuffer;
    int FResultLength = 0;
    int FStemEnd = 0;   // j
    int FWordEnd = 0;   // k
    int FWordStart = 0; // k0
    bool FDirty = false;
};

// True when Word is one of the 124 English stop words (exact match on the lower-case word).
bool IsEnglishStopWord(const QString& Word);

class TPorterStemFilter : public TStemFilter {
public:
    QString Stem(const QString& Word) override;
    TPorterStemmer& Stemmer() { return FStemmer; }

private:
    TPorterStemmer FStemmer;
};
