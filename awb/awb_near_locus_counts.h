// The grey candidates near the locus, counted per locus segment, for the
// search window's test of a neutral in view: within half a band width of the
// locus (those the statistics pass weighs at more than half), each by the
// brightness weight the white map gives it and by the cells it covers above
// the white map's lower brightness level. A grey wall lit as the room is
// beside a window ten times brighter covers its cells wherever auto exposure
// puts its brightness; its weight tells how it stands against what else
// could be white: the candidates within the reach a white can have off the
// locus, whose weight beyond the near ones the counts also keep. The cells
// are also counted by quarter segment: a card's lie tight along the locus,
// a textured ground's scatter.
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

// A segment's cells by the quarter of it they fall on: how far they spread
// along the locus.
inline constexpr int32_t awb_locus_quarters = 4;
inline constexpr size_t awb_max_locus_quarters = awb_max_locus_points * awb_locus_quarters;

struct awb_near_locus_counts {
    std::array<float, awb_max_locus_points> per_segment;      // brightness weight
    std::array<float, awb_max_locus_points> cells;            // above the lower level
    std::array<float, awb_max_locus_quarters> quarter_cells;  // the same by quarter segment
    float beside;  // weight within reach of the locus, not near it

    // Every count zero.
    awb_near_locus_counts() : per_segment{}, cells{}, quarter_cells{}, beside(0.0f) {}
    // The counts of the first `points` segments zero and the rest unset, for
    // the per-frame count of a locus of that many points, which reads and
    // writes no further: the whole record is larger than the work on it.
    explicit awb_near_locus_counts(int32_t points) : beside(0.0f) {
        const size_t set =
            static_cast<size_t>(std::clamp<int32_t>(points, 0, awb_max_locus_points));
        std::fill_n(per_segment.begin(), set, 0.0f);
        std::fill_n(cells.begin(), set, 0.0f);
        std::fill_n(quarter_cells.begin(), set * awb_locus_quarters, 0.0f);
    }
};

// How far off the locus a candidate still counts as what could be white, in
// band widths, for the weight a neutral must hold a share of: a brown ground
// in shade must not take the window from a brighter card beside it, whether
// the card lies on the locus or off it as a tri-band lamp's or an LED's
// white does. Measured over drawn cameras, scenes and lights, one to three
// band widths give the same answers; two lies amid them.
inline constexpr float awb_white_reach_bands = 2.0f;

// The code of a candidate within reach of the locus but not near it.
inline constexpr int32_t awb_within_reach = -2;

// The place that counts a candidate: the quarter of the segment its
// chromaticity falls on (segment x awb_locus_quarters + quarter), where it
// lies within half that segment's band width of the locus; awb_within_reach
// where it lies within the reach of a white; -1 elsewhere. `n` is the
// locus' point count, at least 2.
inline int32_t awb_near_locus_place(const awb_config &config,
                                    const chromaticity_characterization &cc, int32_t n,
                                    const polygon_vertex &candidate) {
    const float at[2] = {candidate.x, candidate.y};
    const float t = awb_sensor_rgb_to_cct_segment_fast(&cc, at);
    if (!(t >= 0.0f)) return -1;
    const int32_t k = std::min(saturating_trunc<int32_t>(t), n - 2);
    const polygon_vertex p = awb_locus::locus_at(cc, t);
    const float on_locus[2] = {p.x, p.y};
    const float d = euclidean_distance(on_locus, at), w = config.band_widths[k];
    if (!(2.0f * d < w)) return d < awb_white_reach_bands * w ? awb_within_reach : -1;
    // Past the last point the last segment's last quarter holds it.
    const float along = static_cast<float>(awb_locus_quarters) * (t - static_cast<float>(k));
    const int32_t q = std::clamp(saturating_trunc<int32_t>(along), 0, awb_locus_quarters - 1);
    return k * awb_locus_quarters + q;
}

// The segment of a place near the locus.
inline int32_t awb_place_segment(int32_t place) {
    return place / awb_locus_quarters;
}

// Whether a candidate of this brightness covers a cell for the counts.
inline bool awb_counts_cell(const awb_config &config, float brightness) {
    return brightness > config.block.brightness_lower;
}

// The weight within reach of the locus: the near segments' in order, then
// the rest.
inline float awb_near_locus_reach(const awb_near_locus_counts &counts, int32_t n) {
    float sum = 0.0f;
    for (int32_t k = 0; k + 1 < n && k < static_cast<int32_t>(awb_max_locus_points); ++k)
        sum += counts.per_segment[static_cast<size_t>(k)];
    return sum + counts.beside;
}

// Adds the state's candidates near the locus to `out`, in candidate order.
// The plain reference places every candidate in turn; the fast form places
// each level triple the last statistics pass numbered once, at its first
// candidate (candidates of one number share their bits), then adds each
// candidate's weight to its number's segment, or to those beside, the same
// additions in the same order, and counts its cell in the same walk; where
// the numbers are not of the candidates it takes the plain form.
void awb_count_near_locus_plain(const awb_state &awb, const chromaticity_characterization &cc,
                                awb_near_locus_counts &out);
void awb_count_near_locus_fast(const awb_state &awb, const chromaticity_characterization &cc,
                               awb_near_locus_counts &out);

// The form the search window runs.
extern kernel::family<decltype(&awb_count_near_locus_plain)> awb_count_near_locus;

}  // namespace zo
