// Telling a new light from a still scene's noise. Under a light whose
// estimates are weak the store keeps the filtered white point, which is right
// for a still scene and wrong once the light has changed: the filter would go
// on feeding itself the light before. A new light shows in the estimates,
// which step away from the light's and stay there. (The frame's lux does not
// tell it: a dimmer or a cloud moves the lux tenfold under the same light.)
#include <algorithm>
#include <cmath>

#include "awb/awb_state.h"

namespace zo {

namespace {

// The estimates of a still scene flip between answers about 2 degrees apart
// as auto exposure moves. A step of 5 degrees or more, held by a run of 4
// estimates near each other (a quarter of a second at the tuned 15 Hz) after
// 4 in a row near the light's with auto exposure standing, is a new light.
// Some scenes flip between two answers farther apart (a weak and a strong
// one): the second answer shows first in runs too short, and a run on an
// answer the light has given before is no new light.
constexpr float step_deg = 5.0f;
constexpr uint32_t run_length = 4;

// Angle in degrees between two whites (R/G, 1, B/G).
double angle_deg(const float a[2], const float b[2]) {
    const double dot = double(a[0]) * b[0] + 1.0 + double(a[1]) * b[1];
    const double n = std::sqrt((double(a[0]) * a[0] + 1.0 + double(a[1]) * a[1]) *
                               (double(b[0]) * b[0] + 1.0 + double(b[1]) * b[1]));
    return std::acos(std::clamp(dot / n, -1.0, 1.0)) * (180.0 / 3.14159265358979323846);
}

bool sound(const float estimate[2]) {
    return std::isfinite(estimate[0]) && std::isfinite(estimate[1]) && estimate[0] > 0.0f &&
           estimate[1] > 0.0f;
}

void follow(awb_light_watch &w, const float estimate[2]) {
    w.estimate[0] = estimate[0];
    w.estimate[1] = estimate[1];
    w.away = 0;
}

bool near_seen(const awb_light_watch &w, uint32_t i, const float estimate[2]) {
    return sound(w.seen[i]) && angle_deg(estimate, w.seen[i]) < step_deg;
}

bool seen_before(const awb_light_watch &w, const float estimate[2]) {
    return near_seen(w, 0, estimate) || near_seen(w, 1, estimate);
}

// Estimates this light has shown already and left again, the newest first.
// An answer met again takes its own place at the front: pushed in twice, it
// would push the light's other answer out, and the next flip to that one
// would pass for a new light.
void remember(awb_light_watch &w, const float estimate[2]) {
    if (!near_seen(w, 0, estimate)) {
        w.seen[1][0] = w.seen[0][0];
        w.seen[1][1] = w.seen[0][1];
    }
    w.seen[0][0] = estimate[0];
    w.seen[0][1] = estimate[1];
}

// Counts an estimate into a run of estimates near the run's first, or starts
// the run again from it; gives the run's length.
uint32_t extend_run(float start[2], uint32_t &length, const float estimate[2], float near_deg) {
    if (length == 0 || angle_deg(estimate, start) >= near_deg) {
        start[0] = estimate[0];
        start[1] = estimate[1];
        length = 1;
    } else {
        ++length;
    }
    return length;
}

// True when the estimates have stepped away from the light's and stayed.
bool estimate_stepped(awb_light_watch &w, const float estimate[2], bool converged) {
    if (!sound(w.estimate) || angle_deg(estimate, w.estimate) < step_deg) {
        // Back before the run was long enough: a second answer of the same
        // light, not another light.
        if (w.away > 0) remember(w, w.run_start);
        follow(w, estimate);
        // Steady only where auto exposure stands: the estimates scatter
        // while it settles (at start-up, after a cut), with no light before.
        if (converged) w.steady = std::min(w.steady + 1, run_length);
        return false;
    }
    if (w.away == 0) {
        w.steady_before = w.steady;
        w.steady = 0;
    }
    // A run that leaves its first estimate starts again from here: the first
    // estimates under a new light scatter while auto exposure settles on it.
    if (extend_run(w.run_start, w.away, estimate, step_deg) < run_length) return false;
    if (w.steady_before >= run_length && !seen_before(w, w.run_start)) return true;
    // Settled after estimates that were not, or on an answer the light has
    // given before: where they settled is the light's.
    remember(w, w.run_start);
    follow(w, w.run_start);
    w.steady = run_length;
    return false;
}

// A held white point of weak estimates that the estimates stay more than 1
// degree from, agreeing within half a degree among themselves for 15
// estimates with auto exposure standing (half a second at 30 Hz, a second at
// the tuned 15 Hz), is no longer the scene's: one weak answer is worth no
// more than another, and the newer is this scene's. A still scene whose
// estimates flip between answers breaks the run at each flip; one whose
// estimates turned weak after strong ones (a neutral that auto exposure left
// too dark to read) keeps what the strong ones gave.
constexpr float held_apart_deg = 1.0f;
constexpr float held_agree_deg = 0.5f;
constexpr uint32_t held_run_length = 15;

}  // namespace

bool awb_estimates_left_held(const awb_frame_inputs &in, awb_light_watch &w,
                             const float estimate[2], const float held[2]) {
    if (w.strong_put || !sound(estimate) || !sound(held) || in.ae_converged == 0 ||
        angle_deg(estimate, held) < held_apart_deg) {
        awb_end_held_run(w);
        return false;
    }
    if (extend_run(w.held_run_start, w.held_apart, estimate, held_agree_deg) < held_run_length)
        return false;
    awb_end_held_run(w);
    return true;
}

void awb_end_held_run(awb_light_watch &w) {
    w.held_apart = 0;
}

bool awb_watch_light(const awb_frame_inputs &in, awb_light_watch &w, const float estimate[2]) {
    // Auto exposure leaving an exposure it had settled on: the scene or its
    // light changed, and a strong white point held from before is of that.
    if (in.ae_converged != 0) {
        w.ae_standing = std::min(w.ae_standing + 1, run_length);
    } else {
        if (w.ae_standing >= run_length) w.strong_put = 0;
        w.ae_standing = 0;
    }
    if (!sound(estimate) || !estimate_stepped(w, estimate, in.ae_converged != 0)) return false;
    follow(w, estimate);
    w.steady = 1;
    w.seen[0][0] = w.seen[1][0] = 0.0f;
    return true;
}

}  // namespace zo
