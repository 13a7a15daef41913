#include "views/root_folder.h"

#include "common/base/logger.h"
#include "core/entity_notification.h"
#include "core/fav_entity.h"
#include "core/fav_entity_controller.h"
#include "core/global_texts.h"
#include "skin/context_menu.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "views/fav_item_controls.h"
#include "views/fav_store.h"
#include "views/fav_view.h"
#include "views/rename_edit.h"

#include <QMutexLocker>
#include <algorithm>
#include <set>

namespace {

const QString kThumbnailsView = QStringLiteral("ThumbnailsView");

bool HasTab(int ObjectType) {
    return ObjectType == fetFavRootFolder || ObjectType == fetFavFolder ||
           ObjectType == fetFavBookmarksPanelFolder;
}

} // namespace

// Sets Loading for its lifetime and puts back the value it found.
class TRootFolder::TLoadingScope {
public:
    explicit TLoadingScope(TRootFolder& Owner) : FOwner(Owner), FOld(Owner.FLoading), FAlive(Owner.Alive()) {
        FOwner.FLoading = true;
    }
    ~TLoadingScope() {
        if (!FAlive.expired())
            FOwner.FLoading = FOld;
    }

private:
    TRootFolder& FOwner;
    bool FOld;
    std::weak_ptr<bool> FAlive;
};

TRootFolder::TRootFolder(TWinControl* AOwner) : TSkinPageController(AOwner) {
    try {
        if (TFavEntityController* controller = FavEntityController())
            FRootFolder = controller->FindSpecialFolder(fetFavRootFolder);
    } catch (...) {
        ErrorLog(QStringLiteral("TRootFolder.Create"), std::current_exception());
    }
    if (!FRootFolder)
        ErrorLog(QStringLiteral("TRootFolder.Create"),
                 QStringLiteral("The favorites root folder is not found"));
    AddPage();
    SetActivePage(0, false);
    FListener = std::make_unique<TEntityListenerEntitySet>(FavoritiesEntitySet);
    FListener->OnEntityNotify = [this](TEntityListener* s, TEntityMessage* m) { EntityNotification(s, m); };
    FListener->SetEntityProvider(MsgProvider());
    SetContainerScrollBar(1, true);
}

TRootFolder::~TRootFolder() {
    if (FListener) {
        FListener->SetEntityProvider(nullptr);
        FListener.reset();
    }
    if (TRenameEdit* edit = RenameEditor())
        delete edit;
    FRenameEditor = nullptr;
    // The tabs and their views go while this is still a root folder control.
    while (PageCount() > 0)
        DeletePage(0);
    FFolderTabs.clear();
}

TGUID TRootFolder::RootFolderID() const {
    return FRootFolder ? FRootFolder->ID() : TGUID();
}

std::vector<TFolderTabRecord> TRootFolder::FolderTabs() const {
    return FFolderTabs;
}

TRenameEdit* TRootFolder::RenameEditor() const {
    return FRenameEditorAlive.expired() ? nullptr : FRenameEditor;
}

TSkinPage* TRootFolder::EnsurePage() {
    if (PageCount() == 0)
        AddPage();
    SetActivePage(0, false);
    return GetPage(0);
}

int TRootFolder::IndexOfFolder(const TGUID& FolderID) const {
    for (size_t i = 0; i < FFolderTabs.size(); ++i)
        if (FFolderTabs[i].FolderID == FolderID)
            return int(i);
    return -1;
}

TFavView* TRootFolder::TabView(int TabIndex) const {
    TSkinPage* page = GetPage(0);
    TSkinTab* tab = page ? page->GetTab(TabIndex) : nullptr;
    if (!tab)
        return nullptr;
    TContainer* box = tab->Container();
    for (int i = 0; i < box->ControlCount(); ++i)
        if (auto* view = dynamic_cast<TFavView*>(box->Controls(i)))
            return view;
    return nullptr;
}

TFavView* TRootFolder::CreateFolderView(TContainer* Container) {
    TSkinPage* page = GetPage(0);
    const TRect content = page ? page->ContentRect : TRect();
    auto* view = new TFavThumbnailsView(Container);
    view->SetSkinElement(kThumbnailsView);
    view->SetSkinStorage(SkinStorage());
    view->SetBounds(0, 0, std::max(0, content.Width()), std::max(0, content.Height()));
    view->SetAnchors(akLeft | akTop | akRight | akBottom);
    view->OnFolderChanged = [this](TFavView* v, const TGUID& id) { DoFolderChanged(v, id); };
    view->OnItemMovedOut = [this](TFavView* v, const TGUID& id) { DoFolderRemoved(v, id); };
    view->OnLinkClick = [this](TViewItemLinkControl* c, const QString& url) {
        if (OnLinkClick)
            OnLinkClick(c, url);
    };
    view->OnOpenInNewWindow = [this](TViewItemLinkControl* c, const QString& url) {
        if (OnOpenInNewWindow)
            OnOpenInNewWindow(c, url);
    };
    return view;
}

