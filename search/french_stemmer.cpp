#include "search/french_stemmer.h"

namespace {
const TGrouping kFrenchVowels = Latin1Grouping("aeiouyâàëéêèïîôûù");
const TGrouping kKeepWithS = Latin1Grouping("aiouès");
const std::string kEAcute = Latin1("é");
const std::string kEGrave = Latin1("è");
const std::string kCCedilla = Latin1("ç");
} // namespace

TFrenchStemmer::TFrenchStemmer() {
    FPostlude = Latin1AmongTable({{"", 4}, {"I", 1}, {"U", 2}, {"Y", 3}}, false);
    FEmentFollowUp =
        Latin1AmongTable({{"iv", 1}, {"eus", 2}, {"abl", 3}, {"iqU", 3}, {"ièr", 4}, {"Ièr", 4}}, true);
    FIteFollowUp = Latin1AmongTable({{"abil", 1}, {"ic", 2}, {"iv", 3}}, true);
    FStandard = Latin1AmongTable(
        {{"ance", 1},   {"iqUe", 1},      {"isme", 1},       {"able", 1},    {"iste", 1},    {"eux", 1},
         {"ances", 1},  {"iqUes", 1},     {"ismes", 1},      {"ables", 1},   {"istes", 1},   {"atrice", 2},
         {"ateur", 2},  {"ation", 2},     {"atrices", 2},    {"ateurs", 2},  {"ations", 2},  {"logie", 3},
         {"logies", 3}, {"usion", 4},     {"ution", 4},      {"usions", 4},  {"utions", 4},  {"ence", 5},
         {"ences", 5},  {"ement", 6},     {"ements", 6},     {"ité", 7},     {"ités", 7},    {"if", 8},
         {"ive", 8},    {"ifs", 8},       {"ives", 8},       {"eaux", 9},    {"aux", 10},    {"euse", 11},
         {"euses", 11}, {"issement", 12}, {"issements", 12}, {"amment", 13}, {"emment", 14}, {"ment", 15},
         {"ments", 15}},
        true);
    FIVerb = Latin1AmongTable({{"îmes", 1},     {"ît", 1},      {"îtes", 1},    {"i", 1},      {"ie", 1},
                               {"ies", 1},      {"ir", 1},      {"ira", 1},     {"irai", 1},   {"iraIent", 1},
                               {"irais", 1},    {"irait", 1},   {"iras", 1},    {"irent", 1},  {"irez", 1},
                               {"iriez", 1},    {"irions", 1},  {"irons", 1},   {"iront", 1},  {"is", 1},
                               {"issaIent", 1}, {"issais", 1},  {"issait", 1},  {"issant", 1}, {"issante", 1},
                               {"issantes", 1}, {"issants", 1}, {"isse", 1},    {"issent", 1}, {"isses", 1},
                               {"issez", 1},    {"issiez", 1},  {"issions", 1}, {"issons", 1}, {"it", 1}},
                              true);
    FVerb = Latin1AmongTable(
        {{"ions", 1},  {"é", 2},      {"ée", 2},      {"ées", 2},   {"és", 2},    {"èrent", 2}, {"er", 2},
         {"era", 2},   {"erai", 2},   {"eraIent", 2}, {"erais", 2}, {"erait", 2}, {"eras", 2},  {"erez", 2},
         {"eriez", 2}, {"erions", 2}, {"erons", 2},   {"eront", 2}, {"ez", 2},    {"iez", 2},   {"âmes", 3},
         {"ât", 3},    {"âtes", 3},   {"a", 3},       {"ai", 3},    {"aIent", 3}, {"ais", 3},   {"ait", 3},
         {"ant", 3},   {"ante", 3},   {"antes", 3},   {"ants", 3},  {"as", 3},    {"asse", 3},  {"assent", 3},
         {"asses", 3}, {"assiez", 3}, {"assions", 3}},
        true);
    FResidual = Latin1AmongTable(
        {{"ion", 1}, {"ier", 2}, {"ière", 2}, {"Ier", 2}, {"Ière", 2}, {"e", 3}, {"ë", 4}}, true);
    FUnDouble = Latin1AmongTable({{"enn", 1}, {"onn", 1}, {"ett", 1}, {"ell", 1}, {"eill", 1}}, true);
}

