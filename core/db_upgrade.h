#pragma once
// Creation, upgrade and opening of the favorites database file.
//
// DBInitialization creates a missing file with the current schema and its seed rows, or opens an
// existing one, backs it up into "Backup/" beside it and upgrades it step by step when its stored
// version is older than the current one; then it hands the path to the connection managers.
// The backup is taken with no connection attached and named after the version it holds
// ("Backup/qrn-v220.fdb"); an existing backup of that version is never replaced, so a retried
// upgrade keeps the copy of the file as it was before the first attempt.
//
// An upgrade under way is marked by "<database>.upgrading" beside the file, holding the path of
// the copy taken before it began; the marker goes when the upgrade completes. A marker found at
// the next start means the upgrade could not complete: it is logged with the copy's place and
// the context is asked whether to start from that copy (TDBInitializationContext::StartFromBackup).
// The file is opened through GuardedDatabaseOpen (common/db/db_open_guard.h): a file that cannot
// be used (damaged, not checked, of another engine or program, a folder, not permitted) is an
// EDBIExceptionRefusedDatabase naming it and why, never a crash, and the file is kept. The open
// of an existing file lasts as long as the context that opened it (TDBInitializationContext::
// DatabaseOpen): its marker goes when the start-up holding the context ends, whichever way, and
// stays only when the process dies in it.
//
// A new file is built under a temporary name beside the final one and renamed into place only
// when it is complete, so a crash during creation never leaves a half-made file behind. Every
// upgrade step can be run again after a crash: schema changes are guarded by catalogue checks
// and data changes commit together with the step's version. An upgrade does not start when the
// backup copy failed.
#include "common/db/db_open_guard.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

class TFIBDatabaseShell;

class EDBIExceptionCreateDatabase : public std::runtime_error {
public:
    explicit EDBIExceptionCreateDatabase(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

class EDBIExceptionPatchDatabase : public std::runtime_error {
public:
    explicit EDBIExceptionPatchDatabase(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// The file cannot be used and was not opened; it is kept as it was. What the check or the engine
// found is in the error log already, so the message only names the file and why.
class EDBIExceptionRefusedDatabase : public EDBIExceptionPatchDatabase {
public:
    explicit EDBIExceptionRefusedDatabase(const EDBRefused& refused);
    const EDBRefused& Refused() const { return FRefused; }
    QString Path() const { return FRefused.Path(); }

private:
    EDBRefused FRefused;
};

// What creation and upgrade need from the rest of the program: user-visible texts, tile sizes,
// the old search-button settings, the full-text index and the connection managers. The defaults
// are the English texts and no old settings; the program passes its own.
class TDBInitializationContext {
public:
    virtual ~TDBInitializationContext() = default;

    virtual QString AllFavoritesText() const { return QStringLiteral("All Favorites"); } // [Strings] 14
    virtual QString TopLinksText() const { return QStringLiteral("Top Links"); }         // [Strings] 3
    virtual int DefaultTileWidth() const { return 27; }
    virtual int DefaultTileHeight() const { return 18; }
    // Value names under the settings key "buttons\" and the text of one of them ("" when missing).
    virtual QStringList OldSearchButtonNames() const { return {}; }
    virtual QString ReadOldSearchButtonValue(const QString& name) const { return {}; }
    // The administrator password the file is created and opened with (a setting; embedded
    // connections do not check it).
    virtual QString AdministratorPassword() const { return QStringLiteral("plumtwine"); }
    // Rebuilds the full-text index of the database with its progress window (a search index
    // controller made for the file and freed afterwards).
    virtual void RebuildSearchIndex(const QString& dbPath);
    // Refreshes the statistics of the database's indexes the same way.
    virtual void RefreshSearchStatistics(const QString& dbPath);
    // Gives the opened database's path to the connection managers.
    virtual void SetConnectionManagersPath(const QString& dbPath) {}
    // The last upgrade of the file did not complete (it failed or the program died in a step):
    // true to start from the copy of the file taken before that upgrade (backupPath; the
    // unfinished file is kept beside the database), false to try the upgrade again.
    virtual bool StartFromBackup(const QString& dbPath, const QString& backupPath) { return false; }

    // The open of an existing file: its marker ("<file>.opening") stays while the context holds it,
    // so that a crash anywhere in a start-up that goes on using the file after DBInitialization
    // makes the next start check the file. It ends with the context, or when the holder ends it.
    TDatabaseOpen DatabaseOpen;

    // Waits between connection attempts (tests shorten them).
    int OpenRetryWaitMs = 100;
    int CreateRetryWaitMs = 1000;
};

// One upgrade step: it runs when the stored version lies in [FromVersion, Version - 1].
struct TDBUpgradeRun;
struct TDBUpgradeStep {
    int FromVersion;
    int Version;
    void (*Run)(TDBUpgradeRun& run);
};
const std::vector<TDBUpgradeStep>& DBUpgradeSteps();

// Creates or opens and upgrades the file, then sets the connection managers' path. Returns true;
// a failure is logged ("uDBInitialization.DBInitialization") and raised.
bool DBInitialization(const QString& path, TDBInitializationContext& context);
// A new file with the current schema and seed rows; raises EDBIExceptionCreateDatabase.
void CreateDatabase(const QString& path, TDBInitializationContext& context);
// Connects, reads the version, backs up and upgrades when needed; raises EDBIExceptionPatchDatabase.
void CheckAndPatchDatabase(const QString& path, TDBInitializationContext& context);
// Where the backup of the file at path holding schema version is kept before an upgrade.
QString UpgradeBackupPath(const QString& path, int version);
// The marker of an upgrade under way, and the copy from before it that the marker names (empty
// without a marker).
QString UpgradeMarkerPath(const QString& path);
QString UnfinishedUpgradeBackup(const QString& path);

// The stored schema version of an open database (0 when missing or not a number).
int ReadDatabaseVersion(TFIBDatabaseShell& db);

// Test hook: called after each committed upgrade step with its version; throwing from it
// simulates a crash between steps.
void SetDBUpgradeStepHookForTests(std::function<void(int version)> hook);
