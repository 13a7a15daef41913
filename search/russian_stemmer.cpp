#include "search/russian_stemmer.h"

#include "search/net_collections.h"

#include <memory>

namespace {
constexpr char16_t kFirst = 0x0430; // а
constexpr char16_t kLast = 0x0450;  // ѐ, index 32: outside every table and grouping

// Letter-index bytes of a Cyrillic literal.
std::string Idx(const char16_t* Text) {
    std::string s;
    for (const char16_t* p = Text; *p; ++p)
        s.push_back(char(*p - kFirst));
    return s;
}

TAmongTable Table(std::initializer_list<std::pair<const char16_t*, int>> Entries) {
    std::vector<std::string> keep;
    keep.reserve(Entries.size());
    std::vector<TAmongSource> src;
    for (const auto& [text, result] : Entries)
        keep.push_back(Idx(text));
    size_t i = 0;
    for (const auto& e : Entries)
        src.push_back({keep[i++], e.second});
    return MakeAmongTable(src, true);
}

// а е и о у ы э ю я as letter indexes 0, 5, 8, 14, 19, 27, 29, 30, 31.
const TGrouping kRussianVowels = MakeGrouping(0, 31, {33, 65, 8, 232});

const std::string kA = Idx(u"а");
const std::string kYa = Idx(u"я");
const std::string kI = Idx(u"и");
const std::string kN = Idx(u"н");
} // namespace

TRus_UNICODE::TRus_UNICODE() {
    FPerfectiveGerund = Table({{u"в", 1},
                               {u"вши", 1},
                               {u"вшись", 1},
                               {u"ив", 2},
                               {u"ивши", 2},
                               {u"ившись", 2},
                               {u"ыв", 2},
                               {u"ывши", 2},
                               {u"ывшись", 2}});
    FAdjective =
        Table({{u"ее", 1},  {u"ие", 1},  {u"ые", 1},  {u"ое", 1},  {u"ими", 1}, {u"ыми", 1}, {u"ей", 1},
               {u"ий", 1},  {u"ый", 1},  {u"ой", 1},  {u"ем", 1},  {u"им", 1},  {u"ым", 1},  {u"ом", 1},
               {u"его", 1}, {u"ого", 1}, {u"ему", 1}, {u"ому", 1}, {u"их", 1},  {u"ых", 1},  {u"ую", 1},
               {u"юю", 1},  {u"ая", 1},  {u"яя", 1},  {u"ою", 1},  {u"ею", 1}});
    FParticiple = Table(
        {{u"ем", 1}, {u"нн", 1}, {u"вш", 1}, {u"ющ", 1}, {u"щ", 1}, {u"ивш", 2}, {u"ывш", 2}, {u"ующ", 2}});
    FReflexive = Table({{u"ся", 1}, {u"сь", 1}});
    FVerb =
        Table({{u"ла", 1},   {u"на", 1},  {u"ете", 1}, {u"йте", 1}, {u"ли", 1},  {u"й", 1},   {u"л", 1},
               {u"ем", 1},   {u"н", 1},   {u"ло", 1},  {u"но", 1},  {u"ет", 1},  {u"ют", 1},  {u"ны", 1},
               {u"ть", 1},   {u"ешь", 1}, {u"нно", 1}, {u"ила", 2}, {u"ыла", 2}, {u"ена", 2}, {u"ейте", 2},
               {u"уйте", 2}, {u"ите", 2}, {u"или", 2}, {u"ыли", 2}, {u"ей", 2},  {u"уй", 2},  {u"ил", 2},
               {u"ыл", 2},   {u"им", 2},  {u"ым", 2},  {u"ен", 2},  {u"ило", 2}, {u"ыло", 2}, {u"ено", 2},
               {u"ят", 2},   {u"ует", 2}, {u"уют", 2}, {u"ит", 2},  {u"ыт", 2},  {u"ены", 2}, {u"ить", 2},
               {u"ыть", 2},  {u"ишь", 2}, {u"ую", 2},  {u"ю", 2}});
    FNoun = Table({{u"а", 1},    {u"ев", 1},  {u"ов", 1},  {u"ие", 1}, {u"ье", 1}, {u"е", 1},
                   {u"иями", 1}, {u"ями", 1}, {u"ами", 1}, {u"еи", 1}, {u"ии", 1}, {u"и", 1},
                   {u"ией", 1},  {u"ей", 1},  {u"ой", 1},  {u"ий", 1}, {u"й", 1},  {u"иям", 1},
                   {u"ям", 1},   {u"ием", 1}, {u"ем", 1},  {u"ам", 1}, {u"ом", 1}, {u"о", 1},
                   {u"у", 1},    {u"ах", 1},  {u"иях", 1}, {u"ях", 1}, {u"ы", 1},  {u"ь", 1},
                   {u"ию", 1},   {u"ью", 1},  {u"ю", 1},   {u"ия", 1}, {u"ья", 1}, {u"я", 1}});
    FDerivational = Table({{u"ост", 1}, {u"ость", 1}});
    FTidyUp = Table({{u"ейш", 1}, {u"ейше", 1}, {u"н", 2}, {u"ь", 3}});
}

