// What the check of a favorites database costs at a start after an unclean close: a new database
// of the current schema is filled with favorites (names, links, descriptions and a thumbnail of
// 3,000 bytes each, or pictures of the size asked for) until the file reaches each size asked for, then the
// check runs as the manager runs it (CheckDatabaseInChild: the copy, the checker process with the engine's
// validation and the read of every row). Prints the copy, the validation alone and the whole check, the best
// and the worst of the rounds.
//   db_check_bench [megabytes=32,200] [rounds=3] [folder=temporary] [picture bytes=3000]
// The checker program is the QuarnDBCheck beside this program.
#include "bench/favorites_fill.h"
#include "bench/load_average.h"
#include "common/base/logger.h"
#include "common/db/db_firebird.h"
#include "common/db/db_open_guard.h"
#include "core/db_upgrade.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Adds favorites in blocks until the file holds at least megabytes; the number of favorites.
int FillDatabase(const QString& path, int megabytes, int pictureBytes) {
    TFBDatabase db;
    ConnectBenchDatabase(db, path);
    int rows = 0;
    const int block = std::clamp(6000000 / std::max(pictureBytes, 1), 10, 2000);
    while (QFileInfo(path).size() < qint64(megabytes) * 1024 * 1024) {
        AddBenchFavorites(db, rows, block, pictureBytes);
        rows += block;
    }
    db.Disconnect();
    return rows;
}

struct TSpan {
    double Best = 1e9;
    double Worst = 0;
    void Add(double seconds) {
        Best = std::min(Best, seconds);
        Worst = std::max(Worst, seconds);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QList<int> sizes{32, 200};
    if (args.size() > 1) {
        sizes.clear();
        for (const QString& size : args[1].split(u','))
            sizes << size.toInt();
    }
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    QTemporaryDir temporary;
    const QString folder = args.size() > 3 ? args[3] : temporary.path();
    const int pictureBytes = args.size() > 4 ? std::max(1, args[4].toInt()) : 3000;
    SetGlobalLogger(new TLogger(QString(), folder + QStringLiteral("/error.log")));
    SetDatabaseCheckerProgram(ProgramFolder() + QStringLiteral("QuarnDBCheck"));
    for (const int megabytes : sizes) {
        const QString path = folder + QStringLiteral("/qrn-%1.fdb").arg(megabytes);
        QFile::remove(path);
        TDBInitializationContext context;
        DBInitialization(path, context);
        QElapsedTimer timer;
        timer.start();
        const int rows = FillDatabase(path, megabytes, pictureBytes);
        std::printf("%d MB wanted: %.1f MB, %d favorites with pictures of %d bytes, filled in %.1f s\n",
                    megabytes, QFileInfo(path).size() / 1048576.0, rows, pictureBytes,
                    timer.nsecsElapsed() / 1e9);
        TSpan copy, validation, check;
        for (int round = 0; round < rounds; ++round) {
            const QString copyPath = path + QStringLiteral(".copy");
            QFile::remove(copyPath);
            timer.start();
            QFile::copy(path, copyPath);
            copy.Add(timer.nsecsElapsed() / 1e9);
            timer.start();
            const TDatabaseCheckResult valid = ValidateDatabaseFile(copyPath);
            validation.Add(timer.nsecsElapsed() / 1e9);
            QFile::remove(copyPath);
            timer.start();
            const TDatabaseCheckResult result = CheckDatabaseInChild(path);
            check.Add(timer.nsecsElapsed() / 1e9);
            if (valid.Kind != TDatabaseCheckResult::dcSound || result.Kind != TDatabaseCheckResult::dcSound)
                std::printf("  not sound: %s / %s\n", valid.Reason.toUtf8().constData(),
                            result.Reason.toUtf8().constData());
        }
        std::printf("  copy %.2f-%.2f s, validation alone %.2f-%.2f s, whole check %.2f-%.2f s "
                    "(%d rounds, load %s)\n",
                    copy.Best, copy.Worst, validation.Best, validation.Worst, check.Best, check.Worst, rounds,
                    LoadAverage().toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
