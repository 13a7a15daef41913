#pragma once
// What the database checker (QuarnDBCheck, db_check_main.cpp) finds in a file: the engine's own
// validation of every page, index and record, a read of every row's text columns, and how a
// failure of the engine on the file is taken. Only the checker process runs this on a file: the
// engine writes to every file it attaches and may crash on a damaged one (db_open_guard.h has the
// program's side: the copy, the bounds, the child process and the refusal).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Why a file could not be checked.
enum class TNotCheckedWhy {
    ncOther,     // the engine or the system refused (the reason is in the error log)
    ncNoRoom,    // no room for the copy that the check works on
    ncChecker,   // the checker program is missing or cannot be started
    ncBusy,      // the check ran out of time while it waited for a processor most of the time: the
                 // machine was too busy for it (the next start checks again)
    ncEnded,     // the checker was ended from outside (a signal such as SIGKILL, SIGTERM, SIGINT or SIGHUP)
                 // before it used any of its bounds, or the engine's connection was shut down from outside
                 // (the next start checks again)
    ncStopped,   // the checker was held stopped (a stop signal or a debugger) until the check's whole time
                 // had passed (the next start checks again)
    ncNoMemory,  // the machine ran short of memory for the check: an allocation or a library's mapping
                 // failed, or the system's out-of-memory killer ended the checker
    ncNoThreads, // the system refused the check a thread (its limit on threads and processes)
    ncNoFiles,   // the system refused the check another open file (its limit on open files)
};

// Whether Why is one of the machine's shortages (memory, threads, open files).
bool IsShortage(TNotCheckedWhy Why);

struct TDatabaseCheckResult {
    enum TKind {
        dcSound,       // validated and every row read
        dcDamaged,     // the checker found damage, ended abnormally or was stopped by its processor or
                       // file-size bound
        dcNotChecked,  // the check could not run for a reason of the machine (Reason, Why)
        dcUnsupported, // the engine does not read the file's on-disk structure (Newer says which way)
        dcForeign,     // sound, but without the tables the program's database holds
        dcShutDown,    // shut down by a database administration tool: the engine lets nobody attach it
        dcReadOnly,    // sound, but marked read-only by a database administration tool
        dcHung,        // the check stopped making progress on the file while the processor was free for it
        dcBackupLock,  // locked for a backup by the engine's backup tool, its changes in a file beside it
    };
    TKind Kind = dcNotChecked;
    QString Reason;
    TNotCheckedWhy Why = TNotCheckedWhy::ncOther;
    qint64 RoomNeeded = 0;
    bool Newer = false;
    bool ReadOnly = false; // the validation found the file marked read-only
};

// What the checker process itself runs: ValidateDatabaseFile, then, when that finds the file sound,
// attaches the file and reads every row's non-BLOB columns. dcSound, dcDamaged (the validation
// found errors, a read failed, or the engine failed on the file for a reason that is not this
// machine's), dcUnsupported, dcShutDown, dcReadOnly (sound otherwise), or dcNotChecked (a reason of
// the machine: a lock held by a live process, no permission, no such file, no room). Never call
// this in a process that must survive a damaged file, nor on a file that must stay as it is (the
// engine writes to every file it attaches). A sound file that lacks one of Tables is dcForeign.
TDatabaseCheckResult ScanDatabaseFile(const QString& Path, const QStringList& Tables = {});
// The engine's own validation of every page, index and record of the file (what "gfix -v -full"
// asks for), run by an attach of the file that asks for it; its counts are read from that
// attachment. dcDamaged when it reports any error (Reason: "the engine's validation of its pages
// found 112 index page errors, ..."), or when the attach fails for a reason that is not this
// machine's, wherever the engine's codes stand in its status; warnings alone are no damage;
// dcNotChecked when the file cannot be attached for a reason of the machine or the engine gives no
// counts. A sound file marked read-only is dcSound with ReadOnly set. The same cautions as for
// ScanDatabaseFile.
TDatabaseCheckResult ValidateDatabaseFile(const QString& Path);
// How the engine's failure status Status (an error vector) is taken: damage unless every reason
// in it is the machine's (a lock, the login, the system's resources, a system error such as no
// room or no permission; the codes that only say which operation met that reason, an I/O error on
// opening or writing, count as no reason of their own). Any code the check does not know is a
// reason that is not the machine's: damage. A shortage of the machine anywhere in the status (no
// memory, no thread, no open file) is dcNotChecked with that shortage whatever else the engine
// said: an engine that could not get what it needed says nothing sure of the file. So is the
// engine's connection shut down from outside the check (ncEnded). A file shut down by a database
// tool is dcShutDown, an on-disk structure that the engine does not read is dcUnsupported, a write
// past the check's file-size bound is damage.
TDatabaseCheckResult ClassifyEngineFailure(const intptr_t* Status, const QString& Text);

// The address space of the process that runs the check: the limit it runs under (0: none) and the
// most it has had mapped at once, in bytes.
struct TAddressSpaceUse {
    qint64 Limit = 0;
    qint64 Peak = 0;
};
TAddressSpaceUse ReadAddressSpaceUse();
// Whether a process that used Use had its address space nearly used up: it runs under a limit and
// its largest use came within what one more mapping of the engine takes (a thread's stack, a
// library, the page cache) of that limit. A failure then is the machine's, whatever the engine
// made of it.
bool AddressSpaceNearlyUsedUp(const TAddressSpaceUse& Use);
// A failure of the engine (Failure, already classified) seen in the checker's process: taken as a
// shortage of memory when the process's address space was nearly used up (Use), since the engine
// reports a mapping or a thread it could not get under many names; otherwise as it is.
TDatabaseCheckResult WithAddressSpaceShortage(const TDatabaseCheckResult& Failure,
                                              const TAddressSpaceUse& Use);

// What the header page of a file says of its state, read from its first bytes without the engine
// (which writes to every file it attaches): the header of the engine's own on-disk structure, a
// database shut down by the engine's administration tool (gfix -shut full, single or multi: the
// engine then lets nobody, or only its administrator, attach it) and one locked for a backup by
// its backup tool (nbackup -L: its changes go to "<file>.delta" until nbackup -N merges them).
struct TDatabaseHeaderState {
    bool OwnStructure = false; // a header of the on-disk structure this engine reads
    enum TShutDown { sdNone, sdMulti, sdSingle, sdFull } ShutDown = sdNone;
    enum TBackup { bkNormal, bkLocked, bkMerge, bkUnknown } Backup = bkNormal;
};
// The word that stands for a result on the checker's verdict line ("sound", "damaged", "newer",
// "noroom", ... "unchecked"), and the result a word stands for (its kind, and the shortage or the
// age where the word tells one); false for a word no verdict line has. One table for the checker
// that writes the line and the program that reads it.
const char* CheckVerdictWord(const TDatabaseCheckResult& Result);
bool CheckResultOfVerdictWord(const QString& Word, TDatabaseCheckResult& Result);
TDatabaseHeaderState ReadDatabaseHeaderState(const QByteArray& Header);
// The shutdown mode's name ("multi", "single", "full"), as the tool calls it.
QString ShutDownModeName(TDatabaseHeaderState::TShutDown Mode);
