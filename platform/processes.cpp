#include "platform/processes.h"

#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
QString readExeLink(const QString& procDir) {
    const QString target = QFile::symLinkTarget(procDir + "/exe");
    if (target.isEmpty())
        return {};
    // A replaced or deleted program file shows as "path (deleted)".
    static const QString deleted = QStringLiteral(" (deleted)");
    return target.endsWith(deleted) ? target.chopped(deleted.size()) : target;
}

QString readArgv0Name(const QString& procDir) {
    QFile f(procDir + "/cmdline");
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray all = f.read(4096);
        const QByteArray argv0 = all.left(all.indexOf('\0'));
        if (!argv0.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    }
    QFile comm(procDir + "/comm");
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return {};
}

qint64 readRealUid(const QString& procDir) {
    QFile f(procDir + "/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // "Uid:\t<real>\t<effective>\t<saved>\t<file system>"
    for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine()) {
        if (!line.startsWith("Uid:"))
            continue;
        bool ok = false;
        const qint64 uid = line.mid(4).simplified().split(' ').value(0).toLongLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

TProcessInfo readProcess(qint64 pid) {
    const QString dir = QStringLiteral("/proc/%1").arg(pid);
    TProcessInfo info;
    if (!QFileInfo(dir).isDir())
        return info;
    info.Pid = pid;
    info.ExePath = readExeLink(dir);
    info.ExeName = info.ExePath.isEmpty() ? readArgv0Name(dir) : QFileInfo(info.ExePath).fileName();
    info.Uid = readRealUid(dir);
    return info;
}
} // namespace

QList<TProcessInfo> EnumerateProcesses() {
    QList<TProcessInfo> result;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        TProcessInfo info = readProcess(pid);
        if (info.Pid != 0 && !info.ExeName.isEmpty())
            result.append(info);
    }
    return result;
}

TProcessInfo FindProcess(qint64 pid) {
    return pid > 0 ? readProcess(pid) : TProcessInfo{};
}

bool IsProgramOfThisUser(const TProcessInfo& process, const QStringList& names, const QString& programFile) {
    if (process.Pid <= 0 || process.Uid != qint64(::getuid()) ||
        !names.contains(process.ExeName, Qt::CaseInsensitive))
        return false;
    if (programFile.isEmpty())
        return true;
    const QString wanted = QFileInfo(programFile).canonicalFilePath();
    const QString actual = QFileInfo(process.ExePath).canonicalFilePath();
    return !wanted.isEmpty() && QString::compare(wanted, actual, Qt::CaseInsensitive) == 0;
}

