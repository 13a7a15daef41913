#include "common/bookmarks/chrome_bookmarks_store.h"

#include "common/base/logger.h"
#include "common/bookmarks/bookmark_store_utils.h"
#include "common/bookmarks/exchange_services.h"
#include "platform/file_utils.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <unistd.h>

using nlohmann::json;

namespace {
constexpr int kMaxNodeDepth = TChromeBookmarkTree::MaxFolderDepth;
// The root of mobile bookmarks.
constexpr const char* kSyncedRoot = "synced";

std::string utf8(const QString& s) {
    return s.toStdString();
}

QString text(const json& node, const char* name) {
    const auto it = node.find(name);
    return it != node.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Chrome's time stamps: microseconds since 1601-01-01 UTC, as decimal text.
std::string chromeNow() {
    constexpr qint64 kUnixEpochInChromeMs = 11644473600000LL;
    return std::to_string((QDateTime::currentMSecsSinceEpoch() + kUnixEpochInChromeMs) * 1000);
}

// True when children were added to or removed from the folder since it was read.
bool childrenChanged(const TBookmarkItem* folder) {
    for (const TBookmarkItem* c : folder->Items())
        if ((c->Status() == bsAdded || c->Status() == bsDeleted) && c->Kind() != bkSeparator)
            return true;
    return false;
}

// Why a parsed document is no Bookmarks file this store can read, or empty when it is one: the
// "roots" object Chrome always writes, with its two roots objects when present.
QString documentProblem(const json& doc) {
    if (!doc.is_object())
        return "The file is not a JSON document";
    const auto roots = doc.find("roots");
    if (roots == doc.end() || !roots->is_object())
        return "The file has no \"roots\" object";
    for (const char* name : {"bookmark_bar", "other", kSyncedRoot}) {
        const auto node = roots->find(name);
        if (node != roots->end() && !node->is_object())
            return QString("The root \"") + name + "\" is not an object";
    }
    return QString();
}

// The deepest nesting of folders below item that a save writes (deleted items are not written).
int folderDepth(const TBookmarkItem* item) {
    int depth = 0;
    for (const TBookmarkItem* c : item->Items())
        if (c->Kind() == bkFolder && c->Status() != bsDeleted)
            depth = std::max(depth, 1 + folderDepth(c));
    return depth;
}

json emptyFolder(const char* name) {
    return json{{"children", json::array()},
                {"date_added", "0"},
                {"date_modified", "0"},
                {"name", name},
                {"type", "folder"}};
}
} // namespace

QString FolderTypeRootName(TFolderType AType) {
    switch (AType) {
    case ftBookmarkBar:
        return "bookmark_bar";
    case ftOther:
        return "other";
    default:
        return QString();
    }
}

json TChromeBookmarkItem::SuperObject() const {
    json o = FNode.is_object() ? FNode : json::object();
    o.erase("children");
    o.erase("url");
    if (!o.contains("date_added"))
        o["date_added"] = chromeNow(); // a new node was made now
    o["name"] = utf8(Title());
    if (Kind() == bkFolder) {
        json children = json::array();
        for (const TBookmarkItem* c : Items())
            if (c->Kind() != bkSeparator && c->Status() != bsDeleted)
                children.push_back(static_cast<const TChromeBookmarkItem*>(c)->SuperObject());
        o["children"] = std::move(children);
        if (childrenChanged(this))
            o["date_modified"] = chromeNow();
        else if (!o.contains("date_modified"))
            o["date_modified"] = "0";
        o["type"] = "folder";
    } else {
        o.erase("date_modified");
        o["type"] = "url";
        o["url"] = utf8(URL());
    }
    return o;
}

TChromeBookmarkTree::TChromeBookmarkTree(const QString& Title)
    : TBookmarkTree(new TChromeBookmarkItem(), Title) {}

TChromeBookmarkTree::~TChromeBookmarkTree() = default;

QString TChromeBookmarkTree::GetLoadPath() const {
    if (HasBookmarkStoreOptions()) {
        const QString option = ReadBookmarkStoreOption("ImportExportPaths\\Chrome");
        if (!option.isEmpty())
            return option;
    }
    for (const char* browser : {"google-chrome", "chromium"}) {
        const QString file = XdgConfigHome() + "/" + browser + "/Default/Bookmarks";
        if (QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

QString TChromeBookmarkTree::UserDataFolder() const {
    const QString path = FLoadPath.isEmpty() ? GetLoadPath() : FLoadPath;
    if (path.isEmpty())
        return QString();
    // <user data>/<profile>/Bookmarks
    return QFileInfo(QFileInfo(path).absolutePath()).absolutePath();
}

qint64 TChromeBookmarkTree::UserDataLockHolder(const QString& AUserDataFolder) {
    if (AUserDataFolder.isEmpty())
        return 0;
    // "<host>-<pid>", counted only when the host is this machine (a browser of another machine
    // that shares the folder runs no process here).
    const qint64 pid = BrowserLockLinkPid(QDir(AUserDataFolder).filePath(QStringLiteral("SingletonLock")));
    if (pid <= 0)
        return 0;
    // The browser leaves the link behind when it is killed or the power fails, and after a restart
    // its id may be another program's or another user's: only this user's Chrome or Chromium that
    // still runs holds the folder.
    return IsBrowserProcess(pid, QStringLiteral("chrome.exe")) ? pid : 0;
}

bool TChromeBookmarkTree::CanSave() {
    return GetProcessThatLocksSaving() == 0;
}

qint64 TChromeBookmarkTree::GetProcessThatLocksSaving() {
    return UserDataLockHolder(UserDataFolder());
}

bool TChromeBookmarkTree::Load(const TProgressHandler& AProgressHandler) {
    TBookmarkTree::Load(AProgressHandler);
    FLoadFailed = true;
    FFolderOther.reset();
    FDocument = json();
    if (CallProgress(AProgressHandler, 0))
        return false;
    bool result = false;
    FLoadPath = GetLoadPath();
    if (FLoadPath.isEmpty()) {
        ErrorLog("TChromeBookmarkTree.Load",
                 "No plain Bookmarks file of Google Chrome or Chromium was found");
    } else if (const std::optional<QByteArray> data = ReadWholeFile(FLoadPath); !data) {
        ErrorLog("TChromeBookmarkTree.Load", "Cannot read " + FLoadPath);
    } else if (data->isEmpty()) {
        ErrorLog("TChromeBookmarkTree.Load", "The Bookmarks file is empty: " + FLoadPath);
    } else {
        result = ParseBookmarks(*data);
    }
    if (!result) {
        // A document read in part would look like deletions to a synchronization.
        RootItem()->Clear();
        FDocument = json();
    }
    DetachOtherFolder();
    FLoadFailed = !result;
    CallProgress(AProgressHandler, 100);
    return result;
}

bool TChromeBookmarkTree::ParseBookmarks(const QByteArray& AText) {
    json doc = json::parse(AText.constBegin(), AText.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        ErrorLog("TChromeBookmarkTree.Load", "The file is not a JSON document: " + FLoadPath);
        return false;
    }
    if (const QString why = documentProblem(doc); !why.isEmpty()) {
        ErrorLog("TChromeBookmarkTree.Load", why + ": " + FLoadPath);
        return false;
    }
    try {
        ReadChromeRoot(doc, ftBookmarkBar);
        ReadChromeRoot(doc, ftOther);
        // The mobile root: a folder of its own, written back as that root.
        const auto& roots = doc["roots"];
        const auto synced = roots.find(kSyncedRoot);
        if (synced != roots.end() && synced->is_object()) {
            const int before = RootItem()->Count();
            ReadChromeNode(*synced, RootItem(), 1);
            if (RootItem()->Count() > before) {
                auto* item = static_cast<TChromeBookmarkItem*>(RootItem()->GetItem(RootItem()->Count() - 1));
                if (item->Kind() == bkFolder)
                    item->SetStoreRoot(true);
                else
                    delete item; // no folder: nothing Chrome would show there
            }
        }
    } catch (const std::exception& e) {
        ErrorLog("TChromeBookmarkTree.Load", QString::fromUtf8(e.what()) + " (" + FLoadPath + ")");
        return false;
    }
    FDocument = std::move(doc);
    return true;
}

void TChromeBookmarkTree::ReadChromeRoot(const json& ADocument, TFolderType AType) {
    const auto roots = ADocument.find("roots");
    if (roots == ADocument.end() || !roots->is_object())
        return;
    const auto node = roots->find(utf8(FolderTypeRootName(AType)));
    if (node == roots->end() || !node->is_object())
        return;
    const int before = RootItem()->Count();
    ReadChromeNode(*node, RootItem(), 1);
    if (RootItem()->Count() > before) {
        auto* item = static_cast<TChromeBookmarkItem*>(RootItem()->GetItem(RootItem()->Count() - 1));
        item->SetFolderType(AType);
        item->SetStoreRoot(AType == ftBookmarkBar);
    }
}

void TChromeBookmarkTree::ReadChromeNode(const json& ANode, TBookmarkItem* AParent, int ADepth) {
    if (!ANode.is_object())
        return;
    json members = ANode;
    members.erase("children");
    if (text(ANode, "type") != "folder") {
        auto* item = TBookmarkItem::Create<TChromeBookmarkItem>(AParent, bkBookmark, text(ANode, "name"),
                                                                text(ANode, "url"));
        item->SetNodeMembers(std::move(members));
        return;
    }
    // Nesting deeper than the store keeps is no tree it could pass on whole.
    if (ADepth > kMaxNodeDepth)
        throw std::runtime_error("Folders are nested deeper than " + std::to_string(kMaxNodeDepth) +
                                 " levels; the bookmarks were not read");
    auto* folder = TBookmarkItem::Create<TChromeBookmarkItem>(AParent, bkFolder, text(ANode, "name"));
    folder->SetNodeMembers(std::move(members));
    const auto children = ANode.find("children");
    if (children != ANode.end() && children->is_array())
        for (const json& child : *children)
            ReadChromeNode(child, folder, ADepth + 1);
}

void TChromeBookmarkTree::DetachOtherFolder() {
    TBookmarkItem* root = RootItem();
    for (int i = root->Count() - 1; i >= 0; --i) {
        TBookmarkItem* other = root->GetItem(i);
        if (other->FolderType() != ftOther)
            continue;
        while (other->Count() > 0)
            root->Add(other->GetItem(other->Count() - 1));
        root->Remove(other);
        FFolderOther.reset(other);
        return;
    }
}

void TChromeBookmarkTree::AttachOtherFolder() {
    if (!FFolderOther)
        return;
    TBookmarkItem* root = RootItem();
    TBookmarkItem* other = FFolderOther.release();
    for (int i = root->Count() - 1; i >= 0; --i) {
        TBookmarkItem* child = root->GetItem(i);
        if (child->FolderType() != ftBookmarkBar && !child->IsStoreRoot())
            other->Add(child);
    }
    root->Add(other);
}

QByteArray TChromeBookmarkTree::BuildJson() {
    json doc = FDocument.is_object() ? FDocument : json::object();
    doc.erase("checksum"); // the content changes; Chrome computes a new one
    json roots = doc.contains("roots") && doc["roots"].is_object() ? doc["roots"] : json::object();

    const TBookmarkItem* bar = nullptr;
    const TBookmarkItem* other = nullptr;
    const TBookmarkItem* synced = nullptr;
    bool syncedDeleted = false;
    std::vector<const TBookmarkItem*> loose; // top-level items that belong into the other folder
    for (const TBookmarkItem* c : RootItem()->Items()) {
        if (c->Status() == bsDeleted && c->IsStoreRoot() && c->FolderType() != ftBookmarkBar)
            syncedDeleted = true;
        if (c->Status() == bsDeleted || c->Kind() == bkSeparator)
            continue;
        if (c->FolderType() == ftBookmarkBar && !bar)
            bar = c;
        else if (c->IsStoreRoot() && c->FolderType() != ftBookmarkBar && !synced)
            synced = c;
        else if (c->FolderType() == ftOther && !other && c->Kind() == bkFolder)
            other = c;
        else
            loose.push_back(c);
    }
    auto rootNode = [&](const TBookmarkItem* item, const char* name, const char* title) {
        json node;
        if (item && item->Kind() == bkFolder) {
            node = static_cast<const TChromeBookmarkItem*>(item)->SuperObject();
        } else {
            node = roots.contains(name) && roots[name].is_object() ? roots[name] : emptyFolder(title);
            node["children"] = json::array();
            if (item) // a bookmark marked as a root: it joins the folder
                node["children"].push_back(static_cast<const TChromeBookmarkItem*>(item)->SuperObject());
        }
        return node;
    };
    roots["bookmark_bar"] = rootNode(bar, "bookmark_bar", "Bookmarks bar");
    json otherNode = rootNode(other, "other", "Other bookmarks");
    for (const TBookmarkItem* c : loose)
        otherNode["children"].push_back(static_cast<const TChromeBookmarkItem*>(c)->SuperObject());
    if (!loose.empty())
        otherNode["date_modified"] = chromeNow();
    roots["other"] = std::move(otherNode);
    // The mobile root as the tree has it; emptied when its folder was deleted; as it was when the
    // tree never held it.
    if (synced || syncedDeleted)
        roots[kSyncedRoot] = rootNode(synced, kSyncedRoot, "Mobile bookmarks");
    else if (!roots.contains(kSyncedRoot) || !roots[kSyncedRoot].is_object())
        roots[kSyncedRoot] = emptyFolder("Mobile bookmarks");
    roots.erase("");
    doc["roots"] = std::move(roots);
    if (!doc.contains("version"))
        doc["version"] = 1;
    const std::string text = doc.dump(3, ' ', true);
    return QByteArray::fromStdString(text);
}

bool TChromeBookmarkTree::Save(const TProgressHandler& AProgressHandler) {
    if (CallProgress(AProgressHandler, 0))
        return false;
    if (RefuseSaveAfterFailedLoad("TChromeBookmarkTree.Save")) {
        CallProgress(AProgressHandler, 100);
        return false;
    }
    // The browser rewrites the file while it runs: what is written now would be lost or would
    // overwrite the browser's own changes.
    if (const qint64 holder = GetProcessThatLocksSaving(); holder != 0) {
        ErrorLog("TChromeBookmarkTree.Save", "The browser folder " + UserDataFolder() + " is in use by " +
                                                 DescribeProcess(holder) + "; nothing was saved");
        CallProgress(AProgressHandler, 100);
        return false;
    }
    bool result = false;
    AttachOtherFolder();
    try {
        // A document the store could not read back is not written.
        if (folderDepth(RootItem()) > kMaxNodeDepth)
            throw std::runtime_error("Folders are nested deeper than " + std::to_string(kMaxNodeDepth) +
                                     " levels; nothing was saved: " + FLoadPath.toStdString());
        const QByteArray text = BuildJson();
        result = !text.isEmpty() && WriteFileAtomically(FLoadPath, text);
        if (!result)
            ErrorLog("TChromeBookmarkTree.Save", "Cannot write " + FLoadPath);
    } catch (const std::exception& e) {
        ErrorLog("TChromeBookmarkTree.Save", e);
    }
    DetachOtherFolder();
    CallProgress(AProgressHandler, 100);
    return result;
}
