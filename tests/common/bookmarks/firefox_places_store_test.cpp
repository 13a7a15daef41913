#include "common/bookmarks/exchange_services.h"
#include "common/bookmarks/firefox_places_store.h"
#include "firefox_runner.h"
#include "support/bookmark_test_util.h"
#include "support/program_processes.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace bmtest;

namespace {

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
    // A copy of a profile that firefox-esr used and quit cleanly (it left an empty write-ahead
    // log), found through profiles.ini in ~/.mozilla/firefox.
    QString makeUsedProfile() {
        const QString profile = home.path() + "/.mozilla/firefox/used.default-esr";
        QDir().mkpath(profile);
        WriteBytes(home.path() + "/.mozilla/firefox/profiles.ini",
                   "[Profile0]\nName=default-esr\nIsRelative=1\nPath=used.default-esr\nDefault=1\n");
        for (const char* name : {"places.sqlite", "places.sqlite-wal"}) {
            QFile::copy(QString(QUARN_FIXTURES_DIR "/bookmarks/firefox_used_profile/") + name,
                        profile + "/" + name);
            QFile::setPermissions(profile + "/" + name, QFile::ReadOwner | QFile::WriteOwner);
        }
        WriteBytes(profile + "/.parentlock", "");
        return profile + "/places.sqlite";
    }
    // The used profile after Firefox filled its other roots, queries and long titles.
    QString makeRootsProfile() {
        const QString places = makeUsedProfile();
        QFile::remove(places);
        QFile::remove(places + "-wal");
        QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_roots/places.sqlite", places);
        QFile::setPermissions(places, QFile::ReadOwner | QFile::WriteOwner);
        return places;
    }
    TempHome home;
    LogCapture log;
};

// The rows Firefox's maintenance could rewrite: every bookmark, and every place a bookmark uses.
QStringList placesRows(const QString& db) {
    return SqlRows(db, "SELECT id, type, fk, parent, position, title, guid, dateAdded, lastModified, "
                       "syncStatus, syncChangeCounter FROM moz_bookmarks ORDER BY id") +
           SqlRows(db,
                   "SELECT id, url, url_hash, rev_host, title, foreign_count, guid, hidden FROM moz_places "
                   "WHERE id IN (SELECT fk FROM moz_bookmarks) ORDER BY id");
}

qint64 inodeOf(const QString& path) {
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : -1;
}

// An address of 2,000 characters (Firefox hashes only its first 1,500).
QString longAddress(char fill) {
    return "https://example.net/a?" + QString(2000 - 22, QChar(fill));
}
} // namespace

TEST(FirefoxPlaces, UrlHashMatchesFirefox) {
    // Values Firefox itself wrote into the fixture.
    EXPECT_EQ(TFirefoxBookmarkTree::PlacesUrlHash("https://support.mozilla.org/products/firefox"),
              47358327123126LL);
    EXPECT_EQ(TFirefoxBookmarkTree::PlacesUrlHash("https://www.mozilla.org/about/"), 47357608426557LL);
    // Firefox wrote these for a 2,005-character address and one with a port.
    EXPECT_EQ(TFirefoxBookmarkTree::PlacesUrlHash("https://example.com/long?" + QByteArray(1980, 'x')),
              47356766760054LL);
    EXPECT_EQ(TFirefoxBookmarkTree::PlacesUrlHash("http://ported.example:8080/a"), 125508095751135LL);
    // Addresses that differ only after their first 1,500 bytes share the hash.
    EXPECT_EQ(TFirefoxBookmarkTree::PlacesUrlHash(longAddress('a').toUtf8()),
              TFirefoxBookmarkTree::PlacesUrlHash((longAddress('a').left(1600) + "b").toUtf8()));
    const struct {
        const char* url;
        const char* revHost;
    } revHosts[] = {
        {"http://ported.example:8080/a", "0808:elpmaxe.detrop."}, // as Firefox wrote it
        {"https://www.debian.org/", "gro.naibed.www."},
        {"HTTPS://Example.ORG/x", "gro.elpmaxe."},
        {"about:blank", nullptr},
    };
    for (const auto& row : revHosts)
        EXPECT_EQ(TFirefoxBookmarkTree::PlacesRevHost(row.url),
                  row.revHost ? QString(row.revHost) : QString())
            << row.url;
}

