// The light sources of the colour weighting: their chromaticity points, bound
// at every tuning, and the IR value of each from the characterization's remap.
#include <algorithm>

#include "analysis/atbx_state.h"
#include "core/config/colour_weighting.h"

// Binding first clears the chromaticity points, then fills them from the ACM lights when has_acm
// is set, or else from the light-source colours. The ids are gathered in the same order as the
// points, so that index i means one light source in the points and in the IR table the remap
// writes.
extern "C" result_code atbx_remap_ir_light_sources(const cmc_ir_remap *remap, const int32_t *ids,
                                                   uint32_t count, float *out) {
    return zo::remap_ir_light_sources(remap, ids, count, out);
}

void atbx_bind_light_sources(atbx_state &atbx, const atbx_config &config) {
    int32_t ids[atbx_light_source_limit] = {};
    uint32_t count = 0;
    for (auto &point : atbx.light_source_points) point[0] = point[1] = 0.0f;
    if (config.has_acm) {
        count = config.acm_light_count;
        for (uint32_t i = 0; i < count; ++i) {
            atbx.light_source_points[i][0] = config.acm_lights[i].chromaticity[0];
            atbx.light_source_points[i][1] = config.acm_lights[i].chromaticity[1];
            ids[i] = int32_t(config.acm_lights[i].id);
        }
    } else if (config.light_sources && config.light_sources->colours) {
        count =
            std::min<uint32_t>(config.light_sources->num_light_sources, atbx_light_source_limit);
        for (uint32_t i = 0; i < count; ++i) {
            const cmc_light_source_colour &c = config.light_sources->colours[i];
            // The colours carry 8 fraction bits: an r_g of 384 becomes 1.5.
            atbx.light_source_points[i][0] = float(c.r_g) / 256.0f;
            atbx.light_source_points[i][1] = float(c.b_g) / 256.0f;
            ids[i] = int32_t(c.light_id);
        }
    }
    atbx.light_source_count = count;
    // A failed remap clears the table pointer, so a half-written table is not used; without a
    // remap record the pointer stays as it was.
    if (config.ir_remap &&
        atbx_remap_ir_light_sources(config.ir_remap, ids, count, atbx.ir_remap_table) != result_ok)
        atbx.ir_remap_table = nullptr;
}
