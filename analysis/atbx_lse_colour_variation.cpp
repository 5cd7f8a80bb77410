// The colour-variation analysis of light-source estimation: each candidate's
// tables replace the ISP's on the frame's statistics, one sample per usable
// cell, and per window the spread of the samples' chromaticities, its
// direction against the locus and the window's distance from the grid's
// chromaticity and from the locus.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "analysis/atbx_frame_slot.h"
#include "analysis/atbx_lse_locus_walk.h"
#include "analysis/atbx_lse_samples.h"
#include "analysis/atbx_lse_state.h"
#include "analysis/atbx_lse_window_spread.h"
#include "analysis/atbx_lse_window_sums.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_shading_removal.h"
#include "analysis/frame_view.h"
#include "core/config/colour_science.h"
#include "toolkit/color_order.h"
#include "toolkit/polygon_geometry.h"

namespace {

// For each light source with a vote, the frame's statistics are re-shaded into samples, the
// samples' sums give the grid's reference point, and every window is then measured against that
// reference and the locus. The sample buffers and the covariance live in lse_state and are
// overwritten by the next candidate, so one candidate's windows must be measured before the next
// one's samples are taken. Only the lse_block arrays, indexed by light source, outlast a
// candidate; the closing ranking and vote work after all of them are filled.
constexpr float k_converged_distance = 0.01f;
// In units of locus segments: on 10 points, a placement under 0.0001 or over 8.9999 counts as an
// end, where the extensions take over.
constexpr float k_end_margin = 1e-4f;

// Holds references only, so it must not outlive the state, frame, characterization or walk it was
// built from.
struct analysis_view {
    lse_state &st;
    atbx_frame &frame;
    const chromaticity_characterization &chroma;
    uint32_t colour_order;
    uint16_t width;
    uint16_t height;
    size_t cells;
    uint32_t exposures;  // analysed: at most the re-shaded grids
    bool face_mode;
    const lse_locus_walk &walk;  // the lines of the locus, for the walk's fast form
};

struct applied_tables {
    const uint16_t *r, *gr, *gb, *b;
    float scale;  // 2^(f + 1)
};

// The table's place is x + 4y, so site (1, 1) reads table 5. A place past the 16 tables gives
// null, which the caller treats as having no tables.
const uint16_t *at_site(const shading_table_set &set, color_site s) {
    const uint32_t position = s.x + 4u * s.y;
    return position < 16 ? set.tables[position] : nullptr;
}

// The tables the ISP applied, at the grid's size; false without them.
bool applied_tables_of(const analysis_view &v, applied_tables &out) {
    const atbx_frame_storage *slot = atbx_slot_of(v.frame);
    const shading_table_set *set = slot ? slot->shading : nullptr;
    color_order_sites sites[2] = {};
    if (!set || check_color_order(set->color_order, sites) != result_ok) return false;
    // The tables are read with the grid's own cell numbers, so both sizes must match exactly. With
    // 10 fraction bits the scale below is 2048.
    if (set->width != v.width || set->height != v.height || set->fraction_bits > 15) return false;
    out = {at_site(*set, sites[0].r), at_site(*set, sites[0].gr), at_site(*set, sites[0].gb),
           at_site(*set, sites[0].b), float(2u << set->fraction_bits)};
    return out.r && out.gr && out.gb && out.b;
}

// The exposures that give samples, with the tables the ISP applied to each.
// Light-invariant: found once for every candidate.
void sample_exposures(const analysis_view &v, lse_sample_exposure *out) {
    lse_state &st = v.st;
    // Cleared before the loop, since a skipped exposure would otherwise keep its flag from an
    // earlier frame.
    std::fill(std::begin(st.reshaded_valid), std::end(st.reshaded_valid), uint8_t{0});
    for (uint32_t e = 0; e < v.exposures; ++e) {
        // The caller's array is uninitialised, so a skipped exposure still needs an empty entry.
        out[e] = {};
        const rgbs_grid *grid = v.frame.exposures[e].rgbs;
        if (!atbx_uncorrected_grid_ready(&v.frame, e) || !grid || !grid->cells || v.cells == 0 ||
            grid->width != v.width || grid->height != v.height)
            continue;
        // Each exposure's shading removal brings the applied tables to its grid.
        applied_tables a{};
        if (!applied_tables_of(v, a)) continue;
        out[e] = {grid->cells, a.r, a.gr, a.gb, a.b, a.scale, st.exposure_ratios[e], nullptr};
        // The planes are built from the entry itself, so its cells, tables, scale and ratio must
        // be set first.
        out[e].planes = lse_sample_planes(out[e], v.cells, st.sample_planes[e]);
        st.reshaded_valid[e] = 1;
    }
}

void take_samples(const analysis_view &v, const lse_sample_exposure *exposures, uint16_t light,
                  double sums[3]) {
    lse_state &st = v.st;
    // Each light source owns four grid-sized tables in the order Gr, R, B, Gb: with 1000 cells,
    // light source 2 starts at 8000 and its R table at 9000.
    const uint16_t *t = st.rescaled_tables + size_t{light} * 4 * v.cells;
    const uint16_t *t_gr = t, *t_r = t + v.cells, *t_b = t + 2 * v.cells;
    // Orders with an IR site have a single green.
    const uint16_t *t_gb = v.colour_order >= 4 && v.colour_order <= 11 ? t_gr : t + 3 * v.cells;
    // The factor undoes this light source's own fraction bits: 10 bits give 1/1024.
    const lse_samples_pass pass{exposures,
                                v.exposures,
                                v.cells,
                                t_r,
                                t_gr,
                                t_gb,
                                t_b,
                                1.0f / float(1u << st.fraction_bits[light]),
                                st.reshaded_grids,
                                st.sample_grid,
                                st.samples,
                                st.sample_index,
                                st.sample_weights,
                                sums};
    lse_take_samples(pass);
}

// Sums of 300, 600 and 450 give (0.5, 0.75). A channel without a positive sum yields (1, 1)
// instead of a division by zero; the negated test sends NaN there too.
polygon_vertex chromaticity_of(const double sums[3]) {
    if (!(sums[0] > 0.0 && sums[1] > 0.0 && sums[2] > 0.0)) return {1.0f, 1.0f, 0.0f};
    return {float(sums[0] / sums[1]), float(sums[2] / sums[1]), 0.0f};
}

struct grid_reference {
    polygon_vertex chromaticity;
    float a, b, c;  // the CCT edge line through it
};

grid_reference place_grid(const analysis_view &v, const double sums[3]) {
    const chromaticity_characterization &cc = v.chroma;
    grid_reference ref{chromaticity_of(sums), 0.0f, 0.0f, 0.0f};
    const awb_results *awb = v.frame.awb;
    // In face mode the white balance's point replaces the samples' one, but only when both ratios
    // are usable and it is within 0.01 of convergence.
    if (v.face_mode && awb && awb->accurate_r_per_g > 1e-4f && awb->accurate_b_per_g > 1e-4f &&
        awb->distance_from_convergence < k_converged_distance)
        ref.chromaticity = {awb->accurate_r_per_g, awb->accurate_b_per_g, 0.0f};
    const float point[2] = {ref.chromaticity.x, ref.chromaticity.y};
    const int32_t n = int32_t(cc.point_count);
    float g = 0.0f, share = 0.0f;
    uint32_t cct = 0;
    awb_sensor_rgb_to_cct_segment(cc.locus_points[0], point, n, &g, &cct, &share);
    const locus_point *used = cc.locus_points[0];
    int32_t used_count = n;
    const bool extended = cc.extension_low && cc.extension_high && cc.extension_count > 0;
    // At either end of the locus the point is placed again on the extension. The points, their
    // count and g must change together, because g then indexes the extension.
    if (extended && (g < k_end_margin || g > float(n - 1) - k_end_margin)) {
        used = g < k_end_margin ? cc.extension_low : cc.extension_high;
        used_count = int32_t(cc.extension_count);
        awb_sensor_rgb_to_cct_segment(used, point, used_count, &g, &cct, &share);
    }
    // Takes the nearest point, so 3.6 uses the tangent of point 4; the clamp keeps the index
    // inside whichever list was used.
    const int32_t at = std::clamp(int32_t(g + 0.5f), 0, used_count - 1);
    directed_edge edge{};
    awb_compute_wp_cct_edge(&edge, ref.chromaticity, used[at].tangent);
    ref.a = edge.a;
    ref.b = edge.b;
    ref.c = edge.c;
    return ref;
}

// Slope of the locus and mired at the window chromaticity's placement h.
void locus_slope_and_mired(const analysis_view &v, const polygon_vertex &wc, float h, float lp[2],
                           float &slope, float &mired) {
    const chromaticity_characterization &cc = v.chroma;
    const int32_t n = int32_t(cc.point_count);
    const locus_point *points = cc.locus_points[0];
    const int32_t ext = int32_t(cc.extension_count);
    if (h < k_end_margin) {
        awb_sensor_rgb_to_extended_locus(&cc, points, 0, cc.extension_low, ext, &wc, lp, &slope,
                                         &mired);
    } else if (h > float(n - 1) - k_end_margin) {
        awb_sensor_rgb_to_extended_locus(&cc, points, n - 1, cc.extension_high, ext, &wc, lp,
                                         &slope, &mired);
    } else {
        // The cap keeps j + 1 on the locus even if h equals the last placement.
        const int32_t j = std::min(int32_t(h), n - 2);
        const float u = h - float(j);
        slope = (1 - u) * points[j].tangent.slope + u * points[j + 1].tangent.slope;
        // The CCT is interpolated before it is inverted: halfway between 4000 and 5000 gives 4500,
        // or 222 mired, not the 225 that averaging the mireds would give.
        mired = 1e6f / ((1 - u) * float(points[j].cct) + u * float(points[j + 1].cct));
    }
}

}  // namespace

