#include "common/bookmarks/ie_favorites_store.h"

#include "common/base/logger.h"
#include "common/base/qwide_strings.h"
#include "common/bookmarks/bookmark_store_utils.h"
#include "common/bookmarks/exchange_services.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int kMaxFavoritesDepth = 200;

QDir::Filters fileFilter() {
    return QDir::Files | QDir::Hidden | QDir::System;
}

QDir::Filters folderFilter() {
    // Linked folders are not followed: a link to a parent folder would never end.
    return QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden;
}

QDir::SortFlags listOrder() {
    return QDir::Name | QDir::IgnoreCase;
}

bool isUrlFile(const QString& name) {
    return name.size() > 4 && name.endsWith(".url", Qt::CaseInsensitive);
}

// A saved title that could name its parent, its folder itself or nothing gets a plain name.
QString safeFileName(QString name) {
    name.remove(QChar(0));
    bool onlyDots = true;
    for (const QChar c : name)
        onlyDots = onlyDots && c == '.';
    if (onlyDots)
        name = "_" + name;
    return name;
}

// The name an item has on disk: "<saved title>.url" for a bookmark, the saved title for a folder;
// empty for items that are not written (separators).
QString diskName(TBookmarkKind kind, const QString& saved) {
    if (kind == bkBookmark)
        return saved + ".url";
    return kind == bkFolder ? saved : QString();
}

// The first sibling whose name on disk equals the one an item of AKind would have with the saved
// title: a folder "News" and a favorite "News.url" do not clash.
int findSavedTitle(const TBookmarkItem* parent, TBookmarkKind kind, const QString& text,
                   const TBookmarkItem* except) {
    const QString name = diskName(kind, text);
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < parent->Count(); ++i) {
        const TBookmarkItem* c = parent->GetItem(i);
        if (c != except && QWideSameText(diskName(c->Kind(), c->SavedTitle()), name))
            return i;
    }
    return -1;
}
} // namespace

QString RemoveNumberSuffix(const QString& AText) {
    if (!AText.endsWith(')'))
        return AText;
    const qsizetype open = AText.lastIndexOf('(');
    if (open < 0)
        return AText;
    bool ok = false;
    const QString inner = AText.mid(open + 1, AText.size() - open - 2);
    inner.toInt(&ok);
    return ok ? AText.left(open) : AText;
}

int CountUrlFiles(const QString& AFolder) {
    QDir dir(AFolder);
    int n = 0;
    for (const QString& f : dir.entryList(fileFilter()))
        if (isUrlFile(f))
            ++n;
    for (const QString& d : dir.entryList(folderFilter()))
        if (!d.startsWith('.'))
            n += 1 + CountUrlFiles(dir.filePath(d));
    return n;
}

QString IELinksFolderName() {
    QString name;
    try {
        TRegistry reg(HKEY_CURRENT_USER);
        if (reg.OpenKeyReadOnly("Software\\Microsoft\\Internet Explorer\\Toolbar"))
            name = reg.ReadString("LinksFolderName");
    } catch (const std::exception& e) {
        ErrorLog("TIEBookmarkTree.Load", e);
    }
    return name.isEmpty() ? QStringLiteral("Links") : name;
}

// ---------------------------------------------------------------------------------------------

void TIEBookmarkItem::SetTitle(const QString& Value) {
    SetBaseTitle(RemoveNumberSuffix(Value));
    FSavedTitle = safeFileName(NormalizeBookmarkTitle(Value));
    if (FParent && findSavedTitle(FParent, FKind, FSavedTitle, this) >= 0) {
        const QString base = RemoveNumberSuffix(FSavedTitle);
        for (int n = 1;; ++n) {
            const QString candidate = base + "(" + QString::number(n) + ")";
            if (findSavedTitle(FParent, FKind, candidate, this) < 0) {
                FSavedTitle = candidate;
                break;
            }
        }
    }
}

struct TIEBookmarkTree::TWalk {
    const TProgressHandler* Handler = nullptr;
    int Total = 0;
    int Counter = 0;
    bool Cancel = false;
    bool Failed = false;
    int Depth = 0;
    // Counts one step and asks the handler; true when the operation is to stop.
    bool Step(int n = 1) {
        Counter += n;
        if (*Handler) {
            (*Handler)(Total > 0 ? int(qint64(Counter) * 100 / Total) : 100, QString(), Cancel);
            return Cancel;
        }
        return false;
    }
};

