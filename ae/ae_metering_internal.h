// What the pieces of metering share: the metered histogram as shares of its
// pixels, the ring levels, and the region step.
#pragma once

#include <cstdint>

#include "ae/ae_metering.h"
#include "ae/ae_numeric.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

// An s32 ring entry: N x value truncated.
inline int32_t ae_ring_level(float top, float v) {
    return saturating_trunc<int32_t>(top * v);
}

// Shares of a histogram's pixels; an array the histogram lacks, or a count of
// 0, reads as no pixels at all.
struct ae_shares {
    const uint32_t *bins;
    uint32_t count;
    uint32_t top;  // N: the last bin

    float at(uint32_t i) const { return bins && count ? float(bins[i]) / float(count) : 0.0f; }
    // Share of bins first..last (inclusive); 0 when first > last.
    float between(uint32_t first, uint32_t last) const;
};

inline ae_shares ae_luma_shares(const kvo_histogram &h) {
    return {h.luma, h.luma_count, h.bins - 1};
}

inline ae_shares ae_pooled_shares(const kvo_histogram &h) {
    return {h.channels, h.channels_count, h.bins - 1};
}

// What region metering needs from the metering of the frame.
struct ae_region_inputs {
    const ae_metering_inputs *in;
    const ae_metering_config *config;
    const kvo_histogram *weighted;  // the frame distribution of the clipped averages
    float top;                      // N
    float current;                  // c
    float saturation_factor;        // s
};

// Meters the point or window of the run when there is one; true when a region
// was metered (t is then its target).
bool ae_meter_region(const ae_region_inputs &r, float &t);

// The region of a point or window in the 0..8192 space, kept inside it;
// false when there is none to meter. A point's square has a side of
// `spot_share` of the larger grid side.
bool ae_metering_region(const exposure_coordinate *point, const exposure_window *window,
                        uint32_t grid_width, uint32_t grid_height, float spot_share,
                        int32_t out[4]);

void ae_write_metering_records(makernote *mkn, const ae_debug_history &h);

}  // namespace zo
