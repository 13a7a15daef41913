#include "common/bookmarks/chrome_bookmarks_store.h"
#include "common/bookmarks/exchange_services.h"
#include "support/bookmark_test_util.h"
#include "support/program_processes.h"
#include "support/temp_home.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace bmtest;
using nlohmann::json;

namespace {
class ChromeStoreTest : public ::testing::Test {
protected:
    QString profileFile(const char* browser) const {
        return home.path() + "/.config/" + browser + "/Default/Bookmarks";
    }
    QString installFixture(const char* browser = "chromium") {
        const QString file = profileFile(browser);
        WriteBytes(file, ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/chromium_Bookmarks"));
        return file;
    }
    static json parse(const QByteArray& b) { return json::parse(b.toStdString()); }
    static QStringList names(const json& folder) {
        QStringList r;
        for (const json& c : folder["children"])
            r << QString::fromStdString(c["name"].get<std::string>());
        return r;
    }
    TempHome home;
    LogCapture log;
};
} // namespace

TEST_F(ChromeStoreTest, LoadsWhatChromiumWrote) {
    const QString file = installFixture();
    TChromeBookmarkTree tree;
    EXPECT_EQ(tree.GetLoadPath(), file);
    std::vector<int> progress;
    ASSERT_TRUE(tree.Load([&](int p, const QString&, bool&) { progress.push_back(p); }));
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
    // The bar first, the mobile root as a folder, then the other folder's contents at the top level
    // in reverse order.
    EXPECT_EQ(
        Dump(tree.RootItem(), true),
        QStringLiteral("R(FBookmarks bar*(BDebian<https://www.debian.org/>,BНовости<https://example.org/"
                       "%D0%BD%D0%BE%D0%B2%D0%BE%D1%81%D1%82%D0%B8>,FWork(B日本語のページ<https://example.jp/"
                       "%E3%83%9A%E3%83%BC%E3%82%B8>,BQ&A: a/b \"quoted\"<https://example.com/q?a=1&b=2>)),"
                       "FMobile bookmarks(BPhone bookmark<https://m.example.com/>),"
                       "FEmpty folder,BEmoji \U0001F600<https://example.com/emoji>)"));
}

TEST_F(ChromeStoreTest, UnchangedRoundTripKeepsEverythingChromeWrote) {
    const QString file = installFixture();
    const json original = parse(ReadBytes(file));
    TChromeBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    ASSERT_TRUE(tree.Save());
    EXPECT_EQ(Dump(tree.RootItem()),
              "R(FBookmarks bar*(BDebian,BНовости,FWork(B日本語のページ,BQ&A: a/b \"quoted\")),"
              "FMobile bookmarks(BPhone bookmark),FEmpty folder,BEmoji 😀)");
    json written = parse(ReadBytes(file));
    EXPECT_FALSE(written.contains("checksum"));
    json expected = original;
    expected.erase("checksum");
    EXPECT_EQ(written, expected); // ids, guids, dates, the synced root: all kept, order too
    TChromeBookmarkTree back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(Dump(back.RootItem(), true), Dump(tree.RootItem(), true));
}

TEST_F(ChromeStoreTest, MergedChangesAreWrittenIntoTheRightFolders) {
    const QString file = installFixture("google-chrome");
    TChromeBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkTree other;
    TBookmarkItem* bar = F(other.RootItem(), "Toolbar", ftBookmarkBar);
    B(bar, "Debian", "https://www.debian.org/");
    S(bar);
    B(bar, QStringLiteral("Ελληνικά"), "https://example.gr/");
    B(other.RootItem(), "Loose", "https://loose.example/");
    tree.AddTree(&other);
    tree.RootItem()->GetItem(0)->GetItem(0)->SetStatus(bsDeleted);            // "Debian" goes
    tree.RootItem()->GetItem(0)->GetItem(2)->SetStatusRecursively(bsDeleted); // "Work" goes
    ASSERT_TRUE(tree.Save());
    json doc = parse(ReadBytes(file));
    EXPECT_EQ(names(doc["roots"]["bookmark_bar"]),
              (QStringList{QStringLiteral("Новости"), QStringLiteral("Ελληνικά")}));
    // The loaded other folder's items keep their order, the new top-level item comes first.
    EXPECT_EQ(names(doc["roots"]["other"]),
              (QStringList{"Loose", QStringLiteral("Emoji 😀"), "Empty folder"}));
    EXPECT_EQ(names(doc["roots"]["synced"]), QStringList{"Phone bookmark"});
    EXPECT_FALSE(doc["roots"].contains(""));
    const json& added = doc["roots"]["bookmark_bar"]["children"][1];
    EXPECT_EQ(added["type"], "url");
    EXPECT_FALSE(added.contains("id"));
    // New nodes carry the time they were made and the folders whose children changed the time of
    // that change, in Chrome's clock (microseconds since 1601), within a minute of now.
    const qint64 now = (QDateTime::currentMSecsSinceEpoch() + 11644473600000LL) * 1000;
    auto nearNow = [&](const json& v) {
        return v.is_string() && std::llabs(std::stoll(v.get<std::string>()) - now) < 60LL * 1000 * 1000;
    };
    EXPECT_TRUE(nearNow(added["date_added"])) << added.dump();
    EXPECT_TRUE(nearNow(doc["roots"]["bookmark_bar"]["date_modified"]));
    EXPECT_TRUE(nearNow(doc["roots"]["other"]["date_modified"]));
    // An untouched folder keeps the time Chromium gave it.
    const json original = parse(ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/chromium_Bookmarks"));
    EXPECT_EQ(doc["roots"]["synced"]["date_modified"], original["roots"]["synced"]["date_modified"]);
}

TEST_F(ChromeStoreTest, ExportIntoAProfileWithoutRootsWritesTheThreeRoots) {
    const QString file = profileFile("chromium");
    WriteBytes(file, R"({"roots":{},"version":1})");
    TChromeBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    EXPECT_EQ(tree.RootItem()->Count(), 0);
    B(tree.RootItem(), "A", "http://a/");
    B(F(tree.RootItem(), "Folder"), "B", "http://b/");
    S(tree.RootItem());
    tree.RootItem()->SetStatusRecursively(bsAdded);
    ASSERT_TRUE(tree.Save());
    json doc = parse(ReadBytes(file));
    EXPECT_EQ(names(doc["roots"]["other"]), (QStringList{"A", "Folder"}));
    EXPECT_TRUE(doc["roots"]["bookmark_bar"]["children"].empty());
    EXPECT_TRUE(doc["roots"]["synced"]["children"].empty());
    EXPECT_FALSE(doc["roots"].contains(""));
    EXPECT_EQ(doc["version"], 1);
}

// Chromium holds its user-data folder (the parent of the profile folder) by the link
// "SingletonLock" -> "<host>-<pid>". Only such a link naming this machine and a live Chrome or
// Chromium of this user blocks saving. The link stays behind when the browser is killed or the
// power fails, and its id may then name another program or another user's process: those hold
// nothing, nor does a process that merely bears the browser's name.
TEST_F(ChromeStoreTest, OnlyABrowserOfThisUserHoldingTheUserDataFolderBlocksSaving) {
    const QString file = installFixture();
    const QString userData = home.path() + "/.config/chromium";
    const QString lock = userData + "/SingletonLock";
    char hostName[256] = {};
    ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
    const QString host = QString::fromLocal8Bit(hostName);
    // Copies of sleep: Debian's Chromium (its program is /usr/lib/chromium/chromium, which the
    // script /usr/bin/chromium runs), Google Chrome's program, and a program of another name.
    const proctest::TProgramFolder programs;
    const QString chromium = programs.Copy("lib/chromium/chromium");
    const QString chrome = programs.Copy("google/chrome/chrome");
    const QString other = programs.Copy("bin/sleep");
    const QString namedChromium = programs.Link("bin/chromium"); // a sleep that bears the name
    ASSERT_FALSE(chromium.isEmpty() || chrome.isEmpty() || other.isEmpty() || namedChromium.isEmpty());
    const QString otherUser = proctest::OtherUserMissing();
    struct TCase {
        const char* Name;
        QString Program; // of the process the link names; empty: the id of a process that has ended
        bool OtherUser;
        bool OtherHost;
        bool Busy;
    };
    const TCase cases[] = {
        {"a live Chromium of this user", chromium, false, false, true},
        {"a live Google Chrome of this user", chrome, false, false, true},
        {"a live process of another program", other, false, false, false},
        {"a process that bears the name but runs another program", namedChromium, false, false, false},
        {"a Chromium of another user", chromium, true, false, false},
        {"a process that has ended", QString(), false, false, false},
        {"a Chromium of this user, but the link names another machine", chromium, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (proctest::NotTried(c.Name, c.OtherUser, otherUser))
            continue;
        const proctest::TLockHolder holder(c.Program, c.OtherUser);
        const qint64 pid = holder.Pid();
        ASSERT_NE(pid, 0);
        installFixture();
        QFile::remove(lock);
        ASSERT_TRUE(QFile::link(
            (c.OtherHost ? QString("other-host.example") : host) + "-" + QString::number(pid), lock));
        const QByteArray before = ReadBytes(file);
        TChromeBookmarkTree tree;
        ASSERT_TRUE(tree.Load());
        EXPECT_EQ(tree.UserDataFolder(), userData);
        EXPECT_EQ(TChromeBookmarkTree::UserDataLockHolder(userData), c.Busy ? pid : 0);
        EXPECT_EQ(tree.CanSave(), !c.Busy);
        EXPECT_EQ(tree.GetProcessThatLocksSaving(), c.Busy ? pid : 0);
        B(tree.RootItem(), "Added", "http://added.example/")->SetStatus(bsAdded);
        EXPECT_EQ(tree.Save(), !c.Busy);
        if (c.Busy) {
            EXPECT_EQ(ReadBytes(file), before);
            // The message names the holder: its program and its process id.
            const QString holder =
                QFileInfo(c.Program).fileName() + " (process " + QString::number(pid) + ")";
            EXPECT_TRUE(log.ErrorText().contains(holder)) << log.ErrorText().toStdString();
        } else {
            EXPECT_TRUE(ReadBytes(file).contains("http://added.example/"));
        }
    }
    // Without a link nothing blocks, while a Chromium of this user runs.
    proctest::TSleeper running(chromium);
    ASSERT_NE(running.Pid(), 0);
    installFixture();
    QFile::remove(lock);
    TChromeBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    EXPECT_TRUE(tree.CanSave());
    B(tree.RootItem(), "Added", "http://added.example/")->SetStatus(bsAdded);
    EXPECT_TRUE(tree.Save());
}

TEST_F(ChromeStoreTest, OtherBookmarksLoadLastFirstAndANodeWithoutTypeIsAnAddress) {
    const QString file = profileFile("chromium");
    WriteBytes(file, R"({"roots":{"bookmark_bar":{"type":"folder","name":"Bar","children":[
        {"type":"url","name":"1","url":"u1"},{"type":"url","name":"2","url":"u2"},{"name":"3","url":"u3"}]},
        "other":{"type":"folder","name":"Other","children":[{"type":"url","name":"o1","url":"x"},
        {"type":"url","name":"o2","url":"y"}]}},"version":1})");
    TChromeBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    EXPECT_EQ(Dump(tree.RootItem()), "R(FBar*(B1,B2,B3),Bo2,Bo1)");
    ASSERT_TRUE(tree.Save());
    json doc = parse(ReadBytes(file));
    EXPECT_EQ(names(doc["roots"]["other"]), (QStringList{"o1", "o2"}));
    EXPECT_EQ(doc["roots"]["bookmark_bar"]["children"][2]["type"], "url");
}

