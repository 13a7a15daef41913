#pragma once
// The render that draws with dabs on the control's own canvas, and the basic renders of panels and
// buttons. RegisterBasicRenders puts them into the program's render pool; the start-up sequence
// calls it once, after InitializeSkinRenderPool and before any form exists.
#include "common/base/logger.h"
#include "skin/dabs.h"
#include "skin/image_dabs.h"
#include "skin/skin_render.h"

#include <memory>

class TSkinGlyphButton;

class TSkinRenderSimpleCanvas : public TSkinRender {
public:
    TSkinRenderSimpleCanvas(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void UpdateCanvas();
    TCanvas* Canvas() const { return FCanvas; }
    int32_t DefScale() const { return FDefScale; }

    // A new dab on the render's canvas and chain; a scaled dab gets the control's client rectangle,
    // scale value and mirror flags as its callbacks. The caller owns it.
    template <class T> std::unique_ptr<T> CreateDab() {
        auto dab = std::make_unique<T>(FCanvas, FElementsHelper);
        if constexpr (std::is_base_of_v<TSkinBasicDab, T>)
            WireDab(*dab);
        return dab;
    }

    int32_t GetScaleValue() const;
    uint8_t GetMirror() const;
    QString GetCaption() const;
    bool GetHot() const;
    bool GetPressed() const;
    bool GetFocused() const;
    // True when the control does not take input: its caption is drawn grey and its themed part
    // in the disabled state.
    bool GetDisabled() const;

protected:
    void WireDab(TSkinBasicDab& Dab);
    // The caption dab: the control's caption, shifted while pressed, grey while disabled.
    void WireCaption(TTextDab& Dab);
    // A themed part follows the control's state; a disabled control is never drawn hot.
    void WireStates(TXPElementDab& Dab);
    TSkinGlyphButton* GlyphButton() const;
    // The picture dab whose kind the first "Image" property along the chain names: a bitmap gives
    // the GDI dab, a GDI+ bitmap the GDI+ dab, anything else none.
    std::unique_ptr<TSkinBasicDab> CreatePictureDab();
    TCanvas* FCanvas = nullptr;
    int32_t FDefScale = 0;
};

// "ClassicRender": colour, bevel, image, text, focus.
class TBaseRender : public TSkinRenderSimpleCanvas {
public:
    TBaseRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

protected:
    std::unique_ptr<TBevelDab> FBevel;
    std::unique_ptr<TTextDab> FText;
    std::unique_ptr<TImageDab> FImage;
    std::unique_ptr<TColorDab> FColor;
    std::unique_ptr<TFocusDab> FFocus;
};
class TClassicRender : public TBaseRender {
public:
    using TBaseRender::TBaseRender;
};

// "ClassicUserButtonRender": the classic render for a glyph button, its picture drawn into the
// scaled "UserPictureRect" between the image and the text.
class TClassicUserButtonRender : public TBaseRender {
public:
    TClassicUserButtonRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    TRect FUserPictureRect;
};

class TGradientRender : public TSkinRenderSimpleCanvas {
public:
    TGradientRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    std::unique_ptr<TGradientDab> FGradient;
};

// One picture dab and nothing else: the image renders differ only in the dab that draws.
template <class TPictureDab> class TSinglePictureRender : public TSkinRenderSimpleCanvas {
public:
    TSinglePictureRender(TObject* AObject, TSkinElementsHelper* AElementsHelper, const char* ASource)
        : TSkinRenderSimpleCanvas(AObject, AElementsHelper), FImage(CreateDab<TPictureDab>()),
          FSource(ASource) {
        FImage->OnGetPressed = [this] { return GetPressed(); };
    }
    void AssignSkinDataValues() override {
        TSkinRenderSimpleCanvas::AssignSkinDataValues();
        try {
            UpdateCanvas();
            FImage->Update();
        } catch (const std::exception& e) {
            ErrorLog(FSource, e);
        }
    }
    void Draw() override {
        if (FControl)
            FImage->Draw();
    }

private:
    std::unique_ptr<TPictureDab> FImage;
    const char* FSource;
};

class TImageRender : public TSinglePictureRender<TImageDab> {
public:
    TImageRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
        : TSinglePictureRender(AObject, AElementsHelper, "TImageRender.AssignSkinDataValues") {}
};

class TGPImageRender : public TSinglePictureRender<TGPImageDab> {
public:
    TGPImageRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
        : TSinglePictureRender(AObject, AElementsHelper, "TGPImageRender.AssignSkinDataValues") {}
};

// "XPRender": with visual styles the parent's background, the themed part, the picture and the
// text; without them it draws as the classic render.
class TXPRender : public TSkinRenderSimpleCanvas {
public:
    TXPRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;
    bool HasPictureDab() const { return FPicture != nullptr; }
    bool PictureIsGdiPlus() const { return dynamic_cast<TGPImageDab*>(FPicture.get()) != nullptr; }

protected:
    void PaintParentBackground();
    bool FDrawParent = true;
    std::unique_ptr<TBevelDab> FBevel;
    std::unique_ptr<TTextDab> FText;
    std::unique_ptr<TSkinBasicDab> FPicture;
    std::unique_ptr<TColorDab> FColor;
    std::unique_ptr<TFocusDab> FFocus;
    std::unique_ptr<TXPElementDab> FElement;
};

class TXPUserButtonRender : public TXPRender {
public:
    TXPUserButtonRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    std::unique_ptr<TXPElementDab> FUserFrame;
    std::unique_ptr<TGlyphDab> FGlyph;
};

// "ClassicPowerButtonRender": caption and description on the colour or, while focused, the
// selected colour, in the font colour or the selected font colour.
class TPowerButtonsClassicRender : public TSkinRenderSimpleCanvas {
public:
    TPowerButtonsClassicRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;
    QString GetDescriptionText() const { return QString(); }

private:
    std::unique_ptr<TTextDab> FText, FDescription;
    std::unique_ptr<TSkinBasicDab> FPicture;
    std::unique_ptr<TColorDab> FColor, FColorSelected;
    std::unique_ptr<TFocusDab> FFocus;
    TColor FFontColor = 0, FFontColorSelected = 0;
};

// "GlyphOnlyButtonRender": the button's picture, or its hot picture while the mouse is inside.
class TGlyphOnlyButtonRender : public TSkinRenderSimpleCanvas {
public:
    TGlyphOnlyButtonRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    std::unique_ptr<TGlyphDab> FNormal, FHot;
};

// "HorizTileRender": "TileImage" repeated along the control, then "FixedImage" at "FixedImageRect".
class THorizTileRender : public TSkinRenderSimpleCanvas {
public:
    THorizTileRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;

private:
    std::unique_ptr<TGPHorizTileImageDab> FTile;
    std::unique_ptr<TGPImageDab> FFixed;
};

// Registers the ten basic renders under their names in the program's render pool (nothing when
// there is no pool). Returns how many names were new.
int RegisterBasicRenders();
