#pragma once
// The renders of the views' item controls: a bookmark as a picture with its address
// ("IconLinkControlRender"), a folder with its picture and name ("IconFolderControlRender"), a
// bookmark as a full tile ("ThumbnailLinkControlRender"); and the glyphs of the items' buttons.
#include "skin/animation_dab.h"
#include "skin/basic_renders.h"
#include "skin/view_controls.h"

#include <QBuffer>

// Where an icon item's picture and caption go. Align is an skin alignment (saLeft, saTop; any
// other leaves both empty); the offsets and the line height are in design units, scaled by Scale
// (a Scale of 0 or less counts as 1); Insets (not scaled) shrink the control's bounds.
struct TIconItemLayout {
    TRect PictureRect, CaptionRect;
};
TIconItemLayout IconLinkLayout(int Align, double Scale, TRect ImageRegionOffset, TRect TextRegionOffset,
                               int TextRegionHeight, TRect Insets, QSize Control);
// The folder's: as the link's, with the folder picture (of natural size Picture) fitted into the
// picture region keeping its proportions and centred.
TIconItemLayout IconFolderLayout(int Align, double Scale, TRect ImageRegionOffset, TRect TextRegionOffset,
                                 int TextRegionHeight, QSize Control, QSize Picture);

// The buttons of an item: each visible one's picture through one glyph dab.
class TBaseViewItemControlRender : public TSkinRenderSimpleCanvas {
public:
    TBaseViewItemControlRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override; // child buttons, then option buttons

protected:
    void DrawButtons(const std::vector<std::unique_ptr<TChildControlInfo>>& Buttons);
    double ItemScale() const;
    void ReadLayout();
    TChildControlInfo* FCurrentButton = nullptr;
    std::unique_ptr<TGlyphDab> FButton;
    int FImageAlign = 0;
    TRect FImageRegionOffset, FTextRegionOffset;
    int FTextRegionHeight = 18;
    TIconItemLayout FLayout;
};

class TIconLinkControlRender : public TBaseViewItemControlRender {
public:
    TIconLinkControlRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    ~TIconLinkControlRender() override;
    void AssignSkinDataValues() override;
    void Draw() override;
    const TIconItemLayout& Layout() const { return FLayout; }

private:
    TViewItemLook* FItem = nullptr;
    TRect FShadowOffset, FBorderOffset;
    std::unique_ptr<TColorDab> FBack, FBackSelected;
    std::unique_ptr<TImageDab> FShadow, FBorder;
    std::unique_ptr<TGlyphDab> FPicture;
    std::unique_ptr<TTextDab> FAddress;
    std::unique_ptr<TAnimationDab> FAnimation;
};

class TIconFolderControlRender : public TBaseViewItemControlRender {
public:
    TIconFolderControlRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;
    const TIconItemLayout& Layout() const { return FLayout; }

private:
    TViewItemLook* FItem = nullptr;
    QSize FPictureSize;
    std::unique_ptr<TGPImageDab> FPicture;
    std::unique_ptr<TTextDab> FName;
    std::unique_ptr<TColorDab> FBack, FBackHighlight;
};

class TThumbnailLinkControlRender : public TBaseViewItemControlRender {
public:
    TThumbnailLinkControlRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    ~TThumbnailLinkControlRender() override;
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    TViewItemLook* FItem = nullptr;
    bool FDestroying = false;
    bool FFailureLogged = false;
    QSize FAnimationImageSize{16, 16};
    QBuffer FIconBuffer;
    std::unique_ptr<TColorDab> FRegion, FRegionRefresh, FRegionNoImage;
    std::unique_ptr<TTextDab> FLink, FName;
    std::unique_ptr<TImageDab> FSiteFrame;
    std::unique_ptr<TAnimationDab> FAnimation;
    std::unique_ptr<TIconDab> FIcon;
};

// Registers the three item renders; returns how many names were new.
int RegisterViewItemRenders();
