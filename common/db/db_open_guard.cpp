#include "common/db/db_open_guard.h"

#include "common/base/logger.h"
#include "common/db/fb_plumbing.h"
#include "platform/file_utils.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <ibase.h>
#include <iterator>
#include <optional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

QMutex gCheckerLock;
QString gCheckerProgram;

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
            const int failure = errno;
            if (n < 0)
                error = QString::fromLocal8Bit(std::strerror(failure));
            ::close(in);
            const bool closed = ::close(out) == 0;
            if (n < 0)
                errno = failure; // the caller tells a full disk from other failures
            else if (!closed)
                error = QString::fromLocal8Bit(std::strerror(errno));
            return closed && n == 0;
        }
    }
}

// Copies the file at path for the check; false, with the reason, when no faithful copy could be
// taken (noRoom: the disk or the user's quota is full). A copy during which the file changed is
// taken again.
bool TakeCopyForCheck(const QString& path, const QString& copy, QString& error, bool& noRoom) {
    noRoom = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        TFileState before, after;
        if (!ReadFileState(path, before)) {
            error = QStringLiteral("there is no file \"%1\"").arg(path);
            return false;
        }
        QFile::remove(copy);
        QString why;
        errno = 0;
        if (!CopyWholeFile(path, copy, why)) {
            noRoom = errno == ENOSPC || errno == EDQUOT;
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

// Engine errors that are this machine's, not the file's: a lock held by a live process or the
// lock manager's own trouble, the login, the system's resources, the engine not being there.
bool IsMachineCode(intptr_t code) {
    switch (code) {
    case isc_lock_conflict:
    case isc_lock_timeout:
    case isc_deadlock:
    case isc_lockmanerr:
    case isc_lock_dir_access:
    case isc_sys_request:
    case isc_virmemexh:
    case isc_unavailable:
    case isc_network_error:
    case isc_login:
    case isc_no_priv:
        return true;
    default:
        return false;
    }
}

} // namespace

TDatabaseCheckResult ClassifyEngineFailure(const intptr_t* Status, const QString& Text) {
    TDatabaseCheckResult result;
    result.Reason = Text;
    bool damage = false, machine = false, noRoom = false, bound = false, wrongOds = false;
    QList<intptr_t> odsNumbers;
    bool inOds = false;
    for (const intptr_t* v = Status; v && *v != isc_arg_end;) {
        const intptr_t kind = *v++;
        const intptr_t value = *v++;
        switch (kind) {
        case isc_arg_gds:
            inOds = value == isc_wrong_ods;
            if (IsDamageCode(int(value)))
                damage = true;
            else if (value == isc_wrong_ods)
                wrongOds = true;
            else if (IsMachineCode(value))
                machine = true;
            break;
        case isc_arg_number:
            if (inOds)
                odsNumbers << value;
            break;
        case isc_arg_unix:
            // The system's reason for an I/O error: a full disk or a refusal is the machine's; a
            // file that reached the check's size bound is the file's (the engine could not finish
            // reading it without writing that far).
            if (value == ENOSPC || value == EDQUOT)
                noRoom = true;
            else if (value == EFBIG)
                bound = true;
            else if (value == EACCES || value == EPERM || value == EROFS || value == ENOENT ||
                     value == EMFILE || value == ENFILE || value == ENOMEM)
                machine = true;
            break;
        case isc_arg_cstring:
            ++v; // a length, then the text
            break;
        case isc_arg_warning:
            // Warnings follow the errors; they change nothing.
            inOds = false;
            for (; *v != isc_arg_end; ++v) {
            }
            break;
        default:
            break;
        }
    }
    if (damage || bound) {
        result.Kind = TDatabaseCheckResult::dcDamaged;
        if (bound && !damage)
            result.Reason =
                QStringLiteral("the check was stopped: the file grew past its bound while the engine "
                               "read it (") +
                Text + u')';
    } else if (wrongOds) {
        result.Kind = TDatabaseCheckResult::dcUnsupported;
        // The structure found (major, minor), then the one this engine reads.
        result.Newer = odsNumbers.size() >= 3 && (odsNumbers[0] & 0x7FFF) > (odsNumbers[2] & 0x7FFF);
    } else if (noRoom) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Why = TNotCheckedWhy::ncNoRoom;
    } else if (machine) {
        // The codes after a machine's reason say what the engine was doing when it met it.
        result.Kind = TDatabaseCheckResult::dcNotChecked;
    } else {
        result.Kind = TDatabaseCheckResult::dcDamaged;
    }
    return result;
}

