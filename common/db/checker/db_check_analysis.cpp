#include "common/db/checker/db_check_analysis.h"

#include "common/db/db_firebird.h"
#include "common/db/fb_plumbing.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <ibase.h>
#include <iterator>
#include <new>
#include <sys/resource.h>

namespace {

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
// In the same request: whether the file is marked read-only (what "gfix -mode read_only" sets).
bool ReadValidationErrors(Firebird::IAttachment* att, Firebird::ThrowStatusWrapper* st, QStringList& errors,
                          bool& readOnly) {
    unsigned char items[std::size(kValidationErrors) + 2];
    for (size_t i = 0; i < std::size(kValidationErrors); ++i)
        items[i] = kValidationErrors[i].Item;
    items[std::size(kValidationErrors)] = isc_info_db_read_only;
    items[std::size(kValidationErrors) + 1] = isc_info_end;
    readOnly = false;
    unsigned char out[512];
    att->getInfo(st, sizeof items, items, sizeof out, out);
    size_t counted = 0;
    for (const unsigned char* p = out; p + 3 <= out + sizeof out && *p != isc_info_end;) {
        const unsigned char item = *p++;
        const int length = int(isc_portable_integer(p, 2));
        p += 2;
        if (p + length > out + sizeof out)
            break;
        const ISC_INT64 number = length > 0 && length <= 8 ? isc_portable_integer(p, short(length)) : 0;
        p += length;
        if (item == isc_info_db_read_only)
            readOnly = number != 0;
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
    case isc_unavailable:
    case isc_network_error:
    case isc_login:
    case isc_no_priv:
        return true;
    default:
        return false;
    }
}

// Engine errors that only say which operation met the reason that follows them (a system error
// number, or another code): no reason of their own.
bool IsOperationCode(intptr_t code) {
    switch (code) {
    case isc_io_error:
    case isc_io_create_err:
    case isc_io_open_err:
    case isc_io_close_err:
    case isc_io_read_err:
    case isc_io_write_err:
    case isc_io_access_err:
    case isc_obj_in_use:
        return true;
    default:
        return false;
    }
}

// Engine errors that say the engine could not get memory (from the system, for sorting, for its
// page cache).
bool IsMemoryCode(intptr_t code) {
    return code == isc_virmemexh || code == isc_sort_mem_err || code == isc_cache_too_small;
}

} // namespace

bool IsShortage(TNotCheckedWhy Why) {
    return Why == TNotCheckedWhy::ncNoMemory || Why == TNotCheckedWhy::ncNoThreads ||
           Why == TNotCheckedWhy::ncNoFiles;
}

namespace {
struct TVerdictWord {
    const char* Word;
    TDatabaseCheckResult::TKind Kind;
    TNotCheckedWhy Why;
    bool Newer;
};
// "unchecked" stands for any other reason the check could not run.
constexpr TVerdictWord VerdictWords[] = {
    {"sound", TDatabaseCheckResult::dcSound, TNotCheckedWhy::ncOther, false},
    {"damaged", TDatabaseCheckResult::dcDamaged, TNotCheckedWhy::ncOther, false},
    {"newer", TDatabaseCheckResult::dcUnsupported, TNotCheckedWhy::ncOther, true},
    {"older", TDatabaseCheckResult::dcUnsupported, TNotCheckedWhy::ncOther, false},
    {"foreign", TDatabaseCheckResult::dcForeign, TNotCheckedWhy::ncOther, false},
    {"shutdown", TDatabaseCheckResult::dcShutDown, TNotCheckedWhy::ncOther, false},
    {"readonly", TDatabaseCheckResult::dcReadOnly, TNotCheckedWhy::ncOther, false},
    {"noroom", TDatabaseCheckResult::dcNotChecked, TNotCheckedWhy::ncNoRoom, false},
    {"nomemory", TDatabaseCheckResult::dcNotChecked, TNotCheckedWhy::ncNoMemory, false},
    {"nothreads", TDatabaseCheckResult::dcNotChecked, TNotCheckedWhy::ncNoThreads, false},
    {"nofiles", TDatabaseCheckResult::dcNotChecked, TNotCheckedWhy::ncNoFiles, false},
    {"ended", TDatabaseCheckResult::dcNotChecked, TNotCheckedWhy::ncEnded, false},
    {"unchecked", TDatabaseCheckResult::dcNotChecked, TNotCheckedWhy::ncOther, false},
};
} // namespace

