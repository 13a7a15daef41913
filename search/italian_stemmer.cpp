#include "search/italian_stemmer.h"

namespace {
const TGrouping kItalianVowels = Latin1Grouping("aeiouàèìòù");
const TGrouping kFinalVowels = Latin1Grouping("aeioàèìò");
const TGrouping kCG = Latin1Grouping("cg");
const std::string kAGrave = Latin1("à");
const std::string kEGrave = Latin1("è");
const std::string kIGrave = Latin1("ì");
const std::string kOGrave = Latin1("ò");
const std::string kUGrave = Latin1("ù");
} // namespace

TItalianStemmer::TItalianStemmer() {
    FPrelude =
        Latin1AmongTable({{"", 7}, {"qu", 6}, {"á", 1}, {"é", 2}, {"í", 3}, {"ó", 4}, {"ú", 5}}, false);
    FPostlude = Latin1AmongTable({{"", 3}, {"I", 1}, {"U", 2}}, false);
    FPronoun = Latin1AmongTable(
        {{"ci", 1},     {"gli", 1},    {"la", 1},     {"le", 1},   {"li", 1},   {"lo", 1},     {"mi", 1},
         {"ne", 1},     {"si", 1},     {"ti", 1},     {"vi", 1},   {"sene", 1}, {"gliela", 1}, {"gliele", 1},
         {"glieli", 1}, {"glielo", 1}, {"gliene", 1}, {"mela", 1}, {"mele", 1}, {"meli", 1},   {"melo", 1},
         {"mene", 1},   {"tela", 1},   {"tele", 1},   {"teli", 1}, {"telo", 1}, {"tene", 1},   {"cela", 1},
         {"cele", 1},   {"celi", 1},   {"celo", 1},   {"cene", 1}, {"vela", 1}, {"vele", 1},   {"veli", 1},
         {"velo", 1},   {"vene", 1}},
        true);
    FPronounHost = Latin1AmongTable({{"ando", 1}, {"endo", 1}, {"ar", 2}, {"er", 2}, {"ir", 2}}, true);
    FAmenteFollowUp = Latin1AmongTable({{"iv", 1}, {"os", 2}, {"ic", 2}, {"abil", 2}}, true);
    FItaFollowUp = Latin1AmongTable({{"abil", 1}, {"ic", 1}, {"iv", 1}}, true);
    FStandard = Latin1AmongTable({{"anza", 1},   {"anze", 1},   {"ico", 1},    {"ici", 1},    {"ica", 1},
                                  {"ice", 1},    {"iche", 1},   {"ichi", 1},   {"ismo", 1},   {"ismi", 1},
                                  {"abile", 1},  {"abili", 1},  {"ibile", 1},  {"ibili", 1},  {"ista", 1},
                                  {"iste", 1},   {"isti", 1},   {"istà", 1},   {"istè", 1},   {"istì", 1},
                                  {"oso", 1},    {"osi", 1},    {"osa", 1},    {"ose", 1},    {"mente", 1},
                                  {"atrice", 1}, {"atrici", 1}, {"azione", 2}, {"azioni", 2}, {"atore", 2},
                                  {"atori", 2},  {"logia", 3},  {"logie", 3},  {"uzione", 4}, {"uzioni", 4},
                                  {"usione", 4}, {"usioni", 4}, {"enza", 5},   {"enze", 5},   {"amento", 6},
                                  {"amenti", 6}, {"imento", 6}, {"imenti", 6}, {"amente", 7}, {"ità", 8},
                                  {"ivo", 9},    {"ivi", 9},    {"iva", 9},    {"ive", 9}},
                                 true);
    FVerb = Latin1AmongTable(
        {{"ammo", 1},     {"ando", 1},   {"ano", 1},    {"are", 1},    {"arono", 1},  {"asse", 1},
         {"assero", 1},   {"assi", 1},   {"assimo", 1}, {"ata", 1},    {"ate", 1},    {"ati", 1},
         {"ato", 1},      {"ava", 1},    {"avamo", 1},  {"avano", 1},  {"avate", 1},  {"avi", 1},
         {"avo", 1},      {"emmo", 1},   {"enda", 1},   {"ende", 1},   {"endi", 1},   {"endo", 1},
         {"erà", 1},      {"erai", 1},   {"eranno", 1}, {"ere", 1},    {"erebbe", 1}, {"erebbero", 1},
         {"erei", 1},     {"eremmo", 1}, {"eremo", 1},  {"ereste", 1}, {"eresti", 1}, {"erete", 1},
         {"erò", 1},      {"erono", 1},  {"essero", 1}, {"ete", 1},    {"eva", 1},    {"evamo", 1},
         {"evano", 1},    {"evate", 1},  {"evi", 1},    {"evo", 1},    {"Yamo", 1},   {"iamo", 1},
         {"immo", 1},     {"irà", 1},    {"irai", 1},   {"iranno", 1}, {"ire", 1},    {"irebbe", 1},
         {"irebbero", 1}, {"irei", 1},   {"iremmo", 1}, {"iremo", 1},  {"ireste", 1}, {"iresti", 1},
         {"irete", 1},    {"irò", 1},    {"irono", 1},  {"isca", 1},   {"iscano", 1}, {"isce", 1},
         {"isci", 1},     {"isco", 1},   {"iscono", 1}, {"issero", 1}, {"ita", 1},    {"ite", 1},
         {"iti", 1},      {"ito", 1},    {"iva", 1},    {"ivamo", 1},  {"ivano", 1},  {"ivate", 1},
         {"ivi", 1},      {"ivo", 1},    {"ono", 1},    {"uta", 1},    {"ute", 1},    {"uti", 1},
         {"uto", 1},      {"ar", 1},     {"ir", 1}},
        true);
}