namespace {} // namespace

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

namespace {

// The page size that the header of a file of the engine's own on-disk structure names must fit its
// pages: every page the engine wrote carries its own number. A header whose page size is another
// than the file's made the engine wait without end in its attach. Empty when the layout fits (or
// the structure is not the engine's: the engine says so); the reason otherwise.
QString PageLayoutProblem(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // the engine says why
    const QByteArray header = file.read(64);
    if (header.size() < 64)
        return QStringLiteral("the file is too short for a database header");
    const auto u16 = [](const QByteArray& bytes, int at) {
        return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8;
    };
    const auto u32 = [](const QByteArray& bytes, int at) {
        return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8 |
               quint32(uchar(bytes[at + 2])) << 16 | quint32(uchar(bytes[at + 3])) << 24;
    };
    constexpr int kHeaderPage = 1;
    constexpr int kOwnStructure = 0x8000 | 12;
    if (header[0] != char(kHeaderPage) || u16(header, 18) != kOwnStructure)
        return QString();
    const int pageSize = u16(header, 16);
    if (pageSize < 1024 || pageSize > 32768 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("its header names a page size of %1 bytes, which no database has")
            .arg(pageSize);
    for (int page = 1; page < 16; ++page) {
        if (!file.seek(qint64(page) * pageSize))
            break;
        const QByteArray head = file.read(16);
        if (head.size() < 16)
            break;
        if (head[0] != 0 && u32(head, 12) != quint32(page))
            return QStringLiteral("the page size of %1 bytes that its header names does not fit its pages")
                .arg(pageSize);
    }
    return QString();
}

} // namespace

TDatabaseCheckResult ValidateDatabaseFile(const QString& Path) {
    using namespace Firebird;
    TDatabaseCheckResult result;
    if (!QFileInfo(Path).isFile()) {
        result.Reason = QStringLiteral("there is no file \"%1\"").arg(Path);
        return result;
    }
    result.Reason = PageLayoutProblem(Path);
    if (!result.Reason.isEmpty()) {
        result.Kind = TDatabaseCheckResult::dcDamaged;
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
        // Any failure of the verifying attach that is not the machine's is the file's, wherever the
        // engine put its codes (a consistency check's code often comes second).
        result = ClassifyEngineFailure(failure->getErrors(), FbPlumbing::StatusText(failure).simplified());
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

TDatabaseCheckResult ScanDatabaseFile(const QString& Path, const QStringList& Tables) {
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
        // The validation attached this file a moment ago: a failure now is the file's unless the
        // engine says it is the machine's.
        const intptr_t status[] = {isc_arg_gds, intptr_t(e.GDSCode()), isc_arg_end};
        return ClassifyEngineFailure(status, e.Message());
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
        // Damage goes first: a damaged file of another program is damaged.
        QStringList missing;
        for (const QString& table : Tables)
            if (!tables.contains(table))
                missing << table;
        tr.Commit();
        db.Disconnect();
        if (!missing.isEmpty()) {
            result.Kind = TDatabaseCheckResult::dcForeign;
            result.Reason = QStringLiteral("it holds no table %1").arg(missing.join(QStringLiteral(", ")));
            return result;
        }
        result.Kind = TDatabaseCheckResult::dcSound;
    } catch (const std::exception& e) {
        result.Kind = TDatabaseCheckResult::dcDamaged;
        result.Reason = QString::fromUtf8(e.what());
    }
    return result;
}

namespace {

std::optional<TDatabaseCheckBounds> gBoundsForTests;

} // namespace

TDatabaseCheckBounds DatabaseCheckBounds(qint64 FileSize) {
    {
        QMutexLocker lock(&gCheckerLock);
        if (gBoundsForTests)
            return *gBoundsForTests;
    }
    constexpr qint64 MB = 1024 * 1024;
    TDatabaseCheckBounds bounds;
    // The copy, the pages the engine adds to it (a sound file gains a few) and the engine's lock
    // and log files.
    bounds.FileBytes = 2 * std::max<qint64>(FileSize, 0) + 64 * MB;
    // A sound file of 200 MB takes about a second; a sanitized build on a busy machine ten times
    // that.
    bounds.CpuSeconds = int(20 + std::max<qint64>(FileSize, 0) / (4 * MB));
    bounds.WallSeconds = 2 * bounds.CpuSeconds + 20;
    return bounds;
}

void SetDatabaseCheckBoundsForTests(std::optional<TDatabaseCheckBounds> Bounds) {
    QMutexLocker lock(&gCheckerLock);
    gBoundsForTests = Bounds;
}

TDatabaseCheckResult CheckDatabaseInChild(const QString& Path, const QStringList& Tables) {
    TDatabaseCheckResult result;
    const auto notChecked = [&result](TNotCheckedWhy why, const QString& reason) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Why = why;
        result.Reason = reason;
        return result;
    };
    const QString program = DatabaseCheckerProgram();
    if (!QFileInfo(program).isExecutable())
        return notChecked(TNotCheckedWhy::ncChecker,
                          QStringLiteral("the database checker \"%1\" is missing").arg(program));
    const qint64 size = QFileInfo(Path).size();
    const TDatabaseCheckBounds bounds = DatabaseCheckBounds(size);
    QElapsedTimer clock;
    clock.start();
    // The engine writes to the file it attaches (its header at least): the child checks a copy,
    // in a folder of this check's own beside the file (the same disk, where a copy may share the
    // file's blocks), which goes with the check.
    RemoveLeftCheckFolders(Path);
    QTemporaryDir folder(QFileInfo(Path).absolutePath() + u'/' + CheckFolderPrefix(Path) +
                         QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
    const qint64 roomNeeded = bounds.FileBytes - size;
    if (!folder.isValid()) {
        struct statvfs disk {};
        const bool full =
            ::statvfs(QFile::encodeName(QFileInfo(Path).absolutePath()).constData(), &disk) == 0 &&
            qint64(disk.f_bavail) * qint64(disk.f_frsize) < roomNeeded;
        notChecked(full ? TNotCheckedWhy::ncNoRoom : TNotCheckedWhy::ncOther,
                   QStringLiteral("no folder for the check could be made beside the file: ") +
                       folder.errorString());
        result.RoomNeeded = roomNeeded;
        return result;
    }
    const QString copy = folder.filePath(QFileInfo(Path).fileName());
    bool noRoom = false;
    if (!TakeCopyForCheck(Path, copy, result.Reason, noRoom)) {
        QFile::remove(copy); // a part copy takes the room that is missing
        result.Why = noRoom ? TNotCheckedWhy::ncNoRoom : TNotCheckedWhy::ncOther;
        result.RoomNeeded = roomNeeded;
        return result;
    }
    // The child finds the same engine set-up (configuration and lock folders) through the
    // environment.
    PrepareFirebirdEnvironment();
    QProcess child;
    child.setProgram(program);
    child.setArguments(QStringList{copy} + Tables);
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice()); // a crash report is no answer
    // The checker's bounds: what it may write (a write past the bound fails instead of ending the
    // process, so the engine reports it), its processor time, and its life, which ends with this
    // process's (a manager killed during the check takes its checker with it). The checker sets
    // them first thing from its environment; the processor and file bounds are also set on the
    // started process from here. (A modifier run between fork and exec would set them as well, but
    // makes the start a full fork of this process, which cost a large process up to half a
    // second.)
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUARN_CHECK_PARENT"), QString::number(::getpid()));
    environment.insert(QStringLiteral("QUARN_CHECK_FILE_BYTES"), QString::number(bounds.FileBytes));
    environment.insert(QStringLiteral("QUARN_CHECK_CPU_SECONDS"), QString::number(bounds.CpuSeconds));
    child.setProcessEnvironment(environment);
    child.start();
    if (!child.waitForStarted(30000))
        return notChecked(TNotCheckedWhy::ncChecker,
                          QStringLiteral("the database checker could not be started: ") +
                              child.errorString());
    const pid_t checker = pid_t(child.processId());
    const rlimit files{rlim_t(bounds.FileBytes), rlim_t(bounds.FileBytes)};
    const rlimit cpu{rlim_t(bounds.CpuSeconds), rlim_t(bounds.CpuSeconds) + 5};
    ::prlimit(checker, RLIMIT_FSIZE, &files, nullptr);
    ::prlimit(checker, RLIMIT_CPU, &cpu, nullptr);
    const qint64 left = std::max<qint64>(1000, qint64(bounds.WallSeconds) * 1000 - clock.elapsed());
    if (!child.waitForFinished(int(std::min<qint64>(left, INT_MAX)))) {
        child.kill();
        child.waitForFinished(10000);
        result.Kind = TDatabaseCheckResult::dcDamaged;
        result.Reason =
            QStringLiteral("the check was stopped: the engine did not finish reading the file within "
                           "%1 s")
                .arg(bounds.WallSeconds);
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
        if (word == QLatin1String("sound")) {
            result.Kind = TDatabaseCheckResult::dcSound;
        } else if (word == QLatin1String("unchecked") || word == QLatin1String("noroom")) {
            result.Kind = TDatabaseCheckResult::dcNotChecked;
            if (word == QLatin1String("noroom")) {
                result.Why = TNotCheckedWhy::ncNoRoom;
                result.RoomNeeded = roomNeeded;
            }
        } else if (word == QLatin1String("foreign")) {
            result.Kind = TDatabaseCheckResult::dcForeign;
        } else if (word == QLatin1String("newer") || word == QLatin1String("older")) {
            result.Kind = TDatabaseCheckResult::dcUnsupported;
            result.Newer = word == QLatin1String("newer");
        } else {
            result.Kind = TDatabaseCheckResult::dcDamaged; // "damaged", and any word not known here
        }
        return result;
    }
    result.Kind = TDatabaseCheckResult::dcDamaged;
    if (child.exitStatus() == QProcess::CrashExit)
        result.Reason =
            QStringLiteral("the engine crashed while reading the file, or the check was stopped by "
                           "its bounds");
    else
        result.Reason = QStringLiteral("the engine failed while reading the file (checker exit code %1)")
                            .arg(child.exitCode());
    return result;
}

namespace {

// What happened to the file, for the exception's message.
QString RefusalSummary(TDatabaseRefusal refusal) {
    switch (refusal) {
    case TDatabaseRefusal::drDamaged:
        return QStringLiteral("is damaged and was not opened");
    case TDatabaseRefusal::drNotChecked:
        return QStringLiteral("could not be checked and was not opened");
    case TDatabaseRefusal::drNewerEngine:
        return QStringLiteral("was written by a newer version of the database engine and was not opened");
    case TDatabaseRefusal::drOtherEngine:
        return QStringLiteral("was written by another version of the database engine and was not opened");
    case TDatabaseRefusal::drNotFavorites:
        return QStringLiteral("is not a favorites database and was not opened");
    case TDatabaseRefusal::drFolder:
        return QStringLiteral("is a folder, not a database");
    case TDatabaseRefusal::drNoPermission:
        return QStringLiteral("may not be read and written, and was not opened");
    }
    return QStringLiteral("was not opened");
}

} // namespace

EDBRefused::EDBRefused(TDatabaseRefusal refusal, const QString& path, const QString& reason)
    : EFBError(QStringLiteral("The database file \"%1\" %2 (%3); the file is kept as it is")
                   .arg(path, RefusalSummary(refusal), reason)),
      FRefusal(refusal), FPath(path), FReason(reason) {}

void TDatabaseOpen::End() {
    if (FMarker.isEmpty())
        return;
    QFile::remove(FMarker);
    FMarker.clear();
}

namespace {

// Writes the open marker and runs Open; the marker lives as long as the returned open.
TDatabaseOpen OpenMarked(const QString& Path, const QString& Source, const std::function<void()>& Open) {
    const QString marker = DatabaseOpenMarkerPath(Path);
    {
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ErrorLog(Source, QStringLiteral("Cannot write the open marker \"%1\"").arg(marker));
        file.close();
    }
    TDatabaseOpen open(marker);
    Open(); // what it raises passes on, and the open ends with it
    return open;
}

// A file that cannot be used whatever it holds: a folder in its place, or one that this user may
// not read or write. Opening it for writing changes nothing in it.
void RefuseUnusableFile(const QString& Path, const QString& Source) {
    const auto refuse = [&](TDatabaseRefusal refusal, const QString& reason) {
        ErrorLog(Source, QStringLiteral("The database file \"%1\" cannot be used: %2").arg(Path, reason));
        throw EDBRefused(refusal, Path, reason);
    };
    struct stat st {};
    const QByteArray name = QFile::encodeName(Path);
    if (::stat(name.constData(), &st) != 0)
        return; // gone: the open says so
    if (S_ISDIR(st.st_mode))
        refuse(TDatabaseRefusal::drFolder, QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode))
        refuse(TDatabaseRefusal::drNotFavorites, QStringLiteral("it is not a regular file"));
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        refuse(TDatabaseRefusal::drNoPermission,
               QStringLiteral("it cannot be opened for reading and writing: ") +
                   QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
}

} // namespace

TDatabaseOpen GuardedDatabaseOpen(const QString& Path, const QString& Source,
                                  const std::function<void()>& Open, const QStringList& Tables) {
    RefuseUnusableFile(Path, Source);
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
        return OpenMarked(Path, Source, Open);
    }
    DebugLog(Source, QStringLiteral("GuardedDatabaseOpen"),
             QStringLiteral("\"%1\" is checked: %2").arg(Path, changed));
    const TDatabaseCheckResult check = CheckDatabaseInChild(Path, Tables);
    // Only a check that found the file sound opens it: one that could not run, or did not finish,
    // leaves it as it is.
    switch (check.Kind) {
    case TDatabaseCheckResult::dcSound:
        return OpenMarked(Path, Source, Open);
    case TDatabaseCheckResult::dcDamaged:
        ErrorLog(Source, QStringLiteral("The database file \"%1\" is damaged: %2").arg(Path, check.Reason));
        throw EDBDamaged(Path, check.Reason);
    case TDatabaseCheckResult::dcUnsupported:
        ErrorLog(Source,
                 QStringLiteral("The database file \"%1\" was written by %2 version of the database engine: "
                                "%3")
                     .arg(Path, check.Newer ? QStringLiteral("a newer") : QStringLiteral("another"),
                          check.Reason));
        throw EDBRefused(check.Newer ? TDatabaseRefusal::drNewerEngine : TDatabaseRefusal::drOtherEngine,
                         Path, check.Reason);
    case TDatabaseCheckResult::dcForeign:
        ErrorLog(Source,
                 QStringLiteral("The database file \"%1\" is another program's: %2").arg(Path, check.Reason));
        throw EDBRefused(TDatabaseRefusal::drNotFavorites, Path, check.Reason);
    case TDatabaseCheckResult::dcNotChecked:
        break;
    }
    ErrorLog(Source, QStringLiteral("The database file \"%1\" was not checked, so it was not opened: %2")
                         .arg(Path, check.Reason));
    EDBRefused refused(TDatabaseRefusal::drNotChecked, Path, check.Reason);
    refused.NotCheckedWhy = check.Why;
    refused.RoomNeeded = check.RoomNeeded;
    throw refused;
}
