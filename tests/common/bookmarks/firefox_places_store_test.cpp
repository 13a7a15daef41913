#include "common/bookmarks/exchange_services.h"
#include "common/bookmarks/firefox_places_store.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace bmtest;

namespace {
// Rows of a query as "col|col|..." texts (NULL as "~").
QStringList sqlRows(const QString& db, const QString& sql) {
    sqlite3* h = nullptr;
    QStringList out;
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList cols;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    cols << (t ? QString::fromUtf8(t) : QString("~"));
                }
                out << cols.join("|");
            }
        } else {
            out << QString("ERROR ") + sqlite3_errmsg(h);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

bool sqlExec(const QString& db, const QByteArray& sql) {
    sqlite3* h = nullptr;
    if (sqlite3_open(QFile::encodeName(db).constData(), &h) != SQLITE_OK)
        return false;
    const bool ok = sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok;
}

class FirefoxStoreTest : public ::testing::Test {
protected:
    // A profile below $XDG_CONFIG_HOME/mozilla/firefox, named by the [Install...] section.
    QString makeCurrentProfile() {
        const QString base = home.path() + "/.config/mozilla/firefox";
        QDir().mkpath(base + "/abcd.default-esr");
        WriteBytes(base + "/profiles.ini", "[Profile1]\nName=other\nIsRelative=1\nPath=nothing\n\n"
                                           "[Install3B6073811A6ABF12]\nDefault=abcd.default-esr\nLocked=1\n");
        const QString places = base + "/abcd.default-esr/places.sqlite";
        QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_esr_places.sqlite", places);
        QFile::setPermissions(places, QFile::ReadOwner | QFile::WriteOwner);
        return places;
    }
    // The hand-made older layout in ~/.mozilla/firefox, found through [Profile0] with an
    // absolute path.
    QString makeOldProfile() {
        const QString profile = home.path() + "/old profile";
        QDir().mkpath(profile);
        WriteBytes(home.path() + "/.mozilla/firefox/profiles.ini",
                   ("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=0\nPath=" +
                    profile + "\n")
                       .toUtf8());
        const QString places = profile + "/places.sqlite";
        EXPECT_TRUE(sqlExec(places, ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/firefox3_places.sql")));
        return places;
    }
    TempHome home;
    LogCapture log;
};
} // namespace

TEST(FirefoxPlaces, UrlHashMatchesFirefox) {
    // Values Firefox itself wrote into the fixture.
    EXPECT_EQ(TFirefoxBookmarkTree::PlacesUrlHash("https://support.mozilla.org/products/firefox"),
              47358327123126LL);
    EXPECT_EQ(TFirefoxBookmarkTree::PlacesUrlHash("https://www.mozilla.org/about/"), 47357608426557LL);
}

TEST_F(FirefoxStoreTest, LoadsAProfileThatFirefoxMade) {
    const QString places = makeCurrentProfile();
    const QByteArray before = ReadBytes(places);
    TFirefoxBookmarkTree tree;
    EXPECT_EQ(tree.GetLoadPath(), places);
    std::vector<int> progress;
    ASSERT_TRUE(tree.Load([&](int p, const QString&, bool&) { progress.push_back(p); }));
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
    EXPECT_EQ(tree.ToolbarID(), 3);
    EXPECT_EQ(tree.MenuID(), 2);
    EXPECT_EQ(Dump(tree.RootItem()),
              "R(Ftoolbar*,FMozilla Firefox(BGet Help,BCustomize Firefox,BGet Involved,BAbout Us))");
    EXPECT_EQ(ReadBytes(places), before);
}

TEST_F(FirefoxStoreTest, RoundTripIntoTheCurrentLayoutKeepsEverything) {
    const QString places = makeCurrentProfile();
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkTree other;
    TBookmarkItem* bar = F(other.RootItem(), "Bookmarks bar", ftBookmarkBar);
    B(bar, QStringLiteral("Новости"), QStringLiteral("https://example.org/новости"));
    TBookmarkItem* work = F(bar, "Work");
    B(work, QStringLiteral("日本語のページ \U0001F600"), "https://example.jp/p?a=1&b=2");
    S(work);
    B(work, "Q&A: a/b \"quoted\"", "https://www.mozilla.org/about/"); // an existing place
    F(work, "Empty");
    B(other.RootItem(), "Top", "http://top.example:8080/x");
    tree.AddTree(&other);
    ASSERT_TRUE(tree.Save());

    TFirefoxBookmarkTree back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(
        Dump(back.RootItem(), true),
        QStringLiteral(
            "R(Ftoolbar*(BНовости<https://example.org/новости>,FWork(B日本語のページ \U0001F600<https://"
            "example.jp/p?a=1&b=2>,BQ&A: a/b \"quoted\"<https://www.mozilla.org/about/>,FEmpty)),"
            "FMozilla Firefox(BGet Help<https://support.mozilla.org/products/firefox>,BCustomize "
            "Firefox<https://support.mozilla.org/kb/customize-firefox-controls-buttons-and-toolbars?"
            "utm_source=firefox-browser&utm_medium=default-bookmarks&utm_campaign=customize>,BGet "
            "Involved<https://www.mozilla.org/contribute/>,BAbout Us<https://www.mozilla.org/about/"
            ">),BTop<http://top.example:8080/x>)"));
    // The new folder's children are numbered from 0; the rows carry what Firefox's triggers would.
    EXPECT_EQ(sqlRows(places,
                      "SELECT b.position FROM moz_bookmarks b JOIN moz_bookmarks p ON b.parent = p.id "
                      "WHERE p.title = 'Work' ORDER BY b.position"),
              (QStringList{"0", "1", "2"}));
    EXPECT_EQ(sqlRows(places, "SELECT count(*) FROM moz_bookmarks WHERE position IS NULL OR guid IS NULL "
                              "OR length(guid) <> 12 OR dateAdded IS NULL"),
              QStringList{"0"});
    EXPECT_EQ(sqlRows(places,
                      "SELECT rev_host, foreign_count, url_hash = " +
                          QString::number(TFirefoxBookmarkTree::PlacesUrlHash("http://top.example:8080/x")) +
                          ", (SELECT host FROM moz_origins o WHERE o.id = origin_id) FROM moz_places "
                          "WHERE url = 'http://top.example:8080/x'"),
              QStringList{"elpmaxe.pot.|1|1|top.example:8080"});
    // The existing place was reused and now counts two bookmarks.
    EXPECT_EQ(sqlRows(places, "SELECT count(*), max(foreign_count) FROM moz_places WHERE url = "
                              "'https://www.mozilla.org/about/'"),
              QStringList{"1|2"});
    EXPECT_EQ(sqlRows(places, "PRAGMA integrity_check"), QStringList{"ok"});
}

TEST_F(FirefoxStoreTest, DeletionRemovesSubtreesButNeverTheToolbar) {
    const QString places = makeCurrentProfile();
    {
        TFirefoxBookmarkTree tree;
        ASSERT_TRUE(tree.Load());
        B(tree.RootItem()->GetItem(0), "On bar", "http://bar/")->SetStatus(bsAdded);
        ASSERT_TRUE(tree.Save());
    }
    // A separator Firefox keeps inside the folder is not in the tree, yet goes with its folder.
    ASSERT_TRUE(sqlExec(
        places, "INSERT INTO moz_bookmarks (type, parent, position, guid) VALUES (3, 7, 4, 'sepsepsepsep')"));
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    tree.RootItem()->GetItem(0)->SetStatusRecursively(bsDeleted); // toolbar and its bookmark
    tree.RootItem()->GetItem(1)->SetStatusRecursively(bsDeleted); // "Mozilla Firefox"
    ASSERT_TRUE(tree.Save());
    TFirefoxBookmarkTree back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(Dump(back.RootItem()), "R(Ftoolbar*)");
    EXPECT_EQ(sqlRows(places, "SELECT count(*) FROM moz_bookmarks b WHERE b.parent NOT IN (SELECT id FROM "
                              "moz_bookmarks) AND b.id <> 1"),
              QStringList{"0"});
    EXPECT_EQ(sqlRows(places, "SELECT sum(foreign_count) FROM moz_places"), QStringList{"0"});
}

TEST_F(FirefoxStoreTest, NothingIsSavedIntoAFolderDeletedInTheBrowser) {
    const QString places = makeCurrentProfile();
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkItem* folder = tree.RootItem()->GetItem(1);
    TBookmarkItem* added = B(folder, "Late", "http://late/");
    added->SetStatus(bsAdded);
    // Meanwhile the folder went away in Firefox.
    ASSERT_TRUE(sqlExec(places, "DELETE FROM moz_bookmarks WHERE id = 7 OR parent = 7"));
    EXPECT_TRUE(tree.Save());
    EXPECT_EQ(sqlRows(places, "SELECT count(*) FROM moz_bookmarks WHERE title = 'Late'"), QStringList{"0"});
    EXPECT_TRUE(log.ErrorText().contains("no longer exists"));
}

TEST_F(FirefoxStoreTest, OlderLayoutThroughTheRootsTable) {
    const QString places = makeOldProfile();
    TFirefoxBookmarkTree tree;
    EXPECT_EQ(QDir::cleanPath(tree.GetLoadPath()), QDir::cleanPath(places));
    ASSERT_TRUE(tree.Load());
    EXPECT_EQ(Dump(tree.RootItem()),
              QStringLiteral(
                  "R(FBookmarks Toolbar*(BGetting Started),FРабота(BWiki 日本,FInner(BDeep)),BMozilla)"));
    TBookmarkItem* inner = tree.RootItem()->GetItem(1)->GetItem(1);
    B(inner, "Added", "http://added/")->SetStatus(bsAdded);
    TBookmarkItem* nf = F(tree.RootItem(), "New folder");
    nf->SetStatus(bsAdded);
    B(nf, "One", "http://mozilla.org/one")->SetStatus(bsAdded);
    B(nf, "Two", "http://www.mozilla.org/")->SetStatus(bsAdded);
    tree.RootItem()->GetItem(2)->SetStatus(bsDeleted); // "Mozilla"
    ASSERT_TRUE(tree.Save());
    TFirefoxBookmarkTree back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(Dump(back.RootItem()),
              QStringLiteral("R(FBookmarks Toolbar*(BGetting Started),FРабота(BWiki 日本,FInner("
                             "BDeep,BAdded)),FNew folder(BOne,BTwo))"));
    EXPECT_EQ(sqlRows(places,
                      "SELECT position FROM moz_bookmarks WHERE parent = (SELECT id FROM moz_bookmarks "
                      "WHERE title = 'New folder') ORDER BY position"),
              (QStringList{"0", "1"}));
    EXPECT_EQ(sqlRows(places, "SELECT count(*) FROM moz_places WHERE url = 'http://www.mozilla.org/'"),
              QStringList{"1"});
    // The deleted row left no gap: the menu's rows (with the separator and the smart bookmark the
    // tree never read) are numbered 0, 1, 2, 3 in their old order.
    EXPECT_EQ(sqlRows(places,
                      "SELECT position || ':' || ifnull(title, '-') FROM moz_bookmarks WHERE parent = 2 "
                      "ORDER BY position"),
              (QStringList{QStringLiteral("0:Работа"), "1:-", "2:Most Visited", "3:New folder"}));
}

TEST_F(FirefoxStoreTest, FailuresLeaveTheProfileFileUntouched) {
    // Not a database.
    const QString places = makeCurrentProfile();
    const QByteArray garbage = QByteArray("This is not an SQLite database\n").repeated(100);
    WriteBytes(places, garbage);
    TFirefoxBookmarkTree tree;
    EXPECT_FALSE(tree.Load());
    EXPECT_EQ(tree.RootItem()->Count(), 0);
    B(tree.RootItem(), "X", "http://x/")->SetStatus(bsAdded);
    EXPECT_FALSE(tree.Save());
    EXPECT_EQ(ReadBytes(places), garbage);
    EXPECT_TRUE(log.ErrorText().contains("TFirefoxBookmarkTree.Load"));
    EXPECT_TRUE(log.ErrorText().contains("TFirefoxBookmarkTree.Save"));
}

TEST_F(FirefoxStoreTest, RefusesToSaveBesideAWriteAheadLog) {
    const QString places = makeCurrentProfile();
    const QByteArray before = ReadBytes(places);
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    WriteBytes(places + "-wal", QByteArray(32, '\0'));
    B(tree.RootItem(), "X", "http://x/")->SetStatus(bsAdded);
    EXPECT_FALSE(tree.Save());
    EXPECT_EQ(ReadBytes(places), before);
    EXPECT_TRUE(log.ErrorText().contains("-wal"));
}

TEST_F(FirefoxStoreTest, NoProfileAndCancel) {
    TFirefoxBookmarkTree tree;
    EXPECT_EQ(tree.GetLoadPath(), QString());
    EXPECT_FALSE(tree.Load());
    EXPECT_FALSE(tree.Save());

    const QString places = makeCurrentProfile();
    const QByteArray before = ReadBytes(places);
    int calls = 0;
    auto cancel = [&](int, const QString&, bool& c) { ++calls, c = true; };
    EXPECT_FALSE(tree.Load(cancel));
    EXPECT_FALSE(tree.Save(cancel));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ReadBytes(places), before);
}

TEST_F(FirefoxStoreTest, OptionNamesTheProfileFolder) {
    const QString places = makeCurrentProfile();
    const QString other = home.path() + "/elsewhere";
    QDir().mkpath(other);
    QFile::copy(places, other + "/places.sqlite");
    SetBookmarkStoreOptionReader(
        [&](const QString& path) { return path == "ImportExportPaths\\Firefox" ? other : QString(); });
    TFirefoxBookmarkTree tree;
    EXPECT_EQ(tree.GetLoadPath(), other + "/places.sqlite");
    SetBookmarkStoreOptionReader([](const QString&) { return QString("/no/such/folder"); });
    EXPECT_EQ(tree.GetLoadPath(), places);
    SetBookmarkStoreOptionReader(nullptr);
}
