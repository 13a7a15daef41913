#include "views/thumbnail_tile_base.h"

#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "core/entity_notification.h"
#include "skin/skin_drawing.h"
#include "views/fav_store.h"
#include "views/item_control.h"

#include <cmath>
#include <exception>

namespace {

int RoundHalfEven(double v) {
    return int(std::nearbyint(v));
}

} // namespace

// ---- TSingleOptionButton

TSingleOptionButton::TSingleOptionButton(TWinControl* AParent) : TSkinGlyphButton(AParent) {}

// ---- TBaseThumbnailControl

TBaseThumbnailControl::TBaseThumbnailControl(TWinControl* AParent) : TThumbnailLook(AParent) {
    Init(nullptr);
}

TBaseThumbnailControl::TBaseThumbnailControl(TWinControl* AParent, std::unique_ptr<TFavEntity> AEntity)
    : TThumbnailLook(AParent) {
    Init(std::move(AEntity));
}

void TBaseThumbnailControl::Init(std::unique_ptr<TFavEntity> AEntity) {
    SetTabStop(true);
    FEntity = AEntity ? std::move(AEntity) : CreateEntity(CreateEntityGUID());
    FScale = 1.0;
    InitDefaults();
    FResizeButton = new TSkinButtonWE(this);
    FResizeButton->SetSkinElement(QStringLiteral("ThumbResizeButton"));
    FResizeButton->Cursor = crSizeNWSE;
    FListener = MakeListener(FEntity->ID());
}

TBaseThumbnailControl::~TBaseThumbnailControl() {
    FListener.reset();
    for (TSingleOptionButton* b : FOptionButtons)
        delete b;
    FOptionButtons.clear();
    delete FResizeButton;
    FResizeButton = nullptr;
}

std::unique_ptr<TEntityListenerEntityID> TBaseThumbnailControl::MakeListener(const TGUID& ID) {
    auto listener = std::make_unique<TEntityListenerEntityID>(ID);
    listener->OnEntityNotify = [this](TEntityListener* sender, TEntityMessage* message) {
        EntityChanged(sender, message);
    };
    listener->SetEntityProvider(MsgProvider());
    return listener;
}

std::unique_ptr<TFavEntity> TBaseThumbnailControl::CreateEntity(const TGUID& ID) const {
    return std::make_unique<TFavEntity>(ID);
}

bool TBaseThumbnailControl::IsEntityOfKind(const TFavEntity&) const {
    return true;
}

void TBaseThumbnailControl::InitDefaults() {
    DefScale = 16;
    ResizeButtonSize = QSize(16, 16);
    OptionsPanelOffset = OptionButtonsOffset = BetweenOptionButtonsOffset = QSize(2, 2);
}

// ---- the favorite

TGUID TBaseThumbnailControl::GetEntityID() const {
    return FEntity ? FEntity->ID() : TGUID();
}

TGUID TBaseThumbnailControl::GetParentID() const {
    return FEntity ? FEntity->ParentID() : TGUID();
}

QString TBaseThumbnailControl::GetName() const {
    return FEntity ? Entity()->Name() : QString();
}

bool TBaseThumbnailControl::GetShowName() const {
    return FEntity && Entity()->ShowName();
}

void TBaseThumbnailControl::SetEntityID(const TGUID& ID) {
    if (FEntity && FEntity->ID() == ID)
        return;
    std::unique_ptr<TFavEntity> found = FindFav(ID);
    // Only a favorite of the tile's kind replaces the one it has; the old listener goes only then,
    // so a tile that finds nothing keeps following the favorite it still shows.
    if (found && IsEntityOfKind(*found)) {
        FListener.reset();
        FEntity = std::move(found);
        FListener = MakeListener(ID);
    } else if (found) {
        ErrorLog(QStringLiteral("TBaseThumbnailControl.SetEntityID"),
                 QStringLiteral("the favorite %1 is not of the tile's kind").arg(ID.ToString()));
    }
    EntityReloaded();
}

bool TBaseThumbnailControl::StoreEntity() {
    return FEntity && StoreFav(*FEntity);
}

void TBaseThumbnailControl::ReloadEntity() {
    if (FEntity)
        RefreshFav(*FEntity);
}

void TBaseThumbnailControl::LoadDeferred() {
    if (FEntity)
        LoadFavDeferredFields(*FEntity);
}

bool TBaseThumbnailControl::DeleteEntity() {
    return FEntity && DeleteFavByID(FEntity->ID());
}

