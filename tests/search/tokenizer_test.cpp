#include "search/analyzer.h"
#include "search/search_errors.h"
#include "search/tokenizer.h"

#include <gtest/gtest.h>

namespace {
struct Tok {
    QString text;
    int start, end;
    bool operator==(const Tok&) const = default;
};

void PrintTo(const Tok& t, std::ostream* os) {
    *os << t.text.toStdString() << "@" << t.start << "-" << t.end;
}

std::vector<Tok> Tokenize(const QString& text) {
    TWideStringReader reader(text);
    TLowerCaseTokenizer tokenizer(&reader);
    std::vector<Tok> out;
    while (auto t = tokenizer.NextToken())
        out.push_back({t->Text(), t->StartOffset(), t->EndOffset()});
    return out;
}
} // namespace

TEST(Tokenizer, TableOfInputs) {
    const QString math = QString::fromUtf16(u"a\U0001D400b");     // mathematical bold A between letters
    const QString emoji = QString::fromUtf16(u"x\U0001F600y z");  // an emoji splits the word
    const QString cjkExt = QString::fromUtf16(u"\U00020000中文"); // an ideograph outside the BMP
    struct Case {
        QString text;
        std::vector<Tok> tokens;
    } cases[] = {
        {"", {}},
        {"   ,.;  ", {}},
        {"Hello, World", {{"hello", 0, 5}, {"world", 7, 12}}},
        {"don't", {{"don", 0, 3}, {"t", 4, 5}}},
        {QString::fromUtf16(u"l’été"), {{"l", 0, 1}, {QString::fromUtf16(u"été"), 2, 5}}},
        {"mp3 player", {{"mp", 0, 2}, {"player", 4, 10}}},
        {"2024abc_def", {{"abc", 4, 7}, {"def", 8, 11}}},
        {"e-mail well-known", {{"e", 0, 1}, {"mail", 2, 6}, {"well", 7, 11}, {"known", 12, 17}}},
        {QString::fromUtf16(u"Москва-2024 и ПИТЕР"),
         {{QString::fromUtf16(u"москва"), 0, 6},
          {QString::fromUtf16(u"и"), 12, 13},
          {QString::fromUtf16(u"питер"), 14, 19}}},
        {QString::fromUtf16(u"PhotoФото ΑθήναΣ"),
         {{QString::fromUtf16(u"photoфото"), 0, 9}, {QString::fromUtf16(u"αθήνασ"), 10, 16}}},
        {QString::fromUtf16(u"東京タワー 123"), {{QString::fromUtf16(u"東京タワー"), 0, 5}}},
        {math, {{"a", 0, 1}, {"b", 3, 4}}},
        {emoji, {{"x", 0, 1}, {"y", 3, 4}, {"z", 5, 6}}},
        {cjkExt, {{QString::fromUtf16(u"中文"), 2, 4}}},
        {"\tTab\nNew\r\nLine ", {{"tab", 1, 4}, {"new", 5, 8}, {"line", 10, 14}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokenize(c.text), c.tokens) << c.text.toStdString();
}

TEST(Tokenizer, LongRunsAreCutAt255AndBlocksJoin) {
    const QString text = QString(10, ' ') + QString(300, 'A');
    const auto t = Tokenize(text);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, QString(255, 'a'));
    EXPECT_EQ(t[0].start, 10);
    EXPECT_EQ(t[0].end, 265);
    EXPECT_EQ(t[1].text, QString(45, 'a'));
    EXPECT_EQ(t[1].start, 265);
    EXPECT_EQ(t[1].end, 310);

    // A word that spans the 1024-character read blocks stays one token with the right offsets.
    const QString spanning = QString(1020, ' ') + "abcdefgh tail";
    const auto s = Tokenize(spanning);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (Tok{"abcdefgh", 1020, 1028}));
    EXPECT_EQ(s[1], (Tok{"tail", 1029, 1033}));
}

namespace {
// Shortens every word by one character; drops words starting with "x".
class TTrimFilter : public TStemFilter {
public:
    QString Stem(const QString& Word) override {
        ++Calls;
        return Word.startsWith('x') ? QString() : Word.left(Word.size() - 1);
    }
    static inline int Calls = 0;
};

std::vector<Tok> Analyze(TAnalyzer& a, const QString& text) {
    std::vector<Tok> out;
    a.BeginTokinezation(text);
    while (auto t = a.NextToken())
        out.push_back({t->Text(), t->StartOffset(), t->EndOffset()});
    a.EndTokinezation();
    return out;
}

QString StateError(const std::function<void()>& f) {
    try {
        f();
    } catch (const InvalidOperationException& e) {
        return e.Message();
    }
    return "<no error>";
}
} // namespace

TEST(Analyzer, FilterChainDropsShortWordsAndStopsAtEmpty) {
    TAnalyzer plain({});
    EXPECT_EQ(Analyze(plain, "I am x"), (std::vector<Tok>{{"i", 0, 1}, {"am", 2, 4}, {"x", 5, 6}}));

    TAnalyzer chain({StemFilterClass<TTrimFilter>(), StemFilterClass<TTrimFilter>()});
    ASSERT_EQ(chain.Filters().size(), 2u);
    TTrimFilter::Calls = 0;
    // "walks" -> "walk" -> "wal"; "abc" -> "ab" -> "a" (too short); "xy" dropped by the first filter.
    EXPECT_EQ(Analyze(chain, "Walks abc xyz"), (std::vector<Tok>{{"wal", 0, 5}, {"", 6, 9}, {"", 10, 13}}));
    EXPECT_EQ(TTrimFilter::Calls, 2 + 2 + 1);
}

TEST(Analyzer, StateErrorsAndReuse) {
    TAnalyzer a({});
    EXPECT_EQ(StateError([&] { a.NextToken(); }),
              QStringLiteral("Токинезация не начата - не вызван метод BeginTokinezation"));
    EXPECT_EQ(StateError([&] { a.EndTokinezation(); }),
              QStringLiteral("Токинезация не начата - не вызван метод BeginTokinezation"));
    a.BeginTokinezation("one two");
    EXPECT_EQ(StateError([&] { a.BeginTokinezation("again"); }),
              QStringLiteral("Токинезация не завершена - не вызван метод EndTokinezation"));
    EXPECT_TRUE(a.Tokenizing());
    EXPECT_EQ(a.NextToken()->Text(), "one"); // the first tokenization is unharmed
    a.EndTokinezation();
    EXPECT_FALSE(a.Tokenizing());

    // A caller's reader stays the caller's: still alive after the tokenization (read in one block).
    TWideStringReader reader("alpha beta");
    a.BeginTokinezation(&reader);
    EXPECT_EQ(a.NextToken()->Text(), "alpha");
    a.EndTokinezation();
    EXPECT_EQ(reader.Read(), -1);

    // Destroying in the middle of a tokenization ends it (no leak, no error under ASan).
    auto b = std::make_unique<TAnalyzer>(std::vector<TStemFilterClass>{StemFilterClass<TTrimFilter>()});
    b->BeginTokinezation("some words");
    b->NextToken();
    b.reset();
}