TEST_F(ChromeStoreTest, CorruptFilesFailAndStayAsTheyAre) {
    const QString file = profileFile("chromium");
    // Not JSON, JSON of another shape, roots that are no objects.
    for (const QByteArray& bad :
         {QByteArray("{\"roots\": {\"bookmark_bar\": "), QByteArray("\x00\x01\xFF garbage", 12),
          QByteArray("[1, 2, 3]"), QByteArray("{\"roots\": [], \"version\": 1}"),
          QByteArray("{\"version\": 1}"),
          QByteArray("{\"roots\": {\"bookmark_bar\": \"x\", \"other\": {\"type\": \"folder\"}}}")}) {
        WriteBytes(file, bad);
        TChromeBookmarkTree tree;
        EXPECT_FALSE(tree.Load());
        EXPECT_EQ(tree.RootItem()->Count(), 0);
        B(tree.RootItem(), "X", "http://x/")->SetStatus(bsAdded);
        EXPECT_FALSE(tree.Save());
        EXPECT_EQ(ReadBytes(file), bad);
    }
    WriteBytes(file, QByteArray());
    {
        TChromeBookmarkTree empty;
        EXPECT_FALSE(empty.Load());
    }
    EXPECT_TRUE(log.ErrorText().contains("not a JSON document"));
    EXPECT_TRUE(log.ErrorText().contains("no \"roots\" object"));
    EXPECT_TRUE(log.ErrorText().contains("is empty"));
    // No file at all.
    QFile::remove(file);
    TChromeBookmarkTree tree;
    EXPECT_FALSE(tree.Load());
    EXPECT_FALSE(tree.Save());
}

