// IR parameters of RGB-IR sensors: three correction planes and a table of
// per-channel values, blended over the characterization's IR light sources by
// their closeness to the white point and faded towards built-in defaults when
// the scene holds little IR.
#include <algorithm>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

// What the table's faded items tend to when the scene's IR level is low.
constexpr float default_e2 = 1000.0f;
constexpr float default_e4 = 256.0f;
constexpr float default_e5 = 120.0f;

// The share of the tuned items in the blend: 0 at and below ir_level_low,
// rising with the level.
float fade_of(const ir_tuning &tuning, const float *ir_level) {
    // With no level to judge by, the tuned items count in full and the defaults not at all.
    if (!ir_level) return 1.0f;
    const float level = *ir_level;
    if (level <= tuning.ir_level_low) return 0.0f;
    // The 0.01 floor keeps the divisor positive when the high level is not above the low one. The
    // offset is added after the ramp: with low 0.2, high 0.6 and offset 0.1, a level of 0.3 gives
    // 0.25 + 0.1 = 0.35, and the share reaches 1 before the high level does.
    const float e = (level - tuning.ir_level_low) /
                        std::max(0.01f, tuning.ir_level_high - tuning.ir_level_low) +
                    tuning.ir_level_offset;
    return std::clamp(e, 0.0f, 1.0f);
}

// Rounds a non-negative sum to the nearest integer and keeps its low 16 bits: 300.6 gives 301,
// while 65540 wraps to 4. The planes below clamp at 65535 instead.
uint16_t rounded_low_bits(float sum) {
    return uint16_t(saturating_trunc<int32_t>(sum + 0.5f) & 0xffff);
}

// Sites of R, G and B in the 4x4 tile for one colour-order code.
struct channel_sites {
    // Sites count row-major, so site 6 is row 1, column 2. The counts bound each list: unused
    // places hold 0, which is itself a valid site.
    uint32_t code;
    uint8_t r[4], g[8], b[4];
    uint8_t r_count, g_count, b_count;
};

// Each row lists 12 of the 16 sites and leaves out the four that belong to none of R, G and B,
// such as 5, 7, 13 and 15 for code 4. The order within a list matters, because the first site with
// a usable slot wins.
constexpr channel_sites site_table[] = {
    {4, {1, 3, 9, 11}, {0, 2, 8, 10}, {4, 6, 12, 14}, 4, 4, 4},
    {5, {1, 3, 9, 11}, {5, 7, 13, 15}, {4, 6, 12, 14}, 4, 4, 4},
    {6, {0, 2, 8, 10}, {1, 3, 9, 11}, {5, 7, 13, 15}, 4, 4, 4},
    {7, {0, 2, 8, 10}, {4, 6, 12, 14}, {5, 7, 13, 15}, 4, 4, 4},
    {8, {5, 7, 13, 15}, {1, 3, 9, 11}, {0, 2, 8, 10}, 4, 4, 4},
    {9, {5, 7, 13, 15}, {4, 6, 12, 14}, {0, 2, 8, 10}, 4, 4, 4},
    {10, {4, 6, 12, 14}, {0, 2, 8, 10}, {1, 3, 9, 11}, 4, 4, 4},
    {11, {4, 6, 12, 14}, {5, 7, 13, 15}, {1, 3, 9, 11}, 4, 4, 4},
    {256, {2, 8}, {1, 3, 4, 6, 9, 11, 12, 14}, {0, 10}, 2, 8, 2},
    {257, {1, 11}, {0, 2, 5, 7, 8, 10, 13, 15}, {3, 9}, 2, 8, 2},
    {258, {0, 10}, {1, 3, 4, 6, 9, 11, 12, 14}, {2, 8}, 2, 8, 2},
    {259, {3, 9}, {0, 2, 5, 7, 8, 10, 13, 15}, {1, 11}, 2, 8, 2},
    {260, {4, 14}, {0, 2, 5, 7, 8, 10, 13, 15}, {6, 12}, 2, 8, 2},
    {261, {7, 13}, {1, 3, 4, 6, 9, 11, 12, 14}, {5, 15}, 2, 8, 2},
    {262, {6, 12}, {0, 2, 5, 7, 8, 10, 13, 15}, {4, 14}, 2, 8, 2},
    {263, {5, 15}, {1, 3, 4, 6, 9, 11, 12, 14}, {7, 13}, 2, 8, 2},
};
// Every other code, plain Bayer among them.
constexpr channel_sites other_sites = {
    0, {5, 7, 13, 15}, {1, 3, 4, 6, 9, 11, 12, 14}, {0, 2, 8, 10}, 4, 8, 4};

