#include "skin/basic_renders.h"

#include "common/base/logger.h"
#include "skin/skin_buttons.h"
#include "skin/skin_controls.h"
#include "ui/themes.h"

#include <exception>

// ---- TSkinRenderSimpleCanvas

TSkinRenderSimpleCanvas::TSkinRenderSimpleCanvas(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRender(AObject, AElementsHelper) {
    UpdateCanvas();
}

void TSkinRenderSimpleCanvas::UpdateCanvas() {
    FCanvas = nullptr;
    if (auto* w = dynamic_cast<TSkinGraphicControlWE*>(FOwnerObject))
        FCanvas = &w->Canvas();
    else if (auto* c = dynamic_cast<TSkinCustomControl*>(FOwnerObject))
        FCanvas = &c->Canvas();
    if (!FCanvas)
        FValid = false;
}

void TSkinRenderSimpleCanvas::AssignSkinDataValues() {
    if (FElementsHelper)
        FDefScale = FElementsHelper->GetDefScale(FDefScale);
}

void TSkinRenderSimpleCanvas::WireDab(TSkinBasicDab& Dab) {
    if (FControl)
        Dab.OnGetRect = [this] { return FControl ? FControl->ClientRect() : TRect(); };
    Dab.OnGetScale = [this] { return GetScaleValue(); };
    Dab.OnGetMirror = [this] { return GetMirror(); };
}

namespace {
// Reads the skinned control that owns a render: windowless or windowed, both with the same
// accessors; `none` when the owner is neither.
template <class R, class F> R FromOwner(TObject* owner, F&& read, R none) {
    if (auto* w = dynamic_cast<TSkinGraphicControlWE*>(owner))
        return read(*w);
    if (auto* c = dynamic_cast<TSkinCustomControl*>(owner))
        return read(*c);
    return none;
}
} // namespace

int32_t TSkinRenderSimpleCanvas::GetScaleValue() const {
    return FromOwner<int32_t>(
        FOwnerObject, [](auto& c) { return c.ScaleValue(); }, 0);
}

uint8_t TSkinRenderSimpleCanvas::GetMirror() const {
    return FromOwner<uint8_t>(
        FOwnerObject, [](auto& c) { return c.MirrorFlags(); }, 0);
}

QString TSkinRenderSimpleCanvas::GetCaption() const {
    return FromOwner<QString>(
        FOwnerObject, [](auto& c) { return c.Caption(); }, QString());
}

bool TSkinRenderSimpleCanvas::GetHot() const {
    if (auto* w = dynamic_cast<TSkinGraphicControlWE*>(FOwnerObject))
        return w->Hot();
    if (auto* c = dynamic_cast<TSkinCustomControl*>(FOwnerObject))
        return c->Hot();
    return false;
}

bool TSkinRenderSimpleCanvas::GetPressed() const {
    auto* b = dynamic_cast<TSkinCustomButtonWE*>(FOwnerObject);
    return b && !b->Up();
}

bool TSkinRenderSimpleCanvas::GetFocused() const {
    auto* w = dynamic_cast<TSkinGraphicControlWE*>(FOwnerObject);
    return w && w->GetFocused();
}

bool TSkinRenderSimpleCanvas::GetDisabled() const {
    return FControl && !FControl->Enabled();
}

void TSkinRenderSimpleCanvas::WireCaption(TTextDab& Dab) {
    Dab.OnGetCaption = [this] { return GetCaption(); };
    Dab.OnGetPressed = [this] { return GetPressed(); };
    Dab.OnGetDisabled = [this] { return GetDisabled(); };
}

void TSkinRenderSimpleCanvas::WireStates(TXPElementDab& Dab) {
    Dab.OnGetPressed = [this] { return GetPressed(); };
    Dab.OnGetFocused = [this] { return GetFocused(); };
    Dab.OnGetHot = [this] { return GetHot() && !GetDisabled(); };
    Dab.OnGetDisabled = [this] { return GetDisabled(); };
}

TSkinGlyphButton* TSkinRenderSimpleCanvas::GlyphButton() const {
    return dynamic_cast<TSkinGlyphButton*>(FOwnerObject);
}

std::unique_ptr<TSkinBasicDab> TSkinRenderSimpleCanvas::CreatePictureDab() {
    TSkinProperty* p = FElementsHelper ? FElementsHelper->FindProperty(QStringLiteral("Image")) : nullptr;
    if (p && p->InheritsFrom(&TSkinBitmapProperty::ClassInfo)) {
        auto d = CreateDab<TImageDab>();
        d->OnGetPressed = [this] { return GetPressed(); };
        return d;
    }
    if (p && p->InheritsFrom(&TSkinGPBitmapProperty::ClassInfo)) {
        auto d = CreateDab<TGPImageDab>();
        d->OnGetPressed = [this] { return GetPressed(); };
        return d;
    }
    return nullptr;
}

// ---- TBaseRender

TBaseRender::TBaseRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper) {
    auto pressed = [this] { return GetPressed(); };
    FBevel = CreateDab<TBevelDab>();
    FBevel->OnGetPressed = pressed;
    FText = CreateDab<TTextDab>();
    WireCaption(*FText);
    FImage = CreateDab<TImageDab>();
    FImage->OnGetPressed = pressed;
    FColor = CreateDab<TColorDab>();
    FFocus = CreateDab<TFocusDab>();
    FFocus->OnGetFocused = [this] { return GetFocused(); };
}

void TBaseRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    UpdateAll(FBevel, FText, FImage, FColor, FFocus);
}

void TBaseRender::Draw() {
    if (!FControl)
        return;
    DrawAll(FColor, FBevel, FImage, FText, FFocus);
}

// ---- TClassicUserButtonRender

TClassicUserButtonRender::TClassicUserButtonRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TBaseRender(AObject, AElementsHelper) {
    if (!GlyphButton())
        FValid = false;
}

void TClassicUserButtonRender::AssignSkinDataValues() {
    TBaseRender::AssignSkinDataValues();
    TSkinProperty* p =
        FElementsHelper ? FElementsHelper->FindProperty(QStringLiteral("UserPictureRect")) : nullptr;
    if (p && p->InheritsFrom(&TSkinRectProperty::ClassInfo)) {
        const TSkinRect r = p->GetAsRect();
        FUserPictureRect = TRect(r.Left, r.Top, r.Right, r.Bottom);
    }
}

void TClassicUserButtonRender::Draw() {
    if (!FControl)
        return;
    DrawAll(FColor, FBevel, FImage);
    TSkinGlyphButton* b = GlyphButton();
    const QImage* pic = b ? b->Picture() : nullptr;
    if (pic && !pic->isNull() && FCanvas) {
        const int32_t scale = GetScaleValue();
        const double f = scale > 0 && FDefScale > 0 ? static_cast<double>(scale) / FDefScale : 1.0;
        const TRect r = ScaleRect(FUserPictureRect, f);
        if (!r.IsEmpty())
            FCanvas->DrawImage(r, *pic);
    }
    DrawAll(FText, FFocus);
}

// ---- TGradientRender

TGradientRender::TGradientRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper), FGradient(CreateDab<TGradientDab>()) {}

void TGradientRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    FGradient->Update();
}

void TGradientRender::Draw() {
    if (FControl)
        FGradient->Draw();
}

// ---- TXPRender

TXPRender::TXPRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper) {
    auto pressed = [this] { return GetPressed(); };
    FBevel = CreateDab<TBevelDab>();
    FBevel->OnGetPressed = pressed;
    FText = CreateDab<TTextDab>();
    WireCaption(*FText);
    FPicture = CreatePictureDab();
    FColor = CreateDab<TColorDab>();
    FFocus = CreateDab<TFocusDab>();
    FFocus->OnGetFocused = [this] { return GetFocused(); };
    FElement = CreateDab<TXPElementDab>();
    WireStates(*FElement);
}

void TXPRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    TSkinProperty* p =
        FElementsHelper ? FElementsHelper->FindProperty(QStringLiteral("DrawParent")) : nullptr;
    FDrawParent = p && p->InheritsFrom(&TSkinBooleanProperty::ClassInfo) ? p->GetAsBoolean() : true;
    UpdateAll(FBevel, FText, FPicture, FColor, FFocus, FElement);
}

void TXPRender::PaintParentBackground() {
    if (FCanvas && dynamic_cast<TWinControl*>(FControl) && ThemeServices().VisualStylesActive())
        DrawParentBackground(FControl, *FCanvas);
}

void TXPRender::Draw() {
    if (!FControl)
        return;
    if (ThemeServices().VisualStylesActive()) {
        if (FDrawParent)
            PaintParentBackground();
        DrawAll(FElement, FPicture, FText);
    } else
        DrawAll(FColor, FBevel, FPicture, FText, FFocus);
}

TXPUserButtonRender::TXPUserButtonRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TXPRender(AObject, AElementsHelper) {
    if (!GlyphButton())
        FValid = false;
    FUserFrame = CreateDab<TXPElementDab>();
    FUserFrame->ElementPrefix = QStringLiteral("ElementUserFrame");
    FUserFrame->ThemeShiftName = QStringLiteral("ThemeShiftUserFrame");
    FUserFrame->ForceSizeAsWidthName = QStringLiteral("UserFrame_ForceSizeAsWidth");
    WireStates(*FUserFrame);
    FGlyph = CreateDab<TGlyphDab>();
    FGlyph->DrawImageName = QStringLiteral("DrawGlyph");
    FGlyph->ImageMarginsName = QStringLiteral("GlyphMargins");
    FGlyph->OnGetPressed = [this] { return GetPressed(); };
    FGlyph->OnGetImage = [this]() -> const QImage* {
        TSkinGlyphButton* b = GlyphButton();
        return b ? b->Picture() : nullptr;
    };
}

void TXPUserButtonRender::AssignSkinDataValues() {
    TXPRender::AssignSkinDataValues();
    UpdateAll(FUserFrame, FGlyph);
}

