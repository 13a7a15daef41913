#include "common/db/db_open_guard.h"

#include "common/base/logger.h"
#include "common/db/fb_plumbing.h"
#include "platform/file_utils.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <ibase.h>
#include <iterator>
#include <optional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

QMutex gCheckerLock;
QString gCheckerProgram;

// What tells one state of a file from another: any write changes the size or the modification
// time, and any change at all (also one that sets the modification time back) the change time;
// a file put in the place of another is another file.
struct TFileState {
    qint64 Size = -1;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;
    quint64 Device = 0;
    quint64 Inode = 0;

    bool operator==(const TFileState& o) const {
        return Size == o.Size && ModifiedNs == o.ModifiedNs && ChangedNs == o.ChangedNs &&
               Device == o.Device && Inode == o.Inode;
    }
    bool operator!=(const TFileState& o) const { return !(*this == o); }
};

bool ReadFileState(const QString& path, TFileState& state) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    state.Size = st.st_size;
    state.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    state.Device = st.st_dev;
    state.Inode = st.st_ino;
    return true;
}

// Whether one of this process's file descriptors refers to the file.
bool OpenInThisProcess(const QString& path) {
    TFileState file;
    if (!ReadFileState(path, file))
        return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st {};
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && st.st_dev == file.Device &&
            st.st_ino == file.Inode)
            return true;
    }
    return false;
}

// The program that stamps a file: its version, and its own file, so that a program replaced by
// another build of the same version counts as another program as well.
QString StampingProgram() {
    TFileState program;
    ReadFileState(QStringLiteral("/proc/self/exe"), program);
    return QStringLiteral(QUARN_VERSION_STRING " %1 %2").arg(program.Size).arg(program.ModifiedNs);
}

QByteArray CloseStampText(const TFileState& file) {
    return QStringLiteral("clean close\nprogram %1\nsize %2\nmodified %3\nchanged %4\nfile %5 %6\n")
        .arg(StampingProgram())
        .arg(file.Size)
        .arg(file.ModifiedNs)
        .arg(file.ChangedNs)
        .arg(file.Device)
        .arg(file.Inode)
        .toUtf8();
}

// The private folders of checks beside the file at path: "." + its name + ".check-<process id>-"
// and a random part.
QString CheckFolderPrefix(const QString& path) {
    const QFileInfo info(path);
    return QStringLiteral(".") + info.fileName() + QStringLiteral(".check-");
}

// Folders of checks whose process is gone (it was killed during the check) are removed.
void RemoveLeftCheckFolders(const QString& path) {
    const QFileInfo info(path);
    QDir folder(info.absolutePath());
    const QString prefix = CheckFolderPrefix(path);
    for (const QString& name :
         folder.entryList({prefix + QStringLiteral("*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = pid_t(name.mid(prefix.size()).section(u'-', 0, 0).toLong(&ok));
        if (ok && pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
            continue; // a check under way
        QDir(folder.filePath(name)).removeRecursively();
    }
}

// Copies the file at from into a new file at to (private to the user); false with the reason. The
// kernel copies (sharing the blocks where the file system can), else it is copied in large reads.
bool CopyWholeFile(const QString& from, const QString& to, QString& error) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(in);
        return false;
    }
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false; // another file system, or an old kernel: copied here
                buffer.resize(1 << 20);
                continue;
            }
        } else {
            n = ::read(in, buffer.data(), buffer.size());
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t written = ::write(out, buffer.data() + done, size_t(n - done));
                if (written < 0 && errno != EINTR) {
                    n = -1;
                    break;
                }
                done += written < 0 ? 0 : written;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int failure = errno;
            if (n < 0)
                error = QString::fromLocal8Bit(std::strerror(failure));
            ::close(in);
            const bool closed = ::close(out) == 0;
            if (n < 0)
                errno = failure; // the caller tells a full disk from other failures
            else if (!closed)
                error = QString::fromLocal8Bit(std::strerror(errno));
            return closed && n == 0;
        }
    }
}

// Copies the file at path for the check; false, with the reason, when no faithful copy could be
// taken (noRoom: the disk or the user's quota is full). A copy during which the file changed is
// taken again.
bool TakeCopyForCheck(const QString& path, const QString& copy, QString& error, bool& noRoom) {
    noRoom = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        TFileState before, after;
        if (!ReadFileState(path, before)) {
            error = QStringLiteral("there is no file \"%1\"").arg(path);
            return false;
        }
        QFile::remove(copy);
        QString why;
        errno = 0;
        if (!CopyWholeFile(path, copy, why)) {
            noRoom = errno == ENOSPC || errno == EDQUOT;
            error = QStringLiteral("no copy of the file could be taken for the check: ") + why;
            return false;
        }
        if (!ReadFileState(path, after) || after != before)
            continue;
        if (QFileInfo(copy).size() != before.Size) {
            error = QStringLiteral("the copy of the file for the check is incomplete");
            return false;
        }
        return true;
    }
    error = QStringLiteral("the file kept changing while it was copied for the check");
    return false;
}

} // namespace

