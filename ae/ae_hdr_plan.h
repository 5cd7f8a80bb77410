// The multi-exposure (HDR) plan: the shortest exposure metered on its
// highlights and the longest on its shadows, their ratio held inside the
// sensor's and the tuning's limits, the exposures between them spread
// geometrically, and the plan's convergence decided as a whole; then, per
// plan entry, the exposures' times and gains brought inside the ratio limits.
//
// Totals are total target exposures. `entries` are the run's per-exposure
// targets (four plan entries each); only plan entry 0 is read and written.
// Exposures are numbered from the shortest (0) to the longest (n - 1); every
// call does nothing for n outside 2..10.
#pragma once

#include <stdint.h>

#include "ae/ae_config.h"
#include "ae/ae_exposure_limits.h"
#include "ae/ae_exposure_program.h"
#include "ae/ae_metering.h"
#include "ae/ae_module.h"
#include "platform/zo_cmc.h"
#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registers the frame percentiles the plan reads (slot 0); 16 at the first
// failure, 32 for NULL.
ZO_KVO_API result_code hdr_ae_init(atbx_state *atbx);

// Meters exposure 0 and n - 1, smooths and splits their ratio, decides
// convergence and fills the exposures between.
ZO_KVO_API void hdr_ae_calculate_exposures(ae_state *ae, atbx_frame *frame, uint8_t face_metering,
                                           uint32_t n, exposure_limits *limits, ae_results *results,
                                           float ev_shift, uint32_t (*entries)[4],
                                           uint8_t base_reset,
                                           const exposure_ratio_limits *ratio_limits,
                                           convergence_record *first, convergence_record *last);

// Convergence of two exposures of the plan, decided together: a converged
// exposure takes the total its statistics were taken with.
ZO_KVO_API void calculate_hdr_convergence(ae_state *ae, atbx_frame *frame, uint32_t total_a,
                                          convergence_record *record_a, uint32_t index_a,
                                          uint32_t total_b, convergence_record *record_b,
                                          uint32_t index_b, uint32_t (*entries)[4],
                                          ae_results *results);

// The cold-start plan's exposure times (plan entry 0) held to the ratio limits.
ZO_KVO_API void hdr_ae_limit_cold_start_exposures(const ae_tuning_block *tuning,
                                                  const exposure_optics *optics,
                                                  const exposure_ratio_limits *ratio_limits,
                                                  uint32_t n, ae_results *results);

// Plan entry `plan_index` of every exposure brought inside the total-ratio
// limits: the shortest against the longest, then each middle exposure
// against the one before it.
ZO_KVO_API void ae_limit_hdr_exposure_ratios(const ae_tuning_block *tuning,
                                             const exposure_ratio_limits *ratio_limits,
                                             exposure_limits *limits, const exposure_optics *optics,
                                             const uint8_t *gain_locked, uint8_t *time_locked,
                                             uint32_t n, uint32_t plan_index,
                                             ae_exposure_result *results);

// Exposure a (the shorter) scaled into [minimum, maximum] of total b / total
// a, b following to the bound; with frame_budget set b's longest times leave
// room for a in one frame.
ZO_KVO_API void limit_and_redistribute_total_exposure_ratio(
    const exposure_optics *optics, exposure_limits *limits_a, uint8_t time_locked_a,
    uint8_t gain_locked_a, exposure_parameters *a, exposure_limits *limits_b, float minimum,
    float maximum, uint8_t time_locked_b, uint8_t gain_locked_b, exposure_parameters *b,
    uint8_t frame_budget);

// Plan entry `plan_index` of every exposure brought inside the time and
// gain-stage ratio limits pair by pair (the shortest against the longest,
// then each middle exposure against the one before it), quantised to the
// sensor and pinned in `limits`; with two_exposure the longest moves.
ZO_KVO_API void limit_and_redistribute_hdr_exposures(
    const ae_tuning_block *tuning, const cmc_sensor_timing *timing,
    const sensor_descriptor *descriptors, uint32_t descriptor_count,
    const cmc_gain_stages *gain_stages, const exposure_ratio_limits *ratio_limits,
    exposure_limits *limits, const exposure_optics *optics, uint8_t *time_locked,
    const uint8_t *gain_locked, uint32_t n, const uint32_t *time_steps, uint32_t plan_index,
    ae_results *results, uint8_t two_exposure);

// Two totals held to the time-ratio limits.
ZO_KVO_API void limit_hdr_total_exposures(uint32_t *short_total, uint32_t *long_total,
                                          const exposure_ratio_limits *ratio_limits,
                                          uint32_t *short_out, uint32_t *long_out);

#ifdef __cplusplus
}

namespace zo {

class frame_view;

// hdr_ae_calculate_exposures over the frame view.
void ae_hdr_exposures(ae_state &s, const frame_view &frame, uint8_t face_metering, uint32_t n,
                      exposure_limits *limits, ae_results *results, float ev_shift,
                      uint32_t (*entries)[4], uint8_t base_reset,
                      const exposure_ratio_limits *ratio_limits, convergence_record *first,
                      convergence_record *last);
// The exported functions that take a tuning block, over the ratio bounds of
// AE's configuration (or of the caller's block, which those read through
// ae_ratio_tuning_of).
void ae_hdr_limit_cold_start(const ae_ratio_tuning &tuning, const exposure_optics *optics,
                             const exposure_ratio_limits *ratio_limits, uint32_t n,
                             ae_results *results);
void ae_limit_hdr_ratios(const ae_ratio_tuning &tuning, const exposure_ratio_limits *ratio_limits,
                         exposure_limits *limits, const exposure_optics *optics,
                         const uint8_t *gain_locked, uint8_t *time_locked, uint32_t n,
                         uint32_t plan_index, ae_exposure_result *results);
void ae_limit_and_redistribute_hdr(const ae_ratio_tuning &tuning, const cmc_sensor_timing *timing,
                                   const sensor_descriptor *descriptors, uint32_t descriptor_count,
                                   const cmc_gain_stages *gain_stages,
                                   const exposure_ratio_limits *ratio_limits,
                                   exposure_limits *limits, const exposure_optics *optics,
                                   uint8_t *time_locked, const uint8_t *gain_locked, uint32_t n,
                                   const uint32_t *time_steps, uint32_t plan_index,
                                   ae_results *results, uint8_t two_exposure);

// calculate_hdr_convergence over the frame view.
void ae_hdr_convergence(ae_state &s, const frame_view &frame, uint32_t total_a,
                        convergence_record *record_a, uint32_t index_a, uint32_t total_b,
                        convergence_record *record_b, uint32_t index_b, uint32_t (*entries)[4],
                        ae_results *results);

}  // namespace zo
#endif
