// A store that was never loaded, or whose Load failed (a damaged or empty file, or a cancelled
// read), never saves: the file keeps its bytes, whatever the tree holds.
#include "common/bookmarks/chrome_bookmarks_store.h"
#include "common/bookmarks/firefox_places_store.h"
#include "common/bookmarks/ie_favorites_store.h"
#include "common/bookmarks/opera_hotlist_store.h"
#include "platform/paths.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

using namespace bmtest;

namespace {
struct TDamage {
    const char* Name;
    std::function<void(const QString& AFile)> Apply; // null: the file stays intact
    bool CancelLoad = false;                         // the load is cancelled at its first progress call
};

const TProgressHandler kCancel = [](int, const QString&, bool& cancel) { cancel = true; };

QByteArray garbage() {
    QByteArray b(3000, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 7919 + 13) % 256);
    return b;
}

// Every file below a folder (or the file itself) with its bytes.
std::map<QString, QByteArray> contents(const QString& path) {
    std::map<QString, QByteArray> all;
    if (QFileInfo(path).isFile()) {
        all[path] = ReadBytes(path);
        return all;
    }
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        all[file] = ReadBytes(file);
    }
    return all;
}

class FailedLoadTest : public ::testing::Test {
protected:
    // A store never loaded refuses to save into the intact file. For each damage: the store's
    // Load fails, an addition merged in afterwards is refused by Save and the file (or folder)
    // keeps every byte. A later Load of the intact file may save again.
    template <class T>
    void Check(const QString& path, const std::function<void()>& install,
               const std::vector<TDamage>& damages) {
        {
            SCOPED_TRACE("never loaded");
            install();
            const auto before = contents(path);
            ASSERT_FALSE(before.empty());
            T tree;
            B(tree.RootItem(), "Added", "http://added.example/")->SetStatus(bsAdded);
            EXPECT_FALSE(tree.Save());
            EXPECT_EQ(contents(path), before);
            EXPECT_TRUE(log.ErrorText().contains("never loaded")) << log.ErrorText().toStdString();
        }
        for (const TDamage& d : damages) {
            SCOPED_TRACE(d.Name);
            install();
            if (d.Apply)
                d.Apply(path);
            const auto before = contents(path);
            T tree;
            EXPECT_FALSE(tree.Load(d.CancelLoad ? kCancel : TProgressHandler()));
            EXPECT_TRUE(tree.LoadFailed());
            TBookmarkTree other;
            B(other.RootItem(), "Added", "http://added.example/");
            tree.AddTree(&other);
            EXPECT_FALSE(tree.Save());
            EXPECT_EQ(contents(path), before);
            EXPECT_TRUE(log.ErrorText().contains("nothing was saved"));
        }
        install();
        T tree;
        ASSERT_TRUE(tree.Load());
        EXPECT_FALSE(tree.LoadFailed());
        B(tree.RootItem(), "Added", "http://added.example/")->SetStatus(bsAdded);
        EXPECT_TRUE(tree.Save());
    }
    TempHome home;
    LogCapture log;
};
} // namespace

TEST_F(FailedLoadTest, Chrome) {
    const QString file = home.path() + "/.config/chromium/Default/Bookmarks";
    Check<TChromeBookmarkTree>(
        file, [&] { WriteBytes(file, ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/chromium_Bookmarks")); },
        {
            {"empty", [](const QString& f) { WriteBytes(f, QByteArray()); }},
            {"cut short", [](const QString& f) { WriteBytes(f, ReadBytes(f).left(700)); }},
            {"garbage", [](const QString& f) { WriteBytes(f, garbage()); }},
            {"roots not an object",
             [](const QString& f) { WriteBytes(f, R"({"roots": [], "version": 1})"); }},
            {"cancelled", nullptr, true},
        });
}

TEST_F(FailedLoadTest, Firefox) {
    const QString profile = home.path() + "/.mozilla/firefox/p.default";
    const QString file = profile + "/places.sqlite";
    WriteBytes(home.path() + "/.mozilla/firefox/profiles.ini",
               "[Profile0]\nName=p\nIsRelative=1\nPath=p.default\n");
    Check<TFirefoxBookmarkTree>(
        file,
        [&] {
            QDir().mkpath(profile);
            QFile::remove(file);
            QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_esr_places.sqlite", file);
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        },
        {
            {"empty", [](const QString& f) { WriteBytes(f, QByteArray()); }},
            {"cut short", [](const QString& f) { WriteBytes(f, ReadBytes(f).left(8192)); }},
            {"garbage", [](const QString& f) { WriteBytes(f, garbage()); }},
            {"cancelled", nullptr, true},
        });
}

TEST_F(FailedLoadTest, Opera) {
    const QString file = home.path() + "/.opera/bookmarks.adr";
    QByteArray tooDeep = "Opera Hotlist version 2.0\r\nOptions: encoding = utf8, version=3\r\n\r\n";
    for (int i = 0; i < 300; ++i)
        tooDeep += "#FOLDER\r\n\tNAME=f" + QByteArray::number(i) + "\r\n\r\n";
    Check<TOperaBookmarkTree>(
        file, [&] { WriteBytes(file, ReadBytes(QUARN_FIXTURES_DIR "/bookmarks/opera/bookmarks.adr")); },
        {
            {"empty", [](const QString& f) { WriteBytes(f, QByteArray()); }},
            {"garbage", [](const QString& f) { WriteBytes(f, garbage()); }},
            {"nested too deep", [&](const QString& f) { WriteBytes(f, tooDeep); }},
            {"cancelled", nullptr, true},
        });
}

TEST_F(FailedLoadTest, InternetExplorer) {
    const QString folder = GetSpecialFolderPath(CSIDL_FAVORITES);
    Check<TIEBookmarkTree>(folder,
                           [&] {
                               QDir(folder).removeRecursively();
                               CopyTree(QUARN_FIXTURES_DIR "/bookmarks/ie_favorites", folder);
                           },
                           {
                               {"cancelled", nullptr, true},
                           });
}
