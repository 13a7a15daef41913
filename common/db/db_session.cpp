#include "common/db/db_session.h"

#include "common/base/logger.h"
#include "common/base/refusal_log.h"
#include "common/db/checker/db_check_analysis.h"

#include <QFile>
#include <QThread>

#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <sys/statvfs.h>

// ---------------------------------------------------------------------------------------------
// TDBSession

namespace {
std::atomic<qint64> g_roomNeededForTests{-1};
} // namespace

void SetDatabaseRoomNeededForTests(qint64 Bytes) {
    g_roomNeededForTests = Bytes;
}

qint64 DatabaseRoomNeededNow() {
    static const qint64 needed = [] {
        bool ok = false;
        const qint64 bytes = qEnvironmentVariable("QUARN_DATABASE_ROOM_NEEDED").toLongLong(&ok);
        return ok && bytes >= 0 ? bytes : DatabaseRoomNeeded;
    }();
    const qint64 forTests = g_roomNeededForTests;
    return forTests >= 0 ? forTests : needed;
}

qint64 FreeSpaceBesideDatabase(const QString& DatabasePath) {
    if (DatabasePath.isEmpty())
        return -1;
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(QFileInfo(DatabasePath).absolutePath()).constData(), &disk) != 0)
        return -1;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

bool RoomForDatabaseWrites(const QString& DatabasePath, qint64* Free) {
    const qint64 free = FreeSpaceBesideDatabase(DatabasePath);
    if (Free)
        *Free = free;
    return free < 0 || free >= DatabaseRoomNeededNow();
}

QString DatabaseStateRefusal(const QString& DatabasePath) {
    QFile file(DatabasePath);
    if (DatabasePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    const TDatabaseHeaderState state = ReadDatabaseHeaderState(file.read(64));
    if (!state.OwnStructure)
        return QString();
    if (state.ShutDown != TDatabaseHeaderState::sdNone)
        return QStringLiteral("the database is shut down for maintenance (gfix -shut %1); it is used again "
                              "once it is brought back online (gfix -online)")
            .arg(ShutDownModeName(state.ShutDown));
    if (state.Backup != TDatabaseHeaderState::bkNormal)
        return QStringLiteral("the database is locked for a backup (nbackup -L); it is used again once the "
                              "backup tool unlocks it (nbackup -N)");
    return QString();
}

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
            ErrorLog("TDBSession.Destroy: FreeAndNil(FDatabase)", e);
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
        ErrorLog("TDBSession.Start", e);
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
        ErrorLog("TDBSession.Commit", e);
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
        ErrorLog("TDBSession.Rollback", e);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TConnectionManager

// The idle connections of one manager. Each remembers which file it was opened on (device and
// inode), so a connection to a file that has since been replaced or deleted is never reused.
struct TConnectionManager::TPool {
    struct TIdle {
        std::unique_ptr<TFBDatabase> Database;
        QString Path;
        dev_t Device;
        ino_t Inode;
        std::chrono::steady_clock::time_point Since;
    };
    static constexpr std::chrono::seconds IdleLimit{60};

    QMutex Lock;
    std::vector<TIdle> Idle;
    int MaxIdle = 8;
    bool Closed = false;

    static bool FileIdentity(const QString& path, dev_t& device, ino_t& inode) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        device = st.st_dev;
        inode = st.st_ino;
        return true;
    }

    // A pooled connection on the file now at path, or null. Stale ones are closed on the way.
    std::unique_ptr<TFBDatabase> Take(const QString& path) {
        dev_t device;
        ino_t inode;
        if (!FileIdentity(path, device, inode))
            return nullptr;
        std::vector<std::unique_ptr<TFBDatabase>> stale;
        std::unique_ptr<TFBDatabase> found;
        {
            QMutexLocker l(&Lock);
            const auto now = std::chrono::steady_clock::now();
            for (auto it = Idle.begin(); it != Idle.end();) {
                const bool sameFile = it->Path == path && it->Device == device && it->Inode == inode;
                if (now - it->Since > IdleLimit || (it->Path == path && !sameFile)) {
                    stale.push_back(std::move(it->Database));
                    it = Idle.erase(it);
                } else if (!found && sameFile) {
                    found = std::move(it->Database);
                    it = Idle.erase(it);
                } else {
                    ++it;
                }
            }
        }
        Close(stale);
        return found;
    }

    // Takes back a connection whose session ended; it is pooled only when it ended cleanly.
    void Give(std::unique_ptr<TFBDatabase> db, const QString& path, dev_t device, ino_t inode) {
        if (db && db->Connected() && !db->DefaultTransaction()->Active()) {
            QMutexLocker l(&Lock);
            if (!Closed && int(Idle.size()) < MaxIdle) {
                Idle.push_back({std::move(db), path, device, inode, std::chrono::steady_clock::now()});
                return;
            }
        }
        std::vector<std::unique_ptr<TFBDatabase>> one;
        one.push_back(std::move(db));
        Close(one);
    }

    std::vector<std::unique_ptr<TFBDatabase>> TakeAll() {
        QMutexLocker l(&Lock);
        std::vector<std::unique_ptr<TFBDatabase>> all;
        for (TIdle& i : Idle)
            all.push_back(std::move(i.Database));
        Idle.clear();
        return all;
    }

    static void Close(std::vector<std::unique_ptr<TFBDatabase>>& dbs) {
        for (auto& db : dbs) {
            try {
                db.reset(); // rolls back what is still open and detaches
            } catch (const std::exception& e) {
                ErrorLog("TConnectionManager.CloseConnection", e);
            }
        }
    }
};

