// Scene-change detection's state: its tuning, the last results, the values a
// skipped frame repeats, the smoothing filter and the SSIM working record,
// whose planes lie in the same heap block behind the state.
#pragma once

#include <cstdint>

#include "analysis/scd_module.h"
#include "toolkit/ssim.h"
#include "toolkit/temporal_filter.h"

inline constexpr uint32_t scd_feature_count = 4;
// The block grid's per-block work arrays live on the stack of a run.
inline constexpr uint32_t scd_block_limit = 192;
// The largest grid compared: the toolbox's grid limits.
inline constexpr uint32_t scd_grid_side_limit = 200;
inline constexpr uint32_t scd_default_smoothing_length = 16;
// The toolbox's frame slots: flash frames and every other frame.
inline constexpr uint32_t scd_slot_count = 2;

// One measure's ramp from low to high, rising or falling, and its share of
// the score.
struct scd_feature {
    float weight;
    float low;
    float high;
    uint8_t rising;
};

struct scd_tuning {
    uint32_t run_interval;
    uint32_t grid_cols;
    uint32_t grid_rows;
    scd_feature features[scd_feature_count];  // global SAD, block SAD, global SSIM, block SSIM
    float radial_weight;
    uint32_t smoothing_length;
};

// What a slot's previous grid holds, and what its skipped frames repeat.
struct scd_slot_reference {
    // A first run, or a grid of another size, only stores the reference.
    uint8_t has_reference;
    uint32_t width;
    uint32_t height;
    float saved_ssim;  // of the last full computation; -1.0 until there is one
    float saved_score;
};

// What a run's block weights follow: the grid, the block grid and the radial
// weight's bits.
struct scd_weights_key {
    uint32_t width;
    uint32_t height;
    uint32_t grid_cols;
    uint32_t grid_rows;
    uint32_t radial_weight_bits;
};

struct scd_state {
    uint8_t enabled;
    scd_results results;
    uint64_t last_frame_id;
    scd_tuning tuning;
    ssim_context *context;    // the record of context_storage
    temporal_filter *filter;  // NULL when it could not be made: no smoothed score then
    zo::ssim_workspace context_storage;

    // A flash frame is compared only with the flash frame before it, every
    // other frame with the non-flash frame before it: what a comparison reads
    // is kept per frame slot (the previous grid itself lies in the slot).
    scd_slot_reference references[scd_slot_count];
    uint32_t slot;  // whose reference the next comparison uses; run_scd sets it
    // The slot whose last grid the SSIM context's current statistics are of,
    // -1 for none: another slot's statistics are no reference.
    int32_t statistics_slot;

    // The block weights of the last computation, taken again while their key
    // stays the same; weights_valid 0 until there are any.
    uint8_t weights_valid;
    scd_weights_key weights_key;
    float block_weights[scd_block_limit];
};

namespace zo {
class frame_view;

// run_scd over the frame's view: the frame slot's reference grid is compared
// with exposure 0's luminance grid and then replaced by it.
result_code scd_run_frame(scd_state &scd, const frame_view &frame);
}  // namespace zo
