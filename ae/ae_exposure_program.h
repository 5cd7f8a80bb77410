// The distribution of a total exposure (time x all gains x aperture and ND
// factors) into an exposure time and up to four stage gains inside one
// exposure_limits record, and its quantisation to sensor codes.
#pragma once

#include <stdint.h>

#include "ae/ae_exposure_limits.h"
#include "platform/zo_cmc.h"
#include "zo_kvo.h"

// The characterization's lens and ND data that scale a total exposure.
typedef struct exposure_optics {
    uint16_t lens_fnumber_x100;  // F-number of the lens x 100; 0: no aperture factor
    uint16_t nd_transmittance;   // cmc_nd_transmittance_unity = 1.0; 0: no ND factor
} exposure_optics;

#ifdef __cplusplus
extern "C" {
#endif

// The exposure program: time and stage-0 gain for `total`; the other stages
// become 1.0 and the record's total becomes `total`.
ZO_KVO_API void calculate_distribution(const exposure_limits *limits, uint32_t total,
                                       exposure_parameters *parameters);

// total = round(time x stage gains x aperture factor x ND factor); optics may
// be NULL (both factors 1).
ZO_KVO_API void update_total_target_exposure(const exposure_optics *optics,
                                             exposure_parameters *parameters);

// Stage gains 0 .. from's count - 1.
ZO_KVO_API void copy_gains(const exposure_parameters *from, exposure_parameters *to);

// Clamps time and total gain into the limits, keeping the total where it can,
// then spreads the gain over the stages, each as high as it can go while the
// later stages sit at their minima. The total is not updated.
ZO_KVO_API void limit_and_redistribute_mode(const exposure_limits *limits,
                                            exposure_parameters *parameters, uint8_t time_locked);

// Scales the exposure by `factor` in what is not locked, then re-limits it.
ZO_KVO_API void compensate_and_redistribute(const exposure_limits *limits, uint8_t time_locked,
                                            uint8_t gain_locked, exposure_parameters *parameters,
                                            float factor);

// The stage gains to sensor codes (the product kept as close to the total as
// the codes allow), then the time to integration times.
ZO_KVO_API void limit_and_redistribute_sensor(const cmc_sensor_timing *timing,
                                              const sensor_descriptor *descriptor,
                                              const cmc_gain_stages *gain_stages,
                                              uint32_t time_step, uint32_t lower_time_bound,
                                              uint32_t upper_time_bound, uint8_t gain_locked,
                                              uint8_t time_locked, exposure_parameters *parameters,
                                              sensor_units *units, uint32_t unused);

ZO_KVO_API void limit_and_redistribute_sensor_gains(const cmc_gain_stages *gain_stages,
                                                    uint8_t gain_locked, uint8_t time_locked,
                                                    exposure_parameters *parameters,
                                                    sensor_units *units, uint32_t unused,
                                                    uint32_t upper_time_bound,
                                                    const cmc_sensor_timing *timing,
                                                    const sensor_descriptor *descriptor);

ZO_KVO_API void limit_and_redistribute_sensor_exposure_time(
    const cmc_sensor_timing *timing, const sensor_descriptor *descriptor,
    const cmc_gain_stages *unused_stages, uint32_t time_step, uint32_t lower_time_bound,
    uint32_t upper_time_bound, uint8_t unused, uint8_t time_locked, exposure_parameters *parameters,
    sensor_units *units);

// Quantises stage `stage` toward `target_total` (time x total gain); with
// keep_nearest, or on the last stage, the nearest code. Returns the gain.
ZO_KVO_API float convert_single_gain(const cmc_gain_stages *gain_stages, uint32_t stage,
                                     exposure_parameters *parameters, uint8_t keep_nearest,
                                     uint32_t target_total, sensor_units *units);

#ifdef __cplusplus
}

namespace zo {

// The lens and ND data of a characterization; false when it has neither.
bool exposure_optics_of(const cmc_data &cmc, exposure_optics &out);

// The longest integration in lines the upper time bound allows (0xFFFF
// without a usable descriptor), converted once for the gain and the time
// steps below, which otherwise match the exported pair.
uint16_t upper_bound_lines(const cmc_sensor_timing *timing, const sensor_descriptor *descriptor,
                           uint32_t upper_time_bound);

// Both frame-time bounds in lines: the lower one's integration (0 without a
// usable descriptor) and upper_bound_lines. They depend on the descriptor and
// the bounds alone, so a run that quantises several plan entries against the
// same bounds converts them once.
struct sensor_line_bounds {
    uint16_t lower;
    uint16_t upper;
};
sensor_line_bounds line_bounds_of(const cmc_sensor_timing *timing,
                                  const sensor_descriptor *descriptor, uint32_t lower_time_bound,
                                  uint32_t upper_time_bound);

void limit_sensor_gains(const cmc_gain_stages *gain_stages, uint8_t gain_locked,
                        uint8_t time_locked, exposure_parameters *parameters, sensor_units *units,
                        const cmc_sensor_timing *timing, const sensor_descriptor *descriptor,
                        uint16_t coarse_cap);
void limit_sensor_exposure_time(const cmc_sensor_timing *timing,
                                const sensor_descriptor *descriptor, uint32_t time_step,
                                sensor_line_bounds bounds, uint8_t time_locked,
                                exposure_parameters *parameters, sensor_units *units);
// limit_and_redistribute_sensor with its bounds already in lines.
void limit_sensor_gains_and_time(const cmc_sensor_timing *timing,
                                 const sensor_descriptor *descriptor,
                                 const cmc_gain_stages *gain_stages, uint32_t time_step,
                                 sensor_line_bounds bounds, uint8_t gain_locked,
                                 uint8_t time_locked, exposure_parameters *parameters,
                                 sensor_units *units);

}  // namespace zo
#endif