TEST_F(FirefoxStoreTest, SavesOnAProfileFirefoxUsedAndRowsAreWhatFirefoxWrites) {
    const QString places = makeUsedProfile();
    ASSERT_EQ(QFileInfo(places + "-wal").size(), 0);
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    EXPECT_EQ(Dump(tree.RootItem()),
              QStringLiteral("R(Ftoolbar*(BDebian),FWork(BPorted,BLong,B,FРабота(B日本語)),BAbout Mozilla,"
                             "FOther Bookmarks,FMobile Bookmarks)"));
    const QStringList before =
        SqlRows(places, "SELECT id, lastModified, syncChangeCounter FROM moz_bookmarks "
                        "WHERE title IN ('Work', 'menu') ORDER BY id");
    TBookmarkItem* work = tree.RootItem()->GetItem(1);
    B(work, "Very long", longAddress('y'))->SetStatus(bsAdded);
    B(work, "", "http://untitled.example:8443/")->SetStatus(bsAdded);
    tree.RootItem()->GetItem(2)->SetStatus(bsDeleted); // "About Mozilla"
    ASSERT_TRUE(tree.Save());
    EXPECT_EQ(SqlRows(places, "PRAGMA integrity_check"), QStringList{"ok"});

    // New places: Firefox's hash of the first 1,500 bytes, its rev_host, no title of their own,
    // and a frecency Firefox is asked to compute.
    EXPECT_EQ(SqlRows(places, "SELECT url_hash, rev_host, quote(title), frecency, recalc_frecency, "
                              "recalc_alt_frecency, hidden, foreign_count FROM moz_places WHERE url = '" +
                                  longAddress('y') + "'"),
              QStringList{QString::number(TFirefoxBookmarkTree::PlacesUrlHash(longAddress('y').toUtf8())) +
                          "|ten.elpmaxe.|NULL|1|1|1|0|1"});
    EXPECT_EQ(SqlRows(places, "SELECT rev_host FROM moz_places WHERE url = 'http://untitled.example:8443/'"),
              QStringList{"3448:elpmaxe.deltitnu."});
    // New origins, as Firefox writes them: their frecencies are still to be computed.
    EXPECT_EQ(SqlRows(places, "SELECT host, frecency, recalc_frecency, recalc_alt_frecency FROM moz_origins "
                              "WHERE host IN ('example.net', 'untitled.example:8443') ORDER BY host"),
              (QStringList{"example.net|-1|1|1", "untitled.example:8443|-1|1|1"}));
    // New rows: new to sync, one change; an empty title is NULL as Firefox stores it.
    EXPECT_EQ(SqlRows(places, "SELECT quote(b.title), b.syncStatus, b.syncChangeCounter, b.position FROM "
                              "moz_bookmarks b JOIN moz_places p ON p.id = b.fk WHERE p.url IN ('" +
                                  longAddress('y') +
                                  "', 'http://untitled.example:8443/') ORDER BY b.position"),
              (QStringList{"'Very long'|1|1|4", "NULL|1|1|5"}));
    // The folders whose children changed moved their modification time and counted the change.
    const QStringList after = SqlRows(places, "SELECT id, lastModified, syncChangeCounter FROM moz_bookmarks "
                                              "WHERE title IN ('Work', 'menu') ORDER BY id");
    ASSERT_EQ(after.size(), 2);
    ASSERT_EQ(before.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QStringList b = before[i].split('|'), a = after[i].split('|');
        EXPECT_GT(a[1].toLongLong(), b[1].toLongLong()) << after[i].toStdString();
        EXPECT_EQ(a[2].toInt(), b[2].toInt() + 1) << after[i].toStdString();
    }

    // Firefox's own view of the result.
    if (FirefoxProgram().isEmpty())
        GTEST_SKIP() << "firefox-esr is not installed: Firefox's own checks were not run";
    const QStringList rows = placesRows(places);
    QJsonValue answer;
    {
        TFirefoxRun firefox;
        ASSERT_TRUE(firefox.Start(QFileInfo(places).absolutePath(), true)) << firefox.Error().toStdString();
        answer =
            firefox.RunScript("const { PlacesUtils } = "
                              "ChromeUtils.importESModule('resource://gre/modules/PlacesUtils.sys.mjs');\n"
                              "const { PlacesDBUtils } = "
                              "ChromeUtils.importESModule('resource://gre/modules/PlacesDBUtils.sys.mjs');\n"
                              "const found = await PlacesUtils.bookmarks.fetch({ url: '" +
                              longAddress('y') +
                              "' });\n"
                              "const tasks = await PlacesDBUtils.runTasks([PlacesDBUtils.checkIntegrity, "
                              "PlacesDBUtils.checkCoherence]);\n"
                              "return { title: found ? found.title : null, "
                              "logs: [...tasks.values()].map(t => (t.succeeded ? 'ok: ' : 'failed: ') + "
                              "t.logs.join(' / ')) };");
        ASSERT_TRUE(firefox.Error().isEmpty()) << firefox.Error().toStdString();
        EXPECT_TRUE(firefox.Quit());
    }
    ASSERT_TRUE(answer.isObject()) << QJsonDocument(QJsonArray{answer}).toJson().toStdString();
    EXPECT_EQ(answer["title"].toString(), "Very long");
    for (const QJsonValue& line : answer["logs"].toArray())
        EXPECT_TRUE(line.toString().startsWith("ok: ")) << line.toString().toStdString();
    EXPECT_EQ(placesRows(places), rows); // the maintenance found nothing to mend
}

