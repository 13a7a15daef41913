#pragma once
// "SplitterRender": the skinned splitter's background and its grip, horizontal or vertical by the
// splitter's alignment, the collapsed grip while the splitter is minimized.
#include "skin/basic_renders.h"
#include "skin/skin_splitter.h"

class TSkinSplitterRender : public TSkinRenderSimpleCanvas {
public:
    TSkinSplitterRender(TObject* AObject, TSkinElementsHelper* AElementsHelper);
    void AssignSkinDataValues() override;
    void Draw() override;
    // The grip's rectangle for a size in design units: scaled by ScaleValue / DefScale (1.0 when
    // either is 0 or less) and centred in the client rectangle.
    TRect GripRect(QSize DesignSize) const;

private:
    TSkinSplitter* FSplitter = nullptr;
    int32_t FGripDefScale = 16;
    QSize FHorizNormSize, FHorizMinSize, FVertNormSize, FVertMinSize;
    std::unique_ptr<TGPImageDab> FBackHorizontal, FBackVertical, FHorizNorm, FHorizMin, FVertNorm, FVertMin;
};

// Registers "SplitterRender" in the program's render pool; 1 when the name was new.
int RegisterSplitterRender();
