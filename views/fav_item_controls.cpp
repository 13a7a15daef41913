#include "views/fav_item_controls.h"

#include "common/base/logger.h"
#include "common/db/db_picture.h"
#include "core/entity_notification.h"
#include "core/global_texts.h"
#include "exchange/capture/html_render.h"
#include "platform/url_opener.h"
#include "skin/context_menu.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "ui/std_controls.h"
#include "ui/system_info.h"
#include "views/fav_store.h"
#include "views/rename_edit.h"
#include "views/thumb_geometry.h"
#include "views/thumbnail_options_form.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

TOptionsHostQuery& OptionsHostQuery() {
    static TOptionsHostQuery query;
    return query;
}

bool ValidImage(const TGPBitmap& b) {
    return !b.IsEmpty();
}

QPoint ContextMenuPoint(const TControl* control, LPARAM lParam) {
    if (lParam == -1)
        return control->ClientToScreen(QPoint(control->Width() / 2, control->Height() / 2));
    return SmallPointToPoint(lParam);
}

} // namespace

void SetOptionsHostQuery(TOptionsHostQuery Query) {
    OptionsHostQuery() = std::move(Query);
}

bool ConfirmFavoriteDeletion(TWinControl* Owner, bool Folder, const QString& What) {
    const QString pattern = GlobalText(QStringLiteral("Messages"), Folder ? 2 : 3);
    const QString text = FormatGlobalText(pattern, What);
    return MessageBox(Owner, text, GlobalText(QStringLiteral("Messages"), 1), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

// ---- TViewItemFavControl

TViewItemFavControl::TViewItemFavControl(TWinControl* AParent)
    : TViewItemFavControl(AParent, std::make_unique<TFavEntity>(CreateEntityGUID())) {}

TViewItemFavControl::TViewItemFavControl(TWinControl* AParent, TFavEntity* AEntity)
    : TBaseViewItemControl(AParent), Entity(AEntity), OwnsEntity(false) {
    Attach();
}

TViewItemFavControl::TViewItemFavControl(TWinControl* AParent, std::unique_ptr<TFavEntity> Owned)
    : TBaseViewItemControl(AParent), Entity(Owned.release()), OwnsEntity(true) {
    Attach();
}

TViewItemFavControl::~TViewItemFavControl() {
    IDListener.reset();
    if (OwnsEntity)
        delete Entity;
    Entity = nullptr;
}

void TViewItemFavControl::Attach() {
    IDListener = std::make_unique<TEntityListenerEntityID>(Entity ? Entity->ID() : TGUID());
    IDListener->OnEntityNotify = [this](TEntityListener* sender, TEntityMessage* message) {
        EntityChanged(sender, message);
    };
    IDListener->SetEntityProvider(MsgProvider());
}

std::unique_ptr<TFavEntity> TViewItemFavControl::CreateEntity(const TGUID& ID) {
    return std::make_unique<TFavEntity>(ID);
}

void TViewItemFavControl::EntityReloaded() {
    LayoutChildren();
    Invalidate();
}

void TViewItemFavControl::EntityChanged(TEntityListener*, TEntityMessage* Message) {
    try {
        if (!dynamic_cast<TFavEntityMessage*>(Message) || Message->EntityAction() != eaModify)
            return;
        std::weak_ptr<bool> alive = Alive();
        RefreshEntity();
        EntityReloaded();
        if (!alive.expired() && OnEntityReloaded)
            OnEntityReloaded(this);
    } catch (...) {
        ErrorLog(QStringLiteral("TViewItemFavControl.EntityChanged"), std::current_exception());
    }
}

bool TViewItemFavControl::DeleteEntity() {
    if (!Entity)
        return false;
    // A bare entity carries the ID: the notices of the deletion may free this tile and its entity.
    return DeleteFavByID(Entity->ID());
}

TGUID TViewItemFavControl::GetID() const {
    return Entity ? Entity->ID() : TGUID();
}

TGUID TViewItemFavControl::GetParentID() const {
    return Entity ? Entity->ParentID() : TGUID();
}

QString TViewItemFavControl::GetName() const {
    return Entity ? Entity->Name() : QString();
}

void TViewItemFavControl::SetName(const QString& Value) {
    if (Entity && Entity->Name() != Value)
        Entity->SetName(Value);
}

bool TViewItemFavControl::StoreEntity() {
    return Entity && StoreFav(*Entity);
}

void TViewItemFavControl::RefreshEntity() {
    if (Entity)
        RefreshFav(*Entity);
}

void TViewItemFavControl::LoadDeferredFields() {
    if (Entity)
        LoadFavDeferredFields(*Entity);
}

// ---- TViewItemLinkControl

TViewItemLinkControl::TViewItemLinkControl(TWinControl* AParent)
    : TViewItemLinkControl(AParent, std::make_unique<TFavDoc>(CreateEntityGUID())) {}

TViewItemLinkControl::TViewItemLinkControl(TWinControl* AParent, TFavEntity* AEntity)
    : TViewItemFavControl(AParent, AEntity) {
    DisplayLink = ShortLink(GetLink());
}

TViewItemLinkControl::TViewItemLinkControl(TWinControl* AParent, std::unique_ptr<TFavEntity> Owned)
    : TViewItemFavControl(AParent, std::move(Owned)) {}

TViewItemLinkControl::~TViewItemLinkControl() {
    // A dialog still open (its modal loop is further down the stack) ends; its opener learns
    // through its weak handle that this tile is gone.
    if (OptionsForm) {
        OptionsForm->SetModalResult(mrCancel);
        OptionsForm = nullptr;
    }
}

std::unique_ptr<TFavEntity> TViewItemLinkControl::CreateEntity(const TGUID& ID) {
    return std::make_unique<TFavDoc>(ID);
}

TFavDoc* TViewItemLinkControl::Doc() const {
    return dynamic_cast<TFavDoc*>(Entity);
}

void TViewItemLinkControl::EntityReloaded() {
    if (TFavDoc* doc = Doc(); doc && !ValidImage(doc->Thumb())) {
        UpdateThumbnail(true);
        if (ValidImage(doc->Thumb()))
            StoreEntity();
    }
    DisplayLink = ShortLink(GetLink());
    TViewItemFavControl::EntityReloaded();
}

void TViewItemLinkControl::Click() {
    std::weak_ptr<bool> alive = Alive();
    TBaseViewItemControl::Click();
    if (alive.expired())
        return;
    const QString link = GetLink();
    if (OnLinkClick)
        OnLinkClick(this, link);
    else if (!link.isEmpty())
        OpenURL(link);
}

void TViewItemLinkControl::SetThumbScale(double Value) {
    TFavDoc* doc = Doc();
    if (!doc || doc->ThumbScale() == Value || !IsValidThumbScale(Value))
        return;
    doc->SetThumbScale(Value);
    UpdateThumbnail(false);
    Invalidate();
}

void TViewItemLinkControl::SetThumbOrigin(QPoint Value) {
    TFavDoc* doc = Doc();
    if (!doc)
        return;
    TGPRect r = doc->ThumbRect();
    if (r.X == Value.x() && r.Y == Value.y())
        return;
    r.X = Value.x();
    r.Y = Value.y();
    doc->SetThumbRect(r);
    UpdateThumbnail(false);
    Invalidate();
}

void TViewItemLinkControl::SetRefreshSite(bool Value) {
    TFavDoc* doc = Doc();
    if (!doc || doc->RefreshSite() == Value)
        return;
    doc->SetRefreshSite(Value);
    Invalidate();
}

QString TViewItemLinkControl::GetLink() const {
    TFavDoc* doc = Doc();
    return doc ? doc->Link() : QString();
}

const QImage* TViewItemLinkControl::GetThumbnail() const {
    TFavDoc* doc = Doc();
    return doc && ValidImage(doc->Thumb()) ? &doc->Thumb().Image() : nullptr;
}

const QImage* TViewItemLinkControl::GetOrigPicture() const {
    TFavDoc* doc = Doc();
    return doc && ValidImage(doc->OrigPicture()) ? &doc->OrigPicture().Image() : nullptr;
}

const QByteArray* TViewItemLinkControl::GetIconStream() const {
    TFavDoc* doc = Doc();
    return doc ? doc->IconStream() : nullptr;
}

double TViewItemLinkControl::GetThumbScale() const {
    TFavDoc* doc = Doc();
    return doc ? doc->ThumbScale() : 1.0;
}

QPoint TViewItemLinkControl::GetThumbOrigin() const {
    TFavDoc* doc = Doc();
    if (!doc)
        return QPoint();
    const TGPRect r = doc->ThumbRect();
    return QPoint(r.X, r.Y);
}

bool TViewItemLinkControl::GetRefreshSite() const {
    TFavDoc* doc = Doc();
    return doc && doc->RefreshSite();
}

QString TViewItemLinkControl::ShortLink(const QString& Link) {
    return ShortLinkText(Link);
}

void TViewItemLinkControl::EnsureOrigPicture() {
    TFavDoc* doc = Doc();
    if (!doc)
        return;
    if (!ValidImage(doc->OrigPicture()))
        LoadDeferredFields();
    if (!ValidImage(doc->OrigPicture()))
        RebuildOriginalPicture();
}

void TViewItemLinkControl::UpdateThumbnail(bool OnlyIfMissing) {
    TFavDoc* doc = Doc();
    if (!doc)
        return;
    if (!ValidImage(doc->OrigPicture()))
        LoadDeferredFields();
    if (OnlyIfMissing) {
        if (ValidImage(doc->Thumb()))
            return;
        if (ValidImage(doc->OrigPicture())) {
            RefreshEntity();
            if (ValidImage(doc->Thumb()))
                return;
        }
    }
    if (!ValidImage(doc->OrigPicture()))
        RebuildOriginalPicture();
    if (!ValidImage(doc->OrigPicture()))
        return; // nothing to cut from: the thumbnail stays as it is
    // The stored scale may be anything the database holds; the geometry reads it clamped, so a
    // thumbnail is never thrown away for a scale it cannot use.
    QSize stored;
    const TGPRect r = doc->ThumbRect();
    const QImage thumb =
        BuildThumbnail(doc->OrigPicture().Image(), doc->ThumbScale(), QPoint(r.X, r.Y), &stored);
    doc->SetThumbRect(TGPRect{r.X, r.Y, stored.width(), stored.height()});
    if (thumb.isNull()) {
        doc->SetThumb(nullptr);
    } else {
        const TGPBitmap bitmap = TGPBitmap::FromImage(thumb);
        doc->SetThumb(&bitmap);
    }
}

void TViewItemLinkControl::RebuildOriginalPicture() {
    TFavDoc* doc = Doc();
    if (!doc || !ValidImage(doc->Thumb()))
        return;
    const TGPRect r = doc->ThumbRect();
    const QImage picture =
        ::RebuildOriginalPicture(doc->Thumb().Image(), doc->ThumbScale(), QPoint(r.X, r.Y));
    if (picture.isNull())
        return;
    const TGPBitmap bitmap = TGPBitmap::FromImage(picture);
    doc->SetOrigPicture(&bitmap);
}

QPoint TViewItemLinkControl::PlaceOptionsForm(const QRect& TileRect, QSize DialogSize, const QRect& Bounds) {
    int x = TileRect.left() + (TileRect.width() - DialogSize.width()) / 2;
    int y = TileRect.top() + TileRect.height(); // just below the tile
    const int right = Bounds.left() + Bounds.width(), bottom = Bounds.top() + Bounds.height();
    if (x + DialogSize.width() > right)
        x = right - DialogSize.width();
    if (x < Bounds.left())
        x = Bounds.left();
    if (y + DialogSize.height() > bottom)
        y = TileRect.top() - DialogSize.height();
    return QPoint(x, y);
}

void TViewItemLinkControl::RequestRender(const TGUID& ID) {
    if (HTMLRenderingPool)
        HTMLRenderingPool->Render(THtmlRenderingData(hraRefreshFavDoc, ID));
    else
        ErrorLog(QStringLiteral("TViewItemLinkControl.RequestRender"),
                 QStringLiteral("No page capture pool: the page is captured at the next start"));
}

void TViewItemLinkControl::ShowThumbnailOptions() {
    if (OptionsForm || !Doc())
        return;
    TBusyCursor busy;
    TForm* parentForm = GetParentForm(this);
    if (!parentForm)
        return;
    std::weak_ptr<bool> alive = Alive();
    std::weak_ptr<bool> formAlive = parentForm->Alive();
    const TGUID id = GetID();
    std::unique_ptr<TThumbnailOptionsForm> form;
    try {
        form = std::make_unique<TThumbnailOptionsForm>(SkinStorage());
        const bool standalone = parentForm->Perform(StandaloneQueryMessage) == 1;
        QRect bounds = ScreenWorkArea().ToQRect();
        // Inside a browser the dialog goes inside the browser's window and belongs to it; without
        // a way to find that window (none installed) it is placed on the screen as for a window
        // of its own.
        std::function<bool(TForm*)> adopt;
        if (!standalone && OptionsHostQuery()) {
            const std::optional<TOptionsHost> host = OptionsHostQuery()(parentForm);
            if (!host || host->Rect.isEmpty())
                return; // the browser's window is gone: no dialog
            bounds = host->Rect;
            adopt = host->Adopt;
        }
        const QRect tile(ClientToScreen(QPoint(0, 0)), QSize(Width(), Height()));
        const QPoint at = PlaceOptionsForm(tile, QSize(form->Width(), form->Height()), bounds);
        form->Position = poDesigned; // where it was put, not centred on the screen
        form->SetBounds(at.x(), at.y(), form->Width(), form->Height());

        TFavDoc* doc = Doc();
        form->edAddress->SetText(doc->Link());
        form->edHeader->SetText(doc->Name());
        form->chkHeaderAuto->SetChecked(!doc->UseCustomName());
        form->edThumCustomImage->SetText(doc->CustomPicturePath());
        form->chkThumbAuto->SetChecked(!doc->UseCustomPicture());
        form->cbxRefreshType->SetItemIndex(doc->RefreshType());
        form->updownInterval->SetPosition(doc->RefreshInterval());
        form->cbxIntervalUnits->SetItemIndex(doc->RefreshTimeUnits());

        OptionsForm = form.get();
        SetEnabled(false);
        parentForm->Perform(EnableContentMessage, 0, 1);
        if (adopt && form->Widget()) {
            // Once shown (the window system gives a dialog its own owner when it shows it), the
            // dialog becomes a window of the browser's.
            TThumbnailOptionsForm* dialog = form.get();
            std::weak_ptr<bool> dialogAlive = dialog->Alive();
            QTimer::singleShot(0, form->Widget(), [dialog, dialogAlive, adopt] {
                if (dialogAlive.expired())
                    return;
                if (!adopt(dialog))
                    ErrorLog(QStringLiteral("TViewItemLinkControl.ShowThumbnailOptions"),
                             QStringLiteral("The settings could not be made a window of the browser's"));
            });
        }
        const TModalResult result = form->ShowModal();
        // The dialog's loop lets notices through: the tile (and its favorite) may be gone now.
        if (!formAlive.expired())
            parentForm->Perform(EnableContentMessage, 0, 0);
        if (alive.expired()) {
            ErrorLog(QStringLiteral("TViewItemLinkControl.ShowThumbnailOptions"),
                     QStringLiteral(
                         "The tile closed while its settings were open; the settings of %1 are not changed")
                         .arg(id.ToString()));
            return;
        }
        OptionsForm = nullptr;
        SetEnabled(true);
        if (result != mrOk)
            return;

        doc = Doc();
        if (!doc || doc->ID() != id)
            return;
        bool changed = false, render = false;
        const QString address = form->edAddress->Text();
        // Addresses and file paths are compared exactly: their letter case counts on Linux.
        if (address != doc->Link()) {
            doc->SetLink(address);
            changed = render = true;
        }
        const QString header = form->edHeader->Text();
        if (header != doc->Name()) { // a change of letter case alone is a change too
            doc->SetName(header);
            changed = true;
        }
        if (form->chkHeaderAuto->Checked() != !doc->UseCustomName()) {
            doc->SetUseCustomName(!form->chkHeaderAuto->Checked());
            changed = true;
            if (!doc->UseCustomName())
                render = true;
        }
        const QString picturePath = form->edThumCustomImage->Text();
        if (picturePath != doc->CustomPicturePath()) {
            doc->SetCustomPicturePath(picturePath);
            changed = true;
        }
        if (form->chkThumbAuto->Checked() != !doc->UseCustomPicture()) {
            changed = true;
            doc->SetUseCustomPicture(!form->chkThumbAuto->Checked());
            if (!doc->UseCustomPicture())
                render = true;
        }
        if (doc->UseCustomPicture() && QFileInfo(doc->CustomPicturePath()).isFile()) {
            QImageReader reader(doc->CustomPicturePath());
            const QImage picture = reader.read();
            if (picture.isNull()) {
                ErrorLog(QStringLiteral("TViewItemLinkControl.ShowThumbnailOptions"),
                         QStringLiteral("The picture %1 cannot be read: %2")
                             .arg(doc->CustomPicturePath(), reader.errorString()));
            } else {
                const TGPBitmap bitmap = TGPBitmap::FromImage(picture);
                doc->SetOrigPicture(&bitmap);
                UpdateThumbnail(false);
                changed = true;
            }
        }
        if (form->cbxRefreshType->ItemIndex() != doc->RefreshType()) {
            doc->SetRefreshType(form->cbxRefreshType->ItemIndex());
            changed = true;
        }
        const int interval = std::clamp(form->updownInterval->Position(), 0, 0xFFFF);
        if (interval != doc->RefreshInterval()) {
            doc->SetRefreshInterval(interval);
            changed = true;
        }
        if (form->cbxIntervalUnits->ItemIndex() != doc->RefreshTimeUnits()) {
            doc->SetRefreshTimeUnits(form->cbxIntervalUnits->ItemIndex());
            changed = true;
        }
        if (render)
            doc->SetRefreshSite(true);
        if (changed)
            StoreEntity(); // its modify notice reloads this tile
        if (render)
            RequestRender(id);
        if ((changed || render) && !alive.expired())
            Invalidate();
    } catch (...) {
        ErrorLog(QStringLiteral("TViewItemLinkControl.ShowThumbnailOptions"), std::current_exception());
    }
    if (!alive.expired()) {
        OptionsForm = nullptr;
        SetEnabled(true);
    }
}

void TViewItemLinkControl::ShowContextMenu(QPoint ScreenPos) {
    const TGUID id = GetID();
    const QString link = GetLink();
    TWinControl* owner = GetParentForm(this);
    std::weak_ptr<bool> ownerAlive = owner ? owner->Alive() : std::weak_ptr<bool>();
    std::weak_ptr<bool> alive = Alive();
    TContextMenu menu;
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 8), 1);
    const int chosen = menu.Popup(ScreenPos, this);
    // The menu's loop lets notices through: act through the favorite's ID from here on.
    if (chosen != 1 || alive.expired())
        return;
    if (ownerAlive.expired())
        owner = nullptr;
    if (!ConfirmFavoriteDeletion(owner, false, link))
        return;
    DeleteFavByID(id);
}

