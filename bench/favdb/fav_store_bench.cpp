// Stores bookmarks with names and descriptions through the favorites controller into a new
// database, once without and once with re-indexing on every store, and prints both times.
//   favdb_store_bench [count=10000] [folder=temporary]
#include <QMutex> // db_session.h uses it without including it

#include "common/base/logger.h"
#include "core/db_upgrade.h"
#include "core/fav_entity_controller.h"
#include "search/index_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

double StoreBookmarks(const QString& folder, const QString& name, int count, bool indexing) {
    const QString path = folder + u'/' + name;
    TDBInitializationContext ctx;
    DBInitialization(path, ctx);
    TConnectionManager manager;
    manager.SetDBPath(path);
    TFavEntityController controller(&manager, nullptr);
    if (indexing)
        SetSearchIndexController(std::make_unique<TSearchIndexController>(path));
    const TGUID root = TGUID::FromString(QStringLiteral("{19BF0537-EA2C-49C0-BD34-0856C7934459}"));
    QElapsedTimer timer;
    timer.start();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        TFavDoc doc(CreateEntityGUID());
        doc.SetParentID(root);
        doc.SetName(QStringLiteral("Bookmark %1 about running dogs and red foxes").arg(i));
        doc.SetDescription(
            QStringLiteral("A page number %1 that describes gardens, rivers and mountains").arg(i));
        doc.SetLink(QStringLiteral("http://example.com/page/%1").arg(i));
        if (!controller.StoreFavorite(doc))
            ++failures;
    }
    const double seconds = timer.elapsed() / 1000.0;
    SetSearchIndexController(nullptr);
    if (failures)
        std::printf("  %d stores failed\n", failures);
    return seconds;
}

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
    try {
        const double off = StoreBookmarks(folder, QStringLiteral("off.fdb"), count, false);
        std::printf("%d bookmarks, indexing off: %.2f s (%.2f ms each)\n", count, off, off * 1000 / count);
        std::fflush(stdout);
        const double on = StoreBookmarks(folder, QStringLiteral("on.fdb"), count, true);
        std::printf("%d bookmarks, indexing on:  %.2f s (%.2f ms each)\n", count, on, on * 1000 / count);
        std::printf("ratio on/off: %.2f\n", off > 0 ? on / off : 0.0);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        PrintErrors(errors);
        return 1;
    }
    PrintErrors(errors);
    SetGlobalLogger(nullptr);
    return 0;
}
