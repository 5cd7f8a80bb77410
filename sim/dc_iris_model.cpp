/*
 * Turns a drive level into a signed iris speed that grows with the square of its distance beyond
 * the dead band.
 */
#include "sim/dc_iris_model.h"

#include <algorithm>
#include <cmath>

namespace sim {

double dc_iris_speed_stops(const dc_iris_spec &spec, double drive) {
    const double offset = drive - spec.hold_position;
    const double beyond = std::fabs(offset) - spec.dead_band;
    const double span = spec.full_speed_offset - spec.dead_band;
    // Written as negated tests so that a NaN drive also stands still, and a span of zero never
    // divides.
    if (!(beyond > 0.0) || !(span > 0.0)) return 0.0;
    // With the defaults, drive 365 gives 97 / 197, about 0.49, and so about 0.12 stops a frame.
    const double share = std::min(1.0, beyond / span);
    return std::copysign(spec.full_speed_stops * share * share, offset);
}

bool on_dc_iris_scale(const dc_iris_spec &spec, int32_t drive) {
    return drive >= spec.position_min && drive <= spec.position_max;
}

}  // namespace sim