const char* CheckVerdictWord(const TDatabaseCheckResult& Result) {
    // A hung check is told by the program that started it, a backup lock from the header before
    // any check: the checker itself says of them only that the file was not checked.
    TDatabaseCheckResult::TKind kind = Result.Kind;
    if (kind == TDatabaseCheckResult::dcHung || kind == TDatabaseCheckResult::dcBackupLock)
        kind = TDatabaseCheckResult::dcNotChecked;
    for (const TVerdictWord& v : VerdictWords) {
        if (v.Kind != kind)
            continue;
        if ((kind == TDatabaseCheckResult::dcUnsupported && v.Newer != Result.Newer) ||
            (kind == TDatabaseCheckResult::dcNotChecked && v.Why != Result.Why &&
             v.Why != TNotCheckedWhy::ncOther))
            continue;
        return v.Word;
    }
    return "unchecked";
}

bool CheckResultOfVerdictWord(const QString& Word, TDatabaseCheckResult& Result) {
    for (const TVerdictWord& v : VerdictWords)
        if (Word == QLatin1String(v.Word)) {
            Result.Kind = v.Kind;
            Result.Why = v.Why;
            Result.Newer = v.Newer;
            return true;
        }
    return false;
}

TDatabaseCheckResult ClassifyEngineFailure(const intptr_t* Status, const QString& Text) {
    TDatabaseCheckResult result;
    result.Reason = Text;
    // The reasons found: the file's (a damage code, a write past the size bound, any code not
    // known here), the machine's (its codes and system errors, its shortages), the engine's
    // connection shut down from outside, and the states a tool leaves.
    bool damage = false, unknown = false, machine = false, noRoom = false, bound = false, wrongOds = false,
         shutDown = false, noMemory = false, noThreads = false, noFiles = false, ended = false;
    QList<intptr_t> odsNumbers;
    bool inOds = false;
    intptr_t code = 0; // the engine's code that the arguments after it belong to
    for (const intptr_t* v = Status; v && *v != isc_arg_end;) {
        const intptr_t kind = *v++;
        const intptr_t value = *v++;
        switch (kind) {
        case isc_arg_gds:
            code = value;
            inOds = value == isc_wrong_ods;
            if (IsDamageCode(int(value)))
                damage = true;
            else if (value == isc_wrong_ods)
                wrongOds = true;
            else if (value == isc_shutdown)
                shutDown = true;
            else if (IsMemoryCode(value))
                noMemory = true;
            else if (value == isc_no_threads)
                noThreads = true;
            else if (value == isc_att_shutdown)
                ended = true; // the engine shut its connection down: its shutdown was asked for
            else if (IsMachineCode(value))
                machine = true;
            else if (!IsOperationCode(value))
                unknown = true;
            break;
        case isc_arg_number:
            if (inOds)
                odsNumbers << value;
            break;
        case isc_arg_unix:
            // The system's reason for an I/O error or a failed directive: a full disk, a refusal
            // or a shortage is the machine's; a file that reached the check's size bound is the
            // file's (the engine could not finish reading it without writing that far), and so is
            // any other (a read error of the disk where the file lies). A directive refused "for
            // now" is a thread the system would not start (its limit on threads and processes, or
            // the memory for a thread's stack).
            if (value == ENOSPC || value == EDQUOT)
                noRoom = true;
            else if (value == EFBIG)
                bound = true;
            else if (value == ENOMEM)
                noMemory = true;
            else if (value == EAGAIN && code == isc_sys_request)
                noThreads = true;
            else if (value == EMFILE || value == ENFILE)
                noFiles = true;
            else if (value == EACCES || value == EPERM || value == EROFS || value == ENOENT)
                machine = true;
            else
                unknown = true;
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
    if (noMemory || noThreads || noFiles) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Why = noMemory    ? TNotCheckedWhy::ncNoMemory
                     : noThreads ? TNotCheckedWhy::ncNoThreads
                                 : TNotCheckedWhy::ncNoFiles;
    } else if (ended) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Why = TNotCheckedWhy::ncEnded;
    } else if (damage || bound) {
        result.Kind = TDatabaseCheckResult::dcDamaged;
        if (bound && !damage)
            result.Reason =
                QStringLiteral("the check was stopped: the file grew past its bound while the engine "
                               "read it (") +
                Text + u')';
    } else if (wrongOds) {
        result.Kind = TDatabaseCheckResult::dcUnsupported;
        // The structure found (major, minor), then the one this engine reads: a raised minor
        // version of the same major one is newer as well.
        if (odsNumbers.size() >= 4) {
            const intptr_t found = odsNumbers[0] & 0x7FFF, reads = odsNumbers[2] & 0x7FFF;
            result.Newer = found > reads || (found == reads && odsNumbers[1] > odsNumbers[3]);
        } else {
            result.Newer = odsNumbers.size() >= 3 && (odsNumbers[0] & 0x7FFF) > (odsNumbers[2] & 0x7FFF);
        }
    } else if (shutDown) {
        // The engine tells the state of the file before it reads any of its pages.
        result.Kind = TDatabaseCheckResult::dcShutDown;
    } else if (unknown || (!noRoom && !machine)) {
        // A reason that is not the machine's, or none at all.
        result.Kind = TDatabaseCheckResult::dcDamaged;
    } else {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        if (noRoom)
            result.Why = TNotCheckedWhy::ncNoRoom;
    }
    return result;
}

