// The combination of estimates: five illuminant estimates from the last
// statistics pass, each weighted by where it lies against the locus bands,
// narrowed to the CCT window they agree on, and averaged; on the way the
// per-CCT-bin weights the white map searches by are rewritten.
#include <algorithm>
#include <cmath>

#include "awb/awb_gamut_mapping.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "toolkit/numeric.h"
#include "toolkit/polygon_geometry.h"
#include "toolkit/polygon_measure.h"
#include "toolkit/temporal_filter.h"

namespace zo {

namespace {

namespace lv = awb_locus;

// Weights at or below this count as none; the same bound tells a set window edge from an unset one
// and rejects a band value or window scale too small to divide by.
constexpr float weight_epsilon = 0.0001f;
constexpr uint64_t min_face_hold_us = 4000000;

float line_distance(const polygon_vertex &p, const directed_edge &e) {
    return distance_point_line_coeff(p, e.a, e.b, e.c);
}

// The right of a CCT edge is the side of lower locus indices: a point right of edge 0 lies before
// the start of the locus, one not right of the last edge lies past its end.
bool right_of(const directed_edge &e, const polygon_vertex &p) {
    return is_on_the_right_side(&e, &p) != 0;
}

// cct_window marks an edge as unset with a length of -1.
bool is_set(const directed_edge &e) {
    return e.length > weight_epsilon;
}

// Looks the band edges up by e.locus_index, so the estimate has to be placed on the locus first.
float band_weight(const chromaticity_characterization &cc, const awb_estimate &e, uint32_t band,
                  float s) {
    const locus_table_point &tp = cc.table_points[0][awb_locus_point_of(cc, e.locus_index)];
    return awb_band_weight(e.point, lv::band_edge(tp, band, lv::boundary_1),
                           lv::band_edge(tp, band, lv::boundary_2), s);
}

// Falls in a straight line from 1 at no distance to 0 at `scale`: a quarter of the scale away
// gives 0.75.
float falloff(float d, float scale) {
    return std::max(0.0f, 1.0f - d / scale);
}

// The smaller of each point's distance to the other's CCT edge line.
float two_way(const awb_estimate &x, const awb_estimate &y) {
    return std::min(line_distance(x.point, y.cct_edge), line_distance(y.point, x.cct_edge));
}

// The gamut-mapping check of an estimate against the reference.
float gamut_factor(const awb_state &awb, float confidence, const awb_estimate &reference,
                   const awb_estimate &estimate) {
    return awb_gamut_factor(awb.config.gamut_mapping, confidence, reference, estimate);
}

// Mean index of the non-empty bins of a level histogram; 0 when none. The
// sum of indices is an integer that a double holds exactly (the tuning
// allows at most 4096 bins), so it is counted in integers, which run in
// vector lanes, and gives the same quotient.
float mean_occupied_level(const uint32_t *bins, uint32_t n) {
    // The counts themselves do not matter, only whether a bin is empty: bins {0, 3, 0, 5} have
    // levels 1 and 3 occupied and give 2.
    uint64_t sum = 0;
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const bool occupied = bins[i] != 0;
        sum += occupied ? uint64_t{i} : 0u;
        used += occupied ? 1u : 0u;
    }
    return used ? static_cast<float>(static_cast<double>(sum) / used) : 0.0f;
}

// One run of awb_combine. The steps share the estimates, window edges and reference kept in `awb`,
// so their order matters: the estimators place their points, cct_window narrows on those,
// reference_estimate needs the window, and the gamut and face steps need the reference.
struct combination {
    awb_state &awb;
    const awb_frame_inputs &in;
    const chromaticity_characterization *cc;
    // The locus point count, 0 without a chromaticity characterization; `h` and `window` are then
    // 0 too and must not be divided by.
    int32_t n;
    float h;
    float window;  // window scale x h x (N - 2)

    awb_estimate &estimate(awb_estimator e) { return awb.estimates[e]; }

