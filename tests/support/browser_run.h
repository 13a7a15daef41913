#pragma once
// Real browsers in tests: one headless run of a browser in a network namespace of its own
// (unshare -rn), where it reaches nothing, not even the loopback of the machine. The namespace
// runs the browser itself (no process in between): the process id is the browser's.
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Why a program cannot run in a network namespace of its own here; empty when it can.
inline QString NamespaceMissing() {
    QProcess p;
    p.start("unshare", {"-rn", "true"});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return "unshare -rn does not work here (no user namespaces): the real browsers are not run";
    return QString();
}

// Debian's Chromium, or empty when it is not installed.
inline QString ChromiumProgram() {
    for (const char* path : {"/usr/lib/chromium/chromium", "/usr/bin/chromium"})
        if (QFileInfo(path).isExecutable())
            return path;
    return QString();
}

// Headless Chromium on a user-data folder, with nothing of the network used.
inline QStringList ChromiumArgs(const QString& userData) {
    // As root in the namespace Chromium needs --no-sandbox.
    return {"--headless=new",
            "--no-sandbox",
            "--user-data-dir=" + userData,
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--no-first-run",
            "--no-default-browser-check",
            "about:blank"};
}

// One headless run of a browser, ended (and waited for) when the object goes.
class TBrowserRun {
public:
    TBrowserRun(const QString& program, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MOZ_CRASHREPORTER_DISABLE", "1");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        FProcess.setProcessEnvironment(env);
        FProcess.setProgram("unshare");
        FProcess.setArguments(QStringList{"-rn", program} + args);
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.start();
        FStarted = FProcess.waitForStarted(30000);
    }
    ~TBrowserRun() { Stop(); }
    TBrowserRun(const TBrowserRun&) = delete;
    TBrowserRun& operator=(const TBrowserRun&) = delete;
    bool Started() const { return FStarted; }
    qint64 Pid() const { return FProcess.processId(); }
    // Asks the browser to end (it writes its files as it ends) and waits; kills it when it hangs.
    void Stop() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(60000)) {
            FProcess.kill();
            FProcess.waitForFinished(30000);
        }
    }

private:
    QProcess FProcess;
    bool FStarted = false;
};
