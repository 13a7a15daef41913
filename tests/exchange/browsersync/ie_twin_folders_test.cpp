// Internet Explorer's favorites with folders of one name ("News" and "News(1)" on disk, both
// "News" among the favorites): a synchronization changes only the folder that was changed, and
// every file it did not change keeps its bytes (icons, properties, notes).
#include "browsersync_test_support.h"

#include <QDirIterator>

using namespace bstest;
using bmtest::ReadBytes;
using bmtest::WriteBytes;

namespace {

// A favorite as Internet Explorer writes it, with its icon and properties.
QByteArray shortcut(const QByteArray& url, const QByteArray& icon) {
    return "[DEFAULT]\r\nBASEURL=" + url + "\r\n[InternetShortcut]\r\nURL=" + url +
           "\r\nIDList=\r\nIconFile=" + icon +
           "\r\nIconIndex=1\r\nHotKey=0\r\n"
           "[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,11\r\n";
}

struct TTwinCase {
    const char* Name;
    std::function<void(class IETwinFolders&)> Favorites; // the user's change among the favorites
    std::function<void(const QString& AFolder)> Browser; // the user's change in the favorites folder
    QStringList Removed;                                 // files gone from the folder (into the trash)
    std::vector<std::pair<QString, QString>> Moved;      // files that moved with their bytes
    QStringList Added;                                   // new favorites
    QStringList FavoritesAfter;                          // the favorites (and the browser) afterwards
};

void PrintTo(const TTwinCase& c, std::ostream* os) {
    *os << c.Name;
}

class IETwinFolders : public ExchangeTest, public ::testing::WithParamInterface<TTwinCase> {
public:
    // The favorites folder that holds the favorite with that title.
    TGUID FolderHolding(const QString& title) {
        auto fav = Find(FindByTitle(title));
        EXPECT_TRUE(fav) << title.toStdString();
        return fav ? fav->ParentID() : TGUID();
    }
    void Delete(const TGUID& id) {
        std::unique_ptr<TAbstractEntity> bare = std::make_unique<TAbstractEntity>(id);
        ASSERT_TRUE(controller->DeleteFavorite(bare));
    }
    void Rename(const TGUID& id, const QString& name) {
        auto fav = Find(id);
        ASSERT_TRUE(fav);
        fav->SetName(name);
        ASSERT_TRUE(controller->StoreFavorite(*fav));
    }
    using ExchangeTest::AddDoc;
    using ExchangeTest::AddFolder;
    TGUID Root() const { return root; }

protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        folder = GetSpecialFolderPath(CSIDL_FAVORITES);
        WriteBytes(folder + "/News/Inside.url", shortcut("https://inside.example/", "C:\\icons\\inside.ico"));
        WriteBytes(folder + "/News(1)/Other.url", shortcut("https://other.example/", "C:\\icons\\other.ico"));
        WriteBytes(folder + "/News(1)/notes.txt", "not a favorite: kept as it is\n");
        WriteBytes(folder + "/Top.url", shortcut("https://top.example/", "C:\\icons\\top.ico"));
    }
    std::map<QString, QByteArray> Contents() const {
        std::map<QString, QByteArray> all;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            all[QDir(folder).relativeFilePath(path)] = ReadBytes(path);
        }
        return all;
    }
    QString folder;
};

const QStringList kBoth = {"News/", "News/", "News/Inside<https://inside.example/>",
                           "News/Other<https://other.example/>", "Top<https://top.example/>"};