TEST_F(FirefoxStoreTest, NewRowsAreTheRowsFirefoxMakesItself) {
    if (FirefoxProgram().isEmpty())
        GTEST_SKIP() << "firefox-esr is not installed";
    const QString places = makeUsedProfile();
    const QString firefoxCopy = home.path() + "/firefox-made/places.sqlite";
    QDir().mkpath(QFileInfo(firefoxCopy).absolutePath());
    ASSERT_TRUE(QFile::copy(places, firefoxCopy));
    QFile::setPermissions(firefoxCopy, QFile::ReadOwner | QFile::WriteOwner);
    // Firefox adds an untitled bookmark to the menu through its own API ...
    {
        TFirefoxRun firefox;
        ASSERT_TRUE(firefox.Start(QFileInfo(firefoxCopy).absolutePath(), true))
            << firefox.Error().toStdString();
        const QJsonValue done =
            firefox.RunScript("const { PlacesUtils } = "
                              "ChromeUtils.importESModule('resource://gre/modules/PlacesUtils.sys.mjs');\n"
                              "await PlacesUtils.bookmarks.insert({ parentGuid: 'menu________', url: "
                              "'http://made.example:8080/x', title: '' });\n"
                              "return 'done';");
        ASSERT_EQ(done.toString(), "done") << firefox.Error().toStdString();
        EXPECT_TRUE(firefox.Quit());
    }
    // ... and the store adds the same on its copy.
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    B(tree.RootItem(), "", "http://made.example:8080/x")->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save());
    const QString row =
        "SELECT quote(b.title), b.syncStatus, b.syncChangeCounter, b.position, p.rev_host, p.url_hash, "
        "quote(p.title), p.hidden, p.foreign_count, (SELECT syncChangeCounter FROM moz_bookmarks WHERE guid "
        "= "
        "'menu________'), (SELECT frecency || ',' || recalc_frecency || ',' || recalc_alt_frecency FROM "
        "moz_origins WHERE id = p.origin_id) FROM moz_bookmarks b JOIN moz_places p ON p.id = b.fk WHERE "
        "p.url = "
        "'http://made.example:8080/x'";
    const QStringList ours = SqlRows(places, row);
    ASSERT_EQ(ours.size(), 1);
    EXPECT_EQ(ours, SqlRows(firefoxCopy, row));
}