    // Multiplies the bins by a triangle centred on locus index t, mixed with 1 by the weight w.
    // The 3n bins hold the locus in their middle third, so index t sits at bin t + n. With n = 10,
    // t = 3 and w = 0.5, bin 13 has d = 0.05 and is scaled by 0.975, while a bin 10 or more away
    // is scaled by 0.5. With w = 1 such a bin drops to 0 and stays there, since later updates only
    // multiply.
    void update_bins(float t, float w) {
        float *q = awb.buffers.cct_bin_weights;
        if (!q || !(w > 0.0f)) return;
        const float fn = static_cast<float>(n);
        for (int32_t j = 0; j < 3 * n; ++j) {
            const float d = std::fabs(t + fn - (static_cast<float>(j) + 0.5f)) / fn;
            q[j] *= (1.0f - w) + w * std::max(0.0f, 1.0f - d);
        }
    }

    // Scales so that the highest bin of the n - 1 locus segments becomes 1. Bins beyond the locus
    // are divided by the same value but not searched for the maximum, so they may end above 1.
    void scale_bins() {
        float *q = awb.buffers.cct_bin_weights;
        if (!q || n <= 1) return;
        float m = 0.0f;
        for (int32_t j = n; j <= 2 * n - 2; ++j) m = std::max(m, q[j]);
        if (!(m > 0.0f)) return;
        for (int32_t j = 0; j < 3 * n; ++j) q[j] /= m;
    }

    // Divides by the green sum, which awb_combine has checked to be at least 1.
    void grey_world() {
        awb_estimate &e = estimate(awb_grey_world);
        const float g = static_cast<float>(awb.grey_sums[1]);
        e.point = {static_cast<float>(awb.grey_sums[0]) / g,
                   static_cast<float>(awb.grey_sums[2]) / g, 0.0f};
        if (!cc) {
            e.weight = 1.0f;
            return;
        }
        // Placing comes before the weight, which is looked up at the estimate's locus index.
        awb_place_estimate(*cc, e);
        awb.last_grey_world[0] = e.point.x;
        awb.last_grey_world[1] = e.point.y;
        e.weight = band_weight(*cc, e, lv::inner_band, 2.0f * h);
    }

    void brightest_cell() {
        awb_estimate &e = estimate(awb_brightest_cell);
        const uint32_t *c = awb.brightest_cell;
        // Green is the divisor, and a channel at zero gives no usable ratio. The index of -1 is
        // harmless in the bins because update_bins ignores a zero weight.
        if (c[0] < 1 || c[1] < 1 || c[2] < 1) {
            e.locus_index = -1.0f;
            e.weight = 0.0f;
            return;
        }
        const float g = static_cast<float>(c[1]);
        e.point = {static_cast<float>(c[0]) / g, static_cast<float>(c[2]) / g, 0.0f};
        if (!cc) {
            e.weight = 1.0f;
            return;
        }
        awb_place_estimate(*cc, e);
        const float outer = band_weight(*cc, e, lv::outer_band, 2.0f * h);
        // How far past the ends of the locus the cell lies, in band values.
        const directed_edge &first = lv::cct_edge(*cc, 0), &last = lv::cct_edge(*cc, n - 1);
        const float beyond = right_of(first, e.point)  ? line_distance(e.point, first) / h
                             : right_of(last, e.point) ? 0.0f
                                                       : line_distance(e.point, last) / h;
        // The stricter of the two limits decides rather than their product: an outer weight of 0.8
        // with the cell 0.3 beyond the end gives 0.7, an outer weight of 0.6 stays 0.6. The test
        // for more than 1 keeps the weight from turning negative.
        e.weight = beyond > 1.0f ? 0.0f : std::min(outer, 1.0f - beyond);
    }

    // Where the sums are usable this sets the point but not the weight: the weight found in the
    // estimate on entry is the one that counts, so it has to be in place before awb_combine runs.
    void weighted_grey_world() {
        awb_estimate &e = estimate(awb_weighted_grey_world);
        const float *s = awb.weighted_sums;
        if (cc && s[1] > weight_epsilon) {
            e.point = {s[0] / s[1], s[2] / s[1], 0.0f};
            awb_place_estimate(*cc, e);
            return;
        }
        // The placeholder point keeps the estimate finite; its zero weight keeps it out of the
        // average.
        e.weight = 0.0f;
        e.point = {0.5f, 0.5f, 0.0f};
    }