std::vector<TTwinCase> TwinCases() {
    return {
        {"FavoritesDeleteTheFirst",
         [](IETwinFolders& t) { t.Delete(t.FolderHolding("Inside")); },
         nullptr,
         {"News/Inside.url"},
         {},
         {},
         {"News/", "News/Other<https://other.example/>", "Top<https://top.example/>"}},
        {"FavoritesDeleteTheNumberedOne",
         [](IETwinFolders& t) { t.Delete(t.FolderHolding("Other")); },
         nullptr,
         {"News(1)/Other.url", "News(1)/notes.txt"},
         {},
         {},
         {"News/", "News/Inside<https://inside.example/>", "Top<https://top.example/>"}},
        {"FavoritesRenameTheFirst",
         [](IETwinFolders& t) { t.Rename(t.FolderHolding("Inside"), "Daily"); },
         nullptr,
         {},
         {{"News/Inside.url", "Daily/Inside.url"}},
         {},
         {"Daily/", "Daily/Inside<https://inside.example/>", "News/", "News/Other<https://other.example/>",
          "Top<https://top.example/>"}},
        {"FavoritesRenameTheNumberedOne",
         [](IETwinFolders& t) { t.Rename(t.FolderHolding("Other"), "Later"); },
         nullptr,
         {},
         {{"News(1)/Other.url", "Later/Other.url"}, {"News(1)/notes.txt", "Later/notes.txt"}},
         {},
         {"Later/", "Later/Other<https://other.example/>", "News/", "News/Inside<https://inside.example/>",
          "Top<https://top.example/>"}},
        {"FavoritesAddNextToATwin",
         [](IETwinFolders& t) { t.AddDoc(t.FolderHolding("Other"), "New", "https://new.example/"); },
         nullptr,
         {},
         {},
         {"News(1)/New.url"},
         kBoth + QStringList{"News/New<https://new.example/>"}},
        {"FavoritesAddAThirdTwin",
         [](IETwinFolders& t) { t.AddDoc(t.AddFolder(t.Root(), "News"), "Third", "https://third.example/"); },
         nullptr,
         {},
         {},
         {"News(2)/Third.url"},
         kBoth + QStringList{"News/", "News/Third<https://third.example/>"}},
        {"BrowserDeletesTheFirst",
         nullptr,
         [](const QString& f) { ASSERT_TRUE(QDir(f + "/News").removeRecursively()); },
         {"News/Inside.url"},
         {},
         {},
         {"News/", "News/Other<https://other.example/>", "Top<https://top.example/>"}},
    };
}

} // namespace

TEST_P(IETwinFolders, OnlyTheChangedFolderChanges) {
    const TTwinCase& c = GetParam();
    ASSERT_EQ(SyncWith(IE), exrDone);
    QStringList both = kBoth;
    both.sort();
    ASSERT_EQ(FavoritesListing(), both);
    const auto before = Contents();
    ASSERT_EQ(before.size(), 4u);

    if (c.Favorites)
        c.Favorites(*this);
    if (c.Browser)
        c.Browser(folder);
    ASSERT_EQ(SyncWith(IE), exrDone);
    EXPECT_TRUE(lastOutcome == boSaved || lastOutcome == boUnchanged) << lastOutcome;

    auto expected = before;
    for (const QString& gone : c.Removed)
        expected.erase(gone);
    for (const auto& [from, to] : c.Moved) {
        expected[to] = before.at(from);
        expected.erase(from);
    }
    auto after = Contents();
    for (const QString& added : c.Added) {
        EXPECT_TRUE(after.count(added)) << added.toStdString();
        after.erase(added);
    }
    EXPECT_EQ(after, expected);
    // A favorite deleted on the user's side went to the trash, not away for good.
    for (const QString& gone : c.Removed) {
        if (c.Favorites) {
            EXPECT_TRUE(QFileInfo::exists(XdgDataHome() + "/Trash/files/" + gone.section('/', 0, 0)))
                << gone.toStdString();
        }
    }
    QStringList favorites = c.FavoritesAfter;
    favorites.sort();
    EXPECT_EQ(FavoritesListing(), favorites);
    EXPECT_EQ(BrowserListing(IE), favorites);

    // Both sides are in step: the next run changes nothing.
    const auto settled = Contents();
    ASSERT_EQ(SyncWith(IE), exrDone);
    EXPECT_EQ(lastOutcome, boUnchanged);
    EXPECT_EQ(Contents(), settled);
    EXPECT_EQ(FavoritesListing(), favorites);
}

INSTANTIATE_TEST_SUITE_P(Cases, IETwinFolders, ::testing::ValuesIn(TwinCases()),
                         [](const auto& info) { return std::string(info.param.Name); });