TIEBookmarkTree::TIEBookmarkTree(const QString& Title) : TBookmarkTree(new TIEBookmarkItem(), Title) {}

QString TIEBookmarkTree::GetLoadPath() const {
    if (HasBookmarkStoreOptions()) {
        const QString option = ReadBookmarkStoreOption("ImportExportPaths\\IE");
        if (!option.isEmpty())
            return option;
    }
    return GetSpecialFolderPath(CSIDL_FAVORITES);
}

bool TIEBookmarkTree::Load(const TProgressHandler& AProgressHandler) {
    TBookmarkTree::Load(AProgressHandler);
    FLoadFailed = true;
    bool cancel = CallProgress(AProgressHandler, 0);
    FDefBookmarkBarName = IELinksFolderName();
    const QString folder = GetLoadPath();
    bool result = false;
    if (cancel) {
        // stopped before anything was read
    } else if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ErrorLog("TIEBookmarkTree.Load", "The favorites folder does not exist: " + folder);
    } else {
        TWalk walk;
        walk.Handler = &AProgressHandler;
        walk.Total = CountUrlFiles(folder);
        LoadFolder(folder, RootItem(), walk);
        result = !walk.Cancel;
    }
    FLoadFailed = !result;
    CallProgress(AProgressHandler, 100);
    return result;
}

void TIEBookmarkTree::LoadFolder(const QString& AFolder, TBookmarkItem* AParent, TWalk& AWalk) {
    if (AWalk.Cancel || AWalk.Depth > kMaxFavoritesDepth)
        return;
    QDir dir(AFolder);
    for (const QString& name : dir.entryList(fileFilter(), listOrder())) {
        if (!isUrlFile(name))
            continue;
        const QString url = TIniFile(dir.filePath(name)).ReadString("InternetShortcut", "URL", "");
        if (!url.isEmpty())
            TBookmarkItem::Create<TIEBookmarkItem>(AParent, bkBookmark, name.chopped(4), url);
        if (AWalk.Step())
            return;
    }
    for (const QString& name : dir.entryList(folderFilter(), listOrder())) {
        if (name.startsWith('.'))
            continue;
        TBookmarkItem* folder = TBookmarkItem::Create<TIEBookmarkItem>(AParent, bkFolder, name);
        if (AParent == RootItem() && QWideSameText(folder->SavedTitle(), FDefBookmarkBarName))
            folder->SetFolderType(ftBookmarkBar);
        ++AWalk.Depth;
        LoadFolder(dir.filePath(name), folder, AWalk);
        --AWalk.Depth;
        if (AWalk.Cancel || AWalk.Step())
            return;
    }
}

bool TIEBookmarkTree::Save(const TProgressHandler& AProgressHandler) {
    TBookmarkTree::Save(AProgressHandler);
    bool cancel = CallProgress(AProgressHandler, 0);
    if (!cancel && RefuseSaveAfterFailedLoad("TIEBookmarkTree.Save")) {
        CallProgress(AProgressHandler, 100);
        return false;
    }
    // The bookmarks bar of any browser is written into Internet Explorer's links folder.
    if (FDefBookmarkBarName.isEmpty())
        FDefBookmarkBarName = IELinksFolderName();
    const int bar = RootItem()->FindFirstIndexByFolderType(ftBookmarkBar);
    if (bar >= 0)
        RootItem()->GetItem(bar)->SetTitle(FDefBookmarkBarName);
    // The tree is written where it was read from.
    const QString folder = GetLoadPath();
    bool result = false;
    if (cancel) {
    } else if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ErrorLog("TIEBookmarkTree.Save", "The favorites folder does not exist: " + folder);
    } else {
        TWalk walk;
        walk.Handler = &AProgressHandler;
        walk.Total = RootItem()->GetCountWithStatus(AllBookmarkStatuses, true);
        WriteIEFolder(RootItem(), folder, walk);
        result = !walk.Failed;
    }
    CallProgress(AProgressHandler, 100);
    return result;
}

