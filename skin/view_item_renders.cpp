#include "skin/view_item_renders.h"

#include "common/base/logger.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "skin/skin_drawing.h"
#include "skin/view_renders.h"

#include <QFile>
#include <algorithm>
#include <exception>

namespace {

// This unit's copy of the program's own small icon, for items of pages without one.
const QByteArray& ItemDefaultIcon() {
    static const QByteArray icon = [] {
        QFile f(ProgramFolder() + QStringLiteral("quarn.ico"));
        return f.open(QIODevice::ReadOnly) ? f.read(1 << 20) : QByteArray();
    }();
    return icon;
}

TRect ReadRect(TSkinElementsHelper* e, const char* name) {
    TSkinProperty* p = e ? e->FindProperty(QLatin1String(name)) : nullptr;
    if (!p || !p->InheritsFrom(&TSkinRectProperty::ClassInfo))
        return TRect();
    const TSkinRect r = p->GetAsRect();
    return TRect(r.Left, r.Top, r.Right, r.Bottom);
}

// The caption line and the picture region shared by both icon layouts, for alTop.
void TopLayout(const TRect& C, const TRect& IR, const TRect& TR, int h, TRect& caption, TRect& region) {
    caption = TRect(TR.Left, C.Bottom - TR.Bottom - h, C.Right - TR.Right, C.Bottom - TR.Bottom);
    region = TRect(IR.Left, IR.Top, C.Right - IR.Right, caption.Top - TR.Top - IR.Bottom);
}

// Asks for a repaint of Part (the item's coordinates) of a windowless item only.
void InvalidateItemPart(TControl* Item, const TRect& Part) {
    TWinControl* parent = Item->Parent();
    if (!parent || Part.IsEmpty() || !Item->Visible()) {
        Item->Invalidate();
        return;
    }
    parent->InvalidateRect(TRect(Item->Left() + Part.Left, Item->Top() + Part.Top, Item->Left() + Part.Right,
                                 Item->Top() + Part.Bottom));
}

} // namespace

TIconItemLayout IconLinkLayout(int Align, double Scale, TRect ImageRegionOffset, TRect TextRegionOffset,
                               int TextRegionHeight, TRect Insets, QSize Control) {
    const double s = Scale > 0 ? Scale : 1.0;
    const TRect IR = ScaleRect(ImageRegionOffset, s), TR = ScaleRect(TextRegionOffset, s);
    const int h = static_cast<int>(DelphiRound(TextRegionHeight * s));
    const TRect C(Insets.Left, Insets.Top, Control.width() - Insets.Right, Control.height() - Insets.Bottom);
    TIconItemLayout out;
    if (Align == saLeft) {
        const int bottom = C.Bottom - IR.Bottom;
        out.PictureRect = TRect(IR.Left, IR.Top, IR.Left + (bottom - IR.Top), bottom);
        const int top = (C.Top + C.Bottom - h) / 2;
        out.CaptionRect = TRect(IR.Right + TR.Left, top, C.Right - TR.Right, top + h);
    } else if (Align == saTop) {
        TRect region;
        TopLayout(C, IR, TR, h, out.CaptionRect, region);
        // The largest square centred in the region.
        if (region.Width() < region.Height()) {
            region.Top = (region.Top + region.Bottom - region.Width()) / 2;
            region.Bottom = region.Top + region.Width();
        } else {
            region.Left = (region.Left + region.Right - region.Height()) / 2;
            region.Right = region.Left + region.Height();
        }
        out.PictureRect = region;
    }
    return out;
}