    void p_norm() {
        awb_estimate &e = estimate(awb_p_norm);
        const double *s = awb.p_norm_sums;
        const uint32_t p = awb.config.block.p_norm_exponent;
        // An exponent of 0 has no root to take.
        if (s[1] == 0.0 || p == 0) {
            e.weight = 0.0f;
            return;
        }
        // The quotient is taken in double before narrowing, as sums of high powers may exceed what
        // a float holds. Taking the root of the ratio equals the ratio of the roots: with p = 2,
        // sums of 4 and 16 give 0.25 and then 0.5.
        const float rg = static_cast<float>(s[0] / s[1]), bg = static_cast<float>(s[2] / s[1]);
        // A NaN or infinity let through here would spread through the total to the whole result.
        if (!std::isfinite(rg) || !std::isfinite(bg)) {
            e.weight = 0.0f;
            return;
        }
        const float root = 1.0f / static_cast<float>(p);
        e.point = {std::pow(rg, root), std::pow(bg, root), 0.0f};
        if (!cc) return;
        awb_place_estimate(*cc, e);
        e.weight = band_weight(*cc, e, lv::inner_band, 2.0f * h);
    }

    // Reads three histograms of `bins` entries laid end to end, red, green, blue. Unlike the other
    // estimators it can end the combination: on false, awb_combine returns result_bad_data.
    bool histogram_support() {
        awb_estimate &e = estimate(awb_histogram_support);
        const uint32_t bins = awb.buffers.histogram_bins;
        const uint32_t *hist = awb.buffers.level_histograms;
        if (!hist || bins == 0 || !in.default_analysis) {
            e.weight = 0.0f;
            return false;
        }
        const float r = mean_occupied_level(hist, bins), g = mean_occupied_level(hist + bins, bins),
                    b = mean_occupied_level(hist + 2 * bins, bins);
        // A mean of 0 comes from an empty histogram or from one with nothing above level 0; either
        // leaves no ratio to form.
        if (!(r > 0.0f && g > 0.0f && b > 0.0f)) {
            e.weight = 0.0f;
            return false;
        }
        e.point = {r / g, b / g, 0.0f};
        if (!cc) {
            e.weight = 1.0f;
            return true;
        }
        awb_place_estimate(*cc, e);
        const locus_point *lp = lv::points(*cc);
        if (right_of(lv::cct_edge(*cc, 0), e.point)) {
            // Before the start of the locus: band 1 continued along the first
            // segment.
            const locus_table_point &tp = cc->table_points[0][0];
            // Needs two locus points; awb_combine has turned away any locus of fewer than three.
            const float dx = lp[1].x - lp[0].x, dy = lp[1].y - lp[0].y;
            const float *p1 = lv::boundary_point(tp, lv::middle_band, lv::boundary_1);
            const float *p2 = lv::boundary_point(tp, lv::middle_band, lv::boundary_2);
            directed_edge first{}, second{};
            initialize_directed_edge(&first, {p1[0], p1[1], 0.0f}, {p1[0] + dx, p1[1] + dy, 0.0f});
            initialize_directed_edge(&second, {p2[0], p2[1], 0.0f}, {p2[0] + dx, p2[1] + dy, 0.0f});
            e.weight = awb_band_weight(e.point, first, second, 2.0f * h);
        } else {
            e.weight = band_weight(*cc, e, lv::inner_band, 2.0f * h);
        }
        float d = 0.0f;
        // Outside the hull the weight shrinks with the distance d that the polygon test returns,
        // reaching 0 one band width away: with a width of 0.1, d = 0.03 keeps 0.7 of it.
        if (awb.hull && awb.config.band_widths_valid &&
            !is_point_inside_polygon(awb.hull, &e.point, &d)) {
            const float width = awb.config.band_widths[awb_locus_point_of(*cc, e.locus_index)];
            e.weight *= std::max(0.0f, width - d) / width;
        }
        return true;
    }

