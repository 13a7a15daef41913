// Export and two-way synchronization with real store files (copied from the store fixtures into a
// temporary HOME) and a real favorites database.
#include "browsersync_test_support.h"
#include "platform/ini_file.h"

#include <QProcess>
#include <QStandardPaths>
#include <sqlite3.h>

using namespace bstest;
using bmtest::B;
using bmtest::F;
using bmtest::SqlRows;

namespace {

TEST(ProgressObject, StagesShareTheRangeAndCancelIsRemembered) {
    struct Case {
        int stages, stage, percent, expected;
    } cases[] = {
        {0, 5, 50, 50}, {3, 0, 100, 33}, {3, 1, 0, 33},    {3, 1, 100, 66},
        {3, 2, 0, 66},  {3, 2, 50, 83},  {3, 7, 100, 100}, {4, 1, 50, 37},
    };
    for (const Case& c : cases) {
        int got = -1;
        TProgressObject p([&](int percent, bool&) { got = percent; });
        p.SetStages(c.stages);
        p.SetStage(c.stage);
        EXPECT_FALSE(p.DoProgress(c.percent));
        EXPECT_EQ(got, c.expected) << c.stages << " stages, stage " << c.stage << ", " << c.percent << "%";
    }
    TProgressObject p([](int percent, bool& cancel) { cancel = percent > 40; });
    p.SetStages(2);
    p.NextStage();
    p.NextStage(); // capped at the last stage
    EXPECT_EQ(p.CurrentStage(), 1);
    EXPECT_EQ(p.StageMin(), 50);
    EXPECT_TRUE(p.DoProgress(0));
    EXPECT_TRUE(p.Cancelled());
    TProgressObject none(nullptr);
    EXPECT_FALSE(none.DoProgress(100));
}

class Snapshots : public ExchangeTest {};

TEST_F(Snapshots, PathsAndHistoryNumber) {
    EXPECT_EQ(GetLastStatePath("Google Chrome"), DataFolder + "Synch/Google Chrome.sbt");
    DataFolder.chop(1); // users may leave the trailing separator off
    EXPECT_EQ(GetLastStatePath("IE"), home.file("data/Synch/IE.sbt"));
    EXPECT_EQ(ReadLastHistoryNumber(), 0);
    EXPECT_TRUE(QFileInfo(home.file("data/Synch/History")).isDir());
    EXPECT_TRUE(WriteLastHistoryNumber(7));
    EXPECT_EQ(ReadLastHistoryNumber(), 7);
    EXPECT_EQ(TIniFile(home.file("data/Synch/History/synchro.ini")).ReadString("General", "LastNum", ""),
              "7");
    EXPECT_EQ(GetHistorySnapshotPath(3, "FireFox", false),
              home.file("data/Synch/History/3/FireFox_after.sbt"));
    EXPECT_EQ(GetHistorySnapshotPath(3, "qrn", true), home.file("data/Synch/History/3/qrn_before.sbt"));
    EXPECT_TRUE(QFileInfo(home.file("data/Synch/History/3")).isDir());
}

// ---- Export ------------------------------------------------------------------------------------

class Export : public ExchangeTest, public ::testing::WithParamInterface<int> {};

TEST_P(Export, AddsWhatTheBrowserLacksAndDeletesNothing) {
    const int browser = GetParam();
    const QString store = Install(browser);
    const QStringList before = BrowserListing(browser);
    ASSERT_FALSE(before.isEmpty());
    const TGUID folder = AddFolder(root, "Quarn");
    AddDoc(folder, "Q1", "http://q1.example/");
    AddDoc(root, "Q2", "http://q2.example/");

    TBrowsersList list = Entries(browser, false, true);
    std::vector<int> progress;
    ASSERT_EQ(ExportFavoritesToBrowsers(
                  list, false, nullptr, [&](int p, bool&) { progress.push_back(p); }, controller.get()),
              exrDone);
    EXPECT_EQ(list[browser].Outcome, boSaved);
    EXPECT_TRUE(list[browser].Loaded);
    QStringList expected = before;
    expected << "Q2<http://q2.example/>"
             << "Quarn/"
             << "Quarn/Q1<http://q1.example/>";
    expected.sort();
    EXPECT_EQ(BrowserListing(browser), expected);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list[i].Outcome, i == browser ? boSaved : boNotInRun) << i;

    // A second export finds nothing missing and leaves the store alone.
    const QStringList files =
        bmtest::TreeListing(QFileInfo(store).isDir() ? store : QFileInfo(store).absolutePath());
    TBrowsersList again = Entries(browser, false, true);
    ASSERT_EQ(ExportFavoritesToBrowsers(again, false, nullptr, {}, controller.get()), exrDone);
    EXPECT_EQ(again[browser].Outcome, boUnchanged);
    EXPECT_EQ(bmtest::TreeListing(QFileInfo(store).isDir() ? store : QFileInfo(store).absolutePath()), files);
    EXPECT_FALSE(QFileInfo::exists(GetLastStatePath(BrowserTable()[browser].Name))); // export keeps no state
}

INSTANTIATE_TEST_SUITE_P(EachStore, Export, ::testing::Values(int(IE), int(FireFox), int(Opera), int(Chrome)),
                         [](const auto& info) {
                             return QString(BrowserTable()[info.param].Name).remove(' ').toStdString();
                         });