TIconItemLayout IconFolderLayout(int Align, double Scale, TRect ImageRegionOffset, TRect TextRegionOffset,
                                 int TextRegionHeight, QSize Control, QSize Picture) {
    const double s = Scale > 0 ? Scale : 1.0;
    const TRect IR = ScaleRect(ImageRegionOffset, s), TR = ScaleRect(TextRegionOffset, s);
    const int h = static_cast<int>(DelphiRound(TextRegionHeight * s));
    const TRect C(0, 0, Control.width(), Control.height());
    const bool natural = Picture.width() > 0 && Picture.height() > 0;
    TIconItemLayout out;
    if (Align == saLeft) {
        const int bottom = C.Bottom - IR.Bottom;
        // The width follows the picture's proportions (rounded), counted from the left edge.
        const int width =
            natural
                ? static_cast<int>(DelphiRound(double(bottom - IR.Top) * Picture.width() / Picture.height()))
                : 0;
        out.PictureRect = TRect(IR.Left, IR.Top, IR.Left + std::max(0, width), bottom);
        const int top = (C.Top + C.Bottom - h) / 2;
        out.CaptionRect = TRect(IR.Right + TR.Left, top, C.Right - TR.Right, top + h);
    } else if (Align == saTop) {
        TRect region;
        TopLayout(C, IR, TR, h, out.CaptionRect, region);
        if (natural && region.Width() > 0 && region.Height() > 0) {
            const double k = std::min(double(region.Width()) / Picture.width(),
                                      double(region.Height()) / Picture.height());
            const int w = static_cast<int>(Picture.width() * k), hh = static_cast<int>(Picture.height() * k);
            const int left = region.Left + (region.Width() - w) / 2,
                      top = region.Top + (region.Height() - hh) / 2;
            region = TRect(left, top, left + w, top + hh);
        }
        out.PictureRect = region;
    }
    return out;
}

// ---- TBaseViewItemControlRender

TBaseViewItemControlRender::TBaseViewItemControlRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper) {
    FButton = CreateDab<TGlyphDab>();
    FButton->ImageMarginsName = QStringLiteral("OptionButtonGlyphMargins");
    FButton->OnGetRect = [this] { return FCurrentButton ? FCurrentButton->Rect : TRect(); };
    FButton->OnGetImage = [this] {
        return FCurrentButton ? FCurrentButton->GetImage(FCurrentButton->Pressed ? 1 : 0) : nullptr;
    };
    FButton->OnGetPressed = [this] { return FCurrentButton && FCurrentButton->Pressed; };
}

void TBaseViewItemControlRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    FButton->Update();
}

void TBaseViewItemControlRender::ReadLayout() {
    FImageAlign =
        FElementsHelper ? FElementsHelper->GetAlignment(QStringLiteral("ImageAlign"), saTop) : saTop;
    FImageRegionOffset = ReadRect(FElementsHelper, "ImageRegionOffset");
    FTextRegionOffset = ReadRect(FElementsHelper, "TextRegionOffset");
    TSkinProperty* p =
        FElementsHelper ? FElementsHelper->FindProperty(QStringLiteral("TextRegionHeight")) : nullptr;
    FTextRegionHeight = p && p->InheritsFrom(&TSkinIntegerProperty::ClassInfo) ? p->GetAsInteger() : 18;
}

double TBaseViewItemControlRender::ItemScale() const {
    const int32_t scale = GetScaleValue();
    return scale >= 1 && FDefScale >= 1 ? static_cast<double>(scale) / FDefScale : 1.0;
}

void TBaseViewItemControlRender::DrawButtons(const std::vector<std::unique_ptr<TChildControlInfo>>& Buttons) {
    for (const auto& b : Buttons) {
        if (!b || !b->Visible)
            continue;
        FCurrentButton = b.get();
        FButton->Draw();
    }
    FCurrentButton = nullptr;
}

void TBaseViewItemControlRender::Draw() {
    auto* item = dynamic_cast<TViewItemLook*>(FOwnerObject);
    if (!item)
        return;
    try {
        DrawButtons(item->ChildButtons);
        DrawButtons(item->OptionButtons);
    } catch (...) {
        FCurrentButton = nullptr;
    }
}

// ---- TIconLinkControlRender

