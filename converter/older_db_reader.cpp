#include "converter/older_db_reader.h"

#include "common/base/logger.h"
#include "common/db/db_file_lock.h"
#include "common/db/db_firebird.h"
#include "common/db/db_session.h"
#include "converter/conv_db.h"
#include "converter/conv_texts.h"
#include "core/db_schema.h"

#include <QFileInfo>
#include <QSet>

namespace {

const QString kSource = QStringLiteral("uImportExportQN.LoadQuarnFavsTree");

enum : int { otBookmark = 0, otFolder = 1, otRoot = 2, otTemporalRoot = 3, otLine = 4, otBookmarksPanel = 5 };

struct TRow {
    TGUID ID;
    int ObjectType = 0;
    QString Name;
    QString Link;
};

class TOlderDB {
public:
    explicit TOlderDB(TFBDatabase& db) : FDb(db), FTr(&db, TFBTransactionKind::tkReadOnlyCommitted) {
        FTr.StartTransaction();
    }
    ~TOlderDB() {
        if (FTr.Active())
            FTr.Commit();
    }

    bool ColumnExists(const QString& column) {
        TFBQuery q(&FDb, &FTr);
        q.SetSQLText(QStringLiteral("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = "
                                    "'FAVORITIES_DOCUMENTS' and RDB$FIELD_NAME = :F"));
        q.ParamByName(QStringLiteral("F")).SetAsString(column);
        q.ExecQuery();
        const bool found = !q.Eof();
        q.Close();
        return found;
    }

    int Version() {
        TFBQuery q(&FDb, &FTr);
        q.SetSQLText(QStringLiteral("select SYSTEMVALUE from SYSTEMDATA where NAME = 'Version'"));
        q.ExecQuery();
        if (q.Eof())
            return -1;
        bool ok = false;
        const int v = q.Field(0).AsString().trimmed().toInt(&ok);
        q.Close();
        return ok ? v : 200;
    }

    int Scalar(const QString& sql) {
        TFBQuery q(&FDb, &FTr);
        q.SetSQLText(sql);
        q.ExecQuery();
        const int v = q.Eof() ? 0 : int(q.Field(0).AsInt64());
        q.Close();
        return v;
    }

    std::optional<TGUID> FirstOfType(int type) {
        TFBQuery q(&FDb, &FTr);
        q.SetSQLText(
            QStringLiteral("select ID from FAVORITIES_DOCUMENTS where OBJECT_TYPE = :T and DELETED is null"));
        q.ParamByName(QStringLiteral("T")).SetAsInteger(type);
        q.ExecQuery();
        std::optional<TGUID> id;
        if (!q.Eof())
            id = q.Field(0).AsGUID();
        q.Close();
        return id;
    }

    std::vector<TRow> Children(const TGUID& folder, const QString& orderBy) {
        TFBQuery q(&FDb, &FTr);
        q.SetSQLText(QStringLiteral("select ID, OBJECT_TYPE, NAME, LINK from FAVORITIES_DOCUMENTS\n"
                                    "where FID = :FID and ID <> FID and DELETED is null\norder by ") +
                     orderBy);
        q.ParamByName(QStringLiteral("FID")).SetAsGUID(folder);
        q.ExecQuery();
        std::vector<TRow> rows;
        while (!q.Eof()) {
            rows.push_back(
                {q.Field(0).AsGUID(), q.Field(1).AsInteger(), q.Field(2).AsString(), q.Field(3).AsString()});
            q.Next();
        }
        q.Close();
        return rows;
    }

private:
    TFBDatabase& FDb;
    TFBTransaction FTr;
};

struct TWalk {
    TOlderDB& Db;
    const TProgressHandler& Progress;
    QString OrderBy;
    int Total = 0;
    int Counter = 0;
    bool Cancel = false;
    QSet<TGUID> Visited{};

    void Report(const QString& text) {
        ++Counter;
        if (Total > 0 && Progress) {
            bool cancel = false;
            Progress(qMin(100, Counter * 100 / Total), text, cancel);
            Cancel = Cancel || cancel;
        }
    }

