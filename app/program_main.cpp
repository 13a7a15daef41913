#include "app/program_main.h"

#include "core/global_texts.h"
#include "app/main_form.h"
#include "platform/single_instance.h"
#include "platform/window_messages.h"

#include <QApplication>

namespace {
QString g_lockName;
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
    {
        TMainForm form;
        code = QApplication::exec();
        // Release threads blocked in SendMessage before the modules are torn down.
        StopMessageDelivery();
    }
    return code;
}

void ChooseQtPlatform() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
