#pragma once
// Firefox's bookmarks, kept in the SQLite database "places.sqlite" of the user's profile.
//
// The store never opens the profile's file itself: it copies it (with a "-wal" file beside it) to a
// temporary file, works on the copy and, after a successful save, puts the result back through a
// temporary file and a rename. Loading reads the bookmarks toolbar as the bookmarks-bar folder and
// the contents of the bookmarks menu as the top level; separators, live and smart bookmarks and the
// organizer's queries are not read. Saving adds and deletes rows, never updates, moves or reorders
// one.
//
// Both layouts of places.sqlite are handled: the older one, whose roots are listed in
// "moz_bookmarks_roots", and the current one, whose roots are known by their fixed GUIDs and whose
// rows written from outside must fill "guid", "url_hash", "rev_host", "foreign_count" and the
// dates themselves (Firefox's triggers for them exist only while Firefox runs).
//
// Locations on Linux: the option "ImportExportPaths\Firefox" (a profile folder), else the profile
// that profiles.ini in ~/.mozilla/firefox or $XDG_CONFIG_HOME/mozilla/firefox names (the default
// of its [Install...] section, else [Profile0]).
#include "common/bookmarks/bookmark_tree.h"

class TFirefoxBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new TFirefoxBookmarkItem(); }
    TBookmarkSource GetItemSource() const override { return bsFF; }
    int IDinTable() const { return FIDinTable; }
    void SetIDinTable(int v) { FIDinTable = v; }

private:
    int FIDinTable = 0; // row id in moz_bookmarks; 0 when the item did not come from the database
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

    int ToolbarID() const { return FToolbarID; }
    int MenuID() const { return FMenuID; }
    QString LoadPath() const { return FLoadPath; }

    // The hash Firefox keeps in moz_places.url_hash for an address (UTF-8 bytes).
    static qint64 PlacesUrlHash(const QByteArray& AUrl);

    class TDatabase; // the SQLite connection of one operation

private:
    bool MakeWorkingCopy(bool AForSave);
    void RemoveWorkingCopy();
    void ReadBookmarks(TDatabase& ADb);
    void ReadFirefoxFolder(TDatabase& ADb, int AParentId, TBookmarkItem* AParent, int ADepth);
    void WriteBookmarks(TDatabase& ADb);
    void WriteFirefoxFolder(TDatabase& ADb, TFirefoxBookmarkItem* AItem, int ADepth);
    void DeleteFirefoxItem(TDatabase& ADb, TFirefoxBookmarkItem* AItem);
    int FindOrInsertPlace(TDatabase& ADb, const TBookmarkItem* AItem);

    int FToolbarID = 3;
    int FMenuID = 2;
    QString FLoadPath;
    QString FTempPath;
    bool FCurrentLayout = false; // moz_places has url_hash: rows need the derived columns
    bool FHasOrigins = false;
    bool FHasTombstones = false;
    std::vector<int> FVisitedFolders;
};