    void Folder(const TGUID& folderID, TBookmarkItem* parent, int depth, const QString& order) {
        if (depth > MaxOlderDBDepth) {
            ErrorLog(
                kSource,
                QStringLiteral("Folders nested deeper than %1 levels are not read").arg(MaxOlderDBDepth));
            return;
        }
        const std::vector<TRow> rows = Db.Children(folderID, order);
        const bool topLinks = folderID == DBSchema::TopLinksFolderID();
        int bookmarks = 0;
        for (const TRow& r : rows)
            bookmarks += r.ObjectType == otBookmark;
        int bookmarkIndex = 0;
        for (const TRow& r : rows) {
            if (Cancel)
                return;
            if (r.ObjectType == otBookmark) {
                TBookmarkItem* item =
                    TBookmarkItem::Create<TQuarnFavsBookmarkItem>(parent, bkBookmark, r.Name, r.Link);
                item->SetID(r.ID);
                if (topLinks)
                    item->SetHitCount(bookmarks - 1 - bookmarkIndex + 50);
                ++bookmarkIndex;
                Report(r.Link);
            } else if (r.ObjectType == otFolder || r.ObjectType == otBookmarksPanel) {
                if (Visited.contains(r.ID)) {
                    ErrorLog(kSource,
                             QStringLiteral("The folder %1 appears twice in the tree (a parent cycle); "
                                            "it is read once")
                                 .arg(r.ID.ToString()));
                    continue;
                }
                Visited.insert(r.ID);
                TBookmarkItem* item = TBookmarkItem::Create<TQuarnFavsBookmarkItem>(parent, bkFolder, r.Name);
                item->SetID(r.ID);
                if (r.ObjectType == otBookmarksPanel)
                    item->SetFolderType(ftBookmarkBar);
                Report(r.Name);
                if (Cancel)
                    return;
                Folder(r.ID, item, depth + 1, order);
            }
        }
    }
};

// Opens the file; asks again while the question says Retry. Nothing when it stays closed.
std::unique_ptr<TFBDatabase> Open(const QString& path, const TOlderDBRetryQuestion& cannotOpen) {
    for (;;) {
        auto db = std::make_unique<TFBDatabase>();
        db->SetDatabaseName(path);
        db->SetPassword(ConvDBPassword());
        try {
            // A manager of another session or machine that has the file open keeps it: the
            // engine here would not see its locks.
            AcquireDatabaseLock(path);
            db->Connect();
            return db;
        } catch (const EDBInUse& e) {
            ErrorLog(kSource, QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + e.Message());
            const QString text =
                ConvMessage(9) + QStringLiteral("\r\n\r\n") + path + QStringLiteral("\r\n") +
                ConvMessage(10).arg(e.HolderProgram().isEmpty() ? QStringLiteral("?") : e.HolderProgram(),
                                    e.HolderPid() > 0 ? QString::number(e.HolderPid()) : QStringLiteral("?"),
                                    e.HolderHost().isEmpty() ? QStringLiteral("?") : e.HolderHost());
            if (!cannotOpen || !cannotOpen(text))
                return nullptr;
        } catch (const EFBError& e) {
            ErrorLog(kSource, QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + e.Message());
            const QString text = ConvMessage(9) + QStringLiteral("\r\n\r\n") + path + QStringLiteral("\r\n") +
                                 e.Message().trimmed();
            if (!cannotOpen || !cannotOpen(text))
                return nullptr;
        }
    }
}

} // namespace

TQuarnFavsBookmarkTree::TQuarnFavsBookmarkTree(const QString& Title)
    : TBookmarkTree(new TQuarnFavsBookmarkItem(), Title) {}

std::unique_ptr<TQuarnFavsBookmarkTree> LoadQuarnFavsTree(const QString& Path,
                                                          const TProgressHandler& Progress,
                                                          const TOlderDBRetryQuestion& CannotOpen) {
    if (!QFileInfo(Path).isFile())
        return nullptr;
    std::unique_ptr<TFBDatabase> connection = Open(Path, CannotOpen);
    if (!connection) {
        ReleaseDatabaseLock(Path);
        return nullptr;
    }
    // Once the tree is read and the connection detached, the file is free for others again.
    struct TLockRelease {
        QString Path;
        std::unique_ptr<TFBDatabase>& Connection;
        ~TLockRelease() {
            Connection.reset();
            ReleaseDatabaseLock(Path);
        }
    } release{Path, connection};
    try {
        TOlderDB db(*connection);
        const int version = db.Version();
        if (version <= 0)
            return nullptr;
        const std::optional<TGUID> root = db.FirstOfType(otRoot);
        if (!root)
            return nullptr;
        const QString gridOrder = QStringLiteral("(1000 + 3500*ROUND((1+SIGN(POS_Y)) / 2)*POS_Y + "
                                                 "70*ROUND((1+SIGN(POS_X)) / 2)*POS_X)");
        const bool positions = version >= 260 && db.ColumnExists(QStringLiteral("POS_NUM"));
        auto tree = std::make_unique<TQuarnFavsBookmarkTree>();
        TWalk walk{db, Progress, positions ? QStringLiteral("POS_NUM") : gridOrder};
        walk.Total =
            db.Scalar(QStringLiteral("select count(*) from FAVORITIES_DOCUMENTS where DELETED is null "
                                     "and OBJECT_TYPE <> 4 and (ID <> FID)"));
        walk.Visited.insert(*root);
        walk.Folder(*root, tree->RootItem(), 0, walk.OrderBy);
        if (const std::optional<TGUID> stack = db.FirstOfType(otTemporalRoot); stack && !walk.Cancel) {
            TBookmarkItem* item =
                TBookmarkItem::Create<TQuarnFavsBookmarkItem>(tree->RootItem(), bkFolder, ConvCaption(52));
            item->SetID(DBSchema::TemporalRootFolderID());
            walk.Visited.insert(*stack);
            walk.Folder(*stack, item, 0, QStringLiteral("SORTORDERNUM"));
        }
        return tree;
    } catch (const std::exception& e) {
        ErrorLog(kSource, e);
        return nullptr;
    }
}
