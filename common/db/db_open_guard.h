#pragma once
// Opening a database file without letting a damaged file take the program down.
//
// A damaged file can make the embedded engine crash inside the process that attaches it, and the
// engine hands over whatever a damaged row holds. So a program opens its own database file (the
// manager's qrn.fdb, the converter's conv.fdb) through GuardedDatabaseOpen:
//
//   1. The file is first checked in a child process: the checker program (QuarnDBCheck beside
//      the program) has the engine validate every page, index and record of a private copy of it
//      (what "gfix -v -full" does), then reads every row's non-BLOB columns through the same
//      layer the program uses (a stored length larger than its column is an error there). Any
//      error the validation reports is damage, and so is any failure of the engine on the file
//      that is not the machine's. The engine writes to every file it attaches, so the checker
//      never sees the file itself: the copy lies in a private folder beside the file and goes
//      when the check has ended. The check is bounded by the file's size (what the checker may
//      write, its processor time and its whole time) and ends with the program that started it;
//      a check stopped by its processor or file-size bound is damage, one stopped by its whole
//      time before it used its processor time is not checked when the machine starved it of the
//      processor (a busy machine) or a stop signal held it, and hung on the file when it was
//      blocked while the processor was free; a checker ended from outside before it used a bound,
//      or short of the machine's memory, threads or open files, is not checked. The checker's own
//      analysis is in checker/db_check_analysis.h. Only the verdict "sound" opens the file:
//      damage, a crash of the engine in the checker, an engine that does not read the file's
//      structure, a file shut down (any mode), locked for a backup or marked read-only by a
//      database tool (the first two read from its header before any check), a check that hung,
//      and a check that could not run (no room for the copy, no checker, a busy machine, a
//      checker ended or held from outside, a shortage of the machine) each raise EDBRefused
//      naming the file and why;
//      so do a file that is no regular file, a symbolic link that leads to no file, a file this
//      user may not write and one on a read-only file system, before any check. The file is left
//      as it is, byte for byte.
//   2. A marker file "<database>.opening" is written before the program attaches the file itself;
//      it lives as long as the open that GuardedDatabaseOpen returns (TDatabaseOpen), which a
//      program whose start-up goes on working on the file (the manager: its upgrade, its
//      controllers, the index statistics) holds until that start-up ends. A marker left behind
//      means an open that did not finish last time (the program died in it); it is reported in
//      the log, and the check runs.
//   3. The check is left out when the file is as the program left it at its own clean close: the
//      program stamps the file then ("<database>.closed": the program's version and the file's
//      size, times and identity, written after its last connection to the file was detached),
//      and the guarded open removes the stamp before it attaches the file. A start after a crash
//      finds no stamp; one after an upgrade of the program, or after any change to the file that
//      the program did not make, finds a stamp that does not match. Either way the file is
//      checked.
//
// The check costs one process start, the copy, the engine's validation and one pass over the
// rows (see docs/database.md for the figures).
#include "common/db/checker/db_check_analysis.h"
#include "common/db/db_firebird.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

// Why a database file is not used. The file is kept as it is in every case.
enum class TDatabaseRefusal {
    drDamaged,          // the check found damage, or was stopped by its processor or file-size bound
    drNotChecked,       // the check could not run for a reason of this machine (NotCheckedWhy says which)
    drNewerEngine,      // written by a newer version of the database engine than this program's
    drOtherEngine,      // an on-disk structure this engine does not read (an older one)
    drNotFavorites,     // a sound database, but not a favorites database
    drFolder,           // a folder stands where the file should be
    drNoPermission,     // this user may not read or write the file
    drShutDown,         // shut down by a database administration tool
    drReadOnlyDatabase, // marked read-only by a database administration tool
    drReadOnlyMount,    // on a file system mounted read-only
    drNotRegularFile,   // a named pipe, a device or a socket stands where the file should be
    drBrokenLink,       // a symbolic link that leads to no file (to itself, round a loop, or to nothing)
    drBackupLock,       // locked for a backup by the engine's backup tool, its changes in "<file>.delta"
    drCheckHung,        // the check stopped making progress on the file while the processor was free
};

// A database file that cannot be used: the file is kept as it is. Reason holds the details for
// the error log (the engine's words); the person is told Refusal in plain words. NotCheckedWhy
// and RoomNeeded (bytes to free beside the file) say more about drNotChecked.
class EDBRefused : public EFBError {
public:
    EDBRefused(TDatabaseRefusal refusal, const QString& path, const QString& reason,
               TNotCheckedWhy notCheckedWhy = TNotCheckedWhy::ncOther, qint64 roomNeeded = 0);
    TDatabaseRefusal Refusal() const { return FRefusal; }
    QString Path() const { return FPath; }
    QString Reason() const { return FReason; }
    TNotCheckedWhy NotCheckedWhy() const { return FNotCheckedWhy; }
    qint64 RoomNeeded() const { return FRoomNeeded; }

private:
    TDatabaseRefusal FRefusal;
    QString FPath;
    QString FReason;
    TNotCheckedWhy FNotCheckedWhy;
    qint64 FRoomNeeded;
};

