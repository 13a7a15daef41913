// QuarnDBCheck <database file> [table]...: has the embedded engine validate every page, index and record of
// the file (as "gfix -v -full"), then attaches it and reads every row's text columns, so that the
// programs learn in a child process whether their database file can be opened and read without
// taking them down (common/db/db_open_guard.h).
//
// Writes one verdict line on standard output ("QuarnDBCheck: <word> <reason>": sound, damaged,
// unchecked, noroom (no room for what the engine writes), newer or older (an on-disk structure
// of a newer or an older engine), foreign (sound, without one of the tables named after the
// file), shutdown (shut down by a database tool), readonly (sound, marked read-only by a database
// tool)) and ends with exit code 0 for sound, 2 for damaged, 3 otherwise. A crash of the engine
// ends the process without a verdict. The program that starts the checker bounds its processor
// time: past it, the verdict is damage (the engine could not read the file through). The analysis
// itself is in db_check_analysis.h.
#include "common/db/checker/db_check_analysis.h"
#include "common/db/db_open_guard.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

char gOutOfTime[200];

// The processor time bound was reached: the engine went on reading the file far longer than any
// sound file of its size needs.
void OutOfTime(int) {
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, gOutOfTime, std::strlen(gOutOfTime));
    ::_exit(2);
}

} // namespace

int main(int argc, char** argv) {
    // The bounds of the program that started the check, first of all: the checker ends with that
    // program (also when it ended before this line), and what it writes and its processor time
    // are bounded by the file's size.
    const pid_t parent = pid_t(qgetenv("QUARN_CHECK_PARENT").toLongLong());
    if (parent > 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            return 70;
    }
    if (const qint64 bytes = qgetenv("QUARN_CHECK_FILE_BYTES").toLongLong(); bytes > 0) {
        const rlimit files{rlim_t(bytes), rlim_t(bytes)};
        ::setrlimit(RLIMIT_FSIZE, &files);
    }
    if (const qint64 seconds = qgetenv("QUARN_CHECK_CPU_SECONDS").toLongLong(); seconds > 0) {
        const rlimit cpu{rlim_t(seconds), rlim_t(seconds) + 5};
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
    // A crash here is an expected answer, not something to keep a core file of.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // A write past the file-size bound fails (and the engine reports it) instead of ending the
    // process.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit cpu{};
    if (::getrlimit(RLIMIT_CPU, &cpu) == 0 && cpu.rlim_cur != RLIM_INFINITY) {
        std::snprintf(gOutOfTime, sizeof gOutOfTime,
                      "%s damaged the check was stopped: the engine did not finish reading the file within "
                      "%llu s of processor time\n",
                      DatabaseCheckerVerdictTag, static_cast<unsigned long long>(cpu.rlim_cur));
        ::signal(SIGXCPU, OutOfTime);
    }
    // Tests starve the checker of the processor: it runs on one processor (where the test keeps
    // others busy) with the scheduler's idle policy, which its threads inherit.
    if (!qEnvironmentVariableIsEmpty("QUARN_TEST_CONTROL")) {
        bool given = false;
        const int processor = qEnvironmentVariableIntValue("QUARN_TEST_CHECK_IDLE_CPU", &given);
        if (given && processor >= 0 && processor < CPU_SETSIZE) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(processor, &set);
            ::sched_setaffinity(0, sizeof set, &set);
            const sched_param idle{0};
            ::sched_setscheduler(0, SCHED_IDLE, &idle);
        }
    }
    // Tests stop the checker here (its parent-death signal is set by now) to end its parent during
    // a check, or to starve the check of processor time; "<copy>.paused" beside the copy says it
    // got here.
    if (!qEnvironmentVariableIsEmpty("QUARN_TEST_CONTROL") &&
        qgetenv("QUARN_TEST_PAUSE_AT") == QByteArrayLiteral("database check")) {
        if (argc > 1)
            ::close(::open((std::string(argv[1]) + ".paused").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        for (;;)
            ::pause();
    }
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fputs("usage: QuarnDBCheck <database file> [table the file must hold]...\n", stderr);
        return 64;
    }
    // The parent's engine set-up (FIREBIRD, FIREBIRD_LOCK) is used as it stands.
    const QByteArray config = qgetenv("FIREBIRD");
    if (!config.isEmpty())
        SetFirebirdConfigFolder(QFile::decodeName(config));
    TDatabaseCheckResult result;
    try {
        result = ScanDatabaseFile(args[1], args.mid(2));
    } catch (const std::exception& e) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Reason = QString::fromUtf8(e.what());
    }
    // The verdict line first: whatever happens after it (the engine's shutdown at exit) does not
    // change it.
    const char* word = "unchecked";
    switch (result.Kind) {
    case TDatabaseCheckResult::dcSound:
        word = "sound";
        break;
    case TDatabaseCheckResult::dcDamaged:
        word = "damaged";
        break;
    case TDatabaseCheckResult::dcUnsupported:
        word = result.Newer ? "newer" : "older";
        break;
    case TDatabaseCheckResult::dcForeign:
        word = "foreign";
        break;
    case TDatabaseCheckResult::dcShutDown:
        word = "shutdown";
        break;
    case TDatabaseCheckResult::dcReadOnly:
        word = "readonly";
        break;
    case TDatabaseCheckResult::dcHung:       // told by the program that started the check
    case TDatabaseCheckResult::dcBackupLock: // told from the header before any check
    case TDatabaseCheckResult::dcNotChecked:
        word = result.Why == TNotCheckedWhy::ncNoRoom ? "noroom" : "unchecked";
        break;
    }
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
