#include "search/index_db_shell.h"

#include "common/db/fb_plumbing.h"

#include <QThread>
#include <algorithm>
#include <cstring>
#include <ibase.h>
#include <map>
#include <memory>
#include <mutex>

using namespace Firebird;

EDBShellError::EDBShellError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message) {}

namespace {

using FbPlumbing::Master;

// Runs a Firebird call, turning its failure into EDBShellError with the database's text.
template <typename F> auto FbCall(F&& f) -> decltype(f(static_cast<ThrowStatusWrapper*>(nullptr))) {
    try {
        return FbPlumbing::Call(std::forward<F>(f));
    } catch (const EFBError& e) {
        throw EDBShellError(e.Message());
    }
}

double VariantToDateTime(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDateTime)
        return DateTimeFromQDateTime(v.toDateTime());
    return v.toDouble();
}

// A parameter entry as the value that the plumbing binds.
TFBParam ToBindable(const TShellParam& p) {
    TFBParam b(p.Name);
    const QVariant& v = p.Value;
    if (!v.isValid() || v.isNull())
        return b;
    if (p.Type == TShellParamType::ptGUID) {
        b.SetAsGUID(v.metaType() == QMetaType::fromType<TGUID>() ? v.value<TGUID>()
                                                                 : TGUID::FromString(v.toString()));
        return b;
    }
    switch (v.metaType().id()) {
    case QMetaType::QByteArray:
        b.SetAsBytes(v.toByteArray());
        break;
    case QMetaType::Bool:
        b.SetAsBoolean(v.toBool());
        break;
    case QMetaType::QDateTime:
        b.SetAsDateTime(DateTimeFromQDateTime(v.toDateTime()));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        b.SetAsInteger(v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        b.SetAsDouble(v.toDouble());
        break;
    default:
        b.SetAsString(v.toString());
        break;
    }
    return b;
}

TShellParamType TypeOf(unsigned type, int scale) {
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING:
        return TShellParamType::ptUnicodeString;
    case SQL_DOUBLE:
    case SQL_FLOAT:
        return TShellParamType::ptFloat;
    case SQL_LONG:
        return TShellParamType::ptInteger;
    case SQL_SHORT:
        return TShellParamType::ptSmallInt;
    case SQL_TIMESTAMP:
        return TShellParamType::ptDateTime;
    case SQL_BLOB:
    case SQL_ARRAY:
        return TShellParamType::ptBlob;
    case SQL_TYPE_TIME:
        return TShellParamType::ptTime;
    case SQL_TYPE_DATE:
        return TShellParamType::ptDate;
    case SQL_INT64:
        if (scale == 0)
            return TShellParamType::ptInt64;
        return scale < -3 ? TShellParamType::ptBCD : TShellParamType::ptFloat;
    default:
        return TShellParamType::ptString;
    }
}

} // namespace

// One prepared statement with what its executions need: the parameter names of its markers, the
// parameter list they make and the layout of its input and output messages.
struct TPreparedStatement {
    IStatement* Stmt = nullptr;
    IMessageMetadata* InMeta = nullptr;
    IMessageMetadata* OutMeta = nullptr;
    QStringList MarkerNames;
    std::vector<TShellParam> Params;
    std::vector<int> MarkerParams; // the entry of Params that each marker takes its value from
    std::vector<FbPlumbing::TSlot> InSlots, OutSlots;
    unsigned InLength = 0, OutLength = 0;
    unsigned Type = 0;
};

struct TFbConnection {
    IAttachment* Att = nullptr;
    // Held while Att changes and while another thread cancels the statement under way on it
    // (CancelOperation), so that a cancel never meets an attachment being let go.
    std::mutex AttLock;
    bool AttOwned = false; // Att is the shell's own (not borrowed): it may be cancelled
    void SetAtt(IAttachment* att, bool owned) {
        std::lock_guard<std::mutex> lock(AttLock);
        Att = att;
        AttOwned = att && owned;
    }
    ITransaction* Tra = nullptr;
    // The statements prepared on this attachment, by their text as given: a text set again runs
    // the statement already prepared. Freed on disconnect, before statements that change the
    // schema, and all at once when the cache is full.
    std::map<QString, std::unique_ptr<TPreparedStatement>> Prepared;
    static constexpr size_t MaxPrepared = 64;
    TPreparedStatement* Current = nullptr;
};

TDateTime TimestampAsRead(TDateTime Value) {
    int date = 0;
    int64_t ticks = 0;
    FbPlumbing::EncodeTimestamp(Value, date, ticks);
    return VariantToDateTime(QDateTimeFromDateTime(FbPlumbing::DecodeTimestamp(date, ticks), Qt::UTC));
}

