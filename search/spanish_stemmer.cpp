#include "search/spanish_stemmer.h"

namespace {
const TGrouping kSpanishVowels = Latin1Grouping("aeiouáéíóúü");
} // namespace

TSpanishStemmer::TSpanishStemmer() {
    FPostlude = Latin1AmongTable({{"", 6}, {"á", 1}, {"é", 2}, {"í", 3}, {"ó", 4}, {"ú", 5}}, false);
    FPronoun = Latin1AmongTable({{"me", 1},
                                 {"se", 1},
                                 {"sela", 1},
                                 {"selo", 1},
                                 {"selas", 1},
                                 {"selos", 1},
                                 {"la", 1},
                                 {"le", 1},
                                 {"lo", 1},
                                 {"las", 1},
                                 {"les", 1},
                                 {"los", 1},
                                 {"nos", 1}},
                                true);
    FPronounHost = Latin1AmongTable({{"iéndo", 1},
                                     {"ándo", 2},
                                     {"ár", 3},
                                     {"ér", 4},
                                     {"ír", 5},
                                     {"ando", 6},
                                     {"iendo", 6},
                                     {"ar", 6},
                                     {"er", 6},
                                     {"ir", 6},
                                     {"yendo", 7}},
                                    true);
    FAmenteFollowUp = Latin1AmongTable({{"iv", 1}, {"os", 2}, {"ic", 2}, {"ad", 2}}, true);
    FMenteFollowUp = Latin1AmongTable({{"able", 1}, {"ible", 1}}, true);
    FIdadFollowUp = Latin1AmongTable({{"abil", 1}, {"ic", 1}, {"iv", 1}}, true);
    FStandard = Latin1AmongTable(
        {{"anza", 1},    {"anzas", 1},    {"ico", 1},     {"ica", 1},      {"icos", 1},   {"icas", 1},
         {"ismo", 1},    {"ismos", 1},    {"able", 1},    {"ables", 1},    {"ible", 1},   {"ibles", 1},
         {"ista", 1},    {"istas", 1},    {"oso", 1},     {"osa", 1},      {"osos", 1},   {"osas", 1},
         {"amiento", 1}, {"amientos", 1}, {"imiento", 1}, {"imientos", 1}, {"adora", 2},  {"ador", 2},
         {"ación", 2},   {"adoras", 2},   {"adores", 2},  {"aciones", 2},  {"logía", 3},  {"logías", 3},
         {"ución", 4},   {"uciones", 4},  {"encia", 5},   {"encias", 5},   {"amente", 6}, {"mente", 7},
         {"idad", 8},    {"idades", 8},   {"iva", 9},     {"ivo", 9},      {"ivas", 9},   {"ivos", 9}},
        true);
    FYVerb = Latin1AmongTable({{"ya", 1},
                               {"ye", 1},
                               {"yan", 1},
                               {"yen", 1},
                               {"yeron", 1},
                               {"yendo", 1},
                               {"yo", 1},
                               {"yó", 1},
                               {"yas", 1},
                               {"yes", 1},
                               {"yais", 1},
                               {"yamos", 1}},
                              true);
    FVerb = Latin1AmongTable(
        {{"en", 1},     {"es", 1},     {"éis", 1},    {"emos", 1},    {"arían", 2},   {"arías", 2},
         {"arán", 2},   {"arás", 2},   {"aríais", 2}, {"aría", 2},    {"aréis", 2},   {"aríamos", 2},
         {"aremos", 2}, {"ará", 2},    {"aré", 2},    {"erían", 2},   {"erías", 2},   {"erán", 2},
         {"erás", 2},   {"eríais", 2}, {"ería", 2},   {"eréis", 2},   {"eríamos", 2}, {"eremos", 2},
         {"erá", 2},    {"eré", 2},    {"irían", 2},  {"irías", 2},   {"irán", 2},    {"irás", 2},
         {"iríais", 2}, {"iría", 2},   {"iréis", 2},  {"iríamos", 2}, {"iremos", 2},  {"irá", 2},
         {"iré", 2},    {"aba", 2},    {"ada", 2},    {"ida", 2},     {"ía", 2},      {"ara", 2},
         {"iera", 2},   {"ad", 2},     {"ed", 2},     {"id", 2},      {"ase", 2},     {"iese", 2},
         {"aste", 2},   {"iste", 2},   {"an", 2},     {"aban", 2},    {"ían", 2},     {"aran", 2},
         {"ieran", 2},  {"asen", 2},   {"iesen", 2},  {"aron", 2},    {"ieron", 2},   {"ado", 2},
         {"ido", 2},    {"ando", 2},   {"iendo", 2},  {"ió", 2},      {"ar", 2},      {"er", 2},
         {"ir", 2},     {"as", 2},     {"abas", 2},   {"adas", 2},    {"idas", 2},    {"ías", 2},
         {"aras", 2},   {"ieras", 2},  {"ases", 2},   {"ieses", 2},   {"ís", 2},      {"áis", 2},
         {"abais", 2},  {"íais", 2},   {"arais", 2},  {"ierais", 2},  {"aseis", 2},   {"ieseis", 2},
         {"asteis", 2}, {"isteis", 2}, {"ados", 2},   {"idos", 2},    {"amos", 2},    {"ábamos", 2},
         {"íamos", 2},  {"imos", 2},   {"áramos", 2}, {"iéramos", 2}, {"iésemos", 2}, {"ásemos", 2}},
        true);
    FResidual = Latin1AmongTable(
        {{"os", 1}, {"a", 1}, {"o", 1}, {"á", 1}, {"í", 1}, {"ó", 1}, {"e", 2}, {"é", 2}}, true);
}

