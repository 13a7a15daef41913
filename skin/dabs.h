#pragma once
// Dabs: the drawing layers of a skinned control. A render creates its dabs on the control's canvas
// with the control's element chain, wires their callbacks, has each read its skin properties once
// (Update) and calls their Draw in its own order on every paint. A dab knows nothing of the
// control: the rectangle, the scale value, the mirror flags and the states reach it through
// callbacks; an unset callback counts as false, 0, an empty text or the empty rectangle.
// Every property is read under a name held in a public field, so that a render may rename it
// after creating the dab and before the first Update.
#include "common/proptree/skin_properties.h"
#include "skin/skin_drawing.h"
#include "skin/skin_render.h"
#include "ui/graphics.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

// A skin rectangle as a drawing rectangle.
inline TRect SkinRectToRect(const TSkinRect& r) {
    return TRect(r.Left, r.Top, r.Right, r.Bottom);
}

// Update or draw each of a render's dabs that exists, in the order given.
template <class... D> void UpdateAll(D&... dabs) {
    ((dabs ? dabs->Update() : void()), ...);
}
template <class... D> void DrawAll(D&... dabs) {
    ((dabs ? dabs->Draw() : void()), ...);
}

class TDab {
public:
    TDab(TCanvas* ACanvas, TSkinElementsHelper* AElements) : FCanvas(ACanvas), FElements(AElements) {}
    virtual ~TDab() = default;
    TDab(const TDab&) = delete;
    TDab& operator=(const TDab&) = delete;

    virtual void AssignSkinData() {}
    virtual void Update() { AssignSkinData(); }
    virtual void Draw() {}

    TCanvas* Canvas() const { return FCanvas; }
    TSkinElementsHelper* Elements() const { return FElements; }

protected:
    TCanvas* FCanvas;
    TSkinElementsHelper* FElements;
};

// A dab class: its virtual constructor.
using TDabClass = std::function<std::unique_ptr<TDab>(TCanvas*, TSkinElementsHelper*)>;
template <class T> TDabClass DabClassOf() {
    return
        [](TCanvas* c, TSkinElementsHelper* e) -> std::unique_ptr<TDab> { return std::make_unique<T>(c, e); };
}

using TGetRectEvent = std::function<TRect()>;
using TGetIntEvent = std::function<int32_t()>;
using TGetMirrorEvent = std::function<uint8_t()>;
using TGetBoolEvent = std::function<bool()>;
using TGetTextEvent = std::function<QString()>;

// A scaled, mirrored dab: the scale factor is ScaleValue / DefScale (1.0 when either is <= 0).
class TSkinBasicDab : public TDab {
public:
    using TDab::TDab;
    void AssignSkinData() override;
    void Update() override;
    void Draw() override;
    virtual void ScaleChanged() {}
    virtual void DoDraw() {}

    void UpdateScale();
    void UpdateMirror();
    double ScaleFactor() const;

    int32_t DefScale = 0;
    int32_t ScaleValue = -1;
    uint8_t MirrorFlags = 0;
    TGetRectEvent OnGetRect;
    TGetIntEvent OnGetScale;
    TGetMirrorEvent OnGetMirror;

protected:
    TRect GetRect() const { return OnGetRect ? OnGetRect() : TRect(); }
    uint8_t GetMirror() const { return OnGetMirror ? OnGetMirror() : 0; }
    static bool Ask(const TGetBoolEvent& e) { return e ? e() : false; }
    // The property Name along the chain when it has the type T, else nullptr.
    template <class T> T* Read(const QString& Name) const;
};

// The caption text.
class TTextDab : public TSkinBasicDab {
public:
    TTextDab(TCanvas* ACanvas, TSkinElementsHelper* AElements);
    void AssignSkinData() override;
    void ScaleChanged() override;
    void DoDraw() override;
    bool TextFits(const QString& Text);
    void SetFontColor(TColor Color) { FFont.SetColor(Color); }
    const TFont& Font() const { return FFont; }
    bool TextOn() const { return FTextOn; }

