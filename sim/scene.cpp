/*
 * Works out the view and the light in effect at a given frame by replaying the scene's cuts and
 * light changes in list order, with no state kept between calls.
 */
#include "sim/scene.h"

namespace sim {

namespace {

// Follows the changes of one quantity: each change starts from the value
// reached when it begins.
template <typename Pick>
double changed(double initial, const std::vector<light_change> &changes, int frame, Pick pick) {
    double value = initial;
    for (const light_change &c : changes) {
        const double target = pick(c);
        // A target of zero or less means this change leaves the quantity alone, so a lux-only
        // change keeps the CCT.
        if (target <= 0.0 || frame < c.frame) continue;
        if (c.ramp_frames <= 0 || frame >= c.frame + c.ramp_frames) {
            value = target;
        } else {
            // With frame 10 and ramp_frames 3, frames 10, 11 and 12 lie 1/4, 2/4 and 3/4 of the
            // way, and frame 13 has the target.
            const double f = static_cast<double>(frame - c.frame + 1) / (c.ramp_frames + 1);
            value = value + (target - value) * f;
        }
    }
    return value;
}

}  // namespace

const view &view_at(const scene &s, int frame) {
    const view *v = &s.start;
    // The last cut in the list that has begun wins, hence the rising order.
    for (const cut &c : s.cuts)
        if (frame >= c.frame) v = &c.after;
    return *v;
}

bool is_cut(const scene &s, int frame) {
    for (const cut &c : s.cuts)
        if (c.frame == frame) return true;
    return false;
}

double lux_at(const lighting &l, int frame) {
    return changed(l.lux, l.changes, frame, [](const light_change &c) { return c.lux; });
}

double cct_at(const lighting &l, int frame) {
    return changed(l.main.cct, l.changes, frame, [](const light_change &c) { return c.cct; });
}

}  // namespace sim
