#include "common/bookmarks/firefox_places_store.h"
#include "common/bookmarks/history_readers.h"
#include "firefox_runner.h"
#include "history_test_util.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace histtest;
using bmtest::LogCapture;
using bmtest::ReadBytes;
using bmtest::WriteBytes;

namespace {

THistoryList records(const std::vector<std::pair<const char*, double>>& items) {
    THistoryList list;
    for (const auto& [url, weight] : items)
        list.push_back({QString::fromLatin1(url), weight});
    return list;
}

QStringList urls(const THistoryList& list) {
    QStringList out;
    for (const THistoryRec& r : list)
        out << r.URL;
    return out;
}

TEST(HistoryOrder, HeaviestFirstCutToCountWithTheExchangeOrderOfTies) {
    struct Case {
        const char* name;
        THistoryList list;
        int count;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"distinct weights",
         records({{"a", 3}, {"b", 7}, {"c", 1}, {"d", 9}, {"e", 5}}),
         -1,
         {"d", "b", "e", "a", "c"}},
        // An exchange sort, not a stable one: the heavier c moves a to its place.
        {"ties", records({{"a", 1}, {"b", 1}, {"c", 2}}), -1, {"c", "b", "a"}},
        {"cut", records({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}), 2, {"d", "c"}},
        {"count 0 keeps all", records({{"a", 1}, {"b", 2}}), 0, {"b", "a"}},
        {"count above size", records({{"a", 1}, {"b", 2}}), 5, {"b", "a"}},
        {"empty", {}, 3, {}},
    };
    for (const Case& c : cases) {
        THistoryList list = c.list;
        OrderHistoryList(list, c.count);
        EXPECT_EQ(urls(list), c.expected) << c.name;
    }
    // A long cut is sorted at once: heaviest first, ties in reading order.
    THistoryList longList;
    QStringList odd, even;
    for (int i = 0; i < 70; ++i) {
        longList.push_back({QString::number(i), double(i % 2)});
        (i % 2 ? odd : even) << QString::number(i);
    }
    OrderHistoryList(longList, -1);
    EXPECT_EQ(urls(longList), odd + even);
}

TEST(HistoryRootDocument, NetworkAddressesWithAHostOnly) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"http://www.example.org/a/b.html?x=1#y", "http://www.example.org/"},
        {"HTTPS://Example.ORG:8443/path", "https://example.org:8443/"},
        {"ftp://ftp.debian.org/debian/", "ftp://ftp.debian.org/"},
        {"http://127.0.0.1:18731/alpha", "http://127.0.0.1:18731/"},
        // Characters browsers accept in the path or query keep the address.
        {"http://example.org/a|b", "http://example.org/"},
        {"http://example.org/search?q={x}^y", "http://example.org/"},
        {"http://example.org/\"quoted\"", "http://example.org/"},
        {"http://example.org/two words.html", "http://example.org/"},
        {"http://example.org/100%/off%zz", "http://example.org/"},
        {"http://exa mple.org/", ""},
        {"file:///home/user/page.html", ""},
        {"about:blank", ""},
        {"javascript:alert(1)", ""},
        {"data:text/html,hi", ""},
        {"place:sort=8&maxResults=10", ""},
        {"chrome://newtab/", ""},
        {"http://", ""},
        {"not an address", ""},
        {"", ""},
    };
    for (const auto& [url, root] : cases)
        EXPECT_EQ(GetRootDocumentUrl(url), root) << url.toStdString();
}

