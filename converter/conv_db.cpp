#include "converter/conv_db.h"

#include "common/base/logger.h"
#include "common/db/db_file_lock.h"
#include "common/db/db_firebird.h"
#include "common/db/db_open_guard.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <chrono>
#include <thread>

namespace {

QMutex g_dbSettingsLock;
QString g_password = QString::fromLatin1(DefaultDBPassword);
std::function<void(int)> g_creationHook;

const QString kTable = QStringLiteral("CONV_BOOKMARKS");

// A plain column name: the only text of a caller that goes into a statement as it is. The whole
// text is matched ("$" would also pass a line feed at its end).
bool IsColumnName(const QString& Name) {
    static const QRegularExpression name(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_$]*")));
    return name.match(Name).hasMatch();
}

// "order by" and the order fields. Each field is a column name, optionally followed by its
// direction ("asc" or "desc" in any letter case), which is kept; Descending gives "desc" to the
// fields that name none. Anything else is refused, so an order field cannot change the statement.
QString OrderByLine(const TStringSet& OrderSet, bool Descending) {
    static const QRegularExpression field(
        QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_$]*)(?:\\s+(asc|desc))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList terms;
    for (const QString& f : OrderSet) {
        const QRegularExpressionMatch m = field.match(f);
        if (!m.hasMatch())
            throw std::runtime_error("Not a column to order by: " + f.toStdString());
        const QString direction = m.captured(2);
        if (!direction.isEmpty())
            terms << m.captured(1) + u' ' + direction;
        else
            terms << m.captured(1) + (Descending ? QStringLiteral(" desc") : QString());
    }
    return QStringLiteral("order by ") + terms.join(u',');
}

QStringList SchemaStatements() {
    return {
        QStringLiteral(
            "CREATE DOMAIN QRN$GUID AS\r\nCHAR(16) CHARACTER SET NONE\r\nNOT NULL\r\nCOLLATE NONE;"),
        QStringLiteral("CREATE TABLE SYSTEMDATA (NAME VARCHAR(100) NOT NULL, SYSTEMVALUE VARCHAR(1023));"),
        QStringLiteral("CREATE TABLE CONV_BOOKMARKS (ID QRN$GUID NOT NULL, NAME VARCHAR(255) NOT NULL, "
                       "DESCRIPTION VARCHAR(4096), LINK VARCHAR(4096), ICON BLOB SUB_TYPE 0 SEGMENT SIZE 80, "
                       "THUMBNAIL BLOB SUB_TYPE 0 SEGMENT SIZE 80);"),
        QStringLiteral("ALTER TABLE CONV_BOOKMARKS ADD CONSTRAINT PK_CONV_BOOKMARKS PRIMARY KEY (ID);"),
        QStringLiteral("ALTER TABLE SYSTEMDATA ADD CONSTRAINT PK_SYSTEMDATA PRIMARY KEY (NAME);"),
    };
}

void RunStep(int step) {
    std::function<void(int)> hook;
    {
        QMutexLocker g(&g_dbSettingsLock);
        hook = g_creationHook;
    }
    if (hook)
        hook(step);
}

void ExecuteInOwnTransaction(TFBDatabase& db, const QString& sql) {
    TFBTransaction tr(&db);
    tr.StartTransaction();
    try {
        db.ExecuteImmediate(sql, &tr);
        tr.Commit();
    } catch (...) {
        if (tr.Active())
            tr.Rollback();
        throw;
    }
}

