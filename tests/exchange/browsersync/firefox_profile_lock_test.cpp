// A running Firefox blocks the synchronization only for the profile it uses (the lock it holds on
// it): another profile of the user is synchronized meanwhile.
#include "browsersync_test_support.h"
#include "common/bookmarks/exchange_services.h"
#include "common/bookmarks/firefox_runner.h"
#include "support/wait_for.h"

#include <QProcess>
#include <QStandardPaths>
#include <sqlite3.h>

using namespace bstest;

namespace {
// How many bookmarks of the profile's database point at the address.
int BookmarksOf(const QString& places, const QString& url) {
    sqlite3* h = nullptr;
    int n = -1;
    if (sqlite3_open_v2(QFile::encodeName(places).constData(), &h, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h,
                               "SELECT count(*) FROM moz_bookmarks b JOIN moz_places p ON b.fk = p.id "
                               "WHERE p.url = ?1",
                               -1, &st, nullptr) == SQLITE_OK) {
            const QByteArray u = url.toUtf8();
            sqlite3_bind_text(st, 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return n;
}

class FirefoxProfileLock : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        LoadLinksOnlyMode = true; // real browser profiles: no page is fetched
        const QString base = home.path() + "/.mozilla/firefox";
        profileA = base + "/a.default-esr";
        profileB = base + "/b.default-esr";
        for (const QString& profile : {profileA, profileB}) {
            QDir().mkpath(profile);
            ASSERT_TRUE(QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_esr_places.sqlite",
                                    profile + "/places.sqlite"));
            QFile::setPermissions(profile + "/places.sqlite", QFile::ReadOwner | QFile::WriteOwner);
        }
        // profiles.ini names B; the option names A when set.
        bmtest::WriteBytes(base + "/profiles.ini", "[Profile0]\nName=b\nIsRelative=1\nPath=b.default-esr\n"
                                                   "Default=1\n\n[Profile1]\nName=a\nIsRelative=1\n"
                                                   "Path=a.default-esr\n");
        AddDoc(root, "Q", "http://q.example/");
    }
    void TearDown() override {
        SetBookmarkStoreOptionReader(nullptr);
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished();
        }
        ExchangeTest::TearDown();
    }
    QString profileA, profileB;
    QProcess other;
};
} // namespace

TEST_F(FirefoxProfileLock, ARunningFirefoxBlocksOnlyItsOwnProfile) {
    if (FirefoxProgram().isEmpty())
        GTEST_SKIP() << "firefox-esr is not installed: a running Firefox cannot be tried";
    // A Firefox of the user that uses neither profile: a process of Firefox's program name.
    const QString fake = home.file("bin/firefox");
    QDir().mkpath(home.file("bin"));
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), fake));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner);
    other.start(fake, {"600"});
    ASSERT_TRUE(other.waitForStarted());
    // A real headless Firefox on profile A, which it locks as long as it runs.
    TFirefoxRun firefox;
    ASSERT_TRUE(firefox.Start(profileA, false)) << firefox.Error().toStdString();
    ASSERT_TRUE(WaitFor([&] { return TFirefoxBookmarkTree::IsProfileInUse(profileA); }, 90000));
    EXPECT_FALSE(TFirefoxBookmarkTree::IsProfileInUse(profileB));

    // Profile B is synchronized.
    EXPECT_EQ(SyncWithRealStore(FireFox), boSaved);
    EXPECT_EQ(BookmarksOf(profileB + "/places.sqlite", "http://q.example/"), 1);
    EXPECT_TRUE(FavoritesListing().contains("Mozilla Firefox/"));

    // Profile A is refused while its Firefox runs (a first run for it: the last state was B's).
    QFile::remove(GetLastStatePath("FireFox"));
    SetBookmarkStoreOptionReader(
        [&](const QString& p) { return p == "ImportExportPaths\\Firefox" ? profileA : QString(); });
    {
        TFirefoxBookmarkTree probe;
        EXPECT_FALSE(probe.CanSave());
        EXPECT_GT(probe.GetProcessThatLocksSaving(), 0);
    }
    std::vector<TBookmarkTree*> busy;
    EXPECT_EQ(SyncWithRealStore(FireFox, &busy), boBusy);
    EXPECT_EQ(busy.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(GetLastStatePath("FireFox")));
    firefox.Kill();
    ASSERT_TRUE(WaitFor([&] { return !TFirefoxBookmarkTree::IsProfileInUse(profileA); }, 90000));
    EXPECT_EQ(BookmarksOf(profileA + "/places.sqlite", "http://q.example/"), 0);

    // Once that Firefox has ended, A is written too.
    EXPECT_EQ(SyncWithRealStore(FireFox), boSaved);
    EXPECT_EQ(BookmarksOf(profileA + "/places.sqlite", "http://q.example/"), 1);
}