QStringList LinuxProgramNames(const QString& windowsExeName) {
    static const QHash<QString, QStringList> table = {
        {"firefox.exe", {"firefox", "firefox-esr", "firefox-bin"}},
        {"chrome.exe", {"chrome", "google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}},
        {"opera.exe", {"opera"}},
        {"iexplore.exe", {}},
        {"quarnhive.exe", {"quarnhive"}},
        {"quarnshift.exe", {"quarnshift"}},
        {"quarnrig.exe", {"quarnrig"}},
    };
    const QString name = QFileInfo(QString(windowsExeName).replace('\\', '/')).fileName().toLower();
    const auto it = table.constFind(name);
    if (it != table.constEnd())
        return *it;
    return {name.endsWith(".exe") ? name.chopped(4) : name};
}

int RunProgramAndWait(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    if (!p.waitForStarted())
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool StartProgramDetached(const QString& program, const QStringList& args, qint64* pid) {
    return QProcess::startDetached(program, args, QString(), pid);
}

namespace {

// A program's argument vector for posix_spawn: the program, then its arguments, then null.
struct TArgumentVector {
    QList<QByteArray> Words;
    std::vector<char*> Pointers;
    TArgumentVector(const QString& program, const QStringList& args) : Words{QFile::encodeName(program)} {
        for (const QString& a : args)
            Words.append(a.toLocal8Bit());
        for (QByteArray& w : Words)
            Pointers.push_back(w.data());
        Pointers.push_back(nullptr);
    }
};

// Spawn attributes for a program of its own: no blocked signals, and the default handling of the
// signals this process may ignore; Flags adds to those.
void InitSpawnAttributes(posix_spawnattr_t& Attributes, short Flags) {
    posix_spawnattr_init(&Attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&Attributes, &none);
    posix_spawnattr_setsigdefault(&Attributes, &defaults);
    posix_spawnattr_setflags(&Attributes, short(Flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

// Collects one started program when it ends and tells its end to the waiting context. The kernel
// tells the end through a process descriptor (pidfd) where it has them, else a look every 100 ms.
// The watch belongs to the application object when made on its thread, so that a watch whose
// program outlives the waiting is freed with it.
class TProgramEndWatch : public QObject {
public:
    TProgramEndWatch(pid_t pid, QObject* context, std::function<void(int)> ended, QObject* parent)
        : QObject(parent), FPid(pid), FContext(context), FEnded(std::move(ended)) {
#ifdef SYS_pidfd_open
        FPidFd = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
        if (FPidFd >= 0) {
            auto* notifier = new QSocketNotifier(FPidFd, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this] { Check(); });
        } else {
            connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
            FTimer.start(100);
        }
        Check(); // it may have ended already
    }
    ~TProgramEndWatch() override {
        if (FPidFd >= 0)
            ::close(FPidFd);
    }

private:
    void Check() {
        if (FDone)
            return;
        int status = 0;
        pid_t r = 0;
        do
            r = ::waitpid(FPid, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == 0)
            return; // still running
        FDone = true;
        FTimer.stop();
        // Collected here, or (ECHILD) by someone else: ended either way.
        const int code = r == FPid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (FContext)
            QMetaObject::invokeMethod(
                FContext.data(), [ended = std::move(FEnded), code] { ended(code); }, Qt::QueuedConnection);
        deleteLater();
    }

    pid_t FPid;
    int FPidFd = -1;
    QPointer<QObject> FContext;
    std::function<void(int)> FEnded;
    QTimer FTimer;
    bool FDone = false;
};

QMutex g_endedAtOnceLock;
TProgramEndedAtOnceHandler g_endedAtOnce;
std::atomic<int> g_watchMs{5000};

// The last lines of what a program wrote, without blank ones; at most 10, the text at most 2,000
// characters.
QString LastLines(const QByteArray& tail) {
    QStringList lines = QString::fromLocal8Bit(tail).split(QLatin1Char('\n'));
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    QString text = lines.mid(std::max<qsizetype>(0, lines.size() - 10)).join(QLatin1Char('\n')).trimmed();
    if (text.size() > 2000)
        text = text.right(2000);
    return text;
}

// Watches one started program from the main thread: a timer asks the kernel whether it has ended
// (without waiting), and the read end of its error channel is passed on to ours. After the watch
// time the program is only collected when it ends (slowly, once a second), so that no ended
// process is left behind; the channel is followed until every process holding it closed it.
class TProgramWatch : public QObject {
public:
    TProgramWatch(pid_t pid, int errorFd, TProgramEndedAtOnce facts, QString source)
        : QObject(QCoreApplication::instance()), FPid(pid), FErrorFd(errorFd), FFacts(std::move(facts)),
          FSource(std::move(source)) {
        FClock.start();
        FNotifier = new QSocketNotifier(FErrorFd, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] { ReadChannel(); });
        connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
        FTimer.start(50);
    }
    ~TProgramWatch() override {
        if (FErrorFd >= 0)
            ::close(FErrorFd);
        // A program still running goes on by itself; the kernel's init collects it later.
    }

private:
    void ReadChannel() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(FErrorFd, buffer, sizeof buffer);
            if (n > 0) {
                // Passed on as it came (what the program wrote went to this error channel before).
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(STDERR_FILENO, buffer + done, size_t(n - done));
                    if (w <= 0)
                        break;
                    done += w;
                }
                FTail.append(buffer, n);
                if (FTail.size() > 8192)
                    FTail = FTail.right(4096);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) { // every holder closed it
                FNotifier->setEnabled(false);
                ::close(FErrorFd);
                FErrorFd = -1;
                FChannelClosed = true;
                EndWhenDone();
            }
            return; // EAGAIN: nothing more now
        }
    }

    void Check() {
        int status = 0;
        const pid_t r = ::waitpid(FPid, &status, WNOHANG);
        if (r == 0) {
            if (!FSlow && FClock.elapsed() > g_watchMs.load()) {
                FSlow = true;
                FTimer.start(1000);
            }
            return;
        }
        FTimer.stop();
        FEnded = true;
        const qint64 elapsed = FClock.elapsed();
        if (r == FPid && !FSlow && elapsed <= g_watchMs.load() &&
            ((WIFEXITED(status) && WEXITSTATUS(status) != 0) || WIFSIGNALED(status))) {
            if (FErrorFd >= 0)
                ReadChannel(); // what it wrote last
            FFacts.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
            FFacts.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            FFacts.Milliseconds = elapsed;
            FFacts.LastWords = LastLines(FTail);
            Report();
        }
        EndWhenDone();
    }

    void Report() {
        const QString how = FFacts.Signal ? QStringLiteral("by signal %1").arg(FFacts.Signal)
                                          : QStringLiteral("with exit code %1").arg(FFacts.ExitCode);
        QString text = QStringLiteral("%1 ended %2 %3 ms after its start")
                           .arg(QFileInfo(FFacts.Program).fileName(), how)
                           .arg(FFacts.Milliseconds);
        text += QStringLiteral(" (started as %1 %2)")
                    .arg(FFacts.Program, FFacts.Arguments.join(QLatin1Char(' ')).left(500));
        text += FFacts.LastWords.isEmpty() ? QStringLiteral("; it wrote nothing to its error channel")
                                           : QStringLiteral("; its last words: ") + FFacts.LastWords;
        PlatformErrorLog(FSource, text);
        TProgramEndedAtOnceHandler handler;
        {
            QMutexLocker guard(&g_endedAtOnceLock);
            handler = g_endedAtOnce;
        }
        if (handler)
            handler(FFacts);
    }

    // The watch ends once the program was collected and every process holding its error channel
    // (it, or what it started) closed it.
    void EndWhenDone() {
        if (FEnded && FChannelClosed)
            deleteLater();
    }

    pid_t FPid;
    int FErrorFd;
    TProgramEndedAtOnce FFacts;
    QString FSource;
    QSocketNotifier* FNotifier = nullptr;
    QTimer FTimer;
    QElapsedTimer FClock;
    QByteArray FTail;
    bool FSlow = false, FEnded = false, FChannelClosed = false;
};

} // namespace

void SetProgramEndedAtOnceHandler(TProgramEndedAtOnceHandler handler) {
    QMutexLocker guard(&g_endedAtOnceLock);
    g_endedAtOnce = std::move(handler);
}

void SetProgramWatchMilliseconds(int ms) {
    g_watchMs = ms > 0 ? ms : 5000;
}

bool StartProgramWatched(const QString& program, const QStringList& args, const QString& workingFolder,
                         const QString& source) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return QProcess::startDetached(program, args, workingFolder);
    int channel[2] = {-1, -1};
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return false;
    TArgumentVector argv(program, args);
    const QByteArray folder = QFile::encodeName(workingFolder);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDERR_FILENO);
    // It outlives this process: it keeps none of its files or sockets (the database, the locks,
    // the local server's socket).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attributes;
    // A session of its own: the person's terminal and this process's group are not its.
    InitSpawnAttributes(attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failed =
        ::posix_spawnp(&pid, argv.Pointers[0], &actions, &attributes, argv.Pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(channel[1]);
    if (failed != 0) {
        ::close(channel[0]);
        return false;
    }
    ::fcntl(channel[0], F_SETFL, ::fcntl(channel[0], F_GETFL) | O_NONBLOCK);
    TProgramEndedAtOnce facts;
    facts.Program = program;
    facts.Arguments = args;
    const int errorFd = channel[0];
    auto watch = [pid, errorFd, facts, source] { new TProgramWatch(pid, errorFd, facts, source); };
    if (QThread::currentThread() == app->thread())
        watch();
    else
        QMetaObject::invokeMethod(app, watch, Qt::QueuedConnection);
    return true;
}

qint64 StartProgramNotifyingEnd(const QString& program, const QStringList& args, QObject* Context,
                                std::function<void(int ExitCode)> Ended) {
    TArgumentVector argv(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // It may outlive this process: it keeps none of its files or sockets (the database, the locks,
    // the local server's socket).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    InitSpawnAttributes(attributes, 0);
    pid_t pid = 0;
    const int failed =
        ::posix_spawn(&pid, argv.Pointers[0], &actions, &attributes, argv.Pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return 0;
    QCoreApplication* app = QCoreApplication::instance();
    QObject* owner = app && QThread::currentThread() == app->thread() ? app : nullptr;
    new TProgramEndWatch(pid, Context, std::move(Ended), owner);
    return pid;
}

qint64 BrowserLockLinkPid(const QString& LinkPath) {
    // The link's own text, not a file it points to.
    char buffer[512];
    const ssize_t n = ::readlink(QFile::encodeName(LinkPath).constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return 0;
    const QByteArray target(buffer, int(n));
    const bool chrome = QFileInfo(LinkPath).fileName() == QLatin1String("SingletonLock");
    const qsizetype at = chrome ? target.lastIndexOf('-') : target.lastIndexOf('+');
    if (at <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = target.mid(at + 1).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > INT_MAX)
        return 0;
    if (chrome) {
        char host[HOST_NAME_MAX + 1] = {};
        if (::gethostname(host, sizeof host - 1) != 0 || target.left(at) != QByteArray(host))
            return 0;
    }
    return pid;
}
