#include "skin/page_controller_renders.h"

#include "common/base/logger.h"
#include "ui/themes.h"

#include <exception>

// ---- TBasePageControllerRender

TBasePageControllerRender::TBasePageControllerRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper),
      FController(dynamic_cast<TSkinPageController*>(AObject)) {
    if (!FController)
        FValid = false;
    auto tab = [this] { return TabRect(); };
    auto tabs = [this] {
        TSkinPage* p = FController ? FController->ActivePage() : nullptr;
        return p ? p->TabsRect : TRect();
    };
    auto row = [this] { return RowRect(); };
    NewText(FInactiveText, "InactiveTextRect", nullptr);
    NewText(FActiveText, "ActiveTextRect", "FontColorSelTab").FontStyleOverride =
        QStringLiteral("FontStyleSelTab");
    NewText(FDisabledInactiveText, "InactiveTextRect", "FontColorDisabledTab");
    NewText(FDisabledActiveText, "ActiveTextRect", "FontColorDisabledTab");
    NewText(FHotInactiveText, "InactiveTextRect", "FontColorHotTab");
    NewText(FHotActiveText, "ActiveTextRect", "FontColorHotTab");
    FFocus = CreateDab<TFocusDab>();
    FFocus->OnGetRect = tab;
    FFocus->OnGetFocused = [this] {
        return FController && FController->Focused() && FController->KeyboardCue() && TabActive();
    };
    FShortcutImage = CreateDab<TImageDab>();
    FShortcutImage->ImageName = QStringLiteral("ShortcutImage");
    FShortcutImage->ImageMarginsName = QStringLiteral("ShortcutImageMargins");
    FShortcutImage->ImageMirrorName = QStringLiteral("ShortcutImageMirror");
    auto shortcutRect = [this] { return FController ? FController->GetShortcutRect() : TRect(); };
    auto shortcutCaption = [this] { return FController ? FController->ShortcutText : QString(); };
    FShortcutImage->OnGetRect = shortcutRect;
    for (auto* d : {&FShortcutText, &FShortcutShadowText}) {
        *d = CreateDab<TTextDab>();
        (*d)->TextHorizontalName = QStringLiteral("ShortcutTextHorizontal");
        (*d)->TextVerticalName = QStringLiteral("ShortcutTextHorizontal");
        (*d)->FontSizeOverride = QStringLiteral("ShortcutFontSize");
        (*d)->FontStyleOverride = QStringLiteral("ShortcutFontStyle");
        (*d)->OnGetRect = shortcutRect;
        (*d)->OnGetCaption = shortcutCaption;
    }
    FShortcutText->TextRectName = QStringLiteral("ShortcutTextRect");
    FShortcutText->FontColorOverride = QStringLiteral("ShortcutFontColor");
    FShortcutShadowText->TextRectName = QStringLiteral("ShadowShortcutTextRect");
    FShortcutShadowText->FontColorOverride = QStringLiteral("ShortcutShadowFontColor");
    auto color = [this](std::unique_ptr<TColorDab>& d, const char* name, std::function<TRect()> rect) {
        d = CreateDab<TColorDab>();
        d->ColorName = QLatin1String(name);
        d->OnGetRect = std::move(rect);
    };
    auto image = [this](std::unique_ptr<TImageDab>& d, const QString& prefix, std::function<TRect()> rect) {
        d = CreateDab<TImageDab>();
        d->ImageName = prefix + QLatin1String("Image");
        d->ImageMarginsName = prefix + QLatin1String("ImageMargins");
        d->ImageMirrorName = prefix + QLatin1String("ImageMirror");
        d->OnGetRect = std::move(rect);
    };
    auto theme = [this](std::unique_ptr<TXPElementDab>& d, const char* prefix, std::function<TRect()> rect) {
        d = CreateDab<TXPElementDab>();
        d->ElementPrefix = QLatin1String(prefix);
        d->OnGetRect = std::move(rect);
    };
    color(FTabsBackColor, "TabsBackColor", tabs);
    image(FTabsBackImage, QStringLiteral("TabsBack"), tabs);
    theme(FTabsBackTheme, "TabsBackTheme", tabs);
    color(FActiveBorderColor, "ActiveBorderColor", row);
    image(FActiveBorderImage, QStringLiteral("ActiveBorder"), row);
    theme(FActiveBorderTheme, "ActiveBorderTheme", row);
    FActiveBorderTheme->ThemeShiftName = QStringLiteral("ActiveBorderShift");
    color(FInactiveBorderColor, "InactiveBorderColor", row);
    image(FInactiveBorderImage, QStringLiteral("InactiveBorder"), row);
    theme(FInactiveBorderTheme, "InactiveBorderTheme", row);
    color(FDropPlace, "DropPlaceColor", [this] {
        return FController && FController->ActivePage() ? FController->DropPlaceRect() : TRect();
    });
}