void TViewItemLinkControl::WndProc(TMessage& msg) {
    if (msg.Msg == WM_CONTEXTMENU) {
        msg.Result = 1;
        try {
            ShowContextMenu(ContextMenuPoint(this, msg.LParam));
        } catch (...) {
            ErrorLog(QStringLiteral("TViewItemLinkControl.WMContextMenu"), std::current_exception());
        }
        return;
    }
    TViewItemFavControl::WndProc(msg);
}

// ---- TViewItemFolderControl

TViewItemFolderControl::TViewItemFolderControl(TWinControl* AParent)
    : TViewItemFavControl(AParent,
                          std::unique_ptr<TFavEntity>(std::make_unique<TFavFolder>(CreateEntityGUID()))) {
    ControlStyle |= csDoubleClicks;
}

TViewItemFolderControl::TViewItemFolderControl(TWinControl* AParent, TFavEntity* AEntity)
    : TViewItemFavControl(AParent, AEntity) {
    ControlStyle |= csDoubleClicks;
}

TViewItemFolderControl::~TViewItemFolderControl() {
    if (FRenameEdit && !FRenameEditAlive.expired())
        delete FRenameEdit;
    FRenameEdit = nullptr;
}

TRenameEdit* TViewItemFolderControl::RenameEdit() const {
    return FRenameEditAlive.expired() ? nullptr : FRenameEdit;
}