// Beside its lock on ".parentlock" Firefox keeps the link "lock" -> "<address>:+<pid>". The link
// stays behind when Firefox is killed or the power fails, and its id may then name another program
// or another user's process: only a live Firefox of this user holds the profile through it. The
// address is not compared: a link with another address still counts by its process.
TEST_F(FirefoxStoreTest, OnlyAFirefoxOfThisUserHoldingTheProfileLockBlocksSaving) {
    const QString places = makeUsedProfile();
    const QString profile = QFileInfo(places).absolutePath();
    const QString lock = profile + "/lock";
    // Copies of sleep: Debian's firefox-esr (its program is /usr/lib/firefox-esr/firefox-esr, which
    // the script /usr/bin/firefox-esr runs), Mozilla's firefox, and a program of another name.
    const proctest::TProgramFolder programs;
    const QString esr = programs.Copy("lib/firefox-esr/firefox-esr");
    const QString firefox = programs.Copy("firefox/firefox");
    const QString other = programs.Copy("bin/sleep");
    const QString namedEsr = programs.Link("bin/firefox-esr"); // a sleep that bears the name
    ASSERT_FALSE(esr.isEmpty() || firefox.isEmpty() || other.isEmpty() || namedEsr.isEmpty());
    const QString otherUser = proctest::OtherUserMissing();
    struct TCase {
        const char* Name;
        QString Program; // of the process the link names; empty: the id of a process that has ended
        bool OtherUser;
        const char* Address;
        bool Busy;
    };
    const TCase cases[] = {
        {"a live firefox-esr of this user", esr, false, "127.0.1.1", true},
        {"a live firefox of this user", firefox, false, "127.0.0.1", true},
        {"a live process of another program", other, false, "127.0.1.1", false},
        {"a process that bears the name but runs another program", namedEsr, false, "127.0.1.1", false},
        {"a firefox-esr of another user", esr, true, "127.0.1.1", false},
        {"a process that has ended", QString(), false, "127.0.1.1", false},
        {"a firefox-esr of this user, the link with another address", esr, false, "192.0.2.7", true},
    };
    int row = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (proctest::NotTried(c.Name, c.OtherUser, otherUser))
            continue;
        const proctest::TLockHolder holder(c.Program, c.OtherUser);
        const qint64 pid = holder.Pid();
        ASSERT_NE(pid, 0);
        QFile::remove(lock);
        ASSERT_TRUE(QFile::link(QString::fromLatin1(c.Address) + ":+" + QString::number(pid), lock));
        EXPECT_EQ(TFirefoxBookmarkTree::ProfileLockHolder(profile), c.Busy ? pid : 0);
        EXPECT_EQ(TFirefoxBookmarkTree::IsProfileInUse(profile), c.Busy);
        TFirefoxBookmarkTree tree;
        ASSERT_TRUE(tree.Load());
        EXPECT_EQ(tree.CanSave(), !c.Busy);
        EXPECT_EQ(tree.GetProcessThatLocksSaving(), c.Busy ? pid : 0);
        const QString url = QStringLiteral("http://row%1.example/").arg(++row);
        B(tree.RootItem(), "Added", url)->SetStatus(bsAdded);
        const qint64 inode = inodeOf(places);
        EXPECT_EQ(tree.Save(), !c.Busy) << log.ErrorText().toStdString();
        if (c.Busy) {
            EXPECT_EQ(inodeOf(places), inode); // never replaced
        }
        EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_places WHERE url = '" + url + "'"),
                  QStringList{c.Busy ? "0" : "1"});
    }
    QFile::remove(lock);
}

TEST_F(FirefoxStoreTest, ARunningFirefoxBlocksTheSaveAndTheFileStays) {
    const QString places = makeUsedProfile();
    const QString profile = QFileInfo(places).absolutePath();
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    if (FirefoxProgram().isEmpty())
        GTEST_SKIP() << "firefox-esr is not installed: the running-browser case was not run";
    TFirefoxRun firefox;
    ASSERT_TRUE(firefox.Start(profile, false)) << firefox.Error().toStdString();
    ASSERT_TRUE(WaitFor([&] { return TFirefoxBookmarkTree::IsProfileInUse(profile); }, 90000));
    EXPECT_FALSE(tree.CanSave());
    B(tree.RootItem(), "While running", "http://running.example/")->SetStatus(bsAdded);
    const qint64 inode = inodeOf(places);
    EXPECT_FALSE(tree.Save());
    EXPECT_EQ(inodeOf(places), inode); // never replaced
    EXPECT_TRUE(log.ErrorText().contains("Firefox is running"));
    firefox.Kill();
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_places WHERE url = 'http://running.example/'"),
              QStringList{"0"});
}

TEST_F(FirefoxStoreTest, ALogLeftByAClosedFirefoxIsAppliedBeforeSaving) {
    const QString places = makeUsedProfile();
    // A change that sits only in the write-ahead log, as after a crash.
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(places).constData(), &h), SQLITE_OK);
        sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(h,
                               "PRAGMA journal_mode=WAL; UPDATE moz_bookmarks SET title = 'Work (logged)' "
                               "WHERE title = 'Work'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(h);
    }
    ASSERT_GT(QFileInfo(places + "-wal").size(), 0);
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    EXPECT_EQ(tree.RootItem()->GetItem(1)->Title(), "Work (logged)");
    B(tree.RootItem(), "Saved", "http://saved.example/")->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save()) << log.ErrorText().toStdString();
    EXPECT_EQ(QFileInfo(places + "-wal").size(), 0) << log.ErrorText().toStdString();
    TFirefoxBookmarkTree back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(Dump(back.RootItem()), QStringLiteral("R(Ftoolbar*(BDebian),FWork (logged)(BPorted,BLong,B,"
                                                    "FРабота(B日本語)),BAbout Mozilla,BSaved,FOther "
                                                    "Bookmarks,FMobile Bookmarks)"));
}

