// The per-frame run of light-source estimation: candidate vote, lux gate, the
// tables and window geometry of the grid size, the analysis and the results.
#include <algorithm>
#include <cmath>

#include "analysis/atbx_lse_state.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_shading_removal.h"
#include "analysis/atbx_state.h"
#include "toolkit/color_order.h"
#include "toolkit/numeric.h"
#include "toolkit/saturating_cast.h"

namespace {

lse_state *lse_of(const atbx_frame *frame) {
    const atbx_state *atbx = atbx_of(frame);
    return atbx ? atbx->lse : nullptr;
}

// The run's record must be the one the state was sized for.
bool matches(const lse_state &st, const cmc_lsc *lsc) {
    return lsc && lsc->light_sources &&
           std::min(lsc->num_light_sources, lse_light_source_limit) == st.light_source_count &&
           lsc->width == st.table_width && lsc->height == st.table_height;
}

void gate_by_lux(lse_state &st, atbx_frame *frame, const uint32_t *ccts) {
    const int32_t lux = zo::saturating_trunc<int32_t>(atbx_lux_level_estimate(frame));
    const uint32_t low =
        uint32_t(linear_interpolate_i(st.lux_points, st.cct_low, st.lux_point_count, lux, nullptr));
    const uint32_t high = uint32_t(
        linear_interpolate_i(st.lux_points, st.cct_high, st.lux_point_count, lux, nullptr));
    for (uint16_t i = 0; i < st.light_source_count; ++i)
        if (ccts[i] > high || ccts[i] < low) st.candidate_votes[i] = 0;
}

const uint16_t *site_table(const cmc_lsc_light_source &e, color_site s) {
    const uint32_t position = s.x + 4u * s.y;
    return position < 16 ? e.tables[position] : nullptr;
}

// Every light source's tables at the grid size, in their own fixed point.
bool rescale_tables(lse_state &st, const cmc_lsc &lsc, const color_order_sites &sites, uint16_t gw,
                    uint16_t gh) {
    const size_t cells = size_t{gw} * gh;
    for (uint16_t i = 0; i < st.light_source_count; ++i) {
        const cmc_lsc_light_source &e = lsc.light_sources[i];
        const uint16_t *const source[4] = {site_table(e, sites.gr), site_table(e, sites.r),
                                           site_table(e, sites.b), site_table(e, sites.gb)};
        uint16_t *const at = st.rescaled_tables + size_t{i} * 4 * cells;
        uint16_t *const target[4] = {at, at + cells, at + 2 * cells, at + 3 * cells};
        if (lsc_rescale(source, target, lsc.width, lsc.height, gw, gh, st.crop, st.crop_scratch) !=
            result_ok)
            return false;
    }
    return true;
}

void build_window_weights(lse_state &st, uint32_t rows, uint32_t cols) {
    const float zh = st.zone_height, zw = st.zone_width;
    const uint16_t *table = st.zone_weights;
    for (uint32_t k = 0; k < st.window_count; ++k) {
        const float u = float(st.window_y0[k]) / zh, v = float(st.window_x0[k]) / zw;
        // The traversal keeps every corner within the table.
        const uint32_t r0 = uint32_t(std::floor(u)),
                       r1 = std::min(uint32_t(std::ceil(u)), rows - 1);
        const uint32_t c0 = uint32_t(std::floor(v)),
                       c1 = std::min(uint32_t(std::ceil(v)), cols - 1);
        const float fy = (float(st.window_y0[k]) - float(r0) * zh) / zh;
        const float fx = (float(st.window_x0[k]) - float(c0) * zw) / zw;
        const auto at = [&](uint32_t r, uint32_t c) { return float(table[r * cols + c]); };
        const float t = at(r0, c0) * (1 - fx) * (1 - fy) + at(r0, c1) * fx * (1 - fy) +
                        at(r1, c0) * (1 - fx) * fy + at(r1, c1) * fx * fy;
        st.window_weights[k] = t >= 1.0f ? 1.0f / t : 1.0f;
    }
}

// The tables and window geometry of a new grid size; false when the run
// must stop without analysing.
bool rebuild_for_grid(lse_state &st, const cmc_data &cmc, uint16_t gw, uint16_t gh) {
    color_order_sites sites[2] = {};
    if (check_color_order(cmc.sensor->color_order, sites) != result_ok) return false;
    if (size_t{gw} * gh > st.grid_cells_max || size_t{gw} * gh > st.table_cells_max) return false;
    if (!rescale_tables(st, *cmc.lsc, sites[0], gw, gh)) {
        // Some tables may be rewritten: the next run builds them all again.
        st.grid_width = st.grid_height = 0;
        return false;
    }
    st.grid_width = gw;
    st.grid_height = gh;
    const bool wide = gh < gw;
    const uint32_t rows = wide ? 4 : 6, cols = wide ? 6 : 4;
    st.zone_height = uint16_t(gh / rows);
    st.zone_width = uint16_t(gw / cols);
    st.zone_weights = wide ? lse_zone_weights_wide : lse_zone_weights_tall;
    st.window_count =
        lse_window_origins(gw, gh, st.zone_width, st.zone_height, rows, cols, st.window_x0,
                           st.window_y0, &st.window_rows, &st.window_cols);
    if (std::fabs(st.row_step * st.zone_height) < 1e-4f ||
        std::fabs(st.col_step * st.zone_width) < 1e-4f)
        return false;
    build_window_weights(st, rows, cols);
    return true;
}

}  // namespace

extern "C" lse_results *atbx_get_lse_results(atbx_frame *frame) {
    lse_state *st = lse_of(frame);
    return st && st->has_estimate ? st->results : nullptr;
}

extern "C" lse_results *atbx_lse_run(atbx_frame *frame, uint16_t *weights,
                                     const uint16_t *held_weights, const uint16_t *bias,
                                     const cmc_data *cmc,
                                     const chromaticity_characterization *chroma,
                                     const uint16_t *crop, uint32_t cct,
                                     const uint32_t *light_source_ccts) {
    // Only the grid's size is read: its cells are divided for a reader that
    // asks for them.
    uint16_t width = 0, height = 0;
    const bool grid = frame && atbx_uncorrected_grid_ready(frame, 0, &width, &height);
    lse_state *st = lse_of(frame);
    if (!cmc || !cmc->sensor || !grid || !crop || !st) return nullptr;
    if (!weights || !held_weights || !bias || !light_source_ccts) return nullptr;
    // The caller's arrays hold the light sources of its record: it must be the
    // record the state was sized for.
    if (!matches(*st, cmc->lsc)) return nullptr;
    st->confidence = 0.0f;
    std::copy_n(crop, 4, st->crop);
    const uint16_t k = analyze_cct_estimate(st, cmc->lsc, weights, held_weights, bias,
                                            st->candidate_votes, cct, light_source_ccts);
    gate_by_lux(*st, frame, light_source_ccts);
    if (k == 0) {
        st->confidence = 1.0f;
    } else {
        if ((width != st->grid_width || height != st->grid_height) &&
            !rebuild_for_grid(*st, *cmc, width, height))
            return st->has_estimate ? st->results : nullptr;
        lse_analyze_color_variation(st, frame, weights, chroma, k, cmc->sensor->color_order);
    }
    for (uint16_t i = 0; i < st->light_source_count; ++i)
        st->results[i].weight = float(weights[i]) * 0.00390625f;
    st->has_estimate = true;
    return st->results;
}
