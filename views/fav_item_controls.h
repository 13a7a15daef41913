#pragma once
// The tiles of the favorites folder view bound to one favorite each:
//   TViewItemFavControl    keeps its favorite current: a modify notice of the favorite reloads it
//                          from the database; deletes, stores, renames in memory.
//   TViewItemLinkControl   a bookmark: its short link, its thumbnail cut out of the stored page
//                          picture, the refresh mark, the settings dialog, opening the link and
//                          the "Delete Link" menu.
//   TViewItemFolderControl a folder: renaming in place and the "Delete Folder" / "Rename Folder"
//                          menu.
// Menus, questions and the settings dialog run nested event loops in which a notice may free the
// tile: every handler keeps a weak handle of the tile across them and afterwards acts through the
// favorite's ID only (or drops what needs the tile). No exception leaves a handler; failures are
// logged.
#include "core/fav_entity.h"
#include "views/item_control.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

class TEntityListener;
class TEntityListenerEntityID;
class TEntityMessage;
class TForm;
class TRenameEdit;
class TThumbnailOptionsForm;

class TViewItemFavControl : public TBaseViewItemControl {
public:
    // A tile with a new favorite of its own (a new ID), freed with the tile.
    explicit TViewItemFavControl(TWinControl* AParent = nullptr);
    // A tile showing Entity, which stays its owner's (the view's item).
    TViewItemFavControl(TWinControl* AParent, TFavEntity* AEntity);
    ~TViewItemFavControl() override;
    unsigned ItemKinds() const override { return ikFavorite; }

    TFavEntity* Entity = nullptr;
    bool OwnsEntity = false;
    std::unique_ptr<TEntityListenerEntityID> IDListener;
    std::function<void(TViewItemFavControl*)> OnEntityReloaded;

    virtual std::unique_ptr<TFavEntity> CreateEntity(const TGUID& ID);
    virtual void EntityReloaded();

    void EntityChanged(TEntityListener* Sender, TEntityMessage* Message);
    // Soft-deletes the favorite and everything under it (the notices make the views drop the
    // tiles; this tile may be gone when it returns). False when it failed.
    bool DeleteEntity();
    TGUID GetID() const;
    TGUID GetParentID() const;
    QString GetName() const override;
    void SetName(const QString& Value); // in memory
    bool StoreEntity();
    void RefreshEntity();
    void LoadDeferredFields();

protected:
    TViewItemFavControl(TWinControl* AParent, std::unique_ptr<TFavEntity> Owned);

private:
    void Attach();
};

class TViewItemLinkControl : public TViewItemFavControl {
public:
    explicit TViewItemLinkControl(TWinControl* AParent = nullptr);
    TViewItemLinkControl(TWinControl* AParent, TFavEntity* AEntity);
    ~TViewItemLinkControl() override;
    unsigned ItemKinds() const override { return ikFavorite | ikLink; }

    TThumbnailOptionsForm* OptionsForm = nullptr; // while the settings dialog is open
    // A click on the tile. Without a handler the link is opened in the user's browser through the
    // checked opener.
    std::function<void(TViewItemLinkControl*, const QString& URL)> OnLinkClick;
    QString DisplayLink;
    bool RegionMode = false;

    virtual void SetThumbScale(double Value);
    virtual void SetThumbOrigin(QPoint Value);
    virtual void SetRefreshSite(bool Value);
    virtual void SetRegionMode(bool) {}

    std::unique_ptr<TFavEntity> CreateEntity(const TGUID& ID) override;
    void EntityReloaded() override;
    void Click() override;

    TFavDoc* Doc() const;
    QString GetLink() const override;
    const QImage* GetThumbnail() const override;
    const QImage* GetOrigPicture() const;
    const QByteArray* GetIconStream() const override;
    double GetThumbScale() const;
    QPoint GetThumbOrigin() const;
    bool GetRefreshSite() const override;

    static QString ShortLink(const QString& Link);
    // Computes the thumbnail from the page picture, its scale and the region's origin (in memory;
    // the caller stores the favorite when it wants them kept). With OnlyIfMissing a valid
    // thumbnail (also one the database holds) is kept.
    void UpdateThumbnail(bool OnlyIfMissing);
    // A page picture made from the thumbnail when the favorite kept none.
    void RebuildOriginalPicture();
    // The settings dialog of the favorite (modal); on OK the changes are stored and a new capture
    // of the page is requested when the address, the automatic title or the automatic picture
    // changed.
    void ShowThumbnailOptions();
    // Where the dialog of DialogSize goes for a tile at TileRect (screen): centred below it, kept
    // inside Bounds horizontally, above the tile when there is no room below.
    static QPoint PlaceOptionsForm(const QRect& TileRect, QSize DialogSize, const QRect& Bounds);

    void WndProc(TMessage& msg) override;

protected:
    TViewItemLinkControl(TWinControl* AParent, std::unique_ptr<TFavEntity> Owned);
    // Queues a new capture of the favorite's page (the program's page capture pool).
    static void RequestRender(const TGUID& ID);
    void ShowContextMenu(QPoint ScreenPos);
    // The page picture made available: loaded from the database, else rebuilt from the thumbnail.
    void EnsureOrigPicture();
};

class TViewItemFolderControl : public TViewItemFavControl {
public:
    explicit TViewItemFolderControl(TWinControl* AParent = nullptr);
    TViewItemFolderControl(TWinControl* AParent, TFavEntity* AEntity);
    ~TViewItemFolderControl() override;

    TRenameEdit* RenameEdit() const;
    TRect RenameRect;

    std::unique_ptr<TFavEntity> CreateEntity(const TGUID& ID) override;
    void StartRename();
    // The rename editor over the tile's caption band (its bottom 24 pixels): the menu's "Rename
    // Folder" and F2 over the tile.
    void StartRenameOnCaption();
    void CommitRename();

    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void WndProc(TMessage& msg) override;

private:
    void ShowContextMenu(QPoint ScreenPos);
    TRenameEdit* FRenameEdit = nullptr; // a child of the tile's parent once shown
    std::weak_ptr<bool> FRenameEditAlive;
};

// The browser's window that hosts a favorites window: its rectangle on the screen, and how a
// dialog of the favorites window becomes a window owned by it (kept above it by the window
// manager); Adopt is called once the dialog is shown and answers whether that worked.
struct TOptionsHost {
    QRect Rect;
    std::function<bool(TForm* Dialog)> Adopt;
};
// Where the settings dialog of a favorites window inside a browser goes: the browser's window
// that hosts Form, none when it is gone (then no dialog is shown). Without the query the dialog
// is placed on the screen.
using TOptionsHostQuery = std::function<std::optional<TOptionsHost>(TForm* Form)>;
void SetOptionsHostQuery(TOptionsHostQuery Query);

// The deletion questions of the favorite tiles ("Do you really want to delete the link %s?").
// True on Yes. The question box lets notices through; the caller holds no tile across it.
bool ConfirmFavoriteDeletion(TWinControl* Owner, bool Folder, const QString& What);