void TBaseThumbnailControl::EntityChanged(TEntityListener*, TEntityMessage* Message) {
    auto* fav = dynamic_cast<TFavEntityMessage*>(Message);
    if (!fav || fav->EntityAction() != eaModify)
        return;
    try {
        auto alive = Alive();
        ReloadEntity();
        EntityReloaded();
        if (!alive.expired() && OnChanged)
            OnChanged(this);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TBaseThumbnailControl.EntityChanged"), e);
    } catch (...) {
        ErrorLog(QStringLiteral("TBaseThumbnailControl.EntityChanged"), std::current_exception());
    }
}

void TBaseThumbnailControl::EntityReloaded() {
    const TRect r = ScaledPosRect(FScale);
    FBoundsFromEntity = true;
    TThumbnailLook::SetBounds(r.Left, r.Top, r.Width(), r.Height());
    FBoundsFromEntity = false;
    CalcLayout();
    Invalidate();
}

// ---- geometry

double TBaseThumbnailControl::ScaleFactor() const {
    if (ScaleValue() <= 0 || DefScale <= 0)
        return 1.0;
    return double(ScaleValue()) / double(DefScale);
}

TRect TBaseThumbnailControl::ScaledPosRect(double Factor) const {
    if (!FEntity)
        return TRect();
    const TGPRect p = Entity()->PosRect();
    const int left = RoundHalfEven(p.X * Factor), top = RoundHalfEven(p.Y * Factor);
    const int width = RoundHalfEven((p.X + p.Width) * Factor) - left;
    const int height = RoundHalfEven((p.Y + p.Height) * Factor) - top;
    return Bounds(left, top, width, height);
}

void TBaseThumbnailControl::BoundsToEntity() {
    if (!FEntity)
        return;
    // A scale that is not a positive number keeps pixels and stored units the same.
    const double s = FScale > 0 && std::isfinite(FScale) ? FScale : 1.0;
    Entity()->SetPosRect(TGPRect{RoundHalfEven(Left() / s), RoundHalfEven(Top() / s),
                                 RoundHalfEven(Width() / s), RoundHalfEven(Height() / s)});
}

void TBaseThumbnailControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TThumbnailLook::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (FBoundsFromEntity)
        return;
    BoundsToEntity();
    CalcLayout();
    if (Parent())
        Parent()->Invalidate();
    Invalidate();
}

void TBaseThumbnailControl::CalcLayout() {
    if (FLayoutLocked)
        return;
    if (FResizeButton) {
        const QSize s = ScaleSize(ResizeButtonSize, ScaleFactor());
        FResizeButton->SetBounds(Width() - s.width(), Height() - s.height(), s.width(), s.height());
    }
    LayoutOptionButtons();
}

QSize TBaseThumbnailControl::OptionButtonSkinSize() const {
    if (FOptionButtons.empty() || !FOptionButtons.front()->ElementsHelper())
        return QSize(24, 24);
    return FOptionButtons.front()->ElementsHelper()->GetDefaultSize(QSize(24, 24));
}

void TBaseThumbnailControl::LayoutOptionButtons() {
    TOptionButtonMetrics m;
    m.PanelOffset = OptionsPanelOffset;
    m.ButtonsOffset = OptionButtonsOffset;
    m.BetweenButtonsOffset = BetweenOptionButtonsOffset;
    m.ButtonSize = OptionButtonSkinSize();
    const std::vector<TRect> rects =
        ::LayoutOptionButtons(QSize(Width(), Height()), int(FOptionButtons.size()), ScaleFactor(), m);
    PlaceOptionButtons(rects, TRect());
}

void TBaseThumbnailControl::PlaceOptionButtons(const std::vector<TRect>& Rects, const TRect&) {
    FOptionsRect = TRect();
    if (Rects.empty() || Rects.size() != FOptionButtons.size()) {
        for (TSingleOptionButton* b : FOptionButtons)
            b->SetVisible(false);
        return;
    }
    // While the buttons are meant to be seen, a new layout shows them at their new places: a tile
    // that had no room for them when the pointer came shows them once it has.
    const QSize o = ScaleSize(OptionButtonsOffset, ScaleFactor());
    TRect u = Rects.front();
    for (size_t k = 0; k < Rects.size(); ++k) {
        const TRect& r = Rects[k];
        u = TRect(std::min(u.Left, r.Left), std::min(u.Top, r.Top), std::max(u.Right, r.Right),
                  std::max(u.Bottom, r.Bottom));
        FOptionButtons[k]->SetBounds(r.Left, r.Top, r.Width(), r.Height());
        FOptionButtons[k]->SetVisible(FOptionsShown);
    }
    FOptionsRect = TRect(u.Left - o.width(), u.Top - o.height(), u.Right + o.width(), u.Bottom + o.height());
}

// ---- option buttons

