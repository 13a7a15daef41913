#pragma once
// The plumbing under both of our Firebird wrappers (TFBDatabase & co. in db_firebird.h and the
// index's TFIBDatabaseShell): the engine's interfaces and status calls, the attach and transaction
// parameter blocks, the timestamp codec, the one rule for CHAR/VARCHAR values, parameter binding,
// BLOBs, :NAME translation and script splitting. Every failure raises EFBError with the engine's
// formatted message; a wrapper with its own error type translates it at its boundary.
//
// Values:
// - Character sets NONE (0) and OCTETS (1) hold raw bytes: they are written as given and read
//   back byte for byte, never trimmed and never cut at a NUL byte. A short value is padded as the
//   engine pads it: NUL bytes for OCTETS, blanks for every other character set. CHAR values of
//   other character sets are UTF-8 text and lose their trailing blanks when read.
// - GUIDs travel as their 16 bytes in Windows memory order (TGUID::ToBytes).
// - Timestamps: ISC_DATE counts days from 17 November 1858, TDateTime from 30 December 1899
//   (15018 days later), with the usual convention for earlier days (negative whole days, the
//   time of day as a positive fraction: -1.25 is 29 December 1899 06:00). No time-zone change.
#include "common/db/db_firebird.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace FbPlumbing {

// The client library's interfaces. The first use prepares the process's engine environment
// (PrepareFirebirdEnvironment); the provider is shared and the engine is shut down at exit.
Firebird::IMaster* Master();
Firebird::IProvider* Provider();
Firebird::IUtil* Util();

// The formatted text of a status vector.
QString StatusText(Firebird::IStatus* status);
// Raises EFBError for an engine failure (its text, first ISC code and SQL code).
[[noreturn]] void Raise(const Firebird::FbException& e);

// A status wrapper for the span of one call; a thread's outermost call reuses one status object.
class TStatus {
public:
    TStatus();
    ~TStatus();
    TStatus(const TStatus&) = delete;
    TStatus& operator=(const TStatus&) = delete;
    Firebird::ThrowStatusWrapper* operator&() { return &FWrapper; }

private:
    Firebird::IStatus* FStatus;
    bool FOwned;
    Firebird::ThrowStatusWrapper FWrapper{nullptr};
};

// Runs f(status) and turns an engine failure into EFBError. Calls may nest.
template <typename F> auto Call(F&& f) -> decltype(f(static_cast<Firebird::ThrowStatusWrapper*>(nullptr))) {
    TStatus st;
    try {
        return f(&st);
    } catch (const Firebird::FbException& e) {
        Raise(e);
    }
}

// Attaching. Empty user, password or role are left out; the connection character set defaults
// to UTF8; dialect 3. Create makes a file with the UTF8 default character set (pageSize 0 =
// the engine's default).
struct TAttachParams {
    QString Path;
    QString User;
    QString Password;
    QString Charset;
    QString Role;
};
Firebird::IAttachment* Attach(const TAttachParams& params);
Firebird::IAttachment* Create(const TAttachParams& params, int pageSize);

enum class TIsolation { iSnapshot, iReadCommitted };
// Starts a transaction. lockTimeout: seconds to wait for a locked row; 0 fails at once. Without
// undoLog a rollback does not undo the transaction's changes row by row: the transaction is marked
// dead at once and its rows are collected as garbage later.
Firebird::ITransaction* StartTransaction(Firebird::IAttachment* att, bool readOnly, TIsolation isolation,
                                         int lockTimeout, bool undoLog = true);

// Timestamps.
constexpr int kDateShift = 15018;
constexpr int64_t kTicksPerDay = 864000000; // ISC_TIME units (1/10,000 s) in a day
TDateTime DecodeTimestamp(int date, int64_t ticks);
void EncodeTimestamp(TDateTime value, int& date, int64_t& ticks);

int64_t Pow10(int n); // 10^n for the scales of NUMERIC/DECIMAL values

// Character sets.
constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;
inline bool IsRawCharset(int charset) {
    return charset == kCharsetNone || charset == kCharsetOctets;
}
// The bytes of a CHAR value (len bytes at data): raw for NONE/OCTETS, other character sets
// without their trailing blanks.
QByteArray CharBytes(const unsigned char* data, unsigned len, int charset);
// A CHAR/VARCHAR value's bytes as text: OCTETS byte for byte (Latin-1), others as UTF-8. NUL
// bytes are kept.
QString BytesToText(const QByteArray& bytes, int charset);

// One positional parameter or column of a message.
struct TSlot {
    unsigned Type = 0; // SQL_* without the nullable bit
    int SubType = 0;
    int Scale = 0;
    int CharSet = 0;
    unsigned Length = 0;
    unsigned Offset = 0;
    unsigned NullOffset = 0;
};
std::vector<TSlot> DescribeSlots(Firebird::IMessageMetadata* meta);

// Writes p into the input message buf at slot, converting it to the slot's type (text to UTF-8,
// bytes raw, BLOBs created in tra). Raises EFBError naming the parameter for a value that does
// not fit (text too long, number out of range, not a number, not a date).
void WriteParam(Firebird::IAttachment* att, Firebird::ITransaction* tra, const TSlot& slot,
                unsigned char* buf, const TFBParam& p);

// BLOBs, read and written whole.
QByteArray ReadBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, const ISC_QUAD& id);
ISC_QUAD WriteBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, const QByteArray& bytes);

// :NAME parameters (a letter or "_", then letters, digits, "_", "$") outside quoted texts and
// comments become "?"; Names lists the name of each marker in order (a name used twice appears
// twice). Terminating ";" and blanks are dropped.
struct TTranslatedSql {
    QString Text;
    QStringList Names;
};
TTranslatedSql TranslateNamedParams(const QString& sql);

// Splits a script into statements: ";" ends a statement unless "SET TERM <t> <current>" chose
// another terminator; quoted texts and comments (-- and /* */) are kept as they stand. SET TERM
// statements and chunks holding only comments are dropped; statements are trimmed.
QStringList SplitScript(const QString& script);

// What a statement of a script asks for.
enum class TScriptStatementKind {
    skStatement, // sent to the engine
    skDDL,       // sent to the engine; committed at once while AUTODDL is on
    skCommit,    // COMMIT [WORK]
    skRollback,  // ROLLBACK [WORK] (not ROLLBACK TO SAVEPOINT)
    skAutoDDLOn,
    skAutoDDLOff,
    skSkipped // other isql-only SET commands (SET SQL DIALECT, SET NAMES, ...)
};
TScriptStatementKind ClassifyScriptStatement(const QString& statement);

} // namespace FbPlumbing