TTextDab& TBasePageControllerRender::NewText(std::unique_ptr<TTextDab>& Dab, const char* TextRect,
                                             const char* ColorOverride) {
    Dab = CreateDab<TTextDab>();
    Dab->TextRectName = QLatin1String(TextRect);
    if (ColorOverride)
        Dab->FontColorOverride = QLatin1String(ColorOverride);
    Dab->OnGetRect = [this] { return TabRect(); };
    Dab->OnGetCaption = [this] { return FCurrentTab ? FCurrentTab->Caption : QString(); };
    return *Dab;
}

void TBasePageControllerRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    UpdateAll(FInactiveText, FActiveText, FDisabledInactiveText, FDisabledActiveText, FHotInactiveText,
              FHotActiveText, FFocus, FShortcutImage, FShortcutText, FShortcutShadowText, FTabsBackColor,
              FTabsBackImage, FTabsBackTheme, FActiveBorderColor, FActiveBorderImage, FActiveBorderTheme,
              FInactiveBorderColor, FInactiveBorderImage, FInactiveBorderTheme, FDropPlace);
}

void TBasePageControllerRender::DrawText(bool Active) {
    if (TabDisabled())
        (Active ? FDisabledActiveText : FDisabledInactiveText)->Draw();
    else
        (Active ? FActiveText : FInactiveText)->Draw();
}

void TBasePageControllerRender::DrawRowStrip(bool Active) {
    if (Active) {
        FActiveBorderColor->Draw();
        DrawActiveRowBevel();
        DrawAll(FActiveBorderImage, FActiveBorderTheme);
    } else
        DrawAll(FInactiveBorderColor, FInactiveBorderImage, FInactiveBorderTheme);
}

void TBasePageControllerRender::Draw() {
    TSkinPage* page = FController ? FController->ActivePage() : nullptr;
    if (!page || page->TabCount() == 0)
        return;
    try {
        DrawAll(FTabsBackColor, FTabsBackImage, FTabsBackTheme);
        for (const TSkinTabRow& r : page->Rows) {
            FCurrentRowRect = r.Rect;
            DrawRowStrip(r.Active);
        }
        FCurrentRowRect = TRect();
        for (int i = page->TabCount() - 1; i >= 0; --i) {
            FCurrentTab = page->GetTab(i);
            if (!FCurrentTab->Active)
                DrawTab(false);
        }
        FCurrentTab = page->ActiveTab();
        if (FCurrentTab)
            DrawTab(true);
        FCurrentTab = nullptr;
        if (!FController->ShortcutText.isEmpty())
            DrawAll(FShortcutImage, FShortcutShadowText, FShortcutText);
        if (!FController->DropPlaceRect().IsEmpty())
            FDropPlace->Draw();
    } catch (const std::exception& e) {
        FCurrentTab = nullptr;
        if (!FFailureLogged)
            ErrorLog(QStringLiteral("TBasePageControllerRender.Draw"), e);
        FFailureLogged = true;
    } catch (...) {
        FCurrentTab = nullptr;
        if (!FFailureLogged)
            ErrorLog(QStringLiteral("TBasePageControllerRender.Draw"), std::current_exception());
        FFailureLogged = true;
    }
}

// ---- TClassicPageControllerRender

TClassicPageControllerRender::TClassicPageControllerRender(TObject* AObject,
                                                           TSkinElementsHelper* AElementsHelper)
    : TBasePageControllerRender(AObject, AElementsHelper) {
    for (auto* d : {&FTabImageBottom, &FTabImageTop}) {
        *d = CreateDab<TImageDab>();
        (*d)->ImageColorPrefix = QStringLiteral("TabColor");
        (*d)->OnGetRect = [this] { return TabRect(); };
    }
    FTabImageBottom->ImageName = QStringLiteral("TabImageBottom");
    FTabImageTop->ImageName = QStringLiteral("TabImageTop");
    FBevel = CreateDab<TBevelDab>();
    FBevel->OnGetRect = [this] { return RowRect(); };
}

