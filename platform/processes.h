#pragma once
// Running processes through /proc, the Windows-to-Linux program name map, and starting programs
// with an argument vector (never through a shell).
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

struct TProcessInfo {
    qint64 Pid = 0;
    QString ExePath; // full path of the program file, empty when it cannot be read
    QString ExeName; // file name of the program (from the path, else from argv[0] or comm)
    qint64 Uid = -1; // the real user id it runs as, -1 when it cannot be read
};

QList<TProcessInfo> EnumerateProcesses();
// The process with that id, or nullopt-like empty info (Pid 0) when none runs.
TProcessInfo FindProcess(qint64 pid);

// Whether the process runs as this user (its real user id is ours) and runs the program: its
// program file is named as one of names (any case), and with programFile it is that very file
// (both resolved). A process that only bears the name (argv[0] or its process name) while its
// program file is another, and another user's process, are not: the id a browser's lock names may
// belong to either once the browser has ended without removing the lock.
bool IsProgramOfThisUser(const TProcessInfo& process, const QStringList& names,
                         const QString& programFile = QString());

// The id of the process a browser's profile lock link names, as the bookmark stores and the
// installer read it, or 0 when the link is missing or names no process of this machine. Chrome's
// and Chromium's link "SingletonLock" -> "<host>-<pid>" (the host name may hold dashes) counts only
// when <host> is this machine's host name: a browser of another machine that shares the folder
// runs no process here. Firefox's link "lock" -> "<address>:+<pid>" counts whatever the address
// (the one the host name resolved to when Firefox started). Whether the id is a live browser of
// this user is the caller's question (IsProgramOfThisUser): a lock left behind may name another
// program by now.
qint64 BrowserLockLinkPid(const QString& LinkPath);

// Linux program file names that stand for a Windows program file name, lower case:
// "firefox.exe" -> firefox, firefox-esr, firefox-bin; "chrome.exe" -> chrome, google-chrome,
// google-chrome-stable, chromium, chromium-browser; "opera.exe" -> opera; "iexplore.exe" -> none.
// A name not in the table stands for itself without a trailing ".exe".
QStringList LinuxProgramNames(const QString& windowsExeName);

// Runs a program with an argument vector and waits up to timeoutMs (-1: no limit).
// Returns the exit code, or -1 when it could not start or did not end in time (then it is killed).
int RunProgramAndWait(const QString& program, const QStringList& args, int timeoutMs = -1);
// Starts a program detached; true when it started.
bool StartProgramDetached(const QString& program, const QStringList& args, qint64* pid = nullptr);

// Starts a program with an argument vector (no shell) for a wait that holds no thread: its
// standard input is /dev/null, its output and error channels are this process's, and it keeps
// none of this process's other files. Once it has ended, Ended gets its exit code (-1 when a
// signal ended it) on Context's thread, through that thread's event loop. Nothing here ends the
// program: when Context goes first, it runs on, and it is collected when it ends (by the system
// once this process has gone). Call it on a thread with an event loop. Returns the program's
// process id, or 0 when it could not be started.
qint64 StartProgramNotifyingEnd(const QString& program, const QStringList& args, QObject* Context,
                                std::function<void(int ExitCode)> Ended);

// A program started by StartProgramWatched that ended within its watch time with a failure: an
// exit code other than 0, or a signal.
struct TProgramEndedAtOnce {
    QString Program;
    QStringList Arguments;
    int ExitCode = 0;        // when it ended by itself
    int Signal = 0;          // when a signal ended it (ExitCode is then 0)
    qint64 Milliseconds = 0; // from its start to its end, as seen
    QString LastWords;       // the last lines it wrote to its error channel (at most 10)
};
using TProgramEndedAtOnceHandler = std::function<void(const TProgramEndedAtOnce&)>;
// The program's way of telling the person (a message); runs on the main thread, after the
// failure was written to the error log. Empty: the log alone.
void SetProgramEndedAtOnceHandler(TProgramEndedAtOnceHandler handler);
// How long a started program is watched (5 s unless a test sets another).
void SetProgramWatchMilliseconds(int ms);

// Starts a program for the person (a browser, the opener of addresses) the way StartProgramDetached
// does: an argument vector, no shell, a session of its own, and it outlives this process, holding
// none of this process's files beyond its standard channels. Its standard input is /dev/null; what
// it writes to its error channel is passed on to this process's error channel. For a few seconds the main
// thread's event loop watches it without waiting for it: when it ends within that time with an exit code
// other than 0 or by a signal, the error log gets the program, its exit code or signal and the last lines it
// wrote (source names the caller), and the handler above is called. A program that hands its work to one
// already running and ends with 0 is not reported, nor is one that ends later. False (nothing started) when
// it cannot be started: no such program, not executable. Without an application object it is started
// unwatched.
bool StartProgramWatched(const QString& program, const QStringList& args, const QString& workingFolder,
                         const QString& source);
