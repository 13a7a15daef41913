// QuarnDBCheck <database file> [table]...: has the embedded engine validate every page, index and record of
// the file (as "gfix -v -full"), then attaches it and reads every row's text columns, so that the
// programs learn in a child process whether their database file can be opened and read without
// taking them down (common/db/db_open_guard.h).
//
// Writes its lines on standard output, each beginning with "QuarnDBCheck: ". The first says that
// its own code runs ("started"); "memoryshort" says that an allocation failed (the check may still
// end with a verdict). The last is the verdict ("<word> <reason>": sound, damaged, unchecked,
// noroom (no room for what the engine writes), nomemory, nothreads, nofiles (the machine ran short
// of memory, threads or open files), ended (the engine's connection was shut down from outside),
// newer or older (an on-disk structure of a newer or an older engine), foreign (sound, without one
// of the tables named after the file), shutdown (shut down by a database tool), readonly (sound,
// marked read-only by a database tool)), or, when a signal from outside (SIGTERM, SIGINT, SIGHUP,
// SIGQUIT) ends it before its verdict, "signalled <signal number>"; it then dies by that signal.
// The engine's client library would take these signals itself and shut its connection down, which
// the check would report as a failure on the file: they are kept from every thread and waited for
// by one of the checker's own. Exit code 0 for sound, 2 for damaged, 3 otherwise. A crash of the
// engine ends the process without a verdict. The program that starts the checker bounds its
// processor time: past it, the verdict is damage (the engine could not read the file through). The
// analysis itself is in db_check_analysis.h.
#include "common/db/checker/db_check_analysis.h"
#include "common/db/db_open_guard.h"

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

char gOutOfTime[200];
// Whether the checker's last line (its verdict, or how it ends) has been written: only the first to
// claim it writes it.
std::atomic<bool> gLastLineSaid{false};
// Whether an allocation failed (said once, in a line of its own).
std::atomic<bool> gAllocationFailed{false};
// The address-space limit the checker runs under (0: none), read at its start.
qint64 gAddressSpaceLimit = 0;

bool ClaimLastLine() {
    bool said = false;
    return gLastLineSaid.compare_exchange_strong(said, true);
}

// Writes text whole on standard output without the C library's buffers (safe in a signal handler).
void WriteLine(const char* text) {
    for (size_t done = 0, length = std::strlen(text); done < length;) {
        const ssize_t written = ::write(STDOUT_FILENO, text + done, length - done);
        if (written > 0)
            done += size_t(written);
        else if (written < 0 && errno != EINTR)
            return;
    }
}

// Writes "<tag> <word>[ <number>]\n" (safe in a signal handler: no allocation, no locale).
void WriteTagged(const char* word, int number = -1) {
    char line[96] = {};
    std::strcat(line, DatabaseCheckerVerdictTag);
    std::strcat(line, " ");
    std::strcat(line, word);
    if (number >= 0) {
        char digits[12] = {};
        int at = int(sizeof digits) - 1;
        do {
            digits[--at] = char('0' + number % 10);
            number /= 10;
        } while (number > 0 && at > 0);
        std::strcat(line, " ");
        std::strcat(line, digits + at);
    }
    std::strcat(line, "\n");
    WriteLine(line);
}

void NoteAllocationFailure() {
    if (!gAllocationFailed.exchange(true))
        WriteTagged("memoryshort");
}

// Whether the most the process has had mapped came within one more mapping of its address-space
// limit, read from /proc/self/status with system calls only (safe in a signal handler).
bool AddressSpaceNearlyUsedUpNow() {
    if (gAddressSpaceLimit <= 0)
        return false;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[4096];
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return false;
    text[length] = 0;
    const char* peak = std::strstr(text, "VmPeak:");
    if (!peak)
        return false;
    qint64 kilobytes = 0;
    for (peak += 7; *peak == ' ' || *peak == '\t'; ++peak) {
    }
    for (; *peak >= '0' && *peak <= '9'; ++peak)
        kilobytes = kilobytes * 10 + (*peak - '0');
    return AddressSpaceNearlyUsedUp(TAddressSpaceUse{gAddressSpaceLimit, kilobytes * 1024});
}

// The processor time bound was reached: the engine went on reading the file far longer than any
// sound file of its size needs.
void OutOfTime(int) {
    if (ClaimLastLine())
        WriteLine(gOutOfTime);
    ::_exit(2);
}