    QString DrawTextName = QStringLiteral("DrawText");
    QString WrapTextName = QStringLiteral("WrapText");
    QString MoveOnClicksName = QStringLiteral("MoveOnClicks");
    QString TextRectName = QStringLiteral("TextRect");
    QString TextHorizontalName = QStringLiteral("TextHorizontal");
    QString TextVerticalName = QStringLiteral("TextVertical");
    QString FontPrefix = QStringLiteral("Font");
    QString FontNameOverride, FontSizeOverride, FontColorOverride, FontStyleOverride;
    TGetBoolEvent OnGetPressed;
    TGetTextEvent OnGetCaption;
    // While this reports true the caption is drawn in DisabledColor (the system's grey text)
    // instead of the font's colour.
    TGetBoolEvent OnGetDisabled;
    TColor DisabledColor = clGrayText;

private:
    TFont FFont;
    int FBaseFontSize = 0;
    bool FTextOn = false;
    bool FWrapText = false;
    bool FMoveOnClicks = true;
    TRect FTextRect;
    int FHorz = haLeft;
    int FVert = vaCenter;
};

// A two-ring 3D bevel around the rectangle moved by the "BevelRect" offsets.
class TBevelDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    void AssignSkinData() override;
    void DoDraw() override;

    QString BevelRectName = QStringLiteral("BevelRect");
    QString BevelWindowName = QStringLiteral("BevelWindow");
    QString BevelLoweredName = QStringLiteral("BevelLowered");
    TGetBoolEvent OnGetPressed;

private:
    bool FOn = false;
    TRect FOffsets;
    bool FWindow = false;
    bool FLowered = false;
};

// A solid fill.
class TColorDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    void AssignSkinData() override;
    void DoDraw() override;
    TColor Color() const { return FColor; }

    QString ColorName = QStringLiteral("Color");

private:
    TColor FColor = clNone;
    bool FOn = false;
};

// The dotted focus frame (drawn inverting: a second draw removes it) while the control is focused.
class TFocusDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    void AssignSkinData() override;
    void DoDraw() override;

    QString InflateFocusName = QStringLiteral("InflateFocus");
    TGetBoolEvent OnGetFocused;

private:
    bool FOn = false;
    QSize FInflate;
};

// A horizontal two-colour gradient from "Color" to "GradientColor" (exchanged under a left-right
// mirror).
class TGradientDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    void AssignSkinData() override;
    void ScaleChanged() override;
    void Draw() override;
    void DoDraw() override;
    void BuildGradient();
    // The 256 entries as blue, green, red, 0.
    const std::array<uint32_t, 256>& Table() const { return FTable; }

    QString ColorName = QStringLiteral("Color");

private:
    bool FOn = false;
    TColor FColorA = clNone, FColorB = clNone;
    std::array<uint32_t, 256> FTable{};
    std::unique_ptr<TBitmap> FBitmap;
};

// A themed part chosen by the control's state: pressed, then hot, focused, disabled, else normal.
class TXPElementDab : public TSkinBasicDab {
public:
    using TSkinBasicDab::TSkinBasicDab;
    enum TState { stNormal, stHot, stPressed, stFocused, stDisabled };
    void AssignSkinData() override;
    void DoDraw() override;
    QString StateName(TState State) const { return FNames[State]; }
    // The details that draw in the control's current state (none when the dab is off).
    const TThemedDetails* CurrentDetails() const;

    QString ElementPrefix = QStringLiteral("Element");
    QString ThemeShiftName = QStringLiteral("ThemeShift");
    QString ForceSizeAsWidthName = QStringLiteral("ForceSizeAsWidth");
    TGetBoolEvent OnGetFocused, OnGetPressed, OnGetHot, OnGetDisabled;

private:
    std::array<QString, 5> FNames;
    std::array<TThemedDetails, 5> FDetails;
    bool FShiftOn = false;
    TRect FThemeShift;
    bool FForceSizeAsWidth = false;
};

template <class T> T* TSkinBasicDab::Read(const QString& Name) const {
    if (!FElements || Name.isEmpty())
        return nullptr;
    TSkinProperty* p = FElements->FindProperty(Name);
    return p && p->InheritsFrom(&T::ClassInfo) ? static_cast<T*>(p) : nullptr;
}
