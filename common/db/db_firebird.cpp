#include "common/db/db_firebird.h"

#include "common/db/fb_plumbing.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Firebird;
using FbPlumbing::Call;

EFBError::EFBError(const QString& message, int gdsCode, int sqlCode)
    : std::runtime_error(message.toStdString()), FMessage(message), FGDSCode(gdsCode), FSQLCode(sqlCode) {}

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
    FTra = FbPlumbing::StartTransaction(FDatabase->Handle(), FKind == TFBTransactionKind::tkReadOnlyCommitted,
                                        FKind == TFBTransactionKind::tkSnapshot
                                            ? FbPlumbing::TIsolation::iSnapshot
                                            : FbPlumbing::TIsolation::iReadCommitted,
                                        std::max(1, FLockTimeout));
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
    FDatabase->SetCompanion(nullptr);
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
    const FbPlumbing::TAttachParams params{FDatabaseName, FUserName, FPassword, QStringLiteral("UTF8"), {}};
    FAtt = create ? FbPlumbing::Create(params, pageSize) : FbPlumbing::Attach(params);
}

void TFBDatabase::Connect() {
    Attach(false, 0);
}

void TFBDatabase::CreateDatabase(int pageSize) {
    if (QFileInfo::exists(FDatabaseName))
        throw EFBError(QStringLiteral("The database file \"%1\" already exists").arg(FDatabaseName));
    Attach(true, pageSize);
}

bool TFBDatabase::CancelOperation() {
    if (!FAtt)
        return false;
    try {
        Call([&](ThrowStatusWrapper* st) { FAtt->cancelOperation(st, 3 /* fb_cancel_raise */); });
        return true;
    } catch (const EFBError&) {
        return false;
    }
}

void TFBDatabase::SetCompanion(std::unique_ptr<TFBConnectionCompanion> companion) {
    FCompanion = std::move(companion);
}

void TFBDatabase::Disconnect() {
    FCompanion.reset(); // its statements go before the attachment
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
        // The engine hands the stored length over as it finds it in the file: a damaged row can
        // claim more bytes than the column (and the row buffer) holds.
        if (len > FLength)
            throw EFBError(QStringLiteral("The database is damaged: column %1 holds a value of %2 bytes, "
                                          "more than its %3 bytes")
                               .arg(QualifiedName())
                               .arg(len)
                               .arg(FLength));
        return len;
    }
    return FLength;
}

QString TFBField::QualifiedName() const {
    return FRelation.isEmpty() ? FName : FRelation + u'.' + FName;
}

QByteArray TFBField::ReadBlob() const {
    ISC_QUAD id;
    std::memcpy(&id, Data(), sizeof id);
    TFBTransaction* tr = FQuery->Transaction();
    if (!tr || !tr->Active())
        throw EFBError(QStringLiteral("The transaction is not active"));
    return FbPlumbing::ReadBlob(FQuery->FDatabase->Handle(), tr->Handle(), id);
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
        return int64_t(std::llround(double(v) / double(FbPlumbing::Pow10(-FScale))));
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
        return FScale < 0 ? double(v) / double(FbPlumbing::Pow10(-FScale)) : double(v);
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
    case SQL_TEXT:
        return FbPlumbing::BytesToText(FbPlumbing::CharBytes(Data(), FLength, FCharSet), FCharSet);
    case SQL_VARYING:
        return FbPlumbing::BytesToText(AsBytes(), FCharSet);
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
        return FbPlumbing::DecodeTimestamp(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_TYPE_DATE: {
        ISC_DATE x;
        std::memcpy(&x, d, sizeof x);
        return FbPlumbing::DecodeTimestamp(x, 0);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME x;
        std::memcpy(&x, d, sizeof x);
        return double(x) / double(FbPlumbing::kTicksPerDay);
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

void TFBQuery::EnsureParsed() {
    if (FParsed && SQL == FParsedLines)
        return;
    const QString text = SQLText();
    FParsedLines = SQL;
    Close();
    FParams.clear();
    FParamIndex.clear();
    FPositions.clear();
    const FbPlumbing::TTranslatedSql translated = FbPlumbing::TranslateNamedParams(text);
    for (const QString& name : translated.Names) {
        const QString key = name.toUpper();
        auto it = FParamIndex.find(key);
        int idx;
        if (it == FParamIndex.end()) {
            idx = int(FParams.size());
            FParams.push_back(std::make_unique<TFBParam>(name));
            FParamIndex.insert(key, idx);
        } else {
            idx = *it;
        }
        FPositions.push_back(idx);
    }
    FTranslated = translated.Text.toUtf8();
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
    FInBuffer.assign(Call([&](ThrowStatusWrapper* st) { return FInMeta->getMessageLength(st); }), 0);
    FInSlots = FbPlumbing::DescribeSlots(FInMeta);
    DescribeOutput();
    FPreparedText = FParsedText;
}

void TFBQuery::DescribeOutput() {
    FFields.clear();
    FFieldIndex.clear();
    const std::vector<FbPlumbing::TSlot> columns = FbPlumbing::DescribeSlots(FOutMeta);
    Call([&](ThrowStatusWrapper* st) {
        FOutBuffer.assign(FOutMeta->getMessageLength(st), 0);
        FFields.resize(columns.size());
        for (unsigned i = 0; i < columns.size(); ++i) {
            const FbPlumbing::TSlot& c = columns[i];
            TFBField& f = FFields[i];
            f.FQuery = this;
            const char* alias = FOutMeta->getAlias(st, i);
            f.FName = QString::fromUtf8(alias && *alias ? alias : FOutMeta->getField(st, i));
            const char* relation = FOutMeta->getRelation(st, i);
            f.FRelation = QString::fromUtf8(relation ? relation : "").trimmed();
            f.FType = int(c.Type);
            f.FSubType = c.SubType;
            f.FScale = c.Scale;
            f.FCharSet = c.CharSet;
            f.FLength = c.Length;
            f.FOffset = c.Offset;
            f.FNullOffset = c.NullOffset;
            const QString key = f.FName.toUpper();
            if (!FFieldIndex.contains(key))
                FFieldIndex.insert(key, int(i));
        }
    });
}

void TFBQuery::FillInput() {
    TFBTransaction* tr = Transaction();
    for (size_t i = 0; i < FPositions.size(); ++i)
        FbPlumbing::WriteParam(FDatabase->Handle(), tr->Handle(), FInSlots[i], FInBuffer.data(),
                               *FParams[size_t(FPositions[i])]);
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

QStringList TFBScript::Split(const QString& script) {
    return FbPlumbing::SplitScript(script);
}

void TFBScript::Execute(TFBDatabase& db, const QString& script, TFBTransaction* tr) {
    using K = FbPlumbing::TScriptStatementKind;
    if (!tr)
        tr = db.DefaultTransaction();
    bool autoDDL = true;
    for (const QString& stmt : FbPlumbing::SplitScript(script)) {
        const K kind = FbPlumbing::ClassifyScriptStatement(stmt);
        try {
            switch (kind) {
            case K::skSkipped:
                continue;
            case K::skAutoDDLOn:
            case K::skAutoDDLOff:
                autoDDL = kind == K::skAutoDDLOn;
                continue;
            case K::skCommit:
                if (tr->Active())
                    tr->Commit();
                continue;
            case K::skRollback:
                if (tr->Active())
                    tr->Rollback();
                continue;
            case K::skDDL:
            case K::skStatement:
                break;
            }
            if (!tr->Active())
                tr->StartTransaction();
            db.ExecuteImmediate(stmt, tr);
            if (autoDDL && kind == K::skDDL)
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
