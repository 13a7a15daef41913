#pragma once
// The bookmark tile of the favorites folder view: the favorite's name at the top, the page
// thumbnail in the middle and a line with the site icon and the short link at the bottom. At rest
// the thumbnail is drawn slightly reduced; when the pointer enters it grows to full size in a short
// animation and the option buttons appear. In region selection the user drags the page picture
// under the tile to choose the shown region and zooms it with buttons or the wheel; "Finish" stores
// the region and asks for a new capture of the page.
#include "views/fav_item_controls.h"
#include "views/thumb_geometry.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <memory>

class TAnimator;

// Margins of a rectangle: how far each edge moves inwards.
struct TMargins {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TMargins&) const = default;
};

class TViewItemThumbnailControl : public TViewItemLinkControl {
public:
    // Child button IDs.
    static constexpr int CopyLinkButtonID = 101, FinishButtonID = 102, ZoomInButtonID = 103,
                         ZoomOutButtonID = 104;
    // Animation keys.
    static constexpr int ExpandAnimation = 1, CollapseAnimation = 2;
    static constexpr int AnimationDuration = 200, AnimationStep = 50;

    unsigned ItemKinds() const override { return ikFavorite | ikLink | ikThumbnail; }

    explicit TViewItemThumbnailControl(TWinControl* AParent = nullptr);
    TViewItemThumbnailControl(TWinControl* AParent, TFavEntity* AEntity);
    ~TViewItemThumbnailControl() override;

    bool LinkTextCut = false;
    TMargins ImageRegionOffset, ImageBorderOffset, TextRegionOffset;
    QSize TextRegionBtnOffset, TextRegionIconOffset, TextRegionIconSize, TextRegionBtnSize, StopButtonSize;
    TMargins LinkTextOffset, NameTextOffset;
    QString LinkFontName, SiteNameFontName;
    int LinkFontSize = 9, SiteNameFontSize = 9;
    TFontStyles LinkFontStyle = 0, SiteNameFontStyle = 0;
    int InactiveThumbReduceSize = 10;
    TMargins ThumbShadowMargins;
    // The thumbnail area when hot and at rest; where it is drawn now is the look's ImageRect, its
    // frame the look's ImageBorderRect, the link line the look's LinkRect.
    TRect FullThumbRect, ReducedThumbRect;
    // The drawing geometry of the thumbnail (x, y, width, height); the display bitmap is drawn at
    // ClipRect's top-left corner (the look's ImageOrigin).
    QRect SourceRect, DrawRect, ClipRect;
    TRect CopyLinkButtonRect, FinishButtonRect, ZoomInButtonRect, ZoomOutButtonRect;
    double MinScale = MinRegionScale, MaxScale = MaxRegionScale;
    static constexpr QPoint NoPressPoint{-10000, -10000};
    QPoint PressPoint = NoPressPoint;
    QPoint PressOrigin;
    bool Collapsed = true;

    TAnimator* Animator(); // made on first use, stepping on the control's Clock

    // Replaced operations.
    void InitDefaults() override;
    void SkinAssigned() override;
    void LayoutChildren() override;
    void ShowOptionButtons(bool Show) override;
    void UpdateHints() override;
    void SetScaleValue(int32_t Value) override;
    void BeforeDrag() override;
    bool IsInteractive() override { return !RegionMode; }
    void EntityReloaded() override;
    void SetThumbScale(double Value) override;
    void SetThumbOrigin(QPoint Value) override;
    void SetRefreshSite(bool Value) override;
    void SetRegionMode(bool Value) override;
    void Click() override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;
    void DoExit() override;

    // Own operations.
    void SetThumbRect(const TRect& R);
    void UpdateDisplayRegion();
    void ShowRegionButtons(bool Show);
    void SetZoom(double Value);
    void CopyLink();

protected:
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, QPoint MousePos) override;

private:
    void CreateButtons();
    void Animate(int Key, const TRect& To);
    void Collapse();
    // The region origin for the pointer at Point while the picture is dragged.
    QPoint DraggedOrigin(QPoint Point) const;
    QSize PictureSize() const;
    std::unique_ptr<TAnimator> FAnimator;
};
