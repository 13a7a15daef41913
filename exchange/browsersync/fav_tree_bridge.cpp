#include "exchange/browsersync/fav_tree_bridge.h"

#include "common/base/logger.h"
#include "core/db_schema.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "exchange/capture/html_render.h"
#include "platform/date_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <stdexcept>

namespace {

constexpr int FolderGridWidth = 150;
constexpr int CaptureWaitMs = 30000;

// Raised inside a store when the database refuses a write; caught at the operation's edge.
class EFavsStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int Percent(int counter, int total) {
    return total > 0 ? int(DelphiRound(double(counter) * 100.0 / double(total))) : 100;
}

TGPRect ItemRect(const TBookmarkItem* item) {
    if (const auto* q = dynamic_cast<const TQuarnFavsBookmarkItem*>(item))
        return q->PosRect();
    return {};
}

void SetItemRect(TBookmarkItem* item, const TGPRect& r) {
    if (auto* q = dynamic_cast<TQuarnFavsBookmarkItem*>(item))
        q->SetPosRect(r);
}

// Where a walk writes: into a batch of the controller (one transaction, notices and index updates
// after the commit), or, while waiting for pictures, one change at a time.
struct TFavsWriter {
    TFavEntityController& Controller;
    std::unique_ptr<TFavStoreBatch> Batch;
    std::vector<TGUID> Captures; // with a batch: favorites to queue for capture after the commit

    void Store(TFavEntity& entity) {
        if (!(Batch ? Batch->Store(entity) : Controller.StoreFavorite(entity)))
            throw EFavsStoreError(
                QStringLiteral("The favorite \"%1\" could not be stored").arg(entity.Name()).toStdString());
    }
    void Delete(const TGUID& id, const QString& title) {
        bool deleted;
        if (Batch) {
            deleted = Batch->Delete(id);
        } else {
            std::unique_ptr<TAbstractEntity> bare = std::make_unique<TAbstractEntity>(id);
            deleted = Controller.DeleteFavorite(bare);
        }
        if (!deleted)
            throw EFavsStoreError(
                QStringLiteral("The favorite \"%1\" could not be deleted").arg(title).toStdString());
    }
    // Queues a stored favorite for page capture, after the commit when writing into a batch.
    void Capture(TFavDoc& doc, bool wait, int percent, const TFavsImportProgressHandler& onProgress,
                 bool& cancelled) {
        if (Batch) {
            if (!LoadLinksOnlyMode)
                Captures.push_back(doc.ID());
            return;
        }
        cancelled = !RenderAndWait(doc, wait, percent, onProgress, Controller);
    }
    // Commits a batch and queues its captures; the result stands for the walk's (walked: false
    // when it was cancelled). A cancelled walk leaves the index updates of what it stored to the
    // index's background worker, as does a stop asked while the batch's index run ends.
    TFavsStoreResult Finish(bool walked, const std::function<bool()>& stopAsked = {}) {
        if (Batch && !Batch->Commit(!walked, stopAsked))
            return fsrFailed;
        for (const TGUID& id : Captures)
            RequestPageCapture(id);
        return walked ? fsrDone : fsrCancelled;
    }
};

// Makes a soft-deleted bookmarks panel row live again under the root folder rootID (the ID the
// root actually has: an online synchronization gives it the server's), so bookmarks stored below
// it show. Nothing when the row does not exist or is live. In a batch, in its transaction.
void ReviveDeletedPanelFolder(TFavsWriter& writer, const TGUID& rootID) {
    const TGUID id = DBSchema::BookmarksPanelFolderID();
    IDBSession own;
    if (!writer.Batch) {
        own = writer.Controller.GetDBSession();
        if (!own)
            throw EFavsStoreError("The controller has no connection manager");
    }
    TDBSession& session = writer.Batch ? writer.Batch->Session() : *own;
    TFBQuery& q = session.Query();
    q.SetSQLText(QStringLiteral("update FAVORITIES_DOCUMENTS set DELETED = NULL, FID = :FID, REPLICATED = 0 "
                                "where (ID = :ID) and (DELETED is not null)"));
    q.ParamByName(QStringLiteral("FID")).SetAsGUID(rootID);
    q.ParamByName(QStringLiteral("ID")).SetAsGUID(id);
    q.ExecQuery();
    const int64_t revived = q.RowsAffected();
    q.Close();
    if (own && !own->Commit())
        throw EFavsStoreError("The bookmarks panel folder could not be revived");
    if (revived > 0)
        EventLog(QStringLiteral("The deleted bookmarks panel folder was revived for new bar bookmarks"));
}

// Creates, places and stores the folder of an added item; its ID and place go back into the item.
void CreateFolder(TFavsWriter& writer, TBookmarkItem* item, const TGUID& parentID, bool topLevel,
                  int& sortNum) {
    std::unique_ptr<TFavFolder> folder;
    if (topLevel && item->FolderType() == ftBookmarkBar) {
        ReviveDeletedPanelFolder(writer, parentID);
        folder = std::make_unique<TFavBookmarksPanelFolder>(DBSchema::BookmarksPanelFolderID());
    } else {
        folder = std::make_unique<TFavFolder>(CreateEntityGUID());
    }
    folder->SetName(item->Title());
    folder->SetParentID(parentID);
    if (topLevel)
        folder->SetSortOrderNum(sortNum++);
    const TGPRect place = FindFreePlace(item->Parent());
    folder->SetPosRect(place);
    writer.Store(*folder);
    item->SetID(folder->ID());
    SetItemRect(item, place);
}

std::unique_ptr<TFavDoc> CreateDoc(TFavsWriter& writer, TBookmarkItem* item, const TGUID& parentID,
                                   bool refresh) {
    auto doc = std::make_unique<TFavDoc>(CreateEntityGUID());
    doc->SetParentID(parentID);
    doc->SetName(item->Title());
    doc->SetLink(item->URL());
    doc->SetUseCustomName(true);
    doc->SetCustomName(item->Title());
    doc->SetRefreshSite(refresh && !LoadLinksOnlyMode);
    const TGPRect place = FindFreePlace(item->Parent());
    doc->SetPosRect(place);
    writer.Store(*doc);
    item->SetID(doc->ID());
    SetItemRect(item, place);
    return doc;
}

struct TStoreWalk {
    TFavsWriter& Writer;
    const TFavsProgressHandler& OnProgress;
    int Total = 0;
    int Counter = 0;
    int SortNum = 0;

