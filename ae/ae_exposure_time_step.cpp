/*
 * Finds the sensor's time step by converting two neighbouring integration settings to microseconds
 * and subtracting.
 */
#include "ae/ae_exposure_time_step.h"

#include <algorithm>

#include "ae/ae_numeric.h"
#include "ae/ae_sensor_units.h"

namespace zo {

uint32_t calculate_exposure_time_step(const sensor_descriptor *d) {
    if (!usable_descriptor(d)) return 1;
    const sensor_pair shortest{d->coarse_integration_min, d->fine_integration_min};
    const uint32_t t0 = units_to_time(*d, shortest);
    const uint32_t fine_top = d->line_length_pixels > d->fine_integration_margin
                                  ? uint32_t{d->line_length_pixels} - d->fine_integration_margin
                                  : 0u;
    sensor_pair next = shortest;
    // With no room above the minimum fine time, a line is added: length 1000, margin 200 and
    // minimum 800 leave none.
    if (std::max<uint32_t>(fine_top, d->fine_integration_min) == d->fine_integration_min) {
        next.coarse = saturate_u16(uint32_t{next.coarse} + 1);
    } else {
        next.fine = saturate_u16(uint32_t{next.fine} + 1);
    }
    const uint32_t t1 = units_to_time(*d, next);
    // Both settings can convert to the same time; the test also prevents unsigned wrap.
    return t1 > t0 ? t1 - t0 : 1u;
}

}  // namespace zo
