// The tuned gain tables: a low-, a mid- and a high-lux table of gains by
// output level, blended by the filtered lux and faded in over the first runs.
#include <algorithm>

#include "adaptation/gtm_lux_blend_kernel.h"
#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// Runs until the tables apply in full.
constexpr float ramp_step = 1.0f / 17.0f;

void blend(float *lut, const float *x, const float *y, int32_t n, float strength, float weight) {
    gtm_lux_blend_with(lut, n, strength,
                       [&](uint32_t j) { return weight * x[j] + (1.0f - weight) * y[j]; });
}

// The same with the two tables mixed once into `mixed` (room for the level
// axis) where they fit, instead of twice for every entry.
void blend_mixed(float *lut, const float *x, const float *y, int32_t n, float strength,
                 float weight, float *mixed) {
    if (n > static_cast<int32_t>(gtm_table_size)) {
        blend(lut, x, y, n, strength, weight);
        return;
    }
    for (int32_t j = 0; j < n; ++j) mixed[j] = weight * x[j] + (1.0f - weight) * y[j];
    gtm_lux_blend(lut, mixed, n, strength);
}

}  // namespace

void gtm_apply_lux_tables(gtm_state *g, gtm_frame_values *v) {
    const gtm_config &c = g->config;
    if (!c.lux_tables_on) return;
    if (g->lut_ramp < 1.0f) g->lut_ramp = std::min(1.0f, g->lut_ramp + ramp_step);
    const gtm_table_lux &at = c.table_lux;
    const int32_t n = c.table_length;
    float *lut = g->working_lut.data();
    const float lux = v->lux;
    if (lux < at.low_end) {
        const float w = gtm_ramp(lux, at.low_start, at.low_end);
        blend_mixed(lut, c.mid_table, c.low_table, n, g->lut_ramp, w, g->local_gain);
        v->debug[gtm_debug_low_lux_blend] = 1.0f - w;
    } else if (lux <= at.high_start) {
        blend_mixed(lut, c.mid_table, c.mid_table, n, g->lut_ramp, 1.0f, g->local_gain);
    } else {
        const float w = gtm_ramp(lux, at.high_start, at.high_end);
        blend_mixed(lut, c.high_table, c.mid_table, n, g->lut_ramp, w, g->local_gain);
        v->debug[gtm_debug_high_lux_blend] = w;
    }
}

}  // namespace zo

extern "C" void gtm_blend_tone_luts(float *lut, const float *table_x, const float *table_y,
                                    int32_t n, float strength, float weight) {
    if (!lut || !table_x || !table_y || n <= 0) return;
    zo::blend(lut, table_x, table_y, n, strength, weight);
}