// Ends the process by Signal as its default action would, once the line that says so is written
// (unless the verdict came first: it stands).
[[noreturn]] void EndBySignal(int Signal) {
    if (ClaimLastLine())
        WriteTagged("signalled", Signal);
    ::signal(Signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, Signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(Signal);
    ::_exit(128 + Signal);
}

// A signal from outside reached a thread that does not keep it (the checker's threads all do).
void OutsideSignal(int Signal) {
    EndBySignal(Signal);
}

// A crash: after a failed allocation, or with the address space nearly used up, the machine's
// shortage is what it came from, and the line before it says so. The process then ends by the
// signal.
void Crash(int Signal) {
    if (gAllocationFailed.load() || AddressSpaceNearlyUsedUpNow())
        NoteAllocationFailure();
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
}

// An allocation of the checker's own code failed: said, then failed as usual.
void AllocationFailed() {
    NoteAllocationFailure();
    throw std::bad_alloc();
}

// An exception nobody caught: when it is an allocation's failure, that is said before the abort.
[[noreturn]] void Terminating() {
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            NoteAllocationFailure();
        } catch (...) {
        }
    }
    std::abort();
}

// Waits for a signal of the set Outside and ends the process by it.
void* WaitForOutsideSignals(void* Outside) {
    int signal = 0;
    while (::sigwait(static_cast<const sigset_t*>(Outside), &signal) != 0) {
    }
    EndBySignal(signal);
}

// The signals from outside that end the check (not those the checker was started with ignored,
// such as SIGHUP under nohup): kept from every thread (the engine's threads inherit the mask of the
// thread that starts them) and waited for by a thread of the checker's own, on a small stack, which
// says so and ends the process by the signal. False when that thread cannot be started (the
// system's error in Error).
bool KeepOutsideSignals(int& Error) {
    static sigset_t outside;
    sigemptyset(&outside);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        sigaddset(&outside, signal);
        ::signal(signal, OutsideSignal);
    }
    ::pthread_sigmask(SIG_BLOCK, &outside, nullptr);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, 64 * 1024);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t waiter{};
    Error = ::pthread_create(&waiter, &attributes, WaitForOutsideSignals, &outside);
    ::pthread_attr_destroy(&attributes);
    return Error == 0;
}

} // namespace

int main(int argc, char** argv) {
    // The checker ends with the program that started it, first of all (also when that program
    // ended before this line).
    const pid_t parent = pid_t(qgetenv("QUARN_CHECK_PARENT").toLongLong());
    if (parent > 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            return 70;
    }
    // Its own code runs from here on, which the program that started it learns first. Signals
    // from outside are the checker's before any other thread starts; without the thread that waits
    // for them (the system would not start it) the check does not run.
    WriteTagged("started");
    rlimit addressSpace{};
    if (::getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
        gAddressSpaceLimit = qint64(addressSpace.rlim_cur);
    std::set_new_handler(AllocationFailed);
    std::set_terminate(Terminating);
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE})
        ::signal(signal, Crash);
    if (int error = 0; !KeepOutsideSignals(error)) {
        const bool noMemory = error == ENOMEM || AddressSpaceNearlyUsedUpNow();
        if (ClaimLastLine())
            WriteLine(noMemory
                          ? "QuarnDBCheck: nomemory the checker could not start its thread for signals\n"
                          : "QuarnDBCheck: nothreads the checker could not start its thread for signals\n");
        return 3;
    }
    // What it writes and its processor time are bounded by the file's size.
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
    } catch (const std::bad_alloc&) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Why = TNotCheckedWhy::ncNoMemory;
        result.Reason = QStringLiteral("an allocation of the checker failed");
    } catch (const std::exception& e) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Reason = QString::fromUtf8(e.what());
    }
    // Damage found after an allocation failed may be that failure's: the engine said nothing sure.
    if (result.Kind == TDatabaseCheckResult::dcDamaged && gAllocationFailed.load()) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Why = TNotCheckedWhy::ncNoMemory;
        result.Reason =
            QStringLiteral("an allocation failed during the check, which then said: ") + result.Reason;
    }
    // The verdict line first: whatever happens after it (the engine's shutdown at exit) does not
    // change it.
    const char* word = CheckVerdictWord(result);
    const QByteArray verdict =
        QByteArray(DatabaseCheckerVerdictTag) + ' ' + word + ' ' + result.Reason.simplified().toUtf8() + '\n';
    if (ClaimLastLine())
        WriteLine(verdict.constData());
    switch (result.Kind) {
    case TDatabaseCheckResult::dcSound:
        return 0;
    case TDatabaseCheckResult::dcDamaged:
        return 2;
    default:
        return 3;
    }
}
