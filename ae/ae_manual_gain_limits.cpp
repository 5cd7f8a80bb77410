// Manual gains, manual ISO and the manual ISO bounds applied to the stages.
#include <algorithm>
#include <cmath>

#include "ae/ae_exposure_limits.h"
#include "ae/ae_numeric.h"
#include "ae/ae_sensor_units.h"

namespace zo {

namespace {

constexpr uint16_t default_base_iso = 100;

void pin(stage_gain_range &s, float g) {
    s.gain_min = s.gain_max = g;
}

// Stage a takes the manual gain g; with the overflow flag, what exceeds its
// maximum goes into the next stage instead.
void apply_manual_gain(exposure_limits &l, uint32_t a, float g, bool overflow) {
    uint32_t first_unity = a + 1;
    stage_gain_range &stage = l.stages[a];
    if (g > stage.gain_max && overflow && a + 1 < max_gain_stages) {
        stage.gain_min = stage.gain_max;
        stage_gain_range &next = l.stages[a + 1];
        const float rest = usable_divisor(stage.gain_max) ? g / stage.gain_max : 1.0f;
        pin(next, std::fmin(rest, next.gain_max));
        first_unity = a + 2;
    } else {
        pin(stage, g);
    }
    for (uint32_t k = first_unity; k < max_gain_stages; ++k) pin(l.stages[k], 1.0f);
}

// r spread over the stage minima in stage order, each stage as high as its
// maximum allows; the fourth takes what is left, up to its maximum.
void apply_min_iso(exposure_limits &l, float r) {
    for (uint32_t k = 0; k + 1 < max_gain_stages; ++k) {
        stage_gain_range &s = l.stages[k];
        if (s.gain_max > r) {
            s.gain_min = r;
            r = 1.0f;
        } else {
            s.gain_min = s.gain_max;
            if (usable_divisor(s.gain_max)) r /= s.gain_max;
        }
    }
    l.stages[3].gain_min = std::fmin(r, l.stages[3].gain_max);
}

// r caps the stage maxima in the same order.
void apply_max_iso(exposure_limits &l, float r) {
    for (stage_gain_range &s : l.stages) {
        if (s.gain_max > r) {
            s.gain_max = r;
            r = 1.0f;
        } else if (usable_divisor(s.gain_max)) {
            r /= s.gain_max;
        }
    }
}

}  // namespace

}  // namespace zo

extern "C" void set_manual_gain_limits(uint16_t base_iso, const cmc_gain_stages *gain_stages,
                                       int32_t analog_stage_index,
                                       const ae_manual_limits *manual_limits,
                                       const int16_t *manual_iso, const float *manual_gains,
                                       uint32_t n, uint8_t overflow_flag,
                                       const sensor_descriptor *descriptors,
                                       exposure_limits *limits) {
    using namespace zo;
    const uint32_t stages = uint32_t(usable_gain_stages(gain_stages).size());
    if (stages == 0 || limits == nullptr) return;
    const float base = float(base_iso ? base_iso : default_base_iso);
    for (uint32_t i = 0; i < std::min<uint32_t>(n, ZO_KVO_AE_MAX_EXPOSURES); ++i) {
        exposure_limits &l = limits[i];
        float g = manual_gains ? manual_gains[i] : 0.0f;
        if (manual_iso && manual_iso[i] > 0 && descriptors) g = float(manual_iso[i]) / base;
        if (!std::isfinite(g)) g = 0.0f;  // a gain that is not a number is none

        if (g >= 1.0f) {
            if (analog_stage_index < 0 || uint32_t(analog_stage_index) >= stages) return;
            apply_manual_gain(l, uint32_t(analog_stage_index), g,
                              overflow_flag && descriptors == nullptr);
        } else if (manual_limits) {
            if (manual_limits->min_iso > 0) apply_min_iso(l, float(manual_limits->min_iso) / base);
            if (manual_limits->max_iso > 0) apply_max_iso(l, float(manual_limits->max_iso) / base);
        }
        // A maximum ISO below a raised minimum would leave a stage without a
        // gain that fits both; the maximum wins.
        settle_gain_ranges(l);
    }
}
