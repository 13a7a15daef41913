#include "app/scale_helper.h"

void TScaleHelper::SetMaxScale(int32_t value) {
    if (value >= FMinScale)
        FMaxScale = value;
}

void TScaleHelper::SetMinScale(int32_t value) {
    if (FMaxScale >= value)
        FMinScale = value;
}

TScaleHelper& ScaleHelper() {
    static TScaleHelper* helper = [] {
        auto* h = new TScaleHelper; // lives as long as the program
        h->SetMinScale(8);
        h->SetMaxScale(128);
        h->SetScaleStep(4);
        return h;
    }();
    return *helper;
}
