#pragma once
// A browser-neutral bookmark tree: a root item with folders, bookmarks and separators below it.
//
// Trees move bookmarks between the favorites database, the browsers' bookmark stores, snapshot
// files and the converter's import. `AddTree` merges another tree into this one and
// `CompareWithTree` marks how this tree differs from an older one; both match items level by level
// by a normalized title and the URL (folders of one name on a level, such as Internet Explorer's
// "News" and "News(1)", are told apart by what they hold), treat the bookmarks-bar folder of every
// browser as one folder and record the outcome in each item's status, which the stores' `Save` and
// the synchronization act on. `TBookmarkTree` is also the base class of the browser stores.
//
// An item owns its children; deleting an item deletes its subtree and detaches it from its parent.
// A tree owns its root item. Trees carry no locks: one thread uses a tree at a time.
#include "platform/guid.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

enum TBookmarkKind : uint8_t { bkNone, bkRoot, bkProfile, bkFolder, bkBookmark, bkSeparator };
enum TBookmarkStatus : uint8_t { bsNone, bsAdded, bsDeleted, bsChanged };
enum TFolderType : uint8_t { ftNone, ftBookmarkBar, ftOther };
enum TBookmarkSource : uint8_t { bsUnknown, bsQN, bsIE, bsFF, bsOpera, bsChrome, bsGBookmarks, bsYahoo };

// A set of statuses: one bit per value, bit 0 = bsNone.
using TBookmarkStatusSet = uint8_t;
constexpr TBookmarkStatusSet StatusBit(TBookmarkStatus s) {
    return TBookmarkStatusSet(1u << unsigned(s));
}
constexpr TBookmarkStatusSet AllBookmarkStatuses =
    StatusBit(bsNone) | StatusBit(bsAdded) | StatusBit(bsDeleted) | StatusBit(bsChanged);

// Progress callback of the stores: AProgress 0..100, a text (empty in this subsystem) and a cancel
// flag the callee sets to stop the operation. Called with 0 at the start and 100 at the end; an
// empty handler is skipped.
using TProgressHandler = std::function<void(int AProgress, const QString& AProgressText, bool& ACancel)>;

// Calls the handler when there is one; returns the cancel flag it set.
bool CallProgress(const TProgressHandler& AHandler, int AProgress);

// The title with the nine characters that Windows refuses in file names removed.
QString NormalizeBookmarkTitle(const QString& ATitle);

// The favorites keep at most this many UTF-16 code units of a name (one fewer where the cut would
// split a surrogate pair). Longer titles are matched by what the favorites can keep of them, so a
// browser's full title and the favorites' cut name stand for the same item.
constexpr int MaxMatchedTitleLength = 255;
// ATitle as the favorites keep it: cut to MaxMatchedTitleLength, never inside a surrogate pair.
QString CutBookmarkTitle(const QString& ATitle);
// The normalized title that matching compares (of the cut title).
QString MatchedBookmarkTitle(const QString& ATitle);

// Raised by snapshot reading for a stream that ends inside a record or holds impossible values.
class EBookmarkStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sequential reader over a snapshot's bytes; every read is checked against what remains.
class TSnapshotReader {
public:
    explicit TSnapshotReader(const QByteArray& AData, qsizetype APos = 0) : FData(AData), FPos(APos) {}
    qsizetype Remaining() const { return FData.size() - FPos; }
    qsizetype Position() const { return FPos; }
    qsizetype Size() const { return FData.size(); }
    uint8_t ReadByte();
    int32_t ReadInt32();
    QString ReadUtf16(int32_t ALength);
    QByteArray ReadBytes(qsizetype ACount);
    int Depth = 0; // nesting level of the record being read

private:
    const QByteArray& FData;
    qsizetype FPos;
};

class TBookmarkItem;
using TBookmarkList = std::vector<TBookmarkItem*>;

class TBookmarkItem {
public:
    TBookmarkItem();
    virtual ~TBookmarkItem();
    TBookmarkItem(const TBookmarkItem&) = delete;
    TBookmarkItem& operator=(const TBookmarkItem&) = delete;

    // Creation with the given item class T: the new item joins Parent (when not null) as its last
    // child, then gets its kind, its title through SetTitle and its URL.
    template <class T = TBookmarkItem>
    static T* Create(TBookmarkItem* Parent, TBookmarkKind Kind = bkNone, const QString& Title = QString(),
                     const QString& URL = QString()) {
        T* item = new T();
        item->Setup(Parent, Kind, Title, URL);
        return item;
    }
    // A new item of this item's own class, detached and empty.
    virtual TBookmarkItem* NewItem() const { return new TBookmarkItem(); }
    // As Create, with the class of this item.
    TBookmarkItem* CreateSameClass(TBookmarkItem* Parent, TBookmarkKind Kind = bkNone,
                                   const QString& Title = QString(), const QString& URL = QString()) const;

