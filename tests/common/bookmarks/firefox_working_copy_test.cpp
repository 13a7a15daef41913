// The Firefox store's working copies of places.sqlite (the user's bookmarks and history, with the
// changes still in Firefox's log) live in a private folder: no other local user can read them, not
// even while the store works on them.
#include "common/bookmarks/bookmark_store_utils.h"
#include "common/bookmarks/firefox_places_store.h"
#include "platform/paths.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"
#include "support/wait_for.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bmtest;

namespace {
// A profile as Firefox leaves it (files readable by everyone, as Firefox makes them) with a change
// that sits only in its write-ahead log.
QString makeProfileWithLog(const TempHome& home) {
    const QString profile = home.path() + "/.mozilla/firefox/used.default-esr";
    QDir().mkpath(profile);
    WriteBytes(home.path() + "/.mozilla/firefox/profiles.ini",
               "[Profile0]\nName=default-esr\nIsRelative=1\nPath=used.default-esr\nDefault=1\n");
    const QString places = profile + "/places.sqlite";
    QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_used_profile/places.sqlite", places);
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(places).constData(), &h), SQLITE_OK);
    sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_EQ(sqlite3_exec(h,
                           "PRAGMA journal_mode=WAL; INSERT INTO moz_places (url, title, guid) VALUES "
                           "('https://secret.example/unsaved', 'Unsaved visit', 'secretsecret')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    EXPECT_GT(QFileInfo(places + "-wal").size(), 0);
    for (const QString& f : {places, places + "-wal"})
        QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return places;
}

struct TCopySeen {
    QString Folder;
    mode_t FolderMode = 0;
    uid_t FolderOwner = 0;
    QStringList Files;        // the files in the folder
    QStringList OpenToOthers; // those of them that others could read or write
};

// Records what each working copy looks like while it exists; AAlso runs there too.
class TCopyWatch {
public:
    explicit TCopyWatch(std::function<void(const QString&)> AAlso = {}) {
        TPrivateWorkFolder::SetCopyObserver([this, also = std::move(AAlso)](const QString& folder) {
            TCopySeen seen;
            seen.Folder = folder;
            struct stat st = {};
            if (::stat(QFile::encodeName(folder).constData(), &st) == 0) {
                seen.FolderMode = st.st_mode & 07777;
                seen.FolderOwner = st.st_uid;
            }
            for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
                seen.Files << fi.fileName();
                if (::stat(QFile::encodeName(fi.filePath()).constData(), &st) == 0 && (st.st_mode & 077) != 0)
                    seen.OpenToOthers << fi.fileName();
            }
            Seen.push_back(seen);
            if (also)
                also(folder);
        });
    }
    ~TCopyWatch() { TPrivateWorkFolder::SetCopyObserver(nullptr); }
    std::vector<TCopySeen> Seen;
};
} // namespace

TEST(FirefoxWorkingCopy, LivesInAPrivateFolderThatGoesWithIt) {
    TempHome home;
    LogCapture log;
    const QString places = makeProfileWithLog(home);
    TCopyWatch watch;
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    tree.RootItem()
        ->CreateSameClass(tree.RootItem(), bkBookmark, "New", "http://new.example/")
        ->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save());
    ASSERT_EQ(watch.Seen.size(), 2u); // the load's copy and the save's copy
    for (const TCopySeen& seen : watch.Seen) {
        SCOPED_TRACE(seen.Folder.toStdString());
        EXPECT_TRUE(seen.Folder.startsWith(GetTempDir()));
        EXPECT_EQ(seen.FolderMode, mode_t(0700));
        EXPECT_EQ(seen.FolderOwner, ::getuid());
        EXPECT_TRUE(seen.Files.contains("places.sqlite"));
        EXPECT_TRUE(seen.OpenToOthers.isEmpty()) << seen.OpenToOthers.join(", ").toStdString();
        EXPECT_FALSE(QFileInfo::exists(seen.Folder)); // removed with everything in it
    }
    // The load read the log too, so its copy of the log was there.
    EXPECT_TRUE(watch.Seen[0].Files.contains("places.sqlite-wal"));
}

