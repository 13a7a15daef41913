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

enum class TPromptAnswer { Abort, Retry, Ignore };

// Asking the user to close a running browser. FindRunning returns the file name of a program of
// this user that runs under one of the names (empty when none); Ask shows the text and returns
// the answer. The defaults look at the user's processes and show a warning box with Abort, Retry
// and Ignore when the program has a display; without one the answer is Abort (logged), so a
// hidden run never changes a running browser's profile.
struct TBrowserPrompt {
    std::function<QString(const QStringList& programNames)> FindRunning;
    std::function<TPromptAnswer(const QString& text)> Ask;

    TBrowserPrompt();

    enum TOutcome { NotRunning, IgnoredRunning, Cancelled };
    // Checks until the browser is closed, the user ignores it or cancels. text builds the
    // question from the running program's file name.
    TOutcome WaitUntilClosed(const QStringList& programNames,
                             const std::function<QString(const QString& running)>& text) const;
};

// The running program of this user named one of programNames (its file name), empty when none.
QString FindRunningProgram(const QStringList& programNames);
