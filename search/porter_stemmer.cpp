#include "search/porter_stemmer.h"

#include "search/global_code.h"
#include "search/net_collections.h"

#include <memory>

TPorterStemmer::TPorterStemmer() : FBuffer(50) {}

bool TPorterStemmer::Stem(const char16_t* WordBuffer, int Offset, int WordLength) {
    Reset();
    if (int(FBuffer.size()) < WordLength)
        FBuffer.assign(size_t(WordLength) + 1, 0);
    for (int i = 0; i < WordLength; ++i)
        FBuffer[size_t(i)] = WordBuffer[Offset + i];
    FResultLength = WordLength;
    return Stem(0);
}

bool TPorterStemmer::Stem(int StartIndex) {
    FWordEnd = FResultLength - 1;
    FWordStart = StartIndex;
    if (FWordEnd > FWordStart + 1) {
        Step1();
        Step2();
        Step3();
        Step4();
        Step5();
        Step6();
    }
    if (FResultLength != FWordEnd + 1)
        FDirty = true;
    FResultLength = FWordEnd + 1;
    return FDirty;
}

QString TPorterStemmer::Stem(const QString& Text) {
    const std::vector<char16_t> chars = WideStrToCharArray(Text);
    if (Stem(chars.data(), int(chars.size())))
        return ToString();
    return Text;
}

QString TPorterStemmer::ToString() const {
    return CharArrayToWideStr(FBuffer.data(), 0, FResultLength);
}

bool TPorterStemmer::Cons(int i) const {
    switch (FBuffer[size_t(i)]) {
    case u'a':
    case u'e':
    case u'i':
    case u'o':
    case u'u':
        return false;
    case u'y':
        return i == FWordStart ? true : !Cons(i - 1);
    default:
        return true;
    }
}

int TPorterStemmer::M() const {
    int n = 0;
    int i = FWordStart;
    for (;;) {
        if (i > FStemEnd)
            return n;
        if (!Cons(i))
            break;
        ++i;
    }
    ++i;
    for (;;) {
        for (;;) {
            if (i > FStemEnd)
                return n;
            if (Cons(i))
                break;
            ++i;
        }
        ++i;
        ++n;
        for (;;) {
            if (i > FStemEnd)
                return n;
            if (!Cons(i))
                break;
            ++i;
        }
        ++i;
    }
}

bool TPorterStemmer::VowelInStem() const {
    for (int i = FWordStart; i <= FStemEnd; ++i)
        if (!Cons(i))
            return true;
    return false;
}

bool TPorterStemmer::DoubleC(int j) const {
    if (j < FWordStart + 1)
        return false;
    if (FBuffer[size_t(j)] != FBuffer[size_t(j - 1)])
        return false;
    return Cons(j);
}

bool TPorterStemmer::Cvc(int i) const {
    if (i < FWordStart + 2 || !Cons(i) || Cons(i - 1) || !Cons(i - 2))
        return false;
    const char16_t ch = FBuffer[size_t(i)];
    return !(ch == u'w' || ch == u'x' || ch == u'y');
}

bool TPorterStemmer::Ends(std::u16string_view S) {
    const int l = int(S.size());
    const int o = FWordEnd - l + 1;
    if (o < FWordStart)
        return false;
    for (int i = 0; i < l; ++i)
        if (FBuffer[size_t(o + i)] != S[size_t(i)])
            return false;
    FStemEnd = FWordEnd - l;
    return true;
}

void TPorterStemmer::SetTo(std::u16string_view S) {
    const int l = int(S.size());
    const int o = FStemEnd + 1;
    for (int i = 0; i < l; ++i)
        FBuffer[size_t(o + i)] = S[size_t(i)];
    FWordEnd = FStemEnd + l;
    FDirty = true;
}

void TPorterStemmer::R(std::u16string_view S) {
    if (M() > 0)
        SetTo(S);
}

