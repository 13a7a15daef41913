#include "common/db/db_open_guard.h"

#include "common/base/logger.h"
#include "common/db/fb_plumbing.h"
#include "platform/file_utils.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ibase.h>
#include <iterator>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QMutex gCheckerLock;
QString gCheckerProgram;
QStringList gMarkersLeftOpen; // markers of this process's opens that the caller ends (gCheckerLock)

// What tells one state of a file from another: any write changes the size or the modification
// time, and any change at all (also one that sets the modification time back) the change time;
// a file put in the place of another is another file.
struct TFileState {
    qint64 Size = -1;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;
    quint64 Device = 0;
    quint64 Inode = 0;

    bool operator==(const TFileState& o) const {
        return Size == o.Size && ModifiedNs == o.ModifiedNs && ChangedNs == o.ChangedNs &&
               Device == o.Device && Inode == o.Inode;
    }
    bool operator!=(const TFileState& o) const { return !(*this == o); }
};

bool ReadFileState(const QString& path, TFileState& state) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    state.Size = st.st_size;
    state.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    state.Device = st.st_dev;
    state.Inode = st.st_ino;
    return true;
}

// Whether one of this process's file descriptors refers to the file.
bool OpenInThisProcess(const QString& path) {
    TFileState file;
    if (!ReadFileState(path, file))
        return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st {};
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && st.st_dev == file.Device &&
            st.st_ino == file.Inode)
            return true;
    }
    return false;
}

// The program that stamps a file: its version, and its own file, so that a program replaced by
// another build of the same version counts as another program as well.
QString StampingProgram() {
    TFileState program;
    ReadFileState(QStringLiteral("/proc/self/exe"), program);
    return QStringLiteral(QUARN_VERSION_STRING " %1 %2").arg(program.Size).arg(program.ModifiedNs);
}

QByteArray CloseStampText(const TFileState& file) {
    return QStringLiteral("clean close\nprogram %1\nsize %2\nmodified %3\nchanged %4\nfile %5 %6\n")
        .arg(StampingProgram())
        .arg(file.Size)
        .arg(file.ModifiedNs)
        .arg(file.ChangedNs)
        .arg(file.Device)
        .arg(file.Inode)
        .toUtf8();
}

// The private folders of checks beside the file at path: "." + its name + ".check-<process id>-"
// and a random part.
QString CheckFolderPrefix(const QString& path) {
    const QFileInfo info(path);
    return QStringLiteral(".") + info.fileName() + QStringLiteral(".check-");
}

// Folders of checks whose process is gone (it was killed during the check) are removed.
void RemoveLeftCheckFolders(const QString& path) {
    const QFileInfo info(path);
    QDir folder(info.absolutePath());
    const QString prefix = CheckFolderPrefix(path);
    for (const QString& name :
         folder.entryList({prefix + QStringLiteral("*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = pid_t(name.mid(prefix.size()).section(u'-', 0, 0).toLong(&ok));
        if (ok && pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
            continue; // a check under way
        QDir(folder.filePath(name)).removeRecursively();
    }
}

// Copies the file at from into a new file at to (private to the user); false with the reason. The
// kernel copies (sharing the blocks where the file system can), else it is copied in large reads.
bool CopyWholeFile(const QString& from, const QString& to, QString& error) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(in);
        return false;
    }
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false; // another file system, or an old kernel: copied here
                buffer.resize(1 << 20);
                continue;
            }
        } else {
            n = ::read(in, buffer.data(), buffer.size());
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t written = ::write(out, buffer.data() + done, size_t(n - done));
                if (written < 0 && errno != EINTR) {
                    n = -1;
                    break;
                }
                done += written < 0 ? 0 : written;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(in);
            return ::close(out) == 0 && n == 0;
        }
    }
}

// Copies the file at path for the check; false, with the reason, when no faithful copy could be
// taken. A copy during which the file changed is taken again.
bool TakeCopyForCheck(const QString& path, const QString& copy, QString& error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        TFileState before, after;
        if (!ReadFileState(path, before)) {
            error = QStringLiteral("there is no file \"%1\"").arg(path);
            return false;
        }
        QFile::remove(copy);
        QString why;
        if (!CopyWholeFile(path, copy, why)) {
            error = QStringLiteral("no copy of the file could be taken for the check: ") + why;
            return false;
        }
        if (!ReadFileState(path, after) || after != before)
            continue;
        if (QFileInfo(copy).size() != before.Size) {
            error = QStringLiteral("the copy of the file for the check is incomplete");
            return false;
        }
        return true;
    }
    error = QStringLiteral("the file kept changing while it was copied for the check");
    return false;
}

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

