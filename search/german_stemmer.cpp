#include "search/german_stemmer.h"

namespace {
const TGrouping kGermanVowels = Latin1Grouping("aeiouyäöü");
const TGrouping kSEnding = Latin1Grouping("bdfghklmnrt");
const TGrouping kStEnding = Latin1Grouping("bdfghklmnt");
const std::string kSharpS = Latin1("ß");
} // namespace

TGermanStemmer::TGermanStemmer() {
    FPostlude = Latin1AmongTable({{"", 6}, {"U", 2}, {"Y", 1}, {"ä", 3}, {"ö", 4}, {"ü", 5}}, false);
    FGroup1 =
        Latin1AmongTable({{"e", 1}, {"em", 1}, {"en", 1}, {"ern", 1}, {"er", 1}, {"es", 1}, {"s", 2}}, true);
    FGroup2 = Latin1AmongTable({{"en", 1}, {"er", 1}, {"est", 1}, {"st", 2}}, true);
    FKeitFollowUp = Latin1AmongTable({{"lich", 1}, {"ig", 1}}, true);
    FGroup3 = Latin1AmongTable(
        {{"end", 1}, {"ung", 1}, {"ig", 2}, {"ik", 2}, {"isch", 2}, {"lich", 3}, {"heit", 3}, {"keit", 4}},
        true);
}

void TGermanStemmer::Prelude() {
    const int32_t start = Cursor;
    // Every ß becomes ss.
    for (;;) {
        const int32_t c = Cursor;
        Bra = Cursor;
        if (EqualsString(kSharpS)) {
            Ket = Cursor;
            SliceFrom("ss");
            continue;
        }
        Cursor = c;
        if (Cursor >= Limit)
            break;
        ++Cursor;
    }
    Cursor = start;
    // repeat goto ( v [('u'] v <- 'U') or ('y'] v <- 'Y') )
    for (;;) {
        const int32_t c1 = Cursor;
        bool found = false;
        for (;;) {
            const int32_t c2 = Cursor;
            if (InGrouping(kGermanVowels)) {
                Bra = Cursor;
                const int32_t c3 = Cursor;
                if (EqualsString("u")) {
                    Ket = Cursor;
                    if (InGrouping(kGermanVowels)) {
                        SliceFrom("U");
                        found = true;
                    }
                }
                if (!found) {
                    Cursor = c3;
                    if (EqualsString("y")) {
                        Ket = Cursor;
                        if (InGrouping(kGermanVowels)) {
                            SliceFrom("Y");
                            found = true;
                        }
                    }
                }
            }
            Cursor = c2;
            if (found || Cursor >= Limit)
                break;
            ++Cursor;
        }
        if (!found) {
            Cursor = c1;
            break;
        }
    }
}

void TGermanStemmer::MarkRegions() {
    P1 = Limit;
    P2 = Limit;
    if (!GoPastIn(kGermanVowels) || !GoPastOut(kGermanVowels))
        return;
    P1 = Cursor;
    if (P1 < 3)
        P1 = 3;
    if (!GoPastIn(kGermanVowels) || !GoPastOut(kGermanVowels))
        return;
    P2 = Cursor;
}

void TGermanStemmer::Postlude() {
    for (;;) {
        const int32_t c = Cursor;
        Bra = Cursor;
        const int32_t r = FindAmong(FPostlude);
        if (r == 0) {
            Cursor = c;
            return;
        }
        Ket = Cursor;
        switch (r) {
        case 1:
            SliceFrom("y");
            break;
        case 2:
            SliceFrom("u");
            break;
        case 3:
            SliceFrom("a");
            break;
        case 4:
            SliceFrom("o");
            break;
        case 5:
            SliceFrom("u");
            break;
        default:
            if (Cursor >= Limit) {
                Cursor = c;
                return;
            }
            ++Cursor;
            break;
        }
    }
}

void TGermanStemmer::StandardSuffix() {
    // Group 1, in R1.
    {
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        const int32_t r = FindAmongBackward(FGroup1);
        if (r != 0) {
            Bra = Cursor;
            if (P1 <= Cursor) {
                if (r == 1)
                    SliceDelete();
                else if (InGroupingBackward(kSEnding))
                    SliceDelete();
            }
        }
        Cursor = Limit - v;
    }
    // Group 2, in R1.
    {
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        const int32_t r = FindAmongBackward(FGroup2);
        if (r != 0) {
            Bra = Cursor;
            if (P1 <= Cursor) {
                if (r == 1)
                    SliceDelete();
                else if (InGroupingBackward(kStEnding) && Hop(-3))
                    SliceDelete();
            }
        }
        Cursor = Limit - v;
    }
    // Group 3, in R2.
    {
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        const int32_t r = FindAmongBackward(FGroup3);
        if (r != 0) {
            Bra = Cursor;
            if (P2 <= Cursor) {
                switch (r) {
                case 1: { // end, ung; then ig not after e, in R2
                    SliceDelete();
                    const int32_t v1 = Limit - Cursor;
                    Ket = Cursor;
                    bool ok = EqualsStringBackward("ig");
                    if (ok) {
                        Bra = Cursor;
                        const int32_t v2 = Limit - Cursor;
                        if (EqualsStringBackward("e"))
                            ok = false;
                        else
                            Cursor = Limit - v2;
                    }
                    if (ok && P2 <= Cursor)
                        SliceDelete();
                    else
                        Cursor = Limit - v1;
                    break;
                }
                case 2: { // ig, ik, isch not after e
                    const int32_t v1 = Limit - Cursor;
                    if (!EqualsStringBackward("e")) {
                        Cursor = Limit - v1;
                        SliceDelete();
                    }
                    break;
                }
                case 3: { // lich, heit; then er or en in R1
                    SliceDelete();
                    const int32_t v1 = Limit - Cursor;
                    Ket = Cursor;
                    bool ok = EqualsStringBackward("er");
                    if (!ok) {
                        Cursor = Limit - v1;
                        ok = EqualsStringBackward("en");
                    }
                    if (ok) {
                        Bra = Cursor;
                        ok = P1 <= Cursor;
                    }
                    if (ok)
                        SliceDelete();
                    else
                        Cursor = Limit - v1;
                    break;
                }
                case 4: { // keit; then lich or ig in R2
                    SliceDelete();
                    const int32_t v1 = Limit - Cursor;
                    Ket = Cursor;
                    bool ok = FindAmongBackward(FKeitFollowUp) != 0;
                    if (ok) {
                        Bra = Cursor;
                        ok = P2 <= Cursor;
                    }
                    if (ok)
                        SliceDelete();
                    else
                        Cursor = Limit - v1;
                    break;
                }
                }
            }
        }
        Cursor = Limit - v;
    }
}

bool TGermanStemmer::Stem() {
    int32_t c = Cursor;
    Prelude();
    Cursor = c;
    c = Cursor;
    MarkRegions();
    Cursor = c;
    LimitBackward = Cursor;
    Cursor = Limit;
    StandardSuffix();
    Cursor = LimitBackward;
    c = Cursor;
    Postlude();
    Cursor = c;
    return true;
}
