#pragma once
// The windowed, skinned tile from which the stack's tiles are built. It owns one favorite and
// follows it through an entity listener on the favorite's ID (a modify notice reloads it), carries
// small option buttons that appear while the pointer is over the tile, laid out in columns from its
// top right corner, and a resize button in its bottom-right corner. Scale links the favorite's
// stored position rectangle and the tile's pixels. The tile classes fill in the virtual steps.
//
// Main thread only.
#include "core/fav_entity.h"
#include "skin/skin_buttons.h"
#include "skin/view_controls.h"

#include <QSize>
#include <functional>
#include <memory>
#include <vector>

class TEntityListenerEntityID;
class TEntityMessage;
class TEntityListener;

// A small picture button of a tile that reports its option number when clicked.
class TSingleOptionButton : public TSkinGlyphButton {
public:
    explicit TSingleOptionButton(TWinControl* AParent = nullptr);
    int OptionID = 0;
};

class TBaseThumbnailControl : public TThumbnailLook {
public:
    // The favorite is a new one of CreateEntity's kind with a new ID until SetEntityID.
    explicit TBaseThumbnailControl(TWinControl* AParent = nullptr);
    // Takes the given favorite instead (none: a new one as above).
    TBaseThumbnailControl(TWinControl* AParent, std::unique_ptr<TFavEntity> AEntity);
    ~TBaseThumbnailControl() override;

    TFavEntity* Entity() const { return FEntity.get(); }
    // Shows the live favorite with this ID (read without its deferred columns). When none is
    // found the tile keeps the favorite it had and goes on following it.
    void SetEntityID(const TGUID& ID);
    TGUID GetEntityID() const;
    TGUID GetParentID() const;
    QString GetName() const override;
    bool GetShowName() const override;

    // Through the program's favorites controller (views/fav_store.h).
    bool StoreEntity();
    void ReloadEntity();
    void LoadDeferred();
    // Soft-deletes the favorite (its remove notice then removes the tile from its container).
    bool DeleteEntity();

    // An option button; nothing without Image. HotImage: none means Image.
    void AddOptionButton(int OptionID, const QString& Caption, const QImage* HotImage, const QImage* Image,
                         const QString& Hint);
    const std::vector<TSingleOptionButton*>& OptionButtons() const { return FOptionButtons; }
    TRect OptionsRect() const { return FOptionsRect; }
    bool OptionsShown() const { return FOptionsShown; }
    TSkinButtonWE* ResizeButton() const { return FResizeButton; }

    static bool IsImageValid(const QImage* Image) { return ::IsImageValid(Image); }
    // The control's scale value / DefScale; 1 when either is not positive.
    double ScaleFactor() const;
    // The favorite's position rectangle in pixels at the factor, each edge rounded.
    TRect ScaledPosRect(double Factor) const;

    double Scale() const { return FScale; }
    bool LayoutLocked() const { return FLayoutLocked; }
    bool Dragging() const { return FDragging; }

    // Skin values (at DefScale).
    int DefScale = 16;
    QSize ResizeButtonSize{16, 16};
    QSize OptionsPanelOffset{2, 2}, OptionButtonsOffset{2, 2}, BetweenOptionButtonsOffset{2, 2};

    std::function<void(TObject* Sender)> OnChanged;
    std::function<void(TObject* Sender, Qt::DropAction Result)> OnDragDone;
    std::function<void(TObject* Sender, int OptionID)> OnOptionClick;

    // Virtual steps of the tile classes.
    virtual void EntityReloaded();
    virtual void CalcLayout();
    virtual void LayoutOptionButtons();
    virtual void InitDefaults();
    virtual bool CanDrag() { return true; }
    virtual void SetShowName(bool Value);
    virtual void SetScale(double Value) { FScale = Value; }
    virtual void SetLayoutLocked(bool Value);
    virtual void ShowOptionButtons(bool Show);
    // The tile's own drag; this class starts none (the stack's tile brings its own).
    virtual void StartDrag(QPoint Point) {}
    virtual void BeforeDrag();
    virtual void AfterDrag() {}
    virtual QString GetURL() const { return QString(); }
    virtual QString GetTitle() const { return QString(); }
    virtual std::unique_ptr<TFavEntity> CreateEntity(const TGUID& ID) const;
    // Whether a favorite read from the database can be shown by this tile class.
    virtual bool IsEntityOfKind(const TFavEntity& Candidate) const;
    virtual void UpdateHints() {}

    void AssignSkin() override;
    void SkinAssigned() override;
    void DefaultPaint() override;
    void SetScaleValue(int32_t Value) override;
    void Invalidate() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;

protected:
    void OptionButtonClick(TSingleOptionButton* Button);
    // Puts the option buttons at Rects (all hidden when Rects is empty) and keeps OptionsRect.
    void PlaceOptionButtons(const std::vector<TRect>& Rects, const TRect& Panel);
    void SetOptionsShownMark(bool Value) { FOptionsShown = Value; }
    void SetDragging(bool Value) { FDragging = Value; }
    // The favorite's position rectangle (in memory) from the tile's bounds and Scale.
    void BoundsToEntity();
    // A size property of the element chain, Default when missing or of another kind.
    QSize SkinSize(const QString& Name, const QSize& Default) const;
    // The first option button's skin button size (24 x 24 without one).
    QSize OptionButtonSkinSize() const;

private:
    void Init(std::unique_ptr<TFavEntity> AEntity);
    void EntityChanged(TEntityListener* Sender, TEntityMessage* Message);
    std::unique_ptr<TEntityListenerEntityID> MakeListener(const TGUID& ID);

    std::unique_ptr<TFavEntity> FEntity;
    std::unique_ptr<TEntityListenerEntityID> FListener;
    std::vector<TSingleOptionButton*> FOptionButtons; // children of the tile
    TSkinButtonWE* FResizeButton = nullptr;           // a child of the tile
    TRect FOptionsRect;
    double FScale = 1.0;
    bool FLayoutLocked = false;
    bool FDragging = false;
    bool FOptionsShown = false;
    bool FBoundsFromEntity = false;
};
