#include "skin/dabs.h"

#include "common/proptree/skin_properties.h"
#include "skin/skin_controls.h"

namespace {

constexpr TColor clWindowFrame = clSystemColor | COLOR_WINDOWFRAME;

} // namespace

// ---- TSkinBasicDab

void TSkinBasicDab::AssignSkinData() {
    if (FElements)
        DefScale = FElements->GetDefScale(DefScale);
}

void TSkinBasicDab::Update() {
    AssignSkinData();
    UpdateScale();
}

void TSkinBasicDab::Draw() {
    UpdateScale();
    DoDraw();
}

void TSkinBasicDab::UpdateScale() {
    const int32_t v = OnGetScale ? OnGetScale() : 0;
    if (v != ScaleValue) {
        ScaleValue = v;
        ScaleChanged();
    }
}

void TSkinBasicDab::UpdateMirror() {
    const uint8_t m = GetMirror();
    if (m != MirrorFlags) {
        MirrorFlags = m;
        ScaleChanged();
    }
}

double TSkinBasicDab::ScaleFactor() const {
    if (ScaleValue <= 0 || DefScale <= 0)
        return 1.0;
    return static_cast<double>(ScaleValue) / DefScale;
}

// ---- TTextDab

TTextDab::TTextDab(TCanvas* ACanvas, TSkinElementsHelper* AElements) : TSkinBasicDab(ACanvas, AElements) {
    if (ACanvas)
        FFont.Assign(ACanvas->Font());
    FBaseFontSize = FFont.Size();
}

void TTextDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    FTextOn = false;
    auto* on = Read<TSkinBooleanProperty>(DrawTextName);
    if (!on || !on->GetAsBoolean())
        return;
    FTextOn = true;
    if (auto* p = Read<TSkinBooleanProperty>(WrapTextName))
        FWrapText = p->GetAsBoolean();
    else
        FWrapText = false;
    if (auto* p = Read<TSkinBooleanProperty>(MoveOnClicksName))
        FMoveOnClicks = p->GetAsBoolean();
    else
        FMoveOnClicks = true;
    if (auto* p = Read<TSkinRectProperty>(TextRectName))
        FTextRect = SkinRectToRect(p->GetAsRect());
    FHorz = FElements->GetHorzAlignment(TextHorizontalName, haLeft);
    FVert = FElements->GetVertAlignment(TextVerticalName, vaCenter);
    ReadSkinFont(FontPrefix, FElements, &FFont);
    if (auto* p = Read<TSkinWideStringProperty>(FontNameOverride))
        FFont.SetName(p->GetAsWideString());
    if (auto* p = Read<TSkinIntegerProperty>(FontSizeOverride))
        FFont.SetSize(p->GetAsInteger());
    if (auto* p = Read<TSkinColorProperty>(FontColorOverride))
        FFont.SetColor(p->GetAsColor());
    if (auto* p = Read<TSkinSetProperty>(FontStyleOverride)) {
        const QStringList set = p->GetAsSet();
        TFontStyles s = 0;
        if (set.contains(QStringLiteral("Bold"), Qt::CaseInsensitive))
            s |= fsBold;
        if (set.contains(QStringLiteral("Italic"), Qt::CaseInsensitive))
            s |= fsItalic;
        if (set.contains(QStringLiteral("Underline"), Qt::CaseInsensitive))
            s |= fsUnderline;
        if (set.contains(QStringLiteral("StrikeOut"), Qt::CaseInsensitive))
            s |= fsStrikeOut;
        FFont.SetStyle(s);
    }
    FBaseFontSize = FFont.Size();
}

void TTextDab::ScaleChanged() {
    if (FTextOn)
        FFont.SetSize(ScaleFontSize(FBaseFontSize, ScaleFactor()));
}

bool TTextDab::TextFits(const QString& Text) {
    if (!FCanvas)
        return false;
    const TRect r = GetRect();
    const TRect m = ScaleRect(FTextRect, ScaleFactor());
    TFont saved;
    saved.Assign(FCanvas->Font());
    FCanvas->Font().Assign(FFont);
    int width;
    if (auto* u = dynamic_cast<TUnicodeControlCanvas*>(FCanvas))
        width = u->UnicodeTextWidth(Text);
    else
        width = FCanvas->TextWidth(Text);
    FCanvas->Font().Assign(saved);
    return width <= r.Width() - m.Left - m.Right;
}

