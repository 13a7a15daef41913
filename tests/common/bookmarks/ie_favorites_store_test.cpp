#include "common/bookmarks/ie_favorites_store.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <map>

using namespace bmtest;

namespace {
class IEStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        favorites = GetSpecialFolderPath(CSIDL_FAVORITES);
        ASSERT_TRUE(CopyTree(QUARN_FIXTURES_DIR "/bookmarks/ie_favorites", favorites));
    }
    TempHome home;
    LogCapture log;
    QString favorites;
};
} // namespace

TEST(IEFavorites, NumberSuffixAndSavedTitles) {
    EXPECT_EQ(RemoveNumberSuffix("Google(2)"), "Google");
    EXPECT_EQ(RemoveNumberSuffix("Page (3)"), "Page ");
    EXPECT_EQ(RemoveNumberSuffix("Name(x)"), "Name(x)");
    EXPECT_EQ(RemoveNumberSuffix("Name()"), "Name()");
    TIEBookmarkTree tree;
    TBookmarkItem* root = tree.RootItem();
    const std::vector<std::pair<QString, QString>> cases = {
        {"Q&A: a/b", "Q&A ab"},
        {"Say \"hi\" now", "Say hi now"},
        {"..", "_.."},
        {".", "_."},
        {"///", "_"},
        {"News", "News"},
        {"News", "News(1)"},
        {"news", "news(2)"},
        {"Google(2)", "Google(2)"},
        {"Google", "Google"},
        {"Google", "Google(1)"},
    };
    for (const auto& [title, saved] : cases)
        EXPECT_EQ(TBookmarkItem::Create<TIEBookmarkItem>(root, bkBookmark, title, "u")->SavedTitle(), saved)
            << title.toStdString();
    EXPECT_EQ(root->GetItem(8)->Title(), "Google");
}

TEST_F(IEStoreTest, LoadsTheFolderTree) {
    TIEBookmarkTree tree;
    std::vector<int> progress;
    ASSERT_TRUE(tree.Load([&](int p, const QString&, bool&) { progress.push_back(p); }));
    EXPECT_EQ(tree.DefBookmarkBarName(), "Links");
    EXPECT_EQ(
        Dump(tree.RootItem(), true),
        QStringLiteral("R(BA<http://a.example/>,BA<http://a.example/>,FLinks*(BBar<http://links.example/>),"
                       "FРабота(BЗадача<http://work.example/%D0%B0>,FInner(BDeep<http://deep.example/>)))"));
    // "A(1).url" lists first: both are titled "A", each keeps its own file name.
    EXPECT_EQ(tree.RootItem()->GetItem(0)->SavedTitle(), "A(1)");
    EXPECT_EQ(tree.RootItem()->GetItem(1)->SavedTitle(), "A");
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(CountUrlFiles(favorites), 9); // six shortcuts and three folders
}

TEST_F(IEStoreTest, MergedTreeIsWrittenBackWithoutTouchingOtherFiles) {
    const QStringList before = TreeListing(favorites);
    TIEBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkTree other;
    TBookmarkItem* bar = F(other.RootItem(), "Bookmarks Toolbar", ftBookmarkBar);
    B(bar, "Bar", "http://links.example/");
    B(bar, "Q&A: a/b \"x\"", "http://qa.example/");
    B(other.RootItem(), "A", "http://a.example/");
    B(other.RootItem(), "A", "http://a.example/");
    B(other.RootItem(), "A", "http://a.example/");
    TBookmarkItem* folder = F(other.RootItem(), QStringLiteral("日本"));
    B(folder, "..", "http://dots.example/");
    F(folder, "");
    tree.AddTree(&other);
    ASSERT_TRUE(tree.Save());
    QStringList expected = before;
    expected << "A(2).url=[DEFAULT]\r\nBASEURL=http://a.example/\r\n\r\n[InternetShortcut]\r\nURL=http://"
                "a.example/\r\n"
             << "Links/Q&A ab "
                "x.url=[DEFAULT]\r\nBASEURL=http://qa.example/\r\n\r\n[InternetShortcut]\r\nURL=http://"
                "qa.example/\r\n"
             << QStringLiteral(
                    "日本/_...url=[DEFAULT]\r\nBASEURL=http://dots.example/\r\n\r\n[InternetShortcut]\r\nURL="
                    "http://dots.example/\r\n");
    expected.sort();
    EXPECT_EQ(TreeListing(favorites), expected);
    EXPECT_TRUE(QDir(favorites + QStringLiteral("/日本/_")).exists());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(favorites).absolutePath() + "/dots.url"));

    TIEBookmarkTree back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(Dump(back.RootItem()),
              QStringLiteral("R(BA,BA,BA,FLinks*(BBar,BQ&A ab x),FРабота(BЗадача,FInner(BDeep)),"
                             "F日本(B_..,F_))"));
}