    // True when the handler asked to stop.
    bool Report(int percent) {
        bool cancel = false;
        if (OnProgress)
            OnProgress(percent, cancel);
        return cancel;
    }

    // Walks the children of item from the last to the first; false when cancelled.
    bool Folder(TBookmarkItem* item, const TGUID& folderID, bool topLevel) {
        for (int i = item->Count() - 1; i >= 0; --i) {
            if (i >= item->Count())
                continue;
            TBookmarkItem* child = item->GetItem(i);
            switch (child->Status()) {
            case bsNone:
                if (child->Kind() == bkFolder && !Folder(child, child->ID(), false))
                    return false;
                break;
            case bsDeleted: {
                Writer.Delete(child->ID(), child->Title());
                delete child;
                if (topLevel) {
                    ++Counter;
                    if (Report(Percent(Counter, Total)))
                        return false;
                }
                break;
            }
            case bsAdded:
                if (child->Kind() == bkFolder) {
                    CreateFolder(Writer, child, folderID, topLevel, SortNum);
                    ++Counter;
                    if (Report(Percent(Counter, Total)))
                        return false;
                    if (!Folder(child, child->ID(), false))
                        return false;
                } else if (child->Kind() == bkBookmark) {
                    std::unique_ptr<TFavDoc> doc = CreateDoc(Writer, child, folderID, true);
                    bool cancelled = false;
                    Writer.Capture(*doc, false, 0, {}, cancelled);
                    ++Counter;
                    if (Report(Percent(Counter, Total)))
                        return false;
                }
                break;
            default:
                break;
            }
        }
        return true;
    }
};

struct TImportWalk {
    TFavsWriter& Writer;
    const TFavsImportProgressHandler& OnProgress;
    bool GetImages;
    bool WaitForImages;
    int Total = 0;
    int Counter = 0;
    int SortNum = 0;

    bool Report(int percent, const TGPBitmap* picture) {
        bool cancel = false;
        if (OnProgress)
            OnProgress(percent, picture, cancel);
        return cancel;
    }

    // Walks the children of item from the first to the last; false when cancelled.
    bool Folder(TBookmarkItem* item, const TGUID& folderID, bool topLevel) {
        for (int i = 0; i < item->Count(); ++i) {
            TBookmarkItem* child = item->GetItem(i);
            if (child->Kind() == bkFolder) {
                if (child->Status() == bsAdded) {
                    CreateFolder(Writer, child, folderID, topLevel, SortNum);
                    ++Counter;
                    if (Report(Percent(Counter, Total), nullptr))
                        return false;
                }
                if (child->Status() == bsAdded || child->Status() == bsNone)
                    if (!Folder(child, child->ID(), false))
                        return false;
            } else if (child->Kind() == bkBookmark && child->Status() == bsAdded) {
                std::unique_ptr<TFavDoc> doc = CreateDoc(Writer, child, folderID, GetImages);
                if (GetImages) {
                    bool cancelled = false;
                    Writer.Capture(*doc, WaitForImages, Percent(Counter, Total), OnProgress, cancelled);
                    if (cancelled)
                        return false;
                }
                ++Counter;
                if (Report(Percent(Counter, Total), &doc->OrigPicture()))
                    return false;
            }
        }
        return true;
    }
};

} // namespace

