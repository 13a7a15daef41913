// An exit during a large import, as the import wizard meets it: a Chromium store of `count`
// bookmarks (nested folders, links only, indexing on) is imported by the wizard's worker into a
// fresh favorites database while the index's background worker runs; when a fifth is stored the
// program's exit request comes (the index's background work stops, the import is cancelled), and
// the time from the cancel until the worker has ended (its batch committed, its index run ended)
// is what the program's shutdown waits for. Optional busy loops load the machine meanwhile.
//   import_exit_bench [count=40000] [runs=3] [busy-threads=0]
#include <QMutex> // db_session.h uses it without including it

#include "bench/bench_support.h"
#include "common/base/logger.h"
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
    const int count = argc > 1 ? std::atoi(argv[1]) : 40000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int busy = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    WriteChromeStore(temp.path(), count, 200, [](int i) {
        return QStringLiteral("{\"name\": \"Page %1\", \"type\": \"url\", \"url\": "
                              "\"http://127.0.0.1:9/page/%1\"}")
            .arg(i);
    });

    ExchangeBridge::TImportTree tree;
    QStringList unread;
    bool stopped = false;
    tree.Build({3}, QStringLiteral("Bookmarks bar"), {}, unread, stopped);
    std::printf("import tree: %d bookmarks read from the Chromium store\n", tree.BookmarkCount());
    LoadLinksOnlyMode = true; // no page capture
    const QString log = temp.path() + "/debug.log";
    SetGlobalLogger(new TLogger(log, temp.path() + "/error.log"));

    std::atomic<bool> loaded{true};
    std::vector<std::thread> loops;
    for (int i = 0; i < busy; ++i)
        loops.emplace_back([&] {
            volatile unsigned long n = 0;
            while (loaded.load(std::memory_order_relaxed))
                n = n + 1;
        });

    std::vector<double> exits;
    for (int run = 0; run < runs; ++run) {
        TBenchDatabase db(temp.path() + QStringLiteral("/qrn%1.fdb").arg(run));
        SearchIndexController()->QueueUnindexed();
        std::atomic<bool> cancel{false};
        QElapsedTimer sinceCancel;
        std::atomic<int> at{0};
        const ExchangeBridge::TImportResult result = tree.Import(
            false,
            [&](int percent, const QImage&) {
                if (percent >= 20 && !cancel.exchange(true)) {
                    at = percent;
                    // The exit request: the index's background runs stop, the import is cancelled.
                    SearchIndexController()->StopBackgroundWork();
                    sinceCancel.start();
                }
                return cancel.load();
            },
            db.controller, [&] { return cancel.load(); });
        exits.push_back(sinceCancel.isValid() ? sinceCancel.elapsed() / 1000.0 : -1);
        std::printf("run %d: cancelled at %d %%, worker ended %.3f s after the cancel (result %d)\n", run + 1,
                    at.load(), exits.back(), int(result));
    }
    loaded = false;
    for (std::thread& t : loops)
        t.join();
    SetGlobalLogger(nullptr);
    QFile lines(log);
    if (lines.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = lines.readAll().mid(2); // after the byte-order mark
        std::printf("%s",
                    QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                        .toLocal8Bit()
                        .constData());
    }
    std::printf("exit during an import of %d bookmarks, %d busy threads: worker ended after the cancel in "
                "%.3f s (median of %d), at most %.3f s\n",
                count, busy, Median(exits), runs, *std::max_element(exits.begin(), exits.end()));
    return 0;
}
