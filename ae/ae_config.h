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

}  // namespace zo