    // Properties.
    TBookmarkKind Kind() const { return FKind; }
    void SetKind(TBookmarkKind v) { FKind = v; }
    int Count() const { return int(FItems.size()); }
    int Capacity() const { return int(FItems.capacity()); }
    int Index() const;
    TBookmarkItem* Root() const;
    TBookmarkItem* Parent() const { return FParent; }
    void SetParent(TBookmarkItem* Value);
    TBookmarkItem* Previous() const;
    TBookmarkItem* Next() const;
    const QString& Title() const { return FTitle; }
    virtual void SetTitle(const QString& Value);
    const QString& NormalizedTitle() const { return FNormalizedTitle; }
    uint32_t TitleHashCode() const { return FTitleHashCode; }
    const QString& SavedTitle() const { return FSavedTitle; }
    const QString& URL() const { return FUrl; }
    void SetURL(const QString& v) { FUrl = v; }
    const TGUID& ID() const { return FID; }
    void SetID(const TGUID& v) { FID = v; }
    TBookmarkStatus Status() const { return FStatus; }
    void SetStatus(TBookmarkStatus v) { FStatus = v; }
    bool Ignored() const { return GetIgnored(); }
    TFolderType FolderType() const { return FFolderType; }
    void SetFolderType(TFolderType v) { FFolderType = v; }
    TBookmarkSource Source() const { return FSource; }
    void SetSource(TBookmarkSource v) { FSource = v; }
    int HitCount() const { return FHitCount; }
    void SetHitCount(int v) { FHitCount = v; }

    // Virtual operations.
    virtual bool GetIgnored() const { return FKind == bkSeparator; }
    // True for a folder that stands for one of the store's own roots (Firefox's toolbar, Other and
    // Mobile Bookmarks, Chrome's bar and mobile root): the store never deletes, renames or moves
    // it. Not copied by CopyTo.
    virtual bool IsStoreRoot() const { return false; }
    virtual void SaveToStream(QByteArray& AStream) const;
    virtual void LoadFromStream(TSnapshotReader& AStream);
    virtual qint64 GetStreamSize() const;
    virtual TBookmarkSource GetItemSource() const { return bsUnknown; }
    virtual void Clear();
    virtual void CopyTo(TBookmarkItem* ADestItem) const;

    // Children.
    int Add(TBookmarkItem* Item);
    void Insert(int Index, TBookmarkItem* Item);
    int Remove(TBookmarkItem* Item);
    void Delete(int Index);
    void Exchange(int Index1, int Index2);
    int IndexOf(const TBookmarkItem* Item) const;
    TBookmarkItem* GetItem(int Index) const;
    TBookmarkItem* operator[](int Index) const { return GetItem(Index); }
    const TBookmarkList& Items() const { return FItems; }
    bool IsChild(const TBookmarkItem* Item, bool Recurse) const;
    bool IsParent(const TBookmarkItem* Item) const;

    // Searches among the children; each returns an index or -1.
    TBookmarkItem* Folder(const QString& ATitle) const;
    int FindFirstIndexByTitle(const QString& ATitle, int AStartIndex = 0) const;
    int FindFirstIndexByNormalizedTitle(const QString& ATitle, int AStartIndex = 0) const;
    int FindFirstIndexByNormalizedTitleAndUrl(const QString& ATitle, const QString& AURL,
                                              int AStartIndex = 0) const;
    int FindFirstIndexByFolderType(TFolderType AType) const;

    // Status and counting.
    int GetCountWithStatus(TBookmarkStatusSet AStatus, bool ARecurse) const;
    int GetCountWithKind(TBookmarkKind AKind, bool ARecurse) const;
    void SetStatusRecursively(TBookmarkStatus AStatus);
    // Deletes this item with its subtree when its status is AStatus, else applies itself to the
    // children from the last to the first. An item without a parent (a tree's root) is never
    // deleted: only its children are looked at.
    void DeleteWithStatus(TBookmarkStatus AStatus);

protected:
    // Bytes a store's item class writes before each base record (Opera's trash byte).
    virtual qsizetype StreamPrefixSize() const { return 0; }
    // Reads this item's own record (without children) and returns its child count.
    int32_t ReadRecord(TSnapshotReader& AStream);
    void WriteRecord(QByteArray& AStream) const;
    // Sets the title fields without any store-specific derivation.
    void SetBaseTitle(const QString& Value);

