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

// Takes the lock of that name (a program's name such as "Quarnhive"); the lock stays held until
// ReleaseInstanceLock or the end of the process. A name is made of its file-name characters only.
// On Failed, error (when given) says why: the runtime folder or the lock folder is missing, not a
// folder, not the user's or open to others, or the lock file is a link, a folder or unreadable.
TInstanceLockResult CreateInstanceLock(const QString& name, QString* error = nullptr);
void ReleaseInstanceLock(const QString& name);
// The lock file used for a name (tests and diagnostics).
QString InstanceLockPath(const QString& name);