void TXPUserButtonRender::Draw() {
    if (!FControl)
        return;
    if (ThemeServices().VisualStylesActive()) {
        if (FDrawParent)
            PaintParentBackground();
        DrawAll(FElement, FPicture, FUserFrame, FGlyph, FText);
    } else
        DrawAll(FColor, FBevel, FPicture, FGlyph, FText, FFocus);
}

// ---- TPowerButtonsClassicRender

TPowerButtonsClassicRender::TPowerButtonsClassicRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper) {
    FText = CreateDab<TTextDab>();
    WireCaption(*FText);
    FDescription = CreateDab<TTextDab>();
    WireCaption(*FDescription);
    FDescription->OnGetCaption = [this] { return GetDescriptionText(); };
    FDescription->FontPrefix = QStringLiteral("DescFont");
    FDescription->TextRectName = QStringLiteral("DescriptionRect");
    FPicture = CreatePictureDab();
    FColor = CreateDab<TColorDab>();
    FColorSelected = CreateDab<TColorDab>();
    FColorSelected->ColorName = QStringLiteral("ColorSelected");
    FFocus = CreateDab<TFocusDab>();
    FFocus->OnGetFocused = [this] { return GetFocused(); };
}

void TPowerButtonsClassicRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    UpdateAll(FText, FPicture, FColor, FColorSelected, FFocus, FDescription);
    auto color = [&](const char* name, TColor& value) {
        TSkinProperty* p = FElementsHelper ? FElementsHelper->FindProperty(QLatin1String(name)) : nullptr;
        if (p && p->InheritsFrom(&TSkinColorProperty::ClassInfo))
            value = p->GetAsColor();
    };
    color("FontColor", FFontColor);
    color("FontColorSelected", FFontColorSelected);
}

void TPowerButtonsClassicRender::Draw() {
    if (!FControl)
        return;
    const bool focused = GetFocused();
    const TColor font = focused ? FFontColorSelected : FFontColor;
    FText->SetFontColor(font);
    FDescription->SetFontColor(font);
    (focused ? FColorSelected : FColor)->Draw();
    DrawAll(FPicture, FText, FDescription, FFocus);
}

// ---- TGlyphOnlyButtonRender

TGlyphOnlyButtonRender::TGlyphOnlyButtonRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper) {
    if (!GlyphButton())
        FValid = false;
    FNormal = CreateDab<TGlyphDab>();
    FHot = CreateDab<TGlyphDab>();
    for (TGlyphDab* d : {FNormal.get(), FHot.get()}) {
        d->DrawImageName = QStringLiteral("DrawGlyph");
        d->ImageMarginsName = QStringLiteral("GlyphMargins");
        d->OnGetPressed = [this] { return GetPressed(); };
    }
    FNormal->OnGetImage = [this]() -> const QImage* {
        return GlyphButton() ? GlyphButton()->Picture() : nullptr;
    };
    FHot->OnGetImage = [this]() -> const QImage* {
        return GlyphButton() ? GlyphButton()->HotPicture() : nullptr;
    };
}

void TGlyphOnlyButtonRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    UpdateAll(FNormal, FHot);
}

void TGlyphOnlyButtonRender::Draw() {
    if (!FControl)
        return;
    TSkinGlyphButton* b = GlyphButton();
    if (b && GetHot() && b->HotPicture())
        FHot->Draw();
    else
        FNormal->Draw();
}

// ---- THorizTileRender

THorizTileRender::THorizTileRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper) {
    FTile = CreateDab<TGPHorizTileImageDab>();
    FTile->ImageName = QStringLiteral("TileImage");
    FTile->ImageMarginsName = QStringLiteral("TileImageMargins");
    FFixed = CreateDab<TGPImageDab>();
    FFixed->ImageName = QStringLiteral("FixedImage");
    FFixed->ImageMarginsName = QStringLiteral("FixedImageMargins");
    FFixed->ImageRectName = QStringLiteral("FixedImageRect");
}

void THorizTileRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    UpdateAll(FTile, FFixed);
}

void THorizTileRender::Draw() {
    if (FControl)
        DrawAll(FTile, FFixed);
}

// ---- registration

int RegisterBasicRenders() {
    TSkinRenderPool* pool = SkinRenderPool();
    if (!pool)
        return 0;
    int added = 0;
    auto add = [&](const char* name, TSkinRenderClass cls) {
        if (pool->RegisterRender(QLatin1String(name), std::move(cls)))
            ++added;
    };
    add("ClassicRender", RenderClassOf<TClassicRender>());
    add("GradientRender", RenderClassOf<TGradientRender>());
    add("ImageRender", RenderClassOf<TImageRender>());
    add("GPImageRender", RenderClassOf<TGPImageRender>());
    add("XPRender", RenderClassOf<TXPRender>());
    add("XPUserButtonRender", RenderClassOf<TXPUserButtonRender>());
    add("ClassicUserButtonRender", RenderClassOf<TClassicUserButtonRender>());
    add("ClassicPowerButtonRender", RenderClassOf<TPowerButtonsClassicRender>());
    add("GlyphOnlyButtonRender", RenderClassOf<TGlyphOnlyButtonRender>());
    add("HorizTileRender", RenderClassOf<THorizTileRender>());
    return added;
}
