#pragma once
// The runtime of the Snowball stemming programs and the stem filter that runs a single-byte
// stemmer on the analyzer's words. Public API: stable (TSnowballProgram, TAmong, TGrouping,
// TISOBasedStemFilter).
//
// A stemmer works on the single-byte string Current between the cursor and the limits; positions
// lie between bytes. Tables (arrays of TAmong) are sorted by their strings (backward tables
// compared from the last byte); each entry knows the longest other entry that is a prefix
// (forward) or suffix (backward) of it. MakeAmongTable sorts and links a table from its strings.
//
// A slice operation on an inconsistent slice raises InvalidOperationException "Faulty slice
// operation." (it never ends the process).
#include "search/analyzer.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TSnowballProgram;

struct TAmong {
    int32_t SubstringSize = 0;
    std::string Substring;
    int32_t SubstringIndex = -1;
    int32_t Result = -1;
    bool (TSnowballProgram::*Method)() = nullptr; // a routine that must also succeed; none in this system
};

// A sorted table. Besides its entries it keeps the set of bytes that can end a match (the last
// byte of each entry for backward tables, the first byte for forward ones), so a lookup whose next
// byte cannot start any entry answers at once, without the binary search.
struct TAmongTable {
    std::vector<TAmong> Entries;
    std::array<uint64_t, 4> EdgeBytes{}; // bit set over 0..255
    bool HasEmptyEntry = false;

    size_t size() const { return Entries.size(); }
    const TAmong& operator[](size_t i) const { return Entries[i]; }
    auto begin() const { return Entries.begin(); }
    auto end() const { return Entries.end(); }
    bool MayMatch(uint8_t b) const { return (EdgeBytes[b >> 6] >> (b & 63)) & 1; }
};

// One entry as written in a stemmer: its bytes and its result.
struct TAmongSource {
    std::string_view Substring;
    int32_t Result;
};

// A sorted, linked table from entries given in any order. Backward tables sort by the bytes read
// from the end.
TAmongTable MakeAmongTable(const std::vector<TAmongSource>& Entries, bool Backward);

// The ISO-8859-1 bytes of a text written in UTF-8 (the stemmers' literals and tables).
std::string Latin1(const char* Utf8);
// A table from entries written in UTF-8, converted to ISO-8859-1.
TAmongTable Latin1AmongTable(std::initializer_list<std::pair<const char*, int32_t>> Entries, bool Backward);

// A set of bytes: c belongs when Min <= c <= Max and bit ((c - Min) & 7) of byte ((c - Min) >> 3)
// is set.
struct TGrouping {
    uint8_t Min = 0;
    uint8_t Max = 0;
    std::array<uint8_t, 32> Bits{};
    bool Contains(uint8_t c) const {
        if (c < Min || c > Max)
            return false;
        const int o = c - Min;
        return (Bits[size_t(o >> 3)] >> (o & 7)) & 1;
    }
};

// The grouping of the given member bytes.
TGrouping MakeGrouping(std::string_view Members);
inline TGrouping Latin1Grouping(const char* Utf8Members) {
    return MakeGrouping(Latin1(Utf8Members));
}
// The grouping of explicit bit bytes over Min..Max.
TGrouping MakeGrouping(uint8_t Min, uint8_t Max, std::initializer_list<uint8_t> Bits);

class TSnowballProgram {
public:
    virtual ~TSnowballProgram() = default;
    virtual bool Stem() = 0;

    void SetCurrent(std::string_view Word); // reuses the buffer of the previous word
    const std::string& Current() const { return FCurrent; }

    int32_t Cursor = 0;
    int32_t Limit = 0;
    int32_t LimitBackward = 0;
    int32_t Bra = 0;
    int32_t Ket = 0;

protected:
    uint8_t At(int32_t Position) const { return uint8_t(FCurrent[size_t(Position)]); }