    // Narrows the grey world, histogram support and p-norm to the window of
    // CCT that the estimates pull together.
    void cct_window() {
        // a is the low end of the window and b the high end. They start crossed, a at the last
        // segment and b at 0, and with length -1, so that is_set tells whether the estimates
        // pulled them at all.
        directed_edge &a = awb.window_edge_a, &b = awb.window_edge_b;
        a = directed_edge{};
        b = directed_edge{};
        a.length = b.length = -1.0f;
        awb.window_index_a = static_cast<float>(n - 2);
        awb.window_index_b = 0.0f;
        for (awb_estimator e :
             {awb_weighted_grey_world, awb_grey_world, awb_p_norm, awb_histogram_support})
            awb_pull_window(awb, a, awb.window_index_a, b, awb.window_index_b, estimate(e));
        // Without both ends there is no window, and the weights stand as they are.
        if (!cc || !is_set(a) || !is_set(b)) return;
        // The weighted grey world helps to pull the window but is not judged by it; the brightest
        // cell is left to brightest_cell_factor.
        for (awb_estimator e : {awb_grey_world, awb_histogram_support, awb_p_norm}) {
            awb_estimate &x = estimate(e);
            // Zero between the two edges, else the distance to the edge the point lies beyond.
            const float d = right_of(a, x.point)   ? line_distance(x.point, a)
                            : right_of(b, x.point) ? 0.0f
                                                   : line_distance(x.point, b);
            x.weight *= falloff(d, window);
        }
    }

    // Makes an estimate out of a window edge, from the edge's starting point, to stand in for a
    // reference that fell outside the window.
    awb_estimate at_window_edge(const directed_edge &edge, float index, float confidence) {
        awb_estimate r{};
        r.point = {edge.x0, edge.y0, edge.value0};
        r.locus_index = index;
        r.cct_edge = awb_cct_edge_through(*cc, r.point, index);
        r.weight = confidence;
        return r;
    }

    // The estimate the gamut checks judge the others against.
    void reference_estimate() {
        // Starts from the weighted grey world at full confidence, then compares it with the grey
        // world and the histogram support by their order along the locus. Confidence falls as the
        // estimates compared lie further apart, reaching 0 at one window width. Orders that no
        // branch covers, such as the histogram support between a lower grey world and a higher
        // weighted one, keep the starting reference and its confidence of 1.
        const awb_estimate &gw = estimate(awb_grey_world), &hs = estimate(awb_histogram_support),
                           &wgw = estimate(awb_weighted_grey_world);
        awb_estimate ref = wgw;
        ref.weight = 1.0f;
        if (wgw.weight > weight_epsilon) {
            const float d_wh = two_way(wgw, hs);
            if (gw.weight > weight_epsilon) {
                const float d_gh = two_way(gw, hs), d_gw = two_way(gw, wgw);
                // The histogram support lies below the grey world: the lower of the two grey
                // worlds becomes the reference, trusted by how close they are to each other.
                if (right_of(gw.cct_edge, hs.point)) {
                    if (!right_of(wgw.cct_edge, gw.point)) {
                        ref.weight = falloff(d_gw, window);
                    } else if (!right_of(gw.cct_edge, wgw.point)) {
                        ref = gw;
                        ref.weight = falloff(d_gw, window);
                    }
                } else if (!right_of(wgw.cct_edge, hs.point)) {
                    // The histogram support lies above both grey worlds: the higher one, on its
                    // side, becomes the reference, trusted by the smaller of their distances to
                    // it.
                    const float c = falloff(std::min(d_gh, d_wh), window);
                    ref = right_of(wgw.cct_edge, gw.point) ? wgw : gw;
                    ref.weight = c;
                }
            } else if (!right_of(wgw.cct_edge, hs.point)) {
                ref.weight = falloff(d_wh, window);
            }
        }
        const directed_edge &a = awb.window_edge_a, &b = awb.window_edge_b;
        const float c = ref.weight;
        // A reference outside the window is replaced but keeps its confidence. Below the low end,
        // where the histogram support and the grey world lie below it too, the higher of those two
        // is taken; otherwise the window edge itself. Above the high end the edge is taken in
        // every case.
        if (is_set(a) && right_of(a, ref.point)) {
            if (right_of(a, hs.point) && right_of(a, gw.point))
                ref = right_of(gw.cct_edge, hs.point) ? gw : hs;
            else
                ref = at_window_edge(a, awb.window_index_a, c);
            ref.weight = c;
        } else if (is_set(b) && !right_of(b, ref.point)) {
            ref = at_window_edge(b, awb.window_index_b, c);
        }
        // Kept in the state because the gamut checks and a held face in face_point read it.
        awb.reference = ref;
    }