TEST_F(Export, MissingStoreIsSkipped) {
    AddDoc(root, "Q", "http://q/");
    TBrowsersList list = Entries(Chrome, false, true);
    ASSERT_EQ(ExportFavoritesToBrowsers(list, false, nullptr, {}, controller.get()), exrDone);
    EXPECT_EQ(list[Chrome].Outcome, boNotLoaded);
    TBrowsersList none(4);
    EXPECT_EQ(ExportFavoritesToBrowsers(none, false, nullptr, {}, controller.get()), exrNothing);
}

// ---- Two-way synchronization -------------------------------------------------------------------

// Favorites: News {A, B}, C, D; the browser: Chrome's fixture. The first run joins both.
class TwoWay : public ExchangeTest {
public:
    using ExchangeTest::AddDoc;
    using ExchangeTest::Find;
    using ExchangeTest::FindByTitle;
    TFavEntityController& Controller() { return *controller; }
    TGUID News() const { return news; }
    TGUID Root() const { return root; }
    void DeleteFavorite(const QString& title) {
        std::unique_ptr<TAbstractEntity> bare = std::make_unique<TAbstractEntity>(FindByTitle(title));
        ASSERT_TRUE(controller->DeleteFavorite(bare));
    }
    void RenameFavorite(const QString& from, const QString& to) {
        auto fav = Find(FindByTitle(from));
        ASSERT_TRUE(fav);
        fav->SetName(to);
        ASSERT_TRUE(controller->StoreFavorite(*fav));
    }

protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        InstallChrome();
        news = AddFolder(root, "News");
        AddDoc(news, "A", "http://a/");
        AddDoc(news, "B", "http://b/");
        AddDoc(root, "C", "http://c/");
        AddDoc(root, "D", "http://d/");
        chromeBefore = BrowserListing(Chrome);
    }
    void Baseline() {
        ASSERT_EQ(SyncWith(Chrome), exrDone);
        union_ = FavoritesListing();
        ASSERT_EQ(BrowserListing(Chrome), union_);
        ASSERT_TRUE(QFileInfo::exists(GetLastStatePath("Google Chrome")));
    }
    static QStringList Changed(QStringList list, const QStringList& added, const QStringList& removed) {
        for (const QString& r : removed)
            EXPECT_TRUE(list.removeOne(r)) << r.toStdString();
        list << added;
        list.sort();
        return list;
    }
    TGUID news;
    QStringList chromeBefore, union_;
};

TEST_F(TwoWay, FirstRunAddsBothWaysAndDeletesNothing) {
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    EXPECT_EQ(lastOutcome, boSaved);
    QStringList expected = chromeBefore;
    expected << "C<http://c/>"
             << "D<http://d/>"
             << "News/"
             << "News/A<http://a/>"
             << "News/B<http://b/>";
    expected.sort();
    EXPECT_EQ(FavoritesListing(), expected);
    EXPECT_EQ(BrowserListing(Chrome), expected);
    // The browser's bar folder became the bookmarks panel folder under its own name.
    auto panel = Find(DBSchema::BookmarksPanelFolderID());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->Name(), controller->GetBookmarkBarFolderName());
    // A run without changes writes nothing.
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    EXPECT_EQ(lastOutcome, boUnchanged);
    EXPECT_EQ(FavoritesListing(), expected);
}

struct TTwoWayCase {
    const char* name;
    std::function<void(TwoWay&)> favorites;      // what the user changed among the favorites
    std::function<void(TBookmarkItem*)> browser; // what the user changed in the browser
    QStringList added, removed;                  // the outcome on both sides
};

class TwoWayTable : public TwoWay, public ::testing::WithParamInterface<TTwoWayCase> {};

const QString E = "E<http://e/>";

std::vector<TTwoWayCase> TwoWayCases() {
    auto add = [](TBookmarkItem* parent, const QString& title, const QString& url) {
        B(parent, title, url)->SetStatus(bsAdded);
    };
    auto remove = [](TBookmarkItem* parent, const QString& title) {
        ASSERT_TRUE(Child(parent, title)) << title.toStdString();
        Child(parent, title)->SetStatusRecursively(bsDeleted);
    };
    return {
        {"BrowserAdds", nullptr, [=](TBookmarkItem* r) { add(r, "E", "http://e/"); }, {E}, {}},
        {"FavoritesAdd", [](TwoWay& t) { t.AddDoc(t.Root(), "E", "http://e/"); }, nullptr, {E}, {}},
        {"BrowserDeletes", nullptr, [=](TBookmarkItem* r) { remove(r, "C"); }, {}, {"C<http://c/>"}},
        {"FavoritesDelete", [](TwoWay& t) { t.DeleteFavorite("C"); }, nullptr, {}, {"C<http://c/>"}},
        {"BrowserRenames",
         nullptr,
         [=](TBookmarkItem* r) {
             remove(r, "C");
             add(r, "C2", "http://c/");
         },
         {"C2<http://c/>"},
         {"C<http://c/>"}},
        {"FavoritesRename",
         [](TwoWay& t) { t.RenameFavorite("C", "C2"); },
         nullptr,
         {"C2<http://c/>"},
         {"C<http://c/>"}},
        {"BrowserMoves",
         nullptr,
         [=](TBookmarkItem* r) {
             remove(Child(r, "News"), "A");
             add(r, "A", "http://a/");
         },
         {"A<http://a/>"},
         {"News/A<http://a/>"}},
        {"FavoritesMove",
         [](TwoWay& t) {
             auto a = t.Find(t.FindByTitle("A"));
             ASSERT_TRUE(a);
             a->SetParentID(t.Root());
             ASSERT_TRUE(t.Controller().StoreFavorite(*a));
         },
         nullptr,
         {"A<http://a/>"},
         {"News/A<http://a/>"}},
        {"BothSidesChange",
         [](TwoWay& t) { t.DeleteFavorite("D"); },
         [=](TBookmarkItem* r) { add(r, "E", "http://e/"); },
         {E},
         {"D<http://d/>"}},
        {"BothAddTheSame",
         [](TwoWay& t) { t.AddDoc(t.Root(), "E", "http://e/"); },
         [=](TBookmarkItem* r) { add(r, "E", "http://e/"); },
         {E},
         {}},
        {"BothDelete",
         [](TwoWay& t) { t.DeleteFavorite("C"); },
         [=](TBookmarkItem* r) { remove(r, "C"); },
         {},
         {"C<http://c/>"}},
        // A folder deletion takes its whole subtree, also what the other side added into it.
        {"BrowserDeletesFolderFavoritesAddIntoIt",
         [](TwoWay& t) { t.AddDoc(t.News(), "N", "http://n/"); },
         [=](TBookmarkItem* r) { remove(r, "News"); },
         {},
         {"News/", "News/A<http://a/>", "News/B<http://b/>"}},
        {"FavoritesDeleteFolderBrowserAddsIntoIt",
         [](TwoWay& t) { t.DeleteFavorite("News"); },
         [=](TBookmarkItem* r) { add(Child(r, "News"), "N", "http://n/"); },
         {},
         {"News/", "News/A<http://a/>", "News/B<http://b/>"}},
    };
}