void TFrenchStemmer::Prelude() {
    // repeat goto ( v [ ('u'] v <- 'U') or ('i'] v <- 'I') or ('y'] <- 'Y') ) or ( ['y'] v <- 'Y' )
    //             or ( 'q' ['u'] <- 'U' )
    for (;;) {
        const int32_t c1 = Cursor;
        bool found = false;
        for (;;) {
            const int32_t c2 = Cursor;
            if (InGrouping(kFrenchVowels)) {
                Bra = Cursor;
                const int32_t c3 = Cursor;
                if (EqualsString("u")) {
                    Ket = Cursor;
                    if (InGrouping(kFrenchVowels)) {
                        SliceFrom("U");
                        found = true;
                    }
                }
                if (!found) {
                    Cursor = c3;
                    if (EqualsString("i")) {
                        Ket = Cursor;
                        if (InGrouping(kFrenchVowels)) {
                            SliceFrom("I");
                            found = true;
                        }
                    }
                }
                if (!found) {
                    Cursor = c3;
                    if (EqualsString("y")) {
                        Ket = Cursor;
                        SliceFrom("Y");
                        found = true;
                    }
                }
            }
            if (!found) {
                Cursor = c2;
                Bra = Cursor;
                if (EqualsString("y")) {
                    Ket = Cursor;
                    if (InGrouping(kFrenchVowels)) {
                        SliceFrom("Y");
                        found = true;
                    }
                }
            }
            if (!found) {
                Cursor = c2;
                if (EqualsString("q")) {
                    Bra = Cursor;
                    if (EqualsString("u")) {
                        Ket = Cursor;
                        SliceFrom("U");
                        found = true;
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

void TFrenchStemmer::MarkRegions() {
    PV = Limit;
    P1 = Limit;
    P2 = Limit;
    const int32_t c = Cursor;
    // ( v v next ) or ( next gopast v ), then setmark pV
    bool ok = InGrouping(kFrenchVowels) && InGrouping(kFrenchVowels) && Hop(1);
    if (!ok) {
        Cursor = c;
        ok = Hop(1) && GoPastIn(kFrenchVowels);
    }
    if (ok)
        PV = Cursor;
    Cursor = c;
    if (GoPastIn(kFrenchVowels) && GoPastOut(kFrenchVowels)) {
        P1 = Cursor;
        if (GoPastIn(kFrenchVowels) && GoPastOut(kFrenchVowels))
            P2 = Cursor;
    }
    Cursor = c;
}

void TFrenchStemmer::Postlude() {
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
            SliceFrom("i");
            break;
        case 2:
            SliceFrom("u");
            break;
        case 3:
            SliceFrom("y");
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

void TFrenchStemmer::DeleteInR2Else(const std::string& S) {
    if (InR2())
        SliceDelete();
    else
        SliceFrom(S);
}

bool TFrenchStemmer::StandardSuffix() {
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FStandard);
    if (r == 0)
        return false;
    Bra = Cursor;
    switch (r) {
    case 1:
        if (!InR2())
            return false;
        SliceDelete();
        break;
    case 2: {
        if (!InR2())
            return false;
        SliceDelete();
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        if (EqualsStringBackward("ic")) {
            Bra = Cursor;
            DeleteInR2Else("iqU");
        } else {
            Cursor = Limit - v;
        }
        break;
    }
    case 3:
        if (!InR2())
            return false;
        SliceFrom("log");
        break;
    case 4:
        if (!InR2())
            return false;
        SliceFrom("u");
        break;
    case 5:
        if (!InR2())
            return false;
        SliceFrom("ent");
        break;
    case 6: { // ement, ements
        if (!InRV())
            return false;
        SliceDelete();
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        const int32_t f = FindAmongBackward(FEmentFollowUp);
        if (f == 0) {
            Cursor = Limit - v;
            break;
        }
        Bra = Cursor;
        switch (f) {
        case 1: // iv, then at, both in R2
            if (!InR2()) {
                Cursor = Limit - v;
                break;
            }
            SliceDelete();
            Ket = Cursor;
            if (!EqualsStringBackward("at")) {
                Cursor = Limit - v;
                break;
            }
            Bra = Cursor;
            if (!InR2()) {
                Cursor = Limit - v;
                break;
            }
            SliceDelete();
            break;
        case 2: // eus
            if (InR2()) {
                SliceDelete();
            } else if (InR1()) {
                SliceFrom("eux");
            } else {
                Cursor = Limit - v;
            }
            break;
        case 3: // abl, iqU
            if (!InR2()) {
                Cursor = Limit - v;
                break;
            }
            SliceDelete();
            break;
        case 4: // ièr, Ièr
            if (!InRV()) {
                Cursor = Limit - v;
                break;
            }
            SliceFrom("i");
            break;
        }
        break;
    }
    case 7: { // ité, ités
        if (!InR2())
            return false;
        SliceDelete();
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        const int32_t f = FindAmongBackward(FIteFollowUp);
        if (f == 0) {
            Cursor = Limit - v;
            break;
        }
        Bra = Cursor;
        switch (f) {
        case 1:
            DeleteInR2Else("abl");
            break;
        case 2:
            DeleteInR2Else("iqU");
            break;
        case 3:
            if (InR2())
                SliceDelete();
            else
                Cursor = Limit - v;
            break;
        }
        break;
    }
    case 8: { // if, ive, ifs, ives; then at in R2, then ic
        if (!InR2())
            return false;
        SliceDelete();
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        if (!EqualsStringBackward("at")) {
            Cursor = Limit - v;
            break;
        }
        Bra = Cursor;
        if (!InR2()) {
            Cursor = Limit - v;
            break;
        }
        SliceDelete();
        Ket = Cursor;
        if (!EqualsStringBackward("ic")) {
            Cursor = Limit - v;
            break;
        }
        Bra = Cursor;
        DeleteInR2Else("iqU");
        break;
    }
    case 9:
        SliceFrom("eau");
        break;
    case 10:
        if (!InR1())
            return false;
        SliceFrom("al");
        break;
    case 11: // euse, euses
        if (InR2()) {
            SliceDelete();
        } else {
            if (!InR1())
                return false;
            SliceFrom("eux");
        }
        break;
    case 12: // issement, issements
        if (!InR1())
            return false;
        if (!OutGroupingBackward(kFrenchVowels))
            return false;
        SliceDelete();
        break;
    case 13: // amment: changes the word but counts as not found
        if (InRV())
            SliceFrom("ant");
        return false;
    case 14: // emment
        if (InRV())
            SliceFrom("ent");
        return false;
    case 15: { // ment, ments: after a vowel in RV
        const int32_t v = Limit - Cursor;
        if (!InGroupingBackward(kFrenchVowels))
            return false;
        if (!InRV())
            return false;
        Cursor = Limit - v;
        SliceDelete();
        return false;
    }
    }
    return true;
}

bool TFrenchStemmer::IVerbSuffix() {
    if (Cursor < PV)
        return false;
    const int32_t saved = LimitBackward;
    LimitBackward = PV;
    bool ok = false;
    Ket = Cursor;
    if (FindAmongBackward(FIVerb) != 0) {
        Bra = Cursor;
        if (OutGroupingBackward(kFrenchVowels)) {
            SliceDelete();
            ok = true;
        }
    }
    LimitBackward = saved;
    return ok;
}

bool TFrenchStemmer::VerbSuffix() {
    if (Cursor < PV)
        return false;
    const int32_t saved = LimitBackward;
    LimitBackward = PV;
    bool ok = false;
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FVerb);
    if (r != 0) {
        Bra = Cursor;
        switch (r) {
        case 1:
            if (InR2()) {
                SliceDelete();
                ok = true;
            }
            break;
        case 2:
            SliceDelete();
            ok = true;
            break;
        case 3: {
            SliceDelete();
            ok = true;
            const int32_t v = Limit - Cursor;
            Ket = Cursor;
            if (EqualsStringBackward("e")) {
                Bra = Cursor;
                SliceDelete();
            } else {
                Cursor = Limit - v;
            }
            break;
        }
        }
    }
    LimitBackward = saved;
    return ok;
}

bool TFrenchStemmer::ResidualSuffix() {
    {
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        bool ok = EqualsStringBackward("s");
        if (ok) {
            Bra = Cursor;
            const int32_t v2 = Limit - Cursor;
            ok = OutGroupingBackward(kKeepWithS);
            if (ok) {
                Cursor = Limit - v2;
                SliceDelete();
            }
        }
        if (!ok)
            Cursor = Limit - v;
    }
    if (Cursor < PV)
        return false;
    const int32_t saved = LimitBackward;
    LimitBackward = PV;
    bool ok = false;
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FResidual);
    if (r != 0) {
        Bra = Cursor;
        switch (r) {
        case 1: // ion in R2 after s or t
            if (InR2()) {
                const int32_t v = Limit - Cursor;
                bool st = EqualsStringBackward("s");
                if (!st) {
                    Cursor = Limit - v;
                    st = EqualsStringBackward("t");
                }
                if (st) {
                    SliceDelete();
                    ok = true;
                }
            }
            break;
        case 2:
            SliceFrom("i");
            ok = true;
            break;
        case 3:
            SliceDelete();
            ok = true;
            break;
        case 4:
            if (EqualsStringBackward("gu")) {
                SliceDelete();
                ok = true;
            }
            break;
        }
    }
    LimitBackward = saved;
    return ok;
}

bool TFrenchStemmer::UnDouble() {
    const int32_t v = Limit - Cursor;
    if (FindAmongBackward(FUnDouble) == 0)
        return false;
    Cursor = Limit - v;
    Ket = Cursor;
    if (!Hop(-1))
        return false;
    Bra = Cursor;
    SliceDelete();
    return true;
}

bool TFrenchStemmer::UnAccent() {
    int count = 0;
    while (OutGroupingBackward(kFrenchVowels))
        ++count;
    if (count < 1)
        return false;
    Ket = Cursor;
    const int32_t v = Limit - Cursor;
    if (!EqualsStringBackward(kEAcute)) {
        Cursor = Limit - v;
        if (!EqualsStringBackward(kEGrave))
            return false;
    }
    Bra = Cursor;
    SliceFrom("e");
    return true;
}

bool TFrenchStemmer::Stem() {
    int32_t c = Cursor;
    Prelude();
    Cursor = c;
    MarkRegions();
    LimitBackward = Cursor;
    Cursor = Limit;
    {
        const int32_t v1 = Limit - Cursor;
        bool found = StandardSuffix();
        if (!found) {
            Cursor = Limit - v1;
            found = IVerbSuffix();
        }
        if (!found) {
            Cursor = Limit - v1;
            found = VerbSuffix();
        }
        if (found) {
            Cursor = Limit - v1;
            const int32_t v = Limit - Cursor;
            Ket = Cursor;
            if (EqualsStringBackward("Y")) {
                Bra = Cursor;
                SliceFrom("i");
            } else {
                Cursor = Limit - v;
                if (EqualsStringBackward(kCCedilla)) {
                    Bra = Cursor;
                    SliceFrom("c");
                } else {
                    Cursor = Limit - v;
                }
            }
        } else {
            Cursor = Limit - v1;
            ResidualSuffix();
        }
        Cursor = Limit - v1;
    }
    {
        const int32_t v = Limit - Cursor;
        UnDouble();
        Cursor = Limit - v;
    }
    {
        const int32_t v = Limit - Cursor;
        UnAccent();
        Cursor = Limit - v;
    }
    Cursor = LimitBackward;
    c = Cursor;
    Postlude();
    Cursor = c;
    return true;
}
