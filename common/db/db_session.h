#pragma once
// Database sessions and connection managers.
//
// A session (TDBSession, shared through IDBSession) is one connection, one query on it and the two
// statement builders on that query; Start/Commit/Rollback drive the connection's default
// transaction and report failure as false (logged as "TDBSession.<Method>").
//
//   IDBSession s = ConnectionManager()->GetDBSession(true);   // transaction started
//   s->Query().SetSQLText("..."); s->Query().ExecQuery(); ...; s->Commit();
//
// TConnectionManager gives every session a connection of its own and takes it back with the
// session's last reference: use it from any thread. Opening a connection costs tens of
// milliseconds (the engine reads the file's header and metadata anew), so a session that ended
// cleanly (no transaction left open) hands its connection to a small idle pool that the next
// session reuses; a connection idle for a minute, one whose file has been replaced meanwhile, and
// every connection of a manager whose path changes or that is destroyed are closed.
// TContinuousConnectionManager keeps one read-committed connection for the program's life and hands it to
// every session; each session request commits what the previous session left open and starts a new
// transaction: main thread only.
//
// Connecting tries up to ConnectAttempts times (100) with a 10 ms pause after each failure, each
// failure logged; when every attempt failed the request raises EFBError with the last message and
// the next request tries again. A file whose header says that it is shut down or locked for a
// backup (DatabaseStateRefusal) is not attached at all: the request raises EDBUnavailable at once,
// before the first attempt and as soon as a failed attempt finds the file in that state, logged at
// most once a minute; a per-operation session is then not given a pooled connection either, and
// the pool is emptied. Once the file is back in use (gfix -online, nbackup -N) the next request
// attaches it again. The administrator password is a setting (default "plumtwine",
// which embedded connections do not check) and is never logged.
#include "common/db/db_entity.h"
#include "common/db/db_firebird.h"

#include <QMutex>
#include <QString>
#include <memory>

constexpr const char* DefaultDBPassword = "plumtwine";
constexpr const char* DBConstCompany = "Company"; // SYSTEMDATA row names
constexpr const char* DBConstVersion = "Version";

// Room for the database's writes. The engine has been seen to meet a full disk badly: adds whose
// commit it answered were missing after a restart, and a writer stayed in the engine for good. The writes
// that follow other programs' requests (the local server's adds, the index's background work) are therefore
// not started while the file system of the database has less than DatabaseRoomNeeded free (for
// the user, without the share kept for the system administrator); they fail at once, and succeed
// again as soon as room is made. QUARN_DATABASE_ROOM_NEEDED (bytes) sets another figure, for the
// tests that fill a small file system.
constexpr qint64 DatabaseRoomNeeded = 8 * 1024 * 1024;
qint64 DatabaseRoomNeededNow();
// The bytes free for the user on the file system of the database file DatabasePath; -1 when that
// cannot be told (no such folder).
qint64 FreeSpaceBesideDatabase(const QString& DatabasePath);
// True when the database's writes may start: DatabaseRoomNeededNow() free, or the free space
// unknown (nothing is refused on a guess). Free gives the bytes free (-1 unknown).
bool RoomForDatabaseWrites(const QString& DatabasePath, qint64* Free = nullptr);

// Why the database's writes may not start now, in plain words, or empty: the file's header says
// that the engine's administration tool shut it down (gfix -shut full, single or multi; the
// engine's administrator, whom this program attaches as, is still let in by the last two) or that
// the engine's backup tool locked it (nbackup -L: its writes go to "<file>.delta"). The file is
// read without the engine; a file that cannot be read, or whose header is not the engine's, gives
// empty (the engine says why when it is attached).
QString DatabaseStateRefusal(const QString& DatabasePath);

// A database file that may not be attached now (DatabaseStateRefusal): Message() is the plain
// cause.
class EDBUnavailable : public EFBError {
public:
    explicit EDBUnavailable(const QString& cause) : EFBError(cause) {}
};

// Tests set the room the database's writes need through this (bytes; negative restores the
// figure of the environment or DatabaseRoomNeeded).
void SetDatabaseRoomNeededForTests(qint64 Bytes);

class TDBSession {
public:
    TDBSession(TFBDatabase* database, bool startTransactionOnCreate, bool ownsDatabase);
    ~TDBSession(); // frees the helpers and the query, then an owned connection
    TDBSession(const TDBSession&) = delete;
    TDBSession& operator=(const TDBSession&) = delete;

    TFBDatabase* Database() const { return FDatabase; }
    TFBQuery& Query() { return *FQuery; }
    TEntityInsertHelper& InsertHelper() { return *FInsertHelper; }
    TEntityUpdateHelper& UpdateHelper() { return *FUpdateHelper; }

    bool Start();    // true when active afterwards (starting nothing when already active)
    bool Commit();   // false when not active; a failing commit is rolled back, logged, false
    bool Rollback(); // false when not active or failing

private:
    bool FOwnsDatabase;
    TFBDatabase* FDatabase;
    std::unique_ptr<TFBQuery> FQuery;
    std::unique_ptr<TEntityInsertHelper> FInsertHelper;
    std::unique_ptr<TEntityUpdateHelper> FUpdateHelper;
};

using IDBSession = std::shared_ptr<TDBSession>;

class TConnectionManager {
public:
    TConnectionManager();
    virtual ~TConnectionManager();
    TConnectionManager(const TConnectionManager&) = delete;
    TConnectionManager& operator=(const TConnectionManager&) = delete;

    QString DBPath() const;
    void SetDBPath(const QString& path);
    QString Password() const;
    void SetPassword(const QString& password);
    int ConnectAttempts() const { return FConnectAttempts; }
    void SetConnectAttempts(int n) { FConnectAttempts = n < 1 ? 1 : n; }

    // A connected database the caller owns (the continuous manager: its kept connection, not
    // owned, with a fresh transaction). Raises EFBError when no attempt connected.
    virtual TFBDatabase* CreateAndGetInitializedConnection();
    virtual IDBSession GetDBSession(bool startTransactionOnCreate);
    // The schema version in SYSTEMDATA: -1 without a "Version" row, 200 when it is not a number.
    int GetDBVersion();
    // Closes the idle pooled connections (e.g. before the file is replaced or checked alone).
    void CloseIdleConnections();
    int IdleConnectionCount() const;
    // How many idle connections are kept (default 8; 0 turns reuse off).
    void SetMaxIdleConnections(int n);

protected:
    // Makes a database object with the settings, connected; nullptr never (raises instead).
    std::unique_ptr<TFBDatabase> Connect(const QString& source, TFBTransactionKind kind);

private:
    struct TPool;
    std::shared_ptr<TPool> FPool; // shared with live sessions, which may outlive the manager
    mutable QMutex FLock;         // guards the settings only
    QString FPath;
    QString FPassword = QString::fromLatin1(DefaultDBPassword);
    int FConnectAttempts = 100;
};

class TContinuousConnectionManager : public TConnectionManager {
public:
    ~TContinuousConnectionManager() override;
    TFBDatabase* CreateAndGetInitializedConnection() override;
    IDBSession GetDBSession(bool startTransactionOnCreate) override;
    bool HasConnection() const { return FFIBDatabase != nullptr; }
    // Closes the kept connection (the next request connects again), e.g. before the file is
    // replaced.
    void CloseConnection();

private:
    std::unique_ptr<TFBDatabase> FFIBDatabase;
};

// The program's two managers (created on first use; FreeDBConnectionManagers at shutdown).
TConnectionManager* ConnectionManager();
TContinuousConnectionManager* ContinuousConnectionManager();
void FreeDBConnectionManagers();