void TQuarnFavsBookmarkItem::CopyTo(TBookmarkItem* ADestItem) const {
    TBookmarkItem::CopyTo(ADestItem);
    SetItemRect(ADestItem, FPosRect);
}

TQuarnFavsBookmarkTree::TQuarnFavsBookmarkTree(const QString& Title)
    : TBookmarkTree(new TQuarnFavsBookmarkItem(), Title) {
    RootItem()->SetID(TGUID()); // the root stands for the favorites root folder: no ID of its own
}

std::unique_ptr<TQuarnFavsBookmarkTree> LoadFavoritesTree(TFavEntityController& Controller) {
    std::unique_ptr<TFavFolder> root = Controller.FindSpecialFolder(fetFavRootFolder);
    if (!root)
        return nullptr;
    auto tree = std::make_unique<TQuarnFavsBookmarkTree>();
    if (!LoadFavoritesFolder(root.get(), tree->RootItem(), Controller)) {
        ErrorLog(QStringLiteral("LoadFavoritesTree"),
                 QStringLiteral("The favorites could not be read; no tree is given for them"));
        return nullptr;
    }
    return tree;
}

bool LoadFavoritesFolder(const TFavEntity* Folder, TBookmarkItem* Item, TFavEntityController& Controller) {
    if (!Folder || !Item)
        return true;
    TEntitySet children;
    if (!Controller.ReadChildList(Folder->ID(), children))
        return false;
    for (const std::unique_ptr<TAbstractEntity>& e : children) {
        const auto* fav = dynamic_cast<const TFavEntity*>(e.get());
        if (!fav)
            continue;
        TBookmarkItem* item = nullptr;
        switch (fav->ObjectType()) {
        case fetFavDocument: {
            const auto* doc = static_cast<const TFavDoc*>(fav);
            item = Item->CreateSameClass(Item, bkBookmark, doc->Name(), doc->Link());
            break;
        }
        case fetFavFolder:
            item = Item->CreateSameClass(Item, bkFolder, fav->Name());
            break;
        case fetFavBookmarksPanelFolder:
            item = Item->CreateSameClass(Item, bkFolder, fav->Name());
            item->SetFolderType(ftBookmarkBar);
            break;
        default:
            continue;
        }
        item->SetID(fav->ID());
        SetItemRect(item, fav->PosRect());
        if (item->Kind() == bkFolder && !LoadFavoritesFolder(fav, item, Controller))
            return false;
    }
    return true;
}

TGPRect FindFreePlace(const TBookmarkItem* ParentItem) {
    return FindFreePlace(ParentItem, DefaultTileWidth(), DefaultTileHeight());
}

TGPRect FindFreePlace(const TBookmarkItem* ParentItem, int TileWidth, int TileHeight) {
    TGPRect ref;
    int refIndex = -1;
    if (ParentItem) {
        for (int i = 0; i < ParentItem->Count(); ++i) {
            const TGPRect r = ItemRect(ParentItem->GetItem(i));
            const int bottom = r.Y + r.Height, right = r.X + r.Width;
            const int refBottom = ref.Y + ref.Height, refRight = ref.X + ref.Width;
            if (refIndex < 0 || bottom > refBottom || (bottom == refBottom && right > refRight)) {
                ref = r;
                refIndex = i;
            }
        }
    }
    const int refRight = ref.X + ref.Width, refBottom = ref.Y + ref.Height;
    TGPRect place{0, refBottom, TileWidth, TileHeight};
    if (TileWidth <= FolderGridWidth - refRight) {
        place.X = refRight;
        place.Y = ref.Y;
        for (int i = 0; ParentItem && i < ParentItem->Count(); ++i) {
            if (i == refIndex)
                continue;
            const TGPRect r = ItemRect(ParentItem->GetItem(i));
            if (r.X + r.Width > refRight && r.Y + r.Height > place.Y) {
                place.X = 0;
                place.Y = refBottom;
                break;
            }
        }
    }
    return place;
}

bool RequestPageCapture(const TGUID& ID) {
    if (!HTMLRenderingPool)
        return false;
    HTMLRenderingPool->Render({hraRefreshFavDoc, ID});
    return true;
}

bool IsPageCaptureRunning(const TGUID& ID) {
    return HTMLRenderingPool && HTMLRenderingPool->IsRendering(ID);
}