    TBookmarkKind FKind = bkNone;
    TBookmarkItem* FParent = nullptr;
    QString FTitle;
    QString FNormalizedTitle;
    QString FSavedTitle;
    QString FUrl;
    uint32_t FTitleHashCode = 0;
    TBookmarkList FItems;
    TGUID FID;
    TBookmarkStatus FStatus = bsNone;
    TFolderType FFolderType = ftNone;
    TBookmarkSource FSource = bsUnknown;
    int FHitCount = 0;

private:
    void Setup(TBookmarkItem* Parent, TBookmarkKind Kind, const QString& Title, const QString& URL);
};

// The deepest nesting a snapshot may hold; deeper files are refused as corrupt.
constexpr int MaxSnapshotDepth = 1000;

class TBookmarkTree {
public:
    explicit TBookmarkTree(const QString& Title = QString());
    virtual ~TBookmarkTree();
    TBookmarkTree(const TBookmarkTree&) = delete;
    TBookmarkTree& operator=(const TBookmarkTree&) = delete;

    TBookmarkItem* RootItem() const { return FRootItem.get(); }
    // A new detached item of the tree's item class.
    TBookmarkItem* NewItem() const { return FRootItem->NewItem(); }

    virtual void Clear();
    virtual QString GetLoadPath() const { return QString(); }
    virtual bool Load(const TProgressHandler& AProgressHandler = {});
    virtual bool Save(const TProgressHandler& AProgressHandler = {});
    virtual bool CanSave() { return true; }
    // True when Save writes items of status bsChanged in place: a rename or a move keeps the
    // browser's item (its identity and dates) instead of a deletion and an addition.
    virtual bool UpdatesInPlace() const { return false; }
    // True after a Load of this store that failed or was cancelled, until a Load succeeds. Such a
    // store never saves: what it holds is not what the file holds, and writing it would replace a
    // damaged or unreadable file. Neither does a store that was never loaded: it knows nothing of
    // the file it would replace.
    bool LoadFailed() const { return FLoadFailed; }
    // The id of a running browser process that blocks saving, or 0.
    virtual qint64 GetProcessThatLocksSaving() { return 0; }

    void AddTree(const TBookmarkTree* ATree);
    void CompareWithTree(const TBookmarkTree* AComparedTree);

    // Snapshots (see bookmark_snapshot.h for the format).
    void SaveToStream(QByteArray& AStream) const;
    // Reads a snapshot from AStream at APos into the root; raises EBookmarkStreamError when the
    // bytes are corrupt (the children read so far stay).
    void LoadFromStream(const QByteArray& AStream, qsizetype APos = 0);
    // Writes the snapshot through a temporary file and a rename; false (logged) on failure.
    bool SaveToFile(const QString& FileName) const;
    // Clears the tree and reads the snapshot; false (logged) when the file is missing, unreadable
    // or corrupt. A corrupt file leaves the tree with its root only.
    bool LoadFromFile(const QString& FileName);

    // How often and how long the file operations retry an existing file that cannot be opened.
    static void SetFileRetryPolicy(int Attempts, int DelayMs);

protected:
    // Stores pass a root of their own item class.
    TBookmarkTree(TBookmarkItem* ARoot, const QString& Title);
    // For a store's Save: true (with a log line under ASource) when the store was never loaded or
    // its last Load failed, so the save must not happen.
    bool RefuseSaveAfterFailedLoad(const char* ASource) const;

    std::unique_ptr<TBookmarkItem> FRootItem;
    bool FLoadFailed = false;  // a store's Load sets it at its start and clears it on success
    bool FLoadStarted = false; // set by the base Load, which every store's Load calls first
};

// The merge and compare steps over one level (exposed for the tree and for tests).
void MergeBookmarkChildren(TBookmarkItem* ATarget, const TBookmarkItem* ASource);
void CompareBookmarkChildren(TBookmarkItem* ACurrent, const TBookmarkItem* AOlder);
// Matches the children of ASource against those of ATarget as the merge does (level by level,
// recursing into matched folders) and calls AOnMatch for every matched pair; changes nothing.
void MatchBookmarkChildren(
    TBookmarkItem* ATarget, const TBookmarkItem* ASource,
    const std::function<void(TBookmarkItem* ATargetItem, const TBookmarkItem* ASourceItem)>& AOnMatch);

// The top-level folders of ATree that stand for a store's own roots other than the bookmarks bar
// (Firefox's Other and Mobile Bookmarks, Chrome's mobile root) and hold nothing. Such a root
// brings no empty folder into the favorites: the import leaves it out, and a synchronization
// leaves it out unless the favorites hold its folder.
std::vector<TBookmarkItem*> EmptyStoreRoots(const TBookmarkTree& ATree);
// Takes the items of EmptyStoreRoots out of ATree (freed) except those for which AKeep is true;
// returns how many were taken out. A store writes back only what its tree marks, so the browser's
// root itself stays as it is.
int LeaveOutEmptyStoreRoots(TBookmarkTree& ATree,
                            const std::function<bool(const TBookmarkItem*)>& AKeep = {});
