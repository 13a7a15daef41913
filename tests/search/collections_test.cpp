#include "search/global_code.h"
#include "search/net_collections.h"
#include "search/net_strings.h"

#include <gtest/gtest.h>

namespace {
// Counts its own destruction so tests can see who frees what.
struct TCounted : TObject {
    explicit TCounted(int* Freed) : FFreed(Freed) {}
    ~TCounted() override { ++*FFreed; }
    int* FFreed;
};

template <class E, class F> QString MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}
} // namespace

TEST(Dictionary, KeysMatchByExactHashThenCaseInsensitiveText) {
    THashtable d;
    d.AddKey("abc");
    EXPECT_EQ(MessageOf<ArgumentException>([&] { d.AddKey("abc"); }),
              "Element with key \"abc\" already exist.");
    d.AddKey("ABC"); // a different hash: a different key
    EXPECT_EQ(d.Count(), 2);
    EXPECT_TRUE(d.ContainsKey("abc"));
    EXPECT_TRUE(d.ContainsKey("ABC"));
    EXPECT_FALSE(d.ContainsKey("Abc"));
    EXPECT_EQ(d.Find("ABC"), d.Item(1));
    d.Remove("abc");
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Item(0)->Key(), "ABC");
    EXPECT_EQ(MessageOf<ArgumentException>([&] { d.Remove("abc"); }), "Key \"abc\" not found");
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Find("abc"), nullptr);
    TDictionaryEntry* again = d.AddKey("abc"); // a removed key may come back
    EXPECT_EQ(d.Find("abc"), again);
    EXPECT_EQ(d.Find("ABC"), d.Item(0));
    d.Clear();
    EXPECT_EQ(d.Find("ABC"), nullptr);
    // Many keys: each is found as itself.
    for (int i = 0; i < 3000; ++i)
        d.AddKey(QStringLiteral("term%1").arg(i));
    for (int i = 0; i < 3000; i += 7)
        ASSERT_EQ(d.Find(QStringLiteral("term%1").arg(i)), d.Item(i)) << i;
}

TEST(Dictionary, ClearRemoveAndDestroyFreeValues) {
    int freed = 0;
    {
        TDictionarySimple d;
        d.Add("a", new TCounted(&freed));
        d.Add("b", new TCounted(&freed));
        d.Add("c", new TCounted(&freed));
        d.Remove("b");
        EXPECT_EQ(freed, 1);
        d.Clear();
        EXPECT_EQ(freed, 3);
        EXPECT_EQ(d.Count(), 0);
        d.Add("d", new TCounted(&freed));
        // A refused duplicate leaves the value with the caller.
        TCounted keep(&freed);
        EXPECT_THROW(d.Add("d", &keep), ArgumentException);
        EXPECT_EQ(d.Count(), 1);
    }
    EXPECT_EQ(freed, 5);
}

TEST(Dictionary, EnumeratorWalksInOrderAndGuardsItsRange) {
    TOwneredHashTable d(nullptr);
    IDictionaryEnumerator* e = d.GetEnumerator();
    EXPECT_EQ(e, d.GetEnumerator());
    EXPECT_EQ(MessageOf<ArgumentException>([&] { e->Current(); }), "Invalid indexs");
    for (const char* k : {"one", "two", "three"})
        d.AddKey(k);
    QStringList keys;
    e->Reset();
    while (e->MoveNext())
        keys << e->Key();
    EXPECT_EQ(keys, QStringList({"one", "two", "three"}));
    EXPECT_THROW(e->Current(), ArgumentException);
    e->Reset();
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Entry(), d.Item(0));
    EXPECT_EQ(e->Value(), nullptr);
}

