#include "common/db/fb_plumbing.h"

#include "common/db/db_file_lock.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Firebird;

#if defined(__SANITIZE_ADDRESS__)
// The client library keeps a few one-time allocations (iconv converters) until the process ends;
// leak checks in sanitizer builds leave those alone.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\n";
}
#endif

// ---------------------------------------------------------------------------------------------
// The engine's environment

namespace {

QMutex gEnvLock;
QString gConfigFolder;
QString gLockFolder;
bool gEnvReady = false;

// In the user's private runtime folder: a fixed name in the shared /tmp could be taken first by
// another user, which would keep the user's programs from opening their database. A program
// started by another of the user's programs keeps its parent's folder (FIREBIRD_LOCK), so that
// both see each other's locks on a database they share even when their environments differ.
QString DefaultLockFolder() {
    const QString inherited = QFile::decodeName(qgetenv("FIREBIRD_LOCK"));
    struct stat sb {};
    if (!inherited.isEmpty() && ::lstat(QFile::encodeName(inherited).constData(), &sb) == 0 &&
        S_ISDIR(sb.st_mode) && sb.st_uid == ::getuid() && (sb.st_mode & 077) == 0)
        return inherited;
    const QString runtime = UserRuntimeDir();
    if (runtime.isEmpty())
        throw EFBError(QStringLiteral("There is no private runtime folder for the database lock files"));
    return runtime + QStringLiteral("/quarn-firebird");
}

// Makes the lock folder exist, be a real folder owned by the user and private to the user.
void SecureFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        QDir().mkpath(folder);
    struct stat sb {};
    if (::lstat(path.constData(), &sb) != 0 || !S_ISDIR(sb.st_mode))
        throw EFBError(QStringLiteral("The database lock folder \"%1\" cannot be created").arg(folder));
    if (sb.st_uid != ::getuid())
        throw EFBError(QStringLiteral("The database lock folder \"%1\" belongs to another user").arg(folder));
    if ((sb.st_mode & 0777) != 0700)
        ::chmod(path.constData(), 0700);
}

} // namespace

QByteArray DefaultFirebirdConf() {
    return QByteArrayLiteral(
        "# Private configuration of the embedded Firebird engine of Quarn Favorites.\n"
        "# SuperClassic lets several processes open one database file at once; they share the\n"
        "# lock tables in the folder that FIREBIRD_LOCK names.\n"
        "ServerMode = SuperClassic\n"
        "Providers = Engine12\n"
        "UdfAccess = None\n");
}

void SetFirebirdConfigFolder(const QString& folder) {
    QMutexLocker lock(&gEnvLock);
    gConfigFolder = folder;
}

void SetFirebirdLockFolder(const QString& folder) {
    QMutexLocker lock(&gEnvLock);
    gLockFolder = folder;
}

QString FirebirdLockFolder() {
    QMutexLocker lock(&gEnvLock);
    return gLockFolder.isEmpty() ? DefaultLockFolder() : gLockFolder;
}

void PrepareFirebirdEnvironment() {
    QMutexLocker lock(&gEnvLock);
    if (gEnvReady)
        return;
    const QString lockFolder = gLockFolder.isEmpty() ? DefaultLockFolder() : gLockFolder;
    SecureFolder(lockFolder);

    QString conf = gConfigFolder.isEmpty() ? ProgramFolder() + "firebird" : gConfigFolder;
    if (!QFileInfo::exists(conf + "/firebird.conf")) {
        conf = lockFolder + "/conf";
        QDir().mkpath(conf);
        QFile existing(conf + "/firebird.conf");
        const QByteArray text = DefaultFirebirdConf();
        if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != text) {
            existing.close();
            QSaveFile f(conf + "/firebird.conf");
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
                throw EFBError(QStringLiteral("Cannot write \"%1/firebird.conf\"").arg(conf));
        }
    }
    ::setenv("FIREBIRD", QFile::encodeName(QDir(conf).absolutePath()).constData(), 1);
    ::setenv("FIREBIRD_LOCK", QFile::encodeName(lockFolder).constData(), 1);
    gLockFolder = lockFolder;
    gEnvReady = true;
}

namespace {

int RefuseSignalShutdown(const int reason, const int, void*) {
    return reason == fb_shutrsn_signal ? 1 : 0; // non-zero: not now, the program ends by itself
}

} // namespace