TEST_P(TwoWayTable, BothSidesEndAlike) {
    const TTwoWayCase& c = GetParam();
    Baseline();
    if (c.favorites)
        c.favorites(*this);
    if (c.browser)
        EditBrowser(Chrome, c.browser);
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    const QStringList expected = Changed(union_, c.added, c.removed);
    EXPECT_EQ(FavoritesListing(), expected);
    EXPECT_EQ(BrowserListing(Chrome), expected);
    // The next run finds both sides in step.
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    EXPECT_EQ(lastOutcome, boUnchanged);
    EXPECT_EQ(FavoritesListing(), expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, TwoWayTable, ::testing::ValuesIn(TwoWayCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoWay, SourceOnlyBrowserIsNeverWrittenAndHistoryRotates) {
    WriteLastHistoryNumber(10);
    const QByteArray file = bmtest::ReadBytes(home.path() + "/.config/chromium/Default/Bookmarks");
    ASSERT_EQ(SyncWith(Chrome, true, false), exrDone);
    EXPECT_EQ(lastOutcome, boUnchanged);
    EXPECT_EQ(bmtest::ReadBytes(home.path() + "/.config/chromium/Default/Bookmarks"), file);
    QStringList expected = chromeBefore;
    expected << "C<http://c/>"
             << "D<http://d/>"
             << "News/"
             << "News/A<http://a/>"
             << "News/B<http://b/>";
    expected.sort();
    EXPECT_EQ(FavoritesListing(), expected);
    // The run saved something into the favorites: slot 1 follows slot 10.
    EXPECT_EQ(ReadLastHistoryNumber(), 1);
    const QString slot = home.file("data/Synch/History/1/");
    for (const char* f : {"qrn_before.sbt", "qrn_after.sbt", "Google Chrome_before.sbt"})
        EXPECT_TRUE(QFileInfo::exists(slot + f)) << f;
    EXPECT_FALSE(QFileInfo::exists(slot + "Google Chrome_after.sbt"));
    // Its last state is its current content.
    TChromeBookmarkTree last;
    ASSERT_TRUE(last.LoadFromFile(GetLastStatePath("Google Chrome")));
    EXPECT_EQ(Listing(last.RootItem()), chromeBefore);
    // A run with nothing to save keeps the number (and reuses slot 2 next time).
    ASSERT_EQ(SyncWith(Chrome, true, false), exrDone);
    EXPECT_EQ(ReadLastHistoryNumber(), 1);
}

TEST_F(TwoWay, DeletionInASourceOnlyBrowserReachesTheOtherTargets) {
    InstallOpera();
    TBrowsersList first(4);
    first[Chrome].LoadFrom = true;
    first[Chrome].Tree = ClosedStore(Chrome);
    first[Opera].SaveTo = true;
    first[Opera].Tree = ClosedStore(Opera);
    ASSERT_EQ(Sync(first), exrDone);
    ASSERT_TRUE(BrowserListing(Opera).contains("Emoji \U0001F600<https://example.com/emoji>"));
    EditBrowser(Chrome, [](TBookmarkItem* r) { Child(r, "Emoji \U0001F600")->SetStatus(bsDeleted); });
    TBrowsersList second(4);
    second[Chrome].LoadFrom = true;
    second[Chrome].Tree = ClosedStore(Chrome);
    second[Opera].SaveTo = true;
    second[Opera].Tree = ClosedStore(Opera);
    ASSERT_EQ(Sync(second), exrDone);
    EXPECT_EQ(second[Opera].Outcome, boSaved);
    EXPECT_FALSE(FavoritesListing().contains("Emoji \U0001F600<https://example.com/emoji>"));
    EXPECT_FALSE(BrowserListing(Opera).contains("Emoji \U0001F600<https://example.com/emoji>"));
}

TEST_F(TwoWay, CancelledRunFollowedByAFullRunLosesNothing) {
    // Cancelled while the browser is written, and at the start of the database store.
    for (const int cancelAt : {40, 66}) {
        SCOPED_TRACE(cancelAt);
        Baseline();
        const QString e = QString("E%1").arg(cancelAt), f = QString("F%1").arg(cancelAt);
        EditBrowser(Chrome, [&](TBookmarkItem* r) { B(r, e, "http://" + e + "/")->SetStatus(bsAdded); });
        AddDoc(root, f, "http://" + f + "/");
        bool cancelled = false;
        ASSERT_EQ(SyncWith(Chrome, true, true,
                           [&](int p, bool& cancel) {
                               if (p >= cancelAt && !cancelled)
                                   cancel = cancelled = true;
                           }),
                  exrCancelled);
        EXPECT_FALSE(FavoritesListing().contains(e + "<http://" + e + "/>")); // the database was not touched
        ASSERT_EQ(SyncWith(Chrome), exrDone);
        const QStringList favorites = FavoritesListing();
        EXPECT_TRUE(favorites.contains(e + "<http://" + e + "/>"));
        EXPECT_TRUE(favorites.contains(f + "<http://" + f + "/>"));
        EXPECT_EQ(BrowserListing(Chrome), favorites);
    }
}

TEST_F(TwoWay, UnreadableLastStateCountsAsAFirstRun) {
    Baseline();
    DeleteFavorite("C");
    EditBrowser(Chrome, [](TBookmarkItem* r) { Child(r, "D")->SetStatus(bsDeleted); });
    // A snapshot whose root claims more children than the file holds.
    ASSERT_TRUE(bmtest::WriteBytes(GetLastStatePath("Google Chrome"), QByteArray("\x01\0\0\0\0\0\0\0\0", 9) +
                                                                          QByteArray(17, '\0') +
                                                                          "\xff\xff\xff\x7f"));
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    EXPECT_TRUE(log.ErrorText().contains("cannot be read"));
    // Nothing is deleted on either side: each gets back what the other still has.
    EXPECT_EQ(FavoritesListing(), union_);
    EXPECT_EQ(BrowserListing(Chrome), union_);
    // The run wrote a sound last state: the next run sees no changes.
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    EXPECT_EQ(lastOutcome, boUnchanged);
}

TEST_F(TwoWay, FailedStoreWritesNoLastStateAndIsReported) {
    Baseline();
    const QByteArray last = bmtest::ReadBytes(GetLastStatePath("Google Chrome"));
    EditBrowser(Chrome, [](TBookmarkItem* r) { B(r, "E", "http://e/")->SetStatus(bsAdded); });
    AddDoc(root, "F", "http://f/");
    // The database refuses new rows for one run.
    auto db = OpenTestShell(home.file("qrn.fdb"));
    db->ExecuteScript(
        "CREATE EXCEPTION E_REFUSED 'refused';\n"
        "SET TERM ^ ;\n"
        "CREATE TRIGGER T_REFUSE FOR FAVORITIES_DOCUMENTS BEFORE INSERT AS BEGIN EXCEPTION E_REFUSED; END^\n"
        "SET TERM ; ^\n"
        "COMMIT;\n");
    EXPECT_EQ(SyncWith(Chrome), exrFailed);
    EXPECT_EQ(lastOutcome, boSaved); // the browser itself was written
    EXPECT_EQ(bmtest::ReadBytes(GetLastStatePath("Google Chrome")), last);
    EXPECT_TRUE(log.ErrorText().contains("could not be stored"));
    db->ExecuteScript("DROP TRIGGER T_REFUSE;\nCOMMIT;\nDROP EXCEPTION E_REFUSED;\nCOMMIT;\n");
    db.reset();
    ASSERT_EQ(SyncWith(Chrome), exrDone);
    const QStringList favorites = FavoritesListing();
    EXPECT_TRUE(favorites.contains(E));
    EXPECT_TRUE(favorites.contains("F<http://f/>"));
    EXPECT_EQ(BrowserListing(Chrome), favorites);
}

// ---- A running browser -------------------------------------------------------------------------

// Firefox's store that counts the browser as running while the given process runs.
class TFakeBrowserStore : public TFirefoxBookmarkTree {
public:
    explicit TFakeBrowserStore(const QProcess& Browser) : FBrowser(Browser) {}
    bool CanSave() override { return FBrowser.state() == QProcess::NotRunning; }

private:
    const QProcess& FBrowser;
};

class RunningBrowser : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        places = InstallFirefox();
        AddDoc(root, "Q", "http://q.example/");
        const QString fake = home.file("bin/firefox");
        QDir().mkpath(home.file("bin"));
        ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), fake));
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner);
        browser.start(fake, {"3600"});
        ASSERT_TRUE(browser.waitForStarted());
        // It locks the profile as Firefox does on Linux: the link "lock" naming its address and id.
        ASSERT_TRUE(QFile::link("127.0.0.1:+" + QString::number(browser.processId()),
                                QFileInfo(places).absolutePath() + "/lock"));
        TFirefoxBookmarkTree probe;
        ASSERT_FALSE(probe.CanSave());
    }
    void TearDown() override {
        Close();
        ExchangeTest::TearDown();
    }
    void Close() {
        if (browser.state() != QProcess::NotRunning) {
            browser.kill();
            browser.waitForFinished();
        }
    }
    QString places;
    QProcess browser;
    QStringList boxes;
};