TEST_F(IEStoreTest, DeletionGoesToTheTrashAndStaysInsideTheFolder) {
    const QString outside = QFileInfo(favorites).absolutePath() + "/Keep.url";
    WriteBytes(outside, "[InternetShortcut]\r\nURL=http://keep/\r\n");
    TIEBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    tree.RootItem()->GetItem(3)->SetStatusRecursively(bsDeleted); // "Работа"
    tree.RootItem()->GetItem(0)->SetStatus(bsDeleted);            // "A(1).url"
    // Items whose titles try to name the parent folder or the folder itself.
    TBookmarkItem* up = B(tree.RootItem(), "..", "http://up/");
    up->SetStatus(bsDeleted);
    TBookmarkItem* self = F(tree.RootItem(), "");
    self->SetStatus(bsDeleted);
    TBookmarkItem* keep = B(tree.RootItem(), "../Keep", "http://keep/");
    keep->SetStatus(bsDeleted);
    ASSERT_TRUE(tree.Save());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo(favorites).isDir());
    EXPECT_EQ(TreeListing(favorites).size(), 5);
    EXPECT_FALSE(QFileInfo::exists(favorites + "/A(1).url"));
    EXPECT_FALSE(QFileInfo::exists(favorites + QStringLiteral("/Работа")));
    const QString trash = XdgDataHome() + "/Trash/files";
    EXPECT_TRUE(QFileInfo::exists(trash + "/A(1).url"));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/Работа/Inner/Deep(3).url")));
}

TEST_F(IEStoreTest, LinksFolderNameFromTheRegistryAndWriteFailures) {
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("Software\\Microsoft\\Internet Explorer\\Toolbar", true));
        reg.WriteString("LinksFolderName", "links");
    }
    TIEBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    EXPECT_EQ(Dump(tree.RootItem()).count("*"), 1); // "Links" matches "links" ignoring case
    // A bookmark that cannot be written (its folder is a file) makes Save fail.
    WriteBytes(favorites + "/Blocked", "a file");
    TBookmarkItem* f = F(tree.RootItem(), "Blocked");
    B(f, "X", "http://x/")->SetStatus(bsAdded);
    EXPECT_FALSE(tree.Save());
    EXPECT_TRUE(log.ErrorText().contains("TIEBookmarkTree.Save"));
}

TEST(IEFavoritesNoFolder, MissingFolderFailsAndEmptyFolderLoads) {
    TempHome home;
    TIEBookmarkTree tree;
    EXPECT_FALSE(tree.Load());
    EXPECT_FALSE(tree.Save());
    QDir().mkpath(GetSpecialFolderPath(CSIDL_FAVORITES));
    std::vector<int> progress;
    EXPECT_TRUE(tree.Load([&](int p, const QString&, bool&) { progress.push_back(p); }));
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
    EXPECT_EQ(tree.RootItem()->Count(), 0);
}

namespace {
class IESharedNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        favorites = GetSpecialFolderPath(CSIDL_FAVORITES);
        ASSERT_TRUE(CopyTree(QUARN_FIXTURES_DIR "/bookmarks/ie_favorites_shared_names", favorites));
    }
    // Every file below the favorites folder with its bytes.
    std::map<QString, QByteArray> contents() const {
        std::map<QString, QByteArray> all;
        QDirIterator it(favorites, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            all[QDir(favorites).relativeFilePath(path)] = ReadBytes(path);
        }
        return all;
    }
    TempHome home;
    LogCapture log;
    QString favorites;
};
} // namespace

