#pragma once
// The machine's load over 1, 5 and 15 minutes, printed beside a benchmark's figures: figures taken
// under load are not comparable. "?" when it cannot be read.
#include <QFile>
#include <QString>

inline QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}