// The check found the file damaged (or could not finish reading it).
class EDBDamaged : public EDBRefused {
public:
    EDBDamaged(const QString& path, const QString& reason)
        : EDBRefused(TDatabaseRefusal::drDamaged, path, reason) {}
};

// What a check of a file of FileSize bytes may use: its copy and everything else the checker
// writes stay below FileBytes, its processor time below CpuSeconds, and the whole check (the copy
// included) ends within WallSeconds. A check stopped by the processor or the file-size bound is
// damage: the engine could not read the file through within bounds that a sound file of its size
// stays far below. One stopped by WallSeconds while it had used less processor time than its bound
// did not get the processor from a busy machine: the file is not checked (ncBusy), when the checker
// was runnable most of the time (CheckerWasStarved), nor when a stop signal or a debugger held it
// (ncStopped); a checker that was blocked instead, with the processor free for it, hung on the file
// (dcHung).
struct TDatabaseCheckBounds {
    qint64 FileBytes = 0;
    int CpuSeconds = 0;
    int WallSeconds = 0;
};
TDatabaseCheckBounds DatabaseCheckBounds(qint64 FileSize);
// Tests: bounds for every file (std::nullopt: the file's own again).
void SetDatabaseCheckBoundsForTests(std::optional<TDatabaseCheckBounds> Bounds);

// Checks a private copy of the file in a child process (the checker program) within the file's
// bounds; the child ends with this process (also when it is killed). dcNotChecked when no copy
// could be taken (no room, or a file that kept changing while it was copied) or the checker is
// missing or cannot be started. Tables, when given, are the tables the file must hold to be the
// program's (dcForeign otherwise). The file itself is only read.
TDatabaseCheckResult CheckDatabaseInChild(const QString& Path, const QStringList& Tables = {});

// A task's scheduler statistics (/proc/<pid>/task/<tid>/schedstat: the time it ran, the time it
// waited on a run queue for a processor, and the number of its time slices, in nanoseconds).
struct TSchedStat {
    qint64 RunNs = 0;
    qint64 WaitNs = 0;
};

// How a checker that ended within the check's whole time ended, as the program that started it saw
// it.
struct TCheckerEnd {
    QByteArray Output; // its standard output (its lines: see db_check_main.cpp)
    QByteArray Errors; // the start of its error output
    int Signal = 0;    // the signal that ended it; 0 when it exited with ExitCode
    int ExitCode = 0;
    bool BoundUsed = false;       // it had used its processor or file-size bound by then
    bool OutOfMemoryKill = false; // the system's out-of-memory killer killed a process while it ran
    qint64 AddressSpaceLimit = 0; // the address-space limit it started under (0: none)
};
// What a checker's end says of the file. Its verdict counts when it gave one ("signalled": a
// signal from outside ended it first, dcNotChecked, ncEnded). Without one, how it ended tells:
//   - a bound it used up (SIGXCPU, SIGXFSZ, or any signal once a bound was used: the processor
//     bound's hard limit is SIGKILL) is damage;
//   - an end before its own code ran (no "started" line: the program loader, the runtime) is not
//     checked: a shortage of memory when the loader could not map a library, the system said that
//     memory could not be allocated, or the checker started under an address-space limit;
//     otherwise the checker cannot be started (ncChecker);
//   - a crash (SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGSYS, SIGTRAP) or an exit without a
//     verdict after an allocation failed ("memoryshort") is a shortage of memory; without one it
//     is the engine's on the file: damage;
//   - SIGKILL while the system's out-of-memory killer killed is a shortage of memory;
//   - any other signal (SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT, ... from outside) is dcNotChecked,
//     ncEnded.
TDatabaseCheckResult JudgeCheckerEnd(const TCheckerEnd& End);

// What the program saw of a checker while it waited for it (WatchChecker in db_open_guard.cpp),
// looking at it every quarter second.
struct TCheckerWatch {
    bool Finished = false;           // it ended within the check's whole time
    double ProcessorSeconds = 0;     // the processor time it had used
    int Samples = 0;                 // looks at its main thread's state
    int Runnable = 0;                // of them: running or waiting for a processor ("R")
    int Stopped = 0;                 // of them: stopped by a signal or a debugger ("T", "t")
    std::optional<TSchedStat> Sched; // its scheduler statistics at the end
    double Seconds = 0;              // how long the check had taken (0: its whole time)
};
// What a checker still running at the check's whole time says of the file: damage when it had used
// its processor bound; not checked when it was stopped in any look (ncStopped: a stop signal or a
// debugger held it, which nothing in the file can do) or starved of the processor (ncBusy,
// CheckerWasStarved); otherwise it was blocked while the processor was free for it: it hung on the
// file (dcHung).
TDatabaseCheckResult JudgeCheckerAtItsWholeTime(const TCheckerWatch& Watch,
                                                const TDatabaseCheckBounds& Bounds);

