#include "common/bookmarks/bookmark_snapshot.h"
#include "support/bookmark_test_util.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace bmtest;

namespace {
QByteArray int32le(int32_t v) {
    char b[4];
    qToLittleEndian<int32_t>(v, b);
    return QByteArray(b, 4);
}
// A record with no title or URL and the given child count.
QByteArray record(uint8_t kind, int32_t children) {
    return QByteArray(1, char(kind)) + int32le(0) + int32le(0) + QByteArray(16, '\0') + QByteArray(1, '\0') +
           int32le(children);
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { TBookmarkTree::SetFileRetryPolicy(3, 1); }
    void TearDown() override { TBookmarkTree::SetFileRetryPolicy(200, 100); }
    QString path(const char* name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    LogCapture log;
};
} // namespace

TEST_F(SnapshotTest, GoldenEmptyRoot) {
    TBookmarkTree tree("R");
    tree.RootItem()->SetID(TGUID::Null());
    QByteArray s;
    tree.SaveToStream(s);
    const QByteArray golden = QByteArray::fromHex("01"
                                                  "01000000"
                                                  "5200"
                                                  "00000000"
                                                  "00000000000000000000000000000000"
                                                  "00"
                                                  "00000000");
    EXPECT_EQ(s, golden);
    EXPECT_EQ(s.size(), 32);
    EXPECT_EQ(tree.RootItem()->GetStreamSize(), 32);

    TBookmarkTree back("other");
    back.LoadFromStream(golden);
    EXPECT_EQ(back.RootItem()->Title(), "R");
    EXPECT_EQ(back.RootItem()->Kind(), bkRoot);
    EXPECT_TRUE(back.RootItem()->ID().IsNull());
}

TEST_F(SnapshotTest, RoundTripKeepsEverythingStoredAndIsByteIdentical) {
    TBookmarkTree tree("Root");
    TBookmarkItem* bar = F(tree.RootItem(), QStringLiteral("Панель закладок"), ftBookmarkBar);
    B(bar, QStringLiteral("日本語 \U0001F600"), QStringLiteral("https://example.jp/ページ"));
    S(bar);
    TBookmarkItem* other = F(tree.RootItem(), "", ftOther);
    B(other, "", "");
    B(tree.RootItem(), "Q&A: a/b", "http://x/")->SetStatus(bsAdded); // status is not stored
    QByteArray s;
    tree.SaveToStream(s);
    EXPECT_EQ(s.size(), tree.RootItem()->GetStreamSize());
    // The emoji counts as two code units.
    EXPECT_NE(s.indexOf(QByteArray::fromHex("3dd800de")), -1);

    ASSERT_TRUE(tree.SaveToFile(path("a.sbt")));
    TBookmarkTree back("x");
    ASSERT_TRUE(back.LoadFromFile(path("a.sbt")));
    EXPECT_EQ(Dump(back.RootItem(), true),
              QStringLiteral("RRoot(FПанель закладок*(B日本語 \U0001F600<https://"
                             "example.jp/ページ>,S),F^(B),BQ&A: a/b<http://x/>)"));
    EXPECT_EQ(back.RootItem()->GetItem(0)->GetItem(0)->ID(), bar->GetItem(0)->ID());
    EXPECT_EQ(back.RootItem()->GetItem(2)->NormalizedTitle(), "Q&A ab");
    QByteArray again;
    back.SaveToStream(again);
    EXPECT_EQ(again, s);
}

TEST_F(SnapshotTest, EmptyFileLeavesTheRootAsItWas) {
    ASSERT_TRUE(WriteBytes(path("empty.sbt"), QByteArray()));
    TBookmarkTree tree("Old");
    B(tree.RootItem(), "A", "u");
    EXPECT_TRUE(tree.LoadFromFile(path("empty.sbt")));
    EXPECT_EQ(Dump(tree.RootItem()), "ROld");
}

TEST_F(SnapshotTest, MissingFileIsReportedAtOnce) {
    TBookmarkTree::SetFileRetryPolicy(200, 100);
    TBookmarkTree tree("R");
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(tree.LoadFromFile(path("none.sbt")));
    EXPECT_FALSE(tree.LoadFromFile(dir.path())); // a folder is no snapshot either
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(log.ErrorText().contains("TBookmarkTree.LoadFromFile"));
}

TEST_F(SnapshotTest, FailedSaveIsReportedAndLogged) {
    TBookmarkTree tree("R");
    EXPECT_FALSE(tree.SaveToFile(path("no/such/folder/a.sbt")));
    EXPECT_TRUE(log.ErrorText().contains("TBookmarkTree.SaveToFile"));
}

TEST_F(SnapshotTest, CorruptSnapshotsFailCleanlyAndLeaveTheFileAlone) {
    TBookmarkTree good("R");
    B(F(good.RootItem(), "F"), "Title", "http://u/");
    QByteArray valid;
    good.SaveToStream(valid);

    QByteArray hugeTitle = valid;
    qToLittleEndian<int32_t>(0x7FFFFFFF, hugeTitle.data() + 1);
    QByteArray negativeUrl = valid;
    qToLittleEndian<int32_t>(-5, negativeUrl.data() + 1 + 4 + 2);
    QByteArray manyChildren = record(bkRoot, 0x10000000);
    QByteArray badKind = valid;
    badKind[0] = char(9);
    QByteArray deep;
    for (int i = 0; i <= MaxSnapshotDepth + 1; ++i)
        deep += record(bkFolder, 1);
    deep += record(bkFolder, 0);

    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"truncated", valid.left(valid.size() - 3)},
        {"cut inside the root", valid.left(10)},
        {"huge title length", hugeTitle},
        {"negative url length", negativeUrl},
        {"more children than bytes", manyChildren},
        {"unknown kind", badKind},
        {"nesting too deep", deep},
        {"garbage", QByteArray(100, '\xFF')},
    };
    for (const auto& [name, bytes] : cases) {
        ASSERT_TRUE(WriteBytes(path("bad.sbt"), bytes));
        TBookmarkTree tree("Keep");
        EXPECT_FALSE(tree.LoadFromFile(path("bad.sbt"))) << name;
        EXPECT_EQ(tree.RootItem()->Count(), 0) << name;
        EXPECT_EQ(ReadBytes(path("bad.sbt")), bytes) << name;
    }
    EXPECT_TRUE(log.ErrorText().contains("TBookmarkItem.LoadFromStream  Title: "));
}

TEST_F(SnapshotTest, StreamErrorNamesTheItemBeingRead) {
    TBookmarkTree good("Root title");
    QByteArray s;
    good.SaveToStream(s);
    TBookmarkTree tree("x");
    try {
        tree.LoadFromStream(s.left(s.size() - 2));
        FAIL() << "no error";
    } catch (const EBookmarkStreamError& e) {
        const QString msg = QString::fromStdString(e.what());
        EXPECT_TRUE(msg.endsWith(" TBookmarkItem.LoadFromStream  Title: x Url: ")) << msg.toStdString();
    }
}

TEST_F(SnapshotTest, LoadFromStreamAppendsToExistingChildren) {
    TBookmarkTree src("S");
    B(src.RootItem(), "New", "n");
    QByteArray s;
    src.SaveToStream(s);
    TBookmarkTree tree("T");
    B(tree.RootItem(), "Old", "o");
    tree.LoadFromStream(s);
    EXPECT_EQ(Dump(tree.RootItem()), "RS(BOld,BNew)");
}