void TRootFolder::ResizeFolderView(TWinControl* Container) {
    for (int i = 0; i < Container->ControlCount(); ++i)
        if (auto* view = dynamic_cast<TBaseView*>(Container->Controls(i))) {
            const TRect r = Container->ClientRect();
            view->SetBounds(0, 0, r.Width(), r.Height());
            return;
        }
}

TFavView* TRootFolder::SetUpTab(TSkinTab* Tab, const TGUID& FolderID) {
    TSkinPage* page = GetPage(0);
    if (page)
        Tab->SetBounds(page->ContentRect);
    Tab->Container()->OnResize = [this](TWinControl* c) { ResizeFolderView(c); };
    TFavView* view = CreateFolderView(Tab->Container());
    view->SetFolderID(FolderID);
    return view;
}

void TRootFolder::LoadFolders() {
    const std::weak_ptr<bool> alive = Alive();
    TGUID shown;
    {
        TLoadingScope loading(*this);
        if (FListener)
            FListener->SetActive(false);
        QMutexLocker lock(&FLock);
        try {
            if (TSkinPage* page = GetPage(0)) {
                const int a = page->ActiveTabIndex();
                if (a >= 0 && a < int(FFolderTabs.size()))
                    shown = FFolderTabs[size_t(a)].FolderID;
            }
            if (PageCount() > 0)
                DeletePage(0);
            FFolderTabs.clear();
            TEntitySet list;
            TFavEntityController* controller = FavEntityController();
            if (FRootFolder && controller) {
                RefreshFav(*FRootFolder); // its number changes when its tab is moved
                (void)controller->ReadChildList(FRootFolder->ID(), list,
                                                {QStringLiteral("SORTORDERNUM"), QStringLiteral("CREATED")});
                std::vector<TFavEntity*> order;
                for (const auto& e : list)
                    if (auto* fav = dynamic_cast<TFavEntity*>(e.get()))
                        order.push_back(fav);
                // The root's own tab goes before the first child numbered like it or higher.
                const int rootNum = FRootFolder->SortOrderNum();
                order.insert(std::find_if(order.begin(), order.end(),
                                          [rootNum](TFavEntity* f) { return f->SortOrderNum() >= rootNum; }),
                             FRootFolder.get());
                TSkinPage* page = EnsurePage();
                for (TFavEntity* fav : order) {
                    if (!HasTab(fav->ObjectType()))
                        continue;
                    TSkinTab* tab = page->AddTab(fav->Name());
                    SetUpTab(tab, fav->ID());
                    FFolderTabs.push_back({fav->ID(), int(FFolderTabs.size())});
                }
                LayoutTabs();
            } else {
                EnsurePage();
            }
        } catch (...) {
            ErrorLog(QStringLiteral("TRootFolder.LoadFolders"), std::current_exception());
        }
        if (alive.expired())
            return;
        if (FListener)
            FListener->SetActive(true);
    }
    // The tab shown before (or the first) becomes active, with its view loaded.
    QMutexLocker lock(&FLock);
    if (TSkinPage* page = GetPage(0); page && page->TabCount() > 0) {
        const int i = IndexOfFolder(shown);
        page->SetActiveTab(i >= 0 ? i : 0);
    }
    Invalidate();
}

int TRootFolder::NewTabSortOrder(int LastIndex) {
    // The stored numbers need not be the tab indexes (synchronization, a root placed by its own
    // number): the new folder is numbered after all of them, so it stays last when loaded again.
    RefreshFav(*FRootFolder);
    int number = std::max(LastIndex, FRootFolder->SortOrderNum() + 1);
    if (TFavEntityController* controller = FavEntityController()) {
        TEntitySet children;
        if (controller->ReadChildList(FRootFolder->ID(), children))
            for (const auto& e : children)
                if (auto* fav = dynamic_cast<TFavEntity*>(e.get()))
                    number = std::max(number, fav->SortOrderNum() + 1);
    }
    return number;
}

