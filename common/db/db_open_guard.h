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
//      error the validation reports is damage. The engine writes to every file it attaches, so
//      the checker never sees the file itself: the copy lies in a private folder beside the file
//      and goes when the check has ended. When the checker crashes, or finds the copy damaged,
//      the open raises EDBDamaged naming the file and the reason; the file is left as it is,
//      byte for byte.
//   2. A marker file "<database>.opening" is written before the program attaches the file itself
//      and removed when that open succeeded, or, for a program whose start-up goes on working on
//      the file (the manager: its upgrade, its controllers, the index statistics), when that
//      start-up has first used the file successfully (EndDatabaseOpen). A marker left behind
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
#include "common/db/db_firebird.h"

#include <QString>
#include <functional>

// A database file that cannot be used: the file is kept as it is.
class EDBDamaged : public EFBError {
public:
    EDBDamaged(const QString& path, const QString& reason);
    QString Path() const { return FPath; }
    QString Reason() const { return FReason; }

private:
    QString FPath;
    QString FReason;
};

struct TDatabaseCheckResult {
    enum TKind {
        dcSound,      // attached and every row read
        dcDamaged,    // the checker found damage or ended abnormally (Reason says how)
        dcNotChecked, // the file could not be checked for another reason (Reason says why)
    };
    TKind Kind = dcNotChecked;
    QString Reason;
};

// Checks a private copy of the file in a child process (the checker program), waiting at most
// TimeoutMs; a child that does not end in time is killed and the result is dcNotChecked, as it is
// when no copy could be taken (no room, or a file that kept changing while it was copied). The
// file itself is only read.
TDatabaseCheckResult CheckDatabaseInChild(const QString& Path, int TimeoutMs = 300000);

// What the checker process itself runs: ValidateDatabaseFile, then, when that finds the file sound,
// attaches the file and reads every row's non-BLOB columns. dcSound, dcDamaged (the validation
// found errors, a read failed, or the engine reported a damaged file), or dcNotChecked (the file
// could not be attached for another reason: missing, locked, no permission). Never call this in
// a process that must survive a damaged file, nor on a file that must stay as it is (the engine
// writes to every file it attaches).
TDatabaseCheckResult ScanDatabaseFile(const QString& Path);
// The engine's own validation of every page, index and record of the file (what "gfix -v -full"
// asks for), run by an attach of the file that asks for it; its counts are read from that
// attachment. dcDamaged when it reports any error (Reason: "the engine's validation of its pages
// found 112 index page errors, ..."), when the engine calls the file damaged, or when the file is
// shorter than its pages say; warnings alone are no damage; dcNotChecked when the file cannot be
// attached for another reason or the engine gives no counts. The same cautions as for
// ScanDatabaseFile.
TDatabaseCheckResult ValidateDatabaseFile(const QString& Path);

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

// When the open marker goes: when Open has returned, or when the caller calls EndDatabaseOpen.
enum class TOpenMarkerEnd { omAfterOpen, omByCaller };

// Checks the file in a child process unless it is unchanged since the program's clean close (see
// above; the stamp is removed either way), then runs Open after writing the open marker, which
// is removed when Open has returned (omAfterOpen) or left for the caller's EndDatabaseOpen
// (omByCaller). Raises EDBDamaged for a damaged file (Open is not run), and also when an open
// marker was left behind and the file could not be checked; the damage and the checker's
// findings are written to the error log here, once. Whatever Open raises passes through (the
// marker is then removed as well, since the process lived through it). Source names the caller
// in log lines. Embedded connections need no password, so the checker uses none.
void GuardedDatabaseOpen(const QString& Path, const QString& Source, const std::function<void()>& Open,
                         TOpenMarkerEnd MarkerEnd = TOpenMarkerEnd::omAfterOpen);
// Removes the open marker that this process's guarded open of the file at Path left for the
// caller (omByCaller): the start-up that uses the file has used it successfully, or has failed
// and the process lives on. A marker that an earlier process left stays.
void EndDatabaseOpen(const QString& Path);
