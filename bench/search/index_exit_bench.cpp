// What the end of the search index's background work costs when an exit meets a large backlog: a
// new database of the current schema is filled with favorites (names, links, descriptions and a
// thumbnail of 3,000 bytes each), none of them indexed, as after an import that an exit cut short.
// Each round starts on a fresh copy of that file as the manager does (a controller that looks for
// the favorites without a document and indexes them in the background), lets it work for a while,
// then stops the work and frees the controller, as the manager's shutdown does. Prints the time
// of the look alone, and per wait the best and worst time from the stop to the freed controller,
// with the documents written by then.
//   index_exit_bench [favorites=48000] [rounds=3] [waits in ms=300,3000,8000] [folder=temporary]
#include "bench/favorites_fill.h"
#include "bench/load_average.h"
#include "common/base/logger.h"
#include "common/db/db_firebird.h"
#include "core/db_upgrade.h"
#include "search/index_controller.h"
#include "search/index_favorites_writer.h"
#include "search/index_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Adds Count favorites in blocks.
void FillDatabase(const QString& path, int count) {
    TFBDatabase db;
    ConnectBenchDatabase(db, path);
    for (int rows = 0; rows < count; rows += 2000)
        AddBenchFavorites(db, rows, std::min(2000, count - rows), 3000);
    db.Disconnect();
}

int Documents(const QString& path) {
    TFBDatabase db;
    ConnectBenchDatabase(db, path);
    int count = 0;
    db.DefaultTransaction()->StartTransaction();
    {
        TFBQuery query(&db);
        query.SetSQLText(
            QStringLiteral("select count(*) from DOCUMENTFIELD where DOCUMENTFIELDPIMARY = 'y'"));
        query.ExecQuery();
        count = query.Field(0).AsInteger();
        query.Close();
    }
    db.DefaultTransaction()->Commit();
    db.Disconnect();
    return count;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int favorites = args.size() > 1 ? std::max(1, args[1].toInt()) : 48000;
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    QList<int> waits{300, 3000, 8000};
    if (args.size() > 3) {
        waits.clear();
        for (const QString& wait : args[3].split(u','))
            waits << wait.toInt();
    }
    QTemporaryDir temporary;
    const QString folder = args.size() > 4 ? args[4] : temporary.path();
    SetGlobalLogger(
        new TLogger(folder + QStringLiteral("/debug.log"), folder + QStringLiteral("/error.log")));
    // A folder given again keeps its filled file (of the same number of favorites).
    const QString filled = folder + QStringLiteral("/filled-%1.fdb").arg(favorites);
    QElapsedTimer timer;
    if (!QFileInfo::exists(filled)) {
        TDBInitializationContext context;
        DBInitialization(filled + QStringLiteral(".new"), context);
        timer.start();
        FillDatabase(filled + QStringLiteral(".new"), favorites);
        QFile::rename(filled + QStringLiteral(".new"), filled);
        std::printf("%d favorites filled in %.1f s\n", favorites, timer.nsecsElapsed() / 1e9);
    }
    std::printf("%d favorites, %.1f MB\n", favorites, QFileInfo(filled).size() / 1048576.0);
    std::fflush(stdout);
    const QString path = folder + QStringLiteral("/qrn.fdb");
    {
        QFile::remove(path);
        QFile::copy(filled, path);
        TQRNIndexWriter writer(path, TSearchIndexController::CreateAnalyzer(),
                               IndexConnectParams(IndexAdministratorPassword()));
        timer.start();
        const size_t found = writer.UnindexedFavorites().size();
        std::printf("the look for favorites without a document: %zu found in %.2f s\n", found,
                    timer.nsecsElapsed() / 1e9);
        std::fflush(stdout);
    }
    for (const int wait : waits) {
        double best = 1e9, worst = 0;
        int fewest = favorites, most = 0;
        for (int round = 0; round < rounds; ++round) {
            QFile::remove(path);
            QFile::copy(filled, path);
            auto controller = std::make_unique<TSearchIndexController>(path);
            controller->RefreshStatistics();
            controller->QueueUnindexed();
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            timer.start();
            controller->StopBackgroundWork();
            controller.reset();
            const double took = timer.nsecsElapsed() / 1e9;
            best = std::min(best, took);
            worst = std::max(worst, took);
            const int documents = Documents(path);
            fewest = std::min(fewest, documents);
            most = std::max(most, documents);
        }
        std::printf(
            "stopped after %d ms: the stop and the controller's end took %.2f-%.2f s, %d-%d documents "
            "written (%d rounds, load %s)\n",
            wait, best, worst, fewest, most, rounds, LoadAverage().toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
