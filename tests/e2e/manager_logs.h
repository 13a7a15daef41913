#pragma once
// The manager's own logs (debug.log, error.log in its data folder): the whole text of one, the
// tail of both as text for a failed assertion's message, and whether the whole shutdown ran. The
// logs are UTF-16 with a byte-order mark.
#include "platform/paths.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <string>

inline QString ManagerLogText(const char* Name) {
    QFile f(GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/" + Name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray all = f.readAll();
    if (all.startsWith("\xFF\xFE"))
        all.remove(0, 2);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(all.constData()), all.size() / 2);
}

inline std::string ManagerLogs() {
    std::string text;
    for (const char* name : {"debug.log", "error.log"})
        text += "\n--- " + std::string(name) + " ---\n" + ManagerLogText(name).right(3000).toStdString();
    return text;
}

// The steps of the manager's shutdown, in the order its debug log records them after an exit
// request: the windows and the server, the workers, the index and the controllers.
inline const char* const ManagerShutdownSteps[] = {"tray icon removed",
                                                   "favorites windows closed, server stopped",
                                                   "synchronizer, picture loading and capture pool freed",
                                                   "stack and search index freed", "controllers freed"};

// What did not run of the manager's shutdown after its last exit request: the steps the debug log
// does not record in their order after it, and the exit deadline when it ended the program (which
// then exits with code 0 too, and says so in the error log). Empty when the whole shutdown ran.
inline QString ShutdownNotRun() {
    QStringList missing;
    const QString debug = ManagerLogText("debug.log");
    qsizetype at = debug.lastIndexOf("exit requested");
    if (at < 0)
        missing << "exit requested";
    for (const char* step : ManagerShutdownSteps) {
        const qsizetype next = debug.indexOf(step, std::max<qsizetype>(at, 0));
        if (next < 0)
            missing << step;
        else
            at = next;
    }
    QString text;
    if (!missing.isEmpty())
        text = "not in the debug log after the exit request, in this order: \"" + missing.join("\", \"") +
               "\"\n";
    if (ManagerLogText("error.log").contains("after the exit request"))
        text += "the exit deadline ended the program\n";
    return text;
}

// The debug log's lines from the last exit request on (the shutdown's steps with their times),
// for the test's output.
inline std::string ShutdownLogLines() {
    const QString debug = ManagerLogText("debug.log");
    const qsizetype at = debug.lastIndexOf("exit requested");
    if (at < 0)
        return "(no exit request in the debug log)";
    return debug.mid(debug.lastIndexOf('\n', at) + 1).remove(u'\r').toStdString();
}