TEST_F(FirefoxStoreTest, ADamagedBookmarkIndexFailsTheLoad) {
    const QString places = makeUsedProfile();
    const QStringList info = SqlRows(places, "SELECT rootpage FROM sqlite_master WHERE name = "
                                             "'moz_bookmarks_parentindex'") +
                             SqlRows(places, "PRAGMA page_size");
    ASSERT_EQ(info.size(), 2);
    {
        QFile f(places);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 pageSize = info[1].toLongLong();
        ASSERT_TRUE(f.seek((info[0].toLongLong() - 1) * pageSize));
        f.write(QByteArray(int(pageSize), '\x5A'));
    }
    TFirefoxBookmarkTree tree;
    EXPECT_FALSE(tree.Load());
    EXPECT_EQ(tree.RootItem()->Count(), 0);
    EXPECT_TRUE(log.ErrorText().contains("TFirefoxBookmarkTree.Load"));
}

TEST_F(FirefoxStoreTest, ARowIdFirefoxGaveToANewBookmarkIsNotDeleted) {
    const QString places = makeUsedProfile();
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkItem* about = tree.RootItem()->GetItem(2);
    ASSERT_EQ(about->Title(), "About Mozilla");
    about->SetStatus(bsDeleted);
    const int id = static_cast<TFirefoxBookmarkItem*>(about)->IDinTable();
    // Meanwhile the user removed it in Firefox and made a new bookmark, which took the free id.
    ASSERT_TRUE(
        sqlExec(places, "DELETE FROM moz_bookmarks WHERE id = " + QByteArray::number(id) +
                            "; INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) "
                            "VALUES (" +
                            QByteArray::number(id) + ", 1, 6, 2, 1, 'Made meanwhile', 'newnewnew123')"));
    ASSERT_TRUE(tree.Save());
    EXPECT_EQ(SqlRows(places, "SELECT title FROM moz_bookmarks WHERE id = " + QString::number(id)),
              QStringList{"Made meanwhile"});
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
              "R(Ftoolbar*,FMozilla Firefox(BGet Help,BCustomize Firefox,BGet Involved,BAbout Us),FOther "
              "Bookmarks,FMobile Bookmarks)");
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
            ">),BTop<http://top.example:8080/x>,FOther Bookmarks,FMobile Bookmarks)"));
    // The new folder's children are numbered from 0; the rows carry what Firefox's triggers would.
    EXPECT_EQ(SqlRows(places,
                      "SELECT b.position FROM moz_bookmarks b JOIN moz_bookmarks p ON b.parent = p.id "
                      "WHERE p.title = 'Work' ORDER BY b.position"),
              (QStringList{"0", "1", "2"}));
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_bookmarks WHERE position IS NULL OR guid IS NULL "
                              "OR length(guid) <> 12 OR dateAdded IS NULL"),
              QStringList{"0"});
    EXPECT_EQ(SqlRows(places,
                      "SELECT rev_host, foreign_count, url_hash = " +
                          QString::number(TFirefoxBookmarkTree::PlacesUrlHash("http://top.example:8080/x")) +
                          ", (SELECT host FROM moz_origins o WHERE o.id = origin_id) FROM moz_places "
                          "WHERE url = 'http://top.example:8080/x'"),
              QStringList{"0808:elpmaxe.pot.|1|1|top.example:8080"});
    // The existing place was reused and now counts two bookmarks.
    EXPECT_EQ(SqlRows(places, "SELECT count(*), max(foreign_count) FROM moz_places WHERE url = "
                              "'https://www.mozilla.org/about/'"),
              QStringList{"1|2"});
    EXPECT_EQ(SqlRows(places, "PRAGMA integrity_check"), QStringList{"ok"});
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
    EXPECT_EQ(Dump(back.RootItem()), "R(Ftoolbar*,FOther Bookmarks,FMobile Bookmarks)");
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_bookmarks b WHERE b.parent NOT IN (SELECT id FROM "
                              "moz_bookmarks) AND b.id <> 1"),
              QStringList{"0"});
    EXPECT_EQ(SqlRows(places, "SELECT sum(foreign_count) FROM moz_places"), QStringList{"0"});
}

