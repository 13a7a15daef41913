#pragma once
// A thin wrapper over Firebird's OO API (firebird/Interface.h) for embedded database files.
//
//   TFBDatabase db;                        // one attachment; use it from one thread at a time
//   db.SetDatabaseName(path);              // UTF8 connection character set, dialect 3
//   db.CreateDatabase();  or  db.Connect();
//   TFBTransaction* tr = db.DefaultTransaction();   // kind tkSnapshot unless set otherwise
//   tr->StartTransaction();
//   TFBQuery q(&db);                       // runs in the database's default transaction
//   q.SetSQLText("select NAME from T where ID = :ID and KIND <> :KIND");
//   q.ParamByName("ID").SetAsGUID(id);     // 16 bytes in Windows memory order
//   q.ExecQuery();                         // prepares when the text changed since last time
//   while (!q.Eof()) { QString n = q.FieldByName("NAME").AsString(); q.Next(); }
//   q.Close(); tr->Commit();
//
//   TFBScript::Execute(db, scriptText);    // statements split by ";" or the terminator of SET TERM
//
// Parameters are written as :NAME in statement texts (letters, digits, "_" and "$"; case-
// insensitive); the wrapper sends positional parameters and binds every occurrence of a name to
// the one value. Values are converted to the type the server describes for each parameter:
// text to UTF-8, byte values (SetAsBytes, SetAsGUID) raw and unchanged; CHAR/VARCHAR values of
// character set NONE or OCTETS are never trimmed or cut at a NUL byte (CHAR columns of other
// character sets lose their trailing blanks when read as text). BLOB parameters and columns are
// read and written whole. TDateTime values travel as timestamps without any time-zone change.
//
// Every failure raises EFBError with the engine's formatted message; nothing is logged here.
//
// Embedded engine set-up: before the client library is first used the process points it at a
// private configuration folder (FIREBIRD = <program folder>/firebird, whose firebird.conf runs
// the engine in SuperClassic mode) and a per-user lock folder (FIREBIRD_LOCK), so several
// programs of one user can open one database file at once. See docs/database.md.
#include "platform/date_time.h"
#include "platform/guid.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace FbPlumbing {
struct TSlot;
}

class EFBError : public std::runtime_error {
public:
    explicit EFBError(const QString& message, int gdsCode = 0, int sqlCode = 0);
    QString Message() const { return FMessage; }
    int GDSCode() const { return FGDSCode; } // first ISC error code, 0 when none
    int SQLCode() const { return FSQLCode; }
    // The engine's whole error vector (codes, numbers and system error numbers; a text argument's
    // value is 0), ended by isc_arg_end; only isc_arg_end when the failure was not the engine's.
    const std::vector<intptr_t>& StatusCodes() const { return FStatusCodes; }
    void SetStatusCodes(std::vector<intptr_t> codes) { FStatusCodes = std::move(codes); }

private:
    QString FMessage;
    int FGDSCode;
    int FSQLCode;
    std::vector<intptr_t> FStatusCodes{0};
};

// Folders the client library is pointed at. Both must be set before the first connection; later
// calls have no effect on a running engine. Defaults: the config folder is
// ProgramFolder() + "firebird" (a built-in configuration is written into the lock folder when the
// program folder has none), the lock folder is the one a parent program passed in FIREBIRD_LOCK
// when that is a private folder of the user, else UserRuntimeDir() + "/quarn-firebird" (mode
// 0700, owned by the user), shared by every program of the user.
void SetFirebirdConfigFolder(const QString& folder);
void SetFirebirdLockFolder(const QString& folder);
QString FirebirdLockFolder();
// Sets FIREBIRD and FIREBIRD_LOCK once for the process (idempotent; called by Connect and
// CreateDatabase). Raises EFBError when the lock folder cannot be made safe.
void PrepareFirebirdEnvironment();
// The text of the private firebird.conf (the same as resources/firebird/firebird.conf).
QByteArray DefaultFirebirdConf();
// For a program that ends in order on SIGTERM and SIGINT itself: the engine no longer closes
// every connection when such a signal arrives (its default), so work under way when the signal
// came (stores, their commits, the index run) ends normally during the program's own shutdown.
void KeepConnectionsOnTerminationSignals();

