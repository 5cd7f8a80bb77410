// The shadow hold of a multi-exposure plan: a quantised shadow reading that
// has crossed its target keeps the longest exposure where it is.
#include "ae/ae_hdr_shadow_hold.h"

#include <cmath>

namespace zo {

namespace {

bool within_a_level(float reading, float target) {
    return std::fabs(reading - target) <= ae_hdr_grid_level;
}

bool crossed(const ae_hdr_shadow_hold &h, float reading, float target) {
    const float last = h.last_reading;
    if (h.last_target != target || !(last > 0.0f)) return false;
    const bool opposite =
        (last < target && reading > target) || (last > target && reading < target);
    return opposite && within_a_level(reading, target);
}

}  // namespace

bool ae_hdr_shadow_hold_update(ae_hdr_shadow_hold &h, float reading, float target, bool eligible) {
    if (!eligible || !std::isfinite(reading) || !std::isfinite(target) || !(reading > 0.0f) ||
        !(target > 0.0f)) {
        h = {};
        return false;
    }
    const bool keeps = h.held && target == h.target && within_a_level(reading, target);
    if (!keeps) {
        h.held = crossed(h, reading, target) ? 1 : 0;
        h.target = target;
    }
    h.last_reading = reading;
    h.last_target = target;
    return h.held != 0;
}

}  // namespace zo