TAddressSpaceUse ReadAddressSpaceUse() {
    TAddressSpaceUse use;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        use.Limit = qint64(limit.rlim_cur);
    // "VmPeak:   123456 kB" in the process's status.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmPeak:"))
                use.Peak = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return use;
}

bool AddressSpaceNearlyUsedUp(const TAddressSpaceUse& Use) {
    // One more mapping of the engine: a thread's stack (8 MB), its library, its page cache.
    constexpr qint64 kOneMoreMapping = 64 * 1024 * 1024;
    return Use.Limit > 0 && Use.Peak > 0 && Use.Peak + kOneMoreMapping >= Use.Limit;
}

TDatabaseCheckResult WithAddressSpaceShortage(const TDatabaseCheckResult& Failure,
                                              const TAddressSpaceUse& Use) {
    // What the engine's failure said of the file, or that the machine refused it something.
    const bool taken =
        Failure.Kind == TDatabaseCheckResult::dcDamaged ||
        (Failure.Kind == TDatabaseCheckResult::dcNotChecked &&
         (Failure.Why == TNotCheckedWhy::ncOther || Failure.Why == TNotCheckedWhy::ncNoThreads ||
          Failure.Why == TNotCheckedWhy::ncNoFiles));
    if (!taken || !AddressSpaceNearlyUsedUp(Use))
        return Failure;
    TDatabaseCheckResult result;
    result.Kind = TDatabaseCheckResult::dcNotChecked;
    result.Why = TNotCheckedWhy::ncNoMemory;
    result.Reason = QStringLiteral("the checker's address space was nearly used up (%1 MB of its limit of %2 "
                                   "MB) when the engine failed: %3")
                        .arg(Use.Peak / (1024 * 1024))
                        .arg(Use.Limit / (1024 * 1024))
                        .arg(Failure.Reason);
    return result;
}

namespace {

// The header page (Firebird's on-disk structure 12): its type at byte 0, its page size at byte 16,
// its structure's major version (with the engine's flag) at byte 18, its flags at byte 42.
constexpr int kHeaderPage = 1;
constexpr int kOwnStructure = 0x8000 | 12;
constexpr int kHeaderFlags = 42;
constexpr int kShutDownMask = 0x1080, kShutDownMulti = 0x0080, kShutDownFull = 0x1000,
              kShutDownSingle = 0x1080;
constexpr int kBackupMask = 0x0C00, kBackupLocked = 0x0400, kBackupMerge = 0x0800;

int HeaderU16(const QByteArray& bytes, int at) {
    return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8;
}

} // namespace