enum class TFBTransactionKind {
    tkSnapshot,         // read-write, concurrency (a stable view of the database)
    tkReadCommitted,    // read-write, read committed with record versions
    tkReadOnlyCommitted // read-only, read committed
};

class TFBDatabase;

class TFBTransaction {
public:
    explicit TFBTransaction(TFBDatabase* db, TFBTransactionKind kind = TFBTransactionKind::tkSnapshot);
    ~TFBTransaction(); // rolls back an active transaction
    TFBTransaction(const TFBTransaction&) = delete;
    TFBTransaction& operator=(const TFBTransaction&) = delete;

    TFBTransactionKind Kind() const { return FKind; }
    void SetKind(TFBTransactionKind kind) { FKind = kind; } // applies to the next start
    // Seconds a statement waits for a row locked by another transaction (default 10).
    void SetLockTimeout(int seconds) { FLockTimeout = seconds; }

    bool Active() const { return FTra != nullptr; }
    void StartTransaction(); // raises when already active
    void Commit();           // raises when not active; on failure the transaction stays active
    void Rollback();
    void CommitRetaining();

    TFBDatabase* Database() const { return FDatabase; }
    Firebird::ITransaction* Handle() const { return FTra; }

private:
    friend class TFBDatabase;
    void Forget(); // the attachment went away
    TFBDatabase* FDatabase;
    TFBTransactionKind FKind;
    int FLockTimeout = 10;
    Firebird::ITransaction* FTra = nullptr;
};

class TFBQuery;

// What another layer keeps with one connection for the connection's life, such as statements it
// prepared on it: freed before the connection detaches, and whenever a transaction of the
// connection is rolled back (it may remember rows written in that transaction).
class TFBConnectionCompanion {
public:
    virtual ~TFBConnectionCompanion() = default;
};

class TFBDatabase {
public:
    TFBDatabase();
    ~TFBDatabase(); // disconnects
    TFBDatabase(const TFBDatabase&) = delete;
    TFBDatabase& operator=(const TFBDatabase&) = delete;

    QString DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString& path) { FDatabaseName = path; }
    void SetUserName(const QString& user) { FUserName = user; }
    void SetPassword(const QString& password) { FPassword = password; } // not checked by embedded
    int SQLDialect() const { return 3; }

    // Opens the file. Raises EFBError on failure.
    void Connect();
    // Creates the file (UTF8 default character set, dialect 3; pageSize 0 = engine default) and
    // leaves it connected. Raises when the file exists.
    void CreateDatabase(int pageSize = 0);
    // Rolls back active transactions, closes queries' statements and detaches.
    void Disconnect();
    // Deletes the database file; the database must be connected and have no other attachment.
    void DropDatabase();
    bool Connected() const { return FAtt != nullptr; }
    // Asks the engine to end the call that another thread is making on this connection now: that
    // call fails with the engine's "operation was cancelled". Safe from any thread while the
    // connection is attached; false when the engine did not take the request (no call running).
    bool CancelOperation();

    TFBTransaction* DefaultTransaction() { return &FDefaultTransaction; }

    // Runs one statement without parameters or result in tr (default transaction when null).
    void ExecuteImmediate(const QString& sql, TFBTransaction* tr = nullptr);

    Firebird::IAttachment* Handle() const { return FAtt; }

    TFBConnectionCompanion* Companion() const { return FCompanion.get(); }
    void SetCompanion(std::unique_ptr<TFBConnectionCompanion> companion);

private:
    friend class TFBTransaction;
    friend class TFBQuery;
    void Attach(bool create, int pageSize);
    void RegisterTransaction(TFBTransaction* tr);
    void UnregisterTransaction(TFBTransaction* tr);
    void RegisterQuery(TFBQuery* q);
    void UnregisterQuery(TFBQuery* q);

    QString FDatabaseName;
    QString FUserName = QStringLiteral("SYSDBA");
    QString FPassword;
    Firebird::IAttachment* FAtt = nullptr;
    std::vector<TFBTransaction*> FTransactions;
    std::vector<TFBQuery*> FQueries;
    TFBTransaction FDefaultTransaction;
    std::unique_ptr<TFBConnectionCompanion> FCompanion;
};

