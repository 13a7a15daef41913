#include "search/index_db_shell.h"

#include "common/db/db_firebird.h"

#include <firebird/Interface.h>

#include <QThread>
#include <cmath>
#include <cstring>

using namespace Firebird;

EDBShellError::EDBShellError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message) {}

namespace {

// Firebird type codes (ibase.h) without pulling the whole header in.
constexpr unsigned kSqlText = 452, kSqlVarying = 448, kSqlShort = 500, kSqlLong = 496, kSqlFloat = 482,
                   kSqlDouble = 480, kSqlDFloat = 530, kSqlTimestamp = 510, kSqlBlob = 520, kSqlArray = 540,
                   kSqlTime = 560, kSqlDate = 570, kSqlInt64 = 580, kSqlBoolean = 32764;
constexpr int kMjdOfDelphiEpoch = 15018; // 1899-12-30 as a Firebird date (days since 1858-11-17)
constexpr double kTimeUnitsPerDay = 86400.0 * 10000.0;

IMaster* Master() {
    return fb_get_master_interface();
}

QString StatusText(IStatus* status) {
    char buf[2048];
    Master()->getUtilInterface()->formatStatus(buf, sizeof buf, status);
    return QString::fromUtf8(buf);
}

// Runs a Firebird call, turning its failure into EDBShellError with the database's text.
template <typename F> auto FbCall(F&& f) -> decltype(f(static_cast<ThrowStatusWrapper*>(nullptr))) {
    IStatus* st = Master()->getStatus();
    ThrowStatusWrapper status(st);
    try {
        if constexpr (std::is_void_v<decltype(f(&status))>) {
            f(&status);
            st->dispose();
        } else {
            auto r = f(&status);
            st->dispose();
            return r;
        }
    } catch (const FbException& e) {
        QString text = StatusText(e.getStatus());
        st->dispose();
        throw EDBShellError(text);
    }
}

bool IsRawCharset(unsigned charset) {
    return charset == 0 || charset == 1;
} // NONE, OCTETS

void EncodeTimestamp(double v, ISC_DATE& date, ISC_TIME& time) {
    double days = std::floor(v);
    double frac = v - days;
    long long units = llround(frac * kTimeUnitsPerDay);
    if (units >= (long long)kTimeUnitsPerDay) {
        units -= (long long)kTimeUnitsPerDay;
        days += 1;
    }
    date = ISC_DATE(days + kMjdOfDelphiEpoch);
    time = ISC_TIME(units);
}

double DecodeTimestamp(ISC_DATE date, ISC_TIME time) {
    return double(date - kMjdOfDelphiEpoch) + double(time) / kTimeUnitsPerDay;
}

double VariantToDateTime(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDateTime)
        return DateTimeFromQDateTime(v.toDateTime());
    return v.toDouble();
}

QByteArray VariantToBytes(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? "1" : "0";
    return v.toString().toUtf8();
}

TShellParamType TypeOf(unsigned type, int scale) {
    switch (type) {
    case kSqlText:
    case kSqlVarying:
        return TShellParamType::ptUnicodeString;
    case kSqlDouble:
    case kSqlFloat:
        return TShellParamType::ptFloat;
    case kSqlLong:
        return TShellParamType::ptInteger;
    case kSqlShort:
        return TShellParamType::ptSmallInt;
    case kSqlTimestamp:
        return TShellParamType::ptDateTime;
    case kSqlBlob:
    case kSqlArray:
        return TShellParamType::ptBlob;
    case kSqlTime:
        return TShellParamType::ptTime;
    case kSqlDate:
        return TShellParamType::ptDate;
    case kSqlInt64:
        if (scale == 0)
            return TShellParamType::ptInt64;
        return scale < -3 ? TShellParamType::ptBCD : TShellParamType::ptFloat;
    default:
        return TShellParamType::ptString;
    }
}

} // namespace

