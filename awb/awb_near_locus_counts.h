// The grey candidates near the locus, counted per locus segment, for the
// search window's test of a neutral in view: within half a band width of the
// locus (those the statistics pass weighs at more than half), each by the
// brightness weight the white map gives it, so that a dim grey in shade before
// a bright window counts for little there, as it does in the white map.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/tuning_view_colour.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/polygon_geometry.h"
#include "toolkit/saturating_cast.h"

namespace zo {

struct awb_near_locus_counts {
    std::array<float, awb_max_locus_points> per_segment{};
};

// The segment that counts a candidate: the one its chromaticity falls on,
// where it lies within half that segment's band width of the locus; -1
// elsewhere. `n` is the locus' point count, at least 2.
inline int32_t awb_near_locus_segment(const awb_config &config,
                                      const chromaticity_characterization &cc, int32_t n,
                                      const polygon_vertex &candidate) {
    const float at[2] = {candidate.x, candidate.y};
    const float t = awb_sensor_rgb_to_cct_segment_fast(&cc, at);
    if (!(t >= 0.0f)) return -1;
    const int32_t k = std::min(saturating_trunc<int32_t>(t), n - 2);
    const polygon_vertex p = awb_locus::locus_at(cc, t);
    const float on_locus[2] = {p.x, p.y};
    return 2.0f * euclidean_distance(on_locus, at) < config.band_widths[k] ? k : -1;
}

// Adds the state's candidates near the locus to `out`, in candidate order.
// The plain reference places every candidate in turn; the fast form places
// each level triple the last statistics pass numbered once, at its first
// candidate (candidates of one number share their bits), then adds each
// candidate's weight to its number's segment, the same additions in the same
// order; where the numbers are not of the candidates it takes the plain form.
void awb_count_near_locus_plain(const awb_state &awb, const chromaticity_characterization &cc,
                                awb_near_locus_counts &out);
void awb_count_near_locus_fast(const awb_state &awb, const chromaticity_characterization &cc,
                               awb_near_locus_counts &out);

// The form the search window runs.
extern kernel::family<decltype(&awb_count_near_locus_plain)> awb_count_near_locus;

}  // namespace zo
