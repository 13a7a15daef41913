#include "search/search_errors.h"
#include "search/snowball_program.h"

#include <gtest/gtest.h>

namespace {
// A stemmer that exposes the runtime's operations to the tests.
class TProbe : public TSnowballProgram {
public:
    bool Stem() override { return true; }
    using TSnowballProgram::EqualsString;
    using TSnowballProgram::EqualsStringBackward;
    using TSnowballProgram::FindAmong;
    using TSnowballProgram::FindAmongBackward;
    using TSnowballProgram::InGrouping;
    using TSnowballProgram::InGroupingBackward;
    using TSnowballProgram::OutGrouping;
    using TSnowballProgram::OutGroupingBackward;
    using TSnowballProgram::SliceDelete;
    using TSnowballProgram::SliceFrom;
};

// Upper-cases ASCII words; a word "boom" makes it use an inconsistent slice.
class TUpper : public TSnowballProgram {
public:
    bool Stem() override {
        if (FCurrent == "boom") {
            Bra = 3;
            Ket = 1;
            SliceDelete();
        }
        for (char& c : FCurrent)
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
        return true;
    }
};
} // namespace

TEST(SnowballRuntime, TablesAreSortedAndLinked) {
    const TAmongTable t = MakeAmongTable({{"ing", 1}, {"g", 2}, {"ting", 3}, {"ng", 4}, {"ed", 5}}, true);
    // Backward order: by bytes read from the end.
    std::vector<std::string> order;
    for (const auto& a : t)
        order.push_back(a.Substring);
    EXPECT_EQ(order, (std::vector<std::string>{"ed", "g", "ng", "ing", "ting"}));
    EXPECT_EQ(t[4].SubstringIndex, 3); // ting -> ing
    EXPECT_EQ(t[3].SubstringIndex, 2); // ing -> ng
    EXPECT_EQ(t[2].SubstringIndex, 1); // ng -> g
    EXPECT_EQ(t[1].SubstringIndex, -1);

    TProbe p;
    const struct {
        const char* word;
        int result;
        int cursor;
    } cases[] = {{"sting", 3, 1}, {"bring", 1, 2},  {"song", 4, 2}, {"big", 2, 2},
                 {"ring", 1, 1},  {"walked", 5, 4}, {"cat", 0, 3},  {"", 0, 0}};
    for (const auto& c : cases) {
        p.SetCurrent(c.word);
        p.Cursor = p.Limit;
        EXPECT_EQ(p.FindAmongBackward(t), c.result) << c.word;
        if (c.result) {
            EXPECT_EQ(p.Cursor, c.cursor) << c.word;
        }
    }
    // At LimitBackward only an empty entry can match.
    p.SetCurrent("ing");
    p.Cursor = 3;
    p.LimitBackward = 3;
    EXPECT_EQ(p.FindAmongBackward(t), 0);
    const TAmongTable withEmpty = MakeAmongTable({{"", 9}, {"ing", 1}}, true);
    EXPECT_EQ(p.FindAmongBackward(withEmpty), 9);
    EXPECT_EQ(p.Cursor, 3);
}

TEST(SnowballRuntime, ForwardTableWithEmptyFirstEntry) {
    const TAmongTable t = MakeAmongTable({{"U", 1}, {"", 6}, {"Y", 2}, {"\xE4", 3}}, false);
    ASSERT_EQ(t[0].Substring, "");
    TProbe p;
    const struct {
        const char* word;
        int result;
        int cursor;
    } cases[] = {{"Ux", 1, 1}, {"Yx", 2, 1}, {"\xE4x", 3, 1}, {"xU", 6, 0}, {"", 6, 0}};
    for (const auto& c : cases) {
        p.SetCurrent(c.word);
        EXPECT_EQ(p.FindAmong(t), c.result) << c.word;
        EXPECT_EQ(p.Cursor, c.cursor) << c.word;
    }
}

