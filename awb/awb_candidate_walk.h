// What the statistics pass's plain and fast forms share: a candidate's
// weight and the walk over the region of interest cell by cell, which the
// plain form runs weighing each candidate afresh and the fast form where it
// cannot take runs of cells, weighing by the kept weights.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "awb/awb_candidate_cells.h"
#include "awb/awb_candidate_collection.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "toolkit/polygon_geometry.h"
#include "toolkit/saturating_cast.h"

namespace zo {

// 1/G for the 8-bit green levels; the candidate test keeps 0 out.
inline constexpr std::array<float, 256> green_reciprocals = [] {
    std::array<float, 256> t{};
    for (int i = 1; i < 256; ++i) t[i] = 1.0f / static_cast<float>(i);
    return t;
}();

// Balance and flatness of a cell under the reference gains: how alike its
// channels are once the 5500 K light is neutral.
inline float reference_weight(const awb_state &awb, uint32_t r, uint32_t g, uint32_t b,
                              float norm) {
    const float *gain = awb.config.reference_gains;
    if (gain[0] == -1.0f) return 1.0f;
    const float rr = gain[0] * static_cast<float>(r), gg = gain[1] * static_cast<float>(g),
                bb = gain[2] * static_cast<float>(b);
    const float mean = (rr + gg + bb) * 0.3333f;
    const float balance = std::min({rr, gg, bb}) / std::max({rr, gg, bb});
    const float spread =
        (rr - mean) * (rr - mean) + (gg - mean) * (gg - mean) + (bb - mean) * (bb - mean);
    const float flatness = 1.0f - std::sqrt(spread * norm);
    return balance * flatness;
}

// 1 on the locus, falling to 0 at one band width from it.
inline float locus_weight(const awb_state &awb, const polygon_vertex &candidate) {
    const chromaticity_characterization *cc = awb.config.chromaticity;
    if (!cc || !awb.config.band_widths_valid) return 1.0f;
    const float at[2] = {candidate.x, candidate.y};
    const float t = awb_sensor_rgb_to_cct_segment_fast(cc, at);
    const polygon_vertex p = awb_locus::locus_at(*cc, t);
    const float on_locus[2] = {p.x, p.y};
    const float d = euclidean_distance(on_locus, at);
    const int32_t last = awb_locus::count(*cc) - 1;
    const int32_t k = std::clamp(saturating_trunc<int32_t>(t), 0, last);
    return std::max(0.0f, awb.config.band_widths[k] - d) * awb.config.band_width_reciprocals[k];
}

// The cell-by-cell walk, over every exposure of the reference's size;
// weigh(r, g, b, candidate, its index) is a candidate's weight.
template <typename Weigh>
void collect_by_cells(const awb_candidate_pass &c, awb_state &awb, awb_collected_sums &sums,
                      Weigh &&weigh) {
    uint32_t *const hist_r = c.hist[0], *const hist_g = c.hist[1], *const hist_b = c.hist[2];
    const int32_t *const response = c.response;
    const uint32_t p = c.p;
    awb_p_norm_sums &powers = sums.powers;
    // The sums build up in locals: kept in the state, each addition would
    // wait for the store of the one before (the candidate writes might alias
    // them). The same additions in the same order.
    float weighted_r = 0.0f, weighted_g = 0.0f, weighted_b = 0.0f;
    uint32_t grey_r = 0u, grey_g = 0u, grey_b = 0u;
    uint32_t candidate_count = 0;
    uint32_t best_sum = 0;
    const rgbs_cell *best = nullptr;
    // One candidate: its levels, its chromaticity and the cell it came from.
    // Inlined: a call per candidate would cost more than its work.
    const auto take = [&](uint32_t index, uint32_t column_offset, const rgbs_cell *cell, uint32_t r,
                          uint32_t g, uint32_t b, float rg, float bg, const float level[3])
        __attribute__((always_inline)) {
        polygon_vertex &candidate = awb.candidates[candidate_count];
        candidate = {rg, bg, level[1]};
        ++hist_r[r];
        ++hist_g[g];
        ++hist_b[b];
        grey_r += r;
        grey_g += g;
        grey_b += b;
        if (r + g + b > best_sum) {
            best_sum = r + g + b;
            best = cell;
        }
        const float w = weigh(r, g, b, candidate, candidate_count);
        weighted_r += level[0] * w;
        weighted_g += level[1] * w;
        weighted_b += level[2] * w;
        if (response) {
            // The filter response weighs sharp cells; taken as unsigned, and
            // its powers in double so that no product wraps.
            powers.add(column_offset, r, g, b, static_cast<uint32_t>(response[index]), p);
        }
        ++candidate_count;
    };
    const candidate_grids &grids = *c.grids;
    scan_region(*c.grid, awb.config.block, [&](uint32_t index, uint32_t column_offset) {
        int32_t exposure = 255;
        const rgbs_cell *cell = grey_candidate(grids, awb, index, c.dark, c.upper, exposure);
        if (!cell) return;
        const uint32_t r = cell->r, g = green_of(*cell), b = cell->b;
        const float rec = green_reciprocals[g];
        const float level[3] = {static_cast<float>(r), static_cast<float>(g),
                                static_cast<float>(b)};
        take(index, column_offset, cell, r, g, b, level[0] * rec, level[2] * rec, level);
    });
    sums.weighted[0] = weighted_r;
    sums.weighted[1] = weighted_g;
    sums.weighted[2] = weighted_b;
    sums.grey[0] = grey_r;
    sums.grey[1] = grey_g;
    sums.grey[2] = grey_b;
    sums.candidate_count = candidate_count;
    sums.best = best;
}

}  // namespace zo
