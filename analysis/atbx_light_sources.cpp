// The light sources of the colour weighting: their chromaticity points, bound
// at every tuning, and the IR value of each from the characterization's remap.
#include <algorithm>

#include "analysis/atbx_state.h"

namespace {

// The remap holds at most this many entries that the library reads.
constexpr uint32_t k_remap_entries_read = 30;

}  // namespace

extern "C" result_code atbx_remap_ir_light_sources(const cmc_ir_remap *remap, const int32_t *ids,
                                                   uint32_t count, float *out) {
    if (!remap || !ids || !out) return result_bad_argument;
    if (count == 0) return result_ok;
    out[0] = -1.0f;
    if (remap->num_entries == 0 || !remap->entries) return result_unsupported;
    const uint32_t entries = std::min(remap->num_entries, k_remap_entries_read);
    for (uint32_t i = 0; i < count; ++i) {
        const cmc_ir_remap_entry *end = remap->entries + entries;
        const cmc_ir_remap_entry *found = std::find_if(
            remap->entries, end, [&](const cmc_ir_remap_entry &e) { return e.light_id == ids[i]; });
        if (found == end) return result_unsupported;
        out[i] = found->value;
        if (found->value < 0.0f) return result_unsupported;
        if (i + 1 < count) out[i + 1] = -1.0f;
    }
    return result_ok;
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
            atbx.light_source_points[i][0] = float(c.r_g) / 256.0f;
            atbx.light_source_points[i][1] = float(c.b_g) / 256.0f;
            ids[i] = int32_t(c.light_id);
        }
    }
    atbx.light_source_count = count;
    if (config.ir_remap &&
        atbx_remap_ir_light_sources(config.ir_remap, ids, count, atbx.ir_remap_table) != result_ok)
        atbx.ir_remap_table = nullptr;
}
