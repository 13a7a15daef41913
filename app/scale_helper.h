#pragma once
// The bounds and step of the thumbnail zoom, one process-wide instance.
#include <cstdint>

class TScaleHelper {
public:
    TScaleHelper() = default; // current 0, maximum 90, minimum 8, step 4

    int32_t Scale() const { return FScale; }
    void SetScale(int32_t value) { FScale = value; }
    int32_t MaxScale() const { return FMaxScale; }
    int32_t MinScale() const { return FMinScale; }
    int32_t ScaleStep() const { return FScaleStep; }
    // The maximum becomes the value unless it is below the minimum.
    void SetMaxScale(int32_t value);
    // The minimum becomes the value unless the maximum is below it.
    void SetMinScale(int32_t value);
    void SetScaleStep(int32_t value) { FScaleStep = value; }

private:
    int32_t FScale = 0;
    int32_t FMaxScale = 90;
    int32_t FMinScale = 8;
    int32_t FScaleStep = 4;
};

// The global helper: made on first use with minimum 8, maximum 128 and step 4.
TScaleHelper& ScaleHelper();