std::optional<std::string> TRus_UNICODE::ToLetterIndex(const QString& Word) {
    std::string s(size_t(Word.size()), '\0');
    for (qsizetype i = 0; i < Word.size(); ++i) {
        const char16_t c = Word.at(i).unicode();
        if (c < kFirst || c > kLast)
            return std::nullopt;
        s[size_t(i)] = char(c - kFirst);
    }
    return s;
}

QString TRus_UNICODE::FromLetterIndex(const std::string& Bytes) {
    QString out(qsizetype(Bytes.size()), Qt::Uninitialized);
    auto* d = reinterpret_cast<char16_t*>(out.data());
    for (size_t i = 0; i < Bytes.size(); ++i)
        d[i] = char16_t(kFirst + uint8_t(Bytes[i]));
    return out;
}

void TRus_UNICODE::MarkRegions() {
    PV = Limit;
    P2 = Limit;
    const int32_t saved = Cursor;
    if (GoPastIn(kRussianVowels)) {
        PV = Cursor;
        if (GoPastOut(kRussianVowels) && GoPastIn(kRussianVowels) && GoPastOut(kRussianVowels))
            P2 = Cursor;
    }
    Cursor = saved;
}

bool TRus_UNICODE::EndsWithAOrYa() {
    const int32_t v = Limit - Cursor;
    if (EqualsStringBackward(kA))
        return true;
    Cursor = Limit - v;
    return EqualsStringBackward(kYa);
}

bool TRus_UNICODE::PerfectiveGerund() {
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FPerfectiveGerund);
    if (r == 0)
        return false;
    Bra = Cursor;
    if (r == 1 && !EndsWithAOrYa())
        return false;
    SliceDelete();
    return true;
}

bool TRus_UNICODE::Adjective() {
    Ket = Cursor;
    if (FindAmongBackward(FAdjective) == 0)
        return false;
    Bra = Cursor;
    SliceDelete();
    return true;
}

bool TRus_UNICODE::Adjectival() {
    if (!Adjective())
        return false;
    // try: an optional participle ending before the adjective ending.
    const int32_t v = Limit - Cursor;
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FParticiple);
    if (r == 0) {
        Cursor = Limit - v;
        return true;
    }
    Bra = Cursor;
    if (r == 1 && !EndsWithAOrYa()) {
        Cursor = Limit - v;
        return true;
    }
    SliceDelete();
    return true;
}

bool TRus_UNICODE::Reflexive() {
    Ket = Cursor;
    if (FindAmongBackward(FReflexive) == 0)
        return false;
    Bra = Cursor;
    SliceDelete();
    return true;
}

bool TRus_UNICODE::Verb() {
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FVerb);
    if (r == 0)
        return false;
    Bra = Cursor;
    if (r == 1 && !EndsWithAOrYa())
        return false;
    SliceDelete();
    return true;
}

bool TRus_UNICODE::Noun() {
    Ket = Cursor;
    if (FindAmongBackward(FNoun) == 0)
        return false;
    Bra = Cursor;
    SliceDelete();
    return true;
}

bool TRus_UNICODE::Derivational() {
    Ket = Cursor;
    if (FindAmongBackward(FDerivational) == 0)
        return false;
    Bra = Cursor;
    if (P2 > Cursor)
        return false;
    SliceDelete();
    return true;
}

bool TRus_UNICODE::TidyUp() {
    Ket = Cursor;
    const int32_t r = FindAmongBackward(FTidyUp);
    if (r == 0)
        return false;
    Bra = Cursor;
    switch (r) {
    case 1: // superlative, then undouble н
        SliceDelete();
        Ket = Cursor;
        if (!EqualsStringBackward(kN))
            return false;
        Bra = Cursor;
        if (!EqualsStringBackward(kN))
            return false;
        SliceDelete();
        return true;
    case 2: // нн -> н
        if (!EqualsStringBackward(kN))
            return false;
        SliceDelete();
        return true;
    default: // soft sign
        SliceDelete();
        return true;
    }
}

bool TRus_UNICODE::Stem() {
    MarkRegions();
    // backwards
    LimitBackward = Cursor;
    Cursor = Limit;
    // setlimit tomark pV
    if (Cursor >= PV) {
        const int32_t savedLimit = LimitBackward;
        LimitBackward = PV;
        {
            const int32_t v = Limit - Cursor;
            if (!PerfectiveGerund()) {
                Cursor = Limit - v;
                const int32_t v2 = Limit - Cursor;
                if (!Reflexive())
                    Cursor = Limit - v2;
                const int32_t v3 = Limit - Cursor;
                if (!Adjectival()) {
                    Cursor = Limit - v3;
                    if (!Verb()) {
                        Cursor = Limit - v3;
                        Noun();
                    }
                }
            }
            Cursor = Limit - v;
        }
        {
            const int32_t v = Limit - Cursor;
            Ket = Cursor;
            if (EqualsStringBackward(kI)) {
                Bra = Cursor;
                SliceDelete();
            } else {
                Cursor = Limit - v;
            }
        }
        {
            const int32_t v = Limit - Cursor;
            Derivational();
            Cursor = Limit - v;
        }
        {
            const int32_t v = Limit - Cursor;
            TidyUp();
            Cursor = Limit - v;
        }
        LimitBackward = savedLimit;
    }
    Cursor = LimitBackward;
    return true;
}