TDatabaseHeaderState ReadDatabaseHeaderState(const QByteArray& Header) {
    TDatabaseHeaderState state;
    if (Header.size() < 64 || Header[0] != char(kHeaderPage) || HeaderU16(Header, 18) != kOwnStructure)
        return state;
    state.OwnStructure = true;
    const int flags = HeaderU16(Header, kHeaderFlags);
    switch (flags & kShutDownMask) {
    case kShutDownMulti:
        state.ShutDown = TDatabaseHeaderState::sdMulti;
        break;
    case kShutDownFull:
        state.ShutDown = TDatabaseHeaderState::sdFull;
        break;
    case kShutDownSingle:
        state.ShutDown = TDatabaseHeaderState::sdSingle;
        break;
    default:
        break;
    }
    switch (flags & kBackupMask) {
    case kBackupLocked:
        state.Backup = TDatabaseHeaderState::bkLocked;
        break;
    case kBackupMerge:
        state.Backup = TDatabaseHeaderState::bkMerge;
        break;
    case kBackupMask:
        state.Backup = TDatabaseHeaderState::bkUnknown;
        break;
    default:
        break;
    }
    return state;
}

QString ShutDownModeName(TDatabaseHeaderState::TShutDown Mode) {
    switch (Mode) {
    case TDatabaseHeaderState::sdMulti:
        return QStringLiteral("multi");
    case TDatabaseHeaderState::sdSingle:
        return QStringLiteral("single");
    case TDatabaseHeaderState::sdFull:
        return QStringLiteral("full");
    case TDatabaseHeaderState::sdNone:
        break;
    }
    return QStringLiteral("none");
}

namespace {

// Whether the header of a file of the engine's own on-disk structure names a page size that fits
// its pages (a header whose page size is another than the file's makes the engine wait without end
// in its attach): empty when it fits (or the structure is not the engine's: the engine says so),
// the reason otherwise.
QString PageLayoutProblem(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // the engine says why
    const QByteArray header = file.read(64);
    if (header.size() < 64)
        return QStringLiteral("the file is too short for a database header");
    const auto u16 = HeaderU16;
    const auto u32 = [](const QByteArray& bytes, int at) {
        return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8 |
               quint32(uchar(bytes[at + 2])) << 16 | quint32(uchar(bytes[at + 3])) << 24;
    };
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
        const bool counted = ReadValidationErrors(att, &st, errors, result.ReadOnly);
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
        result = WithAddressSpaceShortage(
            ClassifyEngineFailure(failure->getErrors(), FbPlumbing::StatusText(failure).simplified()),
            ReadAddressSpaceUse());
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
    const bool readOnly = result.ReadOnly;
    result = {};
    TFBDatabase db;
    db.SetDatabaseName(Path);
    try {
        db.Connect();
    } catch (const EFBError& e) {
        // The validation attached this file a moment ago: a failure now is the file's unless the
        // engine says it is the machine's (its whole status: a system error such as no room or no
        // permission stands after the engine's code).
        return WithAddressSpaceShortage(ClassifyEngineFailure(e.StatusCodes().data(), e.Message()),
                                        ReadAddressSpaceUse());
    }
    // From here on every failure is the file's (a read-only pass over rows cannot conflict with
    // anyone), unless the machine ran short of what the engine needed or the engine's connection
    // was shut down from outside.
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
        // A sound file that a database tool marked read-only: the program must write to it.
        if (readOnly) {
            result.Kind = TDatabaseCheckResult::dcReadOnly;
            result.Reason = QStringLiteral("the database is marked read-only");
            return result;
        }
        result.Kind = TDatabaseCheckResult::dcSound;
    } catch (const EFBError& e) {
        TDatabaseCheckResult failure = ClassifyEngineFailure(e.StatusCodes().data(), e.Message());
        if (failure.Kind != TDatabaseCheckResult::dcNotChecked ||
            !(IsShortage(failure.Why) || failure.Why == TNotCheckedWhy::ncEnded)) {
            failure = {};
            failure.Kind = TDatabaseCheckResult::dcDamaged;
            failure.Reason = e.Message();
        }
        result = WithAddressSpaceShortage(failure, ReadAddressSpaceUse());
    } catch (const std::bad_alloc&) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Why = TNotCheckedWhy::ncNoMemory;
        result.Reason = QStringLiteral("memory ran short while the rows were read");
    } catch (const std::exception& e) {
        result.Kind = TDatabaseCheckResult::dcDamaged;
        result.Reason = QString::fromUtf8(e.what());
    }
    return result;
}