TConnectionManager::TConnectionManager() : FPool(std::make_shared<TPool>()) {}

TConnectionManager::~TConnectionManager() {
    {
        QMutexLocker l(&FPool->Lock);
        FPool->Closed = true; // sessions still alive close their connections themselves
    }
    CloseIdleConnections();
}

void TConnectionManager::CloseIdleConnections() {
    auto all = FPool->TakeAll();
    TPool::Close(all);
}

int TConnectionManager::IdleConnectionCount() const {
    QMutexLocker l(&FPool->Lock);
    return int(FPool->Idle.size());
}

void TConnectionManager::SetMaxIdleConnections(int n) {
    {
        QMutexLocker l(&FPool->Lock);
        FPool->MaxIdle = n < 0 ? 0 : n;
    }
    CloseIdleConnections();
}

QString TConnectionManager::DBPath() const {
    QMutexLocker l(&FLock);
    return FPath;
}
void TConnectionManager::SetDBPath(const QString& path) {
    {
        QMutexLocker l(&FLock);
        FPath = path;
    }
    CloseIdleConnections();
}
QString TConnectionManager::Password() const {
    QMutexLocker l(&FLock);
    return FPassword;
}
void TConnectionManager::SetPassword(const QString& password) {
    QMutexLocker l(&FLock);
    FPassword = password;
}

namespace {
// The refusals of attaching a file in a state that does not let this program in: every caller's
// request meets them while the state lasts.
TRefusalLog g_stateRefusals;

[[noreturn]] void RefuseAttach(const QString& Source, const QString& Path, const QString& Cause) {
    if (int omitted = 0; g_stateRefusals.Take(Source + QLatin1Char('|') + Cause, omitted))
        ErrorLog(Source, QStringLiteral("Not attached: \"%1\": %2 (logged at most once a minute%3)")
                             .arg(Path, Cause, TRefusalLog::LeftOutText(omitted)));
    throw EDBUnavailable(Cause);
}
// The engine's codes for an attachment that is gone: shut down from outside, its connection lost.
bool ConnectionLost(const EFBError& Error) {
    constexpr intptr_t kShutDown = 335544528, kNetworkError = 335544721, kLostConnection = 335544741,
                       kAttachmentShutDown = 335544856;
    for (intptr_t code : Error.StatusCodes())
        if (code == kShutDown || code == kNetworkError || code == kLostConnection ||
            code == kAttachmentShutDown)
            return true;
    const intptr_t first = Error.GDSCode();
    return first == kShutDown || first == kNetworkError || first == kLostConnection ||
           first == kAttachmentShutDown;
}
} // namespace