QStringList SplitSqlScript(const QString& Script) {
    return FbPlumbing::SplitScript(Script);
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

void TFIBDatabaseShell::ConnectOnce() {
    if (Connected())
        return;
    const FbPlumbing::TAttachParams params{FDatabaseName, UserName(), DBParam(QStringLiteral("password")),
                                           DBParam(QStringLiteral("lc_ctype")),
                                           DBParam(QStringLiteral("sql_role_name"))};
    FFb->SetAtt(FbCall([&](ThrowStatusWrapper*) { return FbPlumbing::Attach(params); }), true);
}

void TFIBDatabaseShell::CancelOperation() {
    std::lock_guard<std::mutex> lock(FFb->AttLock);
    if (!FFb->Att || !FFb->AttOwned)
        return;
    try {
        FbPlumbing::Call([&](ThrowStatusWrapper* st) { FFb->Att->cancelOperation(st, fb_cancel_raise); });
    } catch (...) {
        // Nothing under way to cancel, or the engine refused: the statement ends on its own.
    }
}

void TFIBDatabaseShell::BorrowTransaction(IAttachment* Attachment, ITransaction* Transaction) {
    if (!Attachment || !Transaction)
        throw EDBShellError(QStringLiteral("No connection or no transaction to work in"));
    if (Connected() && !(FBorrowed && FFb->Att == Attachment))
        throw EDBShellError(QStringLiteral("The shell is connected to another attachment"));
    Close();
    FFb->SetAtt(Attachment, false);
    FFb->Tra = Transaction;
    FBorrowed = true;
    FExplicitTransaction = true;
}

void TFIBDatabaseShell::ReturnTransaction() {
    if (!FBorrowed)
        return;
    Close();
    FFb->Tra = nullptr;
}

void TFIBDatabaseShell::CreateDatabase(const QString& CreateStatement) {
    if (Connected())
        SetConnected(false);
    QByteArray sql = CreateStatement.toUtf8();
    FFb->SetAtt(FbCall([&](ThrowStatusWrapper* st) {
                    FB_BOOLEAN isCreate = 0;
                    return Master()->getUtilInterface()->executeCreateDatabase(st, unsigned(sql.size()),
                                                                               sql.constData(), 3, &isCreate);
                }),
                true);
}

void TFIBDatabaseShell::SetConnected(bool Value) {
    if (Value == Connected())
        return;
    if (FBorrowed) { // only letting go: the owner ends its transaction and detaches
        Close();
        FreeStatement();
        FFb->Tra = nullptr;
        FFb->SetAtt(nullptr, false);
        FExplicitTransaction = false;
        FBorrowed = false;
        return;
    }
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
                FFb->SetAtt(nullptr, false);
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
    if (FBorrowed)
        throw EDBShellError(QStringLiteral("The borrowed transaction was returned"));
    // Read committed with record versions, read-write, failing at once on a locked row. Without an
    // undo log: a run of many documents that is rolled back (stopped by an exit) ends at once
    // instead of undoing every row it wrote; its rows are left as garbage for later readers.
    FFb->Tra = FbCall([&](ThrowStatusWrapper*) {
        return FbPlumbing::StartTransaction(FFb->Att, false, FbPlumbing::TIsolation::iReadCommitted, 0,
                                            false);
    });
}

void TFIBDatabaseShell::StartTransaction() {
    EnsureTransaction();
    FExplicitTransaction = true;
}

void TFIBDatabaseShell::Commit() {
    if (FBorrowed)
        throw EDBShellError(QStringLiteral("The transaction belongs to another connection"));
    FExplicitTransaction = false;
    if (!FFb->Tra)
        return;
    Close();
    FbCall([&](ThrowStatusWrapper* st) { FFb->Tra->commit(st); });
    FFb->Tra = nullptr;
}

void TFIBDatabaseShell::Rollback() {
    if (FBorrowed)
        throw EDBShellError(QStringLiteral("The transaction belongs to another connection"));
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
    FFb->Current = nullptr;
    auto prepared = std::move(FFb->Prepared);
    FFb->Prepared.clear();
    for (auto& [text, p] : prepared) {
        if (p->InMeta)
            p->InMeta->release();
        if (p->OutMeta)
            p->OutMeta->release();
        if (IStatement* s = p->Stmt) {
            try {
                FbCall([&](ThrowStatusWrapper* st) { s->free(st); });
            } catch (...) {
                s->release();
            }
        }
    }
}

void TFIBDatabaseShell::SetSQL(const QString& Text) {
    if (FIsOpen)
        Close();
    FSQL = Text;
    FFb->Current = nullptr;
    FMarkerNames.clear();
    FParams.Clear();
    auto found = FFb->Prepared.find(Text);
    if (found == FFb->Prepared.end()) {
        if (FFb->Prepared.size() >= TFbConnection::MaxPrepared)
            FreeStatement();
        std::unique_ptr<TPreparedStatement> prepared = Prepare(Text);
        found = FFb->Prepared.emplace(Text, std::move(prepared)).first;
    }
    FFb->Current = found->second.get();
    FMarkerNames = FFb->Current->MarkerNames;
    for (const TShellParam& p : FFb->Current->Params)
        FParams.Add(p);
}

std::unique_ptr<TPreparedStatement> TFIBDatabaseShell::Prepare(const QString& text) {
    EnsureTransaction();
    const FbPlumbing::TTranslatedSql translated = FbPlumbing::TranslateNamedParams(text);
    const QByteArray sql = translated.Text.toUtf8();
    auto p = std::make_unique<TPreparedStatement>();
    p->Stmt = FbCall([&](ThrowStatusWrapper* st) {
        return FFb->Att->prepare(st, FFb->Tra, unsigned(sql.size()), sql.constData(), 3,
                                 IStatement::PREPARE_PREFETCH_METADATA);
    });
    try {
        FbCall([&](ThrowStatusWrapper* st) {
            p->InMeta = p->Stmt->getInputMetadata(st);
            p->OutMeta = p->Stmt->getOutputMetadata(st);
            p->InSlots = FbPlumbing::DescribeSlots(p->InMeta);
            p->OutSlots = FbPlumbing::DescribeSlots(p->OutMeta);
            p->InLength = p->InMeta->getMessageLength(st);
            p->OutLength = p->OutMeta->getMessageLength(st);
            p->Type = p->Stmt->getType(st);
        });
    } catch (...) {
        if (p->InMeta)
            p->InMeta->release();
        if (p->OutMeta)
            p->OutMeta->release();
        p->Stmt->release();
        throw;
    }
    p->MarkerNames = translated.Names;
    // One entry per distinct name, typed by its first marker.
    for (int i = 0; i < p->MarkerNames.size() && i < int(p->InSlots.size()); ++i) {
        const auto known = std::find_if(p->Params.begin(), p->Params.end(), [&](const TShellParam& q) {
            return q.Name.compare(p->MarkerNames[i], Qt::CaseInsensitive) == 0;
        });
        if (known != p->Params.end()) {
            p->MarkerParams.push_back(int(known - p->Params.begin()));
            continue;
        }
        TShellParam param;
        param.Name = p->MarkerNames[i];
        param.Type = TypeOf(p->InSlots[size_t(i)].Type, p->InSlots[size_t(i)].Scale);
        p->MarkerParams.push_back(int(p->Params.size()));
        p->Params.push_back(param);
    }
    return p;
}

namespace {

// One column of the current row: raw bytes for NONE/OCTETS text, QString for other text and text
// BLOBs, QDateTime (UTC spec, wall clock as stored) for dates and times.
QVariant GetValue(IAttachment* att, ITransaction* tra, const FbPlumbing::TSlot& slot,
                  const unsigned char* buf) {
    int16_t nullInd;
    std::memcpy(&nullInd, buf + slot.NullOffset, 2);
    if (nullInd)
        return QVariant();
    const unsigned char* data = buf + slot.Offset;
    auto fromScaled = [&](long long v) -> QVariant {
        if (slot.Scale == 0)
            return QVariant(v);
        return QVariant(double(v) / double(FbPlumbing::Pow10(-slot.Scale)));
    };
    switch (slot.Type) {
    case SQL_TEXT:
    case SQL_VARYING: {
        QByteArray b;
        if (slot.Type == SQL_TEXT) {
            b = FbPlumbing::CharBytes(data, slot.Length, slot.CharSet);
        } else {
            uint16_t l;
            std::memcpy(&l, data, 2);
            b = QByteArray(reinterpret_cast<const char*>(data + 2), int(l));
        }
        if (FbPlumbing::IsRawCharset(slot.CharSet))
            return b;
        return QString::fromUtf8(b);
    }
    case SQL_SHORT: {
        int16_t v;
        std::memcpy(&v, data, 2);
        return slot.Scale == 0 ? QVariant(int(v)) : fromScaled(v);
    }
    case SQL_LONG: {
        int32_t v;
        std::memcpy(&v, data, 4);
        return slot.Scale == 0 ? QVariant(int(v)) : fromScaled(v);
    }
    case SQL_INT64: {
        int64_t v;
        std::memcpy(&v, data, 8);
        return fromScaled(v);
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, data, 4);
        return double(v);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, data, 8);
        return v;
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, data, sizeof ts);
        return QDateTimeFromDateTime(FbPlumbing::DecodeTimestamp(ts.timestamp_date, ts.timestamp_time),
                                     Qt::UTC);
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, data, sizeof d);
        return QDateTimeFromDateTime(FbPlumbing::DecodeTimestamp(d, 0), Qt::UTC);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, data, sizeof t);
        return QDateTimeFromDateTime(FbPlumbing::DecodeTimestamp(FbPlumbing::kDateShift, t), Qt::UTC);
    }
    case SQL_BOOLEAN:
        return bool(*data);
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        const QByteArray b = FbPlumbing::ReadBlob(att, tra, id);
        if (slot.SubType == 1)
            return QString::fromUtf8(b);
        return b;
    }
    default:
        throw EDBShellError(QStringLiteral("Unsupported column type %1").arg(slot.Type));
    }
}

} // namespace

