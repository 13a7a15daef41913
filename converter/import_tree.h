#pragma once
// The import tree: bookmarks of the chosen browsers, the online bookmark service and an older
// favorites database merged into one tree, ranked by hit counts, with the converter's three work
// flags on every item (Checked, Rendered, Sent). The tree is kept between runs in a snapshot file
// whose records carry the converter's 8-byte prefix.
#include "common/bookmarks/bookmark_tree.h"
#include "converter/older_db_reader.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

// Fixed folders of the favorites database.
extern const TGUID ConvRootFolderID;   // {19BF0537-EA2C-49C0-BD34-0856C7934459}
extern const TGUID ConvBookmarksBarID; // {D4966FC4-D180-487A-9781-394B7B0F5986}
extern const TGUID ConvStackFolderID;  // {3825FE40-48F7-4285-98AD-8AEC15E30CB3}

class TConvBookmarkItem : public TBookmarkItem {
public:
    TBookmarkItem* NewItem() const override { return new TConvBookmarkItem(); }

    bool Checked = true;
    bool Rendered = false;
    bool Sent = false;

    // Record: source (1 byte), hit count (int32 LE), Checked, Rendered, Sent (1 byte each), then
    // the base record; children alike.
    void SaveToStream(QByteArray& AStream) const override;
    void LoadFromStream(TSnapshotReader& AStream) override;
    qint64 GetStreamSize() const override;
    void CopyTo(TBookmarkItem* ADestItem) const override;

    // Counts the children (recursively with ARecurse, whether the child itself counts or not)
    // that meet every condition switched on.
    int GetCountWithConditions(bool ABookmarksOnly, bool AUseChecked, bool AUseRendered, bool AUseSent,
                               bool AUseExcludingSource, bool AChecked, bool ARendered, bool ASent,
                               TBookmarkSource AExcludingSource, bool ARecurse) const;

protected:
    qsizetype StreamPrefixSize() const override { return 8; }
};

class TConvBookmarkTree : public TBookmarkTree {
public:
    explicit TConvBookmarkTree(const QString& Title = QString());
    TConvBookmarkItem* ConvRoot() const { return static_cast<TConvBookmarkItem*>(RootItem()); }
};

// Bookmarks Checked and not Rendered (the capture's estimate), Checked and Rendered, and items of
// every kind Checked and not Sent (the transfer's count) below an item.
int CountToCapture(const TBookmarkItem* Item);
int CountCaptured(const TBookmarkItem* Item);
int CountToSend(const TBookmarkItem* Item);

// The import sources.
struct TSourceInfo {
    int Number = 0;
    QString Name;
    std::function<std::unique_ptr<TBookmarkTree>()> TreeClass;
    TBookmarkSource SourceId = bsUnknown;
};
struct TSourceData {
    TSourceInfo Info;
    bool Selected = false;
    bool Loaded = false;
    std::shared_ptr<TBookmarkTree> Tree; // made by the build when empty
};
using TSourcesList = std::vector<TSourceData>;

// The five rows: 1 "IE", 2 "FireFox", 3 "Opera", 4 "Google Chrome", 5 "Yahoo Bookmarks".
const std::vector<TSourceInfo>& ImportSources();
QString GetSourceName(TBookmarkSource Source);

// Progress text from the converter's texts.
using TConvProgressHandler = std::function<void(int AProgress, const QString& AText, bool& ACancel)>;

// Splits 0..100 into equal stages and tells the handler the source being read.
class TProgressObject {
public:
    explicit TProgressObject(TConvProgressHandler Handler);
    void DoProgress(int AProgress, const QString& AProgressText, bool& ACancel);
    void NextStage();
    void SetStage(int N);
    void SetStages(int N) { FProgressStages = N; }
    void SetSourceName(const QString& Name) { FSourceName = Name; }
    bool Cancel() const { return FCancel; }
    int StageMin() const { return FProgressStageMin; }
    int StageMax() const { return FProgressStageMax; }
    // A store's progress handler that reports through this object.
    TProgressHandler Handler();

private:
    bool FCancel = false;
    TConvProgressHandler FExternalProgressHandler;
    QString FSourceName;
    int FProgressStages = 0;
    int FCurrentProgressStage = 0;
    int FProgressStageMin = 0;
    int FProgressStageMax = 0;
};

// Merges the older database (when used) and each source of the list into Tree (cleared first,
// its root the root folder), then ranks the bookmarks. True when at least one source was merged.
// CannotOpen is the older database reader's question when Firebird cannot open the file.
bool BuildImportTree(TSourcesList& Sources, bool UseOldDatabase, const QString& OldDatabasePath,
                     const TConvProgressHandler& ProgressHandler, TConvBookmarkTree& Tree,
                     const TOlderDBRetryQuestion& CannotOpen = {});

// Hit-count steps of the build.
void AddPanelHitCounts(TBookmarkItem* Folder);
TBookmarkItem* FindFirstVisitedBookmark(TBookmarkItem* Folder);
TBookmarkItem* FindFirstBookmark(TBookmarkItem* Folder);

// "ImportTree.sbt" in the work folder: written through a temporary file and a rename. Loading a
// missing file leaves the tree as it is (true); a file that cannot be read leaves an empty tree
// and gives false.
bool SaveImportTree(const TConvBookmarkTree& Tree, const QString& FileName);
bool LoadImportTree(TConvBookmarkTree& Tree, const QString& FileName);
