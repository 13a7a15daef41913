#pragma once
// The manager's own logs (debug.log, error.log in its data folder): the whole text of one, and
// the tail of both as text for a failed assertion's message. The logs are UTF-16 with a
// byte-order mark.
#include "platform/paths.h"

#include <QFile>
#include <QString>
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
