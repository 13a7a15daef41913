// The favorites manager, Quarnhive: one tray program per user.
#include "app/program_main.h"
#include "app/test_control.h"
#include "common/db/db_session.h"
#include "core/entity_notification.h"
#include "core/global_texts.h"
#include "platform/broadcast.h"
#include "views/shared_objects.h"

#include <QApplication>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Module initializations, in this order (each runs once):
    // 1. stream adapter: nothing to do.
    // 2. global texts and window messages: defaults set, eight messages registered; broadcasts
    //    reach the user's other programs.
    InitGlobalTexts();
    InstallBroadcastForwarder();
    // 3. single-instance guard: an exit switch or a running instance ends the process here, before
    //    any thread, connection manager or window exists.
    //    The lock is the program's, whatever name it was started under.
    QString error;
    switch (RunSingleInstanceGuard(arguments, QString::fromLatin1(QuarnhiveLockName), &error)) {
    case TGuardResult::EndProcess:
        FinalizeGlobalTexts();
        return 0;
    case TGuardResult::Failed:
        ReportStartFailure(error);
        FinalizeGlobalTexts();
        return 1;
    case TGuardResult::Continue:
        break;
    }
    // 4. the shared objects of the skin engine and the views: the render pool with every render,
    //    the glass form pool, the dab animator and the drag object.
    InitializeSharedObjects();
    // Later modules (notifications, database sessions, forms manager, ...) are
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
        NoteShutdownStep("the notification provider's end");
        FreeMsgProvider();
        const QString database = ConnectionManager()->DBPath();
        NoteShutdownStep("closing the database connections");
        TestPausePoint("database close"); // a shutdown step that hangs, for the tests
        FreeDBConnectionManagers();
        // The database's connections are all detached now: a clean end stamps its file.
        NoteShutdownStep("stamping the database as cleanly closed");
        if (code == 0)
            RecordCleanDatabaseClose(database);
        NoteShutdownStep("the broadcast listener's and the toolkit's end");
        StopBroadcastListener();
    }
    // Finalization in reverse order.
    NoteShutdownStep("the skin's and views' shared objects' end");
    FinalizeSharedObjects();
    ReleaseSingleInstanceLock();
    FinalizeGlobalTexts();
    NoteShutdownStep("the process's exit (the libraries' teardown)");
    return code;
}
