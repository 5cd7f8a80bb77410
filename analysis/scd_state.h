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

struct scd_state {
    uint8_t enabled;
    scd_results results;
    uint64_t last_frame_id;
    scd_tuning tuning;
    ssim_context *context;
    temporal_filter *filter;  // NULL when it could not be made: no smoothed score then
    float saved_ssim;
    float saved_score;
    ssim_context context_storage;

    // The previous grid holds a reference of this size; a first run, or a grid
    // of another size, only stores the reference.
    uint8_t has_reference;
    uint32_t reference_width;
    uint32_t reference_height;
};