TSkinTab* TRootFolder::AddNewTab(const QString& Caption) {
    if (!FRootFolder)
        return nullptr;
    TSkinTab* tab = nullptr;
    TGUID id;
    const std::weak_ptr<bool> alive = Alive();
    {
        QMutexLocker lock(&FLock);
        TSkinPage* page = EnsurePage();
        tab = page->AddTab(Caption);
        page->SelectLastTab();
        if (alive.expired())
            return nullptr;
        TFavFolder folder(CreateEntityGUID());
        folder.SetParentID(FRootFolder->ID());
        folder.SetName(Caption.left(TRenameEdit::MaxNameLength));
        folder.SetSortOrderNum(NewTabSortOrder(page->TabCount() - 1));
        id = folder.ID();
        tab = page->GetTab(page->TabCount() - 1);
        if (!tab)
            return nullptr;
        TFavView* view = SetUpTab(tab, id);
        FFolderTabs.push_back({id, folder.SortOrderNum()});
        if (!StoreFav(folder))
            ErrorLog(QStringLiteral("TRootFolder.AddNewTab"),
                     QStringLiteral("The new folder could not be stored"));
        // The tab was made active before it had a view: its view starts showing now.
        if (tab->Active && view)
            view->Activate();
    }
    if (OnFolderChanged)
        OnFolderChanged(this, id);
    return alive.expired() ? nullptr : tab;
}

void TRootFolder::AddFolderTab(const TFavEntity& Folder) {
    {
        QMutexLocker lock(&FLock);
        TSkinPage* page = EnsurePage();
        TSkinTab* tab = page->AddTab(Folder.Name());
        SetUpTab(tab, Folder.ID());
        FFolderTabs.push_back({Folder.ID(), Folder.SortOrderNum()});
        LayoutTabs();
    }
    Invalidate();
}

void TRootFolder::StoreSortOrder(int First) {
    for (int j = std::max(0, First); j < int(FFolderTabs.size()); ++j) {
        FFolderTabs[size_t(j)].SortOrderNum = j;
        const TGUID id = FFolderTabs[size_t(j)].FolderID;
        std::unique_ptr<TFavEntity> fav = FindFav(id);
        if (!fav || fav->SortOrderNum() == j)
            continue;
        fav->SetSortOrderNum(j);
        if (!StoreFav(*fav))
            ErrorLog(QStringLiteral("TRootFolder.StoreSortOrder"),
                     QStringLiteral("The tab order of %1 could not be stored").arg(id.ToString()));
        if (j >= int(FFolderTabs.size()))
            break; // a notice delivered meanwhile changed the tabs
    }
}

void TRootFolder::RemoveFolderTab(const TGUID& FolderID) {
    const TGUID id = FolderID; // the caller's may live in a record removed below
    const std::weak_ptr<bool> alive = Alive();
    QMutexLocker lock(&FLock);
    const int i = IndexOfFolder(id);
    TSkinPage* page = GetPage(0);
    if (i < 0 || !page)
        return;
    std::unique_ptr<TFavEntity> folder = FindFav(id);
    const int active = page->ActiveTabIndex();
    page->DeleteTab(i);
    FFolderTabs.erase(FFolderTabs.begin() + i);
    for (int j = i; j < int(FFolderTabs.size()); ++j)
        FFolderTabs[size_t(j)].SortOrderNum = j;
    if (page->TabCount() == 0) {
        if (OnFolderRemoved)
            OnFolderRemoved(this, id);
        if (alive.expired())
            return;
        Invalidate();
    } else if (active == i) {
        // The tab that now has the removed tab's place (or the last) takes over.
        page->SetActiveTab(active < page->TabCount() ? active : page->TabCount() - 1);
    } else {
        // Another tab stays shown where it now is.
        LayoutTabs();
        Invalidate();
    }
    if (alive.expired())
        return;
    if (folder && !DeleteFavByID(id))
        ErrorLog(QStringLiteral("TRootFolder.RemoveFolderTab"),
                 QStringLiteral("The folder %1 could not be deleted").arg(id.ToString()));
    StoreSortOrder(i);
}

void TRootFolder::RemoveTabOnly(const TGUID& FolderID) {
    QMutexLocker lock(&FLock);
    const int i = IndexOfFolder(FolderID);
    TSkinPage* page = GetPage(0);
    if (i < 0 || !page)
        return;
    const int active = page->ActiveTabIndex();
    page->DeleteTab(i);
    FFolderTabs.erase(FFolderTabs.begin() + i);
    if (page->TabCount() > 0 && active == i)
        page->SetActiveTab(active < page->TabCount() ? active : page->TabCount() - 1);
    else {
        LayoutTabs();
        Invalidate();
    }
}