TEST_F(FirefoxStoreTest, NothingIsSavedIntoAFolderDeletedInTheBrowser) {
    const QString places = makeCurrentProfile();
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkItem* folder = tree.RootItem()->GetItem(1);
    TBookmarkItem* added = B(folder, "Late", "http://late/");
    added->SetStatus(bsAdded);
    B(tree.RootItem()->GetItem(0), "Elsewhere", "http://elsewhere/")->SetStatus(bsAdded);
    // Meanwhile the folder went away in Firefox.
    ASSERT_TRUE(sqlExec(places, "DELETE FROM moz_bookmarks WHERE id = 7 OR parent = 7"));
    // The save is incomplete: the rest is written, the dropped item is reported.
    EXPECT_FALSE(tree.Save());
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_bookmarks WHERE title = 'Late'"), QStringList{"0"});
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_bookmarks WHERE title = 'Elsewhere'"),
              QStringList{"1"});
    EXPECT_TRUE(log.ErrorText().contains("no longer exists"));
}

TEST_F(FirefoxStoreTest, OlderLayoutThroughTheRootsTable) {
    const QString places = makeOldProfile();
    TFirefoxBookmarkTree tree;
    EXPECT_EQ(QDir::cleanPath(tree.GetLoadPath()), QDir::cleanPath(places));
    ASSERT_TRUE(tree.Load());
    EXPECT_EQ(Dump(tree.RootItem()),
              QStringLiteral(
                  "R(FBookmarks Toolbar*(BGetting Started),FРабота(BWiki 日本,FInner(BDeep)),BMozilla,FOther "
                  "Bookmarks(BUnsorted one))"));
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
                             "BDeep,BAdded)),FNew folder(BOne,BTwo),FOther Bookmarks(BUnsorted one))"));
    EXPECT_EQ(SqlRows(places,
                      "SELECT position FROM moz_bookmarks WHERE parent = (SELECT id FROM moz_bookmarks "
                      "WHERE title = 'New folder') ORDER BY position"),
              (QStringList{"0", "1"}));
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_places WHERE url = 'http://www.mozilla.org/'"),
              QStringList{"1"});
    // The deleted row left no gap: the menu's rows (with the separator and the smart bookmark the
    // tree never read) are numbered 0, 1, 2, 3 in their old order.
    EXPECT_EQ(SqlRows(places,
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

namespace {
// Titles cut to 20 characters, so long titles can be listed.
QString ShortDump(const TBookmarkItem* item) {
    QString s = item->Kind() == bkFolder ? "F" : item->Kind() == bkBookmark ? "B" : "R";
    s += item->Title().left(20);
    if (item->FolderType() == ftBookmarkBar)
        s += "*";
    if (item->Count() > 0) {
        QStringList children;
        for (const TBookmarkItem* c : item->Items())
            children << ShortDump(c);
        s += "(" + children.join(",") + ")";
    }
    return s;
}
} // namespace

TEST_F(FirefoxStoreTest, EveryRootIsReadAndWrittenBackAndQueriesStayInFirefox) {
    const QString places = makeRootsProfile();
    const QString queries =
        "SELECT b.id, b.guid, b.parent, b.position FROM moz_bookmarks b JOIN moz_places p ON "
        "p.id = b.fk WHERE p.url LIKE 'place:%' ORDER BY b.id";
    const QStringList queryRows = SqlRows(places, queries);
    ASSERT_EQ(queryRows.size(), 2);
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    EXPECT_EQ(ShortDump(tree.RootItem()).toStdString(),
              std::string("R(Ftoolbar*(BDebian),FWork(BPorted,BLong,B,FРабота(B日本語)),BAbout Mozilla,FLong "
                          "titles(BThree hundred word14,BTwelve hundred xxxxx,BFour thousand: a/b? ),"
                          "FOther Bookmarks(BFiled elsewhere,FOther folder(BInner)),FMobile "
                          "Bookmarks(BPhone bookmark))"));
    TBookmarkItem* other = tree.RootItem()->GetItem(4);
    TBookmarkItem* mobile = tree.RootItem()->GetItem(5);
    EXPECT_EQ(tree.RootItem()->GetItem(3)->GetItem(1)->Title().size(), 1200); // read whole
    // New items go below the root they stand in; a deleted root keeps its row, its items go; a query
    // from elsewhere is not written.
    B(other, "Into other", "https://into-other.example/")->SetStatus(bsAdded);
    B(mobile, "Into mobile", "https://into-mobile.example/")->SetStatus(bsAdded);
    other->SetStatusRecursively(bsDeleted);
    B(tree.RootItem(), "A query", "place:sort=14")->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save()) << log.ErrorText().toStdString();
    EXPECT_EQ(SqlRows(places, "SELECT p.guid, b.title FROM moz_bookmarks b JOIN moz_bookmarks p ON p.id = "
                              "b.parent WHERE p.guid IN ('unfiled_____', 'mobile______') ORDER BY b.parent, "
                              "b.position"),
              (QStringList{"mobile______|Phone bookmark", "mobile______|Into mobile"}));
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_bookmarks WHERE guid IN ('unfiled_____', "
                              "'mobile______', 'toolbar_____', 'menu________')"),
              QStringList{"4"});
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_places WHERE url = 'place:sort=14'"),
              QStringList{"0"});
    EXPECT_EQ(SqlRows(places, queries), queryRows);
    EXPECT_EQ(SqlRows(places, "PRAGMA integrity_check"), QStringList{"ok"});
}