void KeepConnectionsOnTerminationSignals() {
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, RefuseSignalShutdown, fb_shut_confirmation, nullptr);
}

namespace FbPlumbing {

// ---------------------------------------------------------------------------------------------
// Interfaces and status calls

IMaster* Master() {
    PrepareFirebirdEnvironment();
    static IMaster* master = fb_get_master_interface();
    return master;
}

namespace {

// At process exit the embedded engine is stopped and its memory returned; attachments still
// open are closed by the engine.
void ShutdownEngine() {
    IStatus* status = fb_get_master_interface()->getStatus();
    CheckStatusWrapper st(status);
    fb_get_master_interface()->getDispatcher()->shutdown(&st, 0, fb_shutrsn_app_stopped);
    status->dispose();
}

struct TStatusCache {
    IStatus* Status = nullptr;
    int Depth = 0;
    ~TStatusCache() {
        if (Status)
            Status->dispose();
    }
};

TStatusCache& StatusCache() {
    thread_local TStatusCache cache;
    return cache;
}

} // namespace

IProvider* Provider() {
    static IProvider* provider = [] {
        IProvider* p = Master()->getDispatcher();
        std::atexit(ShutdownEngine);
        return p;
    }();
    return provider;
}

IUtil* Util() {
    static IUtil* util = Master()->getUtilInterface();
    return util;
}

QString StatusText(IStatus* status) {
    char buf[4096];
    Util()->formatStatus(buf, sizeof buf, status);
    return QString::fromUtf8(buf);
}

void Raise(const FbException& e) {
    IStatus* s = e.getStatus();
    const intptr_t* errs = s->getErrors();
    const int gds = (errs && errs[0] == isc_arg_gds) ? int(errs[1]) : 0;
    const int sqlcode = errs ? int(isc_sqlcode(errs)) : 0;
    EFBError error(StatusText(s), gds, sqlcode);
    // The codes without the texts, which live only as long as the status.
    std::vector<intptr_t> codes;
    for (const intptr_t* v = errs; v && *v != isc_arg_end;) {
        const intptr_t kind = *v++;
        codes.push_back(kind);
        if (kind == isc_arg_cstring) {
            codes.push_back(*v++);
            codes.push_back(0);
            ++v;
        } else if (kind == isc_arg_string || kind == isc_arg_interpreted || kind == isc_arg_sql_state) {
            codes.push_back(0);
            ++v;
        } else {
            codes.push_back(*v++);
        }
    }
    codes.push_back(isc_arg_end);
    error.SetStatusCodes(std::move(codes));
    throw error;
}

TStatus::TStatus() {
    TStatusCache& c = StatusCache();
    if (c.Depth++ == 0) {
        if (!c.Status)
            c.Status = Master()->getStatus();
        c.Status->init();
        FStatus = c.Status;
        FOwned = false;
    } else {
        FStatus = Master()->getStatus();
        FOwned = true;
    }
    FWrapper = ThrowStatusWrapper(FStatus);
}

TStatus::~TStatus() {
    --StatusCache().Depth;
    if (FOwned)
        FStatus->dispose();
}

// ---------------------------------------------------------------------------------------------
// Attaching and transactions

namespace {

IAttachment* AttachOrCreate(const TAttachParams& params, bool create, int pageSize) {
    if (params.Path.isEmpty())
        throw EFBError(QStringLiteral("No database file name is set"));
    PrepareFirebirdEnvironment();
    const QString lockFolder = FirebirdLockFolder();
    SecureFolder(lockFolder); // a cleaned-up temporary folder is made again
    // The engine maps its lock tables from there: without room for them it would end the process.
    EnsureLockFolderRoom(lockFolder);
    // The name is passed as the file system's bytes (UTF-8); the utf8-filename flag would make the
    // client open an iconv converter that it never frees.
    const QByteArray name = params.Path.toUtf8();
    const QByteArray user = params.User.toUtf8();
    const QByteArray password = params.Password.toUtf8();
    const QByteArray charset = params.Charset.isEmpty() ? QByteArray("UTF8") : params.Charset.toUtf8();
    const QByteArray role = params.Role.toUtf8();
    IAttachment* attachment = Call([&](ThrowStatusWrapper* st) {
        IXpbBuilder* dpb = Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
        IAttachment* att = nullptr;
        try {
            if (!user.isEmpty())
                dpb->insertString(st, isc_dpb_user_name, user.constData());
            if (!password.isEmpty())
                dpb->insertString(st, isc_dpb_password, password.constData());
            dpb->insertString(st, isc_dpb_lc_ctype, charset.constData());
            if (!role.isEmpty())
                dpb->insertString(st, isc_dpb_sql_role_name, role.constData());
            dpb->insertInt(st, isc_dpb_sql_dialect, 3);
            if (create) {
                dpb->insertString(st, isc_dpb_set_db_charset, "UTF8");
                if (pageSize > 0)
                    dpb->insertInt(st, isc_dpb_page_size, pageSize);
                att = Provider()->createDatabase(st, name.constData(), dpb->getBufferLength(st),
                                                 dpb->getBuffer(st));
            } else {
                att = Provider()->attachDatabase(st, name.constData(), dpb->getBufferLength(st),
                                                 dpb->getBuffer(st));
            }
        } catch (...) {
            dpb->dispose();
            throw;
        }
        dpb->dispose();
        return att;
    });
    // Every page of the tables the engine has mapped gets its block now, while there is room.
    QString why;
    if (!BackLockTables(lockFolder, &why)) {
        try {
            Call([&](ThrowStatusWrapper* st) { attachment->detach(st); });
        } catch (...) {
            attachment->release();
        }
        throw EDBLockFolderFull(lockFolder, LockTablesRoomNeeded(lockFolder), why);
    }
    return attachment;
}

} // namespace

IAttachment* Attach(const TAttachParams& params) {
    return AttachOrCreate(params, false, 0);
}

IAttachment* Create(const TAttachParams& params, int pageSize) {
    return AttachOrCreate(params, true, pageSize);
}

ITransaction* StartTransaction(IAttachment* att, bool readOnly, TIsolation isolation, int lockTimeout,
                               bool undoLog) {
    return Call([&](ThrowStatusWrapper* st) {
        IXpbBuilder* tpb = Util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
        ITransaction* tra = nullptr;
        try {
            tpb->insertTag(st, readOnly ? isc_tpb_read : isc_tpb_write);
            if (isolation == TIsolation::iSnapshot) {
                tpb->insertTag(st, isc_tpb_concurrency);
            } else {
                tpb->insertTag(st, isc_tpb_read_committed);
                tpb->insertTag(st, isc_tpb_rec_version);
            }
            if (lockTimeout > 0) {
                tpb->insertTag(st, isc_tpb_wait);
                tpb->insertInt(st, isc_tpb_lock_timeout, lockTimeout);
            } else {
                tpb->insertTag(st, isc_tpb_nowait);
            }
            if (!undoLog)
                tpb->insertTag(st, isc_tpb_no_auto_undo);
            tra = att->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st));
        } catch (...) {
            tpb->dispose();
            throw;
        }
        tpb->dispose();
        return tra;
    });
}