void TIEBookmarkTree::WriteIEFolder(TBookmarkItem* AItem, const QString& AFolder, TWalk& AWalk) {
    if (!AItem || AFolder.isEmpty() || AWalk.Depth > kMaxFavoritesDepth)
        return;
    QDir dir(AFolder);
    if (AItem->Status() == bsAdded && !dir.exists() && !QDir().mkpath(AFolder)) {
        ErrorLog("TIEBookmarkTree.Save", "Cannot create the folder " + AFolder);
        AWalk.Failed = true;
        return;
    }
    // Items a synchronization renamed (the old one deleted, the new one added with the same address,
    // or a folder with the same addresses inside) are renamed on disk, so the file or folder keeps
    // everything else it holds.
    std::vector<std::pair<const TBookmarkItem*, const TBookmarkItem*>> renamed; // added, replaced
    {
        const std::vector<const TBookmarkItem*> pool(AItem->Items().begin(), AItem->Items().end());
        std::vector<const TBookmarkItem*> used;
        for (const TBookmarkItem* c : AItem->Items()) {
            const TBookmarkItem* old = FindReplacedItem(c, pool, used, [&](const TBookmarkItem* d) {
                const QString path = dir.filePath(diskName(d->Kind(), d->SavedTitle()));
                return d->Kind() == bkFolder ? QFileInfo(path).isDir() : QFileInfo(path).isFile();
            });
            if (old && !QFileInfo::exists(dir.filePath(diskName(c->Kind(), c->SavedTitle()))))
                renamed.emplace_back(c, old);
        }
    }
    auto replacedBy = [&](const TBookmarkItem* old) {
        for (const auto& [added, replaced] : renamed)
            if (replaced == old)
                return added;
        return static_cast<const TBookmarkItem*>(nullptr);
    };
    auto renameFrom = [&](const TBookmarkItem* added) -> QString {
        for (const auto& [a, replaced] : renamed)
            if (a == added)
                return dir.filePath(diskName(replaced->Kind(), replaced->SavedTitle()));
        return QString();
    };
    for (int i = 0; i < AItem->Count(); ++i) {
        TBookmarkItem* child = AItem->GetItem(i);
        const QString saved = child->SavedTitle();
        if (child->Status() == bsDeleted && replacedBy(child)) {
            // moved to its new name with the item that replaces it
            if (AWalk.Step(1 + (child->Kind() == bkFolder
                                    ? child->GetCountWithStatus(AllBookmarkStatuses, true)
                                    : 0)))
                return;
            continue;
        }
        if (const QString from = renameFrom(child); !from.isEmpty()) {
            const QString to = dir.filePath(diskName(child->Kind(), saved));
            if (!QFile::rename(from, to)) {
                ErrorLog("TIEBookmarkTree.Save", "Cannot rename " + from + " to " + to);
                AWalk.Failed = true;
            }
        }
        // Saved titles never hold "/" and are never "", "." or "..": each path below names a
        // direct child of this folder.
        if (child->Kind() == bkFolder) {
            const QString path = dir.filePath(saved);
            if (child->Status() == bsDeleted) {
                if (!saved.isEmpty() && QFileInfo(path).isDir() && !QFile::moveToTrash(path)) {
                    ErrorLog("TIEBookmarkTree.Save", "Cannot move the folder to the trash: " + path);
                    AWalk.Failed = true;
                }
                if (AWalk.Step(1 + child->GetCountWithStatus(AllBookmarkStatuses, true)))
                    return;
                continue;
            }
            if (child->Status() == bsAdded) {
                if (!QDir().mkpath(path)) {
                    ErrorLog("TIEBookmarkTree.Save", "Cannot create the folder " + path);
                    AWalk.Failed = true;
                }
                if (AWalk.Step())
                    return;
            }
            ++AWalk.Depth;
            WriteIEFolder(child, path, AWalk);
            --AWalk.Depth;
            if (AWalk.Cancel)
                return;
        } else if (child->Kind() == bkBookmark) {
            const QString path = dir.filePath(saved + ".url");
            if (child->Status() == bsDeleted) {
                if (QFileInfo(path).isFile() && !QFile::moveToTrash(path)) {
                    ErrorLog("TIEBookmarkTree.Save", "Cannot move the file to the trash: " + path);
                    AWalk.Failed = true;
                }
            } else if (child->Status() == bsAdded || child->Status() == bsChanged) {
                TIniFile ini(path);
                // A file that already holds the address is left as it is.
                if (QFileInfo(path).isFile() &&
                    ini.ReadString("InternetShortcut", "URL", "") == child->URL()) {
                } else if (!ini.WriteString("DEFAULT", "BASEURL", child->URL()) ||
                           !ini.WriteString("InternetShortcut", "URL", child->URL())) {
                    ErrorLog("TIEBookmarkTree.Save", "Cannot write " + path);
                    AWalk.Failed = true;
                }
            }
            if (AWalk.Step())
                return;
        }
    }
}