QString DatabaseCheckerProgram() {
    QMutexLocker lock(&gCheckerLock);
    return gCheckerProgram.isEmpty() ? ProgramFolder() + QStringLiteral("QuarnDBCheck") : gCheckerProgram;
}

void SetDatabaseCheckerProgram(const QString& Program) {
    QMutexLocker lock(&gCheckerLock);
    gCheckerProgram = Program;
}

QString DatabaseOpenMarkerPath(const QString& Path) {
    return Path + QStringLiteral(".opening");
}

QString DatabaseCloseStampPath(const QString& Path) {
    return Path + QStringLiteral(".closed");
}

bool RecordDatabaseCleanClose(const QString& Path, QString* Error) {
    const auto fail = [Error](const QString& why) {
        if (Error)
            *Error = why;
        return false;
    };
    TFileState file;
    if (!ReadFileState(Path, file))
        return fail(QStringLiteral("there is no file \"%1\"").arg(Path));
    // An attachment still open may write to the file after the stamp.
    if (OpenInThisProcess(Path))
        return fail(QStringLiteral("the file \"%1\" is still open").arg(Path));
    if (!WriteFileAtomically(DatabaseCloseStampPath(Path), CloseStampText(file), kOwnerOnly))
        return fail(QStringLiteral("the stamp \"%1\" cannot be written").arg(DatabaseCloseStampPath(Path)));
    return true;
}

bool DatabaseUnchangedSinceCleanClose(const QString& Path, QString* Why) {
    const auto differs = [Why](const QString& why) {
        if (Why)
            *Why = why;
        return false;
    };
    const std::optional<QByteArray> stamp = ReadWholeFile(DatabaseCloseStampPath(Path));
    if (!stamp)
        return differs(QStringLiteral("the program did not close it cleanly last time"));
    TFileState file;
    if (!ReadFileState(Path, file))
        return differs(QStringLiteral("there is no file"));
    const QList<QByteArray> stamped = stamp->split('\n');
    const QList<QByteArray> now = CloseStampText(file).split('\n');
    if (stamped.value(0) != now.value(0))
        return differs(QStringLiteral("its clean-close stamp cannot be read"));
    if (stamped.value(1) != now.value(1))
        return differs(QStringLiteral("another version of the program closed it"));
    if (stamped != now)
        return differs(QStringLiteral("it was changed after the program's clean close"));
    return true;
}

namespace {

std::optional<TDatabaseCheckBounds> gBoundsForTests;

// The processor time (user and system, every thread) that the process pid has used so far, in
// seconds; -1 when it cannot be read. State, when given, gets the state of its main thread ('R'
// running or runnable, 'S' asleep, 'D' waiting for a device, 'T' stopped, ...).
double ProcessorSeconds(pid_t pid, char* State = nullptr) {
    const std::optional<QByteArray> stat = ReadWholeFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat)
        return -1;
    // The fields after the command's name, which ends with the last ")": the state is the first,
    // the user and system times the 12th and 13th.
    const QList<QByteArray> fields = stat->mid(stat->lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    if (State && !fields[0].isEmpty())
        *State = fields[0][0];
    bool userOk = false, systemOk = false;
    const qint64 ticks = fields[11].toLongLong(&userOk) + fields[12].toLongLong(&systemOk);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    return userOk && systemOk && perSecond > 0 ? double(ticks) / double(perSecond) : -1;
}

// The scheduler's statistics of the process pid, summed over its threads; none when they cannot
// be read (a kernel without them).
std::optional<TSchedStat> ProcessSchedStat(pid_t pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    std::optional<TSchedStat> sum;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<QByteArray> text =
            ReadWholeFile(tasks.filePath(task) + QStringLiteral("/schedstat"));
        const std::optional<TSchedStat> stat = text ? ParseSchedStat(*text) : std::nullopt;
        if (!stat)
            continue;
        if (!sum)
            sum = TSchedStat{};
        sum->RunNs += stat->RunNs;
        sum->WaitNs += stat->WaitNs;
    }
    return sum;
}

// The size of the largest file in folder (what the checker's file-size bound applies to).
qint64 LargestFileIn(const QString& folder) {
    qint64 largest = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        largest = std::max(largest, file.size());
    return largest;
}

// How many processes the system's out-of-memory killer has killed since the system started (the
// kernel counts every kill, of the whole system's or of a control group's); none when the kernel
// does not say.
std::optional<qint64> OutOfMemoryKills() {
    const std::optional<QByteArray> text = ReadWholeFile(QStringLiteral("/proc/vmstat"));
    if (!text)
        return std::nullopt;
    for (const QByteArray& line : text->split('\n'))
        if (line.startsWith("oom_kill ")) {
            bool ok = false;
            const qint64 kills = line.mid(9).trimmed().toLongLong(&ok);
            return ok ? std::optional<qint64>(kills) : std::nullopt;
        }
    return std::nullopt;
}

