#include "common/db_session.h"

#include "common/logger.h"

#include <QThread>

// ---------------------------------------------------------------------------------------------
// TDBSession

TDBSession::TDBSession(TFBDatabase* database, bool startTransactionOnCreate, bool ownsDatabase)
    : FOwnsDatabase(ownsDatabase), FDatabase(database) {
    FQuery = std::make_unique<TFBQuery>(FDatabase);
    FInsertHelper = std::make_unique<TEntityInsertHelper>(FQuery.get());
    FUpdateHelper = std::make_unique<TEntityUpdateHelper>(FQuery.get());
    if (startTransactionOnCreate && !FDatabase->DefaultTransaction()->Active())
        FDatabase->DefaultTransaction()->StartTransaction();
}

TDBSession::~TDBSession() {
    FInsertHelper.reset();
    FUpdateHelper.reset();
    FQuery.reset();
    if (FOwnsDatabase) {
        try {
            delete FDatabase; // rolls back what is still open and closes the connection
        } catch (const std::exception& e) {
            ErrorLog("TDBSession.Destroy: FreeAndNil(FDatabase)", QString::fromUtf8(e.what()));
        }
    }
    FDatabase = nullptr;
}

bool TDBSession::Start() {
    try {
        TFBTransaction* tr = FDatabase->DefaultTransaction();
        if (!tr->Active())
            tr->StartTransaction();
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TDBSession.Start", QString::fromUtf8(e.what()));
        return false;
    }
}

bool TDBSession::Commit() {
    TFBTransaction* tr = FDatabase->DefaultTransaction();
    if (!tr->Active())
        return false;
    try {
        tr->Commit();
        return true;
    } catch (const std::exception& e) {
        try {
            if (tr->Active())
                tr->Rollback();
        } catch (...) {
        }
        ErrorLog("TDBSession.Commit", QString::fromUtf8(e.what()));
        return false;
    }
}

bool TDBSession::Rollback() {
    TFBTransaction* tr = FDatabase->DefaultTransaction();
    if (!tr->Active())
        return false;
    try {
        tr->Rollback();
        return true;
    } catch (const std::exception& e) {
        ErrorLog("TDBSession.Rollback", QString::fromUtf8(e.what()));
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TConnectionManager

TConnectionManager::TConnectionManager() = default;
TConnectionManager::~TConnectionManager() = default;

QString TConnectionManager::DBPath() const {
    QMutexLocker l(&FLock);
    return FPath;
}
void TConnectionManager::SetDBPath(const QString& path) {
    QMutexLocker l(&FLock);
    FPath = path;
}
QString TConnectionManager::Password() const {
    QMutexLocker l(&FLock);
    return FPassword;
}
void TConnectionManager::SetPassword(const QString& password) {
    QMutexLocker l(&FLock);
    FPassword = password;
}

std::unique_ptr<TFBDatabase> TConnectionManager::Connect(const QString& source, TFBTransactionKind kind) {
    auto db = std::make_unique<TFBDatabase>();
    db->SetDatabaseName(DBPath());
    db->SetUserName(QStringLiteral("SYSDBA"));
    db->SetPassword(Password());
    db->DefaultTransaction()->SetKind(kind);
    QString last;
    for (int attempt = 0; attempt < FConnectAttempts; ++attempt) {
        try {
            db->Connect();
            return db;
        } catch (const std::exception& e) {
            last = QString::fromUtf8(e.what());
            ErrorLog(source, last);
        }
        QThread::msleep(10);
    }
    throw EFBError(last);
}

TFBDatabase* TConnectionManager::CreateAndGetInitializedConnection() {
    return Connect(QStringLiteral("TConnectionManager.CreateAndGetInitializedConnection"),
                   TFBTransactionKind::tkSnapshot)
        .release();
}

IDBSession TConnectionManager::GetDBSession(bool startTransactionOnCreate) {
    std::unique_ptr<TFBDatabase> db(CreateAndGetInitializedConnection());
    auto session = std::make_shared<TDBSession>(db.get(), startTransactionOnCreate, true);
    db.release();
    return session;
}

int TConnectionManager::GetDBVersion() {
    IDBSession s = GetDBSession(true);
    TFBQuery& q = s->Query();
    q.SetSQLText(QStringLiteral("select * from SYSTEMDATA where NAME = 'Version'"));
    q.ExecQuery();
    int result = -1;
    if (!q.Eof()) {
        bool ok = false;
        result = q.FieldByName(QStringLiteral("SYSTEMVALUE")).AsString().trimmed().toInt(&ok);
        if (!ok)
            result = 200;
    }
    q.Close();
    s->Commit();
    return result;
}

// ---------------------------------------------------------------------------------------------
// TContinuousConnectionManager

TContinuousConnectionManager::~TContinuousConnectionManager() { CloseConnection(); }

void TContinuousConnectionManager::CloseConnection() {
    try {
        FFIBDatabase.reset();
    } catch (...) {
    }
}

TFBDatabase* TContinuousConnectionManager::CreateAndGetInitializedConnection() {
    if (!FFIBDatabase) {
        FFIBDatabase = Connect(QStringLiteral("TContinuousConnectionManager.CreateAndGetInitializedConnection"),
                               TFBTransactionKind::tkReadCommitted);
    }
    TFBTransaction* tr = FFIBDatabase->DefaultTransaction();
    if (tr->Active())
        tr->Commit();
    tr->StartTransaction();
    return FFIBDatabase.get();
}

IDBSession TContinuousConnectionManager::GetDBSession(bool startTransactionOnCreate) {
    TFBDatabase* db = CreateAndGetInitializedConnection();
    return std::make_shared<TDBSession>(db, startTransactionOnCreate, false);
}

// ---------------------------------------------------------------------------------------------
// The program's managers

namespace {
QMutex gManagersLock;
TConnectionManager* gConnectionManager = nullptr;
TContinuousConnectionManager* gContinuousManager = nullptr;
} // namespace

TConnectionManager* ConnectionManager() {
    QMutexLocker l(&gManagersLock);
    if (!gConnectionManager)
        gConnectionManager = new TConnectionManager();
    return gConnectionManager;
}

TContinuousConnectionManager* ContinuousConnectionManager() {
    QMutexLocker l(&gManagersLock);
    if (!gContinuousManager)
        gContinuousManager = new TContinuousConnectionManager();
    return gContinuousManager;
}

void FreeDBConnectionManagers() {
    QMutexLocker l(&gManagersLock);
    delete gContinuousManager;
    gContinuousManager = nullptr;
    delete gConnectionManager;
    gConnectionManager = nullptr;
}
