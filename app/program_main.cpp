#include "app/program_main.h"

#include "app/main_form.h"
#include "core/global_texts.h"
#include "platform/single_instance.h"
#include "platform/window_messages.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QString g_lockName;

// Termination signals end the message loop the way "exit" does: the handler only writes a byte
// that the main thread reads.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

std::unique_ptr<QSocketNotifier> WatchTerminationSignals() {
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        if (MainForm)
            MainForm->RequestExit();
        else
            QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return notifier;
}

void RestoreTerminationSignals() {
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::signal(sig, SIG_DFL);
}
} // namespace

bool HasExitSwitch(const QStringList& Arguments) {
    for (const QString& arg : Arguments)
        if (arg.toLower().contains(QLatin1String("exit")))
            return true;
    return false;
}

bool IsAnotherInstanceRunning(const QString& ProgramFileName) {
    const TInstanceLockResult result = CreateInstanceLock(ProgramFileName);
    if (result == TInstanceLockResult::Acquired)
        g_lockName = ProgramFileName;
    return result != TInstanceLockResult::Acquired;
}

void ReleaseSingleInstanceLock() {
    if (!g_lockName.isEmpty())
        ReleaseInstanceLock(g_lockName);
    g_lockName.clear();
}

TGuardResult RunSingleInstanceGuard(const QStringList& Arguments, const QString& ProgramFileName) {
    if (HasExitSwitch(Arguments)) {
        PostMessage(HWND_BROADCAST, ExitMessage, 0, 0);
        return TGuardResult::EndProcess;
    }
    if (IsAnotherInstanceRunning(ProgramFileName)) {
        PostMessage(HWND_BROADCAST, SecondInstanceMessage, 0, 0);
        return TGuardResult::EndProcess;
    }
    return TGuardResult::Continue;
}

int ProgramMain() {
    // The application has no taskbar button and no visible window: only the hidden main form.
    QApplication::setApplicationName(QStringLiteral("Quarn Favorites"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quarn Favorites"));
    QApplication::setQuitOnLastWindowClosed(false);
    int code = 0;
    std::unique_ptr<QSocketNotifier> signalWatch = WatchTerminationSignals();
    {
        TMainForm form;
        // A database that cannot be created or opened ends the program without a message.
        code = !form.StartupSucceeded() ? 1 : form.ExitRequested() ? 0 : QApplication::exec();
        // The program's modules finalize before the main form goes: the server and the timers
        // stop first, then the controllers are freed.
        form.FinalizeModules();
        // Release threads blocked in SendMessage before the modules are torn down.
        StopMessageDelivery();
    }
    signalWatch.reset();
    RestoreTerminationSignals();
    return code;
}

void ChooseQtPlatform() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