namespace {

// Fills this light source's entry in one window's arrays. A rejected window gets lse_reset_score,
// and minor_variance, which prepare does not reset, is written only along with a measured score.
void measure_window(const analysis_view &v, const grid_reference &ref, uint16_t light, uint32_t b,
                    const polygon_vertex &wc, const lse_window_spread &spread_of) {
    lse_state &st = v.st;
    lse_block &block = *st.blocks[b];
    const chromaticity_characterization &cc = v.chroma;
    const float s = cc.cct_distance_scale;
    const uint32_t x0 = st.window_x0[b], y0 = st.window_y0[b];
    // Both corners are inclusive, hence the + 1 in the area below.
    const uint32_t x1 = x0 + st.zone_width - 1, y1 = y0 + st.zone_height - 1;
    const uint32_t sn = spread_of.count;
    const float fill = float(sn) / float((x1 - x0 + 1) * (y1 - y0 + 1));
    block.fill = fill;
    block.x0 = uint16_t(x0);
    block.y0 = uint16_t(y0);
    block.window_index = uint16_t(b);
    // More than half the cells must give samples: in a 10 by 8 window 40 are too few and 41 pass.
    // The separate zero test catches an empty zone, whose fill is 0 / 0 and compares false.
    if (fill <= 0.5f || sn == 0) {
        block.score[light] = lse_reset_score;
        return;
    }
    st.window_covariance = spread_of.covariance;
    const float sum_w = spread_of.weight_sum;

    const int32_t n = int32_t(cc.point_count);
    const float point[2] = {wc.x, wc.y};
    float h = 0.0f, share = 0.0f;
    uint32_t cct = 0;
    lse_place_on_locus(v.walk, cc.locus_points[0], point, n, &h, &cct, &share);
    float lp[2] = {0.0f, 0.0f};
    awb_cct_segment_to_locus(cc.locus_points[0], n, lp, h);

    const float gc[2] = {ref.chromaticity.x, ref.chromaticity.y};
    const float d_grid = euclidean_distance(point, gc);
    const float d_edge = distance_point_line_coeff(wc, ref.a, ref.b, ref.c);
    // Squaring the sum of roots favours two moderate distances over one: 0.09 and 0.04 give 0.25,
    // not 0.13. The scaled result is floored at 1.
    const float spread = std::sqrt(d_grid) + std::sqrt(d_edge);
    block.distance_measure[light] = std::max(1.0f, spread * spread * s * 0.4f);

    float slope = 0.0f, mired = 0.0f;
    // lp is passed on writable, so the distance to the locus is taken only after this call.
    locus_slope_and_mired(v, wc, h, lp, slope, mired);
    // q is 2.3 from 220 to 350 mired and falls by 1 per 100 mired outside: 450 mired gives 1.3.
    // Below 1, past 480 or under 90 mired, s is used undivided, so q never enlarges it or flips
    // its sign.
    const float q = 2.3f - std::max({0.0f, mired - 350.0f, 220.0f - mired}) / 100.0f;
    block.mired_scale[light] = q >= 1.0f ? s / q : s;

    block.locus_distance[light] = euclidean_distance(point, lp);
    eigval(&st.window_covariance, st.window_eigenvalues);
    const float l0 = st.window_eigenvalues[0], l1 = st.window_eigenvalues[1];
    // The floor on both eigenvalues keeps the ratio and its logarithm finite; a window with almost
    // no spread on either axis is rejected.
    if (l0 >= 1e-8f && l1 >= 1e-8f) {
        // The main axis serves only a valid measurement.
        float vectors[4] = {};
        eigvect(&st.window_covariance, st.window_eigenvalues, vectors);
        block.minor_variance[light] = l1;
        // Total variance times the mean sample weight: 0.002 and 0.001 with a weight of 30 over 60
        // samples score 0.0015.
        block.score[light] = (l0 + l1) * sum_w / float(sn);
        // About ln(l0 / l1) - 1: equal axes give -1, and a ratio of 10 gives 1.3.
        block.elongation[light] = std::log(0.367879f * l0 / l1);
        // The angle between main axis and locus, folded at a right angle: 0 means parallel, 1
        // perpendicular. The fold also makes two near-vertical slopes of opposite sign, almost pi
        // apart, come out near 0.
        block.axis_alignment[light] =
            1.0f -
            std::fabs(1.0f -
                      std::fabs(std::atan(slope) - std::atan(vectors[2] / vectors[0])) / 1.57079f);
    } else {
        block.score[light] = lse_reset_score;
    }
}

void prepare(lse_state &st, atbx_frame &frame, uint32_t windows) {
    for (uint32_t b = 0; b < windows; ++b) {
        lse_block &block = *st.blocks[b];
        for (float *array : {block.score, block.axis_alignment, block.elongation,
                             block.distance_measure, block.locus_distance})
            std::copy_n(st.reset_scores, st.light_source_count, array);
    }
    // With fewer than two exposures the ratios are left as they stand.
    const uint32_t exposures = std::min(frame.exposure_count, st.exposure_count);
    if (exposures < 2) return;
    const uint32_t t_last = atbx_total_exposure_time(&frame, exposures - 1);
    for (uint32_t e = exposures; e-- > 0;) {
        const uint32_t t_e = atbx_total_exposure_time(&frame, e);
        // Relative to the last exposure: 32 against 8 gives 4, and the last one gets 1.
        st.exposure_ratios[e] = t_e == 0 ? 1.0f : float(t_last) / float(t_e);
    }
}

}  // namespace