TEST(SnowballRuntime, GroupingsStringsAndSlices) {
    const TGrouping v = MakeGrouping("aeiou\xE4");
    EXPECT_EQ(v.Min, 'a');
    EXPECT_EQ(v.Max, 0xE4);
    TProbe p;
    p.SetCurrent("bad\xE4");
    EXPECT_FALSE(p.InGrouping(v));
    EXPECT_TRUE(p.OutGrouping(v));
    EXPECT_TRUE(p.InGrouping(v));
    EXPECT_EQ(p.Cursor, 2);
    p.Cursor = p.Limit;
    EXPECT_TRUE(p.InGroupingBackward(v)); // ä
    EXPECT_FALSE(p.InGroupingBackward(v));
    EXPECT_TRUE(p.OutGroupingBackward(v)); // d
    EXPECT_TRUE(p.EqualsStringBackward("ba"));
    EXPECT_FALSE(p.OutGroupingBackward(v)); // at LimitBackward
    EXPECT_TRUE(p.EqualsString("bad"));
    EXPECT_FALSE(p.EqualsString("\xE4x"));
    EXPECT_EQ(p.Cursor, 3);

    // A longer replacement moves Limit and a cursor after the slice; a cursor inside moves to Bra.
    p.SetCurrent("abcdef");
    p.Bra = 1;
    p.Ket = 3;
    p.Cursor = 5;
    p.SliceFrom("XYZW");
    EXPECT_EQ(p.Current(), "aXYZWdef");
    EXPECT_EQ(p.Limit, 8);
    EXPECT_EQ(p.Cursor, 7);
    EXPECT_EQ(p.Bra, 1);
    EXPECT_EQ(p.Ket, 3);
    p.Bra = 2;
    p.Ket = 6;
    p.Cursor = 4;
    p.SliceDelete();
    EXPECT_EQ(p.Current(), "aXef");
    EXPECT_EQ(p.Cursor, 2);
    EXPECT_EQ(p.Limit, 4);
}

TEST(SnowballRuntime, FaultySliceRaisesInsteadOfEndingTheProcess) {
    TProbe p;
    p.SetCurrent("abc");
    for (auto [bra, ket] : {std::pair{-1, 2}, {2, 1}, {0, 4}}) {
        p.Bra = bra;
        p.Ket = ket;
        try {
            p.SliceFrom("x");
            ADD_FAILURE() << bra << "," << ket;
        } catch (const InvalidOperationException& e) {
            EXPECT_EQ(e.Message(), "Faulty slice operation.");
        }
        EXPECT_EQ(p.Current(), "abc");
    }
    TISOBasedStemFilter f(SnowballProgramClass<TUpper>());
    EXPECT_THROW(f.Stem("boom"), InvalidOperationException);
    EXPECT_EQ(f.Stem("ok"), "OK"); // the filter is still usable
}

TEST(SnowballRuntime, IsoFilterConvertsThroughWindows1252) {
    TISOBasedStemFilter f(SnowballProgramClass<TUpper>());
    // Latin-1 letters pass through the code page unchanged (only ASCII is upper-cased here).
    QString latin;
    for (char16_t c = 0xC0; c <= 0xFF; ++c)
        latin += QChar(c);
    EXPECT_EQ(f.Stem(latin), latin);
    EXPECT_EQ(f.Stem(QString::fromUtf16(u"straße")), QString::fromUtf16(u"STRAßE"));
    // Any character above U+00FF leaves the word unchanged, even in an otherwise Latin word.
    for (const char16_t* w : {u"слово", u"ﬁnal", u"caféœ", u"αβγ"})
        EXPECT_EQ(f.Stem(QString::fromUtf16(w)), QString::fromUtf16(w));
    EXPECT_EQ(f.Stem(""), "");
    EXPECT_EQ(ToWindows1252(QString::fromUtf16(u"aé\u00FF")), QByteArray("a\xE9\xFF"));
    EXPECT_EQ(FromWindows1252(std::string("\x80\x8A\xE9")), QString::fromUtf16(u"€Šé"));
}
