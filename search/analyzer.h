#pragma once
// The analyzer: tokenizes a text and passes every word through an ordered chain of stem filters.
// Public API: stable (TStemFilter, TStemFilterClass, StemFilterClass, TAnalyzer).
//
// Calling order: construct; any number of cycles of BeginTokinezation, NextToken until it gives
// none (or fewer calls), EndTokinezation; destroy. A token with empty text is a dropped word.
#include "search/net_strings.h"
#include "search/tokenizer.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TStemFilter {
public:
    virtual ~TStemFilter() = default;
    // The filtered word; an empty result drops the word.
    virtual QString Stem(const QString& Word) = 0;
};

// A filter class: makes a new instance of one filter.
using TStemFilterClass = std::function<std::unique_ptr<TStemFilter>()>;

template <class T> TStemFilterClass StemFilterClass() {
    return [] { return std::unique_ptr<TStemFilter>(new T()); };
}

class TAnalyzer {
public:
    // One filter of each class, in order.
    explicit TAnalyzer(const std::vector<TStemFilterClass>& FilterClasses);
    ~TAnalyzer();
    TAnalyzer(const TAnalyzer&) = delete;
    TAnalyzer& operator=(const TAnalyzer&) = delete;

    // Starts a tokenization of a reader (which stays the caller's) or of a text. While one runs,
    // raises InvalidOperationException "Токинезация не завершена - не вызван метод EndTokinezation".
    void BeginTokinezation(TTextReader* Reader);
    void BeginTokinezation(const QString& Text);
    // The next token with its text filtered, or none at the end. Outside a tokenization raises
    // InvalidOperationException "Токинезация не начата - не вызван метод BeginTokinezation".
    std::unique_ptr<TToken> NextToken();
    void EndTokinezation();

    bool Tokenizing() const { return FTokenizing; }
    const std::vector<std::unique_ptr<TStemFilter>>& Filters() const { return FFilters; }

private:
    void CheckTokenizationState(bool ExpectTokenizing) const;

    std::unique_ptr<TWideStringReader> FOwnReader;
    std::vector<std::unique_ptr<TStemFilter>> FFilters;
    std::unique_ptr<TLowerCaseTokenizer> FTokenizer;
    bool FTokenizing = false;
};
