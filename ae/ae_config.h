// Auto exposure's reading of its tuning block (record 261). The limit sets are
// stored as 80-byte records whose first 64 bytes are an exposure_limits in the
// same layout, followed by 16 bytes AE does not read; a set is copied into
// the run's limits as those 64 bytes.
#pragma once

#include <cstddef>

#include "ae/ae_exposure_limits.h"
#include "core/config/tuning_view_ae.h"

namespace zo {

inline constexpr size_t ae_limit_set_stride = 80;

static_assert(sizeof(ae_limit_set) == ae_limit_set_stride, "limit sets are 80-byte records");
static_assert(sizeof(exposure_limits) <= sizeof(ae_limit_set));
static_assert(offsetof(ae_limit_set, min_exposure_time) ==
              offsetof(exposure_limits, min_exposure_time));
static_assert(offsetof(ae_limit_set, program_time_1) == offsetof(exposure_limits, program_time_1));
static_assert(offsetof(ae_limit_set, program_time_2) == offsetof(exposure_limits, program_time_2));
static_assert(offsetof(ae_limit_set, max_exposure_time) ==
              offsetof(exposure_limits, max_exposure_time));
static_assert(offsetof(ae_limit_set, frame_budget) == offsetof(exposure_limits, frame_budget));
static_assert(offsetof(ae_limit_set, frame_budget_max) ==
              offsetof(exposure_limits, frame_budget_max));
static_assert(offsetof(ae_limit_set, program_gain_1) == offsetof(exposure_limits, program_gain_1));
static_assert(offsetof(ae_limit_set, program_gain_2) == offsetof(exposure_limits, program_gain_2));
static_assert(offsetof(ae_limit_set, stages) == offsetof(exposure_limits, stages));
static_assert(sizeof(ae_limit_set::stages) == sizeof(exposure_limits::stages));

// Clipping threshold, per mille, published when the tuning has no per-set
// range entries.
inline constexpr uint16_t ae_default_clipping_threshold = 50;

// Auto exposure's named, read-only view of its tuning, built from the block at
// creation and at every re-tuning (ae_config_of) and copied by value. A run
// reads these values and converts nothing; the decoded tuning itself is never
// written, so a value the module overrides (the flicker mode it learned) is
// kept here. The main block's fields it takes:
//
//  0x14  2 x u32 cold-start gains, Q16
//  0x28  u32 saturation weight, Q16
//  0x36  u16 convergence threshold, thousandths of an EV
//  0x40  u16 convergence time, seconds in 8.8
//  0x48  s32 EV bias, Q16 EV
//  0x64  u16 default flicker mode
//
// and slot 7's flash totals. Metering's share (targets, face and region
// levels, lux factors) is ae_metering_config, bound at the same moments.
struct ae_config {
    uint16_t default_flicker_mode;  // the tuning's, or the learned 50/60 Hz mode
    float convergence_threshold;    // EV
    uint32_t convergence_time_q8;   // seconds, 8.8
    float convergence_time;         // the same in seconds
    uint32_t flash_total_min;       // slot 7, or 500
    uint32_t flash_total_max;       // slot 7, or 1056000
    float two_exposure_factor;
    float cold_start_gain[2];  // the two factors of the start exposure's gain
    float saturation_weight;   // the multi-exposure plan's highlight saturation term
    float ev_bias;             // EV
};

}  // namespace zo