void TBaseThumbnailControl::AddOptionButton(int OptionID, const QString& Caption, const QImage* HotImage,
                                            const QImage* Image, const QString& Hint) {
    if (!Image || Image->isNull())
        return;
    auto* b = new TSingleOptionButton(this);
    b->SetVisible(false);
    b->SetSkinElement(QStringLiteral("ThumbSingleOptionButton"));
    b->SetSkinStorage(SkinStorage());
    b->OptionID = OptionID;
    b->SetCaption(Caption);
    b->Hint = Hint;
    b->ShowHint = true;
    b->SetPicture(Image);
    b->SetHotPicture(HotImage && !HotImage->isNull() ? HotImage : Image);
    b->Cursor = crArrow;
    b->OnClick = [this, b](TControl*) { OptionButtonClick(b); };
    FOptionButtons.push_back(b);
}

void TBaseThumbnailControl::OptionButtonClick(TSingleOptionButton* Button) {
    try {
        if (OnOptionClick)
            OnOptionClick(this, Button->OptionID);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TBaseThumbnailControl.OptionButtonClick"), e);
    } catch (...) {
        ErrorLog(QStringLiteral("TBaseThumbnailControl.OptionButtonClick"), std::current_exception());
    }
}

void TBaseThumbnailControl::ShowOptionButtons(bool Show) {
    if (Show) {
        // Laid out afresh at every call, also when already meant to be seen: the buttons stand
        // where the tile has room for them now.
        FOptionsShown = true;
        if (FOptionButtons.empty())
            return;
        const bool before = OptionButtonsShown;
        LayoutOptionButtons();
        OptionButtonsShown = !FOptionsRect.IsEmpty();
        if (OptionButtonsShown || before)
            Invalidate();
    } else if (FOptionsShown) {
        FOptionsShown = false;
        for (TSingleOptionButton* b : FOptionButtons)
            b->SetVisible(false);
        OptionButtonsShown = false;
        Invalidate();
    }
}

// ---- state

void TBaseThumbnailControl::SetShowName(bool Value) {
    if (!FEntity || Entity()->ShowName() == Value)
        return;
    Entity()->SetShowName(Value);
    CalcLayout();
    Invalidate();
}

void TBaseThumbnailControl::SetLayoutLocked(bool Value) {
    FLayoutLocked = Value;
    if (!Value) {
        CalcLayout();
        Invalidate();
    }
}

void TBaseThumbnailControl::BeforeDrag() {
    ShowOptionButtons(false);
    Repaint();
}

void TBaseThumbnailControl::Invalidate() {
    if (FLayoutLocked)
        return;
    TThumbnailLook::Invalidate();
}

// ---- skin

QSize TBaseThumbnailControl::SkinSize(const QString& Name, const QSize& Default) const {
    TSkinProperty* p = ElementsHelper() ? ElementsHelper()->FindProperty(Name) : nullptr;
    return p && p->InheritsFrom(&TSkinSizeProperty::ClassInfo) ? p->GetAsSize() : Default;
}

void TBaseThumbnailControl::AssignSkin() {
    InitDefaults();
    TThumbnailLook::AssignSkin();
}

void TBaseThumbnailControl::SkinAssigned() {
    TThumbnailLook::SkinAssigned();
    TSkinElementsHelper* h = ElementsHelper();
    if (!h)
        return;
    Color = h->GetColor(Color);
    h->AssignFont(&Font());
    DefScale = h->GetDefScale(DefScale);
    if (FResizeButton && FResizeButton->ElementsHelper())
        ResizeButtonSize = FResizeButton->ElementsHelper()->GetDefaultSize(ResizeButtonSize);
    OptionsPanelOffset = SkinSize(QStringLiteral("OptionsPanelOffset"), OptionsPanelOffset);
    OptionButtonsOffset = SkinSize(QStringLiteral("OptionButtonsOffset"), OptionButtonsOffset);
    BetweenOptionButtonsOffset =
        SkinSize(QStringLiteral("BetweenOptionButtonsOffset"), BetweenOptionButtonsOffset);
}

void TBaseThumbnailControl::DefaultPaint() {
    Canvas().Brush().Color = Color;
    Canvas().Brush().Style = bsSolid;
    Canvas().FillRect(ClientRect());
}

void TBaseThumbnailControl::SetScaleValue(int32_t Value) {
    TThumbnailLook::SetScaleValue(Value);
    if (FResizeButton)
        FResizeButton->SetScaleValue(Value);
    CalcLayout();
    Invalidate();
}

// ---- mouse

void TBaseThumbnailControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    auto alive = Alive();
    TThumbnailLook::MouseDown(Button, Shift, X, Y);
    if (alive.expired())
        return;
    if ((Button == mbLeft || Button == mbRight) && CanDrag())
        StartDrag(QPoint(X, Y));
}

void TBaseThumbnailControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (!MouseLeavePending()) {
        TrackMouseLeave();
        BringToFront();
    }
    TThumbnailLook::MouseMove(Shift, X, Y);
}
