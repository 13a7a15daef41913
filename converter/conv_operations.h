#pragma once
// The converter's two operations on the import tree, each on an operation thread:
// - the capture pass: every checked bookmark not yet rendered is captured, one page at a time,
//   into the work database and marked Rendered (a page gets at most PageLimitMs);
// - the transfer: every checked folder and bookmark not yet sent goes to the online account as a
//   "StoreBookmark" command with its captured picture, icon and description, and is marked Sent.
// Both resume where an earlier run stopped: the flags live in the tree, which the caller saves.
// The tree is shared with the thread; the caller touches it only after the operation ended or
// was stopped.
#include "converter/import_tree.h"
#include "converter/operation_thread.h"

#include <QString>
#include <memory>

class TConnectionManager;
class TConvFavEntity;
class TConvFavEntityController;
class THTMLRenderingPool;
class THttpDataSender;
class TRMPStorage;
class TSkinElement;

class TRenderOperationThread : public TBaseOperationThread {
public:
    ~TRenderOperationThread() override;
    std::shared_ptr<TConvBookmarkTree> BookmarkTree;
    QString DBPath;
    int PageLimitMs = 60000;

protected:
    void Execute() override;

private:
    bool RenderFolder(TBookmarkItem* Folder);
    void RenderEntity(TConvFavEntity& Entity);

    int FCurrentNum = 0;
    int FTotalNum = 0;
    std::unique_ptr<TConnectionManager> FConvConnectionManager;
    std::unique_ptr<TConvFavEntityController> FConvEntityController;
    std::unique_ptr<THTMLRenderingPool> FHTMLRenderingPool;
};

class TRenderManager : public TBaseOperationManager {
public:
    TRenderManager();
    std::shared_ptr<TConvBookmarkTree> BookmarkTree;
    QString DBPath;
    int PageLimitMs = 60000;

protected:
    void InitOperationThread(TBaseOperationThread* Thread) override;
};

class TTransferOperationThread : public TBaseOperationThread {
public:
    TTransferOperationThread();
    ~TTransferOperationThread() override;
    std::shared_ptr<TConvBookmarkTree> BookmarkTree;
    QString DBPath;
    QString Host;
    TGUID SessionID;

protected:
    // Completion: 0 only when every checked item was sent (or is a folder that is never sent:
    // the root, the stack, a bookmarks bar); 3 when an item is still unsent, also when a later
    // item went through after it.
    void Execute() override;

private:
    void TransferFolder(TBookmarkItem* Folder);
    bool SendWithRetry(TBookmarkItem* Item);
    bool TransferItem(TBookmarkItem* Item);
    void WriteBookmarkFields(TBookmarkItem* Item, TSkinElement* Root);

    int FCurrentNum = 0;
    int FTotalNum = 0;
    std::unique_ptr<THttpDataSender> FHttpSender;
    std::unique_ptr<TConnectionManager> FConvConnectionManager;
    std::unique_ptr<TConvFavEntityController> FConvEntityController;
};

class TTransferManager : public TBaseOperationManager {
public:
    TTransferManager();
    std::shared_ptr<TConvBookmarkTree> BookmarkTree;
    QString DBPath;
    QString Host;
    TGUID SessionID;

protected:
    void InitOperationThread(TBaseOperationThread* Thread) override;
};

// True for a folder the transfer never sends itself (the root, the stack, a bookmarks bar).
bool IsNeverSentFolder(const TBookmarkItem* Item);
// Checked items not sent yet, never-sent folders left out.
int CountUnsent(const TBookmarkItem* Item);