    // The brightest cell is checked against a reference confidence eased by
    // how far it lies inside or beyond the window.
    float brightest_cell_factor(const awb_estimate &e) {
        const awb_estimate &ref = awb.reference;
        const directed_edge &a = awb.window_edge_a, &b = awb.window_edge_b;
        float c = ref.weight;
        // Without a window the cell is judged as the other estimates are.
        if (!is_set(a) || !is_set(b)) return gamut_factor(awb, c, ref, e);
        if (right_of(b, e.point)) {
            if (c > 0.0f && right_of(a, e.point)) {
                // Beyond the low end the confidence rises with distance. With c = 0.5, a cell 0.2
                // windows out divides by 0.8 and gives 0.625; at 0.5 windows or more it divides by
                // 0.5 and gives 1. The test for c above 0 avoids dividing zero by zero.
                const float da = line_distance(e.point, a) / window;
                c = da > 1.0f ? c / std::min(1.0f, c) : c / std::max(std::min(1.0f, c), 1.0f - da);
            }
            return gamut_factor(awb, c, ref, e);
        }
        // Beyond the high end the confidence fades instead, and the lower of the factors at the
        // eased and at full confidence is taken. The ratios do not depend on the confidence, so
        // one set serves both.
        const float eased = c * falloff(line_distance(e.point, b), window);
        const awb_gamut_ratios r = awb_gamut_ratios_of(awb.config.gamut_mapping, ref, e);
        return std::min(awb_gamut_factor_of(r, eased), awb_gamut_factor_of(r, 1.0f));
    }

    // Has to run before face_point, whose skin_distance reads `use_stored_face`. The stored face
    // stands in while the previous face was stable and the current one is not.
    void face_bookkeeping() {
        awb.use_stored_face = awb.previous_stable_face && !awb.current_stable_face;
        const uint32_t delay = awb.config.block.face_exit_delay_us;
        // The hold lasts at least four seconds, however short a delay is tuned: one second still
        // gives four.
        const uint64_t exit_delay = std::max(awb_face_exit_delay(in, delay), min_face_hold_us);
        awb.within_face_hold =
            awb.last_face_time_us != 0 && in.timestamp_us - awb.last_face_time_us < exit_delay;
    }

    // The skin distance of a hypothesised white point: how far the face's
    // skin lies from the skin polygon mapped for it; false when the point
    // gives no polygon. `face` takes the face skin point.
    bool skin_distance(const float wp[2], float face[3], float &distance) {
        float m[9];
        awb_colour_matrix(in, awb, m, wp[0], wp[1]);
        const awb_placement placed = awb_place(*cc, {wp[0], wp[1], 0.0f});
        // Rejects the zero matrix awb_colour_matrix gives without a blend before it is inverted;
        // the negated comparison also catches a NaN index.
        if (m[0] == 0.0f || !(placed.index >= 0.0f)) return false;
        float inverse[9];
        invert_3x3_matrix(m, inverse);
        awb_map_skin_points(awb, inverse, wp[0], wp[1]);
        if (awb.use_stored_face) {
            std::copy_n(awb.stored_face_result, 3, face);
        } else {
            float confidence = 0.0f;
            awb_face_skin_point(in, awb, face, confidence);
        }
        const polygon *skin = awb.buffers.skin_polygon;
        if (!skin || !(face[0] > 0.0f && face[1] > 0.0f && face[2] > 0.0f)) return false;
        const polygon_vertex f{face[0], face[1], 0.0f};
        polygon_vertex nearest{};
        int32_t inside = 0;
        distance = 0.0f;
        shift_point_to_convex_polygon(skin, &f, &nearest, &distance, &inside);
        // Skin anywhere inside the polygon fits equally well, so two hypotheses can tie at 0.
        if (inside) distance = 0.0f;
        return true;
    }