void TRootFolder::ShowFolder(const TGUID& ID) {
    if (!FRootFolder)
        return;
    const TGUID requested = ID;
    const TGUID root = FRootFolder->ID();
    TGUID tabFolder;
    std::set<TGUID> seen;
    TGUID id = requested;
    while (true) {
        if (int(seen.size()) >= MaxParentDepth || !seen.insert(id).second) {
            ErrorLog(QStringLiteral("TRootFolder.ShowFolder"),
                     QStringLiteral("The parents of %1 do not end at the root").arg(requested.ToString()));
            return;
        }
        std::unique_ptr<TFavEntity> fav = FindFav(id);
        if (!fav)
            return;
        if (fav->ParentID() == root) {
            tabFolder = fav->ID();
            break;
        }
        id = fav->ParentID();
    }
    QMutexLocker lock(&FLock);
    const int i = IndexOfFolder(tabFolder);
    if (i < 0)
        return;
    if (TFavView* view = TabView(i))
        view->SetFolderID(requested);
    if (TSkinPage* page = GetPage(0))
        page->SetActiveTab(i);
}

TFavView* TRootFolder::FindFolderView(const TGUID& FolderID, int* TabIndex) {
    QMutexLocker lock(&FLock);
    const int i = IndexOfFolder(FolderID);
    if (TabIndex)
        *TabIndex = i;
    return i < 0 ? nullptr : TabView(i);
}

TFavView* TRootFolder::ActiveView() {
    TSkinPage* page = GetPage(0);
    return page ? TabView(page->ActiveTabIndex()) : nullptr;
}

void TRootFolder::UpdateOptionHints() {
    QMutexLocker lock(&FLock);
    TSkinPage* page = GetPage(0);
    for (int i = 0; page && i < page->TabCount(); ++i)
        if (TFavView* view = TabView(i))
            view->UpdateOptionHints();
}

void TRootFolder::DoFolderChanged(TObject* Sender, const TGUID& FolderID) {
    if (!FLoading && OnFolderChanged)
        OnFolderChanged(Sender, FolderID);
}

void TRootFolder::DoFolderRemoved(TObject* Sender, const TGUID& FolderID) {
    if (OnFolderRemoved)
        OnFolderRemoved(Sender, FolderID);
}

void TRootFolder::DoPageChange(int PageIndex, int TabIndex) {
    const std::weak_ptr<bool> alive = Alive();
    TSkinPageController::DoPageChange(PageIndex, TabIndex);
    if (alive.expired() || FLoading)
        return;
    {
        TLoadingScope loading(*this);
        if (TabIndex >= 0 && TabIndex < int(FFolderTabs.size()))
            if (TFavView* view = TabView(TabIndex))
                view->Activate();
    }
    if (alive.expired() || !OnFolderChanged)
        return;
    if (TFavView* view = ActiveView())
        OnFolderChanged(this, view->FolderID());
}

void TRootFolder::DoTabLeave(int PageIndex, int TabIndex) {
    TSkinPageController::DoTabLeave(PageIndex, TabIndex);
    if (TabIndex >= 0 && TabIndex < int(FFolderTabs.size()))
        if (TFavView* view = TabView(TabIndex))
            view->Deactivate();
}

void TRootFolder::DoTabMove(int PageIndex, int OldIndex, int NewIndex) {
    const std::weak_ptr<bool> alive = Alive();
    {
        QMutexLocker lock(&FLock);
        const int n = int(FFolderTabs.size());
        if (OldIndex >= 0 && OldIndex < n && NewIndex >= 0 && NewIndex < n && OldIndex != NewIndex) {
            const TFolderTabRecord moved = FFolderTabs[size_t(OldIndex)];
            FFolderTabs.erase(FFolderTabs.begin() + OldIndex);
            FFolderTabs.insert(FFolderTabs.begin() + NewIndex, moved);
            // Every other window moves its tab before this one renumbers the folders.
            TReorderEntityMessage message(moved.FolderID, FavoritiesEntitySet, eaModify);
            message.Parent = RootFolderID();
            message.OldIndex = OldIndex;
            message.NewIndex = NewIndex;
            try {
                if (TEntityProvider* provider = MsgProvider())
                    provider->SendEntityMessage(message);
            } catch (...) {
                ErrorLog(QStringLiteral("TRootFolder.DoTabMove"), std::current_exception());
            }
            if (alive.expired())
                return;
            StoreSortOrder(std::min(OldIndex, NewIndex));
        }
    }
    if (!alive.expired())
        TSkinPageController::DoTabMove(PageIndex, OldIndex, NewIndex);
}