TEST_F(ChromeStoreTest, ARenameAndAMoveKeepTheNodeAndTheMobileRootStaysItself) {
    const QString file = installFixture();
    const json original = parse(ReadBytes(file));
    TChromeBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkItem* root = tree.RootItem();
    TBookmarkItem* bar = root->GetItem(0);
    TBookmarkItem* mobile = root->GetItem(1);
    ASSERT_EQ(mobile->Title(), "Mobile bookmarks");
    // "Debian" is renamed in place; "Emoji" moves from the other folder into "Work"; a new bookmark
    // goes into the mobile root.
    bar->GetItem(0)->SetTitle("Debian project");
    bar->GetItem(0)->SetStatus(bsChanged);
    TBookmarkItem* emoji = root->GetItem(3);
    ASSERT_EQ(emoji->Title(), QStringLiteral("Emoji 😀"));
    bar->GetItem(2)->Add(emoji);
    emoji->SetStatus(bsChanged);
    B(mobile, "Phone two", "https://m2.example.com/")->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save());

    const json doc = parse(ReadBytes(file));
    const json& oldBar = original["roots"]["bookmark_bar"];
    json expectedDebian = oldBar["children"][0];
    expectedDebian["name"] = "Debian project";
    EXPECT_EQ(doc["roots"]["bookmark_bar"]["children"][0], expectedDebian); // id, guid, dates, place
    json expectedEmoji = original["roots"]["other"]["children"][0];
    const json& work = doc["roots"]["bookmark_bar"]["children"][2];
    ASSERT_EQ(work["name"], "Work");
    EXPECT_EQ(work["children"].back(), expectedEmoji);
    EXPECT_EQ(names(doc["roots"]["other"]), QStringList{"Empty folder"});
    EXPECT_EQ(names(doc["roots"]["synced"]), (QStringList{"Phone bookmark", "Phone two"}));
    EXPECT_EQ(doc["roots"]["synced"]["id"], original["roots"]["synced"]["id"]);
    EXPECT_EQ(doc["roots"]["synced"]["name"], "Mobile bookmarks");

    // A deleted mobile folder empties the root; the root itself stays.
    TChromeBookmarkTree again;
    ASSERT_TRUE(again.Load());
    again.RootItem()->GetItem(1)->SetStatusRecursively(bsDeleted);
    ASSERT_TRUE(again.Save());
    const json emptied = parse(ReadBytes(file));
    EXPECT_TRUE(emptied["roots"]["synced"]["children"].empty());
    EXPECT_EQ(emptied["roots"]["synced"]["guid"], original["roots"]["synced"]["guid"]);
}