// The engine's validation runs in the attach of a file whose parameters ask for it, and its counts
// are the attachment's information afterwards: one item per kind of error. Warnings (pages a process
// left allocated but unused when it was killed, for one) are no damage and are not asked for.
//
// The services' repair action ("gfix -v -full") is not used: Firebird 3.0 hands its counts over as
// the failure of a service query, written by the service's own thread; in about one run in five
// that failure was the bare "Summary of validation errors" with no count after it (the same file
// validated again had its counts), and a damaged file passed the check.
struct TValidationCount {
    unsigned char Item;
    const char* What;
};
constexpr TValidationCount kValidationErrors[] = {
    {isc_info_record_errors, "record level errors"}, {isc_info_bpage_errors, "BLOB page errors"},
    {isc_info_dpage_errors, "data page errors"},     {isc_info_ipage_errors, "index page errors"},
    {isc_info_ppage_errors, "pointer page errors"},  {isc_info_tpage_errors, "transaction page errors"},
    {isc_info_page_errors, "database page errors"},  {fb_info_pip_errors, "inventory page errors"},
};

// Reads the counts of an attachment that ran the validation: the errors ("3 index page errors, 1
// data page errors"; none when the file is sound); false when the engine did not give every count.
bool ReadValidationErrors(Firebird::IAttachment* att, Firebird::ThrowStatusWrapper* st, QStringList& errors) {
    unsigned char items[std::size(kValidationErrors) + 1];
    for (size_t i = 0; i < std::size(kValidationErrors); ++i)
        items[i] = kValidationErrors[i].Item;
    items[std::size(kValidationErrors)] = isc_info_end;
    unsigned char out[512];
    att->getInfo(st, sizeof items, items, sizeof out, out);
    size_t counted = 0;
    for (const unsigned char* p = out; p + 3 <= out + sizeof out && *p != isc_info_end;) {
        const unsigned char item = *p++;
        const int length = int(isc_portable_integer(p, 2));
        p += 2;
        if (p + length > out + sizeof out)
            break;
        const ISC_INT64 number = isc_portable_integer(p, short(length));
        p += length;
        for (const TValidationCount& count : kValidationErrors)
            if (count.Item == item) {
                ++counted;
                if (number > 0)
                    errors << QStringLiteral("%1 %2").arg(number).arg(QLatin1String(count.What));
            }
    }
    return counted == std::size(kValidationErrors);
}

