// Sensor-unit conversions: exposure times to and from integration times in
// lines (coarse) and pixels (fine), and linear gains to and from the gain codes
// of one gain stage. Auto exposure reads every result back through the inverse
// and steps by one code where the realised value misses, so each inverse
// reports exactly what its forward conversion realises.
//
// Bad input (missing records, a zero pixel clock or line length, a line or a
// frame of the descriptor's frame length that lasts under half a microsecond
// or beyond a 32-bit count of microseconds, a gain stage without a usable code
// mapping) returns 32 with neutral outputs (0 units, 0 us,
// gain 1.0), never a division by zero; every code and integration time
// saturates to its 16-bit range.
#pragma once

#include "platform/zo_cmc.h"
#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Nearest (coarse, fine) pair to `time_us`. Coarse runs from the coarse minimum
// to the sensor-timing record's largest frame less the coarse margin (no upper
// limit without a record); fine from the fine minimum to the line length less
// the fine margin.
ZO_KVO_API result_code zo_exc_exposure_time_to_sensor_units(const cmc_sensor_timing *timing,
                                                            const sensor_descriptor *descriptor,
                                                            uint32_t time_us, uint16_t *coarse,
                                                            uint16_t *fine);

// Time realised by (coarse, fine), rounded to the nearest microsecond.
ZO_KVO_API result_code zo_exc_sensor_units_to_exposure_time(const sensor_descriptor *descriptor,
                                                            uint16_t coarse, uint16_t fine,
                                                            uint32_t *time_us);

// The stage's code whose gain is nearest to `gain` (the lower code on a tie).
ZO_KVO_API result_code zo_exc_gain_to_sensor_units(const cmc_gain_stage *stage, float gain,
                                                   uint16_t *code);

// Gain realised by `code`; a code outside the stage's range realises the gain
// of the nearest valid code, as the sensor clamps it.
ZO_KVO_API result_code zo_exc_sensor_units_to_gain(const cmc_gain_stage *stage, uint16_t code,
                                                   float *gain);

// The code next to `code` in the direction of `step` (+1 or -1), held inside
// the stage's range. Any other step returns 32 with the code itself.
ZO_KVO_API result_code zo_exc_get_gain_code(const cmc_gain_stage *stage, uint16_t code,
                                            int32_t step, uint16_t *neighbour);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace zo {

// A descriptor that realises times: a positive, finite pixel clock, a non-zero
// line length, and a line and a frame (frame length lines) whose times round
// to 1 us or more and fit a 32-bit count of microseconds.
bool sensor_descriptor_usable(const sensor_descriptor *descriptor);

}  // namespace zo
#endif
