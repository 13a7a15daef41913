// The import wizard's worker against the batch import: 10,000 bookmarks read from a Chromium store
// into the wizard's import tree are imported into an empty favorites database (indexing on, no page
// capture) once as the wizard does it (a worker thread whose progress goes to the main thread by
// queued calls while the main thread runs its event loop) and once by the batch import called
// directly, each into a fresh database, alternating, in the same run.
//   import_wizard_bench [count=10000] [runs=3]
#include <QMutex> // db_session.h uses it without including it

#include "bench/bench_support.h"
#include "core/db_upgrade.h"
#include "core/entity_notification.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/browsersync/fav_tree_bridge.h"
#include "exchange/forms/exchange_bridge.h"
#include "search/index_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    QTemporaryDir temp;
    UseThrowAwayHome(temp.path());
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    WriteChromeStore(temp.path(), count, 100, [](int i) {
        return QStringLiteral("{\"name\": \"Bookmark %1 about gardens, rivers & mountains\", \"type\": "
                              "\"url\", \"url\": \"https://example.com/page/%1?topic=%2\"}")
            .arg(i)
            .arg(i % 97);
    });

    ExchangeBridge::TImportTree tree;
    QStringList unread;
    bool stopped = false;
    tree.Build({3}, QStringLiteral("Bookmarks bar"), {}, unread, stopped);
    std::printf("import tree: %d bookmarks read from the Chromium store\n", tree.BookmarkCount());

    LoadLinksOnlyMode = true; // no page capture
    std::vector<double> worker, batch;
    for (int run = 0; run < runs; ++run) {
        for (int which = 0; which < 2; ++which) {
            const bool useWorker = (which + run) % 2 == 0;
            TBenchDatabase db(temp.path() +
                              QStringLiteral("/qrn%1_%2.fdb").arg(run).arg(useWorker ? "w" : "b"));
            QElapsedTimer timer;
            timer.start();
            int result = -1;
            if (useWorker) {
                QObject receiver;
                QEventLoop loop;
                std::atomic<int> reports{0};
                bool ended = false;
                std::thread t([&] {
                    result = tree.Import(
                        false,
                        [&](int percent, const QImage& picture) {
                            QMetaObject::invokeMethod(
                                &receiver,
                                [&reports, percent, picture] { reports += percent >= 0 && picture.isNull(); },
                                Qt::QueuedConnection);
                            return false;
                        },
                        db.controller);
                    QMetaObject::invokeMethod(
                        &receiver,
                        [&] {
                            ended = true;
                            loop.quit();
                        },
                        Qt::QueuedConnection);
                });
                while (!ended)
                    loop.exec();
                t.join();
                worker.push_back(timer.elapsed() / 1000.0);
                std::printf(
                    "wizard worker run %d: %.2f s, result %d, %d progress reports, %d bookmarks stored\n",
                    run + 1, worker.back(), result, reports.load(), db.Stored());
            } else {
                result = ImportTreeToDatabase(tree.Tree(), false, false, {}, db.controller);
                batch.push_back(timer.elapsed() / 1000.0);
                std::printf("batch import run %d: %.2f s, result %d, %d bookmarks stored\n", run + 1,
                            batch.back(), result, db.Stored());
            }
        }
    }
    const double w = Median(worker), b = Median(batch);
    std::printf("import of %d bookmarks, indexing on, no capture: wizard worker %.2f s, batch import %.2f s, "
                "worker / batch = %.2f\n",
                count, w, b, b > 0 ? w / b : 0.0);
    return 0;
}