std::optional<TSchedStat> ParseSchedStat(const QByteArray& Text);
// Whether a checker stopped at its whole time had been starved of the processor: it was runnable
// (state "R": running or waiting for a processor) in at least half of the Samples taken of it while
// it ran (RunnableSamples). Its whole time is more than twice its processor bound, so a checker
// that was given the processor while it wanted it would have used that bound up (damage) first:
// one that wanted it and used less was not given it. The scheduler's statistics do not tell this
// alone: the kernel adds a wait when the task gets a processor, so a task that hardly ever gets one
// shows little of its wait. Otherwise (not looked at, or mostly asleep, waiting on something or
// stopped) it was blocked while the processor was free for it.
bool CheckerWasStarved(int RunnableSamples, int Samples);

// The checker program (default: ProgramFolder() + "QuarnDBCheck") and the start of its verdict
// line.
constexpr const char* DatabaseCheckerVerdictTag = "QuarnDBCheck:";
QString DatabaseCheckerProgram();
void SetDatabaseCheckerProgram(const QString& Program);

// The marker of an open under way for the database at Path.
QString DatabaseOpenMarkerPath(const QString& Path);

// The clean-close stamp of the database at Path.
QString DatabaseCloseStampPath(const QString& Path);
// Stamps the file at a program's clean close: call it once the program's last connection to the
// file has been detached, so that the file's times are final. Nothing is stamped (false, with the
// reason in Error) while this process still has the file open, or when the file or the stamp
// cannot be written; the next open then checks the file.
bool RecordDatabaseCleanClose(const QString& Path, QString* Error = nullptr);
// Whether the file is as this program left it at its last clean close (a stamp of this program's
// version that matches the file); otherwise Why says what differs.
bool DatabaseUnchangedSinceCleanClose(const QString& Path, QString* Why = nullptr);

// The open of a database under way: while it lives, so does the open marker that the guarded open
// wrote. Whoever goes on using the file after the open holds it until that start-up has used the
// file (or has failed and the process lives on); ending it, or letting it go, removes the marker.
// Only a process that dies before then leaves the marker behind.
class TDatabaseOpen {
public:
    TDatabaseOpen() = default;
    explicit TDatabaseOpen(const QString& Marker) : FMarker(Marker) {}
    TDatabaseOpen(TDatabaseOpen&& other) noexcept : FMarker(std::exchange(other.FMarker, QString())) {}
    TDatabaseOpen& operator=(TDatabaseOpen&& other) noexcept {
        if (this != &other) {
            if (FMarker == other.FMarker)
                FMarker.clear(); // the same marker, written again by the other open: it stays
            End();
            FMarker = std::exchange(other.FMarker, QString());
        }
        return *this;
    }
    TDatabaseOpen(const TDatabaseOpen&) = delete;
    TDatabaseOpen& operator=(const TDatabaseOpen&) = delete;
    ~TDatabaseOpen() { End(); }
    // Removes the marker (once).
    void End();
    bool Active() const { return !FMarker.isEmpty(); }

private:
    QString FMarker;
};

// Refuses a file that cannot be used whatever it holds (a folder, a named pipe or a device in its
// place, a symbolic link that leads to no file, one this user may not read or write, also when
// the user is root and nobody may write it, one on a read-only file system); checks the file in a
// child process unless it is unchanged since the program's clean close (see above; the stamp is
// removed either way), and opens it only when the check found it sound: Open then runs after the open marker
// is written. The marker lives as long as the returned open (a caller that does not keep it ends the open
// when Open has returned). Raises EDBRefused, with the file left as it is and Open not run, for every other
// outcome of the check (EDBDamaged for damage); the reason is written to the error log here,
// once. Whatever Open raises passes through (the marker is then removed as well, since the
// process lived through it). Source names the caller in log lines. Embedded connections need no
// password, so the checker uses none. Tables are the tables that the program's database holds: a
// file without them is another program's (drNotFavorites), found by the check before anything
// attaches the file.
[[nodiscard]] TDatabaseOpen GuardedDatabaseOpen(const QString& Path, const QString& Source,
                                                const std::function<void()>& Open,
                                                const QStringList& Tables = {});