TEST(HistoryTree, FillFromHistoryListGroupsByRootDocumentWithSummedWeights) {
    TBookmarkHistoryTree tree;
    tree.FillFromHistoryList(records({{"http://a.example/x", 2},
                                      {"file:///x", 5},
                                      {"http://A.example/X", 3},
                                      {"http://a.example/y", 1},
                                      {"https://b.example/", 4}}));
    EXPECT_EQ(bmtest::Dump(tree.RootItem()), "R(Fhttp://a.example/(Fhttp://a.example/x,Fhttp://a.example/y),"
                                             "Fhttps://b.example/(Fhttps://b.example/))");
    auto weight = [&](int i, int j) {
        TBookmarkItem* item = tree.RootItem()->GetItem(i);
        if (j >= 0)
            item = item->GetItem(j);
        return static_cast<THistoryBookmarkItem*>(item)->Weight();
    };
    EXPECT_EQ(weight(0, -1), 6);
    EXPECT_EQ(weight(0, 0), 5);
    EXPECT_EQ(weight(0, 1), 1);
    EXPECT_EQ(weight(1, -1), 4);
    THistoryList list{{"http://a.example/", 1}};
    tree.GetHistoryList(5, list); // the base has no history
    EXPECT_TRUE(list.empty());
}

// ---- Firefox 3 and later ----

class FirefoxHistoryTest : public ::testing::Test {
protected:
    QString places() {
        return MakeFirefoxProfile(home, {{"places.sqlite", Fixture("firefox_places.sqlite")}}) +
               "/places.sqlite";
    }
    TempHome home;
    LogCapture log;
    TempFolder temp; // made last: only what the readers leave is in it
};

const QString kSite = "http://127.0.0.1:18731/";

TEST_F(FirefoxHistoryTest, RealProfileReadByFrecencyThroughAPrivateCopy) {
    const QString file = places();
    const QStringList all = {
        kSite + "alpha=21030",
        kSite + "beta=21017",
        kSite + "gamma=20970",
        kSite + "Gamma=20970",
        kSite + "delta=20970",
        kSite + "done=20970",
        "https://support.mozilla.org/products/firefox=1",
        "https://support.mozilla.org/kb/customize-firefox-controls-buttons-and-toolbars?"
        "utm_source=firefox-browser&utm_medium=default-bookmarks&utm_campaign=customize=1",
        "https://www.mozilla.org/contribute/=1",
        "https://www.mozilla.org/about/=1"};
    const std::vector<std::pair<int, QStringList>> cases = {{-1, all}, {3, all.mid(0, 3)}, {0, {}}};
    for (const auto& [count, expected] : cases) {
        TFirefox3HistoryTree reader; // finds the profile through profiles.ini
        THistoryList list{{"stale", 1}};
        reader.GetHistoryList(count, list);
        EXPECT_EQ(Dump(list), expected) << count;
        EXPECT_EQ(reader.FileName(), file);
        EXPECT_EQ(temp.Entries(), QStringList()) << "the copy is removed";
    }
    EXPECT_EQ(log.ErrorText(), "");
    EXPECT_EQ(ReadBytes(file), ReadBytes(Fixture("firefox_places.sqlite")))
        << "the profile's file is untouched";
}

