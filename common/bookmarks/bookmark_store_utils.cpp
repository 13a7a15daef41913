#include "common/bookmarks/bookmark_store_utils.h"

#include "common/bookmarks/bookmark_tree.h"

#include "platform/paths.h"
#include "platform/processes.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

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

namespace {
QStringList subtreeAddresses(const TBookmarkItem* item) {
    QStringList urls;
    std::function<void(const TBookmarkItem*)> walk = [&](const TBookmarkItem* i) {
        for (const TBookmarkItem* c : i->Items()) {
            if (c->Kind() == bkBookmark)
                urls << c->URL();
            walk(c);
        }
    };
    walk(item);
    urls.sort();
    return urls;
}
} // namespace

const TBookmarkItem* FindReplacedItem(const TBookmarkItem* AAdded,
                                      const std::vector<const TBookmarkItem*>& APool,
                                      std::vector<const TBookmarkItem*>& AUsed,
                                      const std::function<bool(const TBookmarkItem*)>& AEligible) {
    if (!AAdded || AAdded->Status() != bsAdded)
        return nullptr;
    for (const TBookmarkItem* d : APool) {
        if (!d || d->Status() != bsDeleted || d->Kind() != AAdded->Kind() ||
            std::find(AUsed.begin(), AUsed.end(), d) != AUsed.end() || (AEligible && !AEligible(d)))
            continue;
        bool same = false;
        if (AAdded->Kind() == bkBookmark)
            same = !d->URL().isEmpty() && d->URL() == AAdded->URL();
        else if (AAdded->Kind() == bkFolder)
            same = d->Count() > 0 && subtreeAddresses(d) == subtreeAddresses(AAdded);
        if (same) {
            AUsed.push_back(d);
            return d;
        }
    }
    return nullptr;
}