// A code of 0, which stands in when there is no sensor record, matches no row and so gets the
// fallback that covers all 16 sites.
const channel_sites &sites_of(uint32_t code) {
    for (const channel_sites &s : site_table)
        if (s.code == code) return s;
    return other_sites;
}

// The slot of the first site that has one: a slot is a channel of the table,
// so it must lie below the tuning's channel count.
void first_slot(const ir_tuning &tuning, const uint8_t *sites, uint8_t count, int32_t &out) {
    for (uint8_t i = 0; i < count; ++i) {
        const int8_t slot = tuning.site_slots[sites[i]];
        if (slot >= 0 && slot < tuning.channel_count) {
            out = slot;
            return;
        }
    }
}

}  // namespace

// A missing record, tuning, out or entries leaves everything untouched. Otherwise the planes and
// entries are cleared before any step that can give up, so a later return leaves zeros and not the
// values of an earlier frame. The caller provides channel_count entries and, for each plane that
// is not null, one value per grid cell.
void ir_calculate_params_for(const cmc_ir *record, const ir_tuning *tuning, const ir_grid *grid,
                             pa_ir_params *out, float *light_weights_out,
                             pa_ir_table_entry *entries, float r_per_g, float b_per_g,
                             uint32_t use_xy, float *ir_level) {
    if (!out || !record || !tuning || !entries) return;
    out->width = record->grid_width;
    out->height = record->grid_height;
    const uint32_t cells = uint32_t(out->width) * out->height;
    uint16_t *planes[3] = {out->plane0, out->plane1, out->plane2};
    for (uint16_t *plane : planes)
        if (plane) std::fill_n(plane, cells, uint16_t{0});
    const uint32_t n = tuning->channel_count;
    std::fill_n(entries, n, pa_ir_table_entry{});
    // Creation applies the same limit when it sizes the planes, so the two must change together.
    if (cells > pa_ir_grid_cells_max) return;

    // The cap keeps the loops within the fixed arrays below; light sources beyond it take no part
    // in the blend.
    const uint32_t k = record->light_sources
                           ? std::min<uint32_t>(record->num_light_sources, pa_ir_sources_max)
                           : 0;
    float chromaticity[pa_ir_sources_max][2] = {}, xy[pa_ir_sources_max][2] = {};
    float ir_values[pa_ir_sources_max] = {};
    for (uint32_t i = 0; i < k; ++i) {
        const cmc_light_chromaticity &light = record->light_sources[i].light;
        chromaticity[i][0] = light.r_g;
        chromaticity[i][1] = light.b_g;
        xy[i][0] = light.x;
        xy[i][1] = light.y;
        ir_values[i] = record->ir_values ? record->ir_values[i].ir_value : 0.0f;
    }
    float weights[pa_ir_sources_max] = {};
    // When weighting fails, light_weights_out keeps its old values while the planes and entries
    // stay zero.
    if (chromaticity_based_weights(chromaticity, xy, record->ir_values ? ir_values : nullptr, k,
                                   grid, weights, r_per_g, b_per_g, use_xy, ir_level,
                                   tuning->weighting_exponent) != result_ok)
        return;
    if (light_weights_out) std::copy_n(weights, k, light_weights_out);
    // The fade is taken after the weighting call, which receives the same writable level pointer
    // and could change what it points to.
    const float e = fade_of(*tuning, ir_level), f = 1.0f - e;

    // Tuned lights pair with the record's light sources by index, not by id, so both lists must be
    // in the same order. Sources without a tuned partner add nothing to the entries but still add
    // to the planes.
    const uint32_t tuned = std::min<uint32_t>(k, tuning->lights ? tuning->light_count : 0);
    for (uint32_t s = 0; s < n; ++s) {
        float sum[6] = {};
        for (uint32_t i = 0; i < tuned; ++i) {
            if (!tuning->lights[i].items) continue;
            const uint16_t *item = tuning->lights[i].items[s];
            const float w = weights[i];
            // The first two items do not fade. Items 2, 4 and 5 move towards their defaults and
            // item 3 towards zero: at e = 0.25 an item 2 of 200 counts as 200 * 0.25 + 1000 * 0.75
            // = 800 before its weight is applied.
            sum[0] += item[0] * w;
            sum[1] += item[1] * w;
            sum[2] += (item[2] * e + default_e2 * f) * w;
            sum[3] += (item[3] * e) * w;
            sum[4] += (item[4] * e + default_e4 * f) * w;
            sum[5] += (item[5] * e + default_e5 * f) * w;
        }
        entries[s] = {rounded_low_bits(sum[0]), rounded_low_bits(sum[1]), rounded_low_bits(sum[2]),
                      rounded_low_bits(sum[3]), rounded_low_bits(sum[4]), rounded_low_bits(sum[5])};
    }
    for (uint32_t i = 0; i < k; ++i) {
        const uint16_t *source = record->light_sources[i].planes;
        if (!source) continue;
        for (int p = 0; p < 3; ++p) {
            if (!planes[p]) continue;
            // A source holds its three planes back to back, each of them cells values long.
            const uint16_t *from = source + size_t(p) * cells;
            for (uint32_t c = 0; c < cells; ++c) {
                // Each contribution is cut to an integer before it is added: two sources of 5 at
                // weight 0.5 and full fade add 2 each and give 4. The planes have no default, so a
                // fade of 0 leaves them at zero.
                const int32_t add = saturating_trunc<int32_t>(float(from[c]) * e * weights[i]);
                planes[p][c] = uint16_t(std::min<int32_t>(65535, planes[p][c] + add));
            }
        }
    }
}

}  // namespace zo