TEST_F(FirefoxHistoryTest, DatabaseLockedByTheBrowserIsReadWithItsWriteAheadLog) {
    const QString file = places();
    // Firefox holds places.sqlite in exclusive locking mode; its latest visits sit in the log.
    sqlite3* browser = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &browser), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(browser,
                     "PRAGMA journal_mode=WAL; PRAGMA locking_mode=EXCLUSIVE; PRAGMA wal_autocheckpoint=0;"
                     "INSERT INTO moz_places (url, guid, url_hash, frecency) "
                     "VALUES ('http://127.0.0.1:18731/fresh', 'freshguid123', 0, 99999);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(browser);
    ASSERT_GT(QFileInfo(file + "-wal").size(), 0);
    {
        // Opening the file in place is refused while the browser runs.
        sqlite3* direct = nullptr;
        sqlite3_open_v2(QFile::encodeName(file).constData(), &direct, SQLITE_OPEN_READONLY, nullptr);
        EXPECT_NE(sqlite3_exec(direct, "SELECT count(*) FROM moz_places", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(direct);
    }
    TFirefox3HistoryTree reader(file);
    THistoryList list;
    reader.GetHistoryList(3, list);
    EXPECT_EQ(Dump(list), QStringList({kSite + "fresh=99999", kSite + "alpha=21030", kSite + "beta=21017"}));
    EXPECT_EQ(log.ErrorText(), "");
    EXPECT_EQ(temp.Entries(), QStringList());
    sqlite3_close(browser);
}

TEST_F(FirefoxHistoryTest, VisitsOfARunningFirefoxAreRead) {
    const QString profile = QFileInfo(places()).absolutePath();
    TFirefoxRun firefox;
    ASSERT_TRUE(firefox.Start(profile, true)) << firefox.Error().toStdString();
    const QJsonValue done =
        firefox.RunScript("const { PlacesUtils } = "
                          "ChromeUtils.importESModule('resource://gre/modules/PlacesUtils.sys.mjs');\n"
                          "await PlacesUtils.history.insert({ url: 'http://127.0.0.1:18731/while-running', "
                          "visits: [{ date: new Date() }, { date: new Date(Date.now() - 60000) }] });\n"
                          "return 'done';");
    ASSERT_EQ(done.toString(), "done") << firefox.Error().toStdString();
    ASSERT_TRUE(TFirefoxBookmarkTree::IsProfileInUse(profile));
    const QStringList before = temp.Entries(); // the browser's own program folder is there
    TFirefox3HistoryTree reader;
    THistoryList list;
    reader.GetHistoryList(-1, list);
    const QStringList read = urls(list);
    EXPECT_TRUE(read.contains(kSite + "while-running")) << read.join(" ").toStdString();
    EXPECT_TRUE(read.contains(kSite + "alpha")) << read.join(" ").toStdString();
    EXPECT_EQ(temp.Entries(), before);
    EXPECT_EQ(log.ErrorText(), "");
    EXPECT_TRUE(firefox.Quit());
}

TEST_F(FirefoxHistoryTest, EmptyDamagedOrForeignFilesGiveNoRecordsAndDamageALogLine) {
    const QByteArray real = ReadBytes(Fixture("firefox_places.sqlite"));
    // The real profile with its history cleared, as Firefox's "clear history" leaves it.
    const QString cleared = home.path() + "/cleared.sqlite";
    ASSERT_TRUE(QFile::copy(Fixture("firefox_places.sqlite"), cleared));
    QFile::setPermissions(cleared, QFile::ReadOwner | QFile::WriteOwner);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(cleared).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "DELETE FROM moz_historyvisits; DELETE FROM moz_bookmarks WHERE fk IS NOT NULL; "
                           "DELETE FROM moz_places;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"text", "this is not a database\n", true},
        {"header only", real.left(100), true},
        {"first half", real.left(real.size() / 2), true},
        {"garbage after the header", real.left(4096) + QByteArray(real.size() - 4096, '\xA5'), true},
        {"no moz_places", QByteArray(), false}, // SQLite reads an empty file as an empty database
        {"empty history", ReadBytes(cleared), false},
    };
    const QString file = home.path() + "/places.sqlite";
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(file, c.bytes));
        const QString before = log.ErrorText();
        TFirefox3HistoryTree reader(file);
        THistoryList list;
        reader.GetHistoryList(-1, list);
        const QString logged = log.ErrorText().mid(before.size());
        EXPECT_EQ(logged.contains("TFirefox3HistoryTree.GetHistoryList"), c.logged)
            << c.name << " " << logged.toStdString();
        if (c.logged) {
            EXPECT_TRUE(logged.contains(file)) << c.name;
        }
        for (const THistoryRec& r : list) // what a damaged file still gives is real rows only
            EXPECT_TRUE(r.URL.startsWith("http")) << c.name;
        if (!c.logged) {
            EXPECT_TRUE(list.empty()) << c.name;
        }
        EXPECT_EQ(temp.Entries(), QStringList()) << c.name;
    }
    // A missing file is no error.
    const QString before = log.ErrorText();
    THistoryList list;
    TFirefox3HistoryTree(home.path() + "/missing.sqlite").GetHistoryList(5, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log.ErrorText(), before);
}