    // The face's white point: the low or high hypothesis whose white point
    // puts the skin nearest the skin polygon, corrected by the face; false
    // without one.
    bool face_point(float face_out[2], float &face_index) {
        const awb_tuning_block &b = awb.config.block;
        // A polygon needs at least three skin points.
        if (!cc || b.skin_point_count <= 2 || b.skin_mode != 2) return false;
        const awb_estimate &wgw = estimate(awb_weighted_grey_world);
        polygon_vertex low{}, high{};
        float low_index = static_cast<float>(n), high_index = 0.0f;
        bool any = false;
        // The weighted grey world seeds both hypotheses at any usable weight; the other estimates
        // need more than 0.1 to widen the range.
        if (wgw.weight > weight_epsilon) {
            low = high = wgw.point;
            low_index = high_index = wgw.locus_index;
            any = true;
        }
        for (awb_estimator id :
             {awb_grey_world, awb_histogram_support, awb_brightest_cell, awb_p_norm}) {
            const awb_estimate &e = estimate(id);
            if (!(e.weight > 0.1f)) continue;
            if (!any || e.locus_index > high_index) {
                high = e.point;
                high_index = e.locus_index;
            }
            if (!any || e.locus_index < low_index) {
                low = e.point;
                low_index = e.locus_index;
            }
            any = true;
        }
        if (!any) return false;
        // Still the outcome of the previous run here: awb_combine rewrites it after this function
        // returns.
        const bool previous = awb.face_result_valid != 0;
        const bool held = in.ae_face_hold && awb.face_status;
        const bool has_faces = in.faces_analysed != nullptr;
        float chosen[2];
        // While a face is held, no new hypotheses are tested: the correction starts from the
        // reference, provided the last run had a face result.
        if ((has_faces && held) || (!has_faces && (in.ae_face_hold || awb.face_status))) {
            if (!previous) return false;
            chosen[0] = awb.reference.point.x;
            chosen[1] = awb.reference.point.y;
        } else if (!has_faces) {
            return false;
        } else {
            float face[3];
            float d_low = 0.0f, d_high = 0.0f;
            const float current[2] = {awb.results.accurate_r_per_g, awb.results.accurate_b_per_g};
            float unused = 0.0f;
            skin_distance(current, face, unused);
            const float lp[2] = {low.x, low.y}, hp[2] = {high.x, high.y};
            const bool has_low = skin_distance(lp, face, d_low);
            const bool has_high = skin_distance(hp, face, d_high);
            // The nearer hypothesis wins. On a tie, as when both put the skin inside the polygon,
            // the midpoint of the two is taken.
            if (has_low && (!has_high || d_low < d_high)) {
                chosen[0] = lp[0];
                chosen[1] = lp[1];
            } else if (has_high && (!has_low || d_high < d_low)) {
                chosen[0] = hp[0];
                chosen[1] = hp[1];
            } else if (has_low && has_high) {
                chosen[0] = 0.5f * (lp[0] + hp[0]);
                chosen[1] = 0.5f * (lp[1] + hp[1]);
            } else {
                return false;
            }
        }
        const ::awb_cct_range none{0, 0};
        awb_face_correct(in, awb, none, chosen);
        // A held face that comes out at (1, 1) in mode 0 counts as no result, and awb_combine
        // falls back to the estimates.
        if ((in.ae_face_hold || awb.face_status) && std::fabs(chosen[0] - 1.0f) <= 0.0001f &&
            std::fabs(chosen[1] - 1.0f) <= 0.0001f && awb.current_mode == 0)
            return false;
        face_index = awb_place(*cc, {chosen[0], chosen[1], 0.0f}).index;
        const bool faces_seen = in.faces && in.faces->num_faces > 0 && (in.faces->status >> 8) != 0;
        const bool unlimited =
            b.lock_value != 0 && (faces_seen || in.ae_face_hold || awb.face_status);
        if (!unlimited && std::isfinite(face_index)) {
            // The face may lead at most `limit` past the range of the estimates. With estimates
            // from 2 to 4, a limit of 1 and n = 10, a face at 6.5 is brought to 5 and one at 0.4
            // to 1. A limited point is put on the locus itself, losing its offset from it.
            const float limit = b.face_locus_shift_limit;
            const float upper = std::min(high_index + limit, static_cast<float>(n - 1));
            const float lower = std::max(0.0f, low_index - limit);
            float to = face_index;
            if (face_index > high_index && face_index > upper) to = upper;
            if (face_index < low_index && face_index < lower) to = lower;
            if (to != face_index) {
                const polygon_vertex at = lv::locus_at(*cc, to);
                chosen[0] = at.x;
                chosen[1] = at.y;
                face_index = to;
            }
        }
        face_out[0] = chosen[0];
        face_out[1] = chosen[1];
        return std::isfinite(chosen[0]) && std::isfinite(chosen[1]);
    }

