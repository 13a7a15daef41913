#pragma once
// The renders of the tab page controller: "ClassicPageControllerRender" (skin pictures, a bevel on
// the active row's strip, hot and focus looks), "XPPageControllerRender" (the style's tab shape,
// the classic drawing without visual styles) and "DrawPageControllerRender" (one picture for the
// other tabs, one for the active tab). A failure while drawing is logged once and ends that pass.
#include "skin/basic_renders.h"
#include "skin/skin_page_controller.h"

class TBasePageControllerRender : public TSkinRenderSimpleCanvas {
public:
    TBasePageControllerRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;
    TSkinPageController* Controller() const { return FController; }

protected:
    // The render's own layers, in their order: tabs other than the active one (from the last to
    // the first), then the active tab.
    virtual void DrawTab(bool Active) = 0;
    virtual void DrawActiveRowBevel() {}
    void DrawRowStrip(bool Active);
    bool TabActive() const { return FCurrentTab && FCurrentTab->Active; }
    bool TabHot() const { return FCurrentTab && FCurrentTab->Hot; }
    bool TabDisabled() const { return FCurrentTab && !FCurrentTab->Enabled; }
    TRect TabRect() const { return FCurrentTab ? FCurrentTab->Rect : TRect(); }
    TRect RowRect() const { return FCurrentRowRect; }
    TTextDab& NewText(std::unique_ptr<TTextDab>& Dab, const char* TextRect, const char* ColorOverride);
    void DrawText(bool Active); // disabled, else the plain text of the kind
    TSkinPageController* FController = nullptr;
    TSkinTab* FCurrentTab = nullptr;
    TRect FCurrentRowRect;
    std::unique_ptr<TTextDab> FInactiveText, FActiveText, FDisabledInactiveText, FDisabledActiveText,
        FHotInactiveText, FHotActiveText, FShortcutText, FShortcutShadowText;
    std::unique_ptr<TFocusDab> FFocus;
    std::unique_ptr<TImageDab> FShortcutImage, FTabsBackImage, FActiveBorderImage, FInactiveBorderImage;
    std::unique_ptr<TColorDab> FTabsBackColor, FActiveBorderColor, FInactiveBorderColor, FDropPlace;
    std::unique_ptr<TXPElementDab> FTabsBackTheme, FActiveBorderTheme, FInactiveBorderTheme;

private:
    bool FFailureLogged = false;
};

class TClassicPageControllerRender : public TBasePageControllerRender {
public:
    TClassicPageControllerRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;

protected:
    void DrawTab(bool Active) override;
    void DrawActiveRowBevel() override;
    std::unique_ptr<TImageDab> FTabImageBottom, FTabImageTop;
    std::unique_ptr<TBevelDab> FBevel;
};

class TXPPageControllerRender : public TClassicPageControllerRender {
public:
    TXPPageControllerRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;

protected:
    void DrawTab(bool Active) override;
    void DrawActiveRowBevel() override;
    std::unique_ptr<TXPElementDab> FXPTab;
};

class TDrawPageControllerRender : public TBasePageControllerRender {
public:
    TDrawPageControllerRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;

protected:
    void DrawTab(bool Active) override;
    std::unique_ptr<TImageDab> FImageTab, FImageSelTab;
};

// Registers the three renders in the program's render pool; returns how many names were new.
int RegisterPageControllerRenders();