bool RenderAndWait(TFavDoc& Doc, bool Wait, int Percent, const TFavsImportProgressHandler& OnProgress,
                   TFavEntityController& Controller) {
    if (LoadLinksOnlyMode)
        return true;
    if (!RequestPageCapture(Doc.ID()) || !Wait)
        return true;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < CaptureWaitMs) {
        if (!IsPageCaptureRunning(Doc.ID())) {
            Controller.LoadDeferredFields(Doc);
            return true;
        }
        QCoreApplication::processEvents();
        bool cancel = false;
        if (OnProgress)
            OnProgress(Percent, nullptr, cancel);
        if (cancel)
            return false;
        QThread::msleep(100);
    }
    return true;
}

TFavsStoreResult TQuarnFavsBookmarkTree::StoreToDatabase(TFavEntityController& Controller,
                                                         const TFavsProgressHandler& OnProgress) {
    try {
        // A root folder that cannot be read is a failure (nothing was stored); one that does not
        // exist leaves nothing to do.
        std::unique_ptr<TFavFolder> root;
        if (!Controller.ReadSpecialFolder(fetFavRootFolder, root)) {
            ErrorLog(QStringLiteral("TQuarnFavsBookmarkTree.StoreToDatabase"),
                     QStringLiteral("The favorites root folder could not be read; nothing was stored"));
            return fsrFailed;
        }
        if (!root)
            return fsrDone;
        TFavsWriter writer{Controller, nullptr, {}};
        TStoreWalk walk{writer, OnProgress};
        if (walk.Report(0))
            return fsrCancelled;
        walk.SortNum = RootItem()->GetCountWithStatus(StatusBit(bsNone), false);
        walk.Total = RootItem()->GetCountWithStatus(
            StatusBit(bsAdded) | StatusBit(bsDeleted) | StatusBit(bsChanged), true);
        if (walk.Total == 0)
            return walk.Report(100) ? fsrCancelled : fsrDone;
        // The progress handler of a synchronization processes events while the batch is open:
        // its new bookmarks are indexed after the commit.
        writer.Batch = Controller.BeginBatch();
        if (!writer.Batch)
            return fsrFailed;
        const TFavsStoreResult result = writer.Finish(walk.Folder(RootItem(), root->ID(), true));
        if (result != fsrDone)
            return result;
        return walk.Report(100) ? fsrCancelled : fsrDone;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TQuarnFavsBookmarkTree.StoreToDatabase"), e);
        return fsrFailed;
    }
}

TFavsStoreResult ImportTreeToDatabase(const TBookmarkTree* Tree, bool GetImages, bool WaitForImages,
                                      const TFavsImportProgressHandler& OnProgress,
                                      TFavEntityController& Controller,
                                      const std::function<bool()>& StopAsked) {
    try {
        if (!Tree)
            return fsrDone;
        // Favorites that cannot be read take nothing in: the import failed, it did not succeed.
        std::unique_ptr<TFavFolder> root = Controller.FindSpecialFolder(fetFavRootFolder);
        std::unique_ptr<TQuarnFavsBookmarkTree> favorites = root ? LoadFavoritesTree(Controller) : nullptr;
        if (!favorites) {
            ErrorLog(QStringLiteral("ImportTreeToDatabase"),
                     QStringLiteral("The favorites could not be read; nothing was imported"));
            return fsrFailed;
        }
        TFavsWriter writer{Controller, nullptr, {}};
        TImportWalk walk{writer, OnProgress, GetImages, WaitForImages};
        walk.SortNum = favorites->RootItem()->GetCountWithKind(bkFolder, false);
        favorites->AddTree(Tree);
        walk.Total = favorites->RootItem()->GetCountWithStatus(StatusBit(bsAdded), true);
        if (walk.Total == 0)
            return fsrDone;
        // Waiting for each picture needs each favorite committed before its capture: one by one.
        if (!(GetImages && WaitForImages)) {
            writer.Batch = Controller.BeginBatch();
            if (!writer.Batch)
                return fsrFailed;
            // New bookmarks are indexed while they are stored (the handler stores nothing).
            writer.Batch->SetIndexBeside(true);
        }
        const bool walked = walk.Folder(favorites->RootItem(), root->ID(), true);
        if (!walked)
            DebugLog(QStringLiteral("ImportTreeToDatabase"), QStringLiteral("Import"),
                     QStringLiteral("cancelled after %1 of %2 bookmarks and folders")
                         .arg(walk.Counter)
                         .arg(walk.Total));
        return writer.Finish(walked, StopAsked);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ImportTreeToDatabase"), e);
        return fsrFailed;
    }
}
