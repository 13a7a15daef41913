// Deletes a large folder through the favorites controller: a folder of 2,000 favorites (in
// twenty sub-folders) in a table of 10,000 rows. Prints the time of the delete (median of the
// runs) and checks that exactly the folder's subtree was deleted.
//
// Beside it, the floor of the same run: the database file is written with forced writes, so each
// page the delete changes is one synchronous write of its own at the commit. The bench reads how
// many pages the delete's connection wrote (the engine's monitoring tables) and times as many
// synchronous 16 KiB writes to a file beside the database.
//   favdb_delete_bench [folder items=2000] [table rows=10000] [runs=3]
#include <QMutex> // db_session.h uses it without including it

#include "core/db_schema.h"
#include "core/db_upgrade.h"
#include "core/fav_entity_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

void Insert(TFBQuery& q, const TGUID& id, const TGUID& parent, int type, int pos) {
    q.ParamByName(QStringLiteral("ID")).SetAsGUID(id);
    q.ParamByName(QStringLiteral("FID")).SetAsGUID(parent);
    q.ParamByName(QStringLiteral("OBJECT_TYPE")).SetAsInteger(type);
    q.ParamByName(QStringLiteral("POS_NUM")).SetAsInteger(pos);
    q.ParamByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Item %1").arg(pos));
    q.ExecQuery();
}

// Fills the table up to rows live favorites and returns the ID of the folder of items favorites.
TGUID Fill(TConnectionManager& manager, int items, int rows) {
    IDBSession s = manager.GetDBSession(true);
    TFBQuery& q = s->Query();
    q.SetSQLText(
        QStringLiteral("insert into FAVORITIES_DOCUMENTS(ID, FID, OBJECT_TYPE, POS_NUM, NAME, CREATED, "
                       "MODIFIED) values(:ID, :FID, :OBJECT_TYPE, :POS_NUM, :NAME, "
                       "current_timestamp, current_timestamp)"));
    const TGUID root = DBSchema::RootFolderID();
    const TGUID big = CreateEntityGUID();
    int n = 0;
    Insert(q, big, root, fetFavFolder, ++n);
    const int subFolders = 20;
    const int perFolder = std::max(1, items / subFolders - 1);
    int inBig = 0;
    for (int f = 0; f < subFolders && inBig < items; ++f) {
        const TGUID sub = CreateEntityGUID();
        Insert(q, sub, big, fetFavFolder, ++n);
        ++inBig;
        for (int i = 0; i < perFolder && inBig < items; ++i, ++inBig)
            Insert(q, CreateEntityGUID(), sub, fetFavDocument, ++n);
    }
    while (inBig < items) {
        Insert(q, CreateEntityGUID(), big, fetFavDocument, ++n);
        ++inBig;
    }
    TGUID other = root;
    while (n < rows) {
        if (n % 500 == 0) {
            other = CreateEntityGUID();
            Insert(q, other, root, fetFavFolder, ++n);
        } else {
            Insert(q, CreateEntityGUID(), other, fetFavDocument, ++n);
        }
    }
    q.Close();
    if (!s->Commit())
        std::printf("  filling the table failed\n");
    return big;
}

int DeletedRows(TConnectionManager& manager) {
    IDBSession s = manager.GetDBSession(true);
    TFBQuery& q = s->Query();
    q.SetSQLText(QStringLiteral("select count(*) from FAVORITIES_DOCUMENTS where DELETED is not null"));
    q.ExecQuery();
    const int n = q.Field(0).AsInteger();
    q.Close();
    s->Commit();
    return n;
}

// The connection's ID and how many pages it has written so far. The manager hands a finished
// session's connection to the next session, so the calls before and after the delete see the
// connection the delete used (the IDs tell when they did not).
struct TWrites {
    int64_t Attachment = -1;
    int64_t Pages = -1;
};

TWrites PageWrites(TConnectionManager& manager) {
    TWrites w;
    IDBSession s = manager.GetDBSession(true);
    TFBQuery& q = s->Query();
    q.SetSQLText(
        QStringLiteral("select a.MON$ATTACHMENT_ID, io.MON$PAGE_WRITES from MON$ATTACHMENTS a join "
                       "MON$IO_STATS io on io.MON$STAT_ID = a.MON$STAT_ID where a.MON$ATTACHMENT_ID = "
                       "CURRENT_CONNECTION"));
    q.ExecQuery();
    if (!q.Eof()) {
        w.Attachment = q.Field(0).AsInteger();
        w.Pages = q.Field(1).AsInteger();
    }
    q.Close();
    s->Commit();
    return w;
}

// Milliseconds for pages synchronous 16 KiB writes to a new file in folder.
double SyncWriteFloor(const QString& folder, int64_t pages) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/floor.bin"));
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_DSYNC, 0600);
    if (fd < 0)
        return -1;
    std::vector<char> page(16384, 'x');
    QElapsedTimer timer;
    timer.start();
    for (int64_t i = 0; i < pages; ++i)
        if (::pwrite(fd, page.data(), page.size(), off_t(i * 16384)) != ssize_t(page.size()))
            break;
    const double ms = timer.nsecsElapsed() / 1e6;
    ::close(fd);
    ::unlink(path.constData());
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    QTemporaryDir temp;
    std::vector<double> times, floors;
    for (int run = 0; run < runs; ++run) {
        const QString path = temp.filePath(QStringLiteral("delete%1.fdb").arg(run));
        TDBInitializationContext ctx;
        DBInitialization(path, ctx);
        TConnectionManager manager;
        manager.SetDBPath(path);
        const TGUID folder = Fill(manager, items, rows);
        TFavEntityController controller(&manager, nullptr);
        const TWrites before = PageWrites(manager);
        QElapsedTimer timer;
        timer.start();
        const bool ok = controller.DeleteByID(folder);
        times.push_back(timer.nsecsElapsed() / 1e6);
        const TWrites after = PageWrites(manager);
        if (before.Attachment >= 0 && before.Attachment == after.Attachment) {
            const int64_t pages = after.Pages - before.Pages;
            floors.push_back(SyncWriteFloor(temp.path(), pages));
            std::printf("  run %d: %.1f ms, %lld pages written; as many synchronous page writes: %.1f ms\n",
                        run, times.back(), static_cast<long long>(pages), floors.back());
        } else {
            std::printf("  run %d: %.1f ms (the pages written could not be read)\n", run, times.back());
        }
        const int deleted = DeletedRows(manager);
        if (!ok || deleted != items + 1)
            std::printf("  run %d: delete %s, %d rows deleted (expected %d)\n", run, ok ? "done" : "failed",
                        deleted, items + 1);
    }
    std::sort(times.begin(), times.end());
    std::printf("delete of a %d-item folder in %d rows: %.1f ms (median of %d; min %.1f, max %.1f)\n", items,
                rows, times[times.size() / 2], runs, times.front(), times.back());
    if (!floors.empty()) {
        std::sort(floors.begin(), floors.end());
        std::printf("floor, its page writes alone: %.1f ms (median of %zu)\n", floors[floors.size() / 2],
                    floors.size());
    }
    return 0;
}
