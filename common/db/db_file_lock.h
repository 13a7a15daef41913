#pragma once
// One writer per database file: the lock beside the database ("<database>.lock").
//
// The embedded engine (SuperClassic) lets every process attach a file and coordinates them only
// through its lock tables, which live in the engine's lock folder (FIREBIRD_LOCK). Processes with
// the same lock folder see each other's locks and may share the file; processes with different
// lock folders (another runtime folder, another session, another machine reaching the file over
// a shared home) do not, and both writing the file damages it. The lock beside the file keeps
// the second kind out:
//
// - It is an open-file-description record lock (fcntl F_OFD_SETLK) on the lock file. The kernel
//   drops it when the holder ends, however it ends, so a crash leaves nothing that blocks: the
//   next program takes the lock over and writes its own holder text. Over NFS, fcntl locks are
//   passed to the server, so two machines see each other's locks (flock may be local there).
// - Byte 0 is the gate, locked exclusively for the moment a program reads or writes the holder
//   text; byte 1 is held shared by every program that uses the file. A program that finds byte 1
//   free takes the file and writes the holder text: the lock folder's identity (host, boot,
//   path) and its own process. A program that finds byte 1 held reads the holder text: when the
//   lock folder is its own it shares the file (adds itself to the holders), otherwise it is
//   refused, naming the holders' host and process.
// - The holder text is informative only; what keeps a program out is the kernel's lock.
#include "common/db/db_firebird.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Where an engine's lock tables are: a lock folder on one host during one boot. Two processes
// with equal identities share the engine's lock tables.
struct TLockFolderIdentity {
    QString Host;
    QString BootId;
    QString Folder;
    bool operator==(const TLockFolderIdentity& o) const {
        return Host == o.Host && BootId == o.BootId && Folder == o.Folder;
    }
};

// This process's identity: its host name, the kernel's boot id and FirebirdLockFolder() in its
// canonical form (the engine's environment is prepared for it).
TLockFolderIdentity ThisLockFolderIdentity();

struct TDatabaseLockHolder {
    qint64 Pid = 0;
    QString Program;
};

// What the lock file says: whose lock folder uses the file, and which programs.
struct TDatabaseLockText {
    TLockFolderIdentity LockFolder;
    QList<TDatabaseLockHolder> Holders;
};
QByteArray FormatDatabaseLockText(const TDatabaseLockText& Text);
// std::nullopt for a text that is not a lock file's (empty, cut short, another file).
std::optional<TDatabaseLockText> ParseDatabaseLockText(const QByteArray& Bytes);

// The lock file of the database at Path ("<Path>.lock"). AcquireDatabaseLock uses the one beside
// the file that a symbolic link leads to.
QString DatabaseLockPath(const QString& Path);

// One lock file, opened once (one open file description). Tests use it directly; programs use
// AcquireDatabaseLock.
class TDatabaseFileLock {
public:
    enum class TResult {
        Taken,   // the file was free (or its last holder has ended): this program holds it now
        Shared,  // held by programs of the same lock folder: this program shares it
        Refused, // held by programs of another lock folder (Holder says whose)
        Failed,  // the lock file cannot be made or locked (Error says why)
    };
    explicit TDatabaseFileLock(const QString& LockPath);
    ~TDatabaseFileLock();
    TDatabaseFileLock(const TDatabaseFileLock&) = delete;
    TDatabaseFileLock& operator=(const TDatabaseFileLock&) = delete;

    TResult Acquire(const TLockFolderIdentity& Identity, const TDatabaseLockHolder& Me);
    // Leaves the file: the holder line goes, the locks with the file description.
    void Release();
    bool Held() const { return FHeld; }
    // After Refused: the holder text read (empty holders when it could not be read).
    const TDatabaseLockText& Holder() const { return FHolder; }
    // After Failed: the system's error.
    int Error() const { return FError; }
    QString LockPath() const { return FPath; }
    // Whether the lock file on disk is still the one this lock holds (not removed or replaced).
    bool StillInPlace() const;

private:
    bool Lock(short Type, off_t Start, bool Wait);
    void Unlock(off_t Start);
    QByteArray ReadText() const;
    bool WriteText(const QByteArray& Bytes);

    QString FPath;
    int FFd = -1;
    bool FHeld = false;
    bool FClassic = false; // the file system takes no OFD locks: process-owned locks instead
    qint64 FPid = 0;
    TDatabaseLockText FHolder;
    int FError = 0;
};

// The database at Path is used by a program whose engine has another lock folder.
class EDBInUse : public EFBError {
public:
    EDBInUse(const QString& Path, const TDatabaseLockText& Holder);
    QString Path() const { return FPath; }
    const TDatabaseLockText& Holder() const { return FHolder; }
    // The first holder: "<program>" with its process id and host, for the person's message.
    QString HolderProgram() const;
    qint64 HolderPid() const;
    QString HolderHost() const;

private:
    QString FPath;
    TDatabaseLockText FHolder;
};

// Takes (or shares) the lock of the database at Path for this process, as Program (default: the
// application's name); raises EDBInUse when a program of another lock folder holds it. A process
// takes each file's lock once and keeps it until ReleaseDatabaseLock or its end. When the lock
// file cannot be made or locked (a read-only or full file system, one without locks) the program
// goes on without it, with a line in the error log: the open itself then meets the file system's
// refusal, or the file cannot be kept from other machines.
void AcquireDatabaseLock(const QString& Path, const QString& Program = QString());
void ReleaseDatabaseLock(const QString& Path);

// The engine's lock tables are files in its lock folder that it maps into memory and extends with
// ftruncate: a page of them that has no block on the disk behind it ends the process by SIGBUS
// when it is first touched on a full file system. So, before each attach, the lock folder must
// have room for what the tables take up to LockTablesRoom (raises EDBLockFolderFull otherwise),
// and after it every page of the tables is given its block (fallocate), so that pages the engine
// has mapped never wait for room.
constexpr qint64 LockTablesRoom = 4 * 1024 * 1024;

class EDBLockFolderFull : public EFBError {
public:
    EDBLockFolderFull(const QString& Folder, qint64 RoomNeeded, const QString& Why);
    QString Folder() const { return FFolder; }
    qint64 RoomNeeded() const { return FRoomNeeded; }

private:
    QString FFolder;
    qint64 FRoomNeeded;
};

// The bytes the engine's tables in Folder may still need: LockTablesRoom less the blocks their
// files have already.
qint64 LockTablesRoomNeeded(const QString& Folder);
// Raises EDBLockFolderFull when the file system of Folder has less free room than that.
void EnsureLockFolderRoom(const QString& Folder);
// Gives every page of the engine's files in Folder its block; false (Why says which file and
// why) when the file system has no room for them. A file system without fallocate is left alone.
bool BackLockTables(const QString& Folder, QString* Why = nullptr);
