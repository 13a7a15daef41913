#pragma once
// The bridge between the favorites database and bookmark trees.
//
// LoadFavoritesTree reads the favorites root folder into a bookmark tree (bookmarks, folders and
// the bookmarks panel folder; lines and other kinds are left out); ImportTreeToDatabase and
// TQuarnFavsBookmarkTree::StoreToDatabase write the marked items of a merged tree back: new folders
// and favorites are created, placed after the existing tiles of their folder and queued for page
// capture; items marked deleted are soft-deleted with their subtree.
//
// The bookmarks panel folder has a fixed ID. When a bar folder has to be created while a
// soft-deleted panel row with that ID exists, the row is revived (made live again under the root
// folder found in the database) rather than left deleted with new bookmarks below it that would
// never show.
//
// A folder that cannot be read is never taken for an empty one: LoadFavoritesTree then gives no
// tree at all, so no synchronization sees its favorites as deleted.
//
// Store and import stop at once when a progress handler sets its cancel flag; what was stored
// stays stored and items not reached keep their marks. A store that the database refuses stops
// the walk and is reported as a failure.
#include "common/bookmarks/bookmark_tree.h"
#include "core/fav_entity.h"

#include <functional>

class TFavEntityController;
class TGPBitmap;

class TQuarnFavsBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new TQuarnFavsBookmarkItem(); }
    void CopyTo(TBookmarkItem* ADestItem) const override;

    // The tile rectangle of the favorite (POS_X, POS_Y, WIDTH, HEIGHT); zero for items that did
    // not come from the database, filled as soon as the item's entity is stored.
    const TGPRect& PosRect() const { return FPosRect; }
    void SetPosRect(const TGPRect& r) { FPosRect = r; }

private:
    TGPRect FPosRect;
};

// Progress of the store: Percent 0..100; setting Cancel stops the operation.
using TFavsProgressHandler = std::function<void(int Percent, bool& Cancel)>;
// Progress of the import: also the page picture of the favorite just stored (or nullptr).
using TFavsImportProgressHandler = std::function<void(int Percent, const TGPBitmap* Picture, bool& Cancel)>;

enum TFavsStoreResult { fsrDone, fsrCancelled, fsrFailed };

class TQuarnFavsBookmarkTree : public TBookmarkTree {
public:
    explicit TQuarnFavsBookmarkTree(const QString& Title = QString());

    // Applies the marks of the tree to the database below the favorites root: bsDeleted items are
    // deleted (and removed from the tree), bsAdded folders and bookmarks are created, placed and
    // (bookmarks) queued for capture; bsChanged items are counted but not written. fsrDone also
    // when there is no root folder (nothing to do); fsrFailed when it cannot be read.
    TFavsStoreResult StoreToDatabase(TFavEntityController& Controller,
                                     const TFavsProgressHandler& OnProgress = {});
};

// The favorites below the root folder as a tree the caller owns, or nullptr without a root folder
// or when a folder could not be read (logged).
std::unique_ptr<TQuarnFavsBookmarkTree> LoadFavoritesTree(TFavEntityController& Controller);
// Appends the live children of Folder to Item, folders recursively; false when a folder could not
// be read (Item then holds part of the tree).
[[nodiscard]] bool LoadFavoritesFolder(const TFavEntity* Folder, TBookmarkItem* Item,
                                       TFavEntityController& Controller);

// The place of a new tile after the existing children of ParentItem on the 150-unit grid.
TGPRect FindFreePlace(const TBookmarkItem* ParentItem);
// The same with an explicit tile size (FindFreePlace uses DefaultTileWidth/DefaultTileHeight).
TGPRect FindFreePlace(const TBookmarkItem* ParentItem, int TileWidth, int TileHeight);

// Queues Doc for page capture (nothing in links-only mode or without a capture pool). With Wait,
// waits up to 30 s for the capture to finish while processing events, calling OnProgress(Percent,
// nullptr, Cancel); a finished capture reloads the document's deferred fields (its page picture).
// False when the handler cancelled during the wait (the caller stops its walk). Only the UI thread
// may wait.
bool RenderAndWait(TFavDoc& Doc, bool Wait, int Percent, const TFavsImportProgressHandler& OnProgress,
                   TFavEntityController& Controller);

// Merges an import tree into the favorites and creates everything new (new folders are descended
// into, existing folders too so their new content arrives). With GetImages the new bookmarks are
// queued for capture, waited for when WaitForImages. Unless it waits for pictures, the import holds
// the search index from its first new bookmark until its commit (they are indexed while stored):
// OnProgress must not store favorites one by one on the calling thread (nor process events that
// may), since such a store waits for the index. A cancelled import ends without indexing what it
// stored: its bookmarks without a document are left to the index's background worker (and, when
// the program ends first, to the next start). StopAsked is asked while a finished import waits for
// the index to take its last bookmarks; when it says yes (an exit request), the import ends at
// once in the same way.
TFavsStoreResult ImportTreeToDatabase(const TBookmarkTree* Tree, bool GetImages, bool WaitForImages,
                                      const TFavsImportProgressHandler& OnProgress,
                                      TFavEntityController& Controller,
                                      const std::function<bool()>& StopAsked = {});

// Asks the page capture pool for a new picture of a favorite; false when no pool runs.
bool RequestPageCapture(const TGUID& ID);
// Whether the pool still has the favorite queued or rendering (false without a pool).
bool IsPageCaptureRunning(const TGUID& ID);
