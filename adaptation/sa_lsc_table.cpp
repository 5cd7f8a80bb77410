// The lens-shading tables handed to the ISP: the characterization's tables
// of every light source, cut to the sensor's crop window, blended by the
// weights and lowered towards the corners by the luma shading.
#include <algorithm>
#include <cmath>

#include "adaptation/sa_state.h"
#include "adaptation/sa_table_blend.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

// Rounds to the nearest integer, halves away from zero, in exact arithmetic.
uint32_t scale_rounded(uint32_t v, uint32_t num, uint32_t den) {
    return uint32_t((2 * uint64_t{v} * num + den) / (2 * uint64_t{den}));
}

uint32_t scale_up(uint32_t v, uint32_t num, uint32_t den) {
    return uint32_t((uint64_t{v} * num + den - 1) / den);
}

// The luma shading of one table: each cell times the blend of the two luma
// planes at it, never below unity.
void shade(uint16_t *table, const sa_crop_window &crop, const sa_luma_grids &grids,
           const sa_luma_shading &luma, uint32_t unity) {
    const size_t cells = size_t{grids.width} * grids.height;
    const float *low = grids.data + size_t{luma.low_index} * cells;
    const float *high = grids.data + size_t{luma.high_index} * cells;
    for (uint32_t r = 0; r < crop.height; ++r)
        for (uint32_t c = 0; c < crop.width; ++c) {
            const size_t at = size_t{crop.y + r} * grids.width + crop.x + c;
            const float g = low[at] * luma.low_weight + high[at] * luma.high_weight;
            uint16_t &value = table[size_t{r} * crop.width + c];
            const float v = g * float(value);
            value = v > float(unity) ? saturating_trunc<uint16_t>(v) : uint16_t(unity);
        }
}

}  // namespace

sa_crop_window sa_crop_window_of(const sa_config &config, const frame_params *params) {
    const uint32_t w = config.lsc->width, h = config.lsc->height;
    sa_crop_window crop{0, 0, uint16_t(w), uint16_t(h)};
    const cmc_sensor *sensor = config.sensor;
    if (!params || !sensor || !sensor->active_width || !sensor->active_height) return crop;
    const uint32_t sw = sensor->active_width, sh = sensor->active_height;
    uint32_t x = scale_rounded(params->crop_x, w, sw), y = scale_rounded(params->crop_y, h, sh);
    const uint32_t cw = std::min(scale_up(params->crop_width, w, sw), w);
    const uint32_t ch = std::min(scale_up(params->crop_height, h, sh), h);
    // A window that would run past the table ends at its edge.
    if (x + cw > w) x = w - cw;
    if (y + ch > h) y = h - ch;
    return {uint16_t(x), uint16_t(y), uint16_t(cw), uint16_t(ch)};
}

}  // namespace zo

extern "C" void sa_calculate_weighted_lsc_table(const uint16_t *weights, const cmc_lsc *lsc,
                                                const sa_crop_window *crop,
                                                const sa_luma_grids *grids,
                                                const sa_luma_shading *luma, sa_results *results) {
    if (!results || !weights || !lsc) return;
    const uint32_t w = lsc->width, h = lsc->height;
    const sa_crop_window window = crop ? *crop : sa_crop_window{0, 0, uint16_t(w), uint16_t(h)};
    if (uint32_t{window.x} + window.width > w || uint32_t{window.y} + window.height > h) return;
    results->updated = 1;
    results->width = window.width;
    results->height = window.height;
    const size_t cells = size_t{window.width} * window.height;
    for (uint16_t *table : results->tables)
        if (table) std::fill_n(table, cells, uint16_t{0});

    const uint16_t lights =
        lsc->light_sources ? std::min(lsc->num_light_sources, zo::sa_light_sources_max) : 0;
    for (uint16_t k = 0; k < lights; ++k) {
        const cmc_lsc_light_source &entry = lsc->light_sources[k];
        const uint32_t weight = weights[k];
        // A light source of more fraction bits than the results' would need
        // a shift to the right; such records are refused at creation.
        if (weight == 0 || entry.fraction_bits > results->fraction_bits) continue;
        // The results' fraction bits are the caller's: a shift past 16 bits
        // saturates every non-zero cell, as 16 does, and is never taken.
        const uint32_t shift =
            std::min(results->fraction_bits - entry.fraction_bits, zo::sa_blend_shift_max);
        for (int site = 0; site < 16; ++site) {
            const uint16_t *from = entry.tables[site];
            uint16_t *to = results->tables[site];
            if (!from || !to) continue;
            const zo::sa_table_blend blend{from + size_t{window.y} * w + window.x,
                                           w,
                                           to,
                                           window.width,
                                           window.height,
                                           weight,
                                           shift};
            zo::sa_blend_table(blend);
        }
    }

    const bool shaded = grids && luma && grids->data && grids->width == w && grids->height == h &&
                        luma->low_index < grids->count && luma->high_index < grids->count;
    if (!shaded || results->fraction_bits > zo::sa_fraction_bits_max) return;
    const uint32_t unity = 1u << results->fraction_bits;
    for (uint16_t *table : results->tables)
        if (table) zo::shade(table, window, *grids, *luma, unity);
}