// Waits for the checker (process id Checker) until it ends or the check's whole time since Clock
// started has passed, looking at it every quarter second: the processor time it has used (a bound
// it used up is damage, whatever signal then ends it) and the state of its main thread; at the
// whole time, its scheduler statistics. A look that comes more than 2 s after the one before means
// that this program itself was held (stopped together with its checker, as Ctrl+Z in the terminal
// that started it does, or given no processor): that time was not the checker's, which is given its
// whole time again from there, up to three times its whole time in all.
TCheckerWatch WatchChecker(QProcess& Child, pid_t Checker, const TDatabaseCheckBounds& Bounds,
                           const QElapsedTimer& Clock) {
    TCheckerWatch watch;
    const qint64 whole = qint64(Bounds.WallSeconds) * 1000;
    qint64 deadline = whole;
    qint64 lastLook = Clock.elapsed();
    for (;;) {
        const qint64 left = deadline - Clock.elapsed();
        if (Child.waitForFinished(int(std::clamp<qint64>(left, 1, 250))) ||
            Child.state() == QProcess::NotRunning) {
            watch.Finished = true;
            return watch;
        }
        const qint64 now = Clock.elapsed();
        if (now - lastLook > 2000)
            deadline = std::min(std::max(deadline, now + whole), 3 * whole);
        lastLook = now;
        char state = 0;
        watch.ProcessorSeconds = std::max(watch.ProcessorSeconds, ProcessorSeconds(Checker, &state));
        if (state) {
            ++watch.Samples;
            watch.Runnable += state == 'R' ? 1 : 0;
            watch.Stopped += state == 'T' || state == 't' ? 1 : 0;
        }
        if (Clock.elapsed() >= deadline)
            break;
    }
    watch.ProcessorSeconds = std::max(watch.ProcessorSeconds, ProcessorSeconds(Checker));
    watch.Sched = ProcessSchedStat(Checker);
    watch.Seconds = double(Clock.elapsed()) / 1000;
    return watch;
}

} // namespace

TDatabaseCheckBounds DatabaseCheckBounds(qint64 FileSize) {
    {
        QMutexLocker lock(&gCheckerLock);
        if (gBoundsForTests)
            return *gBoundsForTests;
    }
    constexpr qint64 MB = 1024 * 1024;
    TDatabaseCheckBounds bounds;
    // The copy, the pages the engine adds to it (a sound file gains a few) and the engine's lock
    // and log files.
    bounds.FileBytes = 2 * std::max<qint64>(FileSize, 0) + 64 * MB;
    // A sound file of 200 MB takes about a second; a sanitized build on a busy machine ten times
    // that.
    bounds.CpuSeconds = int(20 + std::max<qint64>(FileSize, 0) / (4 * MB));
    bounds.WallSeconds = 2 * bounds.CpuSeconds + 20;
    return bounds;
}

void SetDatabaseCheckBoundsForTests(std::optional<TDatabaseCheckBounds> Bounds) {
    QMutexLocker lock(&gCheckerLock);
    gBoundsForTests = Bounds;
}

