#pragma once
// Firefox's bookmarks, kept in the SQLite database "places.sqlite" of the user's profile.
//
// The store never opens the profile's file itself: it copies it (with a "-wal" file beside it) to a
// temporary file, works on the copy and, after a successful save, puts the result back through a
// temporary file and a rename. Loading reads the bookmarks toolbar as the bookmarks-bar folder, the
// contents of the bookmarks menu as the top level and, after them, Firefox's two other roots as the
// folders "Other Bookmarks" and "Mobile Bookmarks" (always, also when empty, so that they never
// look deleted). Items are written back below the root they came from; the roots themselves are
// never deleted, renamed or moved. Separators, live and smart bookmarks, the organizer's queries
// and "place:" queries ("Most Visited" and the like, which mean something only inside Firefox) are
// not read, and are never written from another tree. Saving adds and deletes rows; an item of
// status bsChanged (a rename or move) updates its row in place: title, parent, position (kept
// unless the parent changed; then the end of the new folder), address, lastModified.
//
// Folders nested deeper than MaxFolderDepth levels fail the load (with the reason logged); a save
// that meets such nesting leaves the deeper items out and reports itself incomplete.
//
// The working copies live in a private temporary folder (mode 0700): no other local user may read
// them, not even for a moment.
//
// Both layouts of places.sqlite are handled: the older one, whose roots are listed in
// "moz_bookmarks_roots", and the current one, whose roots are known by their fixed GUIDs and whose
// rows written from outside must fill "guid", "url_hash", "rev_host", "foreign_count" and the
// dates themselves (Firefox's triggers for them exist only while Firefox runs).
//
// A running Firefox blocks saving only into the profile it uses (the lock it holds on it); Firefox
// processes on other profiles do not.
//
// Locations on Linux: the option "ImportExportPaths\Firefox" (a profile folder), else the profile
// that profiles.ini in ~/.mozilla/firefox or $XDG_CONFIG_HOME/mozilla/firefox names (the default
// of its [Install...] section, else [Profile0]).
#include "common/bookmarks/bookmark_tree.h"

#include <memory>

class TPrivateWorkFolder;

class TFirefoxBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new TFirefoxBookmarkItem(); }
    TBookmarkSource GetItemSource() const override { return bsFF; }
    int IDinTable() const { return FIDinTable; }
    void SetIDinTable(int v) { FIDinTable = v; }
    // The row's guid and place as read (or written): a row is deleted only while they still match,
    // since Firefox hands the id of a removed row to its next new row.
    const QString& RowGuid() const { return FRowGuid; }
    void SetRowGuid(const QString& v) { FRowGuid = v; }
    qint64 RowPlace() const { return FRowPlace; }
    void SetRowPlace(qint64 v) { FRowPlace = v; }
    bool IsStoreRoot() const override { return FStoreRoot; }
    void SetStoreRoot(bool v) { FStoreRoot = v; }

private:
    bool FStoreRoot = false;
    int FIDinTable = 0; // row id in moz_bookmarks; 0 when the item did not come from the database
    QString FRowGuid;   // empty in the older layout, which has no guids
    qint64 FRowPlace = 0;
};

class TFirefoxBookmarkTree : public TBookmarkTree {
public:
    explicit TFirefoxBookmarkTree(const QString& Title = QString());
    ~TFirefoxBookmarkTree() override;

    QString GetLoadPath() const override;
    bool Load(const TProgressHandler& AProgressHandler = {}) override;
    bool Save(const TProgressHandler& AProgressHandler = {}) override;
    bool CanSave() override;
    qint64 GetProcessThatLocksSaving() override;
    bool UpdatesInPlace() const override { return true; }

    // The deepest folder nesting the store reads or writes.
    static constexpr int MaxFolderDepth = 200;
    // Titles of the folders that stand for Firefox's roots of other and of mobile bookmarks.
    static QString OtherBookmarksTitle() { return QStringLiteral("Other Bookmarks"); }
    static QString MobileBookmarksTitle() { return QStringLiteral("Mobile Bookmarks"); }

    int ToolbarID() const { return FToolbarID; }
    int MenuID() const { return FMenuID; }
    int UnfiledID() const { return FUnfiledID; }
    int MobileID() const { return FMobileID; }
    QString LoadPath() const { return FLoadPath; }

    // The hash Firefox keeps in moz_places.url_hash for an address (UTF-8 bytes): the string hash
    // of the first 1,500 bytes, with 16 bits of the scheme's hash above it.
    static qint64 PlacesUrlHash(const QByteArray& AUrl);
    // moz_places.rev_host of an address: its host (with an explicit port) reversed, then "."; a
    // null string for an address without a host.
    static QString PlacesRevHost(const QString& AUrl);
    // True while a Firefox runs on the profile folder: the lock it holds on ".parentlock", or its
    // "lock" link naming a live Firefox process of this user.
    static bool IsProfileInUse(const QString& AProfileFolder);
    // The id of the process that holds the profile's lock, -1 for a holder whose id cannot be
    // known, 0 when no process holds it. The "lock" link counts only while its id names a live
    // process of this user whose program is Firefox (firefox, firefox-esr, ...), whatever address
    // it names: a link left by a Firefox that did not end cleanly, whose id now names another
    // program or another user's process or none, holds nothing.
    static qint64 ProfileLockHolder(const QString& AProfileFolder);

    class TDatabase; // the SQLite connection of one operation

private:
    bool MakeWorkingCopy(bool AForSave);
    bool RowStillLoaded(TDatabase& ADb, const TFirefoxBookmarkItem* AItem);
    void TouchFolder(TDatabase& ADb, qint64 AFolderId, qint64 ANow);
    void RemoveWorkingCopy();
    void ReadBookmarks(TDatabase& ADb);
    void ReadFirefoxFolder(TDatabase& ADb, int AParentId, TBookmarkItem* AParent, int ADepth);
    void WriteBookmarks(TDatabase& ADb);
    void WriteFirefoxFolder(TDatabase& ADb, TFirefoxBookmarkItem* AItem, int ADepth);
    void DeleteFirefoxItem(TDatabase& ADb, TFirefoxBookmarkItem* AItem);
    void UpdateFirefoxItem(TDatabase& ADb, TFirefoxBookmarkItem* AItem, int AParentId, qint64 ANow);
    void CollectKeptRows(const TBookmarkItem* AItem);
    bool IsRootRow(qint64 AId) const;
    int FindOrInsertPlace(TDatabase& ADb, const TBookmarkItem* AItem);

    int FToolbarID = 3;
    int FMenuID = 2;
    int FUnfiledID = 0; // 0: the database has no such root
    int FMobileID = 0;
    QString FLoadPath;
    QString FTempPath;
    std::unique_ptr<TPrivateWorkFolder> FWorkFolder;
    bool FCurrentLayout = false; // moz_places has url_hash: rows need the derived columns
    bool FHasOrigins = false;
    bool FHasTombstones = false;
    bool FHasSyncColumns = false;
    bool FHasRecalc = false;
    bool FHasOriginRecalc = false;
    bool FSkippedItems = false; // Save dropped items whose folder is gone: the save is incomplete
    std::vector<int> FVisitedFolders;
    std::vector<qint64> FKeptRows; // rows the tree keeps (sorted): a deleted folder leaves them be
};
