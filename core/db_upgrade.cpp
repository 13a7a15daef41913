#include "core/db_upgrade.h"

#include "common/base/logger.h"
#include "common/db/db_file_lock.h"
#include "common/db/db_open_guard.h"
#include "core/db_schema.h"
#include "core/system_utils.h"
#include "core/utc_time.h"
#include "search/index_controller.h"
#include "search/index_db_shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace {

const QString kSource = QStringLiteral("uDBInitialization");
std::function<void(int)> gStepHook;

void SetupConnection(TFIBDatabaseShell& db, const QString& path, const TDBInitializationContext& ctx) {
    db.SetDatabaseName(path);
    db.DBParams().clear();
    db.DBParams() << QStringLiteral("lc_ctype=UTF8")
                  << QStringLiteral("password=") + ctx.AdministratorPassword()
                  << QStringLiteral("sql_role_name=") << QStringLiteral("user_name=SYSDBA");
}

// Runs one statement in a transaction of its own.
void ExecuteDDL(TFIBDatabaseShell& db, const QString& statement) {
    db.ExecuteImmediate(statement);
}

bool QueryHasRow(TFIBDatabaseShell& db, const QString& sql, const QVariantList& values) {
    db.SetSQL(sql);
    for (int i = 0; i < values.size() && i < db.Params().Count(); ++i)
        db.Params()[i].Value = values[i];
    db.Open();
    const bool found = !db.Eof();
    db.Close();
    return found;
}

// Catalogue checks. Unquoted names are compared in upper case.
bool TableExists(TFIBDatabaseShell& db, const QString& name) {
    return QueryHasRow(
        db,
        QStringLiteral("select Count(rel.rdb$relation_name) from rdb$relations rel "
                       "where (rel.rdb$view_source is null) and (rdb$relation_name = :PNAME) "
                       "and (rel.rdb$system_flag = 0) having Count(rel.rdb$relation_name) > 0"),
        {name});
}
bool ColumnExists(TFIBDatabaseShell& db, const QString& table, const QString& column) {
    return QueryHasRow(db,
                       QStringLiteral("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :T and "
                                      "RDB$FIELD_NAME = :F"),
                       {table, column});
}
QString FieldSource(TFIBDatabaseShell& db, const QString& table, const QString& column) {
    db.SetSQL(
        QStringLiteral("select RDB$FIELD_SOURCE from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :T and "
                       "RDB$FIELD_NAME = :F"));
    db.Params().ParamByName(QStringLiteral("T")).Value = table;
    db.Params().ParamByName(QStringLiteral("F")).Value = column;
    db.Open();
    QString result = db.Eof() ? QString() : db.FieldAsString(QStringLiteral("RDB$FIELD_SOURCE")).trimmed();
    db.Close();
    return result;
}
bool DomainExists(TFIBDatabaseShell& db, const QString& name) {
    return QueryHasRow(db, QStringLiteral("select 1 from RDB$FIELDS where RDB$FIELD_NAME = :N"), {name});
}
bool ConstraintExists(TFIBDatabaseShell& db, const QString& name) {
    return QueryHasRow(
        db, QStringLiteral("select 1 from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = :N"), {name});
}
bool IndexExists(TFIBDatabaseShell& db, const QString& name) {
    return QueryHasRow(db, QStringLiteral("select 1 from RDB$INDICES where RDB$INDEX_NAME = :N"), {name});
}
bool GeneratorExists(TFIBDatabaseShell& db, const QString& name) {
    return QueryHasRow(db, QStringLiteral("select 1 from RDB$GENERATORS where RDB$GENERATOR_NAME = :N"),
                       {name});
}
bool ExceptionExists(TFIBDatabaseShell& db, const QString& name) {
    return QueryHasRow(db, QStringLiteral("select 1 from RDB$EXCEPTIONS where RDB$EXCEPTION_NAME = :N"),
                       {name});
}
bool TriggerExists(TFIBDatabaseShell& db, const QString& name) {
    return QueryHasRow(db, QStringLiteral("select 1 from RDB$TRIGGERS where RDB$TRIGGER_NAME = :N"), {name});
}
bool ProcedureExists(TFIBDatabaseShell& db, const QString& name) {
    return QueryHasRow(db, QStringLiteral("select 1 from RDB$PROCEDURES where RDB$PROCEDURE_NAME = :N"),
                       {name});
}

QString ObjectName(const QString& token) {
    if (token.startsWith(u'"'))
        return token.mid(1, token.size() - 2);
    return token.toUpper();
}