    // Blends the face's white point into the combined one by how far the
    // face's point lies toward the warm side and by how settled the face is.
    void blend_face(const float face[2], float face_index, float out[2], float total) {
        const float spread = awb.histogram_spread_confidence;
        // No estimate carries weight, so the face decides alone and there is no total to divide
        // by.
        if (!(total > weight_epsilon)) {
            update_bins(face_index, spread);
            out[0] = face[0];
            out[1] = face[1];
            return;
        }
        const float combined[2] = {out[0] / total, out[1] / total};
        float z = 0.5f;
        if (awb.face_filter) {
            const uint32_t count = filter_get_count(awb.face_filter);
            // The face's share grows with the samples in its filter: 0.5 at none, 0.75 at four, 1
            // from eight on.
            z = count < 8 ? 0.5f * (1.0f + static_cast<float>(count) * 0.125f) : 1.0f;
        }
        float a = std::min(awb.config.block.face_blend_floor, 0.5f);
        if (!(a > 0.0f)) a = 0.0f;
        const float q = (face[0] - combined[0]) + (combined[1] - face[1]);
        // Below 0.2 the share is cut in proportion, down to the floor a at 0 or less. With a =
        // 0.2, q = 0.1 keeps 0.6 of z; at 0.2 the ramp reaches 1, so there is no jump.
        if (q < 0.2f) z *= q <= 0.0f ? a : q / 0.2f * (1.0f - a) + a;
        const float combined_index = awb_place(*cc, {combined[0], combined[1], 0.0f}).index;
        // The bins take both points in the proportions used for the white point, so the search
        // window follows the blend.
        update_bins(face_index, z);
        update_bins(combined_index, 1.0f - z);
        out[0] = (1.0f - z) * combined[0] + z * face[0];
        out[1] = (1.0f - z) * combined[1] + z * face[1];
    }
};

}  // namespace

// `first` has to be the low edge and `second` the high one: between them the weight is 1, outside
// it falls to 0 at distance s. With s twice the band value, a point one band value out weighs 0.5.
float awb_band_weight(const polygon_vertex &p, const directed_edge &first,
                      const directed_edge &second, float s) {
    if (right_of(first, p)) return std::max(0.0f, 1.0f - line_distance(p, first) / s);
    if (right_of(second, p)) return 1.0f;
    return std::max(0.0f, 1.0f - line_distance(p, second) / s);
}

