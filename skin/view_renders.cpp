#include "skin/view_renders.h"

#include "common/base/logger.h"
#include "platform/paths.h"
#include "ui/themes.h"

#include <QFile>
#include <QUrl>
#include <exception>

QString ReadableAddress(const QString& Link) {
    const QUrl url(Link, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
        return url.toDisplayString(QUrl::PrettyDecoded);
    return Link;
}

QString ShortLinkText(const QString& Link) {
    QString s = ReadableAddress(Link);
    qsizetype at = s.indexOf(QLatin1String("https://"));
    qsizetype skip = 8;
    if (at < 0) {
        at = s.indexOf(QLatin1String("http://"));
        skip = 7;
    }
    if (at >= 0)
        s = s.mid(at + skip);
    if (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

namespace {

// The program's own small icon, for tiles of pages without one.
const QByteArray& DefaultIcon() {
    static const QByteArray icon = [] {
        QFile f(ProgramFolder() + QStringLiteral("quarn.ico"));
        return f.open(QIODevice::ReadOnly) ? f.read(1 << 20) : QByteArray();
    }();
    return icon;
}

} // namespace

// ---- TClassicThumbnailControlRender

TClassicThumbnailControlRender::TClassicThumbnailControlRender(TObject* AObject,
                                                               TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper), FTile(dynamic_cast<TThumbnailLook*>(AObject)) {
    if (!FTile)
        FValid = false;
    auto region = [this] { return FTile ? FTile->ImageRect : TRect(); };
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
    FLink->OnGetRect = [this] { return FTile ? FTile->LinkRect : TRect(); };
    FLink->OnGetCaption = [this] {
        return FTile ? ShortenLink(FTile->LinkText(), [this](const QString& t) { return FLink->TextFits(t); })
                     : QString();
    };
    FName = CreateDab<TTextDab>();
    FName->TextRectName = QStringLiteral("NameTextOffset");
    FName->FontNameOverride = QStringLiteral("SiteNameFontName");
    FName->FontSizeOverride = QStringLiteral("SiteNameFontSize");
    FName->FontStyleOverride = QStringLiteral("SiteNameFontStyle");
    FName->FontColorOverride = QStringLiteral("SiteNameFontColor");
    FName->OnGetRect = [this] { return FTile ? FTile->NameRect : TRect(); };
    FName->OnGetCaption = [this] { return FTile ? FTile->GetName() : QString(); };
    FSiteFrame = CreateDab<TImageDab>();
    FSiteFrame->ImageName = QStringLiteral("SiteBorderImage");
    FSiteFrame->ImageMarginsName = QStringLiteral("SiteBorderImageMargins");
    FSiteFrame->OnGetRect = [this] { return FTile ? FTile->ImageBorderRect : TRect(); };
    FAnimation = CreateDab<TAnimationDab>();
    FAnimation->OnGetRect = [this] {
        if (!FControl)
            return TRect();
        const TRect c = FControl->ClientRect();
        return TRect(c.Left + 3, c.Top + 2, c.Left + 3 + FAnimationImageSize.width(),
                     c.Top + 2 + FAnimationImageSize.height());
    };
    FAnimation->AnimatedControl = FTile;
    FAnimation->OnRepaint = [this] { AnimationStep(); };
    FIcon = CreateDab<TIconDab>();
    FIcon->OnGetRect = [this] { return FTile ? FTile->IconRect : TRect(); };
    FIcon->OnGetIconStream = [this]() -> QIODevice* {
        if (!FTile)
            return nullptr;
        const QByteArray* own = FTile->GetIconStream();
        FIconBuffer.close();
        FIconBuffer.setData(own && !own->isEmpty() ? *own : DefaultIcon());
        FIconBuffer.open(QIODevice::ReadOnly); // from the first byte
        return &FIconBuffer;
    };
    FShadow = CreateDab<TImageDab>();
    FShadow->ImageName = QStringLiteral("ThumbShadowImage");
}

TClassicThumbnailControlRender::~TClassicThumbnailControlRender() {
    FDestroying = true;
    if (FAnimation) {
        FAnimation->OnRepaint = nullptr;
        FAnimation->SetAnimating(false);
    }
}

void TClassicThumbnailControlRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    UpdateAll(FRegion, FRegionRefresh, FRegionNoImage, FLink, FName, FSiteFrame, FAnimation, FIcon, FShadow);
    TSkinProperty* p =
        FElementsHelper ? FElementsHelper->FindProperty(QStringLiteral("AnimationImageSize")) : nullptr;
    FAnimationImageSize =
        p && p->InheritsFrom(&TSkinSizeProperty::ClassInfo) ? p->GetAsSize() : QSize(16, 16);
}

QString TClassicThumbnailControlRender::ShortenLink(const QString& Text,
                                                    const std::function<bool(const QString&)>& Fits) {
    if (Fits(Text))
        return Text;
    const qsizetype f = Text.indexOf(QLatin1Char('/')), l = Text.lastIndexOf(QLatin1Char('/'));
    if (f < 0 || l - f <= 5)
        return Text;
    for (qsizetype j = 1; j <= l - f - 4; ++j) {
        const QString candidate = Text.left(l - 3 - j) + QLatin1String("...") + Text.mid(l);
        if (Fits(candidate))
            return candidate;
    }
    return Text;
}

bool TClassicThumbnailControlRender::PaintMeets(const TRect& Part) const {
    // A paint without an update rectangle (a whole paint, a picture of the tile) meets every part.
    const TRect u = FTile ? FTile->GetUpdateRect() : TRect();
    if (u.IsEmpty())
        return true;
    return Part.Meets(u);
}

bool TClassicThumbnailControlRender::TileVisible() const {
    return FTile && FTile->Visible() && FTile->Widget() && FTile->Widget()->isVisible();
}

void TClassicThumbnailControlRender::AnimationStep() {
    if (FDestroying || !FTile)
        return;
    if (!TileVisible()) {
        FAnimation->SetAnimating(false);
        return;
    }
    // Only the frame's square is painted again: the rest of the tile (its picture, its icon, which
    // is decoded at each paint, and its texts) has not changed.
    const TRect frame = FAnimation->OnGetRect ? FAnimation->OnGetRect() : TRect();
    if (frame.IsEmpty())
        FTile->Invalidate();
    else
        FTile->InvalidateRect(frame);
}

void TClassicThumbnailControlRender::Draw() {
    if (!FTile)
        return;
    try {
        if (!FTile->PaintingDragImage)
            FShadow->Draw();
        if (FTile->GetShowLink()) {
            FLink->Draw();
            if (!FTile->OptionButtonsShown && PaintMeets(FTile->IconRect))
                FIcon->Draw();
        }
        if (FTile->GetShowName())
            FName->Draw();
        FAnimation->SetAnimating(FTile->GetRefreshSite() && TileVisible());
        const bool valid = IsImageValid(FTile->GetThumbnail());
        if (!FTile->ImageRect.IsEmpty()) {
            if (FTile->GetRefreshSite() && !valid)
                FRegionRefresh->Draw();
            else if (FTile->GetShowPicture())
                (valid ? FRegion : FRegionNoImage)->Draw();
            FSiteFrame->Draw();
        }
        if (FTile->GetShowPicture() && valid && !FTile->ImageRect.IsEmpty()) {
            const QImage* shown = FTile->GetDisplayBitmap();
            if (IsImageValid(shown) && FCanvas)
                FCanvas->DrawImage(TRect(FTile->ImageOrigin.x(), FTile->ImageOrigin.y(),
                                         FTile->ImageOrigin.x() + shown->width(),
                                         FTile->ImageOrigin.y() + shown->height()),
                                   *shown);
        }
        if (FTile->GetShowPicture() && FTile->GetRefreshSite() && TileVisible())
            FAnimation->Draw();
    } catch (const std::exception& e) {
        if (!FFailureLogged)
            ErrorLog(QStringLiteral("TClassicThumbnailControlRender.Draw"), e);
        FFailureLogged = true;
    } catch (...) {
        if (!FFailureLogged)
            ErrorLog(QStringLiteral("TClassicThumbnailControlRender.Draw"), std::current_exception());
        FFailureLogged = true;
    }
}

// ---- THotXPRender

THotXPRender::THotXPRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TXPRender(AObject, AElementsHelper) {
    if (PictureIsGdiPlus()) {
        auto d = CreateDab<TGPImageDab>();
        d->ImageName = QStringLiteral("HotImage");
        d->OnGetPressed = [this] { return GetPressed(); };
        FHotImage = std::move(d);
    } else {
        auto d = CreateDab<TImageDab>();
        d->ImageName = QStringLiteral("HotImage");
        d->OnGetPressed = [this] { return GetPressed(); };
        FHotImage = std::move(d);
    }
}

void THotXPRender::AssignSkinDataValues() {
    TXPRender::AssignSkinDataValues();
    FHotImage->Update();
}

void THotXPRender::Draw() {
    if (!FControl)
        return;
    TSkinBasicDab* picture = GetHot() && FHotImage ? FHotImage.get() : FPicture.get();
    auto draw = [](auto* d) {
        if (d)
            d->Draw();
    };
    if (ThemeServices().VisualStylesActive()) {
        if (FDrawParent)
            PaintParentBackground();
        draw(FElement.get());
        draw(picture);
        draw(FText.get());
    } else {
        draw(FColor.get());
        draw(FBevel.get());
        draw(picture);
        draw(FText.get());
        draw(FFocus.get());
    }
}

// ---- TNavigationBarRender

TNavigationBarRender::TNavigationBarRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper), FBar(dynamic_cast<TNavigationBarLook*>(AObject)) {
    if (!FBar)
        FValid = false;
    FCaption = CreateDab<TTextDab>();
    FCaption->OnGetRect = [this] { return FItem ? FItem->TextRect : TRect(); };
    FCaption->OnGetCaption = [this] { return FItem ? FItem->Caption : QString(); };
    auto image = [this](std::unique_ptr<TImageDab>& d, const char* name, const char* margins,
                        std::function<TRect()> rect) {
        d = CreateDab<TImageDab>();
        d->ImageName = QLatin1String(name);
        d->ImageMarginsName = QLatin1String(margins);
        d->OnGetRect = std::move(rect);
    };
    auto back = [this] { return FBar ? FBar->BackRect : TRect(); };
    auto forward = [this] { return FBar ? FBar->ForwardRect : TRect(); };
    auto button = [this] { return FItem ? FItem->ButtonRect : TRect(); };
    image(FBack, "ImageNormNavLeft", "ImageNavLeftMargins", back);
    image(FBackDisabled, "ImageDisabledNavLeft", "ImageNavLeftMargins", back);
    image(FBackPressed, "ImageSelNavLeft", "ImageNavLeftMargins", back);
    image(FForward, "ImageNormNavRight", "ImageNavRightMargins", forward);
    image(FForwardDisabled, "ImageDisabledNavRight", "ImageNavRightMargins", forward);
    image(FForwardPressed, "ImageSelNavRight", "ImageNavRightMargins", forward);
    image(FSingle, "ImageNormPathSingle", "ImagePathSingleMargins", button);
    image(FSingleSel, "ImageSelPathSingle", "ImagePathSingleMargins", button);
    image(FLeft, "ImageNormPathLeft", "ImagePathLeftMargins", button);
    image(FLeftSel, "ImageSelPathLeft", "ImagePathLeftMargins", button);
    image(FCenter, "ImageNormPathCenter", "ImagePathCenterMargins", button);
    image(FCenterSel, "ImageSelPathCenter", "ImagePathCenterMargins", button);
    image(FRight, "ImageNormPathRight", "ImagePathRightMargins", button);
    image(FRightSel, "ImageSelPathRight", "ImagePathRightMargins", button);
    FPicture = CreateDab<TGlyphDab>();
    FPicture->OnGetRect = [this] { return FItem ? FItem->ImageRect : TRect(); };
    FPicture->OnGetImage = [this]() -> const QImage* {
        return FItem && !FItem->Picture.isNull() ? &FItem->Picture : nullptr;
    };
}

void TNavigationBarRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    UpdateAll(FCaption, FBack, FBackDisabled, FBackPressed, FForward, FForwardDisabled, FForwardPressed,
              FSingle, FSingleSel, FLeft, FLeftSel, FCenter, FCenterSel, FRight, FRightSel, FPicture);
}

