#pragma once
// The root folder tabs: the main area of a favorites window. One tab for the favorites root folder
// itself and one for every folder directly under it, in the order of their SORTORDERNUM; each tab
// holds a folder view of its folder. The tab context menu creates, renames (in place) and deletes
// top-level folders; dragging a tab renumbers the folders' SORTORDERNUM. Every window's tabs follow
// the changes made by the other windows and the rest of the program through the "Favorities"
// notices; a tab move reaches the other windows at once, before the moving window renumbers.
//
//   auto* tabs = new TRootFolder(form);
//   tabs->SetSkinElement(DefaultSkinElement::PageController);
//   tabs->SetSkinStorage(storage);
//   tabs->OnFolderChanged = [bar](TObject*, const TGUID& id) { bar->SetFolder(id); };
//   tabs->OnFolderRemoved = [bar](TObject*, const TGUID& id) { bar->RemoveFolder(id); };
//   tabs->LoadFolders();
//
// Modal loops (the menu, the deletion question) and the rename editor let notices through: what
// they lead to is done through the folder's ID, never through a tab index or a tab object taken
// before, and nothing is done once this control is gone.
#include "platform/guid.h"
#include "skin/skin_page_controller.h"

#include <QRecursiveMutex>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TFavView;
class TContainer;
class TEntityListener;
class TEntityListenerEntitySet;
class TEntityMessage;
class TFavEntity;
class TFavFolder;
class TRenameEdit;
class TSkinTab;

struct TFolderTabRecord {
    TGUID FolderID;
    int SortOrderNum = 0; // the tab index last written as the folder's SORTORDERNUM
};

class TRootFolder : public TSkinPageController {
public:
    // Context menu commands.
    static constexpr int cmDeleteTab = 1;
    static constexpr int cmRenameTab = 3;
    static constexpr int cmAddTab = 9;
    // Walks up the parents stop after this many folders (or at an ID met before).
    static constexpr int MaxParentDepth = 256;

    explicit TRootFolder(TWinControl* AOwner = nullptr);
    ~TRootFolder() override;

    // Rebuilds every tab from the database and activates the tab shown before (the first tab
    // when it is gone).
    void LoadFolders();
    // A new top-level folder named Caption, stored, with its tab at the end made active.
    TSkinTab* AddNewTab(const QString& Caption);
    // A tab at the end for a folder that appeared under the root (not activated).
    void AddFolderTab(const TFavEntity& Folder);
    // Removes the folder's tab and deletes the folder with its subtree (when it still exists);
    // the tabs after it are renumbered and their folders' SORTORDERNUM stored.
    void RemoveFolderTab(const TGUID& FolderID);
    // Shows any folder or favorite: the tab of its top-level ancestor becomes active, its view
    // showing that folder.
    void ShowFolder(const TGUID& ID);
    // The view of the folder's tab and the tab index; none (and -1) when no tab has the folder.
    TFavView* FindFolderView(const TGUID& FolderID, int* TabIndex = nullptr);
    TFavView* ActiveView();
    void UpdateOptionHints();
    // A folder view (element "ThumbnailsView") filling the container, its events wired to this control.
    TFavView* CreateFolderView(TContainer* Container);

    // The tab records in tab order.
    std::vector<TFolderTabRecord> FolderTabs() const;
    TGUID RootFolderID() const;
    bool Loading() const { return FLoading; }
    // The rename editor while it exists.
    TRenameEdit* RenameEditor() const;
    // Opens the rename editor over the tab (the folder is remembered by its ID).
    void StartRenameTab(int TabIndex);
    // Shows the tab context menu at a point in screen coordinates (WM_CONTEXTMENU does it).
    void ShowContextMenu(QPoint ScreenPos);

    std::function<void(TObject* Sender, const TGUID& FolderID)> OnFolderChanged;
    std::function<void(TObject* Sender, const TGUID& FolderID)> OnFolderRemoved;
    std::function<void(TObject* Sender, const QString& URL)> OnLinkClick;
    std::function<void(TObject* Sender, const QString& URL)> OnOpenInNewWindow;

    void EntityNotification(TEntityListener* Sender, TEntityMessage* Message);
    void WndProc(TMessage& msg) override;

protected:
    void DoPageChange(int PageIndex, int TabIndex) override;
    void DoTabLeave(int PageIndex, int TabIndex) override;
    void DoTabMove(int PageIndex, int OldIndex, int NewIndex) override;

private:
    class TLoadingScope;
    TSkinPage* EnsurePage();
    // Fits the tab's container, hooks its resize, makes its view showing FolderID.
    TFavView* SetUpTab(TSkinTab* Tab, const TGUID& FolderID);
    void ResizeFolderView(TWinControl* Container);
    int IndexOfFolder(const TGUID& FolderID) const;
    TFavView* TabView(int TabIndex) const;
    // The tab's folder becomes Name (stored), found by its ID whatever its tab index is now.
    void RenameTabDone();
    void DoFolderChanged(TObject* Sender, const TGUID& FolderID);
    void DoFolderRemoved(TObject* Sender, const TGUID& FolderID);
    void ApplyReorder(const TGUID& FolderID, int OldIndex, int NewIndex);
    void FollowModify(const TGUID& FolderID);
    void FollowCreate(const TGUID& FolderID);
    void RemoveTabOnly(const TGUID& FolderID);
    int NewTabSortOrder(int LastIndex);
    // Stores SortOrderNum = index for the records from First to the end.
    void StoreSortOrder(int First);

    QRecursiveMutex FLock;
    std::unique_ptr<TFavFolder> FRootFolder;
    std::vector<TFolderTabRecord> FFolderTabs;
    std::unique_ptr<TEntityListenerEntitySet> FListener;
    TRenameEdit* FRenameEditor = nullptr;
    std::weak_ptr<bool> FRenameEditorAlive;
    TGUID FRenameFolderID;
    bool FLoading = false;
};
