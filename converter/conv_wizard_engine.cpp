#include "converter/conv_wizard_engine.h"

#include "common/base/logger.h"
#include "common/db/db_session.h"
#include "converter/conv_db.h"
#include "converter/conv_operations.h"
#include "converter/import_tree.h"
#include "converter/yahoo_bookmarks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <malloc.h>

namespace {

TConvBookmarkItem* Conv(TConvWizardEngine::TItem Item) {
    return const_cast<TConvBookmarkItem*>(static_cast<const TConvBookmarkItem*>(Item));
}

const TConvBookmarkItem* Find(const TBookmarkItem* Folder, const QString& Title) {
    for (int i = 0; i < Folder->Count(); ++i) {
        const auto* item = static_cast<const TConvBookmarkItem*>(Folder->GetItem(i));
        if (item->Title() == Title)
            return item;
        if (const TConvBookmarkItem* found = Find(item, Title))
            return found;
    }
    return nullptr;
}

} // namespace

TConvWizardEngine::TConvWizardEngine(const QString& WorkFolder)
    : FWorkFolder(WorkFolder), FTree(std::make_shared<TConvBookmarkTree>()) {}

TConvWizardEngine::~TConvWizardEngine() {
    FTransferManager.reset();
    FRenderManager.reset();
    FDummyConnectionManager.reset();
}

std::vector<std::pair<int, QString>> TConvWizardEngine::Sources() {
    std::vector<std::pair<int, QString>> rows;
    for (const TSourceInfo& row : ImportSources())
        rows.emplace_back(row.Number, row.Name);
    return rows;
}

void TConvWizardEngine::SetOnlineBookmarkLogin(
    std::function<bool(QString& User, QString& Password)> Question) {
    TYahooBookmarkTree::SetDefaultLoginQuestion(std::move(Question));
}

bool TConvWizardEngine::SaveTree() {
    if (SaveImportTree(*FTree, TreeFile()))
        return true;
    ErrorLog(QStringLiteral("TMainForm.SaveImportTree"),
             QStringLiteral("The import list cannot be written: ") + TreeFile());
    return false;
}

TConvResume TConvWizardEngine::Resume(const QString& StoredPage) {
    return ResumeConverter(StoredPage, *FTree, TreeFile());
}

bool TConvWizardEngine::BuildTree(const TBuildChoice& Choice,
                                  const std::function<bool(int, const QString&)>& Progress,
                                  const std::function<bool(const QString&)>& RetryQuestion) {
    TSourcesList sources;
    for (int number : Choice.Sources)
        for (const TSourceInfo& row : ImportSources())
            if (row.Number == number) {
                TSourceData data;
                data.Info = row;
                data.Selected = true;
                sources.push_back(std::move(data));
            }
    try {
        return BuildImportTree(
            sources, Choice.OldDB, Choice.OldDBPath,
            [&](int progress, const QString& text, bool& cancel) {
                if (Progress && Progress(progress, text))
                    cancel = true;
            },
            *FTree, RetryQuestion);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.btnNextImportClick"), QString::fromUtf8(e.what()));
        return false;
    }
}

int TConvWizardEngine::BookmarkCount() const {
    return FTree->ConvRoot()->GetCountWithConditions(true, false, false, false, false, false, false, false,
                                                     bsUnknown, true);
}

int TConvWizardEngine::ToCapture() const {
    return CountToCapture(FTree->RootItem());
}

void TConvWizardEngine::ForEachItem(const std::function<void(const TNode&)>& Visit) const {
    std::function<void(const TBookmarkItem*, TItem)> walk = [&](const TBookmarkItem* folder, TItem parent) {
        for (int i = 0; i < folder->Count(); ++i) {
            const auto* item = static_cast<const TConvBookmarkItem*>(folder->GetItem(i));
            TNode node;
            node.Item = item;
            node.Parent = parent;
            node.Text = item->Kind() == bkBookmark ? item->URL() : item->Title();
            node.Checked = item->Checked;
            node.Source = int(item->Source());
            Visit(node);
            walk(item, item);
        }
    };
    walk(FTree->RootItem(), nullptr);
}

void TConvWizardEngine::SetChecked(TItem Item, bool Checked) {
    if (Item)
        Conv(Item)->Checked = Checked;
}

TConvWizardEngine::TItem TConvWizardEngine::FindItem(const QString& Title) const {
    return Find(FTree->RootItem(), Title);
}

