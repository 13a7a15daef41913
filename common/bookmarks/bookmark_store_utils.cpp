#include "common/bookmarks/bookmark_store_utils.h"

#include "common/bookmarks/bookmark_tree.h"

#include "platform/paths.h"
#include "platform/processes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {
QStringList browserNames(const QString& AExeNameOrPath) {
    return LinuxProgramNames(QFileInfo(AExeNameOrPath).fileName());
}
} // namespace

qint64 FindBrowserProcess(const QString& AExeNameOrPath, bool AFullPath) {
    if (AExeNameOrPath.isEmpty())
        return 0;
    const QStringList names = browserNames(AExeNameOrPath);
    const QString file = AFullPath ? AExeNameOrPath : QString();
    for (const TProcessInfo& p : EnumerateProcesses())
        if (IsProgramOfThisUser(p, names, file))
            return p.Pid;
    return 0;
}

bool IsBrowserProcess(qint64 APid, const QString& AExeNameOrPath, bool AFullPath) {
    return APid > 0 && !AExeNameOrPath.isEmpty() &&
           IsProgramOfThisUser(FindProcess(APid), browserNames(AExeNameOrPath),
                               AFullPath ? AExeNameOrPath : QString());
}

QString DescribeProcess(qint64 APid) {
    if (APid <= 0)
        return QStringLiteral("an unknown process");
    const QString name = FindProcess(APid).ExeName;
    return name.isEmpty() ? QStringLiteral("process %1").arg(APid)
                          : QStringLiteral("%1 (process %2)").arg(name).arg(APid);
}

namespace {
std::function<void(const QString&)>& copyObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}
} // namespace

TPrivateWorkFolder::TPrivateWorkFolder(const QString& APrefix) : FDir(GetTempDir() + APrefix + "XXXXXX") {
    // Made by mkdtemp: 0700 from the start.
    if (FDir.isValid())
        QFile::setPermissions(FDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool TPrivateWorkFolder::Copy(const QString& ASource, const QString& AName, const QStringList& ASuffixes) {
    if (!FDir.isValid())
        return false;
    const QString copy = FDir.filePath(AName);
    QFile::remove(copy);
    if (!QFile::copy(ASource, copy))
        return false;
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    for (const QString& suffix : ASuffixes) {
        if (!QFileInfo(ASource + suffix).isFile())
            continue;
        QFile::remove(copy + suffix);
        if (QFile::copy(ASource + suffix, copy + suffix))
            QFile::setPermissions(copy + suffix, QFile::ReadOwner | QFile::WriteOwner);
    }
    if (copyObserver())
        copyObserver()(FDir.path());
    return true;
}

void TPrivateWorkFolder::SetCopyObserver(std::function<void(const QString& AFolder)> AObserver) {
    copyObserver() = std::move(AObserver);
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
