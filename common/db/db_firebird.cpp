#include "common/db/db_firebird.h"

#include "platform/paths.h"

#include <firebird/Interface.h>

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
// Errors and the client library

EFBError::EFBError(const QString& message, int gdsCode, int sqlCode)
    : std::runtime_error(message.toStdString()), FMessage(message), FGDSCode(gdsCode), FSQLCode(sqlCode) {}

namespace {

QMutex gEnvLock;
QString gConfigFolder;
QString gLockFolder;
bool gEnvReady = false;

IMaster* Master() {
    PrepareFirebirdEnvironment();
    static IMaster* master = fb_get_master_interface();
    return master;
}

void ShutdownEngine();

IProvider* Provider() {
    static IProvider* provider = [] {
        IProvider* p = Master()->getDispatcher();
        std::atexit(ShutdownEngine);
        return p;
    }();
    return provider;
}

// At process exit the embedded engine is stopped and its memory returned; attachments still
// open are closed by the engine.
void ShutdownEngine() {
    IStatus* status = fb_get_master_interface()->getStatus();
    CheckStatusWrapper st(status);
    fb_get_master_interface()->getDispatcher()->shutdown(&st, 0, fb_shutrsn_app_stopped);
    status->dispose();
}

IUtil* Util() {
    static IUtil* util = Master()->getUtilInterface();
    return util;
}

[[noreturn]] void Raise(const FbException& e) {
    IStatus* s = e.getStatus();
    char buf[4096];
    Util()->formatStatus(buf, sizeof buf, s);
    const intptr_t* errs = s->getErrors();
    int gds = (errs && errs[0] == isc_arg_gds) ? int(errs[1]) : 0;
    int sqlcode = errs ? int(isc_sqlcode(errs)) : 0;
    throw EFBError(QString::fromUtf8(buf), gds, sqlcode);
}

// A status wrapper for the span of one call. Each thread keeps one status object for its
// outermost calls, so a call allocates nothing; nested calls get their own.
class TStatus {
public:
    TStatus() {
        TCache& c = Cache();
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
    ~TStatus() {
        --Cache().Depth;
        if (FOwned)
            FStatus->dispose();
    }
    ThrowStatusWrapper* operator&() { return &FWrapper; }

private:
    struct TCache {
        IStatus* Status = nullptr;
        int Depth = 0;
        ~TCache() {
            if (Status)
                Status->dispose();
        }
    };
    static TCache& Cache() {
        thread_local TCache cache;
        return cache;
    }
    IStatus* FStatus;
    bool FOwned;
    ThrowStatusWrapper FWrapper{nullptr};
};

// Same calling convention as the wrappers: errors become EFBError.
template <typename F> auto Call(F&& f) -> decltype(f(std::declval<ThrowStatusWrapper*>())) {
    TStatus st;
    try {
        return f(&st);
    } catch (const FbException& e) {
        Raise(e);
    }
}

QString DefaultLockFolder() {
    return QStringLiteral("/tmp/quarn-firebird-%1").arg(::getuid());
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

// ---------------------------------------------------------------------------------------------
// Date and time conversions: ISC_DATE counts days from 17 November 1858, TDateTime from
// 30 December 1899 (15018 days later); ISC_TIME counts 1/10,000 seconds.

namespace {

constexpr int kDateShift = 15018;
constexpr int64_t kTicksPerDay = 864000000;

TDateTime FromIsc(int date, int64_t ticks) {
    const double days = date - kDateShift;
    const double frac = double(ticks) / double(kTicksPerDay);
    return days >= 0 ? days + frac : days - frac;
}

void ToIsc(TDateTime value, int& date, int64_t& ticks) {
    double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    ticks = std::llround(frac * double(kTicksPerDay));
    if (ticks >= kTicksPerDay) {
        ticks -= kTicksPerDay;
        whole += value >= 0 ? 1 : -1;
    }
    date = int(whole) + kDateShift;
}

int64_t Pow10(int n) {
    int64_t r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

QByteArray TrimTrailingBlanks(QByteArray b) {
    int n = b.size();
    while (n > 0 && b[n - 1] == ' ')
        --n;
    b.truncate(n);
    return b;
}

constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;

} // namespace

// ---------------------------------------------------------------------------------------------
// TFBTransaction

TFBTransaction::TFBTransaction(TFBDatabase* db, TFBTransactionKind kind) : FDatabase(db), FKind(kind) {
    if (FDatabase)
        FDatabase->RegisterTransaction(this);
}

TFBTransaction::~TFBTransaction() {
    if (FTra) {
        try {
            Rollback();
        } catch (...) {
            if (FTra)
                FTra->release();
            FTra = nullptr;
        }
    }
    if (FDatabase)
        FDatabase->UnregisterTransaction(this);
}

void TFBTransaction::StartTransaction() {
    if (FTra)
        throw EFBError(QStringLiteral("The transaction is already active"));
    if (!FDatabase || !FDatabase->Connected())
        throw EFBError(QStringLiteral("The database is not connected"));
    Call([&](ThrowStatusWrapper* st) {
        IXpbBuilder* tpb = Util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
        try {
            switch (FKind) {
            case TFBTransactionKind::tkSnapshot:
                tpb->insertTag(st, isc_tpb_write);
                tpb->insertTag(st, isc_tpb_concurrency);
                break;
            case TFBTransactionKind::tkReadCommitted:
                tpb->insertTag(st, isc_tpb_write);
                tpb->insertTag(st, isc_tpb_read_committed);
                tpb->insertTag(st, isc_tpb_rec_version);
                break;
            case TFBTransactionKind::tkReadOnlyCommitted:
                tpb->insertTag(st, isc_tpb_read);
                tpb->insertTag(st, isc_tpb_read_committed);
                tpb->insertTag(st, isc_tpb_rec_version);
                break;
            }
            tpb->insertTag(st, isc_tpb_wait);
            tpb->insertInt(st, isc_tpb_lock_timeout, std::max(1, FLockTimeout));
            FTra = FDatabase->Handle()->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st));
        } catch (...) {
            tpb->dispose();
            throw;
        }
        tpb->dispose();
    });
}

void TFBTransaction::Commit() {
    if (!FTra)
        throw EFBError(QStringLiteral("The transaction is not active"));
    for (TFBQuery* q : FDatabase->FQueries)
        if (q->FCursorTra == FTra)
            q->Close();
    Call([&](ThrowStatusWrapper* st) { FTra->commit(st); });
    FTra = nullptr; // commit released the object
}

void TFBTransaction::CommitRetaining() {
    if (!FTra)
        throw EFBError(QStringLiteral("The transaction is not active"));
    Call([&](ThrowStatusWrapper* st) { FTra->commitRetaining(st); });
}

void TFBTransaction::Rollback() {
    if (!FTra)
        throw EFBError(QStringLiteral("The transaction is not active"));
    for (TFBQuery* q : FDatabase->FQueries)
        if (q->FCursorTra == FTra)
            q->Close();
    Call([&](ThrowStatusWrapper* st) { FTra->rollback(st); });
    FTra = nullptr;
}

void TFBTransaction::Forget() {
    if (FTra)
        FTra->release();
    FTra = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TFBDatabase

TFBDatabase::TFBDatabase() : FDefaultTransaction(this) {}

TFBDatabase::~TFBDatabase() {
    try {
        Disconnect();
    } catch (...) {
    }
    // Queries and transactions that outlive the database must not reach back into it.
    for (TFBQuery* q : FQueries) {
        q->ForgetStatement();
        q->FDatabase = nullptr;
    }
    for (TFBTransaction* t : FTransactions)
        if (t != &FDefaultTransaction)
            t->FDatabase = nullptr;
    FTransactions.clear();
    FQueries.clear();
}

void TFBDatabase::RegisterTransaction(TFBTransaction* tr) {
    FTransactions.push_back(tr);
}
void TFBDatabase::UnregisterTransaction(TFBTransaction* tr) {
    FTransactions.erase(std::remove(FTransactions.begin(), FTransactions.end(), tr), FTransactions.end());
}
void TFBDatabase::RegisterQuery(TFBQuery* q) {
    FQueries.push_back(q);
}
void TFBDatabase::UnregisterQuery(TFBQuery* q) {
    FQueries.erase(std::remove(FQueries.begin(), FQueries.end(), q), FQueries.end());
}

void TFBDatabase::Attach(bool create, int pageSize) {
    if (FAtt)
        throw EFBError(QStringLiteral("The database is already connected"));
    if (FDatabaseName.isEmpty())
        throw EFBError(QStringLiteral("No database file name is set"));
    PrepareFirebirdEnvironment();
    SecureFolder(FirebirdLockFolder()); // a cleaned-up temporary folder is made again
    const QByteArray name = FDatabaseName.toUtf8();
    Call([&](ThrowStatusWrapper* st) {
        IXpbBuilder* dpb = Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
        try {
            // The name is passed as the file system's bytes (UTF-8); the utf8-filename flag
            // would make the client open an iconv converter that it never frees.
            if (!FUserName.isEmpty())
                dpb->insertString(st, isc_dpb_user_name, FUserName.toUtf8().constData());
            if (!FPassword.isEmpty())
                dpb->insertString(st, isc_dpb_password, FPassword.toUtf8().constData());
            dpb->insertString(st, isc_dpb_lc_ctype, "UTF8");
            dpb->insertInt(st, isc_dpb_sql_dialect, 3);
            if (create) {
                dpb->insertString(st, isc_dpb_set_db_charset, "UTF8");
                if (pageSize > 0)
                    dpb->insertInt(st, isc_dpb_page_size, pageSize);
                FAtt = Provider()->createDatabase(st, name.constData(), dpb->getBufferLength(st),
                                                  dpb->getBuffer(st));
            } else {
                FAtt = Provider()->attachDatabase(st, name.constData(), dpb->getBufferLength(st),
                                                  dpb->getBuffer(st));
            }
        } catch (...) {
            dpb->dispose();
            throw;
        }
        dpb->dispose();
    });
}

void TFBDatabase::Connect() {
    Attach(false, 0);
}

void TFBDatabase::CreateDatabase(int pageSize) {
    if (QFileInfo::exists(FDatabaseName))
        throw EFBError(QStringLiteral("The database file \"%1\" already exists").arg(FDatabaseName));
    Attach(true, pageSize);
}

void TFBDatabase::Disconnect() {
    if (!FAtt)
        return;
    for (TFBQuery* q : FQueries)
        q->ForgetStatement();
    for (TFBTransaction* t : FTransactions) {
        if (t->Active()) {
            try {
                t->Rollback();
            } catch (...) {
                t->Forget();
            }
        }
    }
    try {
        Call([&](ThrowStatusWrapper* st) { FAtt->detach(st); });
    } catch (...) {
        FAtt->release();
        FAtt = nullptr;
        throw;
    }
    FAtt = nullptr;
}

void TFBDatabase::DropDatabase() {
    if (!FAtt)
        throw EFBError(QStringLiteral("The database is not connected"));
    for (TFBQuery* q : FQueries)
        q->ForgetStatement();
    for (TFBTransaction* t : FTransactions)
        if (t->Active()) {
            try {
                t->Rollback();
            } catch (...) {
                t->Forget();
            }
        }
    Call([&](ThrowStatusWrapper* st) { FAtt->dropDatabase(st); });
    FAtt = nullptr;
}

void TFBDatabase::ExecuteImmediate(const QString& sql, TFBTransaction* tr) {
    if (!FAtt)
        throw EFBError(QStringLiteral("The database is not connected"));
    if (!tr)
        tr = &FDefaultTransaction;
    if (!tr->Active())
        throw EFBError(QStringLiteral("The transaction is not active"));
    const QByteArray text = sql.toUtf8();
    Call([&](ThrowStatusWrapper* st) {
        ITransaction* t = tr->Handle();
        ITransaction* r =
            FAtt->execute(st, t, text.size(), text.constData(), 3, nullptr, nullptr, nullptr, nullptr);
        (void)r; // the same transaction for every statement but SET TRANSACTION, which is not used
    });
}

// ---------------------------------------------------------------------------------------------
// TFBField

const unsigned char* TFBField::Data() const {
    return FQuery->FOutBuffer.data() + FOffset;
}

bool TFBField::IsNull() const {
    if (!FQuery || !FQuery->FHasRow)
        return true;
    int16_t n;
    std::memcpy(&n, FQuery->FOutBuffer.data() + FNullOffset, sizeof n);
    return n != 0;
}

unsigned TFBField::DataLength() const {
    if (FType == SQL_VARYING) {
        uint16_t len;
        std::memcpy(&len, Data(), 2);
        return len;
    }
    return FLength;
}

QByteArray TFBField::ReadBlob() const {
    ISC_QUAD id;
    std::memcpy(&id, Data(), sizeof id);
    TFBTransaction* tr = FQuery->Transaction();
    if (!tr || !tr->Active())
        throw EFBError(QStringLiteral("The transaction is not active"));
    QByteArray out;
    Call([&](ThrowStatusWrapper* st) {
        IBlob* blob = FQuery->FDatabase->Handle()->openBlob(st, tr->Handle(), &id, 0, nullptr);
        try {
            char buf[32768];
            for (;;) {
                unsigned got = 0;
                int rc = blob->getSegment(st, sizeof buf, buf, &got);
                if (rc == IStatus::RESULT_NO_DATA)
                    break;
                out.append(buf, int(got));
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
    });
    return out;
}

int64_t TFBField::AsInt64() const {
    if (IsNull())
        return 0;
    const unsigned char* d = Data();
    int64_t v = 0;
    switch (FType) {
    case SQL_SHORT: {
        int16_t x;
        std::memcpy(&x, d, 2);
        v = x;
        break;
    }
    case SQL_LONG: {
        int32_t x;
        std::memcpy(&x, d, 4);
        v = x;
        break;
    }
    case SQL_INT64: {
        int64_t x;
        std::memcpy(&x, d, 8);
        v = x;
        break;
    }
    case SQL_BOOLEAN:
        return d[0] ? 1 : 0;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return int64_t(std::llround(AsDouble()));
    case SQL_TEXT:
    case SQL_VARYING: {
        bool ok = false;
        const qlonglong n = AsString().trimmed().toLongLong(&ok);
        if (!ok)
            throw EFBError(QStringLiteral("The value of column %1 is not an integer").arg(FName));
        return n;
    }
    default:
        throw EFBError(QStringLiteral("Column %1 cannot be read as an integer").arg(FName));
    }
    if (FScale < 0)
        return int64_t(std::llround(double(v) / double(Pow10(-FScale))));
    return v;
}

double TFBField::AsDouble() const {
    if (IsNull())
        return 0;
    const unsigned char* d = Data();
    switch (FType) {
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, d, 4);
        return x;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, d, 8);
        return x;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        int64_t v = 0;
        if (FType == SQL_SHORT) {
            int16_t x;
            std::memcpy(&x, d, 2);
            v = x;
        } else if (FType == SQL_LONG) {
            int32_t x;
            std::memcpy(&x, d, 4);
            v = x;
        } else
            std::memcpy(&v, d, 8);
        return FScale < 0 ? double(v) / double(Pow10(-FScale)) : double(v);
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return AsDateTime();
    case SQL_BOOLEAN:
        return d[0] ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING: {
        bool ok = false;
        const double x = AsString().trimmed().toDouble(&ok);
        if (!ok)
            throw EFBError(QStringLiteral("The value of column %1 is not a number").arg(FName));
        return x;
    }
    default:
        throw EFBError(QStringLiteral("Column %1 cannot be read as a number").arg(FName));
    }
}

QByteArray TFBField::AsBytes() const {
    if (IsNull())
        return {};
    switch (FType) {
    case SQL_TEXT:
        return QByteArray(reinterpret_cast<const char*>(Data()), int(FLength));
    case SQL_VARYING:
        return QByteArray(reinterpret_cast<const char*>(Data()) + 2, int(DataLength()));
    case SQL_BLOB:
        return ReadBlob();
    default:
        return AsString().toUtf8();
    }
}

QString TFBField::AsString() const {
    if (IsNull())
        return {};
    switch (FType) {
    case SQL_TEXT: {
        QByteArray b(reinterpret_cast<const char*>(Data()), int(FLength));
        if (FCharSet == kCharsetOctets)
            return QString::fromLatin1(b);
        if (FCharSet != kCharsetNone)
            b = TrimTrailingBlanks(b);
        return QString::fromUtf8(b);
    }
    case SQL_VARYING: {
        QByteArray b(reinterpret_cast<const char*>(Data()) + 2, int(DataLength()));
        return FCharSet == kCharsetOctets ? QString::fromLatin1(b) : QString::fromUtf8(b);
    }
    case SQL_BLOB:
        return QString::fromUtf8(ReadBlob());
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (FScale < 0)
            return QString::number(AsDouble(), 'f', -FScale);
        return QString::number(AsInt64());
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QString::number(AsDouble(), 'g', 15);
    case SQL_BOOLEAN:
        return Data()[0] ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case SQL_TIMESTAMP:
        return QDateTimeFromDateTime(AsDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case SQL_TYPE_DATE:
        return QDateTimeFromDateTime(AsDateTime()).toString(QStringLiteral("yyyy-MM-dd"));
    case SQL_TYPE_TIME:
        return QDateTimeFromDateTime(AsDateTime()).toString(QStringLiteral("HH:mm:ss.zzz"));
    default:
        throw EFBError(QStringLiteral("Column %1 cannot be read as text").arg(FName));
    }
}

TGUID TFBField::AsGUID() const {
    const QByteArray b = AsBytes();
    return b.size() == 16 ? TGUID::FromBytes(b) : TGUID::Null();
}

TDateTime TFBField::AsDateTime() const {
    if (IsNull())
        return 0;
    const unsigned char* d = Data();
    switch (FType) {
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, d, sizeof ts);
        return FromIsc(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_TYPE_DATE: {
        ISC_DATE x;
        std::memcpy(&x, d, sizeof x);
        return FromIsc(x, 0);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME x;
        std::memcpy(&x, d, sizeof x);
        return double(x) / double(kTicksPerDay);
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return AsDouble();
    default:
        throw EFBError(QStringLiteral("Column %1 cannot be read as a date").arg(FName));
    }
}

bool TFBField::AsBoolean() const {
    if (IsNull())
        return false;
    if (FType == SQL_BOOLEAN)
        return Data()[0] != 0;
    return AsInt64() == 1;
}

// ---------------------------------------------------------------------------------------------
// TFBQuery

TFBQuery::TFBQuery(TFBDatabase* db, TFBTransaction* tr) : FDatabase(db), FTransaction(tr) {
    if (FDatabase)
        FDatabase->RegisterQuery(this);
}

TFBQuery::~TFBQuery() {
    FreeStatement();
    if (FDatabase)
        FDatabase->UnregisterQuery(this);
}

TFBTransaction* TFBQuery::Transaction() const {
    if (FTransaction)
        return FTransaction;
    return FDatabase ? FDatabase->DefaultTransaction() : nullptr;
}

void TFBQuery::SetSQLText(const QString& text) {
    SQL.clear();
    SQL << text;
}

namespace {

bool IsNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

} // namespace

void TFBQuery::EnsureParsed() {
    if (FParsed && SQL == FParsedLines)
        return;
    const QString text = SQLText();
    FParsedLines = SQL;
    Close();
    FParams.clear();
    FParamIndex.clear();
    FPositions.clear();
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\'' || c == u'"') {
            int j = i + 1;
            while (j < n) {
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += text.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            int j = text.indexOf(u'\n', i);
            if (j < 0)
                j = n;
            out += text.mid(i, j - i);
            i = j;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            int j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += text.mid(i, j - i);
            i = j;
        } else if (c == u':' && i + 1 < n && IsNameStart(text[i + 1])) {
            int j = i + 1;
            while (j < n && IsNameChar(text[j]))
                ++j;
            const QString name = text.mid(i + 1, j - i - 1);
            const QString key = name.toUpper();
            auto it = FParamIndex.find(key);
            int idx;
            if (it == FParamIndex.end()) {
                idx = int(FParams.size());
                auto p = std::make_unique<TFBParam>();
                p->FName = name;
                FParams.push_back(std::move(p));
                FParamIndex.insert(key, idx);
            } else {
                idx = *it;
            }
            FPositions.push_back(idx);
            out += u'?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    // A statement may end with ";" as in scripts; the engine takes it without.
    int end = out.size();
    while (end > 0 && (out[end - 1].isSpace() || out[end - 1] == u';'))
        --end;
    out.truncate(end);
    FTranslated = out.toUtf8();
    FParsedText = text;
    FParsed = true;
}

TFBParam* TFBQuery::FindParam(const QString& name) {
    EnsureParsed();
    auto it = FParamIndex.constFind(name.toUpper());
    return it == FParamIndex.constEnd() ? nullptr : FParams[*it].get();
}

TFBParam& TFBQuery::ParamByName(const QString& name) {
    TFBParam* p = FindParam(name);
    if (!p)
        throw EFBError(QStringLiteral("Parameter \"%1\" not found").arg(name));
    return *p;
}

int TFBQuery::ParamCount() {
    EnsureParsed();
    return int(FParams.size());
}

TFBParam& TFBQuery::Param(int index) {
    EnsureParsed();
    if (index < 0 || index >= int(FParams.size()))
        throw EFBError(QStringLiteral("Parameter index %1 out of range").arg(index));
    return *FParams[size_t(index)];
}

void TFBQuery::ForgetStatement() {
    if (FCursor)
        FCursor->release();
    FCursor = nullptr;
    FCursorTra = nullptr;
    if (FInMeta)
        FInMeta->release();
    if (FOutMeta)
        FOutMeta->release();
    if (FStmt)
        FStmt->release();
    FInMeta = FOutMeta = nullptr;
    FStmt = nullptr;
    FPreparedText.clear();
    FFields.clear();
    FFieldIndex.clear();
    FOpen = false;
    FEof = true;
    FHasRow = false;
}

void TFBQuery::FreeStatement() {
    Close();
    if (FStmt && FDatabase && FDatabase->Connected()) {
        try {
            Call([&](ThrowStatusWrapper* st) { FStmt->free(st); });
            FStmt = nullptr;
        } catch (...) {
        }
    }
    ForgetStatement();
}

void TFBQuery::Prepare() {
    EnsureParsed();
    if (FStmt && FPreparedText == FParsedText)
        return;
    FreeStatement();
    if (!FDatabase || !FDatabase->Connected())
        throw EFBError(QStringLiteral("The database is not connected"));
    TFBTransaction* tr = Transaction();
    if (!tr || !tr->Active())
        throw EFBError(QStringLiteral("The transaction is not active"));
    Call([&](ThrowStatusWrapper* st) {
        FStmt = FDatabase->Handle()->prepare(st, tr->Handle(), FTranslated.size(), FTranslated.constData(), 3,
                                             IStatement::PREPARE_PREFETCH_METADATA);
        FInMeta = FStmt->getInputMetadata(st);
        FOutMeta = FStmt->getOutputMetadata(st);
        FStmtType = FStmt->getType(st);
    });
    const unsigned inCount = Call([&](ThrowStatusWrapper* st) { return FInMeta->getCount(st); });
    if (inCount != FPositions.size()) {
        ForgetStatement();
        throw EFBError(QStringLiteral("The statement has %1 parameters, the text names %2")
                           .arg(inCount)
                           .arg(FPositions.size()));
    }
    Call([&](ThrowStatusWrapper* st) {
        FInBuffer.assign(FInMeta->getMessageLength(st), 0);
        FInSlots.resize(inCount);
        for (unsigned i = 0; i < inCount; ++i) {
            TInputSlot& slot = FInSlots[i];
            slot.Type = FInMeta->getType(st, i) & ~1u;
            slot.Offset = FInMeta->getOffset(st, i);
            slot.NullOffset = FInMeta->getNullOffset(st, i);
            slot.Length = FInMeta->getLength(st, i);
            slot.Scale = FInMeta->getScale(st, i);
            slot.CharSet = int(FInMeta->getCharSet(st, i));
        }
    });
    DescribeOutput();
    FPreparedText = FParsedText;
}

void TFBQuery::DescribeOutput() {
    FFields.clear();
    FFieldIndex.clear();
    Call([&](ThrowStatusWrapper* st) {
        const unsigned count = FOutMeta->getCount(st);
        FOutBuffer.assign(FOutMeta->getMessageLength(st), 0);
        FFields.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            TFBField& f = FFields[i];
            f.FQuery = this;
            const char* alias = FOutMeta->getAlias(st, i);
            f.FName = QString::fromUtf8(alias && *alias ? alias : FOutMeta->getField(st, i));
            f.FType = int(FOutMeta->getType(st, i) & ~1u);
            f.FSubType = FOutMeta->getSubType(st, i);
            f.FScale = FOutMeta->getScale(st, i);
            f.FCharSet = int(FOutMeta->getCharSet(st, i));
            f.FLength = FOutMeta->getLength(st, i);
            f.FOffset = FOutMeta->getOffset(st, i);
            f.FNullOffset = FOutMeta->getNullOffset(st, i);
            const QString key = f.FName.toUpper();
            if (!FFieldIndex.contains(key))
                FFieldIndex.insert(key, int(i));
        }
    });
}

void TFBQuery::FillInput() {
    unsigned char* buf = FInBuffer.data();
    TFBTransaction* tr = Transaction();
    Call([&](ThrowStatusWrapper* st) {
        for (unsigned i = 0; i < FPositions.size(); ++i) {
            const TFBParam& p = *FParams[size_t(FPositions[i])];
            const TInputSlot& slot = FInSlots[i];
            const unsigned type = slot.Type;
            const unsigned off = slot.Offset;
            const unsigned nullOff = slot.NullOffset;
            const unsigned len = slot.Length;
            const int scale = slot.Scale;
            const int16_t nullFlag = p.IsNull() ? -1 : 0;
            std::memcpy(buf + nullOff, &nullFlag, 2);
            if (p.IsNull())
                continue;
            unsigned char* d = buf + off;
            auto fail = [&](const QString& why) -> EFBError {
                return EFBError(QStringLiteral("Parameter \"%1\": %2").arg(p.FName, why));
            };
            // The value as bytes for text and BLOB targets.
            auto bytes = [&]() -> QByteArray {
                switch (p.FKind) {
                case TFBParam::TKind::pkBytes:
                    return p.FBytes;
                case TFBParam::TKind::pkText:
                    return p.FText.toUtf8();
                case TFBParam::TKind::pkInteger:
                case TFBParam::TKind::pkBoolean:
                    return QByteArray::number(qlonglong(p.FInt));
                case TFBParam::TKind::pkDouble:
                    return QByteArray::number(p.FDouble, 'g', 17);
                case TFBParam::TKind::pkDateTime:
                    return QDateTimeFromDateTime(p.FDouble)
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                        .toUtf8();
                default:
                    return {};
                }
            };
            auto number = [&]() -> double {
                switch (p.FKind) {
                case TFBParam::TKind::pkInteger:
                case TFBParam::TKind::pkBoolean:
                    return double(p.FInt);
                case TFBParam::TKind::pkDouble:
                case TFBParam::TKind::pkDateTime:
                    return p.FDouble;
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
                const int64_t factor = scale < 0 ? Pow10(-scale) : 1;
                if (p.FKind == TFBParam::TKind::pkInteger || p.FKind == TFBParam::TKind::pkBoolean)
                    return p.FInt * factor;
                if (p.FKind == TFBParam::TKind::pkText || p.FKind == TFBParam::TKind::pkBytes) {
                    bool ok = false;
                    const qlonglong v = QString::fromUtf8(bytes()).trimmed().toLongLong(&ok);
                    if (ok)
                        return v * factor;
                }
                return std::llround(number() * double(factor));
            };
            switch (type) {
            case SQL_TEXT: {
                const QByteArray b = bytes();
                if (unsigned(b.size()) > len)
                    throw fail(
                        QStringLiteral("string truncation (%1 bytes, %2 allowed)").arg(b.size()).arg(len));
                std::memcpy(d, b.constData(), size_t(b.size()));
                const int cs = slot.CharSet;
                std::memset(d + b.size(), cs == kCharsetOctets ? 0 : ' ', len - unsigned(b.size()));
                break;
            }
            case SQL_VARYING: {
                const QByteArray b = bytes();
                if (unsigned(b.size()) > len)
                    throw fail(
                        QStringLiteral("string truncation (%1 bytes, %2 allowed)").arg(b.size()).arg(len));
                const uint16_t n = uint16_t(b.size());
                std::memcpy(d, &n, 2);
                std::memcpy(d + 2, b.constData(), size_t(b.size()));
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
            case SQL_BOOLEAN: {
                d[0] = number() != 0 ? 1 : 0;
                break;
            }
            case SQL_TIMESTAMP:
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME: {
                if (p.FKind != TFBParam::TKind::pkDateTime && p.FKind != TFBParam::TKind::pkDouble)
                    throw fail(QStringLiteral("a date and time value is expected"));
                int date;
                int64_t ticks;
                ToIsc(p.FDouble, date, ticks);
                if (type == SQL_TIMESTAMP) {
                    ISC_TIMESTAMP ts{ISC_DATE(date), ISC_TIME(ticks)};
                    std::memcpy(d, &ts, sizeof ts);
                } else if (type == SQL_TYPE_DATE) {
                    ISC_DATE x = date;
                    std::memcpy(d, &x, sizeof x);
                } else {
                    ISC_TIME x = ISC_TIME(ticks);
                    std::memcpy(d, &x, sizeof x);
                }
                break;
            }
            case SQL_BLOB: {
                const QByteArray b = bytes();
                ISC_QUAD id{};
                IBlob* blob = FDatabase->Handle()->createBlob(st, tr->Handle(), &id, 0, nullptr);
                try {
                    int pos = 0;
                    while (pos < b.size()) {
                        const int chunk = std::min(32768, int(b.size()) - pos);
                        blob->putSegment(st, unsigned(chunk), b.constData() + pos);
                        pos += chunk;
                    }
                    blob->close(st);
                } catch (...) {
                    blob->release();
                    throw;
                }
                std::memcpy(d, &id, sizeof id);
                break;
            }
            case SQL_NULL:
                break; // the value of "? is null" tests; only its null flag counts
            default:
                throw fail(QStringLiteral("unsupported parameter type %1").arg(type));
            }
        }
    });
}

void TFBQuery::ExecQuery() {
    Close();
    Prepare();
    TFBTransaction* tr = Transaction();
    if (!tr || !tr->Active())
        throw EFBError(QStringLiteral("The transaction is not active"));
    FillInput();
    FRowsAffected = 0;
    if (FStmtType == isc_info_sql_stmt_select || FStmtType == isc_info_sql_stmt_select_for_upd) {
        Call([&](ThrowStatusWrapper* st) {
            FCursor = FStmt->openCursor(st, tr->Handle(), FInMeta, FInBuffer.data(), FOutMeta, 0);
        });
        FCursorTra = tr->Handle();
        FOpen = true;
        FEof = false;
        Next();
    } else {
        const bool hasOutput = !FFields.empty();
        Call([&](ThrowStatusWrapper* st) {
            FStmt->execute(st, tr->Handle(), FInMeta, FInBuffer.data(), hasOutput ? FOutMeta : nullptr,
                           hasOutput ? FOutBuffer.data() : nullptr);
        });
        FRowsAffected = -1; // asked for on demand
        if (hasOutput) {
            FOpen = true;
            FEof = false;
            FHasRow = true;
        }
    }
}

void TFBQuery::Next() {
    if (!FOpen || FEof)
        return;
    if (!FCursor) { // the single row of EXECUTE PROCEDURE or RETURNING
        FEof = true;
        FHasRow = false;
        return;
    }
    const int rc = Call([&](ThrowStatusWrapper* st) { return FCursor->fetchNext(st, FOutBuffer.data()); });
    FHasRow = rc == IStatus::RESULT_OK;
    FEof = !FHasRow;
}

void TFBQuery::Close() {
    if (FCursor) {
        try {
            Call([&](ThrowStatusWrapper* st) { FCursor->close(st); });
        } catch (...) {
            FCursor->release();
        }
        FCursor = nullptr;
    }
    FCursorTra = nullptr;
    FOpen = false;
    FEof = true;
    FHasRow = false;
}

int64_t TFBQuery::RowsAffected() const {
    if (FRowsAffected < 0) {
        FRowsAffected = 0;
        if (FStmt && (FStmtType == isc_info_sql_stmt_insert || FStmtType == isc_info_sql_stmt_update ||
                      FStmtType == isc_info_sql_stmt_delete || FStmtType == isc_info_sql_stmt_exec_procedure))
            FRowsAffected =
                int64_t(Call([&](ThrowStatusWrapper* st) { return FStmt->getAffectedRecords(st); }));
    }
    return FRowsAffected;
}

TFBField& TFBQuery::Field(int index) {
    if (index < 0 || index >= int(FFields.size()))
        throw EFBError(QStringLiteral("Column index %1 out of range").arg(index));
    return FFields[size_t(index)];
}

TFBField* TFBQuery::FindField(const QString& name) {
    auto it = FFieldIndex.constFind(name.toUpper());
    return it == FFieldIndex.constEnd() ? nullptr : &FFields[size_t(*it)];
}

TFBField& TFBQuery::FieldByName(const QString& name) {
    TFBField* f = FindField(name);
    if (!f)
        throw EFBError(QStringLiteral("Field \"%1\" not found").arg(name));
    return *f;
}

// ---------------------------------------------------------------------------------------------
// TFBScript

namespace {

// Text with comments removed, to look at a statement's first words.
QString StripComments(const QString& s) {
    QString out;
    const int n = s.size();
    for (int i = 0; i < n;) {
        if (s[i] == u'-' && i + 1 < n && s[i + 1] == u'-') {
            int j = s.indexOf(u'\n', i);
            i = j < 0 ? n : j;
        } else if (s[i] == u'/' && i + 1 < n && s[i + 1] == u'*') {
            int j = s.indexOf(QStringLiteral("*/"), i + 2);
            i = j < 0 ? n : j + 2;
            out += u' ';
        } else if (s[i] == u'\'' || s[i] == u'"') {
            const QChar q = s[i];
            int j = i + 1;
            while (j < n) {
                if (s[j] == q) {
                    if (j + 1 < n && s[j + 1] == q) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += s.mid(i, j + 1 - i);
            i = j + 1;
        } else {
            out += s[i++];
        }
    }
    return out.trimmed();
}

QStringList Words(const QString& s, int count) {
    QStringList w = s.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    while (w.size() > count)
        w.removeLast();
    for (QString& x : w)
        x = x.toUpper();
    return w;
}

// Splits a script, applying SET TERM as it goes.
QStringList SplitScript(const QString& script) {
    QStringList result;
    QString term = QStringLiteral(";");
    const int n = script.size();
    int start = 0;
    int i = 0;
    auto emitStatement = [&](int end) {
        const QString stmt = script.mid(start, end - start).trimmed();
        const QString bare = StripComments(stmt);
        if (!bare.isEmpty()) {
            const QStringList w = Words(bare, 3);
            if (w.size() >= 2 && w[0] == QLatin1String("SET") && w[1] == QLatin1String("TERM")) {
                const QStringList parts =
                    bare.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
                if (parts.size() >= 3)
                    term = parts[2];
            } else {
                result << stmt;
            }
        }
    };
    while (i < n) {
        const QChar c = script[i];
        if (c == u'\'' || c == u'"') {
            int j = i + 1;
            while (j < n) {
                if (script[j] == c) {
                    if (j + 1 < n && script[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            int j = script.indexOf(u'\n', i);
            i = j < 0 ? n : j;
        } else if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
            int j = script.indexOf(QStringLiteral("*/"), i + 2);
            i = j < 0 ? n : j + 2;
        } else if (QStringView(script).mid(i).startsWith(term)) {
            emitStatement(i);
            i += term.size();
            start = i;
        } else {
            ++i;
        }
    }
    emitStatement(n);
    return result;
}

bool IsDDL(const QString& word) {
    static const QStringList ddl = {"CREATE",  "ALTER", "DROP",   "RECREATE",
                                    "DECLARE", "GRANT", "REVOKE", "COMMENT"};
    return ddl.contains(word);
}

} // namespace

QStringList TFBScript::Split(const QString& script) {
    return SplitScript(script);
}

void TFBScript::Execute(TFBDatabase& db, const QString& script, TFBTransaction* tr) {
    if (!tr)
        tr = db.DefaultTransaction();
    static const QStringList skippedSets = {
        "SQL",      "NAMES",   "AUTODDL",     "ECHO", "LIST",  "BAIL",     "STATS",    "PLAN",    "COUNT",
        "WARNINGS", "HEADING", "BLOBDISPLAY", "TIME", "WIDTH", "ROWCOUNT", "PLANONLY", "EXPLAIN", "TERM"};
    bool autoDDL = true;
    const QStringList statements = SplitScript(script);
    for (const QString& stmt : statements) {
        const QString bare = StripComments(stmt);
        const QStringList w = Words(bare, 3);
        try {
            if (w.size() >= 2 && w[0] == QLatin1String("SET") && skippedSets.contains(w[1])) {
                if (w[1] == QLatin1String("AUTODDL"))
                    autoDDL = !(w.size() >= 3 && w[2] == QLatin1String("OFF"));
                continue;
            }
            if (w[0] == QLatin1String("COMMIT")) {
                if (tr->Active())
                    tr->Commit();
                continue;
            }
            if (w[0] == QLatin1String("ROLLBACK") && (w.size() == 1 || w[1] == QLatin1String("WORK"))) {
                if (tr->Active())
                    tr->Rollback();
                continue;
            }
            if (!tr->Active())
                tr->StartTransaction();
            db.ExecuteImmediate(stmt, tr);
            if (autoDDL && IsDDL(w[0]))
                tr->Commit();
        } catch (const EFBError& e) {
            if (tr->Active()) {
                try {
                    tr->Rollback();
                } catch (...) {
                }
            }
            throw EFBError(e.Message() + QStringLiteral("\nStatement: ") + stmt, e.GDSCode(), e.SQLCode());
        }
    }
    if (tr->Active())
        tr->Commit();
}
