#include "common/bookmarks/bookmark_store_utils.h"

#include "platform/paths.h"
#include "platform/processes.h"

#include <QFileInfo>
#include <QRandomGenerator>

qint64 FindBrowserProcess(const QString& AExeNameOrPath, bool AFullPath) {
    if (AExeNameOrPath.isEmpty())
        return 0;
    const QStringList names = LinuxProgramNames(QFileInfo(AExeNameOrPath).fileName());
    const QString wanted = AFullPath ? QFileInfo(AExeNameOrPath).canonicalFilePath() : QString();
    for (const TProcessInfo& p : EnumerateProcesses()) {
        if (!names.contains(p.ExeName.toLower()))
            continue;
        if (!AFullPath)
            return p.Pid;
        const QString actual = QFileInfo(p.ExePath).canonicalFilePath();
        if (!wanted.isEmpty() && QString::compare(wanted, actual, Qt::CaseInsensitive) == 0)
            return p.Pid;
    }
    return 0;
}

QString UniqueTempPath(const QString& APrefix, const QString& AExtension) {
    const QString dir = GetTempDir();
    for (;;) {
        const QString path =
            dir + APrefix + QString::number(QRandomGenerator::global()->bounded(10000000)) + AExtension;
        if (!QFileInfo::exists(path))
            return path;
    }
}