void CreateDatabaseFile(const QString& path) {
    const QString building = ConvDBCreationPath(path);
    try {
        // A file left by an interrupted creation is never used.
        if (QFile::exists(building) && !QFile::remove(building))
            throw EConvDBCreateDatabase(QStringLiteral("cannot remove the unfinished file ") + building);
        {
            TFBDatabase db;
            db.SetDatabaseName(building);
            db.SetPassword(ConvDBPassword());
            db.CreateDatabase(16384);
            db.Disconnect();
        }
        // The engine makes the file readable and writable by the group as well: it is the user's.
        if (!QFile::setPermissions(building, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw EConvDBCreateDatabase(QStringLiteral("cannot make the new database private: ") + building);
        TFBDatabase db;
        db.SetDatabaseName(building);
        db.SetPassword(ConvDBPassword());
        for (int attempt = 1;; ++attempt) {
            try {
                db.Connect();
                break;
            } catch (const EFBError& e) {
                ErrorLog(QStringLiteral("uConvDBInitialization"),
                         QStringLiteral("CreateDatabase: ") + e.Message());
                if (attempt == 3)
                    throw EConvDBCreateDatabase(
                        QStringLiteral("uConvDBInitialization.CreateDatabase: failed to connect to DB"));
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            }
        }
        int step = 0;
        for (const QString& statement : SchemaStatements()) {
            ExecuteInOwnTransaction(db, statement);
            RunStep(++step);
        }
        {
            TFBTransaction tr(&db);
            tr.StartTransaction();
            TFBQuery q(&db, &tr);
            q.SetSQLText(
                QStringLiteral("insert into SYSTEMDATA(NAME, SYSTEMVALUE)\nvalues(:NAME, :SYSTEMVALUE);"));
            const std::pair<const char*, const char*> rows[] = {{"Company", "Brellwick"}, {"Version", "100"}};
            for (const auto& [name, value] : rows) {
                q.ParamByName(QStringLiteral("NAME")).SetAsString(QString::fromLatin1(name));
                q.ParamByName(QStringLiteral("SYSTEMVALUE")).SetAsString(QString::fromLatin1(value));
                q.ExecQuery();
            }
            q.Close();
            tr.Commit();
        }
        RunStep(++step);
        db.Disconnect();
        if (QFile::exists(path))
            throw EConvDBCreateDatabase(
                QStringLiteral("the database file appeared while it was being created: ") + path);
        if (!QFile::rename(building, path))
            throw EConvDBCreateDatabase(QStringLiteral("cannot rename ") + building + QStringLiteral(" to ") +
                                        path);
    } catch (const EConvDBCreateDatabase&) {
        QFile::remove(building);
        throw;
    } catch (const EFBError& e) {
        QFile::remove(building);
        throw EConvDBCreateDatabase(e.Message());
    } catch (const std::exception& e) {
        QFile::remove(building);
        throw EConvDBCreateDatabase(QString::fromUtf8(e.what()));
    }
}

} // namespace

QString ConvDBPassword() {
    QMutexLocker g(&g_dbSettingsLock);
    return g_password;
}

void SetConvDBPassword(const QString& Password) {
    QMutexLocker g(&g_dbSettingsLock);
    g_password = Password;
}

void SetConvDBCreationHookForTests(std::function<void(int)> Hook) {
    QMutexLocker g(&g_dbSettingsLock);
    g_creationHook = std::move(Hook);
}

QString ConvDBCreationPath(const QString& Path) {
    return Path + QStringLiteral(".creating");
}

bool ConvDBInitialization(const QString& Path) {
    // One writer per file: a converter of another session or machine keeps its work file.
    AcquireDatabaseLock(Path);
    EnsureLockFolderRoom(FirebirdLockFolder());
    if (QFile::exists(Path)) {
        // A damaged file is found by a checker process before this one attaches it. The attach is
        // the whole open: it ends (and its marker goes) when the attach has succeeded.
        GuardedDatabaseOpen(Path, QStringLiteral("uConvDBInitialization.ConvDBInitialization"), [&] {
            TFBDatabase db;
            db.SetDatabaseName(Path);
            db.SetPassword(ConvDBPassword());
            db.Connect();
            db.Disconnect();
        }).End();
        return true;
    }
    try {
        CreateDatabaseFile(Path);
    } catch (const EConvDBCreateDatabase& e) {
        ErrorLog(QStringLiteral("uConvDBInitialization.ConvDBInitialization"), e.Message());
        throw;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

TConvFavEntity::TConvFavEntity(const TGUID& ID) : TAbstractEntity(ID) {
    FTableName = kTable;
    FName = new TEntityWideStringField(this);
    FName->SetFieldName(QStringLiteral("NAME"));
    FName->SetStatus({fesNotNull});
    FName->SetMaxSize(NameMaxSize);
    FDescription = new TEntityWideStringField(this);
    FDescription->SetFieldName(QStringLiteral("DESCRIPTION"));
    FDescription->SetMaxSize(TextMaxSize);
    FDescription->SetDeferredLoading(true);
    FLink = new TEntityWideStringField(this);
    FLink->SetFieldName(QStringLiteral("LINK"));
    FLink->SetMaxSize(TextMaxSize);
    FThumb = new TEntityGPBitmapField(this);
    FThumb->SetFieldName(QStringLiteral("THUMBNAIL"));
    FIcon = new TEntityIconField(this);
    FIcon->SetFieldName(QStringLiteral("ICON"));
}

TConvFavEntityController::TConvFavEntityController(TConnectionManager* ConnectionManager,
                                                   TEntityProvider* MsgProvider)
    : TAbstractEntityController(ConnectionManager, MsgProvider) {}

std::unique_ptr<TAbstractEntityController> TConvFavEntityController::Clone() const {
    return std::make_unique<TConvFavEntityController>(FConnectionManager, FMsgProvider);
}

TAbstractEntity* TConvFavEntityController::CreateEntityFromQuery(TFBQuery& Query) {
    if (Query.Eof())
        return nullptr;
    return new TConvFavEntity(Query.FieldByName(QStringLiteral("ID")).AsGUID());
}

bool TConvFavEntityController::LoadEntityFromQuery(TFBQuery& Query, TAbstractEntity& Entity,
                                                   bool IgnoreDeferredFlag) {
    if (Query.Eof())
        return false;
    LoadFields(Query, Entity, IgnoreDeferredFlag);
    return true;
}

void TConvFavEntityController::PrepareSelectByFieldQuery(TFBQuery& Query, const QString& FieldName,
                                                         TAbstractEntityField* FieldValue,
                                                         const QString& WhereClause,
                                                         const TStringSet& OrderSet, bool, bool) {
    if (!IsColumnName(FieldName))
        throw std::runtime_error("Not a column to select by: " + FieldName.toStdString());
    QStringList sql = {QStringLiteral("select *"), QStringLiteral("from CONV_BOOKMARKS"),
                       QStringLiteral("where  (") + FieldName + QStringLiteral("= :") + FieldName +
                           QStringLiteral(")  ") + WhereClause};
    if (!OrderSet.isEmpty())
        sql << OrderByLine(OrderSet, false);
    sql << QStringLiteral(";");
    Query.SetSQLText(sql.join(u'\n'));
    if (FieldValue)
        FieldValue->SetValueToQueryAsParam(Query, FieldName);
}

void TConvFavEntityController::Store(TAbstractEntity& Entity, bool) {
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw std::runtime_error("The controller has no connection manager");
        TFBQuery& q = session->Query();
        q.SetSQLText(QStringLiteral("select id from CONV_BOOKMARKS where ID = :ID;"));
        q.ParamByName(QStringLiteral("ID")).SetAsGUID(Entity.ID());
        q.ExecQuery();
        const bool exists = !q.Eof();
        q.Close();
        if (!exists) {
            TEntityInsertHelper& insert = session->InsertHelper();
            insert.Clear();
            insert.FillInsertListByEntity(Entity);
            if (insert.PrepareQuery())
                q.ExecQuery();
        } else {
            TEntityUpdateHelper& update = session->UpdateHelper();
            update.Clear();
            update.FillUpdateListByEntity(Entity);
            if (update.PrepareQuery()) {
                try {
                    q.ExecQuery();
                } catch (...) {
                    ErrorLog(QString(), QStringLiteral("lSession.Query.SQL = ") + q.SQLText());
                    throw;
                }
            }
        }
        if (!session->Commit())
            throw std::runtime_error("The work database did not commit the bookmark");
        Entity.ClearChangedFlags();
    } catch (...) {
        ErrorLog(QStringLiteral("TConvFavEntityController.Store"), std::current_exception());
        throw;
    }
}

void TConvFavEntityController::Refresh(std::unique_ptr<TAbstractEntity>& Entity) {
    if (!Entity)
        return;
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw std::runtime_error("The controller has no connection manager");
        TFBQuery& q = session->Query();
        q.SetSQLText(QStringLiteral("select id from CONV_BOOKMARKS where (ID = :ID);"));
        q.ParamByName(QStringLiteral("ID")).SetAsGUID(Entity->ID());
        q.ExecQuery();
        const bool exists = !q.Eof();
        q.Close();
        if (exists) {
            PrepareSelectByFieldQuery(q, QStringLiteral("ID"), Entity->IDField(), QString(), {}, true, false);
            q.ExecQuery();
            LoadEntityFromQuery(q, *Entity, true);
            q.Close();
        }
        session->Commit();
        Entity->ClearChangedFlags();
    } catch (...) {
        ErrorLog(QStringLiteral("TConvFavEntityController.Refresh"), std::current_exception());
        throw;
    }
}

void TConvFavEntityController::Delete(std::unique_ptr<TAbstractEntity>& Entity) {
    if (!Entity)
        return;
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw std::runtime_error("The controller has no connection manager");
        TFBQuery& q = session->Query();
        q.SetSQLText(QStringLiteral("DELETE FROM CONV_BOOKMARKS WHERE ID = :ID;"));
        q.ParamByName(QStringLiteral("ID")).SetAsGUID(Entity->ID());
        q.ExecQuery();
        session->Commit();
    } catch (...) {
        ErrorLog(QStringLiteral("TConvFavEntityController.Delete"), std::current_exception());
    }
    Entity.reset();
}

