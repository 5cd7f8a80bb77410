// What auto exposure is asked to reach on a frame: the target average its
// tuning's metering rule sets for the frame, worked out by the simulator
// alone. The histogram is the simulator's own count of the cells it rendered,
// under the colour parameters and the AE weights it handed back with them;
// the rule is the metering rule as the library's documents define it, written
// here from them and not from the library's code, so that a misreading in
// one does not pass unseen in the other. The frame part of the rule is
// modelled (base and maximum targets, the highlight raise, the median raise,
// the shadow and highlight guard, the lux factor, the EV bias and shift, the
// priority mode and the flash targets); face, backlight and region metering,
// the scene-change damping of the highlights, the flicker terms of the
// alternating mode and the descriptor-mode cap are not, so the truth holds
// for runs that leave those features off, as the module's tuning does. The
// lux level is the one input taken from a toolbox (the simulator's own).
#pragma once

#include <cstdint>

#include "zo_kvo.h"

namespace zo {
struct ae_main_block;
struct ae_flash_limits;
}  // namespace zo

namespace sim {

// The tuning values the rule reads, as numbers.
struct metering_tuning {
    float highlight_fraction = 0.0f;
    float highlight_level = 0.0f;
    float saturation_weight = 0.0f;
    float low_light_lux_upper = 0.0f, low_light_lux_lower = 0.0f, low_light_factor = 1.0f;
    float high_light_lux_upper = 0.0f, high_light_lux_lower = 0.0f, high_light_factor = 1.0f;
    float base_target = 0.0f, max_target = 0.0f;
    float median_target = 0.0f, max_raised_target = 0.0f;
    float median_lux_lower = 0.0f, median_lux_upper = 0.0f;
    float ev_bias = 0.0f;
    float flash_base_target = 0.0f, flash_max_target = 0.0f, flash_highlight_level = 0.0f;
};
metering_tuning metering_tuning_of(const zo::ae_main_block &main, const zo::ae_flash_limits *flash);

struct metering_inputs {
    int32_t lux = 0;  // the frame's lux level, truncated
    bool flash = false;
    uint32_t priority_mode = 0;
    float ev_shift = 0.0f;
};

// Both on 0..1 of the luma range.
struct metering_result {
    float current_average = 0.0f;
    float target_average = 0.0f;
};

// A 256-bin histogram of exposure 0's cells after the colour step and the AE
// weights: per bin the weight of the cells whose luma, channel mean or
// channel falls into it (each channel of a cell counted once in `channels`).
struct weighted_histogram {
    static constexpr uint32_t bins = 256;
    uint64_t luma[bins] = {};
    uint64_t sum[bins] = {};
    uint64_t channels[bins] = {};
    uint64_t total = 0;  // the cells' weights; `channels` holds three times it
};

// Counts the histogram from what the statistics carry: exposure 0's RGBS
// grid, the colour gains and matrix applied to the frame, and the AE weight
// grid of the results handed back with it. False without a grid or colour
// parameters, or when every cell weighs 0.
bool count_weighted_histogram(const statistics_input &statistics, weighted_histogram &out);

// False when the histogram holds nothing to meter.
bool meter(const weighted_histogram &h, const metering_tuning &tuning, const metering_inputs &in,
           metering_result &out);

}  // namespace sim
