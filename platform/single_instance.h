#pragma once
// The named lock that keeps one instance of a program per user: a lock file named after the
// program in the user's private runtime folder (UserRuntimeDir()/quarn-locks/<name>.lock), held
// with flock for the life of the process. The kernel drops it when the process ends, however it
// ends, so a crashed instance never blocks the next start.
#include <QString>

enum class TInstanceLockResult {
    Acquired,      // this process now holds the lock
    AlreadyExists, // another process holds it
    Failed,        // the lock could not be made (folder not private, no space, ...)
};

// Why a lock could not be made (TInstanceLockResult::Failed).
struct TInstanceLockFailure {
    enum TKind {
        lfNoRuntimeFolder, // the user has no private runtime folder
        lfFolderNotMade,   // the runtime folder or the lock folder (Path) cannot be made
        lfNotFolder,       // Path, where a folder should be, is no folder
        lfOtherUser,       // the folder Path belongs to another user
        lfOpenToOthers,    // the folder Path is open to other users
        lfLink,            // the lock file Path is a symbolic link
        lfNotLockFile,     // the lock file Path is a folder, or another user's or no regular file
        lfNotUsable,       // the lock file Path cannot be opened or locked (SystemError)
    };
    TKind Kind = lfNotUsable;
    QString Path;
    int SystemError = 0; // errno, when the system refused
};

// Takes the lock of that name (a program's name such as "Quarnhive"); the lock stays held until
// ReleaseInstanceLock or the end of the process. A name is made of its file-name characters only.
// On Failed, error (when given) says why, for the log: the runtime folder or the lock folder is
// missing, not a folder, not the user's or open to others, or the lock file is a link, a folder or
// unreadable; failure (when given) says the same for a message to the person.
TInstanceLockResult CreateInstanceLock(const QString& name, QString* error = nullptr,
                                       TInstanceLockFailure* failure = nullptr);
void ReleaseInstanceLock(const QString& name);
// The lock file used for a name (tests and diagnostics).
QString InstanceLockPath(const QString& name);