void TClassicPageControllerRender::AssignSkinDataValues() {
    TBasePageControllerRender::AssignSkinDataValues();
    UpdateAll(FTabImageBottom, FTabImageTop, FBevel);
}

void TClassicPageControllerRender::DrawActiveRowBevel() {
    FBevel->Draw();
}

void TClassicPageControllerRender::DrawTab(bool Active) {
    const bool top = FController && (FController->MirrorFlags() & 2);
    (top ? FTabImageTop : FTabImageBottom)->Draw();
    if (Active) {
        FFocus->Draw();
        if (TabDisabled())
            FDisabledActiveText->Draw();
        else
            (TabHot() ? FHotActiveText : FActiveText)->Draw();
    } else if (TabDisabled())
        FDisabledInactiveText->Draw();
    else
        (TabHot() ? FHotInactiveText : FInactiveText)->Draw();
}

// ---- TXPPageControllerRender

TXPPageControllerRender::TXPPageControllerRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TClassicPageControllerRender(AObject, AElementsHelper) {
    FXPTab = CreateDab<TXPElementDab>();
    FXPTab->ElementPrefix = QStringLiteral("XPTab");
    FXPTab->OnGetRect = [this] { return TabRect(); };
    FXPTab->OnGetPressed = [this] { return TabActive(); };
    FXPTab->OnGetHot = [this] { return TabHot(); };
    FXPTab->OnGetDisabled = [this] { return TabDisabled(); };
    // The style's tab faces the content above it: turned over for tabs at the bottom.
    FXPTab->OnGetMirror = [this] { return static_cast<uint8_t>(GetMirror() ^ 2); };
}

void TXPPageControllerRender::AssignSkinDataValues() {
    TClassicPageControllerRender::AssignSkinDataValues();
    FXPTab->Update();
}

// The themed strip has no bevel; without visual styles the strip is drawn as the classic render does.
void TXPPageControllerRender::DrawActiveRowBevel() {
    if (!ThemeServices().VisualStylesActive())
        TClassicPageControllerRender::DrawActiveRowBevel();
}

void TXPPageControllerRender::DrawTab(bool Active) {
    if (!ThemeServices().VisualStylesActive()) {
        TClassicPageControllerRender::DrawTab(Active);
        return;
    }
    FXPTab->Draw();
    DrawText(Active);
    FFocus->Draw();
}

// ---- TDrawPageControllerRender

TDrawPageControllerRender::TDrawPageControllerRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TBasePageControllerRender(AObject, AElementsHelper) {
    FImageTab = CreateDab<TImageDab>();
    FImageTab->ImageName = QStringLiteral("ImageTab");
    FImageTab->OnGetRect = [this] { return TabRect(); };
    FImageSelTab = CreateDab<TImageDab>();
    FImageSelTab->ImageName = QStringLiteral("ImageSelTab");
    FImageSelTab->OnGetRect = [this] { return TabRect(); };
}

void TDrawPageControllerRender::AssignSkinDataValues() {
    TBasePageControllerRender::AssignSkinDataValues();
    UpdateAll(FImageTab, FImageSelTab);
}

void TDrawPageControllerRender::DrawTab(bool Active) {
    (Active ? FImageSelTab : FImageTab)->Draw();
    DrawText(Active);
}

// ---- registration

int RegisterPageControllerRenders() {
    TSkinRenderPool* pool = SkinRenderPool();
    if (!pool)
        return 0;
    int added = 0;
    added += pool->RegisterRender(QStringLiteral("ClassicPageControllerRender"),
                                  RenderClassOf<TClassicPageControllerRender>());
    added += pool->RegisterRender(QStringLiteral("XPPageControllerRender"),
                                  RenderClassOf<TXPPageControllerRender>());
    added += pool->RegisterRender(QStringLiteral("DrawPageControllerRender"),
                                  RenderClassOf<TDrawPageControllerRender>());
    return added;
}