TIconLinkControlRender::TIconLinkControlRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TBaseViewItemControlRender(AObject, AElementsHelper), FItem(dynamic_cast<TViewItemLook*>(AObject)) {
    if (!FItem || !(FItem->ItemKinds() & TViewItemLook::ikLink)) {
        FItem = nullptr;
        FValid = false;
    }
    FBack = CreateDab<TColorDab>();
    FBackSelected = CreateDab<TColorDab>();
    FBackSelected->ColorName = QStringLiteral("ColorSelected");
    FShadow = CreateDab<TImageDab>();
    FShadow->ImageName = QStringLiteral("ShadowImage");
    FShadow->ImageMarginsName = QStringLiteral("ShadowImageMargins");
    FPicture = CreateDab<TGlyphDab>();
    FPicture->OnGetRect = [this] { return FLayout.PictureRect; };
    FPicture->OnGetImage = [this] { return FItem ? FItem->GetThumbnail() : nullptr; };
    FBorder = CreateDab<TImageDab>();
    FBorder->ImageName = QStringLiteral("BorderImage");
    FBorder->ImageMarginsName = QStringLiteral("BorderImageMargins");
    FBorder->OnGetRect = [this] {
        const TRect o = ScaleRect(FBorderOffset, ItemScale()), p = FLayout.PictureRect;
        return TRect(p.Left - o.Left, p.Top - o.Top, p.Right + o.Right, p.Bottom + o.Bottom);
    };
    FAddress = CreateDab<TTextDab>();
    FAddress->OnGetRect = [this] { return FLayout.CaptionRect; };
    FAddress->OnGetCaption = [this] { return FItem ? FItem->GetLink() : QString(); };
    FAnimation = CreateDab<TAnimationDab>();
    FAnimation->OnGetRect = [this] { return FLayout.PictureRect; };
    FAnimation->AnimatedControl = FItem;
    FAnimation->OnRepaint = [this] {
        if (FItem)
            InvalidateItemPart(FItem, FAnimation->OnGetRect());
    };
}

TIconLinkControlRender::~TIconLinkControlRender() {
    FAnimation->OnRepaint = nullptr;
    FAnimation->SetAnimating(false);
}

void TIconLinkControlRender::AssignSkinDataValues() {
    TBaseViewItemControlRender::AssignSkinDataValues();
    UpdateAll(FBack, FBackSelected, FShadow, FPicture, FBorder, FAddress, FAnimation);
    ReadLayout();
    FShadowOffset = ReadRect(FElementsHelper, "ShadowOffset");
    FBorderOffset = ReadRect(FElementsHelper, "BorderOffset");
}

void TIconLinkControlRender::Draw() {
    if (!FItem || !FControl)
        return;
    (FItem->GetSelected() ? FBackSelected : FBack)->Draw();
    FShadow->Draw();
    FLayout = IconLinkLayout(FImageAlign, ItemScale(), FImageRegionOffset, FTextRegionOffset,
                             FTextRegionHeight, FShadowOffset, QSize(FControl->Width(), FControl->Height()));
    FAnimation->SetAnimating(FItem->GetRefreshSite());
    FPicture->Draw();
    FBorder->Draw();
    FAddress->Draw();
    if (FItem->GetRefreshSite())
        FAnimation->Draw();
    try {
        DrawButtons(FItem->OptionButtons);
    } catch (...) {
        FCurrentButton = nullptr;
    }
}

// ---- TIconFolderControlRender

TIconFolderControlRender::TIconFolderControlRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TBaseViewItemControlRender(AObject, AElementsHelper), FItem(dynamic_cast<TViewItemLook*>(AObject)) {
    if (!FItem || !(FItem->ItemKinds() & TViewItemLook::ikFavorite)) {
        FItem = nullptr;
        FValid = false;
    }
    FPicture = CreateDab<TGPImageDab>();
    FPicture->ImageName = QStringLiteral("FolderImage");
    FPicture->OnGetRect = [this] { return FLayout.PictureRect; };
    FName = CreateDab<TTextDab>();
    FName->OnGetRect = [this] { return FLayout.CaptionRect; };
    FName->OnGetCaption = [this] { return FItem ? FItem->GetName() : QString(); };
    FBack = CreateDab<TColorDab>();
    FBackHighlight = CreateDab<TColorDab>();
    FBackHighlight->ColorName = QStringLiteral("ColorSelected");
}

