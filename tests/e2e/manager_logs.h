#pragma once
// The tail of the manager's own logs (debug.log, error.log in its data folder), as text for a
// failed assertion's message. The logs are UTF-16 with a byte-order mark.
#include "platform/paths.h"

#include <QFile>
#include <QString>
#include <string>

inline std::string ManagerLogs() {
    std::string text;
    const QString folder = GetSpecialFolderPath(CSIDL_APPDATA) + "/Quarn Favorites/";
    for (const char* name : {"debug.log", "error.log"}) {
        QFile f(folder + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray all = f.readAll();
        if (all.startsWith("\xFF\xFE"))
            all.remove(0, 2);
        const QString decoded =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(all.constData()), all.size() / 2);
        text += "\n--- " + std::string(name) + " ---\n" + decoded.right(3000).toStdString();
    }
    return text;
}