// Runs a creation script so that it can be repeated after a partial run: a statement that
// creates an object which already exists is skipped, and so is the initial value of a generator
// that existed before. Procedure bodies (ALTER / CREATE OR ALTER) and grants always run.
void RunScriptGuarded(TFIBDatabaseShell& db, const QString& script) {
    static const QRegularExpression reCreate(
        QStringLiteral(
            R"(^CREATE\s+(UNIQUE\s+)?(GENERATOR|SEQUENCE|EXCEPTION|TABLE|INDEX|TRIGGER|PROCEDURE|DOMAIN)\s+("[^"]+"|\S+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression reConstraint(
        QStringLiteral(R"(^ALTER\s+TABLE\s+\S+\s+ADD\s+CONSTRAINT\s+("[^"]+"|\S+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression reSetGen(QStringLiteral(R"(^SET\s+GENERATOR\s+("[^"]+"|\S+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList existingGenerators;
    for (const QString& statement : SplitSqlScript(script)) {
        const QString head = statement.simplified();
        bool skip = false;
        if (auto m = reCreate.match(head); m.hasMatch()) {
            const QString kind = m.captured(2).toUpper();
            QString name = ObjectName(m.captured(3));
            if (kind == u"TABLE")
                name = name.section(u'(', 0, 0);
            if (kind == u"GENERATOR" || kind == u"SEQUENCE") {
                skip = GeneratorExists(db, name);
                if (skip)
                    existingGenerators << name;
            } else if (kind == u"EXCEPTION") {
                skip = ExceptionExists(db, name);
            } else if (kind == u"TABLE") {
                skip = TableExists(db, name);
            } else if (kind == u"INDEX") {
                skip = IndexExists(db, name);
            } else if (kind == u"TRIGGER") {
                skip = TriggerExists(db, name);
            } else if (kind == u"PROCEDURE") {
                skip = ProcedureExists(db, name);
            } else if (kind == u"DOMAIN") {
                skip = DomainExists(db, name);
            }
        } else if (auto c = reConstraint.match(head); c.hasMatch()) {
            skip = ConstraintExists(db, ObjectName(c.captured(1)));
        } else if (auto g = reSetGen.match(head); g.hasMatch()) {
            skip = existingGenerators.contains(ObjectName(g.captured(1)));
        }
        if (!skip)
            db.ExecuteImmediate(statement);
    }
}

void InsertSpecialFolder(TFIBDatabaseShell& db, const QString& name, int objectType, const TGUID& id) {
    db.SetSQL(
        QStringLiteral("insert into FAVORITIES_DOCUMENTS(ID, FID, NAME, OBJECT_TYPE, CREATED, MODIFIED)\n"
                       "values(:ID, :FID, :NAME, :OBJECT_TYPE, :CREATED, :MODIFIED);"));
    const TDateTime now = NowUTC();
    auto& p = db.Params();
    p.ParamByName(QStringLiteral("ID")).Value = id.ToBytes();
    p.ParamByName(QStringLiteral("FID")).Value = id.ToBytes();
    p.ParamByName(QStringLiteral("NAME")).Value = name;
    p.ParamByName(QStringLiteral("OBJECT_TYPE")).Value = objectType;
    p.ParamByName(QStringLiteral("CREATED")).Value = now;
    p.ParamByName(QStringLiteral("MODIFIED")).Value = now;
    db.ExecSQL();
}

void InsertSystemValue(TFIBDatabaseShell& db, const QString& name, const QString& value) {
    db.SetSQL(QStringLiteral("insert into SYSTEMDATA(NAME, SYSTEMVALUE)\nvalues(:NAME, :SYSTEMVALUE);"));
    db.Params().ParamByName(QStringLiteral("NAME")).Value = name;
    db.Params().ParamByName(QStringLiteral("SYSTEMVALUE")).Value = value;
    db.ExecSQL();
}

QString ReadSystemValue(TFIBDatabaseShell& db, const QString& name, const QString& defaultValue) {
    QString value = defaultValue;
    db.SetSQL(QStringLiteral("select * from SYSTEMDATA\nwhere NAME = :ANAME"));
    db.Params().ParamByName(QStringLiteral("ANAME")).Value = name;
    db.Open();
    if (!db.Eof())
        value = db.FieldAsString(QStringLiteral("SYSTEMVALUE"));
    db.Close();
    return value;
}

void WriteSystemValue(TFIBDatabaseShell& db, const QString& name, const QString& value) {
    db.SetSQL(QStringLiteral("select * from SYSTEMDATA\nwhere NAME = :ANAME"));
    db.Params().ParamByName(QStringLiteral("ANAME")).Value = name;
    db.Open();
    const bool exists = !db.Eof();
    db.Close();
    if (!exists) {
        InsertSystemValue(db, name, value);
        return;
    }
    db.SetSQL(QStringLiteral("update SYSTEMDATA\nset SYSTEMVALUE = :AVALUE\nwhere NAME = :ANAME"));
    db.Params().ParamByName(QStringLiteral("AVALUE")).Value = value;
    db.Params().ParamByName(QStringLiteral("ANAME")).Value = name;
    db.ExecSQL();
}

void InsertSearchButton(TFIBDatabaseShell& db, const TGUID& id, const QString& name, int sortOrderNum,
                        const QString& link) {
    db.SetSQL(QStringLiteral("insert into SEARCH_BUTTONS(ID, NAME, LINK, SORTORDERNUM, MODIFIED)\n"
                             "values(:ID, :NAME, :LINK, :SORTORDERNUM, :MODIFIED);"));
    auto& p = db.Params();
    p.ParamByName(QStringLiteral("ID")).Value = id.ToBytes();
    p.ParamByName(QStringLiteral("NAME")).Value = name;
    p.ParamByName(QStringLiteral("LINK")).Value = link;
    p.ParamByName(QStringLiteral("SORTORDERNUM")).Value = sortOrderNum;
    p.ParamByName(QStringLiteral("MODIFIED")).Value = NowUTC();
    db.ExecSQL();
}

void InsertDefaultSearchButtons(TFIBDatabaseShell& db) {
    for (const auto& b : DBSchema::DefaultSearchButtons())
        InsertSearchButton(db, b.ID, b.Name, b.SortOrderNum, b.Link);
}

void ConnectWithRetries(TFIBDatabaseShell& db, int attempts, int waitMs, const QString& prefix,
                        const QString& failure) {
    for (int i = 0; i < attempts; ++i) {
        try {
            db.ConnectOnce();
            return;
        } catch (const EDBShellError& e) {
            ErrorLog(kSource, prefix + e.Message());
            QThread::msleep(unsigned(waitMs));
        }
    }
    throw EDBShellError(failure);
}

} // namespace

struct TDBUpgradeRun {
    TFIBDatabaseShell& DB;
    QString Path;
    TDBInitializationContext& Context;
    bool RebuildIndexNeeded = false;

    // Runs body and the version write in one transaction.
    template <typename F> void InTransaction(int version, F&& body) {
        RunInTransaction(DB, [&] {
            body();
            WriteSystemValue(DB, DBSchema::SysVersion, QString::number(version));
        });
    }
};

namespace {

// Step 200: the root folder's children on the grid, the root's name.
void ArrangeRootFolderItems(TDBUpgradeRun& run) {
    TFIBDatabaseShell& db = run.DB;
    db.SetSQL(QStringLiteral(
        "select ID, POS_X, POS_Y, WIDTH, HEIGHT, SORTORDERNUM from FAVORITIES_DOCUMENTS\n"
        "where FID = (select ID from FAVORITIES_DOCUMENTS where OBJECT_TYPE = 2) AND (FID <> ID) "
        "AND DELETED is null\norder by SORTORDERNUM"));
    db.Open();
    struct TRow {
        QByteArray ID;
        int Sort;
    };
    std::vector<TRow> rows;
    for (; !db.Eof(); db.Next())
        rows.push_back({db.FieldByName(QStringLiteral("ID")).toByteArray(),
                        db.FieldAsInteger(QStringLiteral("SORTORDERNUM"))});
    db.Close();
    const int w = run.Context.DefaultTileWidth();
    const int h = run.Context.DefaultTileHeight();
    int x = 3, y = 3;
    for (const TRow& r : rows) {
        db.SetSQL(QStringLiteral(
            "update FAVORITIES_DOCUMENTS set WIDTH = :WIDTH, HEIGHT = :HEIGHT, POS_X = :POS_X, "
            "POS_Y = :POS_Y, SORTORDERNUM = :SORTORDERNUM where ID = :ID"));
        auto& p = db.Params();
        p.ParamByName(QStringLiteral("WIDTH")).Value = w;
        p.ParamByName(QStringLiteral("HEIGHT")).Value = h;
        p.ParamByName(QStringLiteral("POS_X")).Value = x;
        p.ParamByName(QStringLiteral("POS_Y")).Value = y;
        p.ParamByName(QStringLiteral("SORTORDERNUM")).Value = r.Sort + 1;
        p.ParamByName(QStringLiteral("ID")).Value = r.ID;
        db.ExecSQL();
        if (x + 2 * w + 6 > 150) {
            y += h + 3;
            x = 3;
        } else {
            x += w + 3;
        }
    }
}

void PatchTo200(TDBUpgradeRun& run) {
    run.InTransaction(200, [&] {
        ArrangeRootFolderItems(run);
        run.DB.SetSQL(
            QStringLiteral("update FAVORITIES_DOCUMENTS\nset Name = :ANAME\nwhere OBJECT_TYPE = 2"));
        run.DB.Params().ParamByName(QStringLiteral("ANAME")).Value = run.Context.AllFavoritesText();
        run.DB.ExecSQL();
    });
}

int CountRows(TFIBDatabaseShell& db, const QString& table) {
    db.SetSQL(QStringLiteral("select count(*) as C from ") + table);
    db.Open();
    const int n = db.FieldAsInteger(QStringLiteral("C"));
    db.Close();
    return n;
}

// Step 210: the search-button table, filled from the old settings or with the defaults. A table
// that an interrupted run created but did not fill is filled now.
void PatchTo210(TDBUpgradeRun& run) {
    TFIBDatabaseShell& db = run.DB;
    bool fill = false;
    if (!TableExists(db, QStringLiteral("SEARCH_BUTTONS"))) {
        ExecuteDDL(db, DBSchema::SearchButtonsTableStatement());
        fill = true;
    }
    if (!ConstraintExists(db, QStringLiteral("PK_SEARCH_BUTTONS")))
        ExecuteDDL(db, DBSchema::SearchButtonsPrimaryKeyStatement());
    if (!fill)
        fill = CountRows(db, QStringLiteral("SEARCH_BUTTONS")) == 0;
    run.InTransaction(210, [&] {
        if (!fill)
            return;
        const QStringList names = run.Context.OldSearchButtonNames();
        if (names.isEmpty()) {
            InsertDefaultSearchButtons(db);
            return;
        }
        auto has = [&](const QString& n) { return names.contains(n, Qt::CaseInsensitive); };
        for (int n = 0;; ++n) {
            const QString b = QStringLiteral("button") + QString::number(n);
            const QString l = QStringLiteral("link") + QString::number(n);
            if (!has(b) || !has(l))
                break;
            const QString name = run.Context.ReadOldSearchButtonValue(b);
            const QString link = run.Context.ReadOldSearchButtonValue(l);
            if (!name.isEmpty() && !link.isEmpty())
                InsertSearchButton(db, TGUID::Create(), name, n + 1, link);
        }
    });
}

// Moves the special folder of a type onto its fixed identifier. The bookmarks panel folder keeps
// its own parent; only the two roots are their own parents.
void ReplaceSpecialFolderRow(TFIBDatabaseShell& db, int objectType, const TGUID& newId) {
    db.SetSQL(
        QStringLiteral("SELECT ID, FID, NAME, POS_X, POS_Y, WIDTH, HEIGHT, SORTORDERNUM, CREATED, MODIFIED "
                       "FROM FAVORITIES_DOCUMENTS WHERE OBJECT_TYPE = :OBJTYPE"));
    db.Params().ParamByName(QStringLiteral("OBJTYPE")).Value = objectType;
    db.Open();
    if (db.Eof()) {
        db.Close();
        return;
    }
    const QByteArray oldId = db.FieldByName(QStringLiteral("ID")).toByteArray();
    const QByteArray oldFid = db.FieldByName(QStringLiteral("FID")).toByteArray();
    const QVariantList values{
        db.FieldByName(QStringLiteral("NAME")),    db.FieldByName(QStringLiteral("POS_X")),
        db.FieldByName(QStringLiteral("POS_Y")),   db.FieldByName(QStringLiteral("WIDTH")),
        db.FieldByName(QStringLiteral("HEIGHT")),  db.FieldByName(QStringLiteral("SORTORDERNUM")),
        db.FieldByName(QStringLiteral("CREATED")), db.FieldByName(QStringLiteral("MODIFIED"))};
    db.Close();
    const QByteArray newBytes = newId.ToBytes();
    if (oldId == newBytes)
        return;
    const bool ownParent = oldFid == oldId;
    const bool isRoot = objectType == 2 || objectType == 3;
    const QByteArray newFid = (isRoot || ownParent) ? newBytes : oldFid;
    db.SetSQL(QStringLiteral(
        "insert into FAVORITIES_DOCUMENTS(ID, FID, NAME, POS_X, POS_Y, WIDTH, HEIGHT, "
        "SORTORDERNUM, OBJECT_TYPE, CREATED, MODIFIED)\n"
        "values(:ID, :FID, :NAME, :POS_X, :POS_Y, :WIDTH, :HEIGHT, :SORTORDERNUM, :OBJECT_TYPE, "
        ":CREATED, :MODIFIED);"));
    auto& p = db.Params();
    p.ParamByName(QStringLiteral("ID")).Value = newBytes;
    p.ParamByName(QStringLiteral("FID")).Value = newFid;
    const char* names[] = {"NAME",   "POS_X",        "POS_Y",   "WIDTH",
                           "HEIGHT", "SORTORDERNUM", "CREATED", "MODIFIED"};
    for (int i = 0; i < 8; ++i)
        p.ParamByName(QString::fromLatin1(names[i])).Value = values[i];
    p.ParamByName(QStringLiteral("OBJECT_TYPE")).Value = objectType;
    db.ExecSQL();
    db.SetSQL(QStringLiteral("UPDATE FAVORITIES_DOCUMENTS SET FID = :NEWID WHERE FID = :OLDID;"));
    db.Params().ParamByName(QStringLiteral("NEWID")).Value = newBytes;
    db.Params().ParamByName(QStringLiteral("OLDID")).Value = oldId;
    db.ExecSQL();
    db.SetSQL(QStringLiteral("DELETE FROM FAVORITIES_DOCUMENTS WHERE ID = :OLDID;"));
    db.Params().ParamByName(QStringLiteral("OLDID")).Value = oldId;
    db.ExecSQL();
}

// Step 220: the full-text index objects, replication columns, fixed special-folder identifiers.
void PatchTo220(TDBUpgradeRun& run) {
    TFIBDatabaseShell& db = run.DB;
    RunScriptGuarded(db, DBSchema::FullTextIndexScript());
    if (!ColumnExists(db, QStringLiteral("SEARCH_BUTTONS"), QStringLiteral("MODIFIED"))) {
        try {
            ExecuteDDL(db, QStringLiteral(
                               "ALTER TABLE SEARCH_BUTTONS ADD MODIFIED TIMESTAMP DEFAULT 'NOW' NOT NULL, "
                               "ADD DELETED TIMESTAMP, ADD REPLICATED SMALLINT DEFAULT 0 NOT NULL;"));
        } catch (const EDBShellError&) {
            // Tables made by the search-button step already have the columns.
        }
    }
    if (!ColumnExists(db, QStringLiteral("FAVORITIES_DOCUMENTS"), QStringLiteral("REPLICATED")))
        ExecuteDDL(db, QStringLiteral(
                           "ALTER TABLE FAVORITIES_DOCUMENTS ADD REPLICATED SMALLINT DEFAULT 0 NOT NULL;"));
    run.InTransaction(220, [&] {
        db.SetSQL(QStringLiteral("UPDATE SEARCH_BUTTONS SET MODIFIED = 'NOW';"));
        db.ExecSQL();
        ReplaceSpecialFolderRow(db, 2, DBSchema::RootFolderID());
        ReplaceSpecialFolderRow(db, 3, DBSchema::TemporalRootFolderID());
        ReplaceSpecialFolderRow(db, 5, DBSchema::BookmarksPanelFolderID());
        WriteSystemValue(db, DBSchema::SysReplicaLast, QStringLiteral("0"));
        WriteSystemValue(db, DBSchema::SysDBID, TGUID::Create().ToString());
    });
    run.RebuildIndexNeeded = true;
}

void ConvertTimesToUTC(TFIBDatabaseShell& db, const QString& table) {
    const bool hasCreated = table.toUpper() != QStringLiteral("SEARCH_BUTTONS");
    db.SetSQL(QStringLiteral("select ID, %1MODIFIED, DELETED from %2")
                  .arg(hasCreated ? QStringLiteral("CREATED, ") : QString(), table));
    db.Open();
    struct TRow {
        QByteArray ID;
        QVariant Created, Modified, Deleted;
    };
    std::vector<TRow> rows;
    for (; !db.Eof(); db.Next())
        rows.push_back({db.FieldByName(QStringLiteral("ID")).toByteArray(),
                        hasCreated ? db.FieldByName(QStringLiteral("CREATED")) : QVariant(),
                        db.FieldByName(QStringLiteral("MODIFIED")),
                        db.FieldByName(QStringLiteral("DELETED"))});
    db.Close();
    auto conv = [](const QVariant& v) -> QVariant {
        if (v.isNull())
            return QVariant();
        const TDateTime local = DateTimeFromQDateTime(v.toDateTime());
        return LocalTimeToUTC(local, local);
    };
    db.SetSQL(QStringLiteral("update %1 set %2MODIFIED = :MODIFIED, DELETED = :DELETED where ID = :ID")
                  .arg(table, hasCreated ? QStringLiteral("CREATED = :CREATED, ") : QString()));
    for (const TRow& r : rows) {
        auto& p = db.Params();
        if (hasCreated)
            p.ParamByName(QStringLiteral("CREATED")).Value = conv(r.Created);
        p.ParamByName(QStringLiteral("MODIFIED")).Value = conv(r.Modified);
        p.ParamByName(QStringLiteral("DELETED")).Value = conv(r.Deleted);
        p.ParamByName(QStringLiteral("ID")).Value = r.ID;
        db.ExecSQL();
    }
}

void FixSearchButtonIDs(TFIBDatabaseShell& db, const TGUID& id, const QString& name, const QString& link) {
    if (QueryHasRow(db, QStringLiteral("SELECT ID FROM SEARCH_BUTTONS WHERE (ID = :ID);"), {id.ToBytes()}))
        return;
    db.SetSQL(QStringLiteral(
        "SELECT FIRST 1 ID, NAME, LINK FROM SEARCH_BUTTONS WHERE (NAME = :NAME) AND (LINK = :LINK) "
        "AND (Deleted is null) ORDER BY MODIFIED;"));
    db.Params().ParamByName(QStringLiteral("NAME")).Value = name;
    db.Params().ParamByName(QStringLiteral("LINK")).Value = link;
    db.Open();
    if (db.Eof()) {
        db.Close();
        return;
    }
    const QByteArray oldId = db.FieldByName(QStringLiteral("ID")).toByteArray();
    db.Close();
    if (oldId == id.ToBytes())
        return;
    db.SetSQL(QStringLiteral("update SEARCH_BUTTONS SET ID = :NEWID where ID = :OLDID"));
    db.Params().ParamByName(QStringLiteral("NEWID")).Value = id.ToBytes();
    db.Params().ParamByName(QStringLiteral("OLDID")).Value = oldId;
    db.ExecSQL();
}

void FixTopLinksFolderID(TFIBDatabaseShell& db, const TGUID& id, const QString& topLinksName) {
    if (QueryHasRow(db, QStringLiteral("SELECT ID FROM FAVORITIES_DOCUMENTS WHERE (ID = :ID);"),
                    {id.ToBytes()}))
        return;
    db.SetSQL(QStringLiteral(
        "SELECT FIRST 1 ID, FID, NAME, POS_X, POS_Y, WIDTH, HEIGHT, SORTORDERNUM, CREATED, MODIFIED "
        "FROM FAVORITIES_DOCUMENTS WHERE (OBJECT_TYPE = :OBJTYPE) AND (NAME = :NAME) AND "
        "(Deleted is null) ORDER BY CREATED;"));
    db.Params().ParamByName(QStringLiteral("OBJTYPE")).Value = 1;
    db.Params().ParamByName(QStringLiteral("NAME")).Value = topLinksName;
    db.Open();
    if (db.Eof()) {
        db.Close();
        return;
    }
    const QByteArray oldId = db.FieldByName(QStringLiteral("ID")).toByteArray();
    const QByteArray oldFid = db.FieldByName(QStringLiteral("FID")).toByteArray();
    const char* names[] = {"NAME",   "POS_X",        "POS_Y",   "WIDTH",
                           "HEIGHT", "SORTORDERNUM", "CREATED", "MODIFIED"};
    QVariantList values;
    for (const char* n : names)
        values << db.FieldByName(QString::fromLatin1(n));
    db.Close();
    db.SetSQL(QStringLiteral(
        "insert into FAVORITIES_DOCUMENTS(ID, FID, NAME, POS_X, POS_Y, WIDTH, HEIGHT, "
        "SORTORDERNUM, OBJECT_TYPE, CREATED, MODIFIED)\n"
        "values(:ID, :FID, :NAME, :POS_X, :POS_Y, :WIDTH, :HEIGHT, :SORTORDERNUM, :OBJECT_TYPE, "
        ":CREATED, :MODIFIED);"));
    auto& p = db.Params();
    p.ParamByName(QStringLiteral("ID")).Value = id.ToBytes();
    p.ParamByName(QStringLiteral("FID")).Value = oldFid == oldId ? id.ToBytes() : oldFid;
    for (int i = 0; i < 8; ++i)
        p.ParamByName(QString::fromLatin1(names[i])).Value = values[i];
    p.ParamByName(QStringLiteral("OBJECT_TYPE")).Value = 1;
    db.ExecSQL();
    db.SetSQL(QStringLiteral("UPDATE FAVORITIES_DOCUMENTS SET FID = :NEWID WHERE FID = :OLDID;"));
    db.Params().ParamByName(QStringLiteral("NEWID")).Value = id.ToBytes();
    db.Params().ParamByName(QStringLiteral("OLDID")).Value = oldId;
    db.ExecSQL();
    db.SetSQL(QStringLiteral("DELETE FROM FAVORITIES_DOCUMENTS WHERE ID = :OLDID;"));
    db.Params().ParamByName(QStringLiteral("OLDID")).Value = oldId;
    db.ExecSQL();
}

// Step 230: stored times to UTC, fixed identifiers of the default buttons and "Top Links".
void PatchTo230(TDBUpgradeRun& run) {
    run.InTransaction(230, [&] {
        ConvertTimesToUTC(run.DB, QStringLiteral("FAVORITIES_DOCUMENTS"));
        ConvertTimesToUTC(run.DB, QStringLiteral("SEARCH_BUTTONS"));
        for (const auto& b : DBSchema::DefaultSearchButtons())
            FixSearchButtonIDs(run.DB, b.ID, b.Name, b.Link);
        FixTopLinksFolderID(run.DB, DBSchema::TopLinksFolderID(), run.Context.TopLinksText());
    });
}

bool IndexWorkspaceMissing(TFIBDatabaseShell& db) {
    return !QueryHasRow(db, QStringLiteral("select 1 from WORKSPACE where WORKSPACEKEY = :K"),
                        {QStringLiteral("QNR v1-{CA74-4C79-9404-D628ACC16EFE}")});
}

// Step 240: ID and FID of the favorites onto the GUID domain. Firebird 3 refuses updates of
// system tables, so the columns change their type through ALTER COLUMN, which gives the same
// catalogue (the columns' field source becomes QRN$GUID).
void PatchTo240(TDBUpgradeRun& run) {
    TFIBDatabaseShell& db = run.DB;
    const QString table = QStringLiteral("FAVORITIES_DOCUMENTS");
    if (!DomainExists(db, QStringLiteral("QRN$GUID")))
        ExecuteDDL(db, DBSchema::GuidDomainStatement());
    const bool idDone = FieldSource(db, table, QStringLiteral("ID")) == u"QRN$GUID";
    const bool fidDone = FieldSource(db, table, QStringLiteral("FID")) == u"QRN$GUID";
    if (!idDone || !fidDone) {
        if (ConstraintExists(db, QStringLiteral("FK_FAVORITIES_SELF")))
            ExecuteDDL(db,
                       QStringLiteral("ALTER TABLE FAVORITIES_DOCUMENTS DROP CONSTRAINT FK_FAVORITIES_SELF"));
        if (ConstraintExists(db, QStringLiteral("PK_FAVORITIES_DOCUMENTS")))
            ExecuteDDL(db, QStringLiteral(
                               "ALTER TABLE FAVORITIES_DOCUMENTS DROP CONSTRAINT PK_FAVORITIES_DOCUMENTS"));
        if (!idDone)
            ExecuteDDL(db, QStringLiteral("ALTER TABLE FAVORITIES_DOCUMENTS ALTER COLUMN ID TYPE QRN$GUID"));
        if (!fidDone)
            ExecuteDDL(db, QStringLiteral("ALTER TABLE FAVORITIES_DOCUMENTS ALTER COLUMN FID TYPE QRN$GUID"));
    }
    if (!ConstraintExists(db, QStringLiteral("PK_FAVORITIES_DOCUMENTS")))
        ExecuteDDL(
            db,
            QStringLiteral(
                "ALTER TABLE FAVORITIES_DOCUMENTS ADD CONSTRAINT PK_FAVORITIES_DOCUMENTS PRIMARY KEY (ID)"));
    if (!ConstraintExists(db, QStringLiteral("FK_FAVORITIES_SELF")))
        ExecuteDDL(db,
                   QStringLiteral(
                       "ALTER TABLE FAVORITIES_DOCUMENTS ADD CONSTRAINT FK_FAVORITIES_SELF FOREIGN KEY (FID) "
                       "REFERENCES FAVORITIES_DOCUMENTS (ID) ON DELETE CASCADE ON UPDATE CASCADE"));
    run.InTransaction(240, [] {});
    // A run interrupted after the index tables were added has lost the flag; an index that was
    // never built is rebuilt all the same.
    if (run.RebuildIndexNeeded || IndexWorkspaceMissing(db))
        run.Context.RebuildSearchIndex(run.Path);
}

// Step 250: the statistics procedure.
void PatchTo250(TDBUpgradeRun& run) {
    RunScriptGuarded(run.DB, DBSchema::RefreshIndexesScript());
    run.InTransaction(250, [] {});
    run.Context.RefreshSearchStatistics(run.Path);
}

// Step 260: positions among siblings from the old grid places.
void PatchTo260(TDBUpgradeRun& run) {
    TFIBDatabaseShell& db = run.DB;
    if (!ColumnExists(db, QStringLiteral("FAVORITIES_DOCUMENTS"), QStringLiteral("POS_NUM")))
        ExecuteDDL(
            db, QStringLiteral("ALTER TABLE FAVORITIES_DOCUMENTS ADD POS_NUM INTEGER DEFAULT 0 NOT NULL;"));
    if (!IndexExists(db, QStringLiteral("FAVORITIES_DOCUMENTS_POSNUM")))
        ExecuteDDL(db, QStringLiteral(
                           "CREATE INDEX FAVORITIES_DOCUMENTS_POSNUM ON FAVORITIES_DOCUMENTS (POS_NUM);"));
    run.InTransaction(260, [&] {
        db.SetSQL(QStringLiteral("update FAVORITIES_DOCUMENTS\n"
                                 "set POS_NUM = (1000 + 3500*ROUND((1+SIGN(POS_Y)) / 2)*POS_Y + "
                                 "70*ROUND((1+SIGN(POS_X)) / 2)*POS_X)"));
        db.ExecSQL();
    });
}

// Brings the database to the look-up indexes (DBSchema::LookupIndexStatements) and the
// primary-value check that uses one; nothing when it has them.
void EnsureLookupIndexes(TFIBDatabaseShell& db) {
    QStringList missing;
    for (const QString& statement : DBSchema::LookupIndexStatements())
        if (!IndexExists(db, statement.section(QStringLiteral(" INDEX "), 1).section(u' ', 0, 0)))
            missing << statement;
    bool triggerDone = true;
    if (TableExists(db, QStringLiteral("DOCUMENTFIELD"))) {
        db.SetSQL(QStringLiteral("select RDB$TRIGGER_SOURCE from RDB$TRIGGERS where RDB$TRIGGER_NAME = "
                                 "'DOCUMENTFIELD_BI'"));
        db.Open();
        triggerDone = !db.Eof() && db.FieldAsString(QStringLiteral("RDB$TRIGGER_SOURCE"))
                                       .contains(QString::fromLatin1(DBSchema::LookupIndexesMarker));
        db.Close();
        if (db.InTransaction())
            db.Commit();
    } else {
        missing.removeIf([](const QString& s) { return s.contains(QStringLiteral(" ON DOCUMENTFIELD ")); });
    }
    for (const QString& statement : missing)
        ExecuteDDL(db, statement);
    if (!triggerDone)
        ExecuteDDL(db, DBSchema::PrimaryValueTriggerStatement());
}

} // namespace

void TDBInitializationContext::RebuildSearchIndex(const QString& dbPath) {
    TSearchIndexController controller(dbPath);
    controller.RebuildIndex(true);
}

void TDBInitializationContext::RefreshSearchStatistics(const QString& dbPath) {
    TSearchIndexController controller(dbPath);
    controller.RefreshStatistics();
}

const std::vector<TDBUpgradeStep>& DBUpgradeSteps() {
    static const std::vector<TDBUpgradeStep> steps{
        {INT_MIN, 200, PatchTo200}, {200, 210, PatchTo210}, {210, 220, PatchTo220}, {220, 230, PatchTo230},
        {230, 240, PatchTo240},     {240, 250, PatchTo250}, {250, 260, PatchTo260},
    };
    return steps;
}

void SetDBUpgradeStepHookForTests(std::function<void(int)> hook) {
    gStepHook = std::move(hook);
}

int ReadDatabaseVersion(TFIBDatabaseShell& db) {
    const QString text =
        RunInTransaction(db, [&] { return ReadSystemValue(db, DBSchema::SysVersion, QString()); });
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

void CreateDatabase(const QString& path, TDBInitializationContext& context) {
    // Built under a temporary name and renamed into place when complete.
    const QString tempPath = path + QStringLiteral(".creating");
    try {
        if (QFile::exists(tempPath) && !QFile::remove(tempPath))
            throw EDBShellError(QStringLiteral("cannot remove the unfinished file ") + tempPath);
        {
            TFIBDatabaseShell db;
            SetupConnection(db, tempPath, context);
            QString quoted = tempPath;
            quoted.replace(u'\'', QStringLiteral("''"));
            QString password = context.AdministratorPassword();
            password.replace(u'\'', QStringLiteral("''"));
            db.CreateDatabase(QStringLiteral("CREATE DATABASE '") + quoted +
                              QStringLiteral("' \nUSER 'SYSDBA' PASSWORD '") + password +
                              QStringLiteral("'\nPAGE_SIZE 16384\nDEFAULT CHARACTER SET UTF8;"));
            db.SetConnected(false);
        }
        // The engine makes the file readable and writable by the group as well: the favorites are
        // the user's alone, like every other file of the data folder.
        if (!QFile::setPermissions(tempPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw EDBShellError(QStringLiteral("cannot make the new database private: ") + tempPath);
        TFIBDatabaseShell db;
        SetupConnection(db, tempPath, context);
        ConnectWithRetries(db, 3, context.CreateRetryWaitMs, QStringLiteral("CreateDatabase: "),
                           QStringLiteral("uDBInitialization.CreateDatabase: failed to connect to DB"));
        for (const QString& statement : DBSchema::CreationStatements())
            ExecuteDDL(db, statement);
        db.ExecuteScript(DBSchema::FullTextIndexScript());
        db.ExecuteScript(DBSchema::RefreshIndexesScript());
        EnsureLookupIndexes(db);
        // Seed rows in one transaction.
        RunInTransaction(db, [&] {
            InsertSpecialFolder(db, context.AllFavoritesText(), 2, DBSchema::RootFolderID());
            InsertSpecialFolder(db, DBSchema::TemporalRootName, 3, DBSchema::TemporalRootFolderID());
            InsertDefaultSearchButtons(db);
            InsertSystemValue(db, DBSchema::SysCompany, DBSchema::CompanyValue);
            InsertSystemValue(db, DBSchema::SysVersion, QString::number(DBSchema::CurrentVersion));
            InsertSystemValue(db, DBSchema::SysReplicaLast, QStringLiteral("0"));
            InsertSystemValue(db, DBSchema::SysDBID, TGUID::Create().ToString());
        });
        db.SetConnected(false);
        if (QFile::exists(path))
            throw EDBShellError(QStringLiteral("the database file appeared while it was being created: ") +
                                path);
        if (!QFile::rename(tempPath, path))
            throw EDBShellError(QStringLiteral("cannot rename ") + tempPath + QStringLiteral(" to ") + path);
    } catch (const EDBShellError& e) {
        QFile::remove(tempPath);
        throw EDBIExceptionCreateDatabase(e.Message());
    } catch (const std::exception& e) {
        QFile::remove(tempPath);
        throw EDBIExceptionCreateDatabase(QString::fromUtf8(e.what()));
    }
}

EDBIExceptionRefusedDatabase::EDBIExceptionRefusedDatabase(const EDBRefused& refused)
    : EDBIExceptionPatchDatabase(refused.Message()), FRefused(refused) {}

QString UpgradeBackupPath(const QString& path, int version) {
    const QFileInfo fi(path);
    const QString suffix = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
    return fi.absolutePath() + QStringLiteral("/Backup/") + fi.completeBaseName() +
           QStringLiteral("-v%1").arg(version) + suffix;
}

static void BackUpBeforeUpgrade(const QString& path, int version) {
    const QString backupFile = UpgradeBackupPath(path, version);
    const QString backupDir = QFileInfo(backupFile).absolutePath();
    if (!QDir().mkpath(backupDir))
        throw EDBShellError(QStringLiteral("cannot create the backup folder ") + backupDir);
    // A backup of this version already exists when an earlier upgrade of it failed: that copy
    // was taken before anything changed the file and is kept.
    if (QFileInfo(backupFile).isFile() && QFileInfo(backupFile).size() > 0)
        return;
    const QString partFile = backupFile + QStringLiteral(".part");
    QFile::remove(partFile);
    const qint64 size = QFileInfo(path).size();
    if (!QFile::copy(path, partFile) || QFileInfo(partFile).size() != size) {
        QFile::remove(partFile);
        throw EDBShellError(QStringLiteral("the backup copy of the database failed: ") + backupFile);
    }
    QFile::remove(backupFile);
    if (!QFile::rename(partFile, backupFile)) {
        QFile::remove(partFile);
        throw EDBShellError(QStringLiteral("the backup copy of the database failed: ") + backupFile);
    }
}

QString UpgradeMarkerPath(const QString& path) {
    return path + QStringLiteral(".upgrading");
}

QString UnfinishedUpgradeBackup(const QString& path) {
    QFile marker(UpgradeMarkerPath(path));
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(marker.readAll()).trimmed();
}

// Records that an upgrade of the file is under way and where the copy of the file from before it
// lies; the first attempt's copy is kept by the retries.
static void MarkUpgradeStarted(const QString& path, const QString& backupFile) {
    if (QFileInfo::exists(UpgradeMarkerPath(path)) && !UnfinishedUpgradeBackup(path).isEmpty())
        return;
    QFile marker(UpgradeMarkerPath(path));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        marker.write(backupFile.toUtf8()) != backupFile.toUtf8().size() || !marker.flush())
        throw EDBShellError(QStringLiteral("cannot write the upgrade marker ") + marker.fileName());
    marker.close();
}

// A marker left by an upgrade that did not complete (the program failed or died in a step): the
// user is told where the copy from before the upgrade is and may start from it. The unfinished
// file is kept beside the database.
static void OfferBackupOfUnfinishedUpgrade(const QString& path, TDBInitializationContext& context) {
    if (!QFileInfo::exists(UpgradeMarkerPath(path)))
        return;
    const QString backup = UnfinishedUpgradeBackup(path);
    ErrorLog(kSource, QStringLiteral("The last upgrade of \"%1\" did not complete; the database as it was "
                                     "before the upgrade is kept at \"%2\"")
                          .arg(path, backup));
    if (backup.isEmpty() || !QFileInfo(backup).isFile() || QFileInfo(backup).size() == 0) {
        ErrorLog(kSource,
                 QStringLiteral("The copy from before the upgrade is missing; the upgrade is tried again"));
        return;
    }
    if (!context.StartFromBackup(path, backup)) {
        ErrorLog(kSource, QStringLiteral("The upgrade is tried again on the unfinished file"));
        return;
    }
    QString aside = path + QStringLiteral(".unfinished-upgrade");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unfinished-upgrade-%1").arg(n);
    const QString part = path + QStringLiteral(".restoring");
    QFile::remove(part);
    if (!QFile::copy(backup, part) || QFileInfo(part).size() != QFileInfo(backup).size()) {
        QFile::remove(part);
        throw EDBShellError(
            QStringLiteral("cannot copy the database from before the upgrade (\"%1\")").arg(backup));
    }
    if (!QFile::rename(path, aside)) {
        QFile::remove(part);
        throw EDBShellError(QStringLiteral("cannot move the unfinished database aside to ") + aside);
    }
    if (!QFile::rename(part, path)) {
        QFile::rename(aside, path);
        throw EDBShellError(QStringLiteral("cannot put the database from before the upgrade in place"));
    }
    QFile::remove(UpgradeMarkerPath(path));
    QFile::remove(DatabaseOpenMarkerPath(path));
    ErrorLog(kSource, QStringLiteral("Started from the copy \"%1\"; the unfinished file is kept as \"%2\"")
                          .arg(backup, aside));
}

static const QString kOpenSource = QStringLiteral("uDBInitialization.CheckAndPatchDatabase");

// A sound database that holds none of the favorites' tables is another program's: it is refused
// (an upgrade would write this program's tables into it). The check finds it before the file is
// attached; this is for a file that was not checked.
static void RefuseForeignDatabase(TFIBDatabaseShell& db, const QString& path) {
    const bool ours = TableExists(db, QStringLiteral("SYSTEMDATA")) &&
                      TableExists(db, QStringLiteral("FAVORITIES_DOCUMENTS"));
    if (ours)
        return;
    const QString reason = QStringLiteral("it holds no table SYSTEMDATA or FAVORITIES_DOCUMENTS");
    ErrorLog(kOpenSource,
             QStringLiteral("The database file \"%1\" is not a favorites database: %2").arg(path, reason));
    db.SetConnected(false);
    throw EDBRefused(TDatabaseRefusal::drNotFavorites, path, reason);
}

void CheckAndPatchDatabase(const QString& path, TDBInitializationContext& context) {
    try {
        OfferBackupOfUnfinishedUpgrade(path, context);
        TFIBDatabaseShell db;
        SetupConnection(db, path, context);
        int version = 0;
        // A damaged file is found by a checker process before this one attaches it.
        context.DatabaseOpen.End();
        context.DatabaseOpen = GuardedDatabaseOpen(
            path, kOpenSource,
            [&] {
                ConnectWithRetries(
                    db, 10, context.OpenRetryWaitMs, QStringLiteral("CheckAndPatchDatabase: "),
                    QStringLiteral("uDBInitialization.CheckAndPatchDatabase: failed to connect to DB"));
                RefuseForeignDatabase(db, path);
                version = ReadDatabaseVersion(db);
            },
            {QStringLiteral("SYSTEMDATA"), QStringLiteral("FAVORITIES_DOCUMENTS")});
        if (version >= DBSchema::CurrentVersion) {
            EnsureLookupIndexes(db);
            QFile::remove(UpgradeMarkerPath(path));
            return;
        }
        // Backup first, with no connection attached, so the copy is a consistent file; no upgrade
        // without it.
        db.SetConnected(false);
        BackUpBeforeUpgrade(path, version);
        MarkUpgradeStarted(path, UpgradeBackupPath(path, version));
        const QString backup = UnfinishedUpgradeBackup(path);
        try {
            ConnectWithRetries(
                db, 10, context.OpenRetryWaitMs, QStringLiteral("CheckAndPatchDatabase: "),
                QStringLiteral("uDBInitialization.CheckAndPatchDatabase: failed to connect to DB"));
            TDBUpgradeRun run{db, path, context};
            for (const TDBUpgradeStep& step : DBUpgradeSteps()) {
                if (version >= step.FromVersion && version < step.Version) {
                    step.Run(run);
                    version = step.Version;
                    if (gStepHook)
                        gStepHook(version);
                }
            }
            EnsureLookupIndexes(db);
        } catch (const std::exception& e) {
            // The marker stays: the next start offers the copy from before the upgrade.
            const QString text = e.what() ? QString::fromUtf8(e.what()) : QString();
            const auto* shell = dynamic_cast<const EDBShellError*>(&e);
            throw EDBIExceptionPatchDatabase(
                (shell ? shell->Message() : text) +
                QStringLiteral(" (the upgrade did not complete; the database as it was before the upgrade "
                               "is kept at \"%1\")")
                    .arg(backup));
        }
        QFile::remove(UpgradeMarkerPath(path));
    } catch (const EDBRefused& e) {
        throw EDBIExceptionRefusedDatabase(e);
    } catch (const EDBShellError& e) {
        throw EDBIExceptionPatchDatabase(e.Message());
    } catch (const EDBIExceptionPatchDatabase&) {
        throw;
    } catch (const std::exception& e) {
        throw EDBIExceptionPatchDatabase(QString::fromUtf8(e.what()));
    }
}

bool DBInitialization(const QString& path, TDBInitializationContext& context) {
    try {
        // A program whose database engine keeps its locks elsewhere (another session or machine)
        // must not write the file as well: this one holds the lock beside the file from here to
        // its end, before anything reads or writes the file.
        AcquireDatabaseLock(path);
        // The engine's lock tables need room before the check's engine (or this one) maps them.
        EnsureLockFolderRoom(FirebirdLockFolder());
        // Anything in the file's place, a symbolic link that leads to no file as well, is checked
        // (and refused when it cannot be used): a database is made only where there is nothing.
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT) {
            CheckAndPatchDatabase(path, context);
        } else {
            QFile::remove(UpgradeMarkerPath(path)); // of a file that is gone
            CreateDatabase(path, context);
        }
        context.SetConnectionManagersPath(path);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("uDBInitialization.DBInitialization"), e);
        throw;
    }
}