    bool InGrouping(const TGrouping& G) {
        if (Cursor >= Limit || !G.Contains(At(Cursor)))
            return false;
        ++Cursor;
        return true;
    }
    bool InGroupingBackward(const TGrouping& G) {
        if (Cursor <= LimitBackward || !G.Contains(At(Cursor - 1)))
            return false;
        --Cursor;
        return true;
    }
    bool OutGrouping(const TGrouping& G) {
        if (Cursor >= Limit || G.Contains(At(Cursor)))
            return false;
        ++Cursor;
        return true;
    }
    bool OutGroupingBackward(const TGrouping& G) {
        if (Cursor <= LimitBackward || G.Contains(At(Cursor - 1)))
            return false;
        --Cursor;
        return true;
    }
    bool EqualsString(std::string_view S) {
        const int32_t n = int32_t(S.size());
        if (Limit - Cursor < n)
            return false;
        const char* p = FCurrent.data() + Cursor;
        for (int32_t i = 0; i < n; ++i)
            if (p[i] != S[size_t(i)])
                return false;
        Cursor += n;
        return true;
    }
    bool EqualsStringBackward(std::string_view S) {
        const int32_t n = int32_t(S.size());
        if (Cursor - LimitBackward < n)
            return false;
        const char* p = FCurrent.data() + Cursor - n;
        for (int32_t i = 0; i < n; ++i)
            if (p[i] != S[size_t(i)])
                return false;
        Cursor -= n;
        return true;
    }
    int32_t FindAmong(const TAmongTable& Table);
    int32_t FindAmongBackward(const TAmongTable& Table);

    void SliceCheck() const;
    void SliceFrom(std::string_view S);
    void SliceDelete() { SliceFrom(std::string_view()); }

    // Moves the cursor by N (backwards when negative); false when that leaves LimitBackward..Limit.
    bool Hop(int N) {
        const int32_t c = Cursor + N;
        if (c < LimitBackward || c > Limit)
            return false;
        Cursor = c;
        return true;
    }
    // gopast grouping / gopast non-grouping, forward.
    bool GoPastIn(const TGrouping& G) {
        while (Cursor < Limit) {
            if (G.Contains(At(Cursor))) {
                ++Cursor;
                return true;
            }
            ++Cursor;
        }
        return false;
    }
    bool GoPastOut(const TGrouping& G) {
        while (Cursor < Limit) {
            if (!G.Contains(At(Cursor))) {
                ++Cursor;
                return true;
            }
            ++Cursor;
        }
        return false;
    }

    // RV, R1 and R2 as the Italian and Spanish algorithms define them: RV starts, when the second
    // letter is a non-vowel, after the next vowel; when the first two letters are vowels, after
    // the next non-vowel; otherwise after the third letter. R1 starts after the first non-vowel
    // that follows a vowel, R2 likewise inside R1. A mark whose search fails stays at Limit.
    void MarkRomanceRegions(const TGrouping& Vowels, int32_t& PV, int32_t& P1, int32_t& P2);

    std::string FCurrent;
};

// Converts between text and the bytes of the Windows-1252 code page: characters up to U+00FF
// become the byte of the same value; bytes 0x80 to 0x9F come back as the code page's characters.
QByteArray ToWindows1252(const QString& Text);
QString FromWindows1252(const std::string& Bytes);

using TSnowballProgramClass = std::function<std::unique_ptr<TSnowballProgram>()>;

template <class T> TSnowballProgramClass SnowballProgramClass() {
    return [] { return std::unique_ptr<TSnowballProgram>(new T()); };
}

// Runs a single-byte stemmer on words whose characters are all at most U+00FF; other words pass
// unchanged. It neither lower-cases nor drops words.
class TISOBasedStemFilter : public TStemFilter {
public:
    explicit TISOBasedStemFilter(const TSnowballProgramClass& StemmerClass);
    QString Stem(const QString& Word) override;
    TSnowballProgram* Stemmer() const { return FStemmer.get(); }

private:
    std::unique_ptr<TSnowballProgram> FStemmer;
};