TEST_F(RunningBrowser, BlocksItsStoreWithTheBusyText) {
    const QByteArray before = bmtest::ReadBytes(places);
    SetMessageBoxHandler([&](const QString& text, const QString& caption, UINT flags) {
        boxes << caption + "|" + text + "|" + QString::number(flags, 16);
        return IDCANCEL;
    });
    // The text names the process that holds the profile.
    const QString box = "Quarn Favorites|" + GlobalText("ImportExport", 16) + " FireFox: firefox (process " +
                        QString::number(browser.processId()) + ")|" +
                        QString::number(MB_ICONWARNING | MB_RETRYCANCEL, 16);
    TBrowsersList exportList(4);
    exportList[FireFox].SaveTo = true;
    ASSERT_EQ(ExportFavoritesToBrowsers(exportList, true, nullptr, {}, controller.get()), exrDone);
    EXPECT_EQ(exportList[FireFox].Outcome, boBusy);
    EXPECT_EQ(boxes, QStringList{box});

    boxes.clear();
    TBrowsersList list(4);
    list[FireFox].LoadFrom = list[FireFox].SaveTo = true;
    ASSERT_EQ(SynchronizeWithBrowsers(list, true, nullptr, *controller, {}, nullptr, {}), exrDone);
    EXPECT_EQ(list[FireFox].Outcome, boBusy);
    EXPECT_EQ(boxes, QStringList{box});
    EXPECT_EQ(bmtest::ReadBytes(places), before);
    EXPECT_FALSE(QFileInfo::exists(GetLastStatePath("FireFox")));
    // The browser's bookmarks still reached the favorites.
    EXPECT_TRUE(FavoritesListing().contains("Mozilla Firefox/"));

    // Without messages the caller hears of the browser and nothing is written.
    TBrowsersList quiet(4);
    quiet[FireFox].LoadFrom = quiet[FireFox].SaveTo = true;
    std::vector<TBookmarkTree*> busy;
    int data = 0;
    ASSERT_EQ(SynchronizeWithBrowsers(quiet, false, nullptr, *controller,
                                      [&](void* d, TBookmarkTree* tree) {
                                          EXPECT_EQ(d, &data);
                                          busy.push_back(tree);
                                      },
                                      &data, {}),
              exrDone);
    EXPECT_EQ(busy, std::vector<TBookmarkTree*>{quiet[FireFox].Tree.get()});
    EXPECT_EQ(quiet[FireFox].Outcome, boBusy);
    EXPECT_EQ(bmtest::ReadBytes(places), before);

    // Retry after the browser was closed writes the store.
    boxes.clear();
    SetMessageBoxHandler([&](const QString&, const QString&, UINT) {
        boxes << "asked";
        Close();
        return IDRETRY;
    });
    TBrowsersList retry(4);
    retry[FireFox].LoadFrom = retry[FireFox].SaveTo = true;
    // Closed means this browser ended: a Firefox that another test runs meanwhile does not count.
    retry[FireFox].Tree = std::make_unique<TFakeBrowserStore>(browser);
    ASSERT_EQ(SynchronizeWithBrowsers(retry, true, nullptr, *controller, {}, nullptr, {}), exrDone);
    EXPECT_EQ(boxes, QStringList{"asked"});
    EXPECT_EQ(retry[FireFox].Outcome, boSaved);
    EXPECT_TRUE(BrowserListing(FireFox).contains("Q<http://q.example/>"));
    EXPECT_TRUE(QFileInfo::exists(GetLastStatePath("FireFox")));
}

} // namespace