void TNavigationBarRender::Draw() {
    if (!FBar || !FCanvas)
        return;
    DrawParentBackground(FBar, *FCanvas);
    (!FBar->BackEnabled ? FBackDisabled : FBar->BackPressed ? FBackPressed : FBack)->Draw();
    (!FBar->ForwardEnabled ? FForwardDisabled : FBar->ForwardPressed ? FForwardPressed : FForward)->Draw();
    const int n = int(FBar->PathItems.size());
    for (int i = 0; i < n; ++i) {
        FItem = FBar->PathItems[size_t(i)].get();
        const bool pressed = FItem->Pressed;
        if (n == 1)
            (pressed ? FSingleSel : FSingle)->Draw();
        else if (i == 0)
            (pressed ? FLeftSel : FLeft)->Draw();
        else if (i == n - 1)
            (pressed ? FRightSel : FRight)->Draw();
        else
            (pressed ? FCenterSel : FCenter)->Draw();
        if (FItem->ShowPicture && !FItem->Picture.isNull())
            FPicture->Draw();
        if (FItem->ShowText && !FItem->Caption.isEmpty())
            FCaption->Draw();
    }
    FItem = nullptr;
}

// ---- TThumbnailStackRender, TThumbLineRender

TThumbnailStackRender::TThumbnailStackRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper), FStack(dynamic_cast<TThumbnailStackLook*>(AObject)) {
    if (!FStack)
        FValid = false;
    FDropPlace = CreateDab<TGPImageDab>();
    FDropPlace->ImageName = QStringLiteral("DropPlaceImage");
    FDropPlace->ImageMarginsName = QStringLiteral("DropPlaceImageMargins");
    FDropPlace->OnGetRect = [this] { return FStack ? FStack->DropPlaceRect : TRect(); };
}

void TThumbnailStackRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    FDropPlace->Update();
}

void TThumbnailStackRender::Draw() {
    if (FStack && FStack->DropPlaceShown)
        FDropPlace->Draw();
}

TThumbLineRender::TThumbLineRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper), FLine(dynamic_cast<TThumbLineLook*>(AObject)) {
    if (!FLine)
        FValid = false;
    FHorizontal = CreateDab<TGPImageDab>();
    FHorizontal->ImageName = QStringLiteral("HImage");
    FVertical = CreateDab<TGPImageDab>();
    FVertical->ImageName = QStringLiteral("VImage");
}

void TThumbLineRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    UpdateAll(FHorizontal, FVertical);
}

void TThumbLineRender::Draw() {
    if (!FLine)
        return;
    if (FLine->Orientation == 0)
        FHorizontal->Draw();
    else if (FLine->Orientation == 1)
        FVertical->Draw();
}

TNeverValidRender::TNeverValidRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper) {
    FValid = false;
}

int RegisterViewRenders() {
    TSkinRenderPool* pool = SkinRenderPool();
    if (!pool)
        return 0;
    int added = 0;
    auto add = [&](const char* name, TSkinRenderClass cls) {
        added += pool->RegisterRender(QLatin1String(name), std::move(cls)) ? 1 : 0;
    };
    add("ClassicThumbnailControlRender", RenderClassOf<TClassicThumbnailControlRender>());
    add("HotXPRender", RenderClassOf<THotXPRender>());
    add("NavigationBarRender", RenderClassOf<TNavigationBarRender>());
    add("ThumbnailStackRender", RenderClassOf<TThumbnailStackRender>());
    add("ThumbnailLineRender", RenderClassOf<TThumbLineRender>());
    add("ClassicThumbnailFolderRender", RenderClassOf<TNeverValidRender>());
    add("ChildFolderControlRender", RenderClassOf<TNeverValidRender>());
    return added;
}
