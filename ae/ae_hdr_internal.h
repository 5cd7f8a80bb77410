// The pieces of the multi-exposure plan its files share.
#pragma once

#include <cstdint>

#include "ae/ae_hdr_plan.h"
#include "ae/ae_state.h"

namespace zo {

// The tuning's total-ratio bounds of the first pair or of the middle pairs
// narrowed by the matching block of the sensor's ratio limits (<= 0: none).
ae_ratio_range ae_hdr_ratio_range(const ae_ratio_tuning &tuning,
                                  const exposure_ratio_limits &ratio_limits, bool first_pair);

// The bound a ratio r violates: the maximum above it, the minimum below it
// (each only when > 0); 0 inside.
inline float ae_violated_bound(float r, float min, float max) {
    if (max > 0.0f && r > max) return max;
    if (min > 0.0f && r < min) return min;
    return 0.0f;
}

// One end of a ratio split: its total, and optionally its convergence record
// (whose target follows the total) and its limits (which bound the move).
struct ae_hdr_end {
    uint32_t *total;
    convergence_record *record = nullptr;
    const exposure_limits *limits = nullptr;
    // Short end: the total above which the split does not raise it (0: none).
    uint32_t ceiling = 0;
};

// Brings long / short into [rmin, rmax], moving the short total by the share
// `power` of the violation and the long one by the rest.
void ae_hdr_split_ratio(ae_hdr_end short_end, ae_hdr_end long_end, float rmin, float rmax,
                        float power);

// What metering one exposure of the plan gives: its total, its convergence
// record and the share of its histogram at the clipped end it meters.
struct ae_hdr_metered {
    uint32_t total;
    convergence_record record;
    float share;
    // First exposure: the level of the brightest channel of its bright
    // cells, 1 % of them above it, a clipped cell at 1 (0 for the last).
    float brightest_channel = 0.0f;
    // First exposure: the same level over all of its grid's cells (0 for
    // the last, or without a grid).
    float raw_highlight = 0.0f;
};

// The total at which the shortest exposure's brightest raw channel would
// reach target, from its achieved total; 0 where there is no level to scale,
// the largest total where the ceiling lies past every total.
uint32_t ae_hdr_highlight_ceiling(const ae_hdr_metered &m, uint32_t achieved, float target);

// Meters exposure k as the plan's first (highlights) or last (shadows)
// exposure; false without an analysis (nothing written).
bool ae_hdr_exposure_target(ae_state &s, const frame_view &frame, uint32_t k, bool first,
                            bool base_reset, float ev_shift, const exposure_limits *limits,
                            ae_hdr_metered &out);

// The frame's exposure count as the levels array may index around it.
uint32_t ae_hdr_level_base(const frame_view &frame);

}  // namespace zo