TEST_F(IESharedNamesTest, UnchangedSaveAndRenameKeepEveryFileAsItWas) {
    const auto before = contents();
    {
        TIEBookmarkTree tree;
        ASSERT_TRUE(tree.Load());
        EXPECT_EQ(Dump(tree.RootItem()), "R(BNews,FNews(BInside),FNews(BOther))");
        ASSERT_TRUE(tree.Save());
        EXPECT_EQ(contents(), before);
        ASSERT_EQ(before.size(), 3u);
    }
    // A rename (the old favorite deleted, the new one added with the same address) moves the file:
    // its icon and other sections stay.
    TIEBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    tree.RootItem()->GetItem(0)->SetStatus(bsDeleted);
    B(tree.RootItem(), "Daily news", "https://news.example/")->SetStatus(bsAdded);
    tree.RootItem()->GetItem(2)->SetStatusRecursively(bsDeleted); // the folder "News(1)" ...
    TBookmarkItem* renamed = F(tree.RootItem(), "Elsewhere");     // ... renamed
    B(renamed, "Other", "https://other.example/");
    renamed->SetStatusRecursively(bsAdded);
    ASSERT_TRUE(tree.Save());
    auto after = contents();
    EXPECT_EQ(after["Daily news.url"], before.at("News.url"));
    EXPECT_EQ(after["Elsewhere/Other.url"], before.at("News(1)/Other.url"));
    EXPECT_EQ(after.count("News.url"), 0u);
    EXPECT_FALSE(QFileInfo::exists(favorites + "/News(1)"));
    EXPECT_EQ(after["News/Inside.url"], before.at("News/Inside.url"));
}

TEST_F(IESharedNamesTest, AFolderAndAFavoriteOfOneNameAreSeparate) {
    TIEBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkItem* file = tree.RootItem()->GetItem(0);
    TBookmarkItem* folder = tree.RootItem()->GetItem(1);
    ASSERT_EQ(folder->Kind(), bkFolder);
    EXPECT_EQ(file->SavedTitle(), "News");
    EXPECT_EQ(folder->SavedTitle(), "News");
    EXPECT_EQ(tree.RootItem()->GetItem(2)->SavedTitle(), "News(1)");
    // Added into the folder "News".
    B(folder, "Added", "https://added.example/")->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save());
    EXPECT_TRUE(QFileInfo(favorites + "/News/Added.url").isFile());
    EXPECT_FALSE(QFileInfo::exists(favorites + "/News(1)/Added.url"));
    // Deleting the folder "News" leaves the favorite "News.url" and the real "News(1)".
    TIEBookmarkTree again;
    ASSERT_TRUE(again.Load());
    again.RootItem()->GetItem(1)->SetStatusRecursively(bsDeleted);
    ASSERT_TRUE(again.Save());
    EXPECT_FALSE(QFileInfo::exists(favorites + "/News"));
    EXPECT_TRUE(QFileInfo(favorites + "/News.url").isFile());
    EXPECT_TRUE(QFileInfo(favorites + "/News(1)/Other.url").isFile());
    // A new folder named like an existing favorite keeps its name; a second one is numbered.
    TIEBookmarkTree third;
    ASSERT_TRUE(third.Load());
    F(third.RootItem(), "News")->SetStatus(bsAdded);
    B(third.RootItem(), "News", "https://second.example/")->SetStatus(bsAdded);
    ASSERT_TRUE(third.Save());
    EXPECT_TRUE(QFileInfo(favorites + "/News").isDir());
    EXPECT_TRUE(QFileInfo(favorites + "/News(1).url").isFile());
    EXPECT_EQ(ReadBytes(favorites + "/News.url"),
              ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/ie_favorites_shared_names/News.url"));
}