void TIconFolderControlRender::AssignSkinDataValues() {
    TBaseViewItemControlRender::AssignSkinDataValues();
    UpdateAll(FPicture, FName, FBack, FBackHighlight);
    ReadLayout();
    FPictureSize = FPicture->GetImageSize();
}

void TIconFolderControlRender::Draw() {
    if (!FItem || !FControl)
        return;
    (FItem->GetDropHighlight() ? FBackHighlight : FBack)->Draw();
    FLayout = IconFolderLayout(FImageAlign, ItemScale(), FImageRegionOffset, FTextRegionOffset,
                               FTextRegionHeight, QSize(FControl->Width(), FControl->Height()), FPictureSize);
    FPicture->Draw();
    FName->Draw();
    TBaseViewItemControlRender::Draw();
}

// ---- TThumbnailLinkControlRender

TThumbnailLinkControlRender::TThumbnailLinkControlRender(TObject* AObject,
                                                         TSkinElementsHelper* AElementsHelper)
    : TBaseViewItemControlRender(AObject, AElementsHelper), FItem(dynamic_cast<TViewItemLook*>(AObject)) {
    if (!FItem || !(FItem->ItemKinds() & TViewItemLook::ikThumbnail)) {
        FItem = nullptr;
        FValid = false;
    }
    auto region = [this] { return FItem ? FItem->ImageRect : TRect(); };
    auto color = [&](std::unique_ptr<TColorDab>& d, const char* name) {
        d = CreateDab<TColorDab>();
        d->ColorName = QLatin1String(name);
        d->OnGetRect = region;
    };
    color(FRegion, "ImageRegionColor");
    color(FRegionRefresh, "ImageRegionRefreshColor");
    color(FRegionNoImage, "ImageRegionNoImageColor");
    FLink = CreateDab<TTextDab>();
    FLink->TextRectName = QStringLiteral("LinkTextOffset");
    FLink->FontNameOverride = QStringLiteral("LinkFontName");
    FLink->FontSizeOverride = QStringLiteral("LinkFontSize");
    FLink->FontStyleOverride = QStringLiteral("LinkFontStyle");
    FLink->FontColorOverride = QStringLiteral("LinkFontColor");
    FLink->OnGetRect = [this] { return FItem ? FItem->LinkRect : TRect(); };
    FLink->OnGetCaption = [this] {
        return FItem ? TClassicThumbnailControlRender::ShortenLink(
                           FItem->LinkText(), [this](const QString& t) { return FLink->TextFits(t); })
                     : QString();
    };
    FName = CreateDab<TTextDab>();
    FName->TextRectName = QStringLiteral("NameTextOffset");
    FName->FontNameOverride = QStringLiteral("SiteNameFontName");
    FName->FontSizeOverride = QStringLiteral("SiteNameFontSize");
    FName->FontStyleOverride = QStringLiteral("SiteNameFontStyle");
    FName->FontColorOverride = QStringLiteral("SiteNameFontColor");
    FName->OnGetRect = [this] { return FItem ? FItem->NameRect : TRect(); };
    FName->OnGetCaption = [this] { return FItem ? FItem->GetName() : QString(); };
    FSiteFrame = CreateDab<TImageDab>();
    FSiteFrame->ImageName = QStringLiteral("SiteBorderImage");
    FSiteFrame->ImageMarginsName = QStringLiteral("SiteBorderImageMargins");
    FSiteFrame->OnGetRect = [this] { return FItem ? FItem->ImageBorderRect : TRect(); };
    FAnimation = CreateDab<TAnimationDab>();
    FAnimation->OnGetRect = [this] {
        if (!FControl)
            return TRect();
        const TRect c = FControl->ClientRect();
        return TRect(c.Left + 3, c.Top + 2, c.Left + 3 + FAnimationImageSize.width(),
                     c.Top + 2 + FAnimationImageSize.height());
    };
    FAnimation->AnimatedControl = FItem;
    FAnimation->OnRepaint = [this] {
        if (!FDestroying && FItem)
            InvalidateItemPart(FItem, FAnimation->OnGetRect());
    };
    FIcon = CreateDab<TIconDab>();
    FIcon->OnGetRect = [this] { return FItem ? FItem->IconRect : TRect(); };
    FIcon->OnGetIconStream = [this]() -> QIODevice* {
        if (!FItem)
            return nullptr;
        const QByteArray* own = FItem->GetIconStream();
        FIconBuffer.close();
        FIconBuffer.setData(own && !own->isEmpty() ? *own : ItemDefaultIcon());
        FIconBuffer.open(QIODevice::ReadOnly);
        return &FIconBuffer;
    };
}

