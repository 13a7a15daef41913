#include "common/bookmarks/bookmark_tree.h"
#include "support/bookmark_test_util.h"

#include <gtest/gtest.h>

using namespace bmtest;

TEST(BookmarkItem, StructureNavigationAndOwnership) {
    TBookmarkTree tree("R");
    TBookmarkItem* root = tree.RootItem();
    TBookmarkItem* a = B(root, "A", "http://a/");
    TBookmarkItem* f = F(root, "F");
    TBookmarkItem* c = B(f, "C", "http://c/");
    EXPECT_EQ(root->Root(), nullptr);
    EXPECT_EQ(c->Root(), root);
    EXPECT_EQ(a->Index(), 0);
    EXPECT_EQ(f->Index(), 1);
    EXPECT_EQ(a->Next(), f);
    EXPECT_EQ(a->Previous(), nullptr);
    EXPECT_EQ(f->Next(), nullptr);
    EXPECT_EQ(root->GetItem(2), nullptr);
    EXPECT_EQ(root->GetItem(-1), nullptr);
    EXPECT_TRUE(root->IsChild(c, true));
    EXPECT_FALSE(root->IsChild(c, false));
    EXPECT_TRUE(c->IsParent(root));
    EXPECT_EQ(root->Folder("F"), f);
    EXPECT_EQ(root->Folder("f"), nullptr);

    root->Exchange(0, 5); // out of range: nothing
    EXPECT_EQ(Dump(root), "RR(BA,FF(BC))");
    root->Exchange(0, 1);
    EXPECT_EQ(Dump(root), "RR(FF(BC),BA)");

    c->SetParent(root); // moves
    EXPECT_EQ(Dump(root), "RR(FF,BA,BC)");
    delete a; // detaches itself
    EXPECT_EQ(Dump(root), "RR(FF,BC)");
    root->Delete(0);
    EXPECT_EQ(Dump(root), "RR(BC)");
    TBookmarkItem stranger;
    EXPECT_EQ(root->Remove(&stranger), -1);
}

TEST(BookmarkItem, InsertWithinTheSameParentKeepsEachItemOnce) {
    TBookmarkTree tree("R");
    TBookmarkItem* root = tree.RootItem();
    TBookmarkItem* a = B(root, "A", "u");
    B(root, "B", "u");
    TBookmarkItem* c = B(root, "C", "u");
    root->Insert(0, c);
    EXPECT_EQ(Dump(root), "RR(BC,BA,BB)");
    root->Insert(3, a); // past the end after removal: goes last
    EXPECT_EQ(Dump(root), "RR(BC,BB,BA)");
    root->Add(c);
    EXPECT_EQ(Dump(root), "RR(BB,BA,BC)");
    EXPECT_EQ(root->Count(), 3);
    // An item cannot become a child of its own descendant.
    TBookmarkItem* f = F(root, "F");
    TBookmarkItem* g = F(f, "G");
    g->Add(f);
    EXPECT_EQ(f->Parent(), root);
}

TEST(BookmarkItem, DeleteWithStatusNeverFreesTheRoot) {
    TBookmarkTree tree("R");
    TBookmarkItem* root = tree.RootItem();
    TBookmarkItem* f = F(root, "F");
    B(f, "A", "u")->SetStatus(bsDeleted);
    B(f, "B", "u");
    F(root, "G")->SetStatus(bsDeleted);
    root->SetStatus(bsDeleted);
    root->DeleteWithStatus(bsDeleted);
    EXPECT_EQ(Dump(root), "RR-(FF(BB))");
    root->SetStatusRecursively(bsAdded);
    EXPECT_EQ(root->GetCountWithStatus(StatusBit(bsAdded), true), 2);
    root->DeleteWithStatus(bsAdded);
    EXPECT_EQ(Dump(root), "RR+");
}

TEST(BookmarkItem, TitleNormalizationAndSearches) {
    EXPECT_EQ(NormalizeBookmarkTitle("a/b\\c:d*e?f\"g<h>i|j k"), "abcdefghij k");
    TBookmarkTree tree("R");
    TBookmarkItem* root = tree.RootItem();
    B(root, "Q&A: a/b", "http://X/");
    B(root, "Q&A ab", "http://x/");
    B(root, "q&a ab", "http://x/");
    EXPECT_EQ(root->FindFirstIndexByTitle("q&a: A/B"), 0);
    EXPECT_EQ(root->FindFirstIndexByNormalizedTitle("Q&A:ab"), -1); // the space counts
    EXPECT_EQ(root->FindFirstIndexByNormalizedTitle("Q&A a/b"), 0);
    EXPECT_EQ(root->FindFirstIndexByNormalizedTitleAndUrl("Q&A ab", "http://x/", 1), 1);
    EXPECT_EQ(root->FindFirstIndexByNormalizedTitleAndUrl("Q&A ab", "http://x/", 2), 2);
    EXPECT_EQ(root->FindFirstIndexByNormalizedTitleAndUrl("Q&A ab", "http://x/", 3), -1);
    EXPECT_EQ(root->FindFirstIndexByNormalizedTitleAndUrl("Q&A ab", "http://y/"), -1);
    EXPECT_EQ(root->FindFirstIndexByFolderType(ftBookmarkBar), -1);
}