void TConvFavEntityController::DeleteAll() {
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw std::runtime_error("The controller has no connection manager");
        session->Query().SetSQLText(QStringLiteral("DELETE FROM CONV_BOOKMARKS;"));
        session->Query().ExecQuery();
        session->Commit();
    } catch (...) {
        ErrorLog(QStringLiteral("TConvFavEntityController.DeleteAll"), std::current_exception());
    }
}

void TConvFavEntityController::DeleteByID(const TGUID& ID) {
    std::unique_ptr<TAbstractEntity> entity = std::make_unique<TConvFavEntity>(ID);
    Delete(entity);
}

namespace {

// "where" with the filter's condition and the additional text, or nothing when both are empty.
QString WhereLine(const TFilterConditions* Filter, const QString& Additional) {
    const QString terms = FilterWhereTerms(Filter, Additional);
    return terms.isEmpty() ? QString() : QStringLiteral("where ") + terms;
}

} // namespace

TEntitySet TConvFavEntityController::SelectEntitiesForConditions(
    const TEntityFactory& EntityClass, const TFilterConditions& Filter, const QString& AdditionalWhereClause,
    const TStringSet& OrderSet, bool Descending, int First, int Last, bool IgnoreDeferredFlag, bool) {
    TEntitySet result;
    try {
        const auto make = [&](const TGUID& id) -> std::unique_ptr<TAbstractEntity> {
            return EntityClass ? EntityClass(id) : std::make_unique<TConvFavEntity>(id);
        };
        QStringList columns;
        const std::unique_ptr<TAbstractEntity> prototype = make(TGUID());
        for (TAbstractEntityField* f : prototype->Fields())
            if (IgnoreDeferredFlag || !f->DeferredLoading())
                columns << f->FieldName();
        QString select = QStringLiteral("select ");
        if (First >= 0 && Last < 0)
            select += QStringLiteral("skip %1 ").arg(First);
        else if (First < 0 && Last >= 0)
            select += QStringLiteral("first %1 ").arg(Last + 1);
        QStringList sql{select + columns.join(u','), QStringLiteral("from ") + kTable,
                        WhereLine(&Filter, AdditionalWhereClause)};
        if (!OrderSet.isEmpty())
            sql << OrderByLine(OrderSet, Descending);
        if (First >= 0 && Last >= 0)
            sql << QStringLiteral("rows %1 to %2").arg(First + 1).arg(Last + 1);
        sql << QStringLiteral(";");
        sql.removeAll(QString());
        IDBSession session = GetDBSession();
        if (!session)
            throw std::runtime_error("The controller has no connection manager");
        TFBQuery& q = session->Query();
        q.SetSQLText(sql.join(u'\n'));
        Filter.BindParams(q);
        q.ExecQuery();
        while (!q.Eof()) {
            std::unique_ptr<TAbstractEntity> e = make(q.FieldByName(QStringLiteral("ID")).AsGUID());
            LoadFields(q, *e, IgnoreDeferredFlag);
            result.push_back(std::move(e));
            q.Next();
        }
        q.Close();
        session->Commit();
    } catch (...) {
        ErrorLog(QStringLiteral("TConvFavEntityController.SelectEntitiesForConditions"),
                 std::current_exception());
    }
    return result;
}

int TConvFavEntityController::GetIntValueForConditions(const QString& SelectValueText,
                                                       const TFilterConditions* Filter,
                                                       const QString& AdditionalWhereClause) {
    int result = -1;
    try {
        IDBSession session = GetDBSession();
        if (!session)
            throw std::runtime_error("The controller has no connection manager");
        TFBQuery& q = session->Query();
        QStringList sql{QStringLiteral("select ") + SelectValueText, QStringLiteral("from ") + kTable,
                        WhereLine(Filter, AdditionalWhereClause), QStringLiteral(";")};
        sql.removeAll(QString());
        q.SetSQLText(sql.join(u'\n'));
        if (Filter)
            Filter->BindParams(q);
        q.ExecQuery();
        if (!q.Eof())
            result = q.Field(0).IsNull() ? 0 : q.Field(0).AsInteger();
        q.Close();
        session->Commit();
    } catch (...) {
        ErrorLog(QStringLiteral("TConvFavEntityController.GetIntValueForConditions"),
                 std::current_exception());
        result = -1;
    }
    return result;
}
