// The favorites manager, Quarnhive: one tray program per user.
#include "app/program_main.h"
#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/global_texts.h"
#include "platform/broadcast.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString programFileName = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();

    // Module initializations, in this order (each runs once):
    // 1. stream adapter: nothing to do.
    // 2. global texts and window messages: defaults set, eight messages registered; broadcasts
    //    reach the user's other programs.
    InitGlobalTexts();
    InstallBroadcastForwarder();
    // 3. single-instance guard: an exit switch or a running instance ends the process here, before
    //    any thread, connection manager or window exists.
    if (RunSingleInstanceGuard(arguments, programFileName) == TGuardResult::EndProcess) {
        FinalizeGlobalTexts();
        return 0;
    }
    // Later modules (render pool, notifications, database sessions, forms manager, ...) are
    // initialized here by their own start functions as they join the program.

    ChooseQtPlatform();
    int code;
    {
        QApplication app(argc, argv);
        StartBroadcastListener();
        // The notification provider with its postman thread; the two database connection
        // managers are made on first use.
        CreateMsgProvider();
        code = ProgramMain();
        FreeMsgProvider();
        FreeDBConnectionManagers();
        StopBroadcastListener();
    }
    // Finalization in reverse order.
    ReleaseSingleInstanceLock();
    FinalizeGlobalTexts();
    return code;
}
