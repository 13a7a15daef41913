#include "converter/conv_operations.h"

#include "common/base/logger.h"
#include "common/db/db_session.h"
#include "converter/conv_capture.h"
#include "converter/conv_db.h"
#include "converter/conv_protocol.h"
#include "converter/conv_texts.h"
#include "exchange/online/rmp_storage.h"

#include <QBuffer>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

int Percent(int current, int total) {
    return total > 0 ? int(std::nearbyint(current * 100.0 / total)) : 0;
}

TConvBookmarkItem* Conv(TBookmarkItem* item) {
    return dynamic_cast<TConvBookmarkItem*>(item);
}

} // namespace

// ---- Capture pass ---------------------------------------------------------------------------

TRenderOperationThread::~TRenderOperationThread() {
    FHTMLRenderingPool.reset();
    FConvEntityController.reset();
    FConvConnectionManager.reset();
}

void TRenderOperationThread::Execute() {
    SetComplete(0);
    if (Terminated() || !BookmarkTree || !BookmarkTree->RootItem())
        return;
    TBookmarkItem* root = BookmarkTree->RootItem();
    FCurrentNum = 0;
    FTotalNum = CountToCapture(root);
    if (FTotalNum <= 0)
        return;
    if (!FConvEntityController) {
        FConvConnectionManager = std::make_unique<TConnectionManager>();
        FConvConnectionManager->SetDBPath(DBPath);
        FConvConnectionManager->SetPassword(ConvDBPassword());
        FConvEntityController = std::make_unique<TConvFavEntityController>(FConvConnectionManager.get());
    }
    // A fresh capture starts from an empty work table; a resumed one keeps what it has.
    if (CountCaptured(root) == 0)
        FConvEntityController->DeleteAll();
    if (RenderFolder(root) && !Terminated())
        SetComplete(0);
}

bool TRenderOperationThread::RenderFolder(TBookmarkItem* Folder) {
    for (int i = 0; i < Folder->Count() && !Terminated(); ++i) {
        TBookmarkItem* child = Folder->GetItem(i);
        if (child->Kind() == bkFolder) {
            if (!RenderFolder(child))
                return false;
            continue;
        }
        TConvBookmarkItem* item = Conv(child);
        if (child->Kind() != bkBookmark || !item || !item->Checked || item->Rendered)
            continue;
        if (item->ID().IsNull())
            item->SetID(TGUID::Create());
        TConvFavEntity entity(item->ID());
        entity.SetName(item->Title());
        entity.SetLink(item->URL());
        QString text = ConvCaption(30);
        const QString source = GetSourceName(item->Source());
        if (!source.isEmpty())
            text += QStringLiteral(" (") + source + u')';
        text += u' ' + item->URL();
        SetProgress(0, Percent(FCurrentNum, FTotalNum), FTotalNum - FCurrentNum, text, nullptr);
        try {
            RenderEntity(entity);
        } catch (const std::exception& e) {
            SetProgress(2, Percent(FCurrentNum, FTotalNum), FTotalNum - FCurrentNum,
                        QString::fromUtf8(e.what()), nullptr);
            return false;
        }
        // A page cut short by a stop is captured again by the next run; one that timed out is not.
        if (Terminated())
            return false;
        item->Rendered = true;
        ++FCurrentNum;
        const QImage thumb = entity.Thumb().Image();
        SetProgress(0, Percent(FCurrentNum, FTotalNum), FTotalNum - FCurrentNum, text,
                    thumb.isNull() ? nullptr : &thumb);
    }
    return true;
}