namespace {
const char16_t* const kRussianStopWords[] = {
    u"а",       u"без",     u"более",   u"больше",  u"буд",     u"будет",   u"будто",  u"бы",      u"быв",
    u"был",     u"была",    u"были",    u"было",    u"быть",    u"в",       u"вам",    u"вами",    u"вас",
    u"вдруг",   u"ведь",    u"весь",    u"во",      u"вот",     u"впрочем", u"все",    u"всегда",  u"всего",
    u"всей",    u"всем",    u"всеми",   u"всему",   u"всех",    u"всю",     u"вся",    u"вы",      u"где",
    u"говорил", u"да",      u"даже",    u"два",     u"для",     u"до",      u"другой", u"его",     u"ее",
    u"ей",      u"ему",     u"если",    u"есть",    u"еще",     u"ею",      u"ж",      u"же",      u"жизнь",
    u"за",      u"зачем",   u"здесь",   u"и",       u"из",      u"или",     u"им",     u"ими",     u"иногда",
    u"их",      u"к",       u"кажется", u"как",     u"какая",   u"какой",   u"когда",  u"конечно", u"кто",
    u"куда",    u"ли",      u"лучше",   u"между",   u"меня",    u"мне",     u"много",  u"мной",    u"мог",
    u"мож",     u"может",   u"можно",   u"мой",     u"мочь",    u"моя",     u"мы",     u"на",      u"над",
    u"надо",    u"наконец", u"нам",     u"нами",    u"нас",     u"не",      u"него",   u"нее",     u"ней",
    u"нельзя",  u"нет",     u"ни",      u"нибудь",  u"никогда", u"ним",     u"них",    u"ничего",  u"но",
    u"ну",      u"нужн",    u"об",      u"один",    u"он",      u"она",     u"они",    u"оно",     u"опять",
    u"от",      u"перед",   u"по",      u"под",     u"после",   u"потом",   u"потому", u"почти",   u"при",
    u"про",     u"раз",     u"разве",   u"с",       u"сам",     u"сама",    u"сами",   u"самим",   u"самими",
    u"самих",   u"само",    u"самого",  u"самой",   u"самому",  u"саму",    u"свою",   u"себе",    u"себя",
    u"сегодня", u"сейчас",  u"сказал",  u"сказала", u"сказать", u"со",      u"собой",  u"совсем",  u"суть",
    u"та",      u"так",     u"такой",   u"там",     u"те",      u"тебе",    u"тебя",   u"тем",     u"теми",
    u"теперь",  u"тех",     u"то",      u"тобой",   u"тогда",   u"того",    u"тоже",   u"той",     u"только",
    u"том",     u"тому",    u"тот",     u"три",     u"ту",      u"тут",     u"ты",     u"уж",      u"уже",
    u"хорошо",  u"хоть",    u"хоч",     u"чего",    u"человек", u"чем",     u"через",  u"что",     u"чтоб",
    u"чтобы",   u"чуть",    u"эта",     u"эти",     u"этим",    u"этими",   u"этих",   u"это",     u"этого",
    u"этой",    u"этом",    u"этому",   u"этот",    u"эту",     u"я",
};
static_assert(sizeof(kRussianStopWords) / sizeof(kRussianStopWords[0]) == 204);

const THashtable& RussianStopWords() {
    // Built on first use; lives until the program ends.
    static const std::unique_ptr<THashtable> words = [] {
        auto t = std::make_unique<THashtable>();
        for (const char16_t* w : kRussianStopWords)
            t->AddKey(QString::fromUtf16(w));
        return t;
    }();
    return *words;
}
} // namespace

bool IsRussianStopWord(const QString& Word) {
    return RussianStopWords().ContainsKey(Word);
}

QString TRussianUnicodeStemFilter::Stem(const QString& Word) {
    QString w = Word;
    w.replace(QChar(0x0451), QChar(0x0435)); // ё -> е; the word is already lower-case
    if (IsRussianStopWord(w))
        return QString();
    if (const auto bytes = TRus_UNICODE::ToLetterIndex(w)) {
        FStemmer.SetCurrent(*bytes);
        if (FStemmer.Stem())
            w = TRus_UNICODE::FromLetterIndex(FStemmer.Current());
    }
    return w;
}
