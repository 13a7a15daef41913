#pragma once
// The stack: the newly added pages and separator lines, the children of the temporary root
// folder, in display order. TStackController is the one keeper of that order. It hands out the
// SORTORDERNUM values (ascending: the top of the stack has the smallest number), puts new pages on
// top, inserts lines and copies, moves entries, and keeps the full page picture (ORIGINALPICTURE)
// only for the topmost KeepPicturesCount documents.
//
// Numbers: the first entry of an empty stack gets 999,999,000; a page pushed on top gets 1000 less
// than the current top; an insert between two neighbours takes their midpoint; when no integer is
// free the whole stack is renumbered 1000 apart, ending at 999,999,000 at the bottom.
//
// Threads: PushDoc runs on the local server's connection threads as well as on the main thread;
// every access to the list goes through one re-entrant lock. A push computes its number and lists
// the page under one hold of the lock, so concurrent pushes never share a number; the row is
// stored after the lock is released, and a push whose store failed leaves no entry behind. New
// entries are stored through a store group (core/fav_store_group.h): pushes that arrive while
// another push's commit is on the disk are written together in the next transaction, and each
// push returns once the commit that holds its row is done.
//
// The list holds bare entities loaded without the deferred columns, so listed documents never
// carry their pictures. The controller keeps the set of listed documents whose row may hold a
// page picture (those that held one when the list was loaded, pages pushed while a capture is to
// follow, copies that came with a picture, and every listed document whose row was announced as
// changed since); trimming looks only at those of them that stand below the topmost
// KeepPicturesCount documents, so a push onto a long stack reads nothing from the database when
// none can hold a picture. The trimmed rows are written after the lock is released. Entities stored into the
// stack by others (online synchronization) are listed when their create or modify notice arrives on the main
// thread; entries whose row was deleted elsewhere stay listed until RemoveByID and are never stored again.
#include "core/fav_entity_controller.h"
#include "core/fav_store_group.h"

#include <QRecursiveMutex>
#include <memory>
#include <set>
#include <vector>

class TStackController {
public:
    // Uses the program's FavEntityController and MsgProvider.
    TStackController();
    // Uses the given controller (not owned) and listens to the given provider (may be null).
    TStackController(TFavEntityController* Controller, TEntityProvider* Provider);
    ~TStackController();
    TStackController(const TStackController&) = delete;
    TStackController& operator=(const TStackController&) = delete;

    static constexpr int TopSortOrder = 999999000;

    // Appends the stack folder's children in SORTORDERNUM order (without deferred columns).
    void LoadItems();
    // The number for an entity inserted before the entry at Index (Index = Count() appends); -1
    // for a bad index. May renumber and store the whole stack.
    int CalcSortOrder(int Index);
    // Puts a new, not yet stored document on top of the stack and stores it (the caller keeps the
    // document). False when it could not be stored; the stack then holds no entry for it, and Why
    // (when given) says why in plain words.
    bool PushDoc(TFavDoc& Doc, QString* Why = nullptr);
    // A new separator line at Index, stored. False for a bad index or a failed store.
    bool InsertLine(int Index);
    // A copy of the entity with ID (pictures included) under a new ID at Index. False when the ID
    // names no live entity, the index is bad or the store failed.
    bool InsertCopy(const TGUID& ID, int Index);
    // Moves a listed entity so that it stands before the entry that was at Index before the move.
    // Nothing for a negative or too large index or an ID that is not listed.
    void MoveItem(const TGUID& ID, int Index);
    // Drops the first listed entity with ID; the database is not touched.
    void RemoveByID(const TGUID& ID);

    static int GetSortOrder(const TFavEntity& Entity);
    static void SetSortOrder(TFavEntity& Entity, int Value);

    TFavTemporalRootFolder* Folder() const { return FFolder.get(); }
    int KeepPicturesCount() const { return FKeepPicturesCount; }
    void SetKeepPicturesCount(int Count) { FKeepPicturesCount = Count; }

    // Snapshots of the list (under the lock), top first.
    int Count() const;
    std::vector<TGUID> ItemIDs() const;
    std::vector<int> ItemSortOrders() const;
    int IndexOf(const TGUID& ID) const;

private:
    using TItems = std::vector<std::unique_ptr<TFavEntity>>;
    int IndexOfLocked(const TGUID& ID) const;
    void Renumber(int Index);
    // Called with the lock held: the documents below the topmost KeepPicturesCount ones whose row
    // may still hold a picture (they leave the set of candidates).
    std::vector<TGUID> TrimStack();
    // Clears the page picture of those of the documents whose row holds one (lock not held).
    void ClearPictures(const std::vector<TGUID>& IDs);
    // Reloads the listed entry at Index from its row (without deferred columns); false when its
    // row is no longer live (the entry then stays as it was).
    bool ReloadEntry(int Index);
    bool StoreNewEntry(TFavEntity& Entity, QString* Why = nullptr);
    std::unique_ptr<TFavEntity> MakeTwin(const TFavEntity& Entity) const;
    void EntityNotification(TEntityMessage* Message);

    TFavEntityController* FController;
    // New entries are written through it: pushes that arrive together share one commit.
    std::unique_ptr<TFavStoreGroup> FStoreGroup;
    std::unique_ptr<TFavTemporalRootFolder> FFolder;
    mutable QRecursiveMutex FLock;
    TItems FItems;
    std::set<TGUID> FPictureCandidates; // listed documents whose row may hold a page picture
    int FKeepPicturesCount = 30;
    std::unique_ptr<TEntityListenerEntitySet> FListener;
};

// The program's stack controller: none until the start-up creates it.
TStackController* StackController();
void SetStackController(std::unique_ptr<TStackController> Controller);
