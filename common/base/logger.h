#pragma once
// The program log: time-stamped UTF-16LE lines in "error.log" (and, in the converter, "debug.log").
//
// Line: "dd.mm.yyyy hh:nn:ss:zzz" then each field preceded by "|", then CR LF. A new file starts
// with the byte-order mark FF FE. A file larger than 1,000,000 bytes is renamed to its name with
// ".1" before the next line is written (replacing an older one), so that the lines before a burst
// of new ones stay readable; the next line starts a new file. Setting a file aside holds the file's
// lock (flock, shared with the user's other programs), waited for at most 200 ms: a program that
// holds it longer never stalls the writer, whose line then goes into the file as it is, which the
// next line tries again to set aside. The files are the user's alone (0600). Every write holds the
// logger's one lock for the whole call; a failing write drops the line silently.
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <exception>
#include <functional>

class TLogger {
public:
    TLogger(const QString& LogFileName, const QString& ErrorLogFileName);
    ~TLogger();
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    void ErrorLog(const QString& Module, const QString& Error);
    void DebugLog(const QString& pUnit, const QString& pMethod, const QString& PLogString);
    void EventLog(const QString& AEventText, bool ACheckMaxFileSize = true);

    QString LogFileName() const { return FLogFileName; }
    QString ErrorLogFileName() const { return FErrorLogFileName; }

    static constexpr qint64 MaxFileSize = 1000000;
    // Where a full log goes: "error.log" becomes "error.log.1".
    static QString PreviousFileName(const QString& path);

    // The stamp "dd.mm.yyyy hh:nn:ss:zzz" of a local time.
    static QString TimeStamp(const QDateTime& local);
    // Tests fix the clock through this; null restores the real one.
    static void SetClockForTests(std::function<QDateTime()> clock);

private:
    bool SetAsideIfTooLarge(const QString& path);
    void CreateLogFile(const QString& path);
    void WriteLine(const QString& path, const QStringList& fields, bool checkSize);

    QString FLogFileName;
    QString FErrorLogFileName;
    QMutex FSynch;
};

// The program's global logger. The program creates it at start-up and frees it at shutdown;
// while none exists the global writers below write nothing.
void SetGlobalLogger(TLogger* logger); // takes ownership; nullptr frees the current one
TLogger* GlobalLogger();

void ErrorLog(const QString& Module, const QString& Error);
// A caught exception under Module ("TClass.Method"): its message (what(), UTF-8).
void ErrorLog(const QString& Module, const std::exception& Error);
// For catch (...): ErrorLog(Module, std::current_exception()) writes the message of a standard
// exception and "unknown exception" for anything else.
void ErrorLog(const QString& Module, const std::exception_ptr& Error);
// Runs Fn; an exception is logged under Source and goes no further (for event handlers).
template <class F> void LoggedCall(const char* Source, F&& Fn) {
    try {
        Fn();
    } catch (...) {
        ErrorLog(QString::fromLatin1(Source), std::current_exception());
    }
}
// The message of a caught exception, as the overloads above write it.
QString ExceptionMessage(const std::exception& Error);
void DebugLog(const QString& pUnit, const QString& pMethod, const QString& PLogString);
void EventLog(const QString& AEventText, bool ACheckMaxFileSize = true);