// Zeroes `out` first, so the early error returns leave zeros rather than an old white point.
result_code awb_combine(const awb_frame_inputs &in, awb_state &awb, float out[2]) {
    out[0] = out[1] = 0.0f;
    chromaticity_characterization *cc = awb.config.chromaticity;
    const int32_t n = cc ? lv::count(*cc) : 0;
    combination c{awb, in, cc, n, cc ? lv::band_value(*cc) : 0.0f, 0.0f};
    awb.reference.weight = 1.0f;
    // update_bins only multiplies, so every run starts from ones; without this, earlier frames
    // would keep their hold on the window.
    if (cc && awb.buffers.cct_bin_weights) std::fill_n(awb.buffers.cct_bin_weights, 3 * n, 1.0f);
    if (awb.grey_sums[1] < 1) {
        awb.estimates[awb_grey_world].weight = 0.0f;
        return result_bad_data;
    }
    if (cc) {
        // The band value scales every distance and the window its width; a
        // locus of two points has no segment to window.
        const float scale = awb.config.block.cct_window_scale;
        if (n < 3 || !(std::fabs(c.h) >= weight_epsilon) || !(std::fabs(scale) >= weight_epsilon))
            return result_bad_argument;
        c.window = scale * c.h * static_cast<float>(n - 2);
    }
    c.grey_world();
    c.brightest_cell();
    c.weighted_grey_world();
    c.p_norm();
    if (!c.histogram_support()) return result_bad_data;
    c.cct_window();
    if (cc) c.reference_estimate();

    const float spread = awb.histogram_spread_confidence;
    float total = 0.0f;
    const awb_estimator order[] = {awb_grey_world, awb_brightest_cell, awb_weighted_grey_world,
                                   awb_p_norm, awb_histogram_support};
    for (awb_estimator id : order) {
        awb_estimate &e = awb.estimates[id];
        if (!(e.weight > weight_epsilon)) continue;
        // Scaled in place, so the normalisation and the bin updates further down see the weights
        // after the gamut check.
        e.weight *= spread;
        if (cc)
            e.weight *= id == awb_brightest_cell
                            ? c.brightest_cell_factor(e)
                            : gamut_factor(awb, awb.reference.weight, awb.reference, e);
        out[0] += e.weight * e.point.x;
        out[1] += e.weight * e.point.y;
        total += e.weight;
    }
    c.face_bookkeeping();
    float face[2];
    float face_index = 0.0f;
    // With a face, the bins are shaped by the face and the combined point, not by the single
    // estimates, whose weights are left unnormalised.
    if (cc && c.face_point(face, face_index)) {
        awb.face_result_valid = 1;
        awb_mark_face_corrected(in, 1);
        c.blend_face(face, face_index, out, total);
        c.scale_bins();
        return result_ok;
    }
    awb.face_result_valid = 0;
    awb_mark_face_corrected(in, 0);

    // Every estimate was rejected: the plain mean of the grey world and the histogram support
    // serves, both having valid points by now.
    if (!(total > weight_epsilon)) {
        const awb_estimate &gw = awb.estimates[awb_grey_world];
        const awb_estimate &hs = awb.estimates[awb_histogram_support];
        out[0] = 0.5f * (gw.point.x + hs.point.x);
        out[1] = 0.5f * (gw.point.y + hs.point.y);
        if (cc) {
            c.update_bins(awb_place(*cc, {out[0], out[1], 0.0f}).index, spread);
            c.scale_bins();
        }
        return result_ok;
    }
    // Normalises the weights for the bins by the larger of the two, so poor agreement stays
    // visible: a total of 0.3 against a spread of 0.6 leaves weights summing to 0.5, and the bins
    // are shaped less. The white point itself is divided by `total`.
    const float v = std::max(total, spread);
    for (awb_estimator id : order) awb.estimates[id].weight /= v;
    if (cc) {
        for (awb_estimator id : order)
            c.update_bins(awb.estimates[id].locus_index, awb.estimates[id].weight);
    }
    out[0] /= total;
    out[1] /= total;
    if (cc) c.scale_bins();
    return result_ok;
}

}  // namespace zo

extern "C" result_code awb_combine_estimates(atbx_frame *frame, awb_state *awb, float out[2]) {
    if (!awb || !out) return result_bad_argument;
    return zo::awb_combine(awb_read_frame_inputs(zo::frame_view(frame)), *awb, out);
}
