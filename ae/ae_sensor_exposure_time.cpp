// The exposure time to integration times in lines and pixels, the frame
// length around it, and the line length grown for exposures longer than the
// sensor's longest frame.
#include <algorithm>
#include <cmath>

#include "ae/ae_exposure_program.h"
#include "ae/ae_numeric.h"
#include "ae/ae_sensor_units.h"

namespace zo {

namespace {

// Share of one time step that may be lost before the time takes the next
// line: almost a whole step on the first line, half a step from the tenth.
float loss_allowance(uint16_t coarse) {
    if (coarse <= 1) return 0.95f;
    if (coarse > 9) return 0.5f;
    return float(10 - coarse) * 0.05f + 0.5f;
}

// The line length that lets `time` fit the longest frame: the missing pixels
// spread over the frame's lines, held to the record's longest line and to 16
// bits.
uint16_t grown_line_length(const cmc_sensor_timing &timing, const sensor_descriptor &d,
                           uint32_t time, uint32_t reached) {
    const uint32_t missing = trunc_u32(float(time - reached) * d.pixel_clock_mhz);
    const uint64_t grown =
        uint64_t{d.line_length_pixels} + missing / timing.max_frame_length_lines + 1;
    const uint64_t longest =
        timing.max_line_length_pixels ? timing.max_line_length_pixels : uint64_t{UINT16_MAX};
    return saturate_u16(std::min(grown, longest));
}

}  // namespace

sensor_line_bounds line_bounds_of(const cmc_sensor_timing *timing,
                                  const sensor_descriptor *descriptor, uint32_t lower_time_bound,
                                  uint32_t upper_time_bound) {
    if (!usable_descriptor(descriptor)) return {0, 0xFFFF};
    return {time_to_units(timing, *descriptor, lower_time_bound).coarse,
            upper_bound_lines(timing, descriptor, upper_time_bound)};
}

void limit_sensor_exposure_time(const cmc_sensor_timing *timing,
                                const sensor_descriptor *descriptor, uint32_t time_step,
                                sensor_line_bounds bounds, uint8_t time_locked,
                                exposure_parameters *parameters, sensor_units *units) {
    if (!usable_descriptor(descriptor) || parameters == nullptr || units == nullptr) return;
    sensor_descriptor d = *descriptor;
    exposure_parameters &p = *parameters;
    const uint16_t cmin = bounds.lower, cmax = bounds.upper;
    sensor_pair u = time_to_units(timing, d, p.exposure_time);

    if (!time_locked) {
        const int64_t lost = int64_t{p.exposure_time} - units_to_time(d, u);
        if (float(lost) > float(time_step) * loss_allowance(u.coarse) + 0.5f)
            u.coarse = saturate_u16(uint32_t{u.coarse} + 1);
    }
    u.coarse = std::min(u.coarse, cmax);
    units->line_length = d.line_length_pixels;

    // An exposure longer than the longest frame realises gets longer lines;
    // without a frame limit (0) the lines never need to grow.
    if (timing && timing->max_frame_length_lines != 0 &&
        int64_t{u.coarse} >=
            int64_t{timing->max_frame_length_lines} - int64_t{d.coarse_integration_margin}) {
        const uint32_t reached = units_to_time(d, u);
        if (add_u32(time_step, reached) < p.exposure_time) {
            d.line_length_pixels = grown_line_length(*timing, d, p.exposure_time, reached);
            u = time_to_units(timing, d, p.exposure_time);
            units->line_length = d.line_length_pixels;
        }
    }
    units->frame_length = saturate_u16(uint32_t{std::min(std::max(u.coarse, cmin), cmax)} +
                                       d.coarse_integration_margin);
    units->coarse_integration = u.coarse;
    units->fine_integration = u.fine;
    // Read back with the line length the units were computed for, so the time
    // is the one the sensor realises with them.
    p.exposure_time = units_to_time(d, u);
}

void limit_sensor_gains_and_time(const cmc_sensor_timing *timing,
                                 const sensor_descriptor *descriptor,
                                 const cmc_gain_stages *gain_stages, uint32_t time_step,
                                 sensor_line_bounds bounds, uint8_t gain_locked,
                                 uint8_t time_locked, exposure_parameters *parameters,
                                 sensor_units *units) {
    // Both steps hold the time to the same upper bound in lines.
    limit_sensor_gains(gain_stages, gain_locked, time_locked, parameters, units, timing, descriptor,
                       bounds.upper);
    limit_sensor_exposure_time(timing, descriptor, time_step, bounds, time_locked, parameters,
                               units);
}

}  // namespace zo

extern "C" void limit_and_redistribute_sensor_exposure_time(
    const cmc_sensor_timing *timing, const sensor_descriptor *descriptor, const cmc_gain_stages *,
    uint32_t time_step, uint32_t lower_time_bound, uint32_t upper_time_bound, uint8_t,
    uint8_t time_locked, exposure_parameters *parameters, sensor_units *units) {
    using namespace zo;
    limit_sensor_exposure_time(
        timing, descriptor, time_step,
        line_bounds_of(timing, descriptor, lower_time_bound, upper_time_bound), time_locked,
        parameters, units);
}

extern "C" void limit_and_redistribute_sensor(const cmc_sensor_timing *timing,
                                              const sensor_descriptor *descriptor,
                                              const cmc_gain_stages *gain_stages,
                                              uint32_t time_step, uint32_t lower_time_bound,
                                              uint32_t upper_time_bound, uint8_t gain_locked,
                                              uint8_t time_locked, exposure_parameters *parameters,
                                              sensor_units *units, uint32_t) {
    using namespace zo;
    limit_sensor_gains_and_time(
        timing, descriptor, gain_stages, time_step,
        line_bounds_of(timing, descriptor, lower_time_bound, upper_time_bound), gain_locked,
        time_locked, parameters, units);
}
