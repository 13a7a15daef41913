#pragma once
// What the browser steps share: writing a file or a folder of a browser's profile so that a
// failure leaves the old one intact (a temporary copy beside it and a rename), removing exactly
// one installed path (a link goes, never what it points at), and the running-browser prompt.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Writes bytes to path through a temporary file in the same folder and a rename; an existing
// file keeps its permissions. False (logged) when anything fails; the old file then stays.
bool WriteFileReplacing(const QString& path, const QByteArray& bytes);

// Copies the folder source (with its sub-folders) to target: the copy is made beside target under
// a temporary name and renamed into place only when complete; an older target is removed then.
// prepare runs on the finished copy before the rename (for example to edit a file in it).
bool CopyFolderReplacing(const QString& source, const QString& target,
                         const std::function<void(const QString& copy)>& prepare = {});

// Copies one file through a temporary file beside target and a rename.
bool CopyFileReplacing(const QString& source, const QString& target);

// Removes path when it exists: a link or a file is removed itself, a folder with its contents.
// False (logged) when something stays.
bool RemovePathExactly(const QString& path);

// Makes folder and any missing parents with exactly mode (whatever the umask). False (logged)
// when it cannot be made.
bool MakeFolder(const QString& folder, int mode = 0700);

// The path with "." and ".." taken out and every link of its existing part resolved (the part
// that does not exist yet is appended as it is).
QString ResolvedPath(const QString& path);

// Whether path, resolved, lies strictly inside one of the folders (also resolved). The installer
// writes only inside the user's home and the browsers' own default folders: a profile or file
// that a browser's ini file points elsewhere (for example "Path=../../..") is refused, and the
// refusal is written to the error log under source.
bool IsConfined(const QString& path, const QStringList& folders, const QString& source);
// The user's home folder, the allowed place for everything the browser steps write.
QStringList HomeFolders();

enum class TPromptAnswer { Abort, Retry, Ignore };

// Asking the user to close a running browser. FindRunning returns the file name of the program
// that holds one of the lock files (a browser keeps one in the profile it runs with) and runs
// under one of the names, empty when none; Ask shows the text and returns the answer. The default
// Ask shows a warning box with Abort, Retry and Ignore when the program has a display; without
// one the answer is Abort (logged), so a hidden run never changes a running browser's profile.
struct TBrowserPrompt {
    std::function<QString(const QStringList& programNames, const QStringList& lockFiles)> FindRunning;
    std::function<TPromptAnswer(const QString& text)> Ask;

    TBrowserPrompt();

    enum TOutcome { NotRunning, IgnoredRunning, Cancelled };
    // Checks until the browser is closed, the user ignores it or cancels. text builds the
    // question from the running program's file name.
    TOutcome WaitUntilClosed(const QStringList& programNames, const QStringList& lockFiles,
                             const std::function<QString(const QString& running)>& text) const;
};

// The program that holds a profile's lock: lockFiles are links whose target ends with the
// holder's process id ("host-1234" for Chrome's SingletonLock, "127.0.0.1:+1234" for Firefox's
// lock), read as the bookmark stores read them (BrowserLockLinkPid: a SingletonLock that names
// another machine holds nothing here). The file name of the first live holder of this user whose
// program is one of programNames (IsProgramOfThisUser); empty when none (a stale lock left by a
// crash, whose id is gone or now names another program or another user's process, does not count).
QString FindRunningProgram(const QStringList& programNames, const QStringList& lockFiles);