result_code lse_analyze_color_variation(lse_state *state, atbx_frame *frame, uint16_t *weights,
                                        const chromaticity_characterization *chroma, uint16_t k,
                                        uint32_t colour_order) {
    if (!state || !frame || !weights || !chroma) return result_bad_argument;
    lse_state &st = *state;
    // Without a locus of at least one segment there is nothing to place on.
    if (!chroma->locus_points[0] || chroma->point_count < 2) return result_bad_argument;
    // Both are needed: the face-based option not switched off, and a white balance that reports a
    // face correction.
    const bool face_mode =
        atbx_lsc_face_based_off(frame) == 0 && zo::frame_view(frame).from_awb().face_corrected != 0;
    // The window arrays on the stack below hold lse_window_limit entries.
    const uint32_t windows = std::min(st.window_count, lse_window_limit);
    // Must come before the samples and measurements: sample_exposures copies the ratios set here,
    // and rejected windows rely on the reset arrays.
    prepare(st, *frame, windows);
    // Every window of every candidate is placed on the same locus.
    lse_locus_walk walk;
    lse_hold_locus_walk(chroma->locus_points[0], int32_t(chroma->point_count), walk);
    const analysis_view v{st,
                          *frame,
                          *chroma,
                          colour_order,
                          st.grid_width,
                          st.grid_height,
                          size_t{st.grid_width} * st.grid_height,
                          std::min(frame->exposure_count, st.reshaded_count),
                          face_mode,
                          walk};
    lse_sample_exposure exposures[lse_exposure_limit];
    bool exposures_found = false;
    for (uint16_t light = 0; light < st.light_source_count; ++light) {
        if (st.candidate_votes[light] == 0) continue;
        // Done at the first candidate, so a run without votes skips the work.
        if (!exposures_found) sample_exposures(v, exposures);
        exposures_found = true;
        double sums[3] = {0.0, 0.0, 0.0};
        take_samples(v, exposures, light, sums);
        const grid_reference ref = place_grid(v, sums);
        lse_channel_sums window_sums[lse_window_limit];
        const lse_window_sums_pass pass{st.sample_grid, st.grid_width, st.window_x0,   st.window_y0,
                                        windows,        st.zone_width, st.zone_height, window_sums};
        // Zones without width or height go to the plain form; the fast one gets only real windows.
        if (st.zone_width == 0 || st.zone_height == 0)
            lse_window_sums_plain(pass);
        else
            lse_sum_windows(pass);
        // The means must be complete before the spread pass, which takes them as input.
        polygon_vertex means[lse_window_limit];
        for (uint32_t b = 0; b < windows; ++b) {
            const double sums_of[3] = {window_sums[b].r, window_sums[b].g, window_sums[b].b};
            means[b] = chromaticity_of(sums_of);
        }
        lse_window_spread spreads[lse_window_limit];
        const lse_window_spread_pass spread_pass{st.samples.rg,   st.samples.bg, st.sample_weights,
                                                 st.sample_index, st.grid_width, st.window_x0,
                                                 st.window_y0,    windows,       st.zone_width,
                                                 st.zone_height,  means,         spreads};
        if (st.zone_width == 0 || st.zone_height == 0)
            lse_window_spread_plain(spread_pass);
        else
            lse_spread_windows(spread_pass);
        for (uint32_t b = 0; b < windows; ++b)
            measure_window(v, ref, light, b, means[b], spreads[b]);
    }
    return lse_rank_and_vote(st, weights, k, face_mode);
}