void TRenderOperationThread::RenderEntity(TConvFavEntity& Entity) {
    if (!FHTMLRenderingPool)
        FHTMLRenderingPool = CreateConvRenderingPool(FConvEntityController.get());
    FHTMLRenderingPool->Render({hraRefreshFavDoc, Entity.ID(), Entity.Name(), Entity.Link()});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(PageLimitMs);
    while (!Terminated() && std::chrono::steady_clock::now() < until) {
        if (!FHTMLRenderingPool->IsRendering(Entity.ID())) {
            if (std::unique_ptr<TAbstractEntity> stored =
                    FConvEntityController->FindById(Entity.ID(), true)) {
                auto* conv = static_cast<TConvFavEntity*>(stored.get());
                Entity.SetThumb(&conv->Thumb());
                Entity.SetDescription(conv->Description());
                Entity.SetIconStream(conv->IconStream());
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TRenderManager::TRenderManager()
    : TBaseOperationManager([] { return std::make_shared<TRenderOperationThread>(); }) {}

void TRenderManager::InitOperationThread(TBaseOperationThread* Thread) {
    auto* t = static_cast<TRenderOperationThread*>(Thread);
    t->BookmarkTree = BookmarkTree;
    t->DBPath = DBPath;
    t->PageLimitMs = PageLimitMs;
}

// ---- Transfer -------------------------------------------------------------------------------

bool IsNeverSentFolder(const TBookmarkItem* Item) {
    return Item->Kind() == bkFolder && (Item->ID() == ConvRootFolderID || Item->ID() == ConvStackFolderID ||
                                        Item->FolderType() == ftBookmarkBar);
}

int CountUnsent(const TBookmarkItem* Item) {
    int n = 0;
    for (const TBookmarkItem* child : Item->Items()) {
        const auto* c = dynamic_cast<const TConvBookmarkItem*>(child);
        if (c && c->Checked && !c->Sent && (c->Kind() == bkFolder || c->Kind() == bkBookmark) &&
            !IsNeverSentFolder(c))
            ++n;
        n += CountUnsent(child);
    }
    return n;
}

TTransferOperationThread::TTransferOperationThread() : FHttpSender(std::make_unique<THttpDataSender>()) {}

TTransferOperationThread::~TTransferOperationThread() {
    FConvEntityController.reset();
    FConvConnectionManager.reset();
}

void TTransferOperationThread::Execute() {
    SetComplete(0);
    if (Terminated() || !BookmarkTree || !BookmarkTree->RootItem())
        return;
    TBookmarkItem* root = BookmarkTree->RootItem();
    try {
        FCurrentNum = 0;
        FTotalNum = CountToSend(root);
        if (FTotalNum <= 0)
            return;
        SetProgress(0, 0, FTotalNum, QString(), nullptr);
        TransferFolder(root);
        if (!Terminated())
            SetComplete(CountUnsent(root) == 0 ? 0 : 3);
    } catch (...) {
        ErrorLog(QStringLiteral("TTransferOperationThread.Execute"), std::current_exception());
        SetComplete(3);
    }
}

void TTransferOperationThread::TransferFolder(TBookmarkItem* Folder) {
    for (int i = 0; i < Folder->Count() && !Terminated(); ++i) {
        TBookmarkItem* child = Folder->GetItem(i);
        TConvBookmarkItem* item = Conv(child);
        if (!item)
            continue;
        if (child->Kind() == bkFolder) {
            if (item->Checked && !item->Sent && child->ID() != ConvRootFolderID && !SendWithRetry(child))
                return;
            TransferFolder(child);
        } else if (child->Kind() == bkBookmark) {
            if (item->Checked && !item->Sent && !SendWithRetry(child))
                return;
        }
    }
}

bool TTransferOperationThread::SendWithRetry(TBookmarkItem* Item) {
    bool repeat = true;
    while (repeat) {
        SetNeedToRepeat(false);
        repeat = false;
        QString failure;
        bool sent = false;
        try {
            sent = TransferItem(Item);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!sent) {
            SetProgress(3, LastProgress(), LastRemainsCount(), failure, nullptr);
            repeat = NeedToRepeat();
            if (Terminated())
                return false;
        }
    }
    return true;
}

bool TTransferOperationThread::TransferItem(TBookmarkItem* Item) {
    auto* item = Conv(Item);
    const QString text = ConvCaption(50) + u' ' + (Item->Kind() == bkFolder ? Item->Title() : Item->URL());
    SetProgress(0, Percent(FCurrentNum, FTotalNum), FTotalNum - FCurrentNum, text, nullptr);
    if (Item->Kind() == bkFolder && Item->FolderType() == ftBookmarkBar) {
        Item->SetID(ConvRootFolderID); // its children land in the account's root folder
    } else if (!(Item->Kind() == bkFolder && Item->ID() == ConvStackFolderID)) {
        std::unique_ptr<TRMPStorage> request = CreateRMPStorage();
        TSkinElement* root = request->EnsureRoot();
        root->WriteGUIDProperty(QStringLiteral("SessionID"), SessionID, true);
        WriteBookmarkFields(Item, root);
        std::unique_ptr<TRMPStorage> reply;
        const uint32_t code =
            FHttpSender->SendCommand(Host + QStringLiteral("/conv.func"), QStringLiteral("StoreBookmark"),
                                     request.get(), reply, [this] { return Terminated(); });
        if (code != 0) {
            ErrorLog(QStringLiteral("HandleRMPError"),
                     QStringLiteral("Command = StoreBookmark RMP Error = %1").arg(code));
            return false;
        }
        item->Sent = true;
    }
    ++FCurrentNum;
    SetProgress(0, Percent(FCurrentNum, FTotalNum), FTotalNum - FCurrentNum, text, nullptr);
    return true;
}

void TTransferOperationThread::WriteBookmarkFields(TBookmarkItem* Item, TSkinElement* Root) {
    TBookmarkItem* parent = Item->Parent();
    const int index = Item->Index();
    const bool bookmark = Item->Kind() == bkBookmark;
    Root->WriteGUIDProperty(QStringLiteral("ID"), Item->ID(), true);
    Root->WriteGUIDProperty(QStringLiteral("FID"), parent ? parent->ID() : TGUID(), true);
    Root->WriteWideStringProperty(QStringLiteral("NAME"), Item->Title(), true);
    Root->WriteWideStringProperty(QStringLiteral("LINK"), bookmark ? Item->URL() : QString(), true);
    Root->WriteIntegerProperty(QStringLiteral("OBJECT_TYPE"), Item->Kind() == bkFolder ? 1 : 0, true);
    const int pos =
        parent && parent->ID() == ConvStackFolderID ? (parent->Count() - index) * 10 : index * 10 + 10;
    Root->WriteIntegerProperty(QStringLiteral("POS_NUM"), pos, true);
    if (!bookmark)
        return;
    Root->WriteIntegerProperty(QStringLiteral("USER_ACCESS_COUNT"), Item->HitCount(), true);
    if (!FConvEntityController) {
        FConvConnectionManager = std::make_unique<TContinuousConnectionManager>();
        FConvConnectionManager->SetDBPath(DBPath);
        FConvConnectionManager->SetPassword(ConvDBPassword());
        FConvEntityController = std::make_unique<TConvFavEntityController>(FConvConnectionManager.get());
    }
    std::unique_ptr<TAbstractEntity> found = FConvEntityController->FindById(Item->ID(), true);
    if (!found)
        return;
    auto* entity = static_cast<TConvFavEntity*>(found.get());
    const QImage& thumb = entity->Thumb().Image();
    if (thumb.width() > 0 && thumb.height() > 0) {
        QBuffer png;
        png.open(QIODevice::ReadWrite);
        if (thumb.save(&png, "PNG") && png.size() > 0)
            Root->WriteBinaryProperty(QStringLiteral("THUMBNAIL"), &png, true, true);
    }
    if (const QByteArray* icon = entity->IconStream(); icon && !icon->isEmpty()) {
        QBuffer stream;
        stream.setData(*icon);
        stream.open(QIODevice::ReadOnly);
        Root->WriteBinaryProperty(QStringLiteral("ICON"), &stream, true, true);
    }
    Root->WriteWideStringProperty(QStringLiteral("DECRIPTION"), entity->Description(), true);
}

TTransferManager::TTransferManager()
    : TBaseOperationManager([] { return std::make_shared<TTransferOperationThread>(); }) {}

void TTransferManager::InitOperationThread(TBaseOperationThread* Thread) {
    auto* t = static_cast<TTransferOperationThread*>(Thread);
    t->BookmarkTree = BookmarkTree;
    t->DBPath = DBPath;
    t->Host = Host;
    t->SessionID = SessionID;
}
