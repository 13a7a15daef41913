// Deletes a large folder through the favorites controller: a folder of 2,000 favorites (in
// twenty sub-folders) in a table of 10,000 rows. Prints the time of the delete (median of the
// runs) and checks that exactly the folder's subtree was deleted.
//   favdb_delete_bench [folder items=2000] [table rows=10000] [runs=3]
#include <QMutex> // db_session.h uses it without including it

#include "core/db_schema.h"
#include "core/db_upgrade.h"
#include "core/fav_entity_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    QTemporaryDir temp;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const QString path = temp.filePath(QStringLiteral("delete%1.fdb").arg(run));
        TDBInitializationContext ctx;
        DBInitialization(path, ctx);
        TConnectionManager manager;
        manager.SetDBPath(path);
        const TGUID folder = Fill(manager, items, rows);
        TFavEntityController controller(&manager, nullptr);
        QElapsedTimer timer;
        timer.start();
        const bool ok = controller.DeleteByID(folder);
        times.push_back(timer.nsecsElapsed() / 1e6);
        const int deleted = DeletedRows(manager);
        if (!ok || deleted != items + 1)
            std::printf("  run %d: delete %s, %d rows deleted (expected %d)\n", run, ok ? "done" : "failed",
                        deleted, items + 1);
    }
    std::sort(times.begin(), times.end());
    std::printf("delete of a %d-item folder in %d rows: %.1f ms (median of %d; min %.1f, max %.1f)\n", items,
                rows, times[times.size() / 2], runs, times.front(), times.back());
    return 0;
}