// Plurals and past participles.
void TPorterStemmer::Step1() {
    if (FBuffer[size_t(FWordEnd)] == u's') {
        if (Ends(u"sses"))
            FWordEnd -= 2;
        else if (Ends(u"ies"))
            SetTo(u"i");
        else if (FBuffer[size_t(FWordEnd - 1)] != u's')
            --FWordEnd;
    }
    if (Ends(u"eed")) {
        if (M() > 0)
            --FWordEnd;
    } else if ((Ends(u"ed") || Ends(u"ing")) && VowelInStem()) {
        FWordEnd = FStemEnd;
        if (Ends(u"at"))
            SetTo(u"ate");
        else if (Ends(u"bl"))
            SetTo(u"ble");
        else if (Ends(u"iz"))
            SetTo(u"ize");
        else if (DoubleC(FWordEnd)) {
            const char16_t ch = FBuffer[size_t(FWordEnd--)];
            if (ch == u'l' || ch == u's' || ch == u'z')
                ++FWordEnd;
        } else if (M() == 1 && Cvc(FWordEnd))
            SetTo(u"e");
    }
}

// A final y becomes i when the stem contains a vowel.
void TPorterStemmer::Step2() {
    if (Ends(u"y") && VowelInStem()) {
        FBuffer[size_t(FWordEnd)] = u'i';
        FDirty = true;
    }
}

// Double suffixes to single ones, chosen by the next-to-last letter.
void TPorterStemmer::Step3() {
    if (FWordEnd == FWordStart)
        return;
    switch (FBuffer[size_t(FWordEnd - 1)]) {
    case u'a':
        if (Ends(u"ational")) {
            R(u"ate");
            break;
        }
        if (Ends(u"tional")) {
            R(u"tion");
            break;
        }
        break;
    case u'c':
        if (Ends(u"enci")) {
            R(u"ence");
            break;
        }
        if (Ends(u"anci")) {
            R(u"ance");
            break;
        }
        break;
    case u'e':
        if (Ends(u"izer")) {
            R(u"ize");
            break;
        }
        break;
    case u'l':
        if (Ends(u"bli")) {
            R(u"ble");
            break;
        }
        if (Ends(u"alli")) {
            R(u"al");
            break;
        }
        if (Ends(u"entli")) {
            R(u"ent");
            break;
        }
        if (Ends(u"eli")) {
            R(u"e");
            break;
        }
        if (Ends(u"ousli")) {
            R(u"ous");
            break;
        }
        break;
    case u'o':
        if (Ends(u"ization")) {
            R(u"ize");
            break;
        }
        if (Ends(u"ation")) {
            R(u"ate");
            break;
        }
        if (Ends(u"ator")) {
            R(u"ate");
            break;
        }
        break;
    case u's':
        if (Ends(u"alism")) {
            R(u"al");
            break;
        }
        if (Ends(u"iveness")) {
            R(u"ive");
            break;
        }
        if (Ends(u"fulness")) {
            R(u"ful");
            break;
        }
        if (Ends(u"ousness")) {
            R(u"ous");
            break;
        }
        break;
    case u't':
        if (Ends(u"aliti")) {
            R(u"al");
            break;
        }
        if (Ends(u"iviti")) {
            R(u"ive");
            break;
        }
        if (Ends(u"biliti")) {
            R(u"ble");
            break;
        }
        break;
    case u'g':
        if (Ends(u"logi")) {
            R(u"log");
            break;
        }
        break;
    default:
        break;
    }
}

// -ic-, -full, -ness and the like, chosen by the last letter.
void TPorterStemmer::Step4() {
    switch (FBuffer[size_t(FWordEnd)]) {
    case u'e':
        if (Ends(u"icate")) {
            R(u"ic");
            break;
        }
        if (Ends(u"ative")) {
            R(u"");
            break;
        }
        if (Ends(u"alize")) {
            R(u"al");
            break;
        }
        break;
    case u'i':
        if (Ends(u"iciti")) {
            R(u"ic");
            break;
        }
        break;
    case u'l':
        if (Ends(u"ical")) {
            R(u"ic");
            break;
        }
        if (Ends(u"ful")) {
            R(u"");
            break;
        }
        break;
    case u's':
        if (Ends(u"ness")) {
            R(u"");
            break;
        }
        break;
    default:
        break;
    }
}

