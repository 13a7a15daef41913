#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <climits>
#include <unistd.h>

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