void TRootFolder::ApplyReorder(const TGUID& FolderID, int OldIndex, int NewIndex) {
    QMutexLocker lock(&FLock);
    TSkinPage* page = GetPage(0);
    const int n = int(FFolderTabs.size());
    if (!page || page->TabCount() != n || OldIndex < 0 || OldIndex >= n || NewIndex < 0 || NewIndex >= n ||
        OldIndex == NewIndex || FFolderTabs[size_t(OldIndex)].FolderID != FolderID)
        return;
    const TFolderTabRecord moved = FFolderTabs[size_t(OldIndex)];
    FFolderTabs.erase(FFolderTabs.begin() + OldIndex);
    FFolderTabs.insert(FFolderTabs.begin() + NewIndex, moved);
    page->MoveTab(OldIndex, NewIndex);
    LayoutTabs();
    Invalidate();
}

void TRootFolder::FollowCreate(const TGUID& FolderID) {
    if (IndexOfFolder(FolderID) >= 0)
        return;
    std::unique_ptr<TFavEntity> fav = FindFav(FolderID);
    if (!fav || !HasTab(fav->ObjectType()) || fav->ObjectType() == fetFavRootFolder ||
        IndexOfFolder(FolderID) >= 0)
        return;
    AddFolderTab(*fav);
}

void TRootFolder::FollowModify(const TGUID& FolderID) {
    QMutexLocker lock(&FLock);
    if (IndexOfFolder(FolderID) < 0)
        return;
    std::unique_ptr<TFavEntity> fav = FindFav(FolderID);
    const int i = IndexOfFolder(FolderID);
    TSkinPage* page = GetPage(0);
    TSkinTab* tab = page ? page->GetTab(i) : nullptr;
    if (!fav || !tab || fav->Name() == tab->Caption)
        return;
    tab->Caption = fav->Name();
    LayoutTabs();
    Invalidate();
}

void TRootFolder::EntityNotification(TEntityListener*, TEntityMessage* Message) {
    try {
        if (!FRootFolder || !Message)
            return;
        const TGUID root = FRootFolder->ID();
        const TGUID id = Message->EntityID();
        if (auto* reorder = dynamic_cast<TReorderEntityMessage*>(Message)) {
            if (reorder->Parent == root)
                ApplyReorder(id, reorder->OldIndex, reorder->NewIndex);
            return;
        }
        auto* fav = dynamic_cast<TFavEntityMessage*>(Message);
        if (!fav)
            return;
        if (auto* moved = dynamic_cast<TFavEntityMessageMoved*>(Message)) {
            // A folder moved out from under the root loses its tab (the folder itself lives on);
            // one moved in gets a tab.
            if (moved->OldParent == root && moved->Parent != root) {
                const bool had = IndexOfFolder(id) >= 0;
                RemoveTabOnly(id);
                if (had && OnFolderRemoved)
                    OnFolderRemoved(this, id);
                return;
            }
            if (moved->Parent == root && moved->OldParent != root) {
                FollowCreate(id);
                return;
            }
        }
        if (fav->Parent != root)
            return;
        switch (Message->EntityAction()) {
        case eaCreate:
            FollowCreate(id);
            break;
        case eaModify:
            FollowModify(id);
            break;
        case eaRemove: {
            const std::weak_ptr<bool> alive = Alive();
            RemoveFolderTab(id);
            if (!alive.expired() && OnFolderRemoved)
                OnFolderRemoved(this, id);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        ErrorLog(QStringLiteral("TRootFolder.EntityNotification"), std::current_exception());
    }
}

// ---- context menu and renaming

void TRootFolder::ShowContextMenu(QPoint ScreenPos) {
    TSkinPage* page = GetPage(0);
    if (!page || !FRootFolder)
        return;
    const QPoint p = ScreenToClient(ScreenPos);
    if (page->TabCount() > 0 && !page->TabsRect.Contains(p.x(), p.y()))
        return;
    const int at = TabAtPoint(p.x(), p.y());
    TGUID folderID;
    QString caption;
    bool deletable = false;
    if (at >= 0 && at < int(FFolderTabs.size())) {
        folderID = FFolderTabs[size_t(at)].FolderID;
        caption = page->GetTab(at)->Caption;
        std::unique_ptr<TFavEntity> fav = FindFav(folderID);
        deletable =
            folderID != FRootFolder->ID() && !(fav && fav->ObjectType() == fetFavBookmarksPanelFolder);
    }
    TContextMenu menu;
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 9), cmAddTab);
    if (!folderID.IsNull()) {
        menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 11), cmRenameTab);
        if (deletable)
            menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 10), cmDeleteTab);
    }
    const std::weak_ptr<bool> alive = Alive();
    TWinControl* form = GetParentForm(this);
    const std::weak_ptr<bool> formAlive = form ? form->Alive() : std::weak_ptr<bool>();
    const int chosen = menu.Popup(ScreenPos, this);
    // The menu's loop lets notices through: this control may be gone, and the tabs may have
    // changed; from here on the tab is known by its folder's ID only.
    if (alive.expired())
        return;
    switch (chosen) {
    case cmAddTab:
        if (AddNewTab(GlobalText(QStringLiteral("Thumbnails"), 8)) && !alive.expired())
            if (TSkinPage* p0 = GetPage(0))
                StartRenameTab(p0->ActiveTabIndex());
        break;
    case cmRenameTab:
        StartRenameTab(IndexOfFolder(folderID));
        break;
    case cmDeleteTab: {
        const QString text = FormatGlobalText(GlobalText(QStringLiteral("Messages"), 4), caption);
        if (formAlive.expired())
            form = nullptr;
        const int answer = MessageBox(form, text, GlobalText(QStringLiteral("Messages"), 1),
                                      MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
        if (alive.expired() || answer != IDYES)
            return;
        RemoveFolderTab(folderID);
        break;
    }
    default:
        break;
    }
}