bool TConvWizardEngine::Checked(TItem Item) const {
    return Item && Conv(Item)->Checked;
}

bool TConvWizardEngine::Rendered(TItem Item) const {
    return Item && Conv(Item)->Rendered;
}

bool TConvWizardEngine::Sent(TItem Item) const {
    return Item && Conv(Item)->Sent;
}

QString TConvWizardEngine::OpenWorkDatabase() {
    try {
        // Creates a missing file; an existing one is checked before this process attaches it.
        if (!FDummyConnectionManager || !QFileInfo::exists(DBPath()))
            ConvDBInitialization(DBPath());
        if (!FDummyConnectionManager) {
            auto manager = std::make_unique<TContinuousConnectionManager>();
            manager->SetDBPath(DBPath());
            manager->SetPassword(ConvDBPassword());
            manager->GetDBSession(false);
            FDummyConnectionManager = std::move(manager);
        }
    } catch (const EConvDBCreateDatabase& e) {
        ErrorLog(QStringLiteral("TMainForm.StartRendering"), e.Message());
        return e.Message();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TMainForm.StartRendering"), QString::fromUtf8(e.what()));
        return QString::fromUtf8(e.what());
    }
    return QString();
}

bool TConvWizardEngine::DeleteWorkDatabase() {
    // The captured pages go only once the service has accepted every checked item.
    if (const int unsent = CountUnsent(FTree->RootItem()); unsent > 0) {
        ErrorLog(QStringLiteral("TMainForm.WMPageActivated"),
                 QStringLiteral("The work database is kept: %1 checked items are not sent").arg(unsent));
        return false;
    }
    // On Linux a file removed while an attachment is open lives on for that attachment: every
    // connection to it is closed first.
    FDummyConnectionManager.reset();
    FRenderManager.reset();
    FTransferManager.reset();
    if (QFileInfo::exists(DBPath()) && !QFile::remove(DBPath())) {
        ErrorLog(QStringLiteral("TMainForm.WMPageActivated"),
                 QStringLiteral("The work database cannot be deleted: ") + DBPath());
        return false;
    }
    return true;
}

bool TConvWizardEngine::StartCapture(TProgress Progress, TComplete Complete) {
    malloc_trim(0);
    if (!FRenderManager)
        FRenderManager = std::make_unique<TRenderManager>();
    FRenderManager->BookmarkTree = FTree;
    FRenderManager->DBPath = DBPath();
    FRenderManager->SetOnProgress(
        [Progress](TBaseOperationThread*, int status, int progress, int remains, const QString& text,
                   const QImage* image) { Progress(status, progress, remains, text, image); });
    FRenderManager->SetOnComplete([Complete](TBaseOperationThread*, int status) { Complete(status); });
    return FRenderManager->StartOperation();
}

bool TConvWizardEngine::CaptureRunning() const {
    return FRenderManager && FRenderManager->InOperation();
}

void TConvWizardEngine::StopCapture() {
    if (FRenderManager)
        FRenderManager->StopOperation();
}

void TConvWizardEngine::PauseCapture(bool Pause) {
    if (FRenderManager)
        FRenderManager->PauseOperation(Pause);
}

bool TConvWizardEngine::StartTransfer(const QString& Host, const TGUID& Session, TProgress Progress,
                                      TComplete Complete) {
    malloc_trim(0);
    if (!FTransferManager)
        FTransferManager = std::make_unique<TTransferManager>();
    FTransferManager->BookmarkTree = FTree;
    FTransferManager->DBPath = DBPath();
    FTransferManager->Host = Host;
    FTransferManager->SessionID = Session;
    FTransferManager->SetOnProgress(
        [Progress](TBaseOperationThread*, int status, int progress, int remains, const QString& text,
                   const QImage* image) { Progress(status, progress, remains, text, image); });
    FTransferManager->SetOnComplete([Complete](TBaseOperationThread*, int status) { Complete(status); });
    return FTransferManager->StartOperation();
}

bool TConvWizardEngine::TransferRunning() const {
    return FTransferManager && FTransferManager->InOperation();
}

void TConvWizardEngine::StopTransfer() {
    if (FTransferManager)
        FTransferManager->StopOperation();
}

void TConvWizardEngine::RepeatTransferItem() {
    if (FTransferManager)
        FTransferManager->SetNeedToRepeat(true);
}
