#pragma once
// Processes for the tests: the ones a test started, ended at its end; and, for the tests of the
// browser checks, a harmless program (sleep) run under a browser's name, as this user or as another.
#include "support/http_test_support.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace proctest {

// Ends (kills) every process of Running still running, then frees them all.
inline void EndAll(QList<QProcess*>& Running) {
    for (QProcess* p : Running)
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    qDeleteAll(Running);
    Running.clear();
}

// Waits (up to 120 s) until the manager Process answers on its local server's Port, or has ended;
// true when one of them came.
inline bool ServingOrEnded(const QProcess& Process, int Port) {
    return WaitFor(
        [&] {
            return Process.state() == QProcess::NotRunning ||
                   HttpGet("127.0.0.1", Port, "/index.html?sh=1", 5000).Status == 200;
        },
        120000);
}

// The user that "another user's" processes run as (nobody).
constexpr int OtherUserId = 65534;

// Why this test process cannot start a process as another user; empty when it can (as root, with
// setpriv, which runs the program in its own process).
inline QString OtherUserMissing() {
    if (::geteuid() != 0)
        return "not root: no process of another user can be started";
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        return "setpriv is not installed";
    return QString();
}

// True (and says so on the output) when a table row wants a process of another user and Missing
// (OtherUserMissing) says why none can be started: the row is then passed over.
inline bool NotTried(const char* Row, bool OtherUser, const QString& Missing) {
    if (!OtherUser || Missing.isEmpty())
        return false;
    std::cout << "not tried: " << Row << " (" << Missing.toStdString() << ")\n";
    return true;
}

// A folder every user may read and run programs from, holding copies of sleep under other names.
class TProgramFolder {
public:
    TProgramFolder() {
        QFile::setPermissions(FDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                               QFile::ExeOther);
    }
    // A copy of sleep at the relative path (its program file is then that name).
    QString Copy(const QString& Relative) const { return Put(Relative, false); }
    // A symbolic link to sleep at the relative path: the process bears the name (argv[0] and its
    // process name) but its program file is sleep.
    QString Link(const QString& Relative) const { return Put(Relative, true); }

private:
    QString Put(const QString& Relative, bool AsLink) const {
        const QString path = FDir.filePath(Relative);
        const QString sleep = QFileInfo(QStandardPaths::findExecutable("sleep")).canonicalFilePath();
        QDir dir(FDir.path());
        for (const QString& part : QFileInfo(Relative).path().split('/', Qt::SkipEmptyParts)) {
            dir.mkdir(part);
            dir.cd(part);
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther);
        }
        if (AsLink ? !QFile::link(sleep, path) : !QFile::copy(sleep, path))
            return QString();
        if (!AsLink)
            QFile::setPermissions(path,
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        return path;
    }
    QTemporaryDir FDir;
};

// A process of Program ("600" its argument), ended and waited for when the object goes. With
// AsOtherUser it runs as OtherUserId (see OtherUserMissing). Pid is 0 when it did not start.
class TSleeper {
public:
    explicit TSleeper(const QString& Program, bool AsOtherUser = false) {
        if (AsOtherUser)
            FProcess.start("setpriv",
                           {"--reuid=" + QString::number(OtherUserId),
                            "--regid=" + QString::number(OtherUserId), "--clear-groups", Program, "600"});
        else
            FProcess.start(Program, {"600"});
        if (!FProcess.waitForStarted())
            return;
        const qint64 pid = FProcess.processId();
        // setpriv becomes the program (the same process) once it has changed its user.
        const QString exe = QStringLiteral("/proc/%1/exe").arg(pid);
        const QString wanted = QFileInfo(Program).canonicalFilePath();
        if (WaitFor([&] { return QFileInfo(QFile::symLinkTarget(exe)).canonicalFilePath() == wanted; }))
            FPid = pid;
    }
    ~TSleeper() {
        FProcess.kill();
        FProcess.waitForFinished();
    }
    TSleeper(const TSleeper&) = delete;
    TSleeper& operator=(const TSleeper&) = delete;
    qint64 Pid() const { return FPid; }

private:
    QProcess FProcess;
    qint64 FPid = 0;
};

// The id of a process that has ended.
inline qint64 EndedProcessId() {
    QProcess ended;
    ended.start(QStandardPaths::findExecutable("sleep"), {"600"});
    if (!ended.waitForStarted())
        return 0;
    const qint64 pid = ended.processId();
    ended.kill();
    ended.waitForFinished();
    return pid;
}

// The process that a browser's lock names in a table row: Program run as TSleeper does, or, with an
// empty Program, the id of a process that has ended. Pid is 0 when none could be had.
class TLockHolder {
public:
    TLockHolder(const QString& Program, bool AsOtherUser) {
        if (Program.isEmpty()) {
            FPid = EndedProcessId();
        } else {
            FProcess.emplace(Program, AsOtherUser);
            FPid = FProcess->Pid();
        }
    }
    qint64 Pid() const { return FPid; }

private:
    std::optional<TSleeper> FProcess;
    qint64 FPid = 0;
};

} // namespace proctest