void TTextDab::DoDraw() {
    if (!FTextOn || !FCanvas)
        return;
    const QString text = OnGetCaption ? OnGetCaption() : QString();
    TRect r = GetRect();
    const uint8_t mirror = GetMirror();
    const bool pressed = Ask(OnGetPressed);
    const TBrushStyle savedStyle = FCanvas->Brush().Style;
    FCanvas->Brush().Style = bsClear;
    if (pressed && FMoveOnClicks)
        r = TRect(r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1);
    FCanvas->Font().Assign(FFont);
    if (Ask(OnGetDisabled))
        FCanvas->Font().SetColor(DisabledColor);
    const TRect m = MirrorMargins(ScaleRect(FTextRect, ScaleFactor()), mirror);
    const TRect tr(r.Left + m.Left, r.Top + m.Top, r.Right - m.Right, r.Bottom - m.Bottom);
    DrawWideTextAligned(FCanvas, text, tr, MirrorHorzAlignment(static_cast<uint8_t>(FHorz), mirror),
                        MirrorVertAlignment(static_cast<uint8_t>(FVert), mirror), FWrapText);
    FCanvas->Brush().Style = savedStyle;
}

// ---- TBevelDab

void TBevelDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    FOn = false;
    FOffsets = TRect();
    auto* r = Read<TSkinRectProperty>(BevelRectName);
    if (!r)
        return;
    FOffsets = SkinRectToRect(r->GetAsRect());
    FOn = true;
    if (auto* p = Read<TSkinBooleanProperty>(BevelWindowName))
        FWindow = p->GetAsBoolean();
    auto* l = Read<TSkinBooleanProperty>(BevelLoweredName);
    FLowered = l ? l->GetAsBoolean() : false;
}

void TBevelDab::DoDraw() {
    if (!FOn || !FCanvas)
        return;
    TRect r = GetRect();
    const uint8_t mirror = GetMirror();
    const bool pressed = Ask(OnGetPressed);
    TRect o = MirrorMargins(FOffsets, mirror);
    if (o.Top != FOffsets.Top || o.Bottom != FOffsets.Bottom) {
        o.Top = -o.Top;
        o.Bottom = -o.Bottom;
    }
    if (o.Left != FOffsets.Left || o.Right != FOffsets.Right) {
        o.Left = -o.Left;
        o.Right = -o.Right;
    }
    r = TRect(r.Left + o.Left, r.Top + o.Top, r.Right + o.Right, r.Bottom + o.Bottom);
    DrawSkinBevel(FCanvas, r, pressed || FLowered ? 1 : 2, 1, FWindow);
}

// ---- TColorDab

void TColorDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    auto* p = Read<TSkinColorProperty>(ColorName);
    FOn = p != nullptr;
    FColor = p ? p->GetAsColor() : clNone;
}

void TColorDab::DoDraw() {
    if (!FOn || !FCanvas)
        return;
    FCanvas->Brush().Style = bsSolid;
    FCanvas->Brush().Color = FColor;
    FCanvas->FillRect(GetRect());
}

// ---- TFocusDab

void TFocusDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    auto* p = Read<TSkinSizeProperty>(InflateFocusName);
    FOn = p != nullptr;
    FInflate = p ? p->GetAsSize() : QSize();
}

void TFocusDab::DoDraw() {
    if (!FOn || !FCanvas || !Ask(OnGetFocused))
        return;
    TRect r = GetRect();
    r = TRect(r.Left + FInflate.width(), r.Top + FInflate.height(), r.Right - FInflate.width(),
              r.Bottom - FInflate.height());
    FCanvas->Pen().Color = clWindowFrame;
    FCanvas->Brush().Color = clBtnFace;
    FCanvas->Font().SetColor(clWindowText);
    FCanvas->DrawFocusRect(r);
}

// ---- TGradientDab

void TGradientDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    auto* a = Read<TSkinColorProperty>(ColorName);
    FOn = a != nullptr;
    FColorA = a ? a->GetAsColor() : clNone;
    auto* b = Read<TSkinColorProperty>(QStringLiteral("GradientColor"));
    FColorB = b ? b->GetAsColor() : FColorA;
}

void TGradientDab::ScaleChanged() {
    MirrorFlags = GetMirror();
    ScaleValue = OnGetScale ? OnGetScale() : 0;
    BuildGradient();
}

