// Stores bookmarks with names and descriptions through the favorites controller into two new
// databases, one without and one with re-indexing on every store, and prints both times. The two
// take turns in blocks of stores, so that both meet the same load of a shared machine.
//   favdb_store_bench [count=10000] [folder=temporary] [block=500]
#include <QMutex> // db_session.h uses it without including it

#include "bench/load_average.h"
#include "common/base/logger.h"
#include "core/db_upgrade.h"
#include "core/fav_entity_controller.h"
#include "search/index_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One database of the comparison and the bookmarks stored into it so far.
struct TStoreRun {
    TStoreRun(const QString& folder, const QString& name, bool indexing)
        : Path(folder + u'/' + name), Indexing(indexing) {
        TDBInitializationContext ctx;
        DBInitialization(Path, ctx);
        Manager.SetDBPath(Path);
        Controller = std::make_unique<TFavEntityController>(&Manager, nullptr);
    }
    // Stores the next count bookmarks; returns the seconds they took.
    double Store(int count) {
        if (Indexing)
            SetSearchIndexController(std::make_unique<TSearchIndexController>(Path));
        const TGUID root = TGUID::FromString(QStringLiteral("{19BF0537-EA2C-49C0-BD34-0856C7934459}"));
        QElapsedTimer timer;
        timer.start();
        for (int end = Stored + count; Stored < end; ++Stored) {
            TFavDoc doc(CreateEntityGUID());
            doc.SetParentID(root);
            doc.SetName(QStringLiteral("Bookmark %1 about running dogs and red foxes").arg(Stored));
            doc.SetDescription(
                QStringLiteral("A page number %1 that describes gardens, rivers and mountains").arg(Stored));
            doc.SetLink(QStringLiteral("http://example.com/page/%1").arg(Stored));
            if (!Controller->StoreFavorite(doc))
                ++Failures;
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        SetSearchIndexController(nullptr);
        return seconds;
    }

    QString Path;
    bool Indexing;
    TConnectionManager Manager;
    std::unique_ptr<TFavEntityController> Controller;
    int Stored = 0;
    int Failures = 0;
};

// The first lines of the error log (UTF-16LE), so that failures say why.
void PrintErrors(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    const QStringList lines =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    std::printf("error log: %lld lines\n", static_cast<long long>(lines.size()));
    for (int i = 0; i < lines.size() && i < 10; ++i)
        std::printf("  %s\n", lines[i].toUtf8().constData());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    SetGlobalLogger(
        new TLogger(folder + QStringLiteral("/debug.log"), folder + QStringLiteral("/error.log")));
    const QString errors = folder + QStringLiteral("/error.log");
    const int block = argc > 3 ? std::max(1, std::atoi(argv[3])) : 500;
    try {
        TStoreRun off(folder, QStringLiteral("off.fdb"), false), on(folder, QStringLiteral("on.fdb"), true);
        std::printf("load average at the start: %s\n", LoadAverage().toLatin1().constData());
        double offSeconds = 0, onSeconds = 0;
        std::vector<double> ratios;
        for (int done = 0; done < count; done += block) {
            const int n = std::min(block, count - done);
            const double a = off.Store(n), b = on.Store(n);
            offSeconds += a;
            onSeconds += b;
            if (a > 0)
                ratios.push_back(b / a);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("load average at the end: %s\n", LoadAverage().toLatin1().constData());
        for (const TStoreRun* run : {&off, &on})
            if (run->Failures)
                std::printf("  %d stores failed (indexing %s)\n", run->Failures,
                            run->Indexing ? "on" : "off");
        std::printf("%d bookmarks, indexing off: %.2f s (%.2f ms each)\n", count, offSeconds,
                    offSeconds * 1000 / count);
        std::printf("%d bookmarks, indexing on:  %.2f s (%.2f ms each)\n", count, onSeconds,
                    onSeconds * 1000 / count);
        std::printf("ratio on/off: %.2f (blocks of %d: median %.2f, min %.2f, max %.2f)\n",
                    offSeconds > 0 ? onSeconds / offSeconds : 0.0, block,
                    ratios.empty() ? 0.0 : ratios[ratios.size() / 2], ratios.empty() ? 0.0 : ratios.front(),
                    ratios.empty() ? 0.0 : ratios.back());
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        PrintErrors(errors);
        return 1;
    }
    PrintErrors(errors);
    SetGlobalLogger(nullptr);
    return 0;
}
