// The caller's EV shift on the target average, and the lower face targets
// expressed before the tone curve.
#include <algorithm>
#include <cmath>

#include "ae/ae_metering.h"

extern "C" float update_lolim_with_gtm_min_gamma(float level, float gamma) {
    if (gamma > 0.0f && gamma < 1.0f) return std::pow(level, 1.0f / gamma);
    return level;
}

extern "C" float apply_ev_shift(uint8_t reset, float *target, float *stored_base, float bias,
                                float ev_shift) {
    if (!target) return 1.0f;
    if (!stored_base) return *target;
    if (ev_shift == 0.0f || *stored_base < 0.0f || reset) *stored_base = *target;
    const float shifted = std::exp2(bias) * std::exp2(ev_shift) * *stored_base;
    // NaN (a NaN shift or bias) takes the lower end like any too-dark target.
    *target = std::clamp(std::fmax(shifted, 2.0f / 255.0f), 2.0f / 255.0f, 1.0f);
    return *target;
}