void TRootFolder::StartRenameTab(int TabIndex) {
    TSkinPage* page = GetPage(0);
    TSkinTab* tab = page ? page->GetTab(TabIndex) : nullptr;
    if (!tab || TabIndex >= int(FFolderTabs.size()))
        return;
    if (!RenameEditor()) {
        FRenameEditor = new TRenameEdit(this);
        FRenameEditorAlive = FRenameEditor->Alive();
        FRenameEditor->OnCommit = [this] { RenameTabDone(); };
    }
    FRenameFolderID = FFolderTabs[size_t(TabIndex)].FolderID;
    FRenameEditor->Show(this, tab->Rect, tab->Caption, Font(), Font().Size(), TFontStyles(), TabIndex);
}

void TRootFolder::RenameTabDone() {
    TRenameEdit* edit = RenameEditor();
    if (!edit)
        return;
    const TGUID id = FRenameFolderID;
    const QString name = edit->Text().left(TRenameEdit::MaxNameLength);
    QMutexLocker lock(&FLock);
    // The tabs may have changed while the editor was open: the edited folder is found by its ID.
    const int i = IndexOfFolder(id);
    TSkinPage* page = GetPage(0);
    TSkinTab* tab = page ? page->GetTab(i) : nullptr;
    if (!tab) {
        ErrorLog(QStringLiteral("TRootFolder.RenameTabDone"),
                 QStringLiteral("The renamed folder %1 has no tab any more").arg(id.ToString()));
        return;
    }
    tab->Caption = name;
    if (std::unique_ptr<TFavEntity> fav = FindFav(id)) {
        fav->SetName(name);
        if (!StoreFav(*fav))
            ErrorLog(QStringLiteral("TRootFolder.RenameTabDone"),
                     QStringLiteral("The new name of %1 could not be stored").arg(id.ToString()));
    }
    page->SetActiveTab(i);
}

void TRootFolder::WndProc(TMessage& msg) {
    if (msg.Msg == WM_CONTEXTMENU) {
        msg.Result = 1;
        try {
            QPoint p;
            if (msg.LParam == -1) {
                TSkinPage* page = GetPage(0);
                TSkinTab* tab = page ? page->ActiveTab() : nullptr;
                p = ClientToScreen(tab ? QPoint((tab->Rect.Left + tab->Rect.Right) / 2,
                                                (tab->Rect.Top + tab->Rect.Bottom) / 2)
                                       : QPoint(Width() / 2, Height() / 2));
            } else
                p = SmallPointToPoint(msg.LParam);
            ShowContextMenu(p);
        } catch (...) {
            ErrorLog(QStringLiteral("TRootFolder.WMContextMenu"), std::current_exception());
        }
        return;
    }
    TSkinPageController::WndProc(msg);
}
