#include "common/db/db_open_guard.h"

#include "common/base/logger.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <ibase.h>

namespace {

QMutex gCheckerLock;
QString gCheckerProgram;

// Engine errors that mean the file itself is damaged (not locked, missing or unreadable).
bool IsDamageCode(int code) {
    switch (code) {
    case isc_bad_db_format:
    case isc_bug_check:
    case isc_db_corrupt:
    case isc_badpage:
    case isc_bad_checksum:
        return true;
    default:
        return false;
    }
}

} // namespace

EDBDamaged::EDBDamaged(const QString& path, const QString& reason)
    : EFBError(QStringLiteral("The database file \"%1\" is damaged and was not opened (%2); the file is "
                              "kept as it is")
                   .arg(path, reason)),
      FPath(path), FReason(reason) {}

QString DatabaseCheckerProgram() {
    QMutexLocker lock(&gCheckerLock);
    return gCheckerProgram.isEmpty() ? ProgramFolder() + QStringLiteral("QuarnDBCheck") : gCheckerProgram;
}

void SetDatabaseCheckerProgram(const QString& Program) {
    QMutexLocker lock(&gCheckerLock);
    gCheckerProgram = Program;
}

QString DatabaseOpenMarkerPath(const QString& Path) {
    return Path + QStringLiteral(".opening");
}

TDatabaseCheckResult ScanDatabaseFile(const QString& Path) {
    TDatabaseCheckResult result;
    if (!QFileInfo(Path).isFile()) {
        result.Reason = QStringLiteral("there is no file \"%1\"").arg(Path);
        return result;
    }
    TFBDatabase db;
    db.SetDatabaseName(Path);
    try {
        db.Connect();
    } catch (const EFBError& e) {
        result.Kind =
            IsDamageCode(e.GDSCode()) ? TDatabaseCheckResult::dcDamaged : TDatabaseCheckResult::dcNotChecked;
        result.Reason = e.Message();
        return result;
    }
    // From here on every failure is the file's: a read-only pass over rows cannot conflict with
    // anyone.
    try {
        TFBTransaction tr(&db, TFBTransactionKind::tkReadOnlyCommitted);
        tr.StartTransaction();
        QStringList tables;
        {
            TFBQuery q(&db, &tr);
            q.SetSQLText(QStringLiteral("select RDB$RELATION_NAME from RDB$RELATIONS where "
                                        "coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_SOURCE is null"));
            for (q.ExecQuery(); !q.Eof(); q.Next())
                tables << q.Field(0).AsString().trimmed();
        }
        for (const QString& table : tables) {
            QString quoted = table;
            quoted.replace(u'"', QStringLiteral("\"\""));
            TFBQuery q(&db, &tr);
            q.SetSQLText(QStringLiteral("select * from \"%1\"").arg(quoted));
            for (q.ExecQuery(); !q.Eof(); q.Next())
                for (int i = 0; i < q.FieldCount(); ++i) {
                    const TFBField& f = q.Field(i);
                    // Text is where a stored length decides how much is read; BLOB contents are
                    // read by the engine in bounded segments and are not read here.
                    if (f.SQLType() == SQL_VARYING || f.SQLType() == SQL_TEXT)
                        (void)f.AsBytes();
                }
        }
        tr.Commit();
        db.Disconnect();
        result.Kind = TDatabaseCheckResult::dcSound;
    } catch (const std::exception& e) {
        result.Kind = TDatabaseCheckResult::dcDamaged;
        result.Reason = QString::fromUtf8(e.what());
    }
    return result;
}

TDatabaseCheckResult CheckDatabaseInChild(const QString& Path, int TimeoutMs) {
    TDatabaseCheckResult result;
    const QString program = DatabaseCheckerProgram();
    if (!QFileInfo(program).isExecutable()) {
        result.Reason = QStringLiteral("the database checker \"%1\" is missing").arg(program);
        return result;
    }
    // The child finds the same engine set-up (configuration and lock folders) through the
    // environment.
    PrepareFirebirdEnvironment();
    QProcess child;
    child.setProgram(program);
    child.setArguments({Path});
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice()); // a crash report is no answer
    child.start();
    if (!child.waitForStarted(30000)) {
        result.Reason = QStringLiteral("the database checker could not be started: ") + child.errorString();
        return result;
    }
    if (!child.waitForFinished(TimeoutMs)) {
        child.kill();
        child.waitForFinished(10000);
        result.Reason = QStringLiteral("the database check did not end within %1 s").arg(TimeoutMs / 1000);
        return result;
    }
    // The verdict line counts when there is one; a checker that ended without one died reading
    // the file.
    const QString tag = QString::fromLatin1(DatabaseCheckerVerdictTag) + u' ';
    QString said;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(tag))
            said = line.trimmed().left(1000);
    if (!said.isEmpty()) {
        const QString word = said.mid(tag.size()).section(u' ', 0, 0);
        result.Reason = said.mid(tag.size()).section(u' ', 1, -1);
        if (word == QLatin1String("sound"))
            result.Kind = TDatabaseCheckResult::dcSound;
        else if (word == QLatin1String("damaged"))
            result.Kind = TDatabaseCheckResult::dcDamaged;
        return result;
    }
    result.Kind = TDatabaseCheckResult::dcDamaged;
    if (child.exitStatus() == QProcess::CrashExit)
        result.Reason = QStringLiteral("the engine crashed while reading the file");
    else
        result.Reason = QStringLiteral("the engine failed while reading the file (checker exit code %1)")
                            .arg(child.exitCode());
    return result;
}

void GuardedDatabaseOpen(const QString& Path, const QString& Source, const std::function<void()>& Open) {
    const QString marker = DatabaseOpenMarkerPath(Path);
    const bool unfinished = QFileInfo::exists(marker);
    if (unfinished)
        ErrorLog(
            Source,
            QStringLiteral("The last open of \"%1\" did not finish; the file is checked first").arg(Path));
    TDatabaseCheckResult check = CheckDatabaseInChild(Path);
    if (unfinished && check.Kind == TDatabaseCheckResult::dcNotChecked && QFileInfo(Path).isFile()) {
        // The last attach of this file ended the program and nothing says that it would not again.
        check.Kind = TDatabaseCheckResult::dcDamaged;
        check.Reason =
            QStringLiteral("its last open did not finish and it could not be checked: ") + check.Reason;
    }
    if (check.Kind == TDatabaseCheckResult::dcDamaged) {
        ErrorLog(Source, QStringLiteral("The database file \"%1\" is damaged: %2").arg(Path, check.Reason));
        throw EDBDamaged(Path, check.Reason);
    }
    if (check.Kind == TDatabaseCheckResult::dcNotChecked)
        ErrorLog(Source,
                 QStringLiteral("The database file \"%1\" was not checked: %2").arg(Path, check.Reason));
    {
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ErrorLog(Source, QStringLiteral("Cannot write the open marker \"%1\"").arg(marker));
        file.close();
    }
    try {
        Open();
    } catch (...) {
        QFile::remove(marker);
        throw;
    }
    QFile::remove(marker);
}