extern "C" void pa_cfa_channel_indices(const cmc_data *cmc, const zo::ir_tuning *ir,
                                       int32_t out[3]) {
    if (!out) return;
    // Set first, since a null tuning or a colour without a usable slot must still yield a defined
    // index.
    out[0] = out[1] = out[2] = 0;
    if (!ir) return;
    const uint32_t code = cmc && cmc->sensor ? cmc->sensor->color_order : 0;
    const zo::channel_sites &sites = zo::sites_of(code);
    zo::first_slot(*ir, sites.r, sites.r_count, out[0]);
    zo::first_slot(*ir, sites.g, sites.g_count, out[1]);
    zo::first_slot(*ir, sites.b, sites.b_count, out[2]);
}

extern "C" void ir_calculate_params(const cmc_ir *record, const zo::ir_tuning *tuning,
                                    atbx_frame *frame, pa_ir_params *out, float *light_weights_out,
                                    pa_ir_table_entry *entries, float r_per_g, float b_per_g,
                                    uint32_t use_xy, float *ir_level) {
    // The optional stays in a local because the call below receives a pointer to its content; an
    // empty one is passed on as a null grid.
    const std::optional<ir_grid> ir = zo::frame_view(frame).ir_with_level();
    zo::ir_calculate_params_for(record, tuning, ir ? &*ir : nullptr, out, light_weights_out,
                                entries, r_per_g, b_per_g, use_xy, ir_level);
}
