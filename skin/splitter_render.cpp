#include "skin/splitter_render.h"

TSkinSplitterRender::TSkinSplitterRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : TSkinRenderSimpleCanvas(AObject, AElementsHelper), FSplitter(dynamic_cast<TSkinSplitter*>(AObject)) {
    if (!FSplitter)
        FValid = false;
    for (auto* d : {&FBackHorizontal, &FBackVertical}) {
        *d = CreateDab<TGPImageDab>();
        (*d)->ImageMarginsName = QStringLiteral("ImageBackMargins");
        (*d)->ImageMirrorName = QStringLiteral("ImageBackMirror");
    }
    FBackHorizontal->ImageName = QStringLiteral("ImageBackHorizontal");
    FBackVertical->ImageName = QStringLiteral("ImageBackVertical");
    struct TGrip {
        std::unique_ptr<TGPImageDab>* dab;
        const char* name;
        QSize* size;
    } grips[] = {{&FHorizNorm, "ImageHorizNorm", &FHorizNormSize},
                 {&FHorizMin, "ImageHorizMin", &FHorizMinSize},
                 {&FVertNorm, "ImageVertNorm", &FVertNormSize},
                 {&FVertMin, "ImageVertMin", &FVertMinSize}};
    for (const TGrip& g : grips) {
        *g.dab = CreateDab<TGPImageDab>();
        (*g.dab)->ImageName = QLatin1String(g.name);
        QSize* size = g.size;
        (*g.dab)->OnGetRect = [this, size] { return GripRect(*size); };
    }
}

void TSkinSplitterRender::AssignSkinDataValues() {
    TSkinRenderSimpleCanvas::AssignSkinDataValues();
    for (auto* d : {&FBackHorizontal, &FBackVertical, &FHorizNorm, &FHorizMin, &FVertNorm, &FVertMin})
        (*d)->Update();
    FGripDefScale = FElementsHelper ? FElementsHelper->GetDefScale(16) : 16;
    auto size = [this](const char* name, QSize& v) {
        TSkinProperty* p = FElementsHelper ? FElementsHelper->FindProperty(QLatin1String(name)) : nullptr;
        v = p && p->InheritsFrom(&TSkinSizeProperty::ClassInfo) ? p->GetAsSize() : QSize(0, 0);
    };
    size("ImageHorizNormSize", FHorizNormSize);
    size("ImageHorizMinSize", FHorizMinSize);
    size("ImageVertNormSize", FVertNormSize);
    size("ImageVertMinSize", FVertMinSize);
}

TRect TSkinSplitterRender::GripRect(QSize DesignSize) const {
    if (!FControl)
        return TRect();
    // A skin's DefScale of 0 or less scales nothing (no division by it).
    const int32_t scale = GetScaleValue();
    const double f = scale > 0 && FGripDefScale > 0 ? static_cast<double>(scale) / FGripDefScale : 1.0;
    const int w = std::max(0, static_cast<int>(DesignSize.width() * f));
    const int h = std::max(0, static_cast<int>(DesignSize.height() * f));
    const TRect c = FControl->ClientRect();
    const int left = c.Left + (c.Width() - w) / 2, top = c.Top + (c.Height() - h) / 2;
    return TRect(left, top, left + w, top + h);
}

void TSkinSplitterRender::Draw() {
    if (!FSplitter)
        return;
    if (FSplitter->Align() == alLeft || FSplitter->Align() == alRight) {
        FBackVertical->Draw();
        (FSplitter->Minimized() ? FVertMin : FVertNorm)->Draw();
    } else {
        FBackHorizontal->Draw();
        (FSplitter->Minimized() ? FHorizMin : FHorizNorm)->Draw();
    }
}

int RegisterSplitterRender() {
    TSkinRenderPool* pool = SkinRenderPool();
    return pool && pool->RegisterRender(QStringLiteral("SplitterRender"),
                                        RenderClassOf<TSkinSplitterRender>())
               ? 1
               : 0;
}