// A value bound to a :NAME parameter.
class TFBParam {
public:
    enum class TKind { pkNull, pkInteger, pkDouble, pkText, pkBytes, pkDateTime, pkBoolean };

    TFBParam() = default;
    explicit TFBParam(const QString& name) : FName(name) {}

    QString Name() const { return FName; }
    void Clear() { FKind = TKind::pkNull; }
    bool IsNull() const { return FKind == TKind::pkNull; }
    void SetNull() { Clear(); }
    void SetAsInteger(int64_t v) {
        FKind = TKind::pkInteger;
        FInt = v;
    }
    void SetAsDouble(double v) {
        FKind = TKind::pkDouble;
        FDouble = v;
    }
    void SetAsString(const QString& v) {
        FKind = TKind::pkText;
        FText = v;
    }
    // Raw bytes: for CHAR/VARCHAR of character set NONE/OCTETS and BLOBs, written unchanged.
    void SetAsBytes(const QByteArray& v) {
        FKind = TKind::pkBytes;
        FBytes = v;
    }
    void SetAsGUID(const TGUID& g) { SetAsBytes(g.ToBytes()); }
    void SetAsDateTime(TDateTime v) {
        FKind = TKind::pkDateTime;
        FDouble = v;
    }
    void SetAsBoolean(bool v) {
        FKind = TKind::pkBoolean;
        FInt = v ? 1 : 0;
    }
    // A BLOB's whole content (text BLOBs: pass the text through SetAsString instead).
    void LoadFromBytes(const QByteArray& v) { SetAsBytes(v); }

    TKind Kind() const { return FKind; }
    int64_t IntValue() const { return FInt; }      // pkInteger, pkBoolean
    double DoubleValue() const { return FDouble; } // pkDouble, pkDateTime
    const QString& TextValue() const { return FText; }
    const QByteArray& BytesValue() const { return FBytes; }

private:
    friend class TFBQuery;
    QString FName;
    TKind FKind = TKind::pkNull;
    int64_t FInt = 0;
    double FDouble = 0;
    QString FText;
    QByteArray FBytes;
};

// A column of the current row. Valid until the next Next/Close/ExecQuery.
class TFBField {
public:
    QString Name() const { return FName; }
    QString Relation() const { return FRelation; } // the column's table; empty for expressions
    bool IsNull() const;
    int SQLType() const { return FType; } // SQL_* constant of the column
    int CharSet() const { return FCharSet; }

    int64_t AsInt64() const; // numbers (scaled ones rounded), booleans, numeric text; NULL = 0
    int32_t AsInteger() const { return int32_t(AsInt64()); }
    double AsDouble() const;  // NULL = 0
    QString AsString() const; // any column as text; NULL = empty
    // CHAR/VARCHAR raw bytes (CHAR never trimmed), BLOB content. A VARCHAR whose stored length
    // is larger than the column (a damaged file) raises EFBError naming the table and column;
    // no read goes past the column's part of the row.
    QByteArray AsBytes() const;
    TGUID AsGUID() const;         // the 16 raw bytes; NULL or another length = null GUID
    TDateTime AsDateTime() const; // timestamps, dates, times; NULL = 0
    bool AsBoolean() const;       // BOOLEAN columns, or integers equal to 1

private:
    friend class TFBQuery;
    const unsigned char* Data() const;
    unsigned DataLength() const;
    QByteArray ReadBlob() const;
    QString QualifiedName() const; // "TABLE.COLUMN"

    TFBQuery* FQuery = nullptr;
    QString FName;
    QString FRelation;
    int FType = 0;
    int FSubType = 0;
    int FScale = 0;
    int FCharSet = 0;
    unsigned FLength = 0;
    unsigned FOffset = 0;
    unsigned FNullOffset = 0;
};