TEST(BookmarkItem, CopyToIsDeepAndKeepsIdentity) {
    TBookmarkTree src("S"), dst("D");
    TBookmarkItem* f = F(src.RootItem(), "F", ftOther);
    B(f, "A", "http://a/")->SetStatus(bsChanged);
    S(f);
    f->SetHitCount(7);
    TBookmarkItem* copy = dst.RootItem()->CreateSameClass(dst.RootItem());
    f->CopyTo(copy);
    EXPECT_EQ(Dump(dst.RootItem(), true), "RD(FF^(BA<http://a/>~,S))");
    EXPECT_EQ(copy->ID(), f->ID());
    EXPECT_EQ(copy->HitCount(), 7);
    EXPECT_EQ(copy->GetItem(0)->ID(), f->GetItem(0)->ID());
    f->CopyTo(nullptr); // ignored
}

namespace {
struct MergeCase {
    const char* name;
    std::function<void(TBookmarkItem* target, TBookmarkItem* source)> build;
    const char* expected;
};
} // namespace

TEST(BookmarkTree, MergeTable) {
    const std::vector<MergeCase> cases = {
        {"duplicates match distinct targets",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             B(t, "A", "u"), B(t, "A", "u");
             B(s, "A", "u"), B(s, "A", "u");
         },
         "RT(BA,BA)"},
        {"a second duplicate creates one new item",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             B(t, "A", "u");
             B(s, "A", "u"), B(s, "A", "u");
         },
         "RT(BA,BA+)"},
        {"bookmarks bars merge whatever their titles",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             B(F(t, "Links", ftBookmarkBar), "X", "x");
             B(F(s, "Toolbar", ftBookmarkBar), "Y", "y");
         },
         "RT(FLinks*(BX,BY+))"},
        {"a bar folder is never taken by title",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             F(t, "Links", ftBookmarkBar);
             B(F(s, "Links"), "Y", "y");
         },
         "RT(FLinks*,FLinks+(BY+))"},
        {"a source bar without a target bar is added",
         [](TBookmarkItem* t, TBookmarkItem* s) { F(s, "Bar", ftBookmarkBar); }, "RT(FBar*+)"},
        {"titles differing in the nine characters or case match, spaces do not",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             B(t, "a:b", "HTTP://X/"), B(t, "c d", "u");
             B(s, "A?B", "http://x/"), B(s, "cd", "u");
         },
         "RT(Ba:b,Bc d,Bcd+)"},
        {"a deletion spreads to an unchanged target subtree",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             B(F(t, "F"), "A", "u");
             F(s, "F")->SetStatus(bsDeleted);
         },
         "RT(FF-(BA-))"},
        {"added or changed targets keep their status",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             B(t, "A", "u")->SetStatus(bsAdded), B(t, "C", "u")->SetStatus(bsChanged);
             B(s, "A", "u")->SetStatus(bsDeleted), B(s, "C", "u")->SetStatus(bsDeleted);
         },
         "RT(BA+,BC~)"},
        {"an added source revives only the deleted target itself",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             TBookmarkItem* f = F(t, "F");
             B(f, "A", "u");
             f->SetStatusRecursively(bsDeleted);
             F(s, "F")->SetStatus(bsAdded);
         },
         "RT(FF+(BA-))"},
        {"into an empty tree: top separators skipped, inner ones kept, deleted stays deleted",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             S(s);
             TBookmarkItem* f = F(s, "F");
             B(f, "A", "u"), S(f);
             B(s, "D", "u")->SetStatus(bsDeleted);
         },
         "RT(FF+(BA+,S+),BD-)"},
        {"new items go last and existing ones keep their place",
         [](TBookmarkItem* t, TBookmarkItem* s) {
             B(t, "B", "u"), B(t, "A", "u");
             B(s, "C", "u"), B(s, "A", "u"), B(s, "B", "u");
         },
         "RT(BB,BA,BC+)"},
    };
    for (const MergeCase& c : cases) {
        TBookmarkTree target("T"), source("S");
        c.build(target.RootItem(), source.RootItem());
        target.AddTree(&source);
        EXPECT_EQ(Dump(target.RootItem()), c.expected) << c.name;
    }
    TBookmarkTree t("T");
    t.AddTree(nullptr);
    t.CompareWithTree(nullptr);
    EXPECT_EQ(Dump(t.RootItem()), "RT");
}