TDatabaseCheckResult CheckDatabaseInChild(const QString& Path, const QStringList& Tables) {
    TDatabaseCheckResult result;
    const auto notChecked = [&result](TNotCheckedWhy why, const QString& reason) {
        result.Kind = TDatabaseCheckResult::dcNotChecked;
        result.Why = why;
        result.Reason = reason;
        return result;
    };
    const QString program = DatabaseCheckerProgram();
    if (!QFileInfo(program).isExecutable())
        return notChecked(TNotCheckedWhy::ncChecker,
                          QStringLiteral("the database checker \"%1\" is missing").arg(program));
    const qint64 size = QFileInfo(Path).size();
    const TDatabaseCheckBounds bounds = DatabaseCheckBounds(size);
    QElapsedTimer clock;
    clock.start();
    // The engine writes to the file it attaches (its header at least): the child checks a copy,
    // in a folder of this check's own beside the file (the same disk, where a copy may share the
    // file's blocks), which goes with the check.
    RemoveLeftCheckFolders(Path);
    QTemporaryDir folder(QFileInfo(Path).absolutePath() + u'/' + CheckFolderPrefix(Path) +
                         QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
    // The room the check needs beside the file: its copy, and the few pages the engine may add to
    // the copy when it attaches it (its lock files lie in the lock folder).
    const qint64 roomNeeded = size + 1024 * 1024;
    if (!folder.isValid()) {
        struct statvfs disk {};
        const bool full =
            ::statvfs(QFile::encodeName(QFileInfo(Path).absolutePath()).constData(), &disk) == 0 &&
            qint64(disk.f_bavail) * qint64(disk.f_frsize) < roomNeeded;
        notChecked(full ? TNotCheckedWhy::ncNoRoom : TNotCheckedWhy::ncOther,
                   QStringLiteral("no folder for the check could be made beside the file: ") +
                       folder.errorString());
        result.RoomNeeded = roomNeeded;
        return result;
    }
    const QString copy = folder.filePath(QFileInfo(Path).fileName());
    bool noRoom = false;
    if (!TakeCopyForCheck(Path, copy, result.Reason, noRoom)) {
        QFile::remove(copy); // a part copy takes the room that is missing
        result.Why = noRoom ? TNotCheckedWhy::ncNoRoom : TNotCheckedWhy::ncOther;
        result.RoomNeeded = roomNeeded;
        return result;
    }
    // The child finds the same engine set-up (configuration and lock folders) through the
    // environment.
    PrepareFirebirdEnvironment();
    QProcess child;
    child.setProgram(program);
    child.setArguments(QStringList{copy} + Tables);
    child.setStandardInputFile(QProcess::nullDevice());
    // What the program loader or the runtime says when the checker cannot start (its size is
    // bounded with the checker's other files).
    const QString errorsFile = folder.filePath(QStringLiteral(".checker-errors"));
    child.setStandardErrorFile(errorsFile);
    // The checker's bounds: what it may write (a write past the bound fails instead of ending the
    // process, so the engine reports it), its processor time, and its life, which ends with this
    // process's (a manager killed during the check takes its checker with it). The checker sets
    // them first thing from its environment; the processor and file bounds are also set on the
    // started process from here. (A modifier run between fork and exec would set them as well, but
    // makes the start a full fork of this process, which cost a large process up to half a
    // second.)
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUARN_CHECK_PARENT"), QString::number(::getpid()));
    environment.insert(QStringLiteral("QUARN_CHECK_FILE_BYTES"), QString::number(bounds.FileBytes));
    environment.insert(QStringLiteral("QUARN_CHECK_CPU_SECONDS"), QString::number(bounds.CpuSeconds));
    child.setProcessEnvironment(environment);
    // The checker inherits this process's address-space limit; the out-of-memory killer's count
    // before the check tells whether it killed during the check.
    qint64 addressSpaceLimit = 0;
    if (rlimit space{}; ::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        addressSpaceLimit = qint64(space.rlim_cur);
    const std::optional<qint64> oomKillsBefore = OutOfMemoryKills();
    child.start();
    if (!child.waitForStarted(30000)) {
        // The system may refuse the program's start for want of memory.
        const bool noMemory = addressSpaceLimit > 0 ||
                              child.errorString().contains(QString::fromLocal8Bit(std::strerror(ENOMEM)));
        return notChecked(noMemory ? TNotCheckedWhy::ncNoMemory : TNotCheckedWhy::ncChecker,
                          QStringLiteral("the database checker could not be started: ") +
                              child.errorString());
    }
    const pid_t checker = pid_t(child.processId());
    const rlimit files{rlim_t(bounds.FileBytes), rlim_t(bounds.FileBytes)};
    const rlimit cpu{rlim_t(bounds.CpuSeconds), rlim_t(bounds.CpuSeconds) + 5};
    ::prlimit(checker, RLIMIT_FSIZE, &files, nullptr);
    ::prlimit(checker, RLIMIT_CPU, &cpu, nullptr);
    const TCheckerWatch watch = WatchChecker(child, checker, bounds, clock);
    if (!watch.Finished) {
        child.kill();
        child.waitForFinished(10000);
        return JudgeCheckerAtItsWholeTime(watch, bounds);
    }
    TCheckerEnd end;
    end.Output = child.readAllStandardOutput();
    {
        QFile errors(errorsFile);
        if (errors.open(QIODevice::ReadOnly))
            end.Errors = errors.read(4096);
    }
    // QProcess gives the signal as the exit code of a crashed process.
    const bool crashed = child.exitStatus() == QProcess::CrashExit;
    end.Signal = crashed ? child.exitCode() : 0;
    end.ExitCode = crashed ? 0 : child.exitCode();
    end.BoundUsed =
        watch.ProcessorSeconds >= bounds.CpuSeconds || LargestFileIn(folder.path()) >= bounds.FileBytes;
    const std::optional<qint64> oomKillsAfter = OutOfMemoryKills();
    end.OutOfMemoryKill = oomKillsBefore && oomKillsAfter && *oomKillsAfter > *oomKillsBefore;
    end.AddressSpaceLimit = addressSpaceLimit;
    result = JudgeCheckerEnd(end);
    // The engine names the file it attached: the check's copy, which is said so (it is gone when
    // the reason is read, and what the engine looked for beside it is not beside the file).
    if (result.Reason.contains(folder.path()))
        result.Reason +=
            QStringLiteral(" (the check worked on a copy of the file, \"%1\", removed after the check)")
                .arg(copy);
    if (result.Kind == TDatabaseCheckResult::dcNotChecked && result.Why == TNotCheckedWhy::ncNoRoom)
        result.RoomNeeded = roomNeeded;
    return result;
}

namespace {

QString SignalName(int Signal) {
    const char* name = ::sigabbrev_np(Signal);
    return QStringLiteral("signal %1, SIG%2").arg(Signal).arg(QString::fromLatin1(name ? name : "?"));
}

bool IsCrashSignal(int Signal) {
    switch (Signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGABRT:
    case SIGILL:
    case SIGFPE:
    case SIGSYS:
    case SIGTRAP:
        return true;
    default:
        return false;
    }
}

TDatabaseCheckResult NotChecked(TNotCheckedWhy Why, const QString& Reason) {
    TDatabaseCheckResult result;
    result.Kind = TDatabaseCheckResult::dcNotChecked;
    result.Why = Why;
    result.Reason = Reason;
    return result;
}

TDatabaseCheckResult Damaged(const QString& Reason) {
    TDatabaseCheckResult result;
    result.Kind = TDatabaseCheckResult::dcDamaged;
    result.Reason = Reason;
    return result;
}

} // namespace

TDatabaseCheckResult JudgeCheckerEnd(const TCheckerEnd& End) {
    // Its lines: whether its own code ran, whether an allocation failed, and its last word.
    const QByteArray tag = QByteArray(DatabaseCheckerVerdictTag) + ' ';
    bool started = false, allocationFailed = false;
    QString word, said;
    for (const QByteArray& line : End.Output.split('\n')) {
        if (!line.startsWith(tag))
            continue;
        const QString rest = QString::fromUtf8(line.mid(tag.size())).trimmed().left(1000);
        const QString first = rest.section(u' ', 0, 0);
        if (first == QLatin1String("started")) {
            started = true;
        } else if (first == QLatin1String("memoryshort")) {
            allocationFailed = true;
        } else {
            word = first;
            said = rest.section(u' ', 1, -1);
        }
    }
    if (!word.isEmpty()) {
        TDatabaseCheckResult result;
        result.Reason = said;
        if (word == QLatin1String("signalled"))
            return NotChecked(
                TNotCheckedWhy::ncEnded,
                QStringLiteral("the checker was ended from outside by %1 while it checked the file")
                    .arg(SignalName(said.toInt())));
        if (!CheckResultOfVerdictWord(word, result))
            result.Kind = TDatabaseCheckResult::dcDamaged; // any word not known here
        return result;
    }
    // No verdict: how the checker ended says why.
    const QString how =
        End.Signal ? SignalName(End.Signal) : QStringLiteral("exit code %1").arg(End.ExitCode);
    if (End.Signal == SIGXCPU)
        return Damaged(QStringLiteral("the check was stopped by its processor time bound (%1)").arg(how));
    if (End.Signal == SIGXFSZ)
        return Damaged(QStringLiteral("the check was stopped by its file-size bound (%1)").arg(how));
    if (End.Signal && End.BoundUsed)
        return Damaged(
            QStringLiteral("the check was stopped by %1 once it had used its processor or file-size bound")
                .arg(how));
    if (End.Signal == SIGKILL && End.OutOfMemoryKill)
        return NotChecked(
            TNotCheckedWhy::ncNoMemory,
            QStringLiteral("the checker was killed (%1) while the system's out-of-memory killer "
                           "ended processes: memory ran short")
                .arg(how));
    if (!started) {
        // The program loader or the runtime ended it before its own code ran: nothing was read.
        const QString errors = QString::fromLocal8Bit(End.Errors).trimmed().section(u'\n', 0, 0).left(300);
        const bool noMemory = End.AddressSpaceLimit > 0 ||
                              errors.contains(QLatin1String("failed to map segment")) ||
                              errors.contains(QString::fromLocal8Bit(std::strerror(ENOMEM))) ||
                              errors.contains(QLatin1String("Cannot allocate memory"));
        const QString limit = End.AddressSpaceLimit > 0
                                  ? QStringLiteral(" under an address-space limit of %1 MB")
                                        .arg(End.AddressSpaceLimit / (1024 * 1024))
                                  : QString();
        if (End.Signal && !IsCrashSignal(End.Signal))
            return NotChecked(
                TNotCheckedWhy::ncEnded,
                QStringLiteral("the checker was ended from outside by %1 as it started").arg(how));
        return NotChecked(noMemory ? TNotCheckedWhy::ncNoMemory : TNotCheckedWhy::ncChecker,
                          QStringLiteral("the checker ended (%1) before it began the check%2%3")
                              .arg(how, limit, errors.isEmpty() ? QString() : QStringLiteral(": ") + errors));
    }
    if (allocationFailed && (IsCrashSignal(End.Signal) || !End.Signal))
        return NotChecked(
            TNotCheckedWhy::ncNoMemory,
            QStringLiteral("the checker ended (%1) after an allocation failed: memory ran short").arg(how));
    if (!End.Signal)
        return Damaged(QStringLiteral("the engine failed while reading the file (checker %1)").arg(how));
    if (IsCrashSignal(End.Signal))
        return Damaged(QStringLiteral("the engine crashed while reading the file (%1)").arg(how));
    return NotChecked(TNotCheckedWhy::ncEnded,
                      QStringLiteral("the checker was ended from outside by %1 before it had used any of its "
                                     "bounds")
                          .arg(how));
}

TDatabaseCheckResult JudgeCheckerAtItsWholeTime(const TCheckerWatch& Watch,
                                                const TDatabaseCheckBounds& Bounds) {
    // The processor time it used tells a file that kept the engine at work (its processor bound
    // ends it as damage) from one it waited on; the looks at its state tell a checker held stopped
    // from outside, one that a busy machine gave no processor, and one that hung on the file.
    const QString took =
        QString::number(Watch.Seconds > 0 ? Watch.Seconds : double(Bounds.WallSeconds), 'f', 0);
    if (Watch.ProcessorSeconds >= Bounds.CpuSeconds)
        return Damaged(
            QStringLiteral("the check was stopped: the engine did not finish reading the file within "
                           "%1 s")
                .arg(took));
    const QString spent =
        Watch.Sched
            ? QStringLiteral("it ran %1 s, waited %2 s for a processor, and was runnable in %3 and stopped "
                             "in %4 of %5 looks")
                  .arg(double(Watch.Sched->RunNs) / 1e9, 0, 'f', 2)
                  .arg(double(Watch.Sched->WaitNs) / 1e9, 0, 'f', 2)
                  .arg(Watch.Runnable)
                  .arg(Watch.Stopped)
                  .arg(Watch.Samples)
            : QStringLiteral("its scheduler statistics could not be read");
    if (Watch.Stopped > 0)
        return NotChecked(
            TNotCheckedWhy::ncStopped,
            QStringLiteral("the check was stopped after %1 s: the checker was held stopped from "
                           "outside (by a stop signal or a debugger), %2 s of processor time "
                           "used (%3)")
                .arg(took)
                .arg(Watch.ProcessorSeconds, 0, 'f', 1)
                .arg(spent));
    // Without statistics nothing says that the file is at fault: not checked.
    if (!Watch.Sched || CheckerWasStarved(Watch.Runnable, Watch.Samples))
        return NotChecked(
            TNotCheckedWhy::ncBusy,
            QStringLiteral("the check was stopped after %1 s, in which the checker had had %2 s of "
                           "processor time (its bound: %3 s; %4): the machine was too busy")
                .arg(took)
                .arg(Watch.ProcessorSeconds, 0, 'f', 1)
                .arg(Bounds.CpuSeconds)
                .arg(spent));
    TDatabaseCheckResult result;
    result.Kind = TDatabaseCheckResult::dcHung;
    result.Reason = QStringLiteral("the check was stopped after %1 s: the checker made no progress on the "
                                   "file while the processor was free for it (%2 of processor time used; %3)")
                        .arg(took)
                        .arg(QString::number(Watch.ProcessorSeconds, 'f', 1) + QStringLiteral(" s"), spent);
    return result;
}

std::optional<TSchedStat> ParseSchedStat(const QByteArray& Text) {
    const QList<QByteArray> fields = Text.simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool runOk = false, waitOk = false;
    TSchedStat stat;
    stat.RunNs = fields[0].toLongLong(&runOk);
    stat.WaitNs = fields[1].toLongLong(&waitOk);
    if (!runOk || !waitOk || stat.RunNs < 0 || stat.WaitNs < 0)
        return std::nullopt;
    return stat;
}

bool CheckerWasStarved(int RunnableSamples, int Samples) {
    return Samples > 0 && 2 * RunnableSamples >= Samples;
}

namespace {

// What happened to the file, for the exception's message.
QString RefusalSummary(TDatabaseRefusal refusal) {
    switch (refusal) {
    case TDatabaseRefusal::drDamaged:
        return QStringLiteral("is damaged and was not opened");
    case TDatabaseRefusal::drNotChecked:
        return QStringLiteral("could not be checked and was not opened");
    case TDatabaseRefusal::drNewerEngine:
        return QStringLiteral("was written by a newer version of the database engine and was not opened");
    case TDatabaseRefusal::drOtherEngine:
        return QStringLiteral("was written by another version of the database engine and was not opened");
    case TDatabaseRefusal::drNotFavorites:
        return QStringLiteral("is not a favorites database and was not opened");
    case TDatabaseRefusal::drFolder:
        return QStringLiteral("is a folder, not a database");
    case TDatabaseRefusal::drNoPermission:
        return QStringLiteral("may not be read and written, and was not opened");
    case TDatabaseRefusal::drShutDown:
        return QStringLiteral("was shut down by a database tool and was not opened");
    case TDatabaseRefusal::drReadOnlyDatabase:
        return QStringLiteral("was set read-only by a database tool and was not opened");
    case TDatabaseRefusal::drReadOnlyMount:
        return QStringLiteral("is on a read-only file system and was not opened");
    case TDatabaseRefusal::drNotRegularFile:
        return QStringLiteral("is not a regular file and was not opened");
    case TDatabaseRefusal::drBrokenLink:
        return QStringLiteral("is a symbolic link that leads to no file");
    case TDatabaseRefusal::drBackupLock:
        return QStringLiteral("is locked for a backup by the database's backup tool and was not opened");
    case TDatabaseRefusal::drCheckHung:
        return QStringLiteral("could not be checked through (the check hung on it) and was not opened");
    }
    return QStringLiteral("was not opened");
}

} // namespace

EDBRefused::EDBRefused(TDatabaseRefusal refusal, const QString& path, const QString& reason,
                       TNotCheckedWhy notCheckedWhy, qint64 roomNeeded)
    : EFBError(QStringLiteral("The database file \"%1\" %2 (%3); the file is kept as it is")
                   .arg(path, RefusalSummary(refusal), reason)),
      FRefusal(refusal), FPath(path), FReason(reason), FNotCheckedWhy(notCheckedWhy),
      FRoomNeeded(roomNeeded) {}

void TDatabaseOpen::End() {
    if (FMarker.isEmpty())
        return;
    QFile::remove(FMarker);
    FMarker.clear();
}

namespace {

// Writes the open marker and runs Open; the marker lives as long as the returned open.
TDatabaseOpen OpenMarked(const QString& Path, const QString& Source, const std::function<void()>& Open) {
    const QString marker = DatabaseOpenMarkerPath(Path);
    {
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ErrorLog(Source, QStringLiteral("Cannot write the open marker \"%1\"").arg(marker));
        file.close();
    }
    TDatabaseOpen open(marker);
    Open(); // what it raises passes on, and the open ends with it
    return open;
}

// What the symbolic link at name holds.
QString LinkTarget(const QByteArray& name) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(name.constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

// A file that cannot be used whatever it holds: a folder, a named pipe, a device or a socket in
// its place, a symbolic link that leads to no file, or one that this user may not read or write
// (root too: the engine opens a file that nobody may write read-only), or one on a read-only file
// system. Nothing here opens the file.
void RefuseUnusableFile(const QString& Path, const QString& Source) {
    const auto refuse = [&](TDatabaseRefusal refusal, const QString& reason) {
        ErrorLog(Source, QStringLiteral("The database file \"%1\" cannot be used: %2").arg(Path, reason));
        throw EDBRefused(refusal, Path, reason);
    };
    const QByteArray name = QFile::encodeName(Path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0)
        return; // nothing there: the open says so
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        const int failure = errno;
        if (S_ISLNK(link.st_mode))
            refuse(TDatabaseRefusal::drBrokenLink,
                   failure == ELOOP
                       ? QStringLiteral("it is a symbolic link that leads round a loop of links")
                       : QStringLiteral("it is a symbolic link to \"%1\", which cannot be reached: %2")
                             .arg(LinkTarget(name), QString::fromLocal8Bit(std::strerror(failure))));
        return; // gone meanwhile: the open says so
    }
    if (S_ISDIR(st.st_mode))
        refuse(TDatabaseRefusal::drFolder, QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode))
        refuse(TDatabaseRefusal::drNotRegularFile,
               S_ISFIFO(st.st_mode)   ? QStringLiteral("it is a named pipe, not a regular file")
               : S_ISSOCK(st.st_mode) ? QStringLiteral("it is a socket, not a regular file")
                                      : QStringLiteral("it is a device, not a regular file"));
    if (OnReadOnlyFileSystem(Path))
        refuse(TDatabaseRefusal::drReadOnlyMount, QStringLiteral("its file system is mounted read-only"));
    // The rights of the user (the kernel's own answer, which also knows access lists); root may
    // read and write any file, but the engine does not write one whose mode lets nobody write.
    if (::faccessat(AT_FDCWD, name.constData(), R_OK | W_OK, AT_EACCESS) != 0) {
        const int failure = errno;
        if (failure == EROFS)
            refuse(TDatabaseRefusal::drReadOnlyMount, QStringLiteral("its file system is mounted read-only"));
        if (failure == EACCES || failure == EPERM)
            refuse(TDatabaseRefusal::drNoPermission,
                   QStringLiteral("it cannot be opened for reading and writing: ") +
                       QString::fromLocal8Bit(std::strerror(failure)));
    }
    if (::geteuid() == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        refuse(TDatabaseRefusal::drNoPermission, QStringLiteral("its mode (%1) lets nobody write it")
                                                     .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

// A file whose header says that a database tool shut it down (every mode: the engine lets only its
// administrator in, or nobody) or locked it for a backup: refused as that, before anything attaches
// it. A backup lock whose changes file is not beside the file is damage: the engine cannot read
// the database without it. Nothing here writes to the file.
void RefuseByHeaderState(const QString& Path, const QString& Source) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return; // the check says why
    const TDatabaseHeaderState state = ReadDatabaseHeaderState(file.read(64));
    file.close();
    if (!state.OwnStructure)
        return;
    if (state.ShutDown != TDatabaseHeaderState::sdNone) {
        const QString reason =
            QStringLiteral("its header says that it was shut down by a database tool (mode %1)")
                .arg(ShutDownModeName(state.ShutDown));
        ErrorLog(Source, QStringLiteral("The database file \"%1\" is shut down: %2").arg(Path, reason));
        throw EDBRefused(TDatabaseRefusal::drShutDown, Path, reason);
    }
    if (state.Backup == TDatabaseHeaderState::bkNormal)
        return;
    const QString delta = Path + QStringLiteral(".delta");
    struct stat st {};
    if (::stat(QFile::encodeName(delta).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        const QString reason =
            QStringLiteral("its header says that it is locked for a backup (nbackup -L); its changes since "
                           "are in \"%1\"")
                .arg(delta);
        ErrorLog(Source,
                 QStringLiteral("The database file \"%1\" is locked for a backup: %2").arg(Path, reason));
        throw EDBRefused(TDatabaseRefusal::drBackupLock, Path, reason);
    }
    const QString reason = QStringLiteral("its header says that it is locked for a backup, but there is no "
                                          "file \"%1\" with its changes")
                               .arg(delta);
    ErrorLog(Source, QStringLiteral("The database file \"%1\" is damaged: %2").arg(Path, reason));
    throw EDBDamaged(Path, reason);
}

} // namespace

TDatabaseOpen GuardedDatabaseOpen(const QString& Path, const QString& Source,
                                  const std::function<void()>& Open, const QStringList& Tables) {
    RefuseUnusableFile(Path, Source);
    RefuseByHeaderState(Path, Source);
    const bool unfinished = QFileInfo::exists(DatabaseOpenMarkerPath(Path));
    if (unfinished)
        ErrorLog(
            Source,
            QStringLiteral("The last open of \"%1\" did not finish; the file is checked first").arg(Path));
    QString changed = QStringLiteral("its last open did not finish");
    bool unchanged = !unfinished && DatabaseUnchangedSinceCleanClose(Path, &changed);
    // From here on the file is this program's: only its next clean close stamps it again.
    const QString stamp = DatabaseCloseStampPath(Path);
    if (QFileInfo::exists(stamp) && !QFile::remove(stamp)) {
        ErrorLog(Source, QStringLiteral("Cannot remove the clean-close stamp \"%1\"").arg(stamp));
        unchanged = false;
        changed = QStringLiteral("its clean-close stamp cannot be removed");
    }
    if (unchanged) {
        DebugLog(Source, QStringLiteral("GuardedDatabaseOpen"),
                 QStringLiteral("\"%1\" is not checked: it is unchanged since the program's clean close")
                     .arg(Path));
        return OpenMarked(Path, Source, Open);
    }
    DebugLog(Source, QStringLiteral("GuardedDatabaseOpen"),
             QStringLiteral("\"%1\" is checked: %2").arg(Path, changed));
    const TDatabaseCheckResult check = CheckDatabaseInChild(Path, Tables);
    // Only a check that found the file sound opens it: one that could not run, or did not finish,
    // leaves it as it is.
    switch (check.Kind) {
    case TDatabaseCheckResult::dcSound:
        return OpenMarked(Path, Source, Open);
    case TDatabaseCheckResult::dcDamaged:
        ErrorLog(Source, QStringLiteral("The database file \"%1\" is damaged: %2").arg(Path, check.Reason));
        throw EDBDamaged(Path, check.Reason);
    case TDatabaseCheckResult::dcUnsupported:
        ErrorLog(Source,
                 QStringLiteral("The database file \"%1\" was written by %2 version of the database engine: "
                                "%3")
                     .arg(Path, check.Newer ? QStringLiteral("a newer") : QStringLiteral("another"),
                          check.Reason));
        throw EDBRefused(check.Newer ? TDatabaseRefusal::drNewerEngine : TDatabaseRefusal::drOtherEngine,
                         Path, check.Reason);
    case TDatabaseCheckResult::dcForeign:
        ErrorLog(Source,
                 QStringLiteral("The database file \"%1\" is another program's: %2").arg(Path, check.Reason));
        throw EDBRefused(TDatabaseRefusal::drNotFavorites, Path, check.Reason);
    case TDatabaseCheckResult::dcShutDown:
        ErrorLog(Source, QStringLiteral("The database file \"%1\" is shut down: %2").arg(Path, check.Reason));
        throw EDBRefused(TDatabaseRefusal::drShutDown, Path, check.Reason);
    case TDatabaseCheckResult::dcReadOnly:
        ErrorLog(Source,
                 QStringLiteral("The database file \"%1\" is marked read-only: %2").arg(Path, check.Reason));
        throw EDBRefused(TDatabaseRefusal::drReadOnlyDatabase, Path, check.Reason);
    case TDatabaseCheckResult::dcHung:
        ErrorLog(Source, QStringLiteral("The database file \"%1\" could not be checked through: %2")
                             .arg(Path, check.Reason));
        throw EDBRefused(TDatabaseRefusal::drCheckHung, Path, check.Reason);
    case TDatabaseCheckResult::dcBackupLock: // told from the header, before any check
    case TDatabaseCheckResult::dcNotChecked:
        break;
    }
    ErrorLog(Source, QStringLiteral("The database file \"%1\" was not checked, so it was not opened: %2")
                         .arg(Path, check.Reason));
    throw EDBRefused(TDatabaseRefusal::drNotChecked, Path, check.Reason, check.Why, check.RoomNeeded);
}