void TGradientDab::BuildGradient() {
    FBitmap.reset();
    if (!FOn)
        return;
    TColor a = ColorToRGB(FColorA), b = ColorToRGB(FColorB);
    if (MirrorFlags & 1)
        std::swap(a, b);
    auto channel = [](TColor c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    FBitmap = std::make_unique<TBitmap>(256, 1, pf32bit);
    uint8_t* row = FBitmap->ScanLine(0);
    for (int i = 0; i < 256; ++i) {
        // TColor holds red in the low byte; the table holds blue, green, red, 0.
        const int r = channel(a, 0) + (channel(b, 0) - channel(a, 0)) * i / 255;
        const int g = channel(a, 8) + (channel(b, 8) - channel(a, 8)) * i / 255;
        const int bl = channel(a, 16) + (channel(b, 16) - channel(a, 16)) * i / 255;
        FTable[i] =
            static_cast<uint32_t>(bl) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16;
        row[i * 4 + 0] = static_cast<uint8_t>(bl);
        row[i * 4 + 1] = static_cast<uint8_t>(g);
        row[i * 4 + 2] = static_cast<uint8_t>(r);
        row[i * 4 + 3] = 0;
    }
}

void TGradientDab::Draw() {
    UpdateMirror();
    TSkinBasicDab::Draw();
}

void TGradientDab::DoDraw() {
    if (!FOn || !FCanvas || !FBitmap)
        return;
    FCanvas->StretchDraw(GetRect(), *FBitmap);
}

// ---- TXPElementDab

void TXPElementDab::AssignSkinData() {
    TSkinBasicDab::AssignSkinData();
    static const char* const suffixes[] = {"Normal", "Hot", "Pressed", "Focused", "Disabled"};
    for (int i = 0; i < 5; ++i)
        FNames[i] =
            FElements ? FElements->GetStringValue(ElementPrefix + QLatin1String(suffixes[i]), QString(), true)
                      : QString();
    if (!FNames[stNormal].isEmpty() && !ThemedElementFromName(FNames[stNormal], FDetails[stNormal]))
        FNames[stNormal].clear();
    for (int i = stHot; i <= stDisabled; ++i) {
        if (FNames[i].isEmpty())
            FDetails[i] = FDetails[stNormal];
        else if (!ThemedElementFromName(FNames[i], FDetails[i])) {
            // A name that does not resolve draws the normal part.
            FNames[i].clear();
            FDetails[i] = FDetails[stNormal];
        }
    }
    auto* shift = Read<TSkinRectProperty>(ThemeShiftName);
    FShiftOn = shift != nullptr;
    FThemeShift = shift ? SkinRectToRect(shift->GetAsRect()) : TRect();
    auto* force = Read<TSkinBooleanProperty>(ForceSizeAsWidthName);
    FForceSizeAsWidth = force ? force->GetAsBoolean() : false;
}

const TThemedDetails* TXPElementDab::CurrentDetails() const {
    if (FNames[stNormal].isEmpty())
        return nullptr;
    if (Ask(OnGetPressed))
        return &FDetails[stPressed];
    if (Ask(OnGetHot))
        return &FDetails[stHot];
    if (Ask(OnGetFocused))
        return &FDetails[stFocused];
    if (Ask(OnGetDisabled))
        return &FDetails[stDisabled];
    return &FDetails[stNormal];
}

void TXPElementDab::DoDraw() {
    const TThemedDetails* details = CurrentDetails();
    if (!details || !FCanvas || !FCanvas->HandleAllocated())
        return;
    const TRect r = GetRect();
    if (r.IsEmpty())
        return;
    const uint8_t mirror = GetMirror();
    const double factor = ScaleFactor();
    TRect part;
    if (FForceSizeAsWidth)
        part = ScaleRect(FThemeShift, factor);
    else {
        part = TRect(0, 0, r.Width(), r.Height());
        if (FShiftOn) {
            const TRect s = ScaleRect(FThemeShift, factor);
            part = TRect(part.Left + s.Left, part.Top + s.Top, part.Right - s.Right, part.Bottom - s.Bottom);
        }
    }
    TBitmap work(r.Width(), r.Height(), pf32bit);
    work.Canvas().CopyRect(TRect(0, 0, r.Width(), r.Height()), *FCanvas, r);
    if (mirror) {
        if (mirror & 1)
            FlipBitmapHorizontal(&work);
        if (mirror & 2)
            FlipBitmapVertical(&work);
    }
    DrawThemedElement(work.Canvas(), *details, part);
    if (mirror) {
        if (mirror & 1)
            FlipBitmapHorizontal(&work);
        if (mirror & 2)
            FlipBitmapVertical(&work);
    }
    work.Canvas().EndPaint();
    FCanvas->Draw(r.Left, r.Top, work);
}