// ---- Chromium and Google Chrome ----

TEST(ChromeHistory, RealHistoryByVisitCountInTheProfileLastUsed) {
    struct Case {
        const char* name;
        TChromeHistoryBrowser browser;
        QString folder;   // below $XDG_CONFIG_HOME
        QByteArray state; // "Local State"
        QString profile;  // where History is put
        bool found;
    };
    const std::vector<Case> cases = {
        {"chromium default", TChromeHistoryBrowser::Chromium, "chromium", "", "Default", true},
        {"chrome last used", TChromeHistoryBrowser::GoogleChrome, "google-chrome",
         R"({"profile":{"last_used":"Profile 1"}})", "Profile 1", true},
        {"last used outside the folder", TChromeHistoryBrowser::GoogleChrome, "google-chrome",
         R"({"profile":{"last_used":"../../elsewhere"}})", "../../elsewhere", false},
        {"damaged local state", TChromeHistoryBrowser::Chromium, "chromium", "{\"profile\":", "Default",
         true},
        {"another browser's folder", TChromeHistoryBrowser::GoogleChrome, "chromium", "", "Default", false},
        {"opera", TChromeHistoryBrowser::Opera, "opera", "", ".", true},
    };
    for (const Case& c : cases) {
        TempHome home;
        LogCapture log;
        TempFolder temp;
        const QString base = home.path() + "/.config/" + c.folder;
        QDir().mkpath(base + "/" + c.profile);
        QFile::copy(Fixture("chromium_History"), base + "/" + c.profile + "/History");
        if (!c.state.isEmpty())
            WriteBytes(base + "/Local State", c.state);
        TChromeHistoryTree reader(c.browser);
        THistoryList list;
        reader.GetHistoryList(-1, list);
        const QStringList expected = {kSite + "alpha=4", kSite + "beta=3",  kSite + "done=1",
                                      kSite + "delta=1", kSite + "Gamma=1", kSite + "gamma=1"};
        EXPECT_EQ(Dump(list), c.found ? expected : QStringList()) << c.name;
        EXPECT_EQ(log.ErrorText(), "") << c.name;
        EXPECT_EQ(temp.Entries(), QStringList()) << c.name;
    }
}

// ---- Opera ----

TEST(OperaHistory, GroupsOfFourLinesWeighedAgainstTheSmallestValue) {
    const QByteArray lf = ReadBytes(Fixture("opera_global_history.dat"));
    const QStringList all = {"file:///tmp/page.html=1", "http://www.example.org/=0.5",
                             "http://www.debian.org/=0.25", "http://www.kernel.org/=0.125",
                             "http://www.never.example/=0"};
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    QByteArray cr = lf;
    cr.replace("\n", "\r");
    QByteArray badValue = lf;
    badValue.replace("\n1165000002\n1\n", "\n1165000002\nmany\n");
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        int count;
        QStringList expected;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"LF", "global_history.dat", lf, -1, all, false},
        {"CR LF", "global_history.dat", crlf, -1, all, false},
        {"CR", "global_history.dat", cr, -1, all, false},
        {"older name", "global.dat", lf, 2, all.mid(0, 2), false},
        // The reading stops at the third group; the two before are weighed on their own.
        {"value not a number",
         "global_history.dat",
         badValue,
         -1,
         {"http://www.example.org/=1", "http://www.debian.org/=0.5"},
         true},
        {"empty", "global_history.dat", "", -1, {}, false},
    };
    for (const Case& c : cases) {
        TempHome home;
        LogCapture log;
        ASSERT_TRUE(WriteBytes(home.path() + "/.opera/" + c.file, c.bytes));
        TOperaHistoryTree reader; // ~/.opera without an installed Opera
        THistoryList list;
        reader.GetHistoryList(c.count, list);
        EXPECT_EQ(Dump(list), c.expected) << c.name;
        EXPECT_EQ(reader.FileName(), home.path() + "/.opera/" + c.file) << c.name;
        EXPECT_EQ(log.ErrorText().contains("TOperaHistoryTree.GetHistoryList"), c.logged) << c.name;
    }
}