class TFBQuery {
public:
    // tr null: the database's default transaction at the time of execution.
    explicit TFBQuery(TFBDatabase* db, TFBTransaction* tr = nullptr);
    ~TFBQuery();
    TFBQuery(const TFBQuery&) = delete;
    TFBQuery& operator=(const TFBQuery&) = delete;

    TFBDatabase* Database() const { return FDatabase; }
    void SetTransaction(TFBTransaction* tr) { FTransaction = tr; }
    TFBTransaction* Transaction() const;

    // The statement text as lines (joined with line breaks). Changing it closes the query and, at
    // the next ExecQuery, prepares the new text; parameter values are kept only for an unchanged
    // text.
    QStringList SQL;
    void SetSQLText(const QString& text);
    QString SQLText() const { return SQL.join(QLatin1Char('\n')); }

    // Parameters of the current text, in order of first occurrence. ParamByName raises for a name
    // the text does not have.
    TFBParam& ParamByName(const QString& name);
    TFBParam* FindParam(const QString& name);
    int ParamCount();
    TFBParam& Param(int index);

    void Prepare(); // done by ExecQuery when needed
    // Runs the statement. A select opens its cursor on the first row (Eof when none); a statement
    // with a single result row (EXECUTE PROCEDURE, ... RETURNING) makes that row current.
    void ExecQuery();
    void Next();
    bool Eof() const { return FEof; }
    bool Open() const { return FOpen; }
    void Close();
    int64_t RowsAffected() const; // rows changed by the last insert, update or delete

    int FieldCount() const { return int(FFields.size()); }
    TFBField& Field(int index);
    TFBField& FieldByName(const QString& name); // raises for an unknown column
    TFBField* FindField(const QString& name);

private:
    friend class TFBField;
    friend class TFBDatabase;
    friend class TFBTransaction;
    void EnsureParsed();
    void FreeStatement();
    void ForgetStatement(); // the attachment went away
    void FillInput();
    void DescribeOutput();

    TFBDatabase* FDatabase;
    TFBTransaction* FTransaction;
    QStringList FParsedLines; // the lines last parsed
    QString FParsedText;      // the text last parsed
    QString FPreparedText;    // the text of FStmt
    bool FParsed = false;
    QByteArray FTranslated; // UTF-8 with ? placeholders
    std::vector<std::unique_ptr<TFBParam>> FParams;
    QHash<QString, int> FParamIndex; // upper-case name -> index into FParams
    std::vector<int> FPositions;     // positional parameter -> index into FParams
    Firebird::IStatement* FStmt = nullptr;
    Firebird::IMessageMetadata* FInMeta = nullptr;
    Firebird::IMessageMetadata* FOutMeta = nullptr;
    Firebird::IResultSet* FCursor = nullptr;
    Firebird::ITransaction* FCursorTra = nullptr;
    unsigned FStmtType = 0;
    std::vector<FbPlumbing::TSlot> FInSlots; // one per positional parameter
    std::vector<unsigned char> FInBuffer;
    std::vector<unsigned char> FOutBuffer;
    std::vector<TFBField> FFields;
    QHash<QString, int> FFieldIndex;
    bool FEof = true;
    bool FOpen = false;
    bool FHasRow = false;
    mutable int64_t FRowsAffected = 0;
};

// Runs a script: statements end with ";" or with the terminator that "SET TERM <t> <current>"
// chose; comments (-- and /* */) and quoted texts are respected. "COMMIT [WORK]" and
// "ROLLBACK [WORK]" statements end the transaction and start a new one; other SET statements
// (SET SQL DIALECT, SET NAMES, SET AUTODDL) are skipped. Runs in tr (the default transaction
// when null), starting it when needed and committing at the end. Raises EFBError naming the
// failing statement; work of that transaction is rolled back.
class TFBScript {
public:
    static void Execute(TFBDatabase& db, const QString& script, TFBTransaction* tr = nullptr);
    // The statements of a script as Execute runs them (SET TERM removed, terminators stripped).
    static QStringList Split(const QString& script);
};
