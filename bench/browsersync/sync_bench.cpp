// Two-way synchronization of a 10,000-bookmark favorites database with a 10,000-bookmark Firefox
// store after 1,000 changes (on each side 250 bookmarks added and 250 deleted), timed.
//   browsersync_bench [count=10000] [changes=1000]
#include <QMutex> // db_session.h uses it without including it

#include "bench/bench_support.h"
#include "common/bookmarks/firefox_places_store.h"
#include "core/db_schema.h"
#include "core/db_upgrade.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/browsersync/browser_sync.h"
#include "exchange/browsersync/fav_tree_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Folders = 20;

QString Title(int i) {
    return QStringLiteral("Bookmark %1 about gardens").arg(i);
}
QString Url(int i) {
    return QStringLiteral("https://example.com/page/%1").arg(i);
}

TExchangeResult Run(TFavEntityController& controller, double& seconds, TBrowserOutcome& outcome) {
    TBrowsersList list(4);
    list[1].LoadFrom = list[1].SaveTo = true;
    QElapsedTimer timer;
    timer.start();
    // Stages: reading Firefox 0..33, writing it 33..66, storing into the database 66..100.
    qint64 writeStart = -1, storeStart = -1;
    const TExchangeResult r =
        SynchronizeWithBrowsers(list, false, nullptr, controller, {}, nullptr, [&](int p, bool&) {
            if (p >= 33 && writeStart < 0)
                writeStart = timer.elapsed();
            if (p >= 66 && storeStart < 0)
                storeStart = timer.elapsed();
        });
    seconds = timer.elapsed() / 1000.0;
    std::printf("  read and merge %.2f s, Firefox write %.2f s, database store and snapshots %.2f s\n",
                writeStart / 1000.0, (storeStart - writeStart) / 1000.0,
                (timer.elapsed() - storeStart) / 1000.0);
    outcome = list[1].Outcome;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir temp;
    // Every browser location below a throw-away HOME.
    UseThrowAwayHome(temp.path());
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int changes = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int quarter = changes / 4;

    // The favorites: count bookmarks in Folders folders.
    DataFolder = temp.path() + "/data/";
    QDir().mkpath(DataFolder);
    const QString dbPath = DataFolder + "qrn.fdb";
    TDBInitializationContext ctx;
    DBInitialization(dbPath, ctx);
    TConnectionManager manager;
    manager.SetDBPath(dbPath);
    TEntityProvider provider;
    TFavEntityController controller(&manager, &provider);
    {
        TQuarnFavsBookmarkTree tree;
        std::vector<TBookmarkItem*> folders;
        for (int f = 0; f < Folders; ++f)
            folders.push_back(tree.RootItem()->CreateSameClass(tree.RootItem(), bkFolder,
                                                               QStringLiteral("Folder %1").arg(f)));
        for (int i = 0; i < count; ++i)
            tree.RootItem()->CreateSameClass(folders[i % Folders], bkBookmark, Title(i), Url(i));
        tree.RootItem()->SetStatusRecursively(bsAdded);
        LoadLinksOnlyMode = true; // no capture requests while filling
        QElapsedTimer fill;
        fill.start();
        if (tree.StoreToDatabase(controller) != fsrDone) {
            std::printf("filling the favorites failed\n");
            return 1;
        }
        LoadLinksOnlyMode = false;
        std::printf("filled %d favorites in %.1f s\n", count, fill.elapsed() / 1000.0);
    }

    // Firefox: a profile from the fixture and the same bookmarks, written by the store.
    const QString profile = temp.path() + "/.config/mozilla/firefox/bench.default";
    QDir().mkpath(profile);
    QFile ini(temp.path() + "/.config/mozilla/firefox/profiles.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[Install1]\nDefault=bench.default\n");
    ini.close();
    QFile::copy(QUARN_FIXTURES_DIR "/bookmarks/firefox_esr_places.sqlite", profile + "/places.sqlite");
    QFile::setPermissions(profile + "/places.sqlite", QFile::ReadOwner | QFile::WriteOwner);

    double seconds = 0;
    TBrowserOutcome outcome = boNotInRun;
    TExchangeResult r = Run(controller, seconds, outcome);
    std::printf("first run (Firefox receives %d bookmarks): %.2f s, result %d, outcome %d\n", count, seconds,
                r, outcome);

    // 1,000 differences: in Firefox 'quarter' added and 'quarter' deleted; the same among the favorites.
    {
        TFirefoxBookmarkTree ff;
        ff.Load();
        int deleted = 0;
        std::function<void(TBookmarkItem*)> walk = [&](TBookmarkItem* item) {
            for (TBookmarkItem* c : item->Items()) {
                if (c->Kind() == bkBookmark && deleted < quarter && c->Title().endsWith(" about gardens") &&
                    c->Title().section(' ', 1, 1).toInt() % 4 == 1) {
                    c->SetStatus(bsDeleted);
                    ++deleted;
                }
                if (c->Kind() == bkFolder)
                    walk(c);
            }
        };
        walk(ff.RootItem());
        TBookmarkItem* folder = ff.RootItem()->Folder(QStringLiteral("Folder 0"));
        for (int i = 0; i < quarter; ++i)
            ff.RootItem()
                ->CreateSameClass(folder ? folder : ff.RootItem(), bkBookmark, Title(count + i),
                                  Url(count + i))
                ->SetStatus(bsAdded);
        if (!ff.Save())
            std::printf("changing Firefox failed\n");
    }
    {
        auto favorites = LoadFavoritesTree(controller);
        int deleted = 0;
        for (TBookmarkItem* f : favorites->RootItem()->Items())
            for (TBookmarkItem* c : f->Items())
                if (deleted < quarter && c->Title().section(' ', 1, 1).toInt() % 4 == 2) {
                    c->SetStatus(bsDeleted);
                    ++deleted;
                }
        TBookmarkItem* folder = favorites->RootItem()->GetItem(1);
        for (int i = 0; i < quarter; ++i)
            favorites->RootItem()
                ->CreateSameClass(folder, bkBookmark, Title(2 * count + i), Url(2 * count + i))
                ->SetStatus(bsAdded);
        LoadLinksOnlyMode = true;
        favorites->StoreToDatabase(controller);
        LoadLinksOnlyMode = false;
    }

    r = Run(controller, seconds, outcome);
    std::printf("two-way run with %d differences: %.2f s, result %d, outcome %d\n", 4 * quarter, seconds, r,
                outcome);
    auto after = LoadFavoritesTree(controller);
    std::printf("favorites afterwards: %d bookmarks\n",
                after ? after->RootItem()->GetCountWithKind(bkBookmark, true) : -1);
    return 0;
}