void TSpanishStemmer::Postlude() {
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
            SliceFrom("a");
            break;
        case 2:
            SliceFrom("e");
            break;
        case 3:
            SliceFrom("i");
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

bool TSpanishStemmer::AttachedPronoun() {
    Ket = Cursor;
    if (FindAmongBackward(FPronoun) == 0)
        return false;
    Bra = Cursor;
    const int32_t r = FindAmongBackward(FPronounHost);
    if (r == 0 || !InRV())
        return false;
    switch (r) {
    case 1:
        Bra = Cursor;
        SliceFrom("iendo");
        break;
    case 2:
        Bra = Cursor;
        SliceFrom("ando");
        break;
    case 3:
        Bra = Cursor;
        SliceFrom("ar");
        break;
    case 4:
        Bra = Cursor;
        SliceFrom("er");
        break;
    case 5:
        Bra = Cursor;
        SliceFrom("ir");
        break;
    case 6:
        SliceDelete();
        break;
    case 7:
        if (!EqualsStringBackward("u"))
            return false;
        SliceDelete();
        break;
    }
    return true;
}

bool TSpanishStemmer::StandardSuffix() {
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
    case 6: { // amente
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
        if (f == 1) {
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
    case 7:   // mente
    case 8: { // idad, idades
        if (!InR2())
            return false;
        SliceDelete();
        const int32_t v = Limit - Cursor;
        Ket = Cursor;
        if (FindAmongBackward(r == 7 ? FMenteFollowUp : FIdadFollowUp) == 0) {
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
    case 9: { // iva ivo ivas ivos; then at in R2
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
        if (InR2())
            SliceDelete();
        else
            Cursor = Limit - v;
        break;
    }
    }
    return true;
}

bool TSpanishStemmer::YVerbSuffix() {
    if (Cursor < PV)
        return false;
    const int32_t saved = LimitBackward;
    LimitBackward = PV;
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FYVerb);
    if (r == 0) {
        LimitBackward = saved;
        return false;
    }
    Bra = Cursor;
    LimitBackward = saved;
    if (!EqualsStringBackward("u"))
        return false;
    SliceDelete();
    return true;
}

bool TSpanishStemmer::VerbSuffix() {
    if (Cursor < PV)
        return false;
    const int32_t saved = LimitBackward;
    LimitBackward = PV;
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FVerb);
    if (r == 0) {
        LimitBackward = saved;
        return false;
    }
    Bra = Cursor;
    LimitBackward = saved;
    if (r == 1) {
        // try ('u' test 'g'), then the slice starts at the cursor
        const int32_t v = Limit - Cursor;
        bool ok = EqualsStringBackward("u");
        if (ok) {
            const int32_t v2 = Limit - Cursor;
            ok = EqualsStringBackward("g");
            if (ok)
                Cursor = Limit - v2;
        }
        if (!ok)
            Cursor = Limit - v;
        Bra = Cursor;
    }
    SliceDelete();
    return true;
}

bool TSpanishStemmer::ResidualSuffix() {
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FResidual);
    if (r == 0)
        return false;
    Bra = Cursor;
    if (!InRV())
        return false;
    SliceDelete();
    if (r == 2) {
        // try ( ['u'] test 'g' RV delete )
        const int32_t v = Limit - Cursor;
        bool ok = false;
        Ket = Cursor;
        if (EqualsStringBackward("u")) {
            Bra = Cursor;
            const int32_t v2 = Limit - Cursor;
            if (EqualsStringBackward("g")) {
                Cursor = Limit - v2;
                if (InRV()) {
                    SliceDelete();
                    ok = true;
                }
            }
        }
        if (!ok)
            Cursor = Limit - v;
    }
    return true;
}

bool TSpanishStemmer::Stem() {
    MarkRomanceRegions(kSpanishVowels, PV, P1, P2);
    LimitBackward = Cursor;
    Cursor = Limit;
    {
        const int32_t v = Limit - Cursor;
        AttachedPronoun();
        Cursor = Limit - v;
    }
    {
        const int32_t v = Limit - Cursor;
        bool found = StandardSuffix();
        if (!found) {
            Cursor = Limit - v;
            found = YVerbSuffix();
        }
        if (!found) {
            Cursor = Limit - v;
            VerbSuffix();
        }
        Cursor = Limit - v;
    }
    {
        const int32_t v = Limit - Cursor;
        ResidualSuffix();
        Cursor = Limit - v;
    }
    Cursor = LimitBackward;
    const int32_t c = Cursor;
    Postlude();
    Cursor = c;
    return true;
}