TEST_F(FirefoxStoreTest, ARenameAndAMoveUpdateTheRowInPlace) {
    const QString places = makeRootsProfile();
    const QString row =
        "SELECT id, guid, dateAdded, parent, position, title FROM moz_bookmarks WHERE guid = '%1'";
    const QString about = "w0REmLMEK1MG", ported = "fljrlonb6Vb_", japanese = "wNBqnECo-kH4";
    const QStringList aboutBefore = SqlRows(places, row.arg(about));
    const QStringList portedBefore = SqlRows(places, row.arg(ported));
    const QStringList japaneseBefore = SqlRows(places, row.arg(japanese));
    const QString modified = "SELECT lastModified, syncChangeCounter FROM moz_bookmarks WHERE guid = '%1'";
    const QStringList aboutModified = SqlRows(places, modified.arg(about));
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    TBookmarkItem* root = tree.RootItem();
    TBookmarkItem* work = root->GetItem(1);
    // A rename in place; "Ported" moves from "Work" into "Other Bookmarks"; "日本語" moves to the
    // menu out of "Работа", which is deleted.
    root->GetItem(2)->SetTitle("About Mozilla (renamed)");
    root->GetItem(2)->SetStatus(bsChanged);
    TBookmarkItem* moved = work->GetItem(0);
    root->GetItem(4)->Add(moved);
    moved->SetStatus(bsChanged);
    TBookmarkItem* rabota = work->GetItem(2);
    ASSERT_EQ(rabota->Title(), QStringLiteral("Работа"));
    TBookmarkItem* jp = rabota->GetItem(0);
    root->Add(jp);
    jp->SetStatus(bsChanged);
    rabota->SetStatusRecursively(bsDeleted);
    ASSERT_TRUE(tree.Save()) << log.ErrorText().toStdString();

    auto columns = [](const QStringList& rows) { return rows.value(0).split('|'); };
    const QStringList a = columns(SqlRows(places, row.arg(about))), a0 = columns(aboutBefore);
    EXPECT_EQ(a.mid(0, 5), a0.mid(0, 5)); // id, guid, dateAdded, parent, position
    EXPECT_EQ(a[5], "About Mozilla (renamed)");
    const QStringList m = columns(SqlRows(places, modified.arg(about))), m0 = columns(aboutModified);
    EXPECT_GT(m[0].toLongLong(), m0[0].toLongLong());
    EXPECT_EQ(m[1].toInt(), m0[1].toInt() + 1);
    const QStringList p = columns(SqlRows(places, row.arg(ported))), p0 = columns(portedBefore);
    EXPECT_EQ(p.mid(0, 3), p0.mid(0, 3));
    EXPECT_EQ(p[3], SqlRows(places, "SELECT id FROM moz_bookmarks WHERE guid = 'unfiled_____'").value(0));
    EXPECT_EQ(p[4], "2"); // after the two items there
    const QStringList j = columns(SqlRows(places, row.arg(japanese))), j0 = columns(japaneseBefore);
    EXPECT_EQ(j.mid(0, 3), j0.mid(0, 3));
    EXPECT_EQ(j[3], "2");
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_bookmarks WHERE title = 'Работа'"), QStringList{"0"});
    // No gaps where the items left.
    EXPECT_EQ(SqlRows(places,
                      "SELECT position || ':' || ifnull(title, '-') FROM moz_bookmarks WHERE parent = "
                      "(SELECT id FROM moz_bookmarks WHERE guid = 'mGPWHE6kyLfd') ORDER BY position"),
              (QStringList{"0:Long", "1:-"}));
    EXPECT_EQ(SqlRows(places, "PRAGMA integrity_check"), QStringList{"ok"});

    // Firefox's own view of the result.
    if (FirefoxProgram().isEmpty())
        GTEST_SKIP() << "firefox-esr is not installed: Firefox's own checks were not run";
    // The rows written here and the folders they left or joined (the fixture holds two older rows
    // whose dates Firefox's own maintenance mends).
    const QString touched = "SELECT id, type, fk, parent, position, title, guid, dateAdded, lastModified, "
                            "syncStatus, syncChangeCounter FROM moz_bookmarks WHERE guid IN ('" +
                            about + "', '" + ported + "', '" + japanese +
                            "', 'menu________', 'unfiled_____', 'mGPWHE6kyLfd') ORDER BY id";
    const QStringList rows = SqlRows(places, touched);
    QJsonValue answer;
    {
        TFirefoxRun firefox;
        ASSERT_TRUE(firefox.Start(QFileInfo(places).absolutePath(), true)) << firefox.Error().toStdString();
        answer = firefox.RunScript(
            "const { PlacesUtils } = "
            "ChromeUtils.importESModule('resource://gre/modules/PlacesUtils.sys.mjs');\n"
            "const { PlacesDBUtils } = "
            "ChromeUtils.importESModule('resource://gre/modules/PlacesDBUtils.sys.mjs');\n"
            "const out = {};\n"
            "for (const guid of ['" +
            about + "', '" + ported + "', '" + japanese +
            "']) {\n"
            "  const b = await PlacesUtils.bookmarks.fetch(guid);\n"
            "  out[guid] = [b.title, b.parentGuid, b.index, b.dateAdded.getTime()].join('|');\n"
            "}\n"
            "const tasks = await PlacesDBUtils.runTasks([PlacesDBUtils.checkIntegrity, "
            "PlacesDBUtils.checkCoherence]);\n"
            "out.logs = [...tasks.values()].map(t => (t.succeeded ? 'ok: ' : 'failed: ') + t.logs.join(' / "
            "'));\n"
            "return out;");
        ASSERT_TRUE(firefox.Error().isEmpty()) << firefox.Error().toStdString();
        EXPECT_TRUE(firefox.Quit());
    }
    ASSERT_TRUE(answer.isObject()) << QJsonDocument(QJsonArray{answer}).toJson().toStdString();
    auto date = [](const QStringList& cols) { return QString::number(cols[2].toLongLong() / 1000); };
    EXPECT_EQ(answer[about].toString(), "About Mozilla (renamed)|menu________|1|" + date(a0));
    EXPECT_EQ(answer[ported].toString(), "Ported|unfiled_____|2|" + date(p0));
    EXPECT_EQ(answer[japanese].toString(), QStringLiteral("日本語|menu________|") + j[4] + "|" + date(j0));
    for (const QJsonValue& line : answer["logs"].toArray())
        EXPECT_TRUE(line.toString().startsWith("ok: ")) << line.toString().toStdString();
    EXPECT_EQ(SqlRows(places, touched), rows); // the maintenance found nothing to mend
}