struct TFbConnection {
    IAttachment* Att = nullptr;
    ITransaction* Tra = nullptr;
    IStatement* Stmt = nullptr;
    IMessageMetadata* InMeta = nullptr;
    IMessageMetadata* OutMeta = nullptr;
    QString PreparedSql; // the translated text that Stmt holds
};

// ---------------------------------------------------------------------------------------------
// Parameter translation and script splitting

QString TranslateNamedParams(const QString& Sql, QStringList& Names) {
    Names.clear();
    QString out;
    out.reserve(Sql.size());
    const int n = int(Sql.size());
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    for (int i = 0; i < n; ++i) {
        QChar c = Sql[i];
        if (c == u'\'' || c == u'"') {
            int j = i + 1;
            while (j < n) {
                if (Sql[j] == c) {
                    if (j + 1 < n && Sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += Sql.mid(i, j - i + 1);
            i = j;
        } else if (c == u'-' && i + 1 < n && Sql[i + 1] == u'-') {
            int j = Sql.indexOf(u'\n', i);
            if (j < 0)
                j = n - 1;
            out += Sql.mid(i, j - i + 1);
            i = j;
        } else if (c == u'/' && i + 1 < n && Sql[i + 1] == u'*') {
            int j = Sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n - 1 : j + 1;
            out += Sql.mid(i, j - i + 1);
            i = j;
        } else if (c == u':' && i + 1 < n && (Sql[i + 1].isLetter() || Sql[i + 1] == u'_')) {
            int j = i + 1;
            while (j < n && isNameChar(Sql[j]))
                ++j;
            Names << Sql.mid(i + 1, j - i - 1);
            out += u'?';
            i = j - 1;
        } else {
            out += c;
        }
    }
    return out;
}

QStringList SplitSqlScript(const QString& Script) {
    QStringList result;
    QString term = QStringLiteral(";");
    QString cur;
    const int n = int(Script.size());
    auto flush = [&]() {
        QString s = cur.trimmed();
        cur.clear();
        if (s.isEmpty())
            return;
        // "SET TERM x" changes the terminator and is not sent to the database.
        QString simplified = s.simplified();
        if (simplified.startsWith(QStringLiteral("SET TERM "), Qt::CaseInsensitive)) {
            term = simplified.mid(9).trimmed();
            return;
        }
        result << s;
    };
    for (int i = 0; i < n; ++i) {
        QChar c = Script[i];
        if (c == u'\'' || c == u'"') {
            int j = i + 1;
            while (j < n && Script[j] != c)
                ++j;
            cur += Script.mid(i, j - i + 1);
            i = j;
        } else if (c == u'-' && i + 1 < n && Script[i + 1] == u'-') {
            int j = Script.indexOf(u'\n', i);
            if (j < 0)
                j = n - 1;
            cur += Script.mid(i, j - i + 1);
            i = j;
        } else if (c == u'/' && i + 1 < n && Script[i + 1] == u'*') {
            int j = Script.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n - 1 : j + 1;
            cur += Script.mid(i, j - i + 1);
            i = j;
        } else if (QStringView(Script).mid(i).startsWith(term)) {
            // "SET TERM ^ ;" itself ends with the old terminator.
            i += int(term.size()) - 1;
            flush();
        } else {
            cur += c;
        }
    }
    flush();
    return result;
}

// ---------------------------------------------------------------------------------------------
// TShellParams, TDatabaseShell

TShellParam* TShellParams::FindParam(const QString& name) {
    for (auto& p : FItems)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

TShellParam& TShellParams::ParamByName(const QString& name) {
    TShellParam* p = FindParam(name);
    if (!p)
        throw EDBShellError(QStringLiteral("Parameter \"%1\" not found").arg(name));
    return *p;
}

bool TDatabaseShell::Active() const {
    return FIsOpen;
}

QString TDatabaseShell::Password() {
    for (const QString& line : DBParams())
        if (line.section(u'=', 0, 0).trimmed().compare(QStringLiteral("password"), Qt::CaseInsensitive) == 0)
            return line.section(u'=', 1);
    return {};
}

int TDatabaseShell::RecordCount() const {
    return FIsOpen ? int(FRows.size()) : 0;
}

void TDatabaseShell::SetActive(bool Value) {
    if (Value == Active())
        return;
    if (Value)
        Open();
    else
        Close();
}

void TDatabaseShell::Close() {
    FIsOpen = false;
    FRows.clear();
    FColumns.clear();
    FRow = 0;
}

QVariant TDatabaseShell::FieldByIndex(int index) const {
    if (Eof() || index < 0 || index >= int(FColumns.size()))
        throw EDBShellError(QStringLiteral("No current row or column %1").arg(index));
    return FRows[size_t(FRow)][size_t(index)];
}

QVariant TDatabaseShell::FieldByName(const QString& name) const {
    for (int i = 0; i < int(FColumns.size()); ++i)
        if (FColumns[i].compare(name, Qt::CaseInsensitive) == 0)
            return FieldByIndex(i);
    throw EDBShellError(QStringLiteral("Field \"%1\" not found").arg(name));
}

QString TDatabaseShell::FieldAsString(const QString& name) const {
    QVariant v = FieldByName(name);
    if (v.metaType().id() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

TDateTime TDatabaseShell::FieldAsDateTime(const QString& name) const {
    QVariant v = FieldByName(name);
    return v.isNull() ? 0.0 : VariantToDateTime(v);
}

TGUID TDatabaseShell::FieldAsGUID(const QString& name) const {
    QVariant v = FieldByName(name);
    if (v.isNull())
        return TGUID::Null();
    return TGUID::FromBytes(v.toByteArray());
}

// ---------------------------------------------------------------------------------------------
// TFIBDatabaseShell

TFIBDatabaseShell::TFIBDatabaseShell() : FFb(new TFbConnection) {}

TFIBDatabaseShell::~TFIBDatabaseShell() {
    try {
        SetConnected(false);
    } catch (...) {
    }
    delete FFb;
}

bool TFIBDatabaseShell::Connected() const {
    return FFb->Att != nullptr;
}

bool TFIBDatabaseShell::InTransaction() const {
    return FFb->Tra != nullptr;
}

QString TFIBDatabaseShell::DBParam(const QString& name) const {
    for (const QString& line : FDBParams)
        if (line.section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.section(u'=', 1);
    return {};
}

void TFIBDatabaseShell::SetDBParam(const QString& name, const QString& value) {
    for (QString& line : FDBParams)
        if (line.section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            line = name + u'=' + value;
            return;
        }
    FDBParams << name + u'=' + value;
}

QString TFIBDatabaseShell::UserName() {
    return DBParam(QStringLiteral("user_name"));
}

QString TFIBDatabaseShell::SQL() {
    if (FIsOpen)
        Close();
    return FSQL;
}

// The embedded engine runs with the program's shared configuration and lock folder, set up once
// for the process before the client library is first used.
static void PrepareEngine() {
    try {
        PrepareFirebirdEnvironment();
    } catch (const EFBError& e) {
        throw EDBShellError(e.Message());
    }
}

void TFIBDatabaseShell::ConnectOnce() {
    if (Connected())
        return;
    PrepareEngine();
    QByteArray path = FDatabaseName.toUtf8();
    QByteArray user = UserName().toUtf8();
    QByteArray password = DBParam(QStringLiteral("password")).toUtf8();
    QByteArray charset = DBParam(QStringLiteral("lc_ctype")).toUtf8();
    QByteArray role = DBParam(QStringLiteral("sql_role_name")).toUtf8();
    if (charset.isEmpty())
        charset = "UTF8";
    FFb->Att = FbCall([&](ThrowStatusWrapper* st) {
        IXpbBuilder* dpb = Master()->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
        try {
            if (!user.isEmpty())
                dpb->insertString(st, 28, user.constData()); // isc_dpb_user_name
            if (!password.isEmpty())
                dpb->insertString(st, 29, password.constData()); // isc_dpb_password
            dpb->insertString(st, 48, charset.constData());      // isc_dpb_lc_ctype
            if (!role.isEmpty())
                dpb->insertString(st, 60, role.constData()); // isc_dpb_sql_role_name
            dpb->insertInt(st, 63, 3);                       // isc_dpb_sql_dialect
            IProvider* prov = Master()->getDispatcher();
            IAttachment* att = nullptr;
            try {
                att =
                    prov->attachDatabase(st, path.constData(), dpb->getBufferLength(st), dpb->getBuffer(st));
            } catch (...) {
                prov->release();
                throw;
            }
            prov->release();
            dpb->dispose();
            return att;
        } catch (...) {
            dpb->dispose();
            throw;
        }
    });
}

void TFIBDatabaseShell::CreateDatabase(const QString& CreateStatement) {
    if (Connected())
        SetConnected(false);
    PrepareEngine();
    QByteArray sql = CreateStatement.toUtf8();
    FFb->Att = FbCall([&](ThrowStatusWrapper* st) {
        FB_BOOLEAN isCreate = 0;
        return Master()->getUtilInterface()->executeCreateDatabase(st, unsigned(sql.size()), sql.constData(),
                                                                   3, &isCreate);
    });
}

void TFIBDatabaseShell::SetConnected(bool Value) {
    if (Value == Connected())
        return;
    int errors = 0;
    for (;;) {
        try {
            if (Value) {
                ConnectOnce();
            } else {
                Close();
                FreeStatement();
                if (FFb->Tra) {
                    ITransaction* t = FFb->Tra;
                    FFb->Tra = nullptr;
                    try {
                        FbCall([&](ThrowStatusWrapper* st) { t->rollback(st); });
                    } catch (...) {
                        t->release();
                    }
                }
                FExplicitTransaction = false;
                IAttachment* a = FFb->Att;
                FFb->Att = nullptr;
                try {
                    FbCall([&](ThrowStatusWrapper* st) { a->detach(st); });
                } catch (...) {
                    a->release();
                    throw;
                }
            }
            return;
        } catch (const EDBShellError& e) {
            if (++errors > ConnectRetries) {
                if (Value)
                    throw EDBShellError(QStringLiteral("Error connecting to database\r\n") + e.Message());
                return;
            }
            QThread::msleep(ConnectRetryWaitMs);
            if (!Value)
                return; // the attachment is already released
        }
    }
}

void TFIBDatabaseShell::EnsureConnected() {
    if (!Connected())
        SetConnected(true);
}

void TFIBDatabaseShell::EnsureTransaction() {
    EnsureConnected();
    if (FFb->Tra)
        return;
    FFb->Tra = FbCall([&](ThrowStatusWrapper* st) {
        // isc_tpb_version3, write, read_committed, rec_version, nowait
        static const unsigned char tpb[] = {3, 9, 15, 17, 7};
        return FFb->Att->startTransaction(st, sizeof tpb, tpb);
    });
}

void TFIBDatabaseShell::StartTransaction() {
    EnsureTransaction();
    FExplicitTransaction = true;
}

void TFIBDatabaseShell::Commit() {
    FExplicitTransaction = false;
    if (!FFb->Tra)
        return;
    Close();
    FbCall([&](ThrowStatusWrapper* st) { FFb->Tra->commit(st); });
    FFb->Tra = nullptr;
}

void TFIBDatabaseShell::Rollback() {
    FExplicitTransaction = false;
    if (!FFb->Tra)
        return;
    Close();
    ITransaction* t = FFb->Tra;
    FFb->Tra = nullptr;
    try {
        FbCall([&](ThrowStatusWrapper* st) { t->rollback(st); });
    } catch (...) {
        t->release();
        throw;
    }
}

void TFIBDatabaseShell::FreeStatement() {
    if (FFb->InMeta) {
        FFb->InMeta->release();
        FFb->InMeta = nullptr;
    }
    if (FFb->OutMeta) {
        FFb->OutMeta->release();
        FFb->OutMeta = nullptr;
    }
    if (FFb->Stmt) {
        IStatement* s = FFb->Stmt;
        FFb->Stmt = nullptr;
        try {
            FbCall([&](ThrowStatusWrapper* st) { s->free(st); });
        } catch (...) {
            s->release();
        }
    }
    FFb->PreparedSql.clear();
}

void TFIBDatabaseShell::SetSQL(const QString& Text) {
    if (FIsOpen)
        Close();
    for (int i = 0; i < FParams.Count(); ++i)
        FParams[i].Value = QVariant();
    FSQL = Text;
    FreeStatement();
    QString translated = TranslateNamedParams(Text, FMarkerNames);
    FParams.Clear();
    Prepare();
    FFb->PreparedSql = translated;
    // One entry per distinct name, typed by its first marker.
    for (int i = 0; i < FMarkerNames.size(); ++i) {
        if (FParams.FindParam(FMarkerNames[i]))
            continue;
        TShellParam p;
        p.Name = FMarkerNames[i];
        unsigned type = 0;
        int scale = 0;
        FbCall([&](ThrowStatusWrapper* st) {
            type = FFb->InMeta->getType(st, unsigned(i)) & ~1u;
            scale = FFb->InMeta->getScale(st, unsigned(i));
        });
        p.Type = TypeOf(type, scale);
        FParams.Add(p);
    }
}

void TFIBDatabaseShell::Prepare() {
    EnsureTransaction();
    QStringList names;
    QByteArray sql = TranslateNamedParams(FSQL, names).toUtf8();
    FFb->Stmt = FbCall([&](ThrowStatusWrapper* st) {
        return FFb->Att->prepare(st, FFb->Tra, unsigned(sql.size()), sql.constData(), 3,
                                 IStatement::PREPARE_PREFETCH_METADATA);
    });
    FbCall([&](ThrowStatusWrapper* st) {
        FFb->InMeta = FFb->Stmt->getInputMetadata(st);
        FFb->OutMeta = FFb->Stmt->getOutputMetadata(st);
    });
}

namespace {

// Writes one value into the input message at the marker's place.
void PutValue(ThrowStatusWrapper* st, IAttachment* att, ITransaction* tra, IMessageMetadata* meta, unsigned i,
              unsigned char* buf, const TShellParam& p) {
    short* nullInd = reinterpret_cast<short*>(buf + meta->getNullOffset(st, i));
    unsigned char* data = buf + meta->getOffset(st, i);
    const unsigned type = meta->getType(st, i) & ~1u;
    const unsigned len = meta->getLength(st, i);
    const int scale = meta->getScale(st, i);
    if (!p.Value.isValid() || p.Value.isNull()) {
        *nullInd = -1;
        return;
    }
    *nullInd = 0;
    QByteArray bytes;
    if (p.Type == TShellParamType::ptGUID) {
        TGUID g = p.Value.canConvert<TGUID>() && p.Value.metaType() == QMetaType::fromType<TGUID>()
                      ? p.Value.value<TGUID>()
                      : TGUID::FromString(p.Value.toString());
        bytes = g.ToBytes();
    }
    auto scaled = [&]() -> long long {
        if (scale == 0)
            return p.Value.toLongLong();
        return llround(p.Value.toDouble() * std::pow(10.0, -scale));
    };
    switch (type) {
    case kSqlText: {
        if (p.Type != TShellParamType::ptGUID)
            bytes = VariantToBytes(p.Value);
        if (unsigned(bytes.size()) > len)
            throw EDBShellError(
                QStringLiteral("arithmetic exception, numeric overflow, or string truncation\n"
                               "string right truncation (parameter %1)")
                    .arg(p.Name));
        std::memcpy(data, bytes.constData(), size_t(bytes.size()));
        std::memset(data + bytes.size(), ' ', len - unsigned(bytes.size()));
        break;
    }
    case kSqlVarying: {
        if (p.Type != TShellParamType::ptGUID)
            bytes = VariantToBytes(p.Value);
        if (unsigned(bytes.size()) > len)
            throw EDBShellError(
                QStringLiteral("arithmetic exception, numeric overflow, or string truncation\n"
                               "string right truncation (parameter %1)")
                    .arg(p.Name));
        uint16_t l = uint16_t(bytes.size());
        std::memcpy(data, &l, 2);
        std::memcpy(data + 2, bytes.constData(), size_t(bytes.size()));
        break;
    }
    case kSqlShort: {
        int16_t v = int16_t(scaled());
        std::memcpy(data, &v, 2);
        break;
    }
    case kSqlLong: {
        int32_t v = int32_t(scaled());
        std::memcpy(data, &v, 4);
        break;
    }
    case kSqlInt64: {
        int64_t v = scaled();
        std::memcpy(data, &v, 8);
        break;
    }
    case kSqlFloat: {
        float v = float(p.Value.toDouble());
        std::memcpy(data, &v, 4);
        break;
    }
    case kSqlDouble:
    case kSqlDFloat: {
        double v = p.Value.toDouble();
        std::memcpy(data, &v, 8);
        break;
    }
    case kSqlTimestamp: {
        ISC_TIMESTAMP ts;
        EncodeTimestamp(VariantToDateTime(p.Value), ts.timestamp_date, ts.timestamp_time);
        std::memcpy(data, &ts, sizeof ts);
        break;
    }
    case kSqlDate: {
        ISC_DATE d;
        ISC_TIME t;
        EncodeTimestamp(VariantToDateTime(p.Value), d, t);
        std::memcpy(data, &d, sizeof d);
        break;
    }
    case kSqlTime: {
        ISC_DATE d;
        ISC_TIME t;
        EncodeTimestamp(VariantToDateTime(p.Value), d, t);
        std::memcpy(data, &t, sizeof t);
        break;
    }
    case kSqlBoolean: {
        unsigned char v = p.Value.toBool() ? 1 : 0;
        *data = v;
        break;
    }
    case kSqlBlob: {
        bytes = VariantToBytes(p.Value);
        ISC_QUAD id;
        IBlob* blob = att->createBlob(st, tra, &id, 0, nullptr);
        try {
            for (qsizetype off = 0; off < bytes.size(); off += 32768) {
                unsigned chunk = unsigned(std::min<qsizetype>(32768, bytes.size() - off));
                blob->putSegment(st, chunk, bytes.constData() + off);
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
        std::memcpy(data, &id, sizeof id);
        break;
    }
    default:
        throw EDBShellError(QStringLiteral("Unsupported parameter type %1 (%2)").arg(type).arg(p.Name));
    }
}

QVariant GetValue(ThrowStatusWrapper* st, IAttachment* att, ITransaction* tra, IMessageMetadata* meta,
                  unsigned i, const unsigned char* buf) {
    const short nullInd = *reinterpret_cast<const short*>(buf + meta->getNullOffset(st, i));
    if (nullInd)
        return QVariant();
    const unsigned char* data = buf + meta->getOffset(st, i);
    const unsigned type = meta->getType(st, i) & ~1u;
    const unsigned len = meta->getLength(st, i);
    const int scale = meta->getScale(st, i);
    const unsigned charset = meta->getCharSet(st, i);
    const int subType = meta->getSubType(st, i);
    auto fromScaled = [&](long long v) -> QVariant {
        if (scale == 0)
            return QVariant(v);
        return QVariant(double(v) * std::pow(10.0, scale));
    };
    switch (type) {
    case kSqlText: {
        QByteArray b(reinterpret_cast<const char*>(data), int(len));
        if (IsRawCharset(charset))
            return b;
        QString s = QString::fromUtf8(b);
        int end = int(s.size());
        while (end > 0 && s[end - 1] == u' ')
            --end;
        return s.left(end);
    }
    case kSqlVarying: {
        uint16_t l;
        std::memcpy(&l, data, 2);
        QByteArray b(reinterpret_cast<const char*>(data + 2), int(l));
        if (IsRawCharset(charset))
            return b;
        return QString::fromUtf8(b);
    }
    case kSqlShort: {
        int16_t v;
        std::memcpy(&v, data, 2);
        return scale == 0 ? QVariant(int(v)) : fromScaled(v);
    }
    case kSqlLong: {
        int32_t v;
        std::memcpy(&v, data, 4);
        return scale == 0 ? QVariant(int(v)) : fromScaled(v);
    }
    case kSqlInt64: {
        int64_t v;
        std::memcpy(&v, data, 8);
        return fromScaled(v);
    }
    case kSqlFloat: {
        float v;
        std::memcpy(&v, data, 4);
        return double(v);
    }
    case kSqlDouble:
    case kSqlDFloat: {
        double v;
        std::memcpy(&v, data, 8);
        return v;
    }
    case kSqlTimestamp: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, data, sizeof ts);
        return QDateTimeFromDateTime(DecodeTimestamp(ts.timestamp_date, ts.timestamp_time), Qt::UTC);
    }
    case kSqlDate: {
        ISC_DATE d;
        std::memcpy(&d, data, sizeof d);
        return QDateTimeFromDateTime(DecodeTimestamp(d, 0), Qt::UTC);
    }
    case kSqlTime: {
        ISC_TIME t;
        std::memcpy(&t, data, sizeof t);
        return QDateTimeFromDateTime(DecodeTimestamp(kMjdOfDelphiEpoch, t), Qt::UTC);
    }
    case kSqlBoolean:
        return bool(*data);
    case kSqlBlob: {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        QByteArray b;
        IBlob* blob = att->openBlob(st, tra, &id, 0, nullptr);
        try {
            char seg[32768];
            for (;;) {
                unsigned got = 0;
                int rc = blob->getSegment(st, sizeof seg, seg, &got);
                if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
                    b.append(seg, int(got));
                else
                    break;
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
        if (subType == 1)
            return QString::fromUtf8(b);
        return b;
    }
    default:
        throw EDBShellError(QStringLiteral("Unsupported column type %1").arg(type));
    }
}

} // namespace

void TFIBDatabaseShell::Execute(bool select, int* rowsAffected) {
    EnsureTransaction();
    if (!FFb->Stmt || FSQL.isEmpty())
        throw EDBShellError(QStringLiteral("No statement"));
    FbCall([&](ThrowStatusWrapper* st) {
        const unsigned inCount = FFb->InMeta->getCount(st);
        std::vector<unsigned char> inBuf(FFb->InMeta->getMessageLength(st) + 8, 0);
        for (unsigned i = 0; i < inCount; ++i) {
            const TShellParam* p =
                i < unsigned(FMarkerNames.size()) ? FParams.FindParam(FMarkerNames[int(i)]) : nullptr;
            TShellParam nullParam;
            PutValue(st, FFb->Att, FFb->Tra, FFb->InMeta, i, inBuf.data(), p ? *p : nullParam);
        }
        const unsigned stmtType = FFb->Stmt->getType(st);
        const bool hasRows =
            stmtType == 1 /*isc_info_sql_stmt_select*/ || stmtType == 8 /*select for update*/;
        if (select && hasRows) {
            FColumns.clear();
            FRows.clear();
            const unsigned outCount = FFb->OutMeta->getCount(st);
            for (unsigned i = 0; i < outCount; ++i)
                FColumns << QString::fromUtf8(FFb->OutMeta->getAlias(st, i));
            IResultSet* rs = FFb->Stmt->openCursor(st, FFb->Tra, FFb->InMeta, inBuf.data(), FFb->OutMeta, 0);
            try {
                std::vector<unsigned char> outBuf(FFb->OutMeta->getMessageLength(st) + 8, 0);
                while (rs->fetchNext(st, outBuf.data()) == IStatus::RESULT_OK) {
                    std::vector<QVariant> row;
                    row.reserve(outCount);
                    for (unsigned i = 0; i < outCount; ++i)
                        row.push_back(GetValue(st, FFb->Att, FFb->Tra, FFb->OutMeta, i, outBuf.data()));
                    FRows.push_back(std::move(row));
                }
                rs->close(st);
            } catch (...) {
                rs->release();
                throw;
            }
            FIsOpen = true;
            FRow = 0;
        } else {
            std::vector<unsigned char> outBuf(FFb->OutMeta->getMessageLength(st) + 8, 0);
            FFb->Stmt->execute(st, FFb->Tra, FFb->InMeta, inBuf.data(), FFb->OutMeta, outBuf.data());
            if (rowsAffected)
                *rowsAffected = int(FFb->Stmt->getAffectedRecords(st));
        }
    });
}

int TFIBDatabaseShell::ExecSQL() {
    if (FIsOpen)
        Close();
    int rows = 0;
    const bool autoCommit = !FExplicitTransaction;
    try {
        Execute(false, &rows);
    } catch (...) {
        if (autoCommit && FFb->Tra) {
            try {
                Rollback();
            } catch (...) {
            }
        }
        throw;
    }
    for (int i = 0; i < FParams.Count(); ++i)
        FParams[i].Value = QVariant();
    if (autoCommit) {
        // The statement stays prepared across the commit (prepared statements outlive transactions).
        FbCall([&](ThrowStatusWrapper* st) { FFb->Tra->commit(st); });
        FFb->Tra = nullptr;
    }
    return rows;
}

void TFIBDatabaseShell::Open() {
    if (FIsOpen)
        Close();
    Execute(true, nullptr);
    FIsOpen = true;
}

void TFIBDatabaseShell::ExecuteImmediate(const QString& Text) {
    if (FIsOpen)
        Close();
    EnsureTransaction();
    const bool autoCommit = !FExplicitTransaction;
    QByteArray sql = Text.toUtf8();
    try {
        FbCall([&](ThrowStatusWrapper* st) {
            FFb->Att->execute(st, FFb->Tra, unsigned(sql.size()), sql.constData(), 3, nullptr, nullptr,
                              nullptr, nullptr);
        });
    } catch (...) {
        if (autoCommit && FFb->Tra) {
            try {
                Rollback();
            } catch (...) {
            }
        }
        throw;
    }
    if (autoCommit)
        Commit();
}

void TFIBDatabaseShell::ExecuteScript(const QString& Script) {
    for (const QString& stmt : SplitSqlScript(Script)) {
        if (stmt.simplified().compare(QStringLiteral("COMMIT"), Qt::CaseInsensitive) == 0 ||
            stmt.simplified().compare(QStringLiteral("COMMIT WORK"), Qt::CaseInsensitive) == 0) {
            if (FFb->Tra) {
                const bool wasExplicit = FExplicitTransaction;
                Commit();
                if (wasExplicit)
                    StartTransaction();
            }
            continue;
        }
        ExecuteImmediate(stmt);
    }
}

bool TFIBDatabaseShell::TableExists(const QString& Name) {
    QString escaped = Name;
    escaped.replace(u'\'', QStringLiteral("''"));
    SetSQL(QStringLiteral(
               "Select 1 from RDB$RELATIONS  where RDB$VIEW_BLR is NULL and RDB$RELATION_NAME = UPPER('%1')")
               .arg(escaped));
    Open();
    bool exists = !Eof();
    Close();
    return exists;
}