namespace {
// A local user made for the test and removed with the object.
class TSecondUser {
public:
    TSecondUser() {
        if (::getuid() != 0) {
            FReason = "the test does not run as root and cannot create a second local user";
            return;
        }
        const QString useradd = QStandardPaths::findExecutable("useradd", {"/usr/sbin", "/sbin", "/usr/bin"});
        const QString setpriv = QStandardPaths::findExecutable("setpriv", {"/usr/bin", "/bin"});
        if (useradd.isEmpty() || setpriv.isEmpty()) {
            FReason = "useradd or setpriv is missing";
            return;
        }
        FName = "qrnprobe" + QString::number(QRandomGenerator::global()->bounded(1000000));
        // Another program may hold the user database's lock for a moment.
        QString output;
        const bool made = WaitFor(
            [&] {
                QProcess p;
                p.start(useradd, {"--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", FName});
                p.waitForFinished(30000);
                output = QString::fromLocal8Bit(p.readAllStandardError());
                return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            },
            60000);
        if (!made) {
            FReason = "useradd failed: " + output.trimmed();
            FName.clear();
            return;
        }
        if (const passwd* pw = ::getpwnam(FName.toLocal8Bit().constData())) {
            FUid = pw->pw_uid;
            FGid = pw->pw_gid;
        }
        FSetpriv = setpriv;
    }
    ~TSecondUser() {
        if (FName.isEmpty())
            return;
        const QString userdel = QStandardPaths::findExecutable("userdel", {"/usr/sbin", "/sbin", "/usr/bin"});
        WaitFor(
            [&] {
                QProcess p;
                p.start(userdel, {FName});
                p.waitForFinished(30000);
                return p.exitStatus() == QProcess::NormalExit && (p.exitCode() == 0 || p.exitCode() == 6);
            },
            60000);
    }
    bool Ready() const { return FUid > 0; }
    QString Reason() const { return FReason; }
    // True when the user could run the program with the arguments successfully.
    bool Can(const QString& AProgram, const QStringList& AArgs) const {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(FSetpriv, QStringList{"--reuid=" + QString::number(FUid), "--regid=" + QString::number(FGid),
                                      "--clear-groups", "--", AProgram} +
                              AArgs);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QString FName, FReason, FSetpriv;
    uid_t FUid = 0;
    gid_t FGid = 0;
};
} // namespace

TEST(FirefoxWorkingCopy, AnotherLocalUserCannotReadIt) {
    TSecondUser user;
    if (!user.Ready())
        GTEST_SKIP() << user.Reason().toStdString();
    TempHome home;
    LogCapture log;
    makeProfileWithLog(home);
    // The probe works: the other user reads a world-readable file of the temporary folder.
    QTemporaryFile open(GetTempDir() + "quarn-probe-XXXXXX");
    ASSERT_TRUE(open.open());
    open.write("readable");
    open.flush();
    QFile::setPermissions(open.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    if (!user.Can("cat", {open.fileName()}))
        GTEST_SKIP() << "the second user cannot enter the temporary folder " << GetTempDir().toStdString()
                     << " at all: nothing to probe";

    QStringList readable;
    int probed = 0;
    TCopyWatch watch([&](const QString& folder) {
        if (user.Can("ls", {folder}))
            readable << folder;
        for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            ++probed;
            if (user.Can("cat", {fi.filePath()}) || user.Can("test", {"-r", fi.filePath()}))
                readable << fi.filePath();
        }
    });
    TFirefoxBookmarkTree tree;
    ASSERT_TRUE(tree.Load());
    tree.RootItem()
        ->CreateSameClass(tree.RootItem(), bkBookmark, "New", "http://new.example/")
        ->SetStatus(bsAdded);
    ASSERT_TRUE(tree.Save());
    EXPECT_EQ(watch.Seen.size(), 2u);
    EXPECT_GE(probed, 3); // the load's copy and its log, the save's copy
    EXPECT_TRUE(readable.isEmpty()) << readable.join(", ").toStdString();
}