void TItalianStemmer::Prelude() {
    const int32_t start = Cursor;
    for (;;) {
        const int32_t c = Cursor;
        Bra = Cursor;
        const int32_t r = FindAmong(FPrelude);
        if (r == 0) {
            Cursor = c;
            break;
        }
        Ket = Cursor;
        bool stop = false;
        switch (r) {
        case 1:
            SliceFrom(kAGrave);
            break;
        case 2:
            SliceFrom(kEGrave);
            break;
        case 3:
            SliceFrom(kIGrave);
            break;
        case 4:
            SliceFrom(kOGrave);
            break;
        case 5:
            SliceFrom(kUGrave);
            break;
        case 6:
            SliceFrom("qU");
            break;
        default:
            if (Cursor >= Limit) {
                Cursor = c;
                stop = true;
            } else {
                ++Cursor;
            }
            break;
        }
        if (stop)
            break;
    }
    Cursor = start;
    // repeat goto ( v [ ('u' ] v <- 'U') or ('i' ] v <- 'I') )
    for (;;) {
        const int32_t c1 = Cursor;
        bool found = false;
        for (;;) {
            const int32_t c2 = Cursor;
            if (InGrouping(kItalianVowels)) {
                Bra = Cursor;
                const int32_t c3 = Cursor;
                if (EqualsString("u")) {
                    Ket = Cursor;
                    if (InGrouping(kItalianVowels)) {
                        SliceFrom("U");
                        found = true;
                    }
                }
                if (!found) {
                    Cursor = c3;
                    if (EqualsString("i")) {
                        Ket = Cursor;
                        if (InGrouping(kItalianVowels)) {
                            SliceFrom("I");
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

void TItalianStemmer::MarkRegions() {
    MarkRomanceRegions(kItalianVowels, PV, P1, P2);
}

void TItalianStemmer::Postlude() {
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

bool TItalianStemmer::AttachedPronoun() {
    Ket = Cursor;
    if (FindAmongBackward(FPronoun) == 0)
        return false;
    Bra = Cursor;
    const int32_t r = FindAmongBackward(FPronounHost);
    if (r == 0 || !InRV())
        return false;
    if (r == 1)
        SliceDelete();
    else
        SliceFrom("e");
    return true;
}

bool TItalianStemmer::StandardSuffix() {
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
            if (InR2())
                SliceDelete();
            else
                Cursor = Limit - v;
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
        SliceFrom("ente");
        break;
    case 6:
        if (!InRV())
            return false;
        SliceDelete();
        break;
    case 7: { // amente
        if (!InR1())
            return false;
        SliceDelete();
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        const int32_t f = FindAmongBackward(FAmenteFollowUp);
        if (f == 0) {
            Cursor = Limit - v;
            break;
        }
        Bra = Cursor;
        if (!InR2()) {
            Cursor = Limit - v;
            break;
        }
        SliceDelete();
        if (f == 1) { // iv, then at in R2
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
        }
        break;
    }
    case 8: { // ità
        if (!InR2())
            return false;
        SliceDelete();
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        if (FindAmongBackward(FItaFollowUp) == 0) {
            Cursor = Limit - v;
            break;
        }
        Bra = Cursor;
        if (InR2())
            SliceDelete();
        else
            Cursor = Limit - v;
        break;
    }
    case 9: { // ivo ivi iva ive; then at, then ic, each in R2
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
        if (!InR2()) {
            Cursor = Limit - v;
            break;
        }
        SliceDelete();
        break;
    }
    }
    return true;
}

bool TItalianStemmer::VerbSuffix() {
    if (Cursor < PV)
        return false;
    const int32_t saved = LimitBackward;
    LimitBackward = PV;
    bool ok = false;
    Ket = Cursor;
    if (FindAmongBackward(FVerb) != 0) {
        Bra = Cursor;
        SliceDelete();
        ok = true;
    }
    LimitBackward = saved;
    return ok;
}

void TItalianStemmer::VowelSuffix() {
    {
        const int32_t v = Limit - Cursor;
        bool ok = false;
        Ket = Cursor;
        if (InGroupingBackward(kFinalVowels)) {
            Bra = Cursor;
            if (InRV()) {
                SliceDelete();
                Ket = Cursor;
                if (EqualsStringBackward("i")) {
                    Bra = Cursor;
                    if (InRV()) {
                        SliceDelete();
                        ok = true;
                    }
                }
            }
        }
        if (!ok)
            Cursor = Limit - v;
    }
    {
        const int32_t v = Limit - Cursor;
        bool ok = false;
        Ket = Cursor;
        if (EqualsStringBackward("h")) {
            Bra = Cursor;
            if (InGroupingBackward(kCG) && InRV()) {
                SliceDelete();
                ok = true;
            }
        }
        if (!ok)
            Cursor = Limit - v;
    }
}

bool TItalianStemmer::Stem() {
    int32_t c = Cursor;
    Prelude();
    Cursor = c;
    MarkRegions();
    LimitBackward = Cursor;
    Cursor = Limit;
    {
        const int32_t v = Limit - Cursor;
        AttachedPronoun();
        Cursor = Limit - v;
    }
    {
        const int32_t v = Limit - Cursor;
        if (!StandardSuffix()) {
            Cursor = Limit - v;
            VerbSuffix();
        }
        Cursor = Limit - v;
    }
    {
        const int32_t v = Limit - Cursor;
        VowelSuffix();
        Cursor = Limit - v;
    }
    Cursor = LimitBackward;
    c = Cursor;
    Postlude();
    Cursor = c;
    return true;
}