TEST(OwneredObjectList, OwningListFreesWhatLeavesIt) {
    int freed = 0;
    {
        TOwneredObjectList owning(nullptr, true);
        auto* a = new TCounted(&freed);
        auto* b = new TCounted(&freed);
        auto* c = new TCounted(&freed);
        EXPECT_EQ(owning.Add(a), 0);
        EXPECT_EQ(owning.Add(b), 1);
        owning.Insert(0, c);
        EXPECT_EQ(owning.IndexOf(a), 1);
        EXPECT_EQ(owning.Remove(a), 1);
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(owning.Remove(a), -1);
        owning.SetItem(0, new TCounted(&freed)); // replaces c
        EXPECT_EQ(freed, 2);
        owning.Delete(1); // b
        EXPECT_EQ(freed, 3);
        EXPECT_THROW(owning.Delete(5), ArgumentException);
    }
    EXPECT_EQ(freed, 4);

    TCounted x(&freed), y(&freed);
    {
        TOwneredObjectList borrowing(nullptr, false);
        borrowing.Add(&x);
        borrowing.Add(&y);
        borrowing.Clear();
        borrowing.Add(&x);
        EXPECT_TRUE(borrowing.Contains(&x));
        EXPECT_FALSE(borrowing.Contains(&y));
        IEnumerator* e = borrowing.GetEnumerator();
        e->Reset();
        ASSERT_TRUE(e->MoveNext());
        EXPECT_EQ(e->Current(), &x);
        EXPECT_FALSE(e->MoveNext());
    }
    EXPECT_EQ(freed, 4);
}

TEST(OwneredObjectList, RefusedObjectRaisesAndLeavesListUnchanged) {
    struct TRefusing : TOwneredObjectList {
        TRefusing() : TOwneredObjectList(nullptr, true) {}
        bool CanAdd(TObject*) override { return false; }
    } list;
    TObject o;
    try {
        list.Add(&o);
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Объект не может быть добавлен в список."));
    }
    EXPECT_THROW(list.Insert(0, &o), ArgumentException);
    EXPECT_EQ(list.Count(), 0);
}

TEST(WideStringReader, ReadsBlocksThenZero) {
    TWideStringReader r(QStringLiteral("0123456789"));
    char16_t buf[1024];
    EXPECT_EQ(r.Read(buf, 0, 1024), 10);
    EXPECT_EQ(QString(reinterpret_cast<QChar*>(buf), 10), "0123456789");
    EXPECT_EQ(r.Read(buf, 0, 1024), 0);
    EXPECT_EQ(r.Read(), -1);

    TWideStringReader r2(QStringLiteral("abcdef"));
    EXPECT_EQ(r2.Peek(), 'a');
    EXPECT_EQ(r2.Read(), 'a');
    EXPECT_EQ(r2.Read(buf, 2, 2), 2); // skips b and c
    EXPECT_EQ(buf[0], u'd');
    EXPECT_EQ(r2.ReadToEnd(), "f");

    TWideStringReader empty{QString()};
    EXPECT_EQ(empty.ReadBlock(buf, 0, 4), 0);
}

TEST(TextHelpers, LettersCaseAndArrays) {
    // Letters by Unicode category, one code unit at a time.
    for (char16_t c : {u'a', u'Z', u'é', u'ж', u'Ω', u'中', u'ª'})
        EXPECT_TRUE(IsWideLetter(c)) << int(c);
    for (char16_t c : {u'1', u'_', u'\'', u'-', u' ', char16_t(0xD835), char16_t(0xDC00), u'\u0301'})
        EXPECT_FALSE(IsWideLetter(c)) << int(c);
    EXPECT_EQ(WideLowerChar(u'Ж'), u'ж');
    EXPECT_EQ(WideLowerChar(u'İ'), u'i');
    EXPECT_EQ(WideLowerChar(u'1'), u'1');
    const auto chars = WideStrToCharArray(QStringLiteral("hello"));
    EXPECT_EQ(chars.size(), 5u);
    EXPECT_EQ(CharArrayToWideStr(chars, 1, 3), "ell");
    EXPECT_EQ(CharArrayToWideStr(chars, 1, 0), "");
    EXPECT_LT(WideCompare("a", "b"), 0);
    EXPECT_EQ(WideCompare("same", "same"), 0);
    EXPECT_NE(WideCompare("a", "A"), 0);
    EXPECT_EQ(IfThenWide(true, "y", "n"), "y");
}