// ---------------------------------------------------------------------------------------------
// Timestamps

TDateTime DecodeTimestamp(int date, int64_t ticks) {
    const double days = date - kDateShift;
    const double frac = double(ticks) / double(kTicksPerDay);
    return days >= 0 ? days + frac : days - frac;
}

void EncodeTimestamp(TDateTime value, int& date, int64_t& ticks) {
    double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    ticks = std::llround(frac * double(kTicksPerDay));
    if (ticks >= kTicksPerDay) {
        ticks -= kTicksPerDay;
        whole += value >= 0 ? 1 : -1;
    }
    date = int(whole) + kDateShift;
}

// ---------------------------------------------------------------------------------------------
// Character sets

QByteArray CharBytes(const unsigned char* data, unsigned len, int charset) {
    int n = int(len);
    if (!IsRawCharset(charset))
        while (n > 0 && data[n - 1] == ' ')
            --n;
    return QByteArray(reinterpret_cast<const char*>(data), n);
}

QString BytesToText(const QByteArray& bytes, int charset) {
    return charset == kCharsetOctets ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

std::vector<TSlot> DescribeSlots(IMessageMetadata* meta) {
    return Call([&](ThrowStatusWrapper* st) {
        const unsigned count = meta->getCount(st);
        std::vector<TSlot> described(count);
        for (unsigned i = 0; i < count; ++i) {
            TSlot& s = described[i];
            s.Type = meta->getType(st, i) & ~1u;
            s.SubType = meta->getSubType(st, i);
            s.Scale = meta->getScale(st, i);
            s.CharSet = int(meta->getCharSet(st, i));
            s.Length = meta->getLength(st, i);
            s.Offset = meta->getOffset(st, i);
            s.NullOffset = meta->getNullOffset(st, i);
        }
        return described;
    });
}

// ---------------------------------------------------------------------------------------------
// BLOBs

QByteArray ReadBlob(IAttachment* att, ITransaction* tra, const ISC_QUAD& id) {
    QByteArray out;
    Call([&](ThrowStatusWrapper* st) {
        ISC_QUAD blobId = id;
        IBlob* blob = att->openBlob(st, tra, &blobId, 0, nullptr);
        try {
            char buf[32768];
            for (;;) {
                unsigned got = 0;
                const int rc = blob->getSegment(st, sizeof buf, buf, &got);
                if (rc != IStatus::RESULT_OK && rc != IStatus::RESULT_SEGMENT)
                    break;
                out.append(buf, int(std::min<unsigned>(got, sizeof buf)));
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
    });
    return out;
}

ISC_QUAD WriteBlob(IAttachment* att, ITransaction* tra, const QByteArray& bytes) {
    ISC_QUAD id{};
    Call([&](ThrowStatusWrapper* st) {
        IBlob* blob = att->createBlob(st, tra, &id, 0, nullptr);
        try {
            for (qsizetype pos = 0; pos < bytes.size(); pos += 32768) {
                const unsigned chunk = unsigned(std::min<qsizetype>(32768, bytes.size() - pos));
                blob->putSegment(st, chunk, bytes.constData() + pos);
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
    });
    return id;
}

// ---------------------------------------------------------------------------------------------
// Parameter binding

int64_t Pow10(int n) {
    int64_t r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

void WriteParam(IAttachment* att, ITransaction* tra, const TSlot& slot, unsigned char* buf,
                const TFBParam& p) {
    using K = TFBParam::TKind;
    const int16_t nullFlag = p.IsNull() ? -1 : 0;
    std::memcpy(buf + slot.NullOffset, &nullFlag, 2);
    if (p.IsNull())
        return;
    unsigned char* d = buf + slot.Offset;
    const unsigned len = slot.Length;
    auto fail = [&](const QString& why) -> EFBError {
        return EFBError(QStringLiteral("Parameter \"%1\": %2").arg(p.Name(), why));
    };
    // The value as bytes for text and BLOB targets.
    auto bytes = [&]() -> QByteArray {
        switch (p.Kind()) {
        case K::pkBytes:
            return p.BytesValue();
        case K::pkText:
            return p.TextValue().toUtf8();
        case K::pkInteger:
        case K::pkBoolean:
            return QByteArray::number(qlonglong(p.IntValue()));
        case K::pkDouble:
            return QByteArray::number(p.DoubleValue(), 'g', 17);
        case K::pkDateTime:
            return QDateTimeFromDateTime(p.DoubleValue())
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                .toUtf8();
        default:
            return {};
        }
    };
    auto number = [&]() -> double {
        switch (p.Kind()) {
        case K::pkInteger:
        case K::pkBoolean:
            return double(p.IntValue());
        case K::pkDouble:
        case K::pkDateTime:
            return p.DoubleValue();
        default: {
            bool ok = false;
            const double v = QString::fromUtf8(bytes()).trimmed().toDouble(&ok);
            if (!ok)
                throw fail(QStringLiteral("the value is not a number"));
            return v;
        }
        }
    };
    auto integer = [&]() -> int64_t {
        const int64_t factor = slot.Scale < 0 ? Pow10(-slot.Scale) : 1;
        if (p.Kind() == K::pkInteger || p.Kind() == K::pkBoolean)
            return p.IntValue() * factor;
        if (p.Kind() == K::pkText || p.Kind() == K::pkBytes) {
            bool ok = false;
            const qlonglong v = QString::fromUtf8(bytes()).trimmed().toLongLong(&ok);
            if (ok)
                return v * factor;
        }
        return std::llround(number() * double(factor));
    };
    switch (slot.Type) {
    case SQL_TEXT:
    case SQL_VARYING: {
        const QByteArray b = bytes();
        if (unsigned(b.size()) > len)
            throw fail(QStringLiteral("string truncation (%1 bytes, %2 allowed)").arg(b.size()).arg(len));
        if (slot.Type == SQL_TEXT) {
            std::memcpy(d, b.constData(), size_t(b.size()));
            std::memset(d + b.size(), slot.CharSet == kCharsetOctets ? 0 : ' ', len - unsigned(b.size()));
        } else {
            const uint16_t n = uint16_t(b.size());
            std::memcpy(d, &n, 2);
            std::memcpy(d + 2, b.constData(), size_t(b.size()));
        }
        break;
    }
    case SQL_SHORT: {
        const int64_t v = integer();
        if (v < INT16_MIN || v > INT16_MAX)
            throw fail(QStringLiteral("numeric overflow"));
        const int16_t x = int16_t(v);
        std::memcpy(d, &x, 2);
        break;
    }
    case SQL_LONG: {
        const int64_t v = integer();
        if (v < INT32_MIN || v > INT32_MAX)
            throw fail(QStringLiteral("numeric overflow"));
        const int32_t x = int32_t(v);
        std::memcpy(d, &x, 4);
        break;
    }
    case SQL_INT64: {
        const int64_t x = integer();
        std::memcpy(d, &x, 8);
        break;
    }
    case SQL_FLOAT: {
        const float x = float(number());
        std::memcpy(d, &x, 4);
        break;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        const double x = number();
        std::memcpy(d, &x, 8);
        break;
    }
    case SQL_BOOLEAN:
        d[0] = number() != 0 ? 1 : 0;
        break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: {
        if (p.Kind() != K::pkDateTime && p.Kind() != K::pkDouble)
            throw fail(QStringLiteral("a date and time value is expected"));
        int date;
        int64_t ticks;
        EncodeTimestamp(p.DoubleValue(), date, ticks);
        if (slot.Type == SQL_TIMESTAMP) {
            ISC_TIMESTAMP ts{ISC_DATE(date), ISC_TIME(ticks)};
            std::memcpy(d, &ts, sizeof ts);
        } else if (slot.Type == SQL_TYPE_DATE) {
            ISC_DATE x = date;
            std::memcpy(d, &x, sizeof x);
        } else {
            ISC_TIME x = ISC_TIME(ticks);
            std::memcpy(d, &x, sizeof x);
        }
        break;
    }
    case SQL_BLOB: {
        const ISC_QUAD id = WriteBlob(att, tra, bytes());
        std::memcpy(d, &id, sizeof id);
        break;
    }
    case SQL_NULL:
        break; // the value of "? is null" tests; only its null flag counts
    default:
        throw fail(QStringLiteral("unsupported parameter type %1").arg(slot.Type));
    }
}

// ---------------------------------------------------------------------------------------------
// Statement texts

namespace {

// The end (one past) of a quoted text starting at i; a doubled quote stays inside.
int QuotedEnd(const QString& s, int i) {
    const QChar q = s[i];
    const int n = int(s.size());
    int j = i + 1;
    while (j < n) {
        if (s[j] == q) {
            if (j + 1 < n && s[j + 1] == q) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return n;
}

// The end (one past) of a comment starting at i, or -1 when none starts there.
int CommentEnd(const QString& s, int i) {
    const int n = int(s.size());
    if (i + 1 >= n)
        return -1;
    if (s[i] == u'-' && s[i + 1] == u'-') {
        const int j = int(s.indexOf(u'\n', i));
        return j < 0 ? n : j;
    }
    if (s[i] == u'/' && s[i + 1] == u'*') {
        const int j = int(s.indexOf(QStringLiteral("*/"), i + 2));
        return j < 0 ? n : j + 2;
    }
    return -1;
}

bool IsNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Text with comments removed (each replaced by a blank), to look at a statement's words.
QString StripComments(const QString& s) {
    QString out;
    const int n = int(s.size());
    for (int i = 0; i < n;) {
        if (const int e = CommentEnd(s, i); e >= 0) {
            out += u' ';
            i = e;
        } else if (s[i] == u'\'' || s[i] == u'"') {
            const int e2 = QuotedEnd(s, i);
            out += s.mid(i, e2 - i);
            i = e2;
        } else {
            out += s[i++];
        }
    }
    return out.trimmed();
}

QStringList Words(const QString& s, int count) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList w = s.split(blanks, Qt::SkipEmptyParts);
    while (w.size() > count)
        w.removeLast();
    for (QString& x : w)
        x = x.toUpper();
    return w;
}

} // namespace

TTranslatedSql TranslateNamedParams(const QString& text) {
    TTranslatedSql result;
    QString& out = result.Text;
    out.reserve(text.size());
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u':' && i + 1 < n && IsNameStart(text[i + 1])) {
            int j = i + 1;
            while (j < n && IsNameChar(text[j]))
                ++j;
            result.Names << text.mid(i + 1, j - i - 1);
            out += u'?';
            i = j;
            continue;
        }
        // Quoted texts and comments are copied whole; anything else one character at a time.
        int end = (c == u'\'' || c == u'"') ? QuotedEnd(text, i) : CommentEnd(text, i);
        if (end < 0)
            end = i + 1;
        out += QStringView(text).mid(i, end - i);
        i = end;
    }
    // A statement may end with ";" as in scripts; the engine takes it without.
    int e = int(out.size());
    while (e > 0 && (out[e - 1].isSpace() || out[e - 1] == u';'))
        --e;
    out.truncate(e);
    return result;
}

QStringList SplitScript(const QString& script) {
    QStringList result;
    QString term = QStringLiteral(";");
    const int n = int(script.size());
    int start = 0;
    int i = 0;
    auto emitStatement = [&](int end) {
        const QString stmt = script.mid(start, end - start).trimmed();
        const QString bare = StripComments(stmt);
        if (bare.isEmpty())
            return;
        const QStringList w = Words(bare, 3);
        if (w.size() >= 2 && w[0] == QLatin1String("SET") && w[1] == QLatin1String("TERM")) {
            if (w.size() >= 3)
                term = bare.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)[2];
        } else {
            result << stmt;
        }
    };
    while (i < n) {
        const QChar c = script[i];
        if (c == u'\'' || c == u'"') {
            i = QuotedEnd(script, i);
        } else if (const int e = CommentEnd(script, i); e >= 0) {
            i = e;
        } else if (QStringView(script).mid(i).startsWith(term)) {
            const int termLength = int(term.size()); // the statement may choose another one
            emitStatement(i);
            i += termLength;
            start = i;
        } else {
            ++i;
        }
    }
    emitStatement(n);
    return result;
}

TScriptStatementKind ClassifyScriptStatement(const QString& statement) {
    static const QStringList skippedSets = {
        "SQL",     "NAMES",       "ECHO", "LIST",  "BAIL",     "STATS",    "PLAN",    "COUNT", "WARNINGS",
        "HEADING", "BLOBDISPLAY", "TIME", "WIDTH", "ROWCOUNT", "PLANONLY", "EXPLAIN", "TERM"};
    static const QStringList ddl = {"CREATE",  "ALTER", "DROP",   "RECREATE",
                                    "DECLARE", "GRANT", "REVOKE", "COMMENT"};
    const QStringList w = Words(StripComments(statement), 3);
    if (w.isEmpty())
        return TScriptStatementKind::skSkipped;
    if (w.size() >= 2 && w[0] == QLatin1String("SET")) {
        if (w[1] == QLatin1String("AUTODDL"))
            return w.size() >= 3 && w[2] == QLatin1String("OFF") ? TScriptStatementKind::skAutoDDLOff
                                                                 : TScriptStatementKind::skAutoDDLOn;
        if (skippedSets.contains(w[1]))
            return TScriptStatementKind::skSkipped;
    }
    if (w[0] == QLatin1String("COMMIT"))
        return TScriptStatementKind::skCommit;
    if (w[0] == QLatin1String("ROLLBACK") && (w.size() == 1 || w[1] == QLatin1String("WORK")))
        return TScriptStatementKind::skRollback;
    return ddl.contains(w[0]) ? TScriptStatementKind::skDDL : TScriptStatementKind::skStatement;
}

} // namespace FbPlumbing