// ---- Internet Explorer: the favorites folder ----

class FakeUrlHistory : public IUrlHistorySource {
public:
    explicit FakeUrlHistory(std::optional<QStringList> urls) : FUrls(std::move(urls)) {}
    std::optional<QStringList> VisitedUrls() override { return FUrls; }
    std::optional<QStringList> FUrls;
};

class FavoritesHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = home.path() + "/Favorites";
        auto url = [](const QString& path, const QByteArray& address) {
            WriteBytes(path, "[InternetShortcut]\r\nURL=" + address + "\r\n");
        };
        url(root + "/a.url", "http://a.example/");
        url(root + "/Sub/b.url", "http://b.example/page");
        url(root + "/Sub/Deeper/d.URL", "http://d.example/");
        url(root + "/.hidden/c.url", "http://hidden.example/");
        WriteBytes(root + "/empty.url", "[InternetShortcut]\r\nIconIndex=0\r\n");
        WriteBytes(root + "/notes.txt", "[InternetShortcut]\r\nURL=http://not-a-shortcut.example/\r\n");
        url(home.path() + "/outside/e.url", "http://outside.example/");
        QFile::link(root, root + "/Sub/loop");                // a link back up: a loop
        QFile::link(home.path() + "/outside", root + "/Out"); // a link to another folder
    }
    TempHome home;
    LogCapture log;
    QString root;
};

TEST_F(FavoritesHistoryTest, CollectFavoriteUrlsSkipsDotFoldersAndSymbolicLinks) {
    TStrList list{"kept"};
    CollectFavoriteUrls(root, &list);
    EXPECT_EQ(list, QStringList({"kept", "http://a.example/", "http://b.example/page", "http://d.example/"}));
    CollectFavoriteUrls(root, nullptr); // nothing to fill: no crash
}

TEST_F(FavoritesHistoryTest, VisitedFavoritesComeFirstAndWithoutHistoryTheFavoritesThemselves) {
    struct Case {
        const char* name;
        std::shared_ptr<IUrlHistorySource> source;
        int count;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"no system history (Linux)",
         DefaultUrlHistorySource(),
         2,
         {"http://a.example/=1", "http://b.example/page=1"}},
        {"history cannot be created",
         nullptr,
         -1,
         {"http://a.example/=1", "http://b.example/page=1", "http://d.example/=1"}},
        {"visits weighed by favorites",
         std::make_shared<FakeUrlHistory>(
             QStringList{"http://x.example/", "HTTP://B.EXAMPLE/PAGE", "http://y.example/"}),
         -1,
         {"HTTP://B.EXAMPLE/PAGE=1", "http://x.example/=0", "http://y.example/=0"}},
        {"history cannot be enumerated", std::make_shared<FakeUrlHistory>(std::nullopt), -1, {}},
    };
    for (const Case& c : cases) {
        TIEHistoryTree reader(c.source, root);
        THistoryList list;
        reader.GetHistoryList(c.count, list);
        EXPECT_EQ(Dump(list), c.expected) << c.name;
    }
    // Without a folder given, the favorites folder of Internet Explorer's store ($QUARN_IE_FAVORITES).
    qputenv("QUARN_IE_FAVORITES", root.toUtf8());
    TIEHistoryTree reader;
    THistoryList list;
    reader.GetHistoryList(1, list);
    qunsetenv("QUARN_IE_FAVORITES");
    EXPECT_EQ(Dump(list), QStringList({"http://a.example/=1"}));
    EXPECT_EQ(log.ErrorText(), "");
}

} // namespace