// ---- Stores that cannot be read ----------------------------------------------------------------

namespace {
// Overwrites most of the page that holds Firefox's index of bookmarks by parent.
bool DamageBookmarkIndex(const QString& places) {
    sqlite3* h = nullptr;
    qint64 root = 0, pageSize = 0;
    if (sqlite3_open_v2(QFile::encodeName(places).constData(), &h, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h,
                               "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                               "WHERE name = 'moz_bookmarks_parentindex'",
                               -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            root = sqlite3_column_int64(st, 0);
            pageSize = sqlite3_column_int64(st, 1);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    QFile f(places);
    if (root <= 0 || pageSize <= 0 || !f.open(QIODevice::ReadWrite) || !f.seek((root - 1) * pageSize))
        return false;
    return f.write(QByteArray(int(pageSize), '\x5A')) > 0;
}
} // namespace

class DamagedStore : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        AddDoc(root, "Kept", "http://kept.example/");
    }
    // A first run with the intact store leaves a last state, then the store is damaged: a run that
    // took the unreadable store for an empty one would delete every bookmark it knew.
    void Check(int browser, const QString& file, const std::function<void()>& damage) {
        ASSERT_EQ(SyncWith(browser), exrDone);
        const QStringList favorites = FavoritesListing();
        ASSERT_GT(favorites.size(), 2);
        damage();
        const QByteArray bytes = bmtest::ReadBytes(file);
        const QByteArray last = bmtest::ReadBytes(GetLastStatePath(BrowserTable()[browser].Name));
        EXPECT_EQ(SyncWith(browser), exrDone);
        EXPECT_EQ(lastOutcome, boNotLoaded);
        EXPECT_EQ(FavoritesListing(), favorites);
        EXPECT_EQ(bmtest::ReadBytes(file), bytes);
        EXPECT_EQ(bmtest::ReadBytes(GetLastStatePath(BrowserTable()[browser].Name)), last);
    }
};

TEST_F(DamagedStore, FirefoxWithADamagedIndexChangesNothingOnEitherSide) {
    const QString places = InstallFirefox();
    Check(FireFox, places, [&] { ASSERT_TRUE(DamageBookmarkIndex(places)); });
    EXPECT_TRUE(log.ErrorText().contains("TFirefoxBookmarkTree.Load"));
}