TEST(BookmarkTree, CompareMarksAddedAndDeletedCopies) {
    TBookmarkTree current("C"), older("O");
    TBookmarkItem* cf = F(current.RootItem(), "F");
    B(cf, "Kept", "k");
    B(cf, "New", "n");
    B(current.RootItem(), "Top", "t");
    S(current.RootItem());
    TBookmarkItem* of = F(older.RootItem(), "F");
    B(of, "Kept", "k");
    B(of, "Gone", "g");
    TBookmarkItem* og = F(older.RootItem(), "OldFolder");
    B(og, "Inner", "i");
    current.CompareWithTree(&older);
    EXPECT_EQ(Dump(current.RootItem()), "RC(FF(BKept,BNew+,BGone-),BTop+,S,FOldFolder-(BInner-))");
    // What the stores do with it: drop the deleted copies.
    current.RootItem()->DeleteWithStatus(bsDeleted);
    EXPECT_EQ(Dump(current.RootItem()), "RC(FF(BKept,BNew+),BTop+,S)");
    EXPECT_EQ(current.RootItem()->GetCountWithStatus(AllBookmarkStatuses, true), 5);
    EXPECT_EQ(current.RootItem()->GetCountWithKind(bkBookmark, true), 3);
}

TEST(BookmarkTree, CompareRevivesADeletedItemAddedInTheOlderTree) {
    TBookmarkTree current("C"), older("O");
    TBookmarkItem* f = F(current.RootItem(), "F");
    B(f, "A", "u");
    f->SetStatusRecursively(bsDeleted);
    F(older.RootItem(), "F")->SetStatus(bsAdded);
    current.CompareWithTree(&older);
    EXPECT_EQ(Dump(current.RootItem()), "RC(FF+(BA+))");
}

TEST(BookmarkTree, ProgressHelperReportsCancel) {
    std::vector<int> seen;
    TProgressHandler h = [&](int p, const QString& text, bool& cancel) {
        seen.push_back(p);
        EXPECT_TRUE(text.isEmpty());
        cancel = p == 100;
    };
    EXPECT_FALSE(CallProgress(h, 0));
    EXPECT_TRUE(CallProgress(h, 100));
    EXPECT_FALSE(CallProgress(TProgressHandler(), 50));
    EXPECT_EQ(seen, (std::vector<int>{0, 100}));
}

TEST(BookmarkMerge, LongTitlesMatchByWhatTheFavoritesKeep) {
    const QString smile = QStringLiteral("\U0001F600");
    const QString base = QString(300, QChar('t'));
    struct Case {
        const char* name;
        QString browser;   // the browser's full title
        QString favorites; // what the favorites hold
        bool match;
    } cases[] = {
        {"cut at 255", base, base.left(255), true},
        {"exactly 255", base.left(255), base.left(255), true},
        {"a pair across the cut is left out whole", base.left(254) + smile + base, base.left(254), true},
        {"refused characters within the cut", "a/b:c?" + base, ("a/b:c?" + base).left(255), true},
        {"the cut differs", base, base.left(254) + "x", false},
        {"a shorter name is no cut", base, base.left(200), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBookmarkTree browser, favorites;
        B(browser.RootItem(), c.browser, "http://long/");
        B(favorites.RootItem(), c.favorites, "http://long/");
        // The favorites taken into the browser: nothing new when they match, and the browser keeps
        // its full title.
        browser.AddTree(&favorites);
        EXPECT_EQ(browser.RootItem()->Count(), c.match ? 1 : 2);
        EXPECT_EQ(browser.RootItem()->GetItem(0)->Title(), c.browser);
        // The browser compared with a last state that holds the favorites' form: no change.
        TBookmarkTree current;
        B(current.RootItem(), c.browser, "http://long/");
        current.CompareWithTree(&favorites);
        EXPECT_EQ(current.RootItem()->GetCountWithStatus(StatusBit(bsAdded) | StatusBit(bsDeleted), true),
                  c.match ? 0 : 2);
    }
}
