// The range one exposure is computed in: exposure time, exposure program,
// frame-time budget and the range of each of four gain stages; and the three
// steps that narrow it for one run (manual limits and times, manual gains and
// ISO, what the sensor can realise).
#pragma once

#include <stdint.h>

#include "ae/ae_module.h"
#include "platform/zo_cmc.h"
#include "zo_kvo.h"

// Range of one gain stage, linear factors. A stage the sensor lacks holds 1.0
// and 1.0, so products over all four stages are products over the real ones.
typedef struct stage_gain_range {
    float gain_min;
    float gain_max;
} stage_gain_range;

// Times in microseconds, gains as linear factors (1.0 = unity).
typedef struct exposure_limits {
    uint32_t min_exposure_time;
    uint32_t program_time_1;  // time grows at minimum gain up to here
    uint32_t program_time_2;  // time grows at program_gain_1 up to here
    uint32_t max_exposure_time;
    // The lower frame-time bound; with a sensor descriptor, after the manual
    // limits, the longest exposure that fits a frame of that length.
    uint32_t frame_budget;
    uint32_t frame_budget_max;  // the same for the upper bound; never below frame_budget
    float program_gain_1;       // total gain up to which gain grows after program_time_1
    float program_gain_2;       // total gain up to which gain grows after program_time_2
    stage_gain_range stages[4];
} exposure_limits;

#ifdef __cplusplus
static_assert(sizeof(exposure_limits) == 64, "sixteen 32-bit fields");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Products of the four stage minima and of the four stage maxima, over the
// ranges as sound_stage_range reads them; 1.0 for NULL.
ZO_KVO_API float get_minimum_total_gain(const exposure_limits *limits);
ZO_KVO_API float get_maximum_total_gain(const exposure_limits *limits);

// Applies the caller's manual limits and manual times (int64 microseconds,
// <= 0: none) and turns the frame-time bounds into exposure budgets. 32 for a
// NULL limits array or more exposures than ZO_KVO_AE_MAX_EXPOSURES; else the
// manual-time verdict of the last exposure (0, or 32 when the manual times of
// a plan break the time-ratio limits; the limits are built all the same).
ZO_KVO_API result_code set_manual_exposure_limits(
    const cmc_sensor_timing *timing, uint32_t num_descriptors, const sensor_descriptor *descriptors,
    const uint32_t *time_steps, const ae_manual_limits *manual_limits, const int64_t *manual_times,
    const exposure_ratio_limits *ratio_limits, uint32_t n, exposure_limits *limits);

// Applies manual gains, manual ISO and the manual ISO bounds to the stages.
ZO_KVO_API void set_manual_gain_limits(uint16_t base_iso, const cmc_gain_stages *gain_stages,
                                       int32_t analog_stage_index,
                                       const ae_manual_limits *manual_limits,
                                       const int16_t *manual_iso, const float *manual_gains,
                                       uint32_t n, uint8_t overflow_flag,
                                       const sensor_descriptor *descriptors,
                                       exposure_limits *limits);

// Quantises the time range and every stage range to what the sensor realises.
ZO_KVO_API void set_sensor_exposure_limits(
    const float *manual_gains, const int16_t *manual_iso, const cmc_sensor_timing *timing,
    uint32_t num_descriptors, const sensor_descriptor *descriptors, const uint32_t *time_steps,
    const cmc_gain_stages *gain_stages, uint32_t n, exposure_limits *limits);

#ifdef __cplusplus
}

namespace zo {

// A stage range as every AE computation reads it: a bound that is not a
// positive finite number is 1.0, bounds are held to [2^-16, 2^16] so products
// over four stages stay finite and non-zero, and a minimum above the maximum
// is lowered to it (the upper bound wins, as it does for exposure times).
stage_gain_range sound_stage_range(const stage_gain_range &range);

// The four stage ranges of a limits record as sound_stage_range reads them,
// with the products of their minima and of their maxima (those of
// get_minimum_total_gain and get_maximum_total_gain): one reading serves a
// computation that needs the stages and the totals.
struct sound_gain_ranges {
    stage_gain_range stages[4];
    float minimum_total;
    float maximum_total;
};
sound_gain_ranges sound_ranges_of(const exposure_limits &limits);

// Writes the sound stage ranges back and restores the program-gain order:
// program_gain_1 >= stage 0 minimum, program_gain_2 >= program_gain_1.
void settle_gain_ranges(exposure_limits &limits);

// program_time_1 within [minimum, maximum], program_time_2 within
// [program_time_1, maximum], program_time_1 <= program_time_2.
void clamp_program_times(exposure_limits &limits);

}  // namespace zo
#endif
