#pragma once
// Google Chrome's (and Chromium's) bookmarks: the JSON document "Bookmarks" of the default profile.
//
// Loading reads the bookmarks bar (folder type ftBookmarkBar), the folder of other bookmarks
// ("other") and the root of mobile bookmarks ("synced"). In the memory tree the other folder does
// not appear: its contents stand at the top level beside the bookmarks bar, in reverse order, and
// Save puts them back into it. The mobile root is a folder of its own at the top level (titled as
// Chrome names it, "Mobile bookmarks"), and Save writes it back as that root. A rename or move
// (status bsChanged) keeps the node with every member the store keeps.
//
// Folders nested deeper than MaxFolderDepth levels fail the load, with the reason logged, and a
// tree so deep is not saved (the file stays as it was).
//
// Saving writes a complete document built from the tree, keeping what the store does not model:
// the members of the loaded document other than the two roots it writes (the "synced" root, "version",
// "sync_metadata" and the rest; the stale "checksum" is dropped, Chrome computes a new one) and
// every member of a loaded node that the store does not write itself ("id", "guid", dates,
// "meta_info"). Top-level items outside the bar always go into the "other" folder, and a document
// always has the three roots Chrome requires. The encrypted copy recent versions keep beside the
// file is neither read nor written.
//
// Locations on Linux: the option "ImportExportPaths\Chrome" (the file itself), else
// $XDG_CONFIG_HOME/google-chrome/Default/Bookmarks, else $XDG_CONFIG_HOME/chromium/Default/Bookmarks.
//
// A browser blocks saving only while it runs on the user-data folder that holds the profile (the
// folder above the profile folder: ~/.config/chromium for ~/.config/chromium/Default/Bookmarks).
// The browser marks that folder as its own with the link "SingletonLock" -> "<host>-<pid>"; the
// link counts while it names this machine and a process that is alive. A browser running another
// user-data folder (another user's, the page-render service's) never blocks, nor does a left-over
// link of a browser that is gone. Save itself refuses while the folder is held.
#include "common/bookmarks/bookmark_tree.h"

#include <nlohmann/json.hpp>

class TChromeBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new TChromeBookmarkItem(); }
    TBookmarkSource GetItemSource() const override { return bsChrome; }
    // The JSON object of the item and its subtree.
    nlohmann::json SuperObject() const;
    // Members of the node the item was read from (kept on save); null for new items.
    const nlohmann::json& NodeMembers() const { return FNode; }
    void SetNodeMembers(nlohmann::json ANode) { FNode = std::move(ANode); }
    bool IsStoreRoot() const override { return FStoreRoot; }
    void SetStoreRoot(bool v) { FStoreRoot = v; }

private:
    nlohmann::json FNode;
    bool FStoreRoot = false;
};

class TChromeBookmarkTree : public TBookmarkTree {
public:
    explicit TChromeBookmarkTree(const QString& Title = QString());
    ~TChromeBookmarkTree() override;

    QString GetLoadPath() const override;
    bool Load(const TProgressHandler& AProgressHandler = {}) override;
    bool Save(const TProgressHandler& AProgressHandler = {}) override;
    bool CanSave() override;
    qint64 GetProcessThatLocksSaving() override;
    bool UpdatesInPlace() const override { return true; }

    // The user-data folder of the profile the store reads or writes; empty without a file.
    QString UserDataFolder() const;
    // The id of the process that holds the user-data folder by its "SingletonLock" link, or 0: the
    // link names this machine and a live Chrome or Chromium process of this user. A link left by a
    // browser that did not end cleanly, whose id now names another program or another user's
    // process or none, holds nothing.
    static qint64 UserDataLockHolder(const QString& AUserDataFolder);

    // The deepest folder nesting the store reads.
    static constexpr int MaxFolderDepth = 200;

    QString LoadPath() const { return FLoadPath; }
    // The document text Save would write for the tree as it stands.
    QByteArray BuildJson();

private:
    bool ParseBookmarks(const QByteArray& AText);
    void ReadChromeRoot(const nlohmann::json& ADocument, TFolderType AType);
    void ReadChromeNode(const nlohmann::json& ANode, TBookmarkItem* AParent, int ADepth);
    void DetachOtherFolder();
    void AttachOtherFolder();

    QString FLoadPath;
    std::unique_ptr<TBookmarkItem> FFolderOther; // the "other" folder while detached
    nlohmann::json FDocument;                    // the document of the last Load
};

// "bookmark_bar" for ftBookmarkBar, "other" for ftOther, empty otherwise.
QString FolderTypeRootName(TFolderType AType);
