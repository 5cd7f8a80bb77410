// CCT edge lines: an estimate placed on the locus with the isotemperature
// direction through it, and the window of CCT that the estimates of one
// combination pull together.
#include <algorithm>
#include <cmath>

#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "toolkit/polygon_geometry.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

namespace lv = awb_locus;

}  // namespace

// Drops the fraction, then clamps, so with 5 locus points 3.7 gives 3, 9.2 gives 4 and -2.5 gives
// 0. The locus needs at least one point, or the clamp's bounds would cross.
int32_t awb_locus_point_of(const chromaticity_characterization &cc, float index) {
    return std::clamp(saturating_trunc<int32_t>(index), 0, lv::count(cc) - 1);
}

// The direction comes from the locus point at or below the index, without interpolation, while the
// position is the given point, which may lie off the locus.
directed_edge awb_cct_edge_through(const chromaticity_characterization &cc, polygon_vertex point,
                                   float index) {
    directed_edge edge{};
    awb_compute_wp_cct_edge(&edge, point, lv::cct_edge(cc, awb_locus_point_of(cc, index)));
    return edge;
}

awb_placement awb_place(const chromaticity_characterization &cc, const polygon_vertex &p) {
    const float at[2] = {p.x, p.y};
    // The negative weight marks "not set" for the test below; an index of 2.25 would then give 1 -
    // 0.25 = 0.75.
    awb_placement out{0.0f, -1.0f};
    uint32_t cct = 0;
    awb_sensor_rgb_to_cct_segment(lv::points(cc), at, lv::count(cc), &out.index, &cct, &out.weight);
    // A placement that did not weigh its point gives the share by position.
    if (out.weight < 0.0f) out.weight = 1.0f - (out.index - std::floor(out.index));
    return out;
}

void awb_place_estimate(const chromaticity_characterization &cc, awb_estimate &estimate) {
    estimate.locus_index = awb_place(cc, estimate.point).index;
    estimate.cct_edge = awb_cct_edge_through(cc, estimate.point, estimate.locus_index);
}

// A negative length in either edge means the window is still empty. The edges and indices are
// updated in place, so the result depends on the order of the estimates.
void awb_pull_window(const awb_state &awb, directed_edge &edge_a, float &index_a,
                     directed_edge &edge_b, float &index_b, const awb_estimate &estimate) {
    const chromaticity_characterization *cc = awb.config.chromaticity;
    const float w = estimate.weight;
    // Written as a negated comparison so that a NaN weight is turned away too.
    if (!cc || !(w > 0.0001f)) return;
    const float t = estimate.locus_index;
    const polygon_vertex &p = estimate.point;
    if (edge_a.length < 0.0f || edge_b.length < 0.0f) {
        index_a = index_b = t;
        edge_a = edge_b = awb_cct_edge_through(*cc, lv::locus_at(*cc, t), t);
    }
    // An estimate between the edges moves neither. Otherwise the edge covers the share w of the
    // distance: from index 4 toward 2 with w = 0.25 it reaches 3.5.
    if (is_on_the_right_side(&edge_a, &p)) {
        if (t > 0.0f) {
            index_a -= w * (index_a - t);
            edge_a = awb_cct_edge_through(*cc, lv::locus_at(*cc, index_a), index_a);
        } else {
            // Before the start of the locus the edge itself moves toward the
            // estimate.
            const polygon_vertex moved{edge_a.x0 + w * (p.x - edge_a.x0),
                                       edge_a.y0 + w * (p.y - edge_a.y0), 0.0f};
            // The index is read back from the moved point, keeping it in step with the edge.
            index_a = awb_place(*cc, moved).index;
            edge_a = awb_cct_edge_through(*cc, moved, index_a);
        }
    }
    if (!is_on_the_right_side(&edge_b, &p)) {
        index_b += w * (t - index_b);
        edge_b = awb_cct_edge_through(*cc, lv::locus_at(*cc, index_b), index_b);
    }
}

}  // namespace zo

extern "C" void awb_pull_to_cct_edge(awb_state *awb, directed_edge *edge_a, float *index_a,
                                     directed_edge *edge_b, float *index_b, awb_estimate estimate) {
    if (!awb || !edge_a || !index_a || !edge_b || !index_b) return;
    zo::awb_pull_window(*awb, *edge_a, *index_a, *edge_b, *index_b, estimate);
}
