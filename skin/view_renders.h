#pragma once
// The renders of the favorites views: the thumbnail tile ("ClassicThumbnailControlRender"), a
// themed button with a hot picture ("HotXPRender"), the navigation bar ("NavigationBarRender"),
// the stack's drop place ("ThumbnailStackRender"), the separator line ("ThumbnailLineRender"), and
// two names kept for tile kinds this program does not have ("ClassicThumbnailFolderRender",
// "ChildFolderControlRender": never valid, they draw nothing). A failure while a tile draws is
// logged once and ends that pass.
#include "skin/animation_dab.h"
#include "skin/basic_renders.h"
#include "skin/view_controls.h"

#include <QBuffer>
#include <functional>

class TClassicThumbnailControlRender : public TSkinRenderSimpleCanvas {
public:
    TClassicThumbnailControlRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    ~TClassicThumbnailControlRender() override;
    void AssignSkinDataValues() override;
    void Draw() override;
    // The link as the tile shows it: whole when it fits; otherwise characters before the last "/"
    // give way to "..." (four, then one more at a time, at most up to the first "/") until it
    // fits; whole again when nothing fits or the two "/" are at most five characters apart.
    static QString ShortenLink(const QString& Text, const std::function<bool(const QString&)>& Fits);
    bool Animating() const { return FAnimation && FAnimation->Animating(); }

private:
    bool TileVisible() const;
    // Whether the paint under way draws into Part of the tile.
    bool PaintMeets(const TRect& Part) const;
    void AnimationStep();
    TThumbnailLook* FTile = nullptr;
    bool FDestroying = false;
    bool FFailureLogged = false;
    QSize FAnimationImageSize{16, 16};
    QBuffer FIconBuffer;
    std::unique_ptr<TColorDab> FRegion, FRegionRefresh, FRegionNoImage;
    std::unique_ptr<TTextDab> FLink, FName;
    std::unique_ptr<TImageDab> FSiteFrame, FShadow;
    std::unique_ptr<TAnimationDab> FAnimation;
    std::unique_ptr<TIconDab> FIcon;
};

class THotXPRender : public TXPRender {
public:
    THotXPRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    std::unique_ptr<TSkinBasicDab> FHotImage;
};

class TNavigationBarRender : public TSkinRenderSimpleCanvas {
public:
    TNavigationBarRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    TNavigationBarLook* FBar = nullptr;
    TPathItem* FItem = nullptr;
    std::unique_ptr<TTextDab> FCaption;
    std::unique_ptr<TImageDab> FBack, FBackDisabled, FBackPressed, FForward, FForwardDisabled,
        FForwardPressed;
    std::unique_ptr<TImageDab> FSingle, FSingleSel, FLeft, FLeftSel, FCenter, FCenterSel, FRight, FRightSel;
    std::unique_ptr<TGlyphDab> FPicture;
};

class TThumbnailStackRender : public TSkinRenderSimpleCanvas {
public:
    TThumbnailStackRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    TThumbnailStackLook* FStack = nullptr;
    std::unique_ptr<TGPImageDab> FDropPlace;
};

class TThumbLineRender : public TSkinRenderSimpleCanvas {
public:
    TThumbLineRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    TThumbLineLook* FLine = nullptr;
    std::unique_ptr<TGPImageDab> FHorizontal, FVertical;
};

// Renders of tile kinds this program does not have: never valid.
class TNeverValidRender : public TSkinRenderSimpleCanvas {
public:
    TNeverValidRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void Draw() override {}
};

// Registers the view renders in the program's render pool; returns how many names were new.
int RegisterViewRenders();