// -ant, -ence and the like, removed when the stem has m > 1.
void TPorterStemmer::Step5() {
    if (FWordEnd == FWordStart)
        return;
    switch (FBuffer[size_t(FWordEnd - 1)]) {
    case u'a':
        if (Ends(u"al"))
            break;
        return;
    case u'c':
        if (Ends(u"ance"))
            break;
        if (Ends(u"ence"))
            break;
        return;
    case u'e':
        if (Ends(u"er"))
            break;
        return;
    case u'i':
        if (Ends(u"ic"))
            break;
        return;
    case u'l':
        if (Ends(u"able"))
            break;
        if (Ends(u"ible"))
            break;
        return;
    case u'n':
        if (Ends(u"ant"))
            break;
        if (Ends(u"ement"))
            break;
        if (Ends(u"ment"))
            break;
        if (Ends(u"ent"))
            break;
        return;
    case u'o':
        if (Ends(u"ion") && FStemEnd >= FWordStart &&
            (FBuffer[size_t(FStemEnd)] == u's' || FBuffer[size_t(FStemEnd)] == u't'))
            break;
        if (Ends(u"ou"))
            break;
        return;
    case u's':
        if (Ends(u"ism"))
            break;
        return;
    case u't':
        if (Ends(u"ate"))
            break;
        if (Ends(u"iti"))
            break;
        return;
    case u'u':
        if (Ends(u"ous"))
            break;
        return;
    case u'v':
        if (Ends(u"ive"))
            break;
        return;
    case u'z':
        if (Ends(u"ize"))
            break;
        return;
    default:
        return;
    }
    if (M() > 1)
        FWordEnd = FStemEnd;
}

// A final -e, and -ll to -l, when m > 1.
void TPorterStemmer::Step6() {
    FStemEnd = FWordEnd;
    if (FBuffer[size_t(FWordEnd)] == u'e') {
        const int a = M();
        if (a > 1 || (a == 1 && !Cvc(FWordEnd - 1)))
            --FWordEnd;
    }
    if (FBuffer[size_t(FWordEnd)] == u'l' && DoubleC(FWordEnd) && M() > 1)
        --FWordEnd;
}

namespace {
const char* const kEnglishStopWords[] = {
    "a",
    "about",
    "above",
    "across",
    "after",
    "against",
    "along",
    "always",
    "am",
    "among",
    "an",
    "any",
    "and",
    "another",
    "anybody",
    "anyone",
    "anything",
    "are",
    "around",
    "as",
    "at",
    "be",
    "before",
    "behind",
    "below",
    "beside",
    "besides",
    "between",
    "beyond",
    "but",
    "by",
    "concerning",
    "do",
    "down",
    "during",
    "each",
    "either",
    "every",
    "except",
    "few",
    "for",
    "from",
    "have",
    "he",
    "her",
    "hers",
    "herself",
    "himself",
    "his",
    "i",
    "in",
    "inside",
    "into",
    "is",
    "it",
    "its",
    "itself",
    "like",
    "many",
    "mine",
    "much",
    "my",
    "myself",
    "near",
    "neither",
    "no",
    "nobody",
    "none",
    "nor",
    "nothing",
    "notwithstanding",
    "of",
    "off",
    "on",
    "one",
    "oneself",
    "opposite",
    "or",
    "other",
    "our",
    "ours",
    "ourselves",
    "outside",
    "over",
    "per",
    "round",
    "she",
    "since",
    "some",
    "somebody",
    "someone",
    "something",
    "that",
    "the",
    "these",
    "they",
    "their",
    "theirs",
    "themselves",
    "this",
    "those",
    "throgh",
    "throughout",
    "till",
    "to",
    "towards",
    "under",
    "until",
    "up",
    "was",
    "we",
    "were",
    "what",
    "which",
    "who",
    "whose",
    "with",
    "within",
    "without",
    "you",
    "your",
    "tours",
    "yourself",
    "yourselves",
};
static_assert(sizeof(kEnglishStopWords) / sizeof(kEnglishStopWords[0]) == 124);

const THashtable& EnglishStopWords() {
    // Built on first use; lives until the program ends.
    static const std::unique_ptr<THashtable> words = [] {
        auto t = std::make_unique<THashtable>();
        for (const char* w : kEnglishStopWords)
            t->AddKey(QString::fromLatin1(w));
        return t;
    }();
    return *words;
}
} // namespace

bool IsEnglishStopWord(const QString& Word) {
    return EnglishStopWords().ContainsKey(Word);
}

QString TPorterStemFilter::Stem(const QString& Word) {
    if (IsEnglishStopWord(Word))
        return QString();
    return FStemmer.Stem(Word);
}