TEST_F(ChromeStoreTest, NestingDeeperThanTheStoreKeepsIsNeitherReadNorWritten) {
    auto nested = [](int levels) {
        std::string node = R"({"type":"url","name":"Deep","url":"http://deep/"})";
        for (int i = 0; i < levels; ++i)
            node = R"({"type":"folder","name":"Level","children":[)" + node + "]}";
        return QByteArray::fromStdString(
            R"({"roots":{"bookmark_bar":)" + node +
            R"(,"other":{"type":"folder","name":"Other","children":[]}},"version":1})");
    };
    const QString file = profileFile("chromium");
    // The bar is the first level.
    WriteBytes(file, nested(TChromeBookmarkTree::MaxFolderDepth + 1));
    TChromeBookmarkTree tree;
    EXPECT_FALSE(tree.Load());
    EXPECT_EQ(tree.RootItem()->Count(), 0);
    EXPECT_TRUE(log.ErrorText().contains("nested deeper than 200 levels")) << log.ErrorText().toStdString();
    WriteBytes(file, nested(TChromeBookmarkTree::MaxFolderDepth));
    ASSERT_TRUE(tree.Load());
    TBookmarkItem* item = tree.RootItem();
    int levels = 0;
    while (item->Count() > 0 && item->GetItem(0)->Kind() == bkFolder) {
        item = item->GetItem(0);
        ++levels;
    }
    EXPECT_EQ(levels, TChromeBookmarkTree::MaxFolderDepth);
    EXPECT_EQ(item->GetItem(0)->Title(), "Deep");
    // Nor is such nesting written: the file stays as it was.
    F(item, "One more")->SetStatus(bsAdded);
    const QByteArray before = ReadBytes(file);
    EXPECT_FALSE(tree.Save());
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_TRUE(log.ErrorText().contains("nothing was saved"));
}