std::unique_ptr<TFavEntity> TViewItemFolderControl::CreateEntity(const TGUID& ID) {
    return std::make_unique<TFavFolder>(ID);
}

void TViewItemFolderControl::StartRename() {
    if (!Entity || !Parent())
        return;
    if (!RenameEdit()) {
        FRenameEdit = new TRenameEdit(Parent());
        FRenameEditAlive = FRenameEdit->Alive();
        FRenameEdit->OnCommit = [this] { CommitRename(); };
    }
    FRenameEdit->Show(this, RenameRect, GetName(), Font(), Font().Size(), Font().Style(), 0);
}

void TViewItemFolderControl::StartRenameOnCaption() {
    RenameRect = TRect(0, Height() - 24, Width(), Height());
    StartRename();
}

void TViewItemFolderControl::CommitRename() {
    TRenameEdit* edit = RenameEdit();
    if (!edit)
        return;
    try {
        SetName(edit->Text().left(TRenameEdit::MaxNameLength));
        Invalidate();
        StoreEntity();
    } catch (...) {
        ErrorLog(QStringLiteral("TViewItemFolderControl.CommitRename"), std::current_exception());
    }
}

void TViewItemFolderControl::MouseMove(TShiftState Shift, int X, int Y) {
    TViewItemFavControl::MouseMove(Shift, X, Y);
    if (!ClientRect().Contains(X, Y)) {
        ShowOptionButtons(false);
    } else if (!OptionsShown) {
        ProcessIdle();
        ShowOptionButtons(true);
    }
    UpdateButtonHint(X, Y);
}

void TViewItemFolderControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!PressButtonAt(X, Y))
        TViewItemFavControl::MouseDown(Button, Shift, X, Y);
}

void TViewItemFolderControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TViewItemFavControl::MouseUp(Button, Shift, X, Y);
    ReleaseButtons();
}

void TViewItemFolderControl::ShowContextMenu(QPoint ScreenPos) {
    if (!Entity)
        return;
    const TGUID id = GetID();
    const QString name = GetName();
    const bool panelFolder = Entity->ObjectType() == fetFavBookmarksPanelFolder;
    TWinControl* owner = GetParentForm(this);
    std::weak_ptr<bool> ownerAlive = owner ? owner->Alive() : std::weak_ptr<bool>();
    std::weak_ptr<bool> alive = Alive();
    TContextMenu menu;
    if (!panelFolder)
        menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 12), 1);
    menu.AddItem(GlobalText(QStringLiteral("ContextMenu"), 13), 2);
    const int chosen = menu.Popup(ScreenPos, this);
    // The menu's loop lets notices through: the tile may be gone.
    if (alive.expired())
        return;
    if (chosen == 1) {
        if (ownerAlive.expired())
            owner = nullptr;
        if (!ConfirmFavoriteDeletion(owner, true, name))
            return;
        DeleteFavByID(id);
    } else if (chosen == 2) {
        StartRenameOnCaption();
    }
}

void TViewItemFolderControl::WndProc(TMessage& msg) {
    if (msg.Msg == WM_CONTEXTMENU) {
        msg.Result = 1;
        try {
            ShowContextMenu(ContextMenuPoint(this, msg.LParam));
        } catch (...) {
            ErrorLog(QStringLiteral("TViewItemFolderControl.WMContextMenu"), std::current_exception());
        }
        return;
    }
    TViewItemFavControl::WndProc(msg);
}