// Whether a failure of the engine means that the file is damaged: the damage codes, and a read
// that the file cannot satisfy (a file cut short).
bool IsDamageStatus(Firebird::IStatus* status) {
    const intptr_t* v = status->getErrors();
    if (v[0] != isc_arg_gds)
        return false;
    if (IsDamageCode(int(v[1])))
        return true;
    return v[1] == isc_io_error && v[2] == isc_arg_string &&
           std::strcmp(reinterpret_cast<const char*>(v[3]), "read") == 0;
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

QString DatabaseCloseStampPath(const QString& Path) {
    return Path + QStringLiteral(".closed");
}

bool RecordDatabaseCleanClose(const QString& Path, QString* Error) {
    const auto fail = [Error](const QString& why) {
        if (Error)
            *Error = why;
        return false;
    };
    TFileState file;
    if (!ReadFileState(Path, file))
        return fail(QStringLiteral("there is no file \"%1\"").arg(Path));
    // An attachment still open may write to the file after the stamp.
    if (OpenInThisProcess(Path))
        return fail(QStringLiteral("the file \"%1\" is still open").arg(Path));
    if (!WriteFileAtomically(DatabaseCloseStampPath(Path), CloseStampText(file), kOwnerOnly))
        return fail(QStringLiteral("the stamp \"%1\" cannot be written").arg(DatabaseCloseStampPath(Path)));
    return true;
}

bool DatabaseUnchangedSinceCleanClose(const QString& Path, QString* Why) {
    const auto differs = [Why](const QString& why) {
        if (Why)
            *Why = why;
        return false;
    };
    const std::optional<QByteArray> stamp = ReadWholeFile(DatabaseCloseStampPath(Path));
    if (!stamp)
        return differs(QStringLiteral("the program did not close it cleanly last time"));
    TFileState file;
    if (!ReadFileState(Path, file))
        return differs(QStringLiteral("there is no file"));
    const QList<QByteArray> stamped = stamp->split('\n');
    const QList<QByteArray> now = CloseStampText(file).split('\n');
    if (stamped.value(0) != now.value(0))
        return differs(QStringLiteral("its clean-close stamp cannot be read"));
    if (stamped.value(1) != now.value(1))
        return differs(QStringLiteral("another version of the program closed it"));
    if (stamped != now)
        return differs(QStringLiteral("it was changed after the program's clean close"));
    return true;
}

TDatabaseCheckResult ValidateDatabaseFile(const QString& Path) {
    using namespace Firebird;
    TDatabaseCheckResult result;
    if (!QFileInfo(Path).isFile()) {
        result.Reason = QStringLiteral("there is no file \"%1\"").arg(Path);
        return result;
    }
    IMaster* master = FbPlumbing::Master();
    IStatus* status = master->getStatus();
    ThrowStatusWrapper st(status);
    IXpbBuilder* dpb = nullptr;
    IAttachment* att = nullptr;
    try {
        dpb = FbPlumbing::Util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        // What "gfix -v -full" asks for: every page and index, and every record's fragments.
        dpb->insertInt(&st, isc_dpb_verify, isc_dpb_pages | isc_dpb_records);
        const QByteArray name = Path.toUtf8();
        att = FbPlumbing::Provider()->attachDatabase(&st, name.constData(), dpb->getBufferLength(&st),
                                                     dpb->getBuffer(&st));
        dpb->dispose();
        dpb = nullptr;
        QStringList errors;
        const bool counted = ReadValidationErrors(att, &st, errors);
        att->detach(&st);
        att = nullptr;
        if (!errors.isEmpty()) {
            result.Kind = TDatabaseCheckResult::dcDamaged;
            result.Reason = QStringLiteral("the engine's validation of its pages found ") +
                            errors.join(QStringLiteral(", "));
        } else if (counted) {
            result.Kind = TDatabaseCheckResult::dcSound;
        } else {
            result.Reason = QStringLiteral("the engine's validation did not report its findings");
        }
    } catch (const FbException& e) {
        IStatus* failure = e.getStatus();
        result.Kind =
            IsDamageStatus(failure) ? TDatabaseCheckResult::dcDamaged : TDatabaseCheckResult::dcNotChecked;
        result.Reason = FbPlumbing::StatusText(failure).simplified();
    }
    if (dpb)
        dpb->dispose();
    if (att) {
        status->init();
        CheckStatusWrapper quiet(status);
        att->detach(&quiet);
        if (quiet.getState() & IStatus::STATE_ERRORS)
            att->release();
    }
    status->dispose();
    return result;
}

TDatabaseCheckResult ScanDatabaseFile(const QString& Path) {
    // The engine's own validation first: damage that no read of the rows meets (an index page)
    // can still take the program down when a statement uses that index.
    TDatabaseCheckResult result = ValidateDatabaseFile(Path);
    if (result.Kind != TDatabaseCheckResult::dcSound)
        return result;
    result = {};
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
    // The engine writes to the file it attaches (its header at least): the child checks a copy,
    // in a folder of this check's own beside the file (the same disk, where a copy may share the
    // file's blocks), which goes with the check.
    RemoveLeftCheckFolders(Path);
    QTemporaryDir folder(QFileInfo(Path).absolutePath() + u'/' + CheckFolderPrefix(Path) +
                         QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
    if (!folder.isValid()) {
        result.Reason =
            QStringLiteral("no folder for the check could be made beside the file: ") + folder.errorString();
        return result;
    }
    const QString copy = folder.filePath(QFileInfo(Path).fileName());
    if (!TakeCopyForCheck(Path, copy, result.Reason))
        return result;
    // The child finds the same engine set-up (configuration and lock folders) through the
    // environment.
    PrepareFirebirdEnvironment();
    QProcess child;
    child.setProgram(program);
    child.setArguments({copy});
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
        // The engine names the file it attached: the copy, which is gone when the reason is read.
        result.Reason = said.mid(tag.size()).section(u' ', 1, -1).replace(copy, Path);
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

namespace {

// Runs Open after writing the open marker, which is removed afterwards unless the caller ends it.
void OpenMarked(const QString& Path, const QString& Source, const std::function<void()>& Open,
                TOpenMarkerEnd MarkerEnd) {
    const QString marker = DatabaseOpenMarkerPath(Path);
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
    if (MarkerEnd == TOpenMarkerEnd::omAfterOpen) {
        QFile::remove(marker);
        return;
    }
    QMutexLocker lock(&gCheckerLock);
    gMarkersLeftOpen << marker;
}

} // namespace

void EndDatabaseOpen(const QString& Path) {
    const QString marker = DatabaseOpenMarkerPath(Path);
    QMutexLocker lock(&gCheckerLock);
    if (gMarkersLeftOpen.removeAll(marker) > 0)
        QFile::remove(marker);
}

void GuardedDatabaseOpen(const QString& Path, const QString& Source, const std::function<void()>& Open,
                         TOpenMarkerEnd MarkerEnd) {
    const bool unfinished = QFileInfo::exists(DatabaseOpenMarkerPath(Path));
    if (unfinished)
        ErrorLog(
            Source,
            QStringLiteral("The last open of \"%1\" did not finish; the file is checked first").arg(Path));
    QString changed = QStringLiteral("its last open did not finish");
    bool unchanged = !unfinished && DatabaseUnchangedSinceCleanClose(Path, &changed);
    // From here on the file is this program's: only its next clean close stamps it again.
    const QString stamp = DatabaseCloseStampPath(Path);
    if (QFileInfo::exists(stamp) && !QFile::remove(stamp)) {
        ErrorLog(Source, QStringLiteral("Cannot remove the clean-close stamp \"%1\"").arg(stamp));
        unchanged = false;
        changed = QStringLiteral("its clean-close stamp cannot be removed");
    }
    if (unchanged) {
        DebugLog(Source, QStringLiteral("GuardedDatabaseOpen"),
                 QStringLiteral("\"%1\" is not checked: it is unchanged since the program's clean close")
                     .arg(Path));
        OpenMarked(Path, Source, Open, MarkerEnd);
        return;
    }
    DebugLog(Source, QStringLiteral("GuardedDatabaseOpen"),
             QStringLiteral("\"%1\" is checked: %2").arg(Path, changed));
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
    OpenMarked(Path, Source, Open, MarkerEnd);
}