void TFIBDatabaseShell::Execute(bool select, int* rowsAffected) {
    EnsureTransaction();
    TPreparedStatement* prepared = FFb->Current;
    if (!prepared || FSQL.isEmpty())
        throw EDBShellError(QStringLiteral("No statement"));
    FbCall([&](ThrowStatusWrapper* st) {
        const std::vector<FbPlumbing::TSlot>& inSlots = prepared->InSlots;
        std::vector<unsigned char> inBuf(prepared->InLength + 8, 0);
        for (unsigned i = 0; i < inSlots.size(); ++i) {
            // The entries are those the statement was prepared with, in the same order (SetSQL):
            // each marker's entry is known without a search by name.
            const TShellParam* p = nullptr;
            if (i < prepared->MarkerParams.size() && FParams.Count() == int(prepared->Params.size()))
                p = &FParams[prepared->MarkerParams[i]];
            else if (i < unsigned(FMarkerNames.size()))
                p = FParams.FindParam(FMarkerNames[int(i)]);
            FbPlumbing::WriteParam(FFb->Att, FFb->Tra, inSlots[i], inBuf.data(),
                                   p ? ToBindable(*p) : TFBParam(FMarkerNames.value(int(i))));
        }
        const unsigned stmtType = prepared->Type;
        const bool hasRows =
            stmtType == isc_info_sql_stmt_select || stmtType == isc_info_sql_stmt_select_for_upd;
        if (select && hasRows) {
            FColumns.clear();
            FRows.clear();
            const std::vector<FbPlumbing::TSlot>& outSlots = prepared->OutSlots;
            for (unsigned i = 0; i < outSlots.size(); ++i)
                FColumns << QString::fromUtf8(prepared->OutMeta->getAlias(st, i));
            IResultSet* rs = prepared->Stmt->openCursor(st, FFb->Tra, prepared->InMeta, inBuf.data(),
                                                        prepared->OutMeta, 0);
            try {
                std::vector<unsigned char> outBuf(prepared->OutLength + 8, 0);
                while (rs->fetchNext(st, outBuf.data()) == IStatus::RESULT_OK) {
                    std::vector<QVariant> row;
                    row.reserve(outSlots.size());
                    for (const FbPlumbing::TSlot& slot : outSlots)
                        row.push_back(GetValue(FFb->Att, FFb->Tra, slot, outBuf.data()));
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
            std::vector<unsigned char> outBuf(prepared->OutLength + 8, 0);
            prepared->Stmt->execute(st, FFb->Tra, prepared->InMeta, inBuf.data(), prepared->OutMeta,
                                    outBuf.data());
            if (rowsAffected)
                *rowsAffected = int(prepared->Stmt->getAffectedRecords(st));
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
    // A statement that changes the schema may meet the tables that prepared statements use.
    FreeStatement();
    FSQL.clear();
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
    using K = FbPlumbing::TScriptStatementKind;
    for (const QString& stmt : FbPlumbing::SplitScript(Script)) {
        const K kind = FbPlumbing::ClassifyScriptStatement(stmt);
        switch (kind) {
        case K::skCommit:
        case K::skRollback:
            if (FFb->Tra) {
                const bool wasExplicit = FExplicitTransaction;
                if (kind == K::skCommit)
                    Commit();
                else
                    Rollback();
                if (wasExplicit)
                    StartTransaction();
            }
            break;
        case K::skSkipped:
        case K::skAutoDDLOn:
        case K::skAutoDDLOff:
            break; // each statement outside an explicit transaction is committed anyway
        case K::skDDL:
        case K::skStatement:
            ExecuteImmediate(stmt);
            break;
        }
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