std::unique_ptr<TFBDatabase> TConnectionManager::Connect(const QString& source, TFBTransactionKind kind) {
    const QString path = DBPath();
    // A file shut down or locked for a backup is not attached: this program's user is the
    // engine's administrator, whom the engine would let into a file shut down "single" or
    // "multi", and whose writes would go into it while the administrator works on it.
    if (const QString cause = DatabaseStateRefusal(path); !cause.isEmpty())
        RefuseAttach(source, path, cause);
    auto db = std::make_unique<TFBDatabase>();
    db->SetDatabaseName(path);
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
            // A file shut down meanwhile lets nobody in: no further attempt.
            if (const QString cause = DatabaseStateRefusal(path); !cause.isEmpty())
                RefuseAttach(source, path, cause);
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
    const QString path = DBPath();
    // A pooled connection still attached to a file shut down (without forcing its attachments
    // out) or locked for a backup is not used either.
    if (const QString cause = DatabaseStateRefusal(path); !cause.isEmpty()) {
        CloseIdleConnections();
        RefuseAttach(QStringLiteral("TConnectionManager.GetDBSession"), path, cause);
    }
    dev_t device = 0;
    ino_t inode = 0;
    const bool known = TPool::FileIdentity(path, device, inode);
    std::unique_ptr<TFBDatabase> db;
    std::unique_ptr<TDBSession> session;
    // A pooled connection that the engine cut while it was idle (the file shut down with its
    // attachments forced out, and brought back since) fails its first transaction: it is closed
    // and the next one tried.
    while (!session && (db = FPool->Take(path))) {
        try {
            session = std::make_unique<TDBSession>(db.get(), startTransactionOnCreate, !known);
        } catch (const EFBError& e) {
            if (!ConnectionLost(e))
                throw;
            std::vector<std::unique_ptr<TFBDatabase>> gone;
            gone.push_back(std::move(db));
            TPool::Close(gone);
        }
    }
    if (!session) {
        db.reset(CreateAndGetInitializedConnection());
        session = std::make_unique<TDBSession>(db.get(), startTransactionOnCreate, !known);
    }
    if (!known) { // nothing to compare a later file with: the session closes it
        db.release();
        return IDBSession(session.release());
    }
    TFBDatabase* raw = db.release();
    std::shared_ptr<TPool> pool = FPool;
    return IDBSession(session.release(), [pool, raw, path, device, inode](TDBSession* s) {
        delete s;
        pool->Give(std::unique_ptr<TFBDatabase>(raw), path, device, inode);
    });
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

TContinuousConnectionManager::~TContinuousConnectionManager() {
    CloseConnection();
}

void TContinuousConnectionManager::CloseConnection() {
    try {
        FFIBDatabase.reset();
    } catch (...) {
    }
}

TFBDatabase* TContinuousConnectionManager::CreateAndGetInitializedConnection() {
    const QString source = QStringLiteral("TContinuousConnectionManager.CreateAndGetInitializedConnection");
    if (FFIBDatabase) {
        TFBTransaction* tr = FFIBDatabase->DefaultTransaction();
        try {
            if (tr->Active())
                tr->Commit();
            tr->StartTransaction();
            return FFIBDatabase.get();
        } catch (const EFBError& e) {
            // The kept connection is gone (a database tool shut the file down and forced its
            // attachments out, say): a new one, once the file lets this program in again.
            if (!ConnectionLost(e))
                throw;
            ErrorLog(source, QStringLiteral("The kept connection is gone, connecting again: ") + e.Message());
            CloseConnection();
        }
    }
    FFIBDatabase = Connect(source, TFBTransactionKind::tkReadCommitted);
    FFIBDatabase->DefaultTransaction()->StartTransaction();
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