TEST_F(DamagedStore, ChromeWithBrokenRootsChangesNothingOnEitherSide) {
    for (const QByteArray& broken : {QByteArray("{\"roots\": \"broken\", \"version\": 1}"), QByteArray()}) {
        const QString file = InstallChrome();
        Check(Chrome, file, [&] { bmtest::WriteBytes(file, broken); });
    }
    EXPECT_TRUE(log.ErrorText().contains("TChromeBookmarkTree.Load"));
}

namespace {
// Firefox whose folder "Mozilla Firefox" the user deletes after the run has read the store.
class TFolderVanishes : public TClosedBrowser<TFirefoxBookmarkTree> {
public:
    bool Save(const TProgressHandler& AProgressHandler) override {
        sqlite3* h = nullptr;
        if (sqlite3_open(QFile::encodeName(LoadPath()).constData(), &h) == SQLITE_OK)
            sqlite3_exec(
                h,
                "DELETE FROM moz_bookmarks WHERE parent = (SELECT id FROM moz_bookmarks WHERE title = "
                "'Mozilla Firefox'); DELETE FROM moz_bookmarks WHERE title = 'Mozilla Firefox'",
                nullptr, nullptr, nullptr);
        sqlite3_close(h);
        return TClosedBrowser<TFirefoxBookmarkTree>::Save(AProgressHandler);
    }
};
} // namespace

TEST_F(DamagedStore, AnIncompleteSaveKeepsTheLastState) {
    const QString places = InstallFirefox();
    ASSERT_EQ(SyncWith(FireFox), exrDone);
    const QByteArray last = bmtest::ReadBytes(GetLastStatePath("FireFox"));
    const TGUID folder = FindByTitle("Mozilla Firefox");
    ASSERT_FALSE(folder.IsNull());
    AddDoc(folder, "Late", "http://late.example/");
    AddDoc(root, "Elsewhere", "http://elsewhere.example/");
    TBrowsersList list = Entries(FireFox, true, true);
    list[FireFox].Tree = std::make_unique<TFolderVanishes>();
    EXPECT_EQ(Sync(list), exrDone);
    EXPECT_EQ(list[FireFox].Outcome, boSaveFailed);
    // The rest was written; the last state is the one before, so the next run sees every
    // difference again.
    EXPECT_TRUE(BrowserListing(FireFox).contains("Elsewhere<http://elsewhere.example/>"));
    EXPECT_EQ(bmtest::ReadBytes(GetLastStatePath("FireFox")), last);
    EXPECT_TRUE(log.ErrorText().contains("no longer exists"));
}

// ---- Every root, long titles, items updated in place -------------------------------------------

namespace {

// Listing() with every title as the favorites keep it.
void CutListInto(const TBookmarkItem* item, const QString& path, QStringList& out) {
    for (const TBookmarkItem* c : item->Items()) {
        const QString title = CutBookmarkTitle(c->Title());
        if (c->Kind() == bkFolder) {
            const QString name =
                path + (c->FolderType() == ftBookmarkBar ? QStringLiteral("*") : title) + u'/';
            out << name;
            CutListInto(c, name, out);
        } else if (c->Kind() == bkBookmark) {
            out << path + title + u'<' + c->URL() + u'>';
        }
    }
}

// The node of a Chrome document at a path of child indices below a root.
nlohmann::json ChromeNode(const QString& file, const char* root, std::initializer_list<int> path) {
    nlohmann::json node = nlohmann::json::parse(bmtest::ReadBytes(file).toStdString())["roots"][root];
    for (const int i : path)
        node = node["children"][size_t(i)];
    return node;
}
} // namespace

class BrowserRoots : public ExchangeTest {
protected:
    // Firefox's profile after Firefox filled its other roots, queries and long titles.
    QString InstallFirefoxRoots() {
        const QString places = InstallFirefox();
        QFile::remove(places);
        QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_roots/places.sqlite", places);
        QFile::setPermissions(places, QFile::ReadOwner | QFile::WriteOwner);
        return places;
    }
    const QString bookmarkRows = "SELECT id, guid, parent, position, title, dateAdded, lastModified, fk FROM "
                                 "moz_bookmarks ORDER BY id";
    const QString queryRows =
        "SELECT b.id, b.guid, b.parent, b.position FROM moz_bookmarks b JOIN moz_places p "
        "ON p.id = b.fk WHERE p.url LIKE 'place:%' ORDER BY b.id";
};

TEST_F(BrowserRoots, LongTitlesSurviveRepeatedRunsUnchanged) {
    const QString places = InstallFirefoxRoots();
    const QStringList start = SqlRows(places, bookmarkRows);
    ASSERT_EQ(
        SqlRows(places, "SELECT length(title) FROM moz_bookmarks WHERE length(title) > 255 ORDER BY id"),
        (QStringList{"300", "1199", "4096"})); // characters, the 1,200 code units hold one pair
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(SyncWith(FireFox), exrDone);
        EXPECT_EQ(lastOutcome, boUnchanged);
        EXPECT_EQ(SqlRows(places, bookmarkRows), start); // bookmarks, guids and dates
    }
    // The favorites hold what their names can keep; the browser its full titles.
    TFirefoxBookmarkTree firefox;
    ASSERT_TRUE(firefox.Load());
    QStringList expected;
    CutListInto(firefox.RootItem(), QString(), expected);
    expected.sort();
    EXPECT_EQ(FavoritesListing(), expected);
}

