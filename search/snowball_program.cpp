#include "search/snowball_program.h"

#include "search/search_errors.h"

#include <algorithm>
#include <cstring>

TAmongTable MakeAmongTable(const std::vector<TAmongSource>& Entries, bool Backward) {
    TAmongTable table;
    std::vector<TAmong>& t = table.Entries;
    t.reserve(Entries.size());
    for (const auto& e : Entries) {
        TAmong a;
        a.Substring = std::string(e.Substring);
        a.SubstringSize = int32_t(a.Substring.size());
        a.Result = e.Result;
        t.push_back(std::move(a));
    }
    auto key = [Backward](const std::string& s) {
        std::string k = s;
        if (Backward)
            std::reverse(k.begin(), k.end());
        return k;
    };
    std::sort(t.begin(), t.end(), [&](const TAmong& a, const TAmong& b) {
        const std::string ka = key(a.Substring), kb = key(b.Substring);
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(),
                                            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    for (size_t i = 0; i < t.size(); ++i) {
        const std::string& s = t[i].Substring;
        int best = -1;
        for (size_t j = 0; j < i; ++j) {
            const std::string& o = t[j].Substring;
            if (o.size() >= s.size())
                continue;
            const bool part =
                Backward ? s.compare(s.size() - o.size(), o.size(), o) == 0 : s.compare(0, o.size(), o) == 0;
            if (part && (best < 0 || o.size() > t[size_t(best)].Substring.size()))
                best = int(j);
        }
        t[i].SubstringIndex = best;
        if (s.empty()) {
            table.HasEmptyEntry = true;
        } else {
            const uint8_t edge = uint8_t(Backward ? s.back() : s.front());
            table.EdgeBytes[edge >> 6] |= uint64_t(1) << (edge & 63);
        }
    }
    return table;
}

std::string Latin1(const char* Utf8) {
    const QByteArray b = QString::fromUtf8(Utf8).toLatin1();
    return std::string(b.constData(), size_t(b.size()));
}

TAmongTable Latin1AmongTable(std::initializer_list<std::pair<const char*, int32_t>> Entries, bool Backward) {
    std::vector<std::string> keep;
    keep.reserve(Entries.size());
    std::vector<TAmongSource> src;
    src.reserve(Entries.size());
    for (const auto& e : Entries)
        keep.push_back(Latin1(e.first));
    size_t i = 0;
    for (const auto& e : Entries)
        src.push_back({keep[i++], e.second});
    return MakeAmongTable(src, Backward);
}

TGrouping MakeGrouping(std::string_view Members) {
    TGrouping g;
    g.Min = 255;
    g.Max = 0;
    for (char ch : Members) {
        g.Min = std::min<uint8_t>(g.Min, uint8_t(ch));
        g.Max = std::max<uint8_t>(g.Max, uint8_t(ch));
    }
    for (char ch : Members) {
        const int o = uint8_t(ch) - g.Min;
        g.Bits[size_t(o >> 3)] |= uint8_t(1u << (o & 7));
    }
    return g;
}

TGrouping MakeGrouping(uint8_t Min, uint8_t Max, std::initializer_list<uint8_t> Bits) {
    TGrouping g;
    g.Min = Min;
    g.Max = Max;
    size_t i = 0;
    for (uint8_t b : Bits)
        g.Bits[i++] = b;
    return g;
}

void TSnowballProgram::SetCurrent(std::string_view Word) {
    FCurrent.assign(Word.data(), Word.size());
    Cursor = 0;
    Limit = int32_t(FCurrent.size());
    LimitBackward = 0;
    Bra = 0;
    Ket = Limit;
}

int32_t TSnowballProgram::FindAmong(const TAmongTable& Table) {
    if (Cursor >= Limit || !Table.MayMatch(At(Cursor))) {
        // Only the empty entry, if any, can match.
        if (!Table.HasEmptyEntry)
            return 0;
        const TAmong& e = Table[0];
        if (!e.Method)
            return e.Result;
    }
    int i = 0;
    int j = int(Table.size());
    const int32_t c = Cursor;
    const int32_t l = Limit;
    int commonI = 0, commonJ = 0;
    bool firstKeyInspected = false;
    const auto* p = reinterpret_cast<const uint8_t*>(FCurrent.data());
    for (;;) {
        const int k = i + ((j - i) >> 1);
        int diff = 0;
        int common = std::min(commonI, commonJ);
        const TAmong& w = Table[size_t(k)];
        const auto* s = reinterpret_cast<const uint8_t*>(w.Substring.data());
        for (int i2 = common; i2 < w.SubstringSize; ++i2) {
            if (c + common == l) {
                diff = -1;
                break;
            }
            diff = int(p[c + common]) - int(s[i2]);
            if (diff != 0)
                break;
            ++common;
        }
        if (diff < 0) {
            j = k;
            commonJ = common;
        } else {
            i = k;
            commonI = common;
        }
        if (j - i <= 1) {
            if (i > 0 || j == i || firstKeyInspected)
                break;
            firstKeyInspected = true;
        }
    }
    for (;;) {
        const TAmong& w = Table[size_t(i)];
        if (commonI >= w.SubstringSize) {
            Cursor = c + w.SubstringSize;
            if (!w.Method)
                return w.Result;
            const bool ok = (this->*w.Method)();
            Cursor = c + w.SubstringSize;
            if (ok)
                return w.Result;
        }
        i = w.SubstringIndex;
        if (i < 0)
            return 0;
    }
}

int32_t TSnowballProgram::FindAmongBackward(const TAmongTable& Table) {
    if (Cursor <= LimitBackward || !Table.MayMatch(At(Cursor - 1))) {
        // Only the empty entry, if any, can match.
        if (!Table.HasEmptyEntry)
            return 0;
        const TAmong& e = Table[0];
        if (!e.Method)
            return e.Result;
    }
    int i = 0;
    int j = int(Table.size());
    const int32_t c = Cursor;
    const int32_t lb = LimitBackward;
    int commonI = 0, commonJ = 0;
    bool firstKeyInspected = false;
    const auto* p = reinterpret_cast<const uint8_t*>(FCurrent.data());
    for (;;) {
        const int k = i + ((j - i) >> 1);
        int diff = 0;
        int common = std::min(commonI, commonJ);
        const TAmong& w = Table[size_t(k)];
        const auto* s = reinterpret_cast<const uint8_t*>(w.Substring.data());
        for (int i2 = w.SubstringSize - 1 - common; i2 >= 0; --i2) {
            if (c - common == lb) {
                diff = -1;
                break;
            }
            diff = int(p[c - 1 - common]) - int(s[i2]);
            if (diff != 0)
                break;
            ++common;
        }
        if (diff < 0) {
            j = k;
            commonJ = common;
        } else {
            i = k;
            commonI = common;
        }
        if (j - i <= 1) {
            if (i > 0 || j == i || firstKeyInspected)
                break;
            firstKeyInspected = true;
        }
    }
    for (;;) {
        const TAmong& w = Table[size_t(i)];
        if (commonI >= w.SubstringSize) {
            Cursor = c - w.SubstringSize;
            if (!w.Method)
                return w.Result;
            const bool ok = (this->*w.Method)();
            Cursor = c - w.SubstringSize;
            if (ok)
                return w.Result;
        }
        i = w.SubstringIndex;
        if (i < 0)
            return 0;
    }
}

void TSnowballProgram::SliceCheck() const {
    if (Bra < 0 || Bra > Ket || Ket > Limit || Limit > int32_t(FCurrent.size()))
        throw InvalidOperationException(QStringLiteral("Faulty slice operation."));
}

void TSnowballProgram::SliceFrom(std::string_view S) {
    SliceCheck();
    const int32_t adjustment = int32_t(S.size()) - (Ket - Bra);
    FCurrent.replace(size_t(Bra), size_t(Ket - Bra), S.data(), S.size());
    Limit += adjustment;
    if (Cursor >= Ket)
        Cursor += adjustment;
    else if (Cursor > Bra)
        Cursor = Bra;
}

void TSnowballProgram::MarkRomanceRegions(const TGrouping& V, int32_t& PV, int32_t& P1, int32_t& P2) {
    PV = Limit;
    P1 = Limit;
    P2 = Limit;
    const int32_t start = Cursor;
    bool ok = false;
    if (InGrouping(V)) {
        const int32_t c = Cursor;
        ok = OutGrouping(V) && GoPastIn(V);
        if (!ok) {
            Cursor = c;
            ok = InGrouping(V) && GoPastOut(V);
        }
    }
    if (!ok) {
        Cursor = start;
        if (OutGrouping(V)) {
            const int32_t c = Cursor;
            ok = OutGrouping(V) && GoPastIn(V);
            if (!ok) {
                Cursor = c;
                ok = InGrouping(V) && Hop(1);
            }
        }
    }
    if (ok)
        PV = Cursor;
    Cursor = start;
    if (GoPastIn(V) && GoPastOut(V)) {
        P1 = Cursor;
        if (GoPastIn(V) && GoPastOut(V))
            P2 = Cursor;
    }
    Cursor = start;
}

namespace {
// Characters of Windows-1252 for the bytes 0x80 to 0x9F (undefined bytes map to themselves).
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

QByteArray ToWindows1252(const QString& Text) {
    QByteArray out(Text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text.at(i).unicode();
        char b = '?';
        if (c <= 0xFF) {
            b = char(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == c) {
                    b = char(0x80 + k);
                    break;
                }
        }
        out[i] = b;
    }
    return out;
}

QString FromWindows1252(const std::string& Bytes) {
    QString out(qsizetype(Bytes.size()), Qt::Uninitialized);
    auto* d = reinterpret_cast<char16_t*>(out.data());
    for (size_t i = 0; i < Bytes.size(); ++i) {
        const uint8_t b = uint8_t(Bytes[i]);
        d[i] = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return out;
}

TISOBasedStemFilter::TISOBasedStemFilter(const TSnowballProgramClass& StemmerClass)
    : FStemmer(StemmerClass()) {}

QString TISOBasedStemFilter::Stem(const QString& Word) {
    for (QChar ch : Word)
        if (ch.unicode() > 0xFF)
            return Word;
    const QByteArray bytes = ToWindows1252(Word);
    FStemmer->SetCurrent(std::string(bytes.constData(), size_t(bytes.size())));
    if (FStemmer->Stem())
        return FromWindows1252(FStemmer->Current());
    return Word;
}
