#pragma once
// Start-up of the manager (Quarnhive): the exit switch, the single-instance guard and the program
// entry. main() (core/program/quarnhive_main.cpp) runs the module initializations as one explicit
// sequence; the guard may end the process there, before any window, thread or connection exists.
#include <QString>
#include <QStringList>

// True when any argument (the program path excluded) contains "exit" in any letter case.
bool HasExitSwitch(const QStringList& Arguments);

// Takes the per-user lock named after the program file name; true when another instance holds it
// or the lock could not be made. The lock stays held for the life of the process.
bool IsAnotherInstanceRunning(const QString& ProgramFileName);
void ReleaseSingleInstanceLock();

enum class TGuardResult { Continue, EndProcess };
// The single-instance guard: with the exit switch, broadcast ExitMessage and end; with another
// instance running, broadcast SecondInstanceMessage and end; else go on. Needs the registered
// messages (InitGlobalTexts) and no application object.
TGuardResult RunSingleInstanceGuard(const QStringList& Arguments, const QString& ProgramFileName);

// The program entry after the module initializations: the application title, the hidden main
// form, the message loop. Returns the process's exit code.
int ProgramMain();

// Before the application object exists: without DISPLAY or WAYLAND_DISPLAY (and no platform
// chosen by the user) Qt runs on its offscreen platform.
void ChooseQtPlatform();
