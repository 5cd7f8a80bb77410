// The sensor's multi-exposure ratio limits as far as single exposures need
// them: narrowing a total-ratio range by one block of the characterization's
// bounds, and holding caller-given manual times of a plan to the time-ratio
// limits.
#pragma once

#include <stdint.h>

#include "platform/zo_cmc.h"
#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// block: one three-pair block of exposure_ratio_limits (six floats: time,
// analog and digital {min, max}). Raises *min_ratio to the product of the
// three minima when all are > 0 (replacing a *min_ratio <= 0), and lowers
// *max_ratio to the product of the maxima likewise.
ZO_KVO_API void set_total_exposure_ratio_sensor_limits(const float *block, float *min_ratio,
                                                       float *max_ratio);

// The long time raised to the minimum and lowered to the maximum time ratio
// over the short one; unchanged for a short time <= 0.
ZO_KVO_API int32_t limit_long_te_by_exposure_ratio(int32_t long_time, int32_t short_time,
                                                   const exposure_ratio_limits *limits);
// The short time moved into the time-ratio limits below the long one;
// unchanged for a short time of 0 or a long time <= 0.
ZO_KVO_API int32_t limit_short_te_by_exposure_ratio(int32_t long_time, int32_t short_time,
                                                    const exposure_ratio_limits *limits);

// Checks the manual times of the shortest and the longest exposure of a plan
// of n against the time-ratio limits: 32 when both are given (> 0) and either
// had to move, else 0. *time becomes the moved time for the last exposure,
// and for the first of a plan of two.
ZO_KVO_API result_code limit_and_redistribute_manual_et(const int64_t *manual_times,
                                                        const exposure_ratio_limits *limits,
                                                        uint32_t n, uint32_t exposure_index,
                                                        int64_t *time);

#ifdef __cplusplus
}
#endif