TEST_F(FirefoxStoreTest, NestingDeeperThanTheStoreKeepsFailsTheLoad) {
    const QString places = makeCurrentProfile();
    // A chain of folders below "Mozilla Firefox" (row 7): one level more than the store reads.
    QByteArray sql = "BEGIN;";
    for (int i = 0; i < TFirefoxBookmarkTree::MaxFolderDepth; ++i)
        sql += "INSERT INTO moz_bookmarks (id, type, parent, position, title, guid) VALUES (" +
               QByteArray::number(1000 + i) + ", 2, " + QByteArray::number(i == 0 ? 7 : 999 + i) +
               ", 9, 'Level', 'deep" + QByteArray::number(10000000 + i) + "');";
    ASSERT_TRUE(sqlExec(places, sql + "COMMIT;"));
    TFirefoxBookmarkTree tree;
    EXPECT_FALSE(tree.Load());
    EXPECT_EQ(tree.RootItem()->Count(), 0);
    EXPECT_TRUE(log.ErrorText().contains("nested deeper than 200 levels")) << log.ErrorText().toStdString();
    // One level less is read whole.
    ASSERT_TRUE(sqlExec(places, "DELETE FROM moz_bookmarks WHERE id = 1199"));
    ASSERT_TRUE(tree.Load());
    const TBookmarkItem* item = tree.RootItem()->GetItem(1);
    int depth = 0;
    while (item->Count() > 0 && item->GetItem(item->Count() - 1)->Kind() == bkFolder) {
        item = item->GetItem(item->Count() - 1);
        ++depth;
    }
    EXPECT_EQ(depth, TFirefoxBookmarkTree::MaxFolderDepth - 1);
}
