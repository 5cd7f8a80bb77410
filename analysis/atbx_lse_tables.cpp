// Small helpers of light-source estimation: the characterization tables
// brought to the grid through the crop, the weight normalisation, a light
// source's CCT and the window traversal of a grid.
#include <cmath>

#include "analysis/atbx_lse_state.h"
#include "core/config/colour_science.h"
#include "toolkit/resize_bilinear.h"
#include "toolkit/saturating_cast.h"

namespace {

// Walks the window origins of one direction: 0, half a zone, ... while a
// whole zone fits, keeping those whose zone-table cell lies within the table.
uint32_t origins(uint16_t size, uint16_t zone, uint32_t zones, float *out) {
    if (zone == 0 || zones == 0) return 0;
    const float step = 0.5f * float(zone);
    uint32_t count = 0;
    for (float at = 0.0f; at <= float(size) - float(zone) && count < lse_window_limit; at += step) {
        // The weight map reads the zone after the origin's: past the last
        // zone there is none.
        if (std::ceil(float(int32_t(at)) / float(zone)) > float(zones - 1)) break;
        out[count++] = at;
    }
    return count;
}

}  // namespace

uint32_t lse_window_origins(uint16_t grid_width, uint16_t grid_height, uint16_t zone_width,
                            uint16_t zone_height, uint32_t zone_rows, uint32_t zone_cols,
                            uint16_t *x0, uint16_t *y0, uint32_t *rows, uint32_t *cols) {
    float ys[lse_window_limit], xs[lse_window_limit];
    *rows = origins(grid_height, zone_height, zone_rows, ys);
    *cols = origins(grid_width, zone_width, zone_cols, xs);
    uint32_t k = 0;
    for (uint32_t r = 0; r < *rows; ++r)
        for (uint32_t c = 0; c < *cols && k < lse_window_limit; ++c, ++k) {
            y0[k] = uint16_t(ys[r]);
            x0[k] = uint16_t(xs[c]);
        }
    return k;
}

result_code lsc_rescale(const uint16_t *const source[4], uint16_t *const target[4],
                        uint16_t table_width, uint16_t table_height, uint16_t grid_width,
                        uint16_t grid_height, const uint16_t *crop, uint16_t *scratch) {
    for (int t = 0; t < 4; ++t)
        if (!source[t] || !target[t]) return result_bad_argument;
    int32_t rc = 0;
    if (!crop || (crop[2] == table_width && crop[3] == table_height)) {
        for (int t = 0; t < 4; ++t)
            rc |= resize_2d_array_uint16_v1(source[t], table_width, table_height, target[t],
                                            grid_width, grid_height, 1);
        return result_code(rc);
    }
    // The crop comes with the run: it must lie within the tables.
    const uint32_t x = crop[0], y = crop[1], w = crop[2], h = crop[3];
    if (!scratch || w == 0 || h == 0 || x + w > table_width || y + h > table_height)
        return result_bad_argument;
    for (int t = 0; t < 4; ++t) {
        for (uint32_t r = 0; r < h; ++r) {
            const uint16_t *from = source[t] + (y + r) * table_width + x;
            std::copy(from, from + w, scratch + r * w);
        }
        rc |= resize_2d_array_uint16(scratch, int32_t(w), int32_t(h), target[t], grid_width,
                                     grid_height);
    }
    return result_code(rc);
}

extern "C" void atbx_normalize_lsc_weights(uint16_t *weights, uint16_t n, uint16_t target,
                                           uint32_t sum) {
    if (!weights || sum == 0) return;
    for (uint16_t i = 0; i < n; ++i)
        weights[i] = uint16_t(
            zo::saturating_trunc<int32_t>(float(weights[i]) * float(target) / float(sum) + 0.5f));
}

extern "C" uint32_t get_cmc_grid_cct(const cmc_lsc *lsc, uint32_t index,
                                     const chromaticity_characterization *chroma) {
    if (!lsc || !lsc->light_sources || index >= lsc->num_light_sources) return 0;
    const cmc_lsc_light_source &e = lsc->light_sources[index];
    uint32_t cct = xy_to_cct_fast(e.x, e.y);
    if (e.r_g != 0.0f && e.b_g != 0.0f && chroma && chroma->table_points[0] &&
        chroma->locus_points[0] && chroma->point_count > 0) {
        const float point[2] = {e.r_g, e.b_g};
        float at = 0.0f, share = 0.0f;
        awb_sensor_rgb_to_cct_segment(chroma->locus_points[0], point, int32_t(chroma->point_count),
                                      &at, &cct, &share);
    }
    return cct;
}