TEST_F(BrowserRoots, ImportBringsEveryRootAndNoQuery) {
    InstallFirefoxRoots();
    TBookmarkTree import;
    std::unique_ptr<TBookmarkTree> firefox = ClosedStore(FireFox);
    ASSERT_TRUE(firefox->Load());
    import.AddTree(firefox.get());
    ASSERT_EQ(ImportTreeToDatabase(&import, false, false, {}, *controller), fsrDone);
    const QStringList favorites = FavoritesListing();
    for (const char* entry :
         {"Other Bookmarks/Filed elsewhere<https://other.example/>",
          "Other Bookmarks/Other folder/Inner<https://other.example/inner>",
          "Mobile Bookmarks/Phone bookmark<https://m.example.com/>", "*/Debian<https://www.debian.org/>"})
        EXPECT_TRUE(favorites.contains(entry)) << entry;
    QStringList expected;
    CutListInto(firefox->RootItem(), QString(), expected);
    expected.sort();
    EXPECT_EQ(favorites, expected); // every bookmark
    EXPECT_TRUE(favorites.filter("place:").isEmpty());
}

TEST_F(BrowserRoots, ItemsGoBackToTheirRootAndQueriesAreNeverDeleted) {
    const QString places = InstallFirefoxRoots();
    const QStringList queries = SqlRows(places, queryRows);
    ASSERT_EQ(queries.size(), 2);
    ASSERT_EQ(SyncWith(FireFox), exrDone);
    AddDoc(FindByTitle("Other Bookmarks"), "New other", "https://new-other.example/");
    AddDoc(FindByTitle("Mobile Bookmarks"), "New mobile", "https://new-mobile.example/");
    AddDoc(FindByTitle("Other folder"), "New inner", "https://new-inner.example/");
    ASSERT_EQ(SyncWith(FireFox), exrDone);
    EXPECT_EQ(lastOutcome, boSaved);
    EXPECT_EQ(SqlRows(places, "SELECT b.title, p.guid FROM moz_bookmarks b JOIN moz_bookmarks p ON p.id = "
                              "b.parent WHERE b.title LIKE 'New %' ORDER BY b.title"),
              (QStringList{"New inner|YiW6nAfyJPIG", "New mobile|mobile______", "New other|unfiled_____"}));
    // Nothing moved between roots: the menu holds what it held.
    EXPECT_EQ(SqlRows(places,
                      "SELECT count(*) FROM moz_bookmarks WHERE parent = (SELECT id FROM moz_bookmarks "
                      "WHERE guid = 'menu________')"),
              QStringList{"4"});
    // The favorites delete a bookmark beside a query: the queries stay.
    std::unique_ptr<TAbstractEntity> bare = std::make_unique<TAbstractEntity>(FindByTitle("Debian"));
    ASSERT_TRUE(controller->DeleteFavorite(bare));
    ASSERT_EQ(SyncWith(FireFox), exrDone);
    EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_bookmarks WHERE title = 'Debian'"), QStringList{"0"});
    EXPECT_EQ(SqlRows(places, queryRows).size(), 2);
    EXPECT_EQ(SqlRows(places, "SELECT guid FROM moz_bookmarks b WHERE b.title = 'Most Visited'"),
              QStringList{"ClE4pmNukMzX"});
    EXPECT_TRUE(FavoritesListing().filter("place:").isEmpty());
    ASSERT_EQ(SyncWith(FireFox), exrDone);
    EXPECT_EQ(lastOutcome, boUnchanged);
}

TEST_F(BrowserRoots, ARenameAndAMoveInTheFavoritesKeepTheBrowsersItems) {
    const QString places = InstallFirefoxRoots();
    const QString chrome = InstallChrome();
    auto run = [&] {
        TBrowsersList list(4);
        for (const int b : {int(FireFox), int(Chrome)}) {
            list[b].LoadFrom = list[b].SaveTo = true;
            list[b].Tree = ClosedStore(b);
        }
        EXPECT_EQ(Sync(list), exrDone);
        return std::pair{list[FireFox].Outcome, list[Chrome].Outcome};
    };
    run();
    ASSERT_EQ(run(), std::pair(boUnchanged, boUnchanged)); // in step
    const QString row =
        "SELECT id, guid, dateAdded, parent, position, title FROM moz_bookmarks WHERE guid = '%1'";
    const QString debian = "Mng4E5M81fNy", phone = "pr4QEkRWPnPO";
    const QStringList debianRow = SqlRows(places, row.arg(debian)).value(0).split('|');
    const QStringList phoneRow = SqlRows(places, row.arg(phone)).value(0).split('|');
    nlohmann::json debianNode = ChromeNode(chrome, "bookmark_bar", {0});
    nlohmann::json phoneNode = ChromeNode(chrome, "synced", {0});
    ASSERT_EQ(debianNode["name"], "Debian");
    ASSERT_EQ(phoneNode["name"], "Phone bookmark");

    // The favorites rename "Debian" and move "Phone bookmark" out of the mobile folder.
    auto fav = Find(FindByTitle("Debian"));
    ASSERT_TRUE(fav);
    fav->SetName("Debian project");
    ASSERT_TRUE(controller->StoreFavorite(*fav));
    auto moved = Find(FindByTitle("Phone bookmark"));
    ASSERT_TRUE(moved);
    moved->SetParentID(root);
    ASSERT_TRUE(controller->StoreFavorite(*moved));
    ASSERT_EQ(run(), std::pair(boSaved, boSaved));

    // Firefox: the same rows, renamed in place and moved from the mobile root to the menu.
    QStringList expected = debianRow;
    expected[5] = "Debian project";
    EXPECT_EQ(SqlRows(places, row.arg(debian)).value(0).split('|'), expected);
    const QStringList phoneNow = SqlRows(places, row.arg(phone)).value(0).split('|');
    EXPECT_EQ(phoneNow.mid(0, 3), phoneRow.mid(0, 3));
    EXPECT_EQ(phoneNow[3],
              SqlRows(places, "SELECT id FROM moz_bookmarks WHERE guid = 'menu________'").value(0));
    EXPECT_EQ(SqlRows(places,
                      "SELECT count(*) FROM moz_bookmarks WHERE title IN ('Debian', 'Phone bookmark', "
                      "'Debian project')"),
              QStringList{"2"});
    // Chrome: the same nodes, the renamed one in its place, the moved one among the other bookmarks.
    debianNode["name"] = "Debian project";
    EXPECT_EQ(ChromeNode(chrome, "bookmark_bar", {0}), debianNode);
    const nlohmann::json other = ChromeNode(chrome, "other", {});
    const auto found = std::find_if(other["children"].begin(), other["children"].end(),
                                    [&](const nlohmann::json& n) { return n["guid"] == phoneNode["guid"]; });
    ASSERT_NE(found, other["children"].end());
    EXPECT_EQ(*found, phoneNode);
    EXPECT_TRUE(ChromeNode(chrome, "synced", {})["children"].empty());
    // Both sides are in step: the next run changes nothing.
    EXPECT_EQ(run(), std::pair(boUnchanged, boUnchanged));
    EXPECT_TRUE(FavoritesListing().contains("Phone bookmark<https://m.example.com/>"));
}

