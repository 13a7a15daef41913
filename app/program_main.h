#pragma once
// Start-up of the manager (Quarnhive): the exit switch, the single-instance guard and the program
// entry. main() (core/program/quarnhive_main.cpp) runs the module initializations as one explicit
// sequence; the guard may end the process there, before any window, thread or connection exists.
#include "platform/single_instance.h"

#include <QString>
#include <QStringList>
#include <memory>

class TAbstractOptionsManager;

// True when any argument (the program path excluded) contains "exit" in any letter case.
bool HasExitSwitch(const QStringList& Arguments);

// The name of the manager's single-instance lock. It is the program's, whatever name it was
// started under (a link or a copy of the program is the same manager on the same database).
extern const char* const QuarnhiveLockName;

// Takes the per-user lock of that name; true when another instance holds it or the lock could not
// be made (then Error says why, and Failure for a message to the person). The lock stays held for
// the life of the process.
bool IsAnotherInstanceRunning(const QString& LockName, QString* Error = nullptr,
                              TInstanceLockFailure* Failure = nullptr);
void ReleaseSingleInstanceLock();

// Whether the program runs portable: options.xml beside the program holds its settings (and the
// program's folder its data), instead of the user's registry key and data folder.
bool PortableSettings();
// The settings store of the program: options.xml when Portable, else the user's registry key.
std::unique_ptr<TAbstractOptionsManager> MakeSettingsStore(bool Portable);

enum class TGuardResult { Continue, EndProcess, Failed };
// The single-instance guard: with the exit switch, broadcast ExitMessage and end; with another
// instance running, broadcast SecondInstanceMessage and end; when the lock cannot be made, Failed
// with the reason in Error in plain words, in the language of the person's settings (the program
// ends with a message and a non-zero code); else go on. Needs the registered messages
// (InitGlobalTexts) and no application object.
TGuardResult RunSingleInstanceGuard(const QStringList& Arguments, const QString& LockName,
                                    QString* Error = nullptr);

// A start that fails: the text goes to stderr and into the error log (the program's log when it
// exists, else the data folder's error.log when that folder exists).
void ReportStartFailure(const QString& Text);

class TMainForm;
// A start-up that failed (the database or the data folder): ReportStartFailure, and a message box
// with the reason when a display exists, so the person learns why the program did not start.
void TellStartupFailure(TMainForm& Form);

// After an exit request a shutdown that makes no progress for ExitDeadlineMs ends the process,
// whatever still runs: a worker that does not stop (an import, a capture, a database call) or a
// step that hangs cannot hold it. Progress is a new shutdown step, or the process's threads given
// the processor or waiting in the run queue for it (a slow step on a busy machine, such as closing
// the database while other programs take the processors, is not ended). However it progresses,
// the shutdown ends within ExitHardCapMs. The normal shutdown (modal windows closed, the message
// loop ended, the modules finalized, the workers joined) ends well before; the deadline writes the
// error log and ends the process at once with code 0.
constexpr int ExitDeadlineMs = 4500;
constexpr int ExitDeadlineHardCapMs = 60000;
// A run under a slow checker (valgrind's memcheck runs the program many times slower) lets the
// shutdown run to its end: QUARN_EXIT_DEADLINE_MS names a longer deadline, up to
// MaxExitDeadlineMs. A shorter, unreadable or missing value gives ExitDeadlineMs.
constexpr int MaxExitDeadlineMs = 300000;
// The bound of a whole shutdown whose no-progress deadline is Ms: ExitDeadlineHardCapMs, or Ms
// when that is longer.
int ExitHardCapMs(int Ms);
int ExitDeadlineFromEnvironment();
void ArmExitDeadline(int Ms = ExitDeadlineFromEnvironment());
// Names the step the shutdown has reached after the modules' finalization (which debug.log
// follows), for the deadline's line in the error log: what Step names was still running when the
// deadline passed. Step is a literal.
void NoteShutdownStep(const char* Step);

// At a clean end, once every connection to the database at DatabasePath has been detached: its
// file is stamped, so that the next start need not check it (common/db/db_open_guard.h). When it
// cannot be stamped the error log says why; the next start then checks the file.
void RecordCleanDatabaseClose(const QString& DatabasePath);

// The program entry after the module initializations: the application title, the hidden main
// form, the message loop. Returns the process's exit code.
int ProgramMain();

// Before the application object exists: without DISPLAY or WAYLAND_DISPLAY (and no platform
// chosen by the user) Qt runs on its offscreen platform.
void ChooseQtPlatform();
