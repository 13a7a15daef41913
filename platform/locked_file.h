#pragma once
// A settings file that several programs of the user read and change (the registry hives,
// options.xml):
//
//   TLockedFile file(path);
//   if (file.Changed()) { const TFileStamp s = file.CurrentStamp(); ...read...; file.MarkRead(s, bad); }
//   TFileLock lock(path);                 // "<path>.lock", waits up to FileLockTimeoutMs()
//   if (!lock.Locked()) fail;             // another program holds it: the write fails
//   ...read again when Changed(), apply the change...
//   file.Write(bytes);                    // temporary file + rename; a file read as unreadable
//                                         // is first kept as "<path>.corrupt"
//
// The change stamp (device, inode, size, modification time) tells whether the file on disk is
// still the one last read or written.
#include <QByteArray>
#include <QString>
#include <sys/types.h>

struct TFileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long sec = 0, nsec = 0;
    bool operator==(const TFileStamp&) const = default;
};
TFileStamp FileStampOf(const QString& path);

// Holds an exclusive advisory lock (flock) on "<file>.lock" for the life of the object. The lock
// file is made with owner-only permissions and removed again when the lock is released (a program
// that waited for it then locks a new file: a lock counts only on the file that has the name). Locked() is
// false when the lock could not be taken within the wait (another program holds it) or the lock file cannot
// be opened.
class TFileLock {
public:
    explicit TFileLock(const QString& file);
    TFileLock(const QString& file, int timeoutMs);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    bool Locked() const { return FFd >= 0; }

private:
    int FFd = -1;
    QByteArray FName;
};

// How long TFileLock waits for another program's lock (default 10 seconds; tests shorten it).
int FileLockTimeoutMs();
void SetFileLockTimeoutMs(int ms);

class TLockedFile {
public:
    explicit TLockedFile(const QString& fileName = {}) : FFileName(fileName) {}

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& fileName); // forgets what was read

    // The file's stamp now.
    TFileStamp CurrentStamp() const { return FileStampOf(FFileName); }
    // True when nothing was read yet or the file differs from the one last read or written.
    bool Changed() const { return !FKnown || CurrentStamp() != FStamp; }
    // Records that the file with stamp was read; corrupt: it could not be understood.
    void MarkRead(const TFileStamp& stamp, bool corrupt);
    bool Corrupt() const { return FCorrupt; }
    // Forgets the last read, so Changed() is true.
    void Forget() { FKnown = false; }

    // Stores bytes (owner-only permissions) through a temporary file and a rename, so a reader
    // never sees half a file. A file read as corrupt is first renamed to "<file>.corrupt". The
    // caller holds the file's TFileLock. False when nothing could be stored (the file is as before).
    bool Write(const QByteArray& bytes);

private:
    QString FFileName;
    TFileStamp FStamp;
    bool FKnown = false;
    bool FCorrupt = false;
};
