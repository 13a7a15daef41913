#pragma once
// Skinned forms: a form with a skin storage and an element name whose element sets the form's
// colour, alpha blending and colour key, and which hands its storage to the skinned controls
// placed directly on it; a form built without a form resource; and the glass form, a window kept
// directly behind an owner control's window (one painted variant draws a nine-part picture with a
// border and round corners around the owner).
//
// What the window system does with the looks: alpha blending needs a compositing manager (on X11
// without one, and on the offscreen platform, the value is kept and the form is drawn opaque);
// the colour key and the round corners are window shapes and work on X11 without a compositor;
// stacking behind the owner uses the X server directly and does nothing on other platforms.
#include "skin/skin_controls.h"
#include "skin/skin_render.h"
#include "ui/forms.h"

#include <QSize>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// The program's hand cursor (the old class library kept it as screen cursor number 1).
constexpr TCursor crHand = crHandPoint;

class TSkinForm : public TForm {
public:
    explicit TSkinForm(TWinControl* AParent = nullptr);
    ~TSkinForm() override;

    TSkinStorage* SkinStorage() const { return FSkinStorage; }
    void SetSkinStorage(TSkinStorage* Storage);
    QString SkinElement() const { return FSkinElement; }
    void SetSkinElement(const QString& Name);
    TSkinElementsHelper* ElementsHelper() const { return FElementsHelper.get(); }
    TColor TransparentColorValue() const { return FTransparentColorValue; }

    // Builds the chain for the element, reads the form's looks (SkinAssigned) when the element
    // exists, hands the storage to the skinned controls placed directly on the form (also when the
    // element is missing or the storage is none) and then raises OnSkinAssign (only when the
    // element was found). A failure is logged under "TSkinForm.AssignSkin" and goes no further.
    virtual void AssignSkin();
    // Reads "Transparent", "TransparentValue", "Color", "TransparentColor" (Boolean only) and
    // "TransparentColorValue" (colour only), each with the current value as default.
    virtual void SkinAssigned();

    std::function<void(TObject*)> OnSkinAssign;

private:
    TSkinStorage* FSkinStorage = nullptr;
    QString FSkinElement;
    std::unique_ptr<TSkinElementsHelper> FElementsHelper;
    TColor FTransparentColorValue = clFuchsia;
};

// A frameless skinned form made in code (no form resource): caption "ManualBuildForm", colour
// clBtnFace, font "MS Sans Serif" 8 points (height -11) in clWindowText, 96 pixels per inch.
class TSkinManualBuildForm : public TSkinForm {
public:
    explicit TSkinManualBuildForm(TWinControl* AParent = nullptr);
};

// Raised when a glass form is given an owner without a window.
class ESkinGlassForm : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A window beside an owner control (a windowed one), placed directly behind the owner's window
// and never activated: activation and mouse presses go to the owner's window.
class TSkinGlassForm : public TSkinManualBuildForm {
public:
    explicit TSkinGlassForm(TControl* Owner);
    // The owner's window; null once the owner has been freed (the glass may outlive it).
    TWinControl* Owner() const { return FOwnerAlive.expired() ? nullptr : FOwner; }

    virtual void SetOwnerBounds(int ALeft, int ATop, int AWidth, int AHeight);
    virtual void ShowGlass();
    virtual void HideGlass();
    void WndProc(TMessage& msg) override;

protected:
    void ActivateOwner();

private:
    TWinControl* FOwner;
    std::weak_ptr<bool> FOwnerAlive;
};

// The glass with a picture: "DrawBitmap" drawn in nine parts ("DrawMargins") over the whole
// window, which is larger than the owner by "DrawBorder" on each side and has round corners of
// "Rounding" pixels (a window shape, rebuilt only when the size changes).
class TSkinGlassFormClassic : public TSkinGlassForm {
public:
    explicit TSkinGlassFormClassic(TControl* Owner);
    ~TSkinGlassFormClassic() override;

    void SkinAssigned() override;
    void SetOwnerBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void WndProc(TMessage& msg) override;

    const TBitmap* DrawBitmap() const { return FDrawBitmap.get(); }
    TRect DrawBorder() const { return FDrawBorder; }
    TRect DrawMargins() const { return FDrawMargins; }
    int32_t Rounding() const { return FRounding; }
    QSize LastSize() const { return FLastSize; }

protected:
    void Paint() override;

private:
    std::unique_ptr<TBitmap> FDrawBitmap;
    TRect FDrawBorder;
    TRect FDrawMargins;
    int32_t FRounding = 0;
    QSize FLastSize{0, 0};
};

// Glass form classes by name. "GlassFormClassic" is registered at start-up; no lookup is offered.
using TSkinGlassFormClass = std::function<std::unique_ptr<TSkinGlassForm>(TControl* Owner)>;
class TSkinGlassFormPool {
public:
    struct TRecord {
        uint32_t NameHash;
        QString Name;
        TSkinGlassFormClass FormClass;
    };
    void RegisterGlassForm(const QString& Name, TSkinGlassFormClass FormClass);
    void Clear() { FRecords.clear(); }
    int Count() const { return int(FRecords.size()); }
    const TRecord& Record(int Index) const { return FRecords[size_t(Index)]; }

private:
    std::vector<TRecord> FRecords;
};

// Part of the program's start-up and shutdown: the glass form pool.
void InitializeSkinForms();
void FinalizeSkinForms();
TSkinGlassFormPool* SkinGlassFormPool();
