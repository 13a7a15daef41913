#pragma once
// The full-text index's own database connection: one Firebird attachment with its parameters, one
// transaction, one select with a fully fetched result set, one command for statements without rows
// and a list of named parameters that every statement takes its values from.
//
// Statements name their parameters ":NAME"; the shell turns them into positional markers and
// binds each marker from the entry of the same name (an entry may feed several markers). Text is
// UTF-8 on the wire (connection character set UTF8); CHAR/VARCHAR columns of character set NONE
// or OCTETS are read as raw bytes (QByteArray, never trimmed), other text as QString.
// Timestamps are read as QDateTime (UTC spec, wall clock as stored).
//
// Outside StartTransaction … Commit a command runs in the shell's transaction, which is started
// when needed and committed after the statement. A select starts the transaction when needed and
// leaves it running.
#include "platform/date_time.h"
#include "platform/guid.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

// A failure of the database or of the shell; the message is the database's own text.
class EDBShellError : public std::runtime_error {
public:
    explicit EDBShellError(const QString& message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

enum class TShellParamType {
    ptUnicodeString,
    ptFloat,
    ptInteger,
    ptSmallInt,
    ptDateTime,
    ptBlob,
    ptTime,
    ptDate,
    ptInt64,
    ptBCD,
    ptString,
    ptGUID, // only when a caller sets it: the value is a braced GUID text (or a TGUID), bound as 16 bytes
};

struct TShellParam {
    QString Name;
    TShellParamType Type = TShellParamType::ptString;
    QVariant Value; // null QVariant = SQL NULL
};

// The shell's parameter list; names are compared ignoring case.
class TShellParams {
public:
    int Count() const { return int(FItems.size()); }
    TShellParam& operator[](int i) { return FItems[size_t(i)]; }
    const TShellParam& operator[](int i) const { return FItems[size_t(i)]; }
    TShellParam* FindParam(const QString& name);
    // Raises when the statement has no parameter of that name.
    TShellParam& ParamByName(const QString& name);
    void Clear() { FItems.clear(); }
    void Add(const TShellParam& p) { FItems.push_back(p); }

private:
    std::vector<TShellParam> FItems;
};

// The abstract shell: getters, setters and actions of one index connection.
class TDatabaseShell {
public:
    virtual ~TDatabaseShell() = default;

    virtual bool Active() const;
    virtual bool Connected() const = 0;
    virtual QString DatabaseName() const = 0;
    virtual QStringList& DBParams() = 0;
    virtual bool InTransaction() const = 0;
    virtual bool TableExists(const QString& Name) = 0;
    virtual TShellParams& Params() = 0;
    virtual QString Password();
    virtual int RecordCount() const;
    virtual QString SQL() = 0;
    virtual QString UserName() = 0;

    virtual void SetActive(bool Value);
    virtual void SetConnected(bool Value) = 0;
    virtual void SetDatabaseName(const QString& Name) = 0;
    virtual void SetPassword(const QString& Text) = 0;
    virtual void SetSQL(const QString& Text) = 0;
    virtual void SetUserName(const QString& Text) = 0;

    virtual int ExecSQL() = 0;
    virtual void Open() = 0;
    virtual void Close();
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual void StartTransaction() = 0;

    // The open select's rows (all fetched at Open).
    bool Eof() const { return !FIsOpen || FRow >= int(FRows.size()); }
    void Next() { ++FRow; }
    void First() { FRow = 0; }
    // The current row's column by name (alias), ignoring case; raises for an unknown column.
    QVariant FieldByName(const QString& name) const;
    QVariant FieldByIndex(int index) const;
    int FieldCount() const { return int(FColumns.size()); }
    bool FieldIsNull(const QString& name) const { return FieldByName(name).isNull(); }
    QString FieldAsString(const QString& name) const;
    qint64 FieldAsInt64(const QString& name) const { return FieldByName(name).toLongLong(); }
    int FieldAsInteger(const QString& name) const { return FieldByName(name).toInt(); }
    double FieldAsDouble(const QString& name) const { return FieldByName(name).toDouble(); }
    TDateTime FieldAsDateTime(const QString& name) const; // NULL → 0
    TGUID FieldAsGUID(const QString& name) const;         // 16 raw bytes; NULL → zero GUID

protected:
    bool FIsOpen = false;
    int FRow = 0;
    QStringList FColumns;
    std::vector<std::vector<QVariant>> FRows;
};

struct TFbConnection;      // the Firebird objects, private to the implementation
struct TPreparedStatement; // one prepared statement of a connection

// The shell over Firebird 3 (OO API, embedded or remote by the path's form).
class TFIBDatabaseShell : public TDatabaseShell {
public:
    TFIBDatabaseShell();
    ~TFIBDatabaseShell() override;
    TFIBDatabaseShell(const TFIBDatabaseShell&) = delete;
    TFIBDatabaseShell& operator=(const TFIBDatabaseShell&) = delete;

    bool Connected() const override;
    QString DatabaseName() const override { return FDatabaseName; }
    QStringList& DBParams() override { return FDBParams; }
    bool InTransaction() const override;
    // True between StartTransaction and Commit/Rollback: statements then commit nothing themselves.
    bool InExplicitTransaction() const { return FExplicitTransaction; }
    bool TableExists(const QString& Name) override;
    TShellParams& Params() override { return FParams; }
    QString SQL() override;
    QString UserName() override;

    void SetConnected(bool Value) override;
    void SetDatabaseName(const QString& Name) override { FDatabaseName = Name; }
    void SetPassword(const QString& Text) override { SetDBParam(QStringLiteral("password"), Text); }
    void SetSQL(const QString& Text) override;
    void SetUserName(const QString& Text) override { SetDBParam(QStringLiteral("user_name"), Text); }

    int ExecSQL() override;
    void Open() override;
    void Commit() override;
    void Rollback() override;
    void StartTransaction() override;

    // One connection attempt without retries (raises on failure).
    void ConnectOnce();
    // From another thread: the statement under way on the shell's own connection (not a borrowed
    // one) stops soon and raises its error ("operation was cancelled") in the thread that runs it.
    // Nothing when nothing runs. The shell itself is used by one thread at a time as always; this
    // is the one call another thread may make, while the shell lives.
    void CancelOperation();
    // Works inside a transaction of a connection the caller owns (the attachment and transaction of a
    // TFBDatabase): every statement runs in it as in an explicit transaction, Commit and Rollback
    // raise, and nothing is committed, rolled back or detached here. Called again with the same
    // attachment it moves to another transaction of it, keeping the statements prepared. Between
    // ReturnTransaction and the next call no statement runs. The shell's prepared statements on
    // that attachment are freed when it lets go (SetConnected(false) or its destruction), which must
    // happen before the owner detaches. A shell with a connection of its own cannot borrow.
    void BorrowTransaction(Firebird::IAttachment* Attachment, Firebird::ITransaction* Transaction);
    void ReturnTransaction();
    bool Borrowed() const { return FBorrowed; }
    // Executes a statement text without parameters (DDL, procedure bodies): in the explicit
    // transaction when one runs, else in its own committed one.
    void ExecuteImmediate(const QString& Text);
    // Runs a script of statements separated by ";" (or the terminator of "SET TERM"), each through
    // ExecuteImmediate; COMMIT and ROLLBACK statements end the explicit transaction and start
    // another, isql-only SET commands are skipped.
    void ExecuteScript(const QString& Script);
    // Creates a database file with a CREATE DATABASE statement and leaves the shell connected to it.
    void CreateDatabase(const QString& CreateStatement);

    // Connection retries of SetConnected(true) and the wait between them (tests shorten the wait).
    int ConnectRetries = 20;
    int ConnectRetryWaitMs = 20;

private:
    void SetDBParam(const QString& name, const QString& value);
    QString DBParam(const QString& name) const;
    void EnsureConnected();
    void EnsureTransaction();
    std::unique_ptr<TPreparedStatement> Prepare(const QString& text);
    void Execute(bool select, int* rowsAffected);
    // Frees every prepared statement of the connection.
    void FreeStatement();

    QString FDatabaseName;
    QStringList FDBParams;
    QString FSQL;             // as given
    QStringList FMarkerNames; // parameter name of each positional marker
    TShellParams FParams;
    bool FExplicitTransaction = false;
    bool FBorrowed = false;
    TFbConnection* FFb;
};

// Runs body between StartTransaction and Commit and gives its result. When body or the commit
// fails, the transaction is rolled back (a failing rollback goes unreported: the first failure
// counts) and the failure is passed on.
template <typename F> auto RunInTransaction(TDatabaseShell& db, F&& body) -> decltype(body()) {
    db.StartTransaction();
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            db.Commit();
        } else {
            auto result = body();
            db.Commit();
            return result;
        }
    } catch (...) {
        try {
            db.Rollback();
        } catch (...) {
        }
        throw;
    }
}

// What a TIMESTAMP column written with Value reads back as through a shell (the column keeps
// ten-thousandths of a second, the shell's reads milliseconds).
TDateTime TimestampAsRead(TDateTime Value);

// Splits a script into statements: ";" ends a statement unless "SET TERM" chose another
// terminator; text inside quotes and comments is kept as it stands. SET TERM statements and
// chunks holding only comments are dropped.
QStringList SplitSqlScript(const QString& Script);