// Firefox's other roots empty or not, before a first run and between two runs: an empty root
// makes no folder in the favorites, a root with bookmarks does (also one that gets them later),
// and a root folder the favorites hold stays synchronized with what a user moved into it.
TEST_F(BrowserRoots, AnEmptyRootMakesNoFolderUntilItHoldsBookmarks) {
    const auto empty = [](const QString& title) {
        return [title](TBookmarkItem* r) {
            for (TBookmarkItem* c : Child(r, title)->Items())
                c->SetStatus(bsDeleted);
        };
    };
    const auto none = [](TBookmarkItem*) {};
    const auto later = [](TBookmarkItem* r) {
        B(Child(r, "Mobile Bookmarks"), "Later", "https://later.example/")->SetStatus(bsAdded);
    };
    struct Case {
        const char* name;
        std::function<void(TBookmarkItem*)> before, between;
        bool fileIntoMobile;         // the user files a bookmark into the favorites' mobile folder between
        QStringList present, absent; // entries of the favorites after the second run
        QStringList mobileRoot;      // the titles in Firefox's mobile root after the second run
    };
    const Case cases[] = {
        {"both roots hold bookmarks",
         none,
         none,
         false,
         {"Other Bookmarks/", "Mobile Bookmarks/Phone bookmark<https://m.example.com/>"},
         {},
         {"Phone bookmark"}},
        {"both roots empty",
         [&](TBookmarkItem* r) {
             empty("Other Bookmarks")(r);
             empty("Mobile Bookmarks")(r);
         },
         none,
         false,
         {"*/Debian<https://www.debian.org/>"},
         {"Other Bookmarks/", "Mobile Bookmarks/"},
         {}},
        {"the empty mobile root gets a bookmark later",
         empty("Mobile Bookmarks"),
         later,
         false,
         {"Mobile Bookmarks/", "Mobile Bookmarks/Later<https://later.example/>"},
         {},
         {"Later"}},
        {"the mobile root emptied after the first run while the user files into its folder",
         none,
         empty("Mobile Bookmarks"),
         true,
         {"Mobile Bookmarks/", "Mobile Bookmarks/Filed<https://filed.example/>"},
         {"Mobile Bookmarks/Phone bookmark<https://m.example.com/>"},
         {"Filed"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh start: a new database, no last state, the profile as Firefox left it.
        const QString db = home.file(QStringLiteral("case%1.fdb").arg(++n));
        CopyFreshDatabase(db);
        manager.SetDBPath(db);
        QDir(GetSynchFolderPath()).removeRecursively();
        const QString places = InstallFirefoxRoots();
        EditBrowser(FireFox, c.before);
        ASSERT_EQ(SyncWith(FireFox), exrDone);
        EditBrowser(FireFox, c.between);
        if (c.fileIntoMobile)
            AddDoc(FindByTitle("Mobile Bookmarks"), "Filed", "https://filed.example/");
        ASSERT_EQ(SyncWith(FireFox), exrDone);
        const QStringList favorites = FavoritesListing();
        for (const QString& entry : c.present)
            EXPECT_TRUE(favorites.contains(entry)) << entry.toStdString();
        for (const QString& entry : c.absent)
            EXPECT_FALSE(favorites.contains(entry)) << entry.toStdString();
        EXPECT_EQ(SqlRows(places,
                          "SELECT b.title FROM moz_bookmarks b JOIN moz_bookmarks p ON p.id = b.parent "
                          "WHERE p.guid = 'mobile______' ORDER BY b.title"),
                  c.mobileRoot);
        // The roots stay in Firefox, and the next run finds both sides in step.
        EXPECT_EQ(SqlRows(places, "SELECT count(*) FROM moz_bookmarks WHERE guid IN ('unfiled_____', "
                                  "'mobile______')"),
                  QStringList{"2"});
        ASSERT_EQ(SyncWith(FireFox), exrDone);
        EXPECT_EQ(lastOutcome, boUnchanged);
        EXPECT_EQ(FavoritesListing(), favorites);
    }
}