TThumbnailLinkControlRender::~TThumbnailLinkControlRender() {
    FDestroying = true;
    FAnimation->OnRepaint = nullptr;
    FAnimation->SetAnimating(false);
}

void TThumbnailLinkControlRender::AssignSkinDataValues() {
    TBaseViewItemControlRender::AssignSkinDataValues();
    UpdateAll(FRegion, FRegionRefresh, FRegionNoImage, FLink, FName, FSiteFrame, FAnimation, FIcon);
    TSkinProperty* p =
        FElementsHelper ? FElementsHelper->FindProperty(QStringLiteral("AnimationImageSize")) : nullptr;
    FAnimationImageSize =
        p && p->InheritsFrom(&TSkinSizeProperty::ClassInfo) ? p->GetAsSize() : QSize(16, 16);
}

void TThumbnailLinkControlRender::Draw() {
    if (!FItem)
        return;
    try {
        FLink->Draw();
        if (!FItem->GetOptionsShown())
            FIcon->Draw();
        FName->Draw();
        FAnimation->SetAnimating(FItem->GetRefreshSite());
        const bool valid = IsImageValid(FItem->GetThumbnail());
        if (!FItem->ImageRect.IsEmpty()) {
            if (FItem->GetRefreshSite()) {
                if (!valid)
                    FRegionRefresh->Draw();
            } else
                (valid ? FRegion : FRegionNoImage)->Draw();
            FSiteFrame->Draw();
        }
        if (valid && !FItem->ImageRect.IsEmpty()) {
            const QImage* shown = FItem->GetDisplayBitmap();
            if (IsImageValid(shown) && FCanvas)
                FCanvas->DrawImage(TRect(FItem->ImageOrigin.x(), FItem->ImageOrigin.y(),
                                         FItem->ImageOrigin.x() + shown->width(),
                                         FItem->ImageOrigin.y() + shown->height()),
                                   *shown);
        }
        if (FItem->GetRefreshSite())
            FAnimation->Draw();
        DrawButtons(FItem->ChildButtons);
        DrawButtons(FItem->OptionButtons);
    } catch (const std::exception& e) {
        FCurrentButton = nullptr;
        if (!FFailureLogged)
            ErrorLog(QStringLiteral("TThumbnailLinkControlRender.Draw"), e);
        FFailureLogged = true;
    } catch (...) {
        FCurrentButton = nullptr;
        if (!FFailureLogged)
            ErrorLog(QStringLiteral("TThumbnailLinkControlRender.Draw"), std::current_exception());
        FFailureLogged = true;
    }
}

int RegisterViewItemRenders() {
    TSkinRenderPool* pool = SkinRenderPool();
    if (!pool)
        return 0;
    int added = 0;
    added += pool->RegisterRender(QStringLiteral("IconLinkControlRender"),
                                  RenderClassOf<TIconLinkControlRender>());
    added += pool->RegisterRender(QStringLiteral("IconFolderControlRender"),
                                  RenderClassOf<TIconFolderControlRender>());
    added += pool->RegisterRender(QStringLiteral("ThumbnailLinkControlRender"),
                                  RenderClassOf<TThumbnailLinkControlRender>());
    return added;
}
