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
    // The reference grid's exposure: its statistics' total (0 without one),
    // and the exposure-change ratio AE left in its frame (0 without one).
    uint32_t total_exposure;
    float exposure_change_ratio;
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

    // The current grid at the reference's exposure, when that is the darker
    // one, the clipped flags of each slot's reference and of the current
    // grid: scaled_capacity cells each, in the heap block behind the SSIM
    // planes.
    uint8_t *scaled_grid;
    uint8_t *reference_clipped[scd_slot_count];
    uint8_t *current_clipped;
    size_t scaled_capacity;
};

namespace zo {
class frame_view;

// run_scd over the frame's view: the frame slot's reference grid is compared
// with exposure 0's luminance grid and then replaced by it.
result_code scd_run_frame(scd_state &scd, const frame_view &frame);

// The grids a comparison reads once both are at one exposure: the grid to
// compare the reference with (the frame's own or the state's scaled grid),
// whether the reference's cells were scaled in place, and whether the two
// can be compared at all (not when the darker of them is all but black).
struct scd_matched_grids {
    const uint8_t *current;
    bool reference_scaled;
    bool comparable;
};
// A luminance grid and its cells' clipped flags (1: a channel or a pixel
// of the cell clipped).
struct scd_grid_pair {
    uint8_t *levels;
    const uint8_t *clipped;
};
struct scd_const_grid_pair {
    const uint8_t *levels;
    const uint8_t *clipped;
};
// Brings the reference grid and the current one (cells each) to the darker
// of their exposures, current_total being the current one's (0: unknown): a
// darker current frame scales the reference in place, a brighter one is
// scaled into the state's scaled grid.
scd_matched_grids scd_match_exposures(scd_state &scd, const scd_slot_reference &ref,
                                      scd_grid_pair reference, scd_const_grid_pair current,
                                      size_t cells, uint32_t current_total);
// Keeps the exposure of the frame whose grid becomes the reference.
void scd_keep_reference_exposure(scd_slot_reference &ref, const frame_view &frame);
}  // namespace zo
