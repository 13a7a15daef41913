// QuarnDBCheck <database file>: has the embedded engine validate every page, index and record of
// the file (as "gfix -v -full"), then attaches it and reads every row's text columns, so that the
// programs learn in a child process whether their database file can be opened and read without
// taking them down (common/db/db_open_guard.h).
//
// Writes one verdict line on standard output ("QuarnDBCheck: sound|damaged|unchecked <reason>")
// and ends with exit code 0, 2 or 3 for them. A crash of the engine ends the process without a
// verdict.
#include "common/db/db_open_guard.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    // A crash here is an expected answer, not something to keep a core file of.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fputs("usage: QuarnDBCheck <database file>\n", stderr);
        return 64;
    }
    // The parent's engine set-up (FIREBIRD, FIREBIRD_LOCK) is used as it stands.
    const QByteArray config = qgetenv("FIREBIRD");
    if (!config.isEmpty())
        SetFirebirdConfigFolder(QFile::decodeName(config));
    TDatabaseCheckResult result;
    try {
        result = ScanDatabaseFile(args[1]);
    } catch (const std::exception& e) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Reason = QString::fromUtf8(e.what());
    }
    // The verdict line first: whatever happens after it (the engine's shutdown at exit) does not
    // change it.
    const char* word = result.Kind == TDatabaseCheckResult::dcSound     ? "sound"
                       : result.Kind == TDatabaseCheckResult::dcDamaged ? "damaged"
                                                                        : "unchecked";
    std::printf("%s %s %s\n", DatabaseCheckerVerdictTag, word,
                result.Reason.simplified().toUtf8().constData());
    std::fflush(stdout);
    switch (result.Kind) {
    case TDatabaseCheckResult::dcSound:
        return 0;
    case TDatabaseCheckResult::dcDamaged:
        return 2;
    default:
        return 3;
    }
}
