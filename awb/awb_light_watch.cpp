// Telling a new light from a still scene's noise. Under a light whose
// estimates are weak the store keeps the filtered white point, which is right
// for a still scene and wrong once the light has changed: the filter would go
// on feeding itself the light before. A new light shows in the estimates,
// which step away from the light's and stay there, and in the colour of the
// whole frame, which moves with them. (The frame's lux does not tell it: a
// dimmer or a cloud moves the lux tenfold under the same light.) Beside it,
// the newest strong estimate since the store began afresh, so that weak
// estimates far from it under the same light leave the point it made.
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
// A new light also moves the colour of the whole frame (each surface's by
// the light's own ratios, less where what clips changes), and a still scene
// whose estimates flip between answers leaves it: a run away is a new light
// only where the frame's colour moved by 1.5 degrees or more. The frame's
// colour moves by about 0.1 degree from frame to frame; over the simulator's
// still presets and its families of one and of two lights, the runs away
// that would have counted came with it moved by less than 0.7 degrees (33
// runs) or by 1.5 to 34 (10 at the median), none between.
constexpr float step_deg = 5.0f;
constexpr float colour_step_deg = 1.5f;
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

// Where the frame's colour is not known the estimates alone decide.
bool colours_moved(const awb_light_watch &w, const float colour[2]) {
    if (!sound(w.light_colour) || !sound(colour)) return true;
    return angle_deg(colour, w.light_colour) >= colour_step_deg;
}

void take_colour(awb_light_watch &w, const float colour[2]) {
    w.light_colour[0] = colour[0];
    w.light_colour[1] = colour[1];
    w.colour_away = 0;
}

// The light's frame colour follows the frame's while it moves by less than
// a new light's step; one that stepped with the estimates still near the
// light's (the first frame under a new light can give an estimate still near
// the light before's) is taken only once it stays there for a run (a new
// view under the same light). Where auto exposure left an exposure it had
// settled on during that run, the light or the view changed under estimates
// that show it by less than a step: the store is told once. While auto
// exposure stands throughout, a weak answer near a strong one is the
// scene's own (a neutral it left too dark keeps what the strong ones gave);
// before it ever settled there is no light before.
void follow_colour(awb_light_watch &w, const float colour[2]) {
    if (!sound(colour)) return;
    if (!sound(w.light_colour) || !colours_moved(w, colour)) {
        take_colour(w, colour);
        return;
    }
    const uint32_t run = extend_run(w.colour_run_start, w.colour_away, colour, colour_step_deg);
    w.colour_run_ae_left = (run > 1 && w.colour_run_ae_left) || w.ae_left;
    if (run < run_length) return;
    take_colour(w, colour);
    w.colour_stepped = w.colour_run_ae_left;
}

// True when the estimates have stepped away from the light's and stayed.
bool estimate_stepped(awb_light_watch &w, const float estimate[2], const float colour[2],
                      bool converged) {
    if (!sound(w.estimate) || angle_deg(estimate, w.estimate) < step_deg) {
        // Back before the run was long enough: a second answer of the same
        // light, not another light.
        if (w.away > 0) remember(w, w.run_start);
        follow(w, estimate);
        follow_colour(w, colour);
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
    if (w.steady_before >= run_length && !seen_before(w, w.run_start) && colours_moved(w, colour))
        return true;
    // Settled after estimates that were not, on an answer the light has given
    // before, or on one the scene's colours do not follow: where they settled
    // is the light's. But where auto exposure left an exposure it had settled
    // on, the frame's colour moved with the run and no strong estimate made
    // the point, an answer met before (as auto exposure first settled, say)
    // is a new light's as well: the store is told as of a step of the
    // colour. Beside a strong answer made since auto exposure left it is the
    // scene's other one, kept out; a strong answer from before it left is
    // the light before's.
    if (w.ae_left && !sound(w.left_strong) && colours_moved(w, colour)) w.colour_stepped = 1;
    remember(w, w.run_start);
    follow(w, w.run_start);
    take_colour(w, colour);
    w.steady = run_length;
    return false;
}

// A white point the store gives that the estimates stay more than 1 degree
// from, agreeing within half a degree among themselves for 15 estimates (half
// a second at 30 Hz, a second at the tuned 15 Hz), is no longer the scene's.
// A held point of weak estimates: one weak answer is worth no more than
// another, and the newer is this scene's. A filtered point of estimates taken
// as they are: the filter counts its samples by number, so a light that
// moved the estimates by less than the watch's step, or in steps while auto
// exposure settled on it, stays in it for the filter's whole length, where a
// fresh store stands on the new estimates within a few. The estimates count
// whether auto exposure stands or not: on some scenes it leaves and regains
// its convergence every few frames under a still light, and estimates that
// agree this closely for this long have settled whatever it does. A still
// scene whose estimates flip between answers breaks the run at each flip; one
// whose estimates turned weak after strong ones (a neutral that auto exposure
// left too dark to read) keeps what the strong ones gave.
constexpr float held_apart_deg = 1.0f;
constexpr float held_agree_deg = 0.5f;
constexpr uint32_t held_run_length = 15;

bool estimates_left(awb_light_watch &w, const float estimate[2], const float point[2]) {
    if (!sound(estimate) || !sound(point) || angle_deg(estimate, point) < held_apart_deg) {
        awb_end_held_run(w);
        return false;
    }
    if (extend_run(w.held_run_start, w.held_apart, estimate, held_agree_deg) < held_run_length)
        return false;
    awb_end_held_run(w);
    return true;
}

}  // namespace

// A strong estimate of an exposure auto exposure passed through after
// leaving the one it had settled on is one sample among the light before's:
// what the filter holds is not made of it. Against weak estimates a step from
// it (the scene's other answer) it keeps the held point as a strong one made
// with auto exposure standing does; weak estimates that agree with it are
// the new light's, and the held point of the light before gives way to them.
void awb_strong_went_in(awb_light_watch &w) {
    w.strong_put = w.ae_left && w.strong_put != awb_strong_put_standing ? awb_strong_put_passing
                                                                        : awb_strong_put_standing;
}

bool awb_estimates_left_held(awb_light_watch &w, const float estimate[2], const float held[2]) {
    const bool beside_passing = w.strong_put == awb_strong_put_passing && sound(w.left_strong) &&
                                sound(estimate) && angle_deg(estimate, w.left_strong) < step_deg;
    if (w.strong_put && !beside_passing) {
        awb_end_held_run(w);
        return false;
    }
    // Before auto exposure first settled, the held point is a mix of the
    // frames it searched through. Weak estimates that flip between answers
    // near each other break every run that agrees; where none of them has
    // come within a step of that point for a run's length from then on, it
    // is no answer of this scene. (Once auto exposure has settled, a scene
    // that flips to its other answer for long keeps its point.)
    const bool far = sound(estimate) && sound(held) && angle_deg(estimate, held) >= step_deg;
    w.held_far =
        far && (w.held_far > 0 || !w.ae_settled) ? std::min(w.held_far + 1, held_run_length) : 0;
    if (w.held_far >= held_run_length) {
        awb_end_held_run(w);
        return true;
    }
    return estimates_left(w, estimate, held);
}

bool awb_estimates_left_filtered(awb_light_watch &w, const float estimate[2],
                                 const float filtered[2]) {
    return estimates_left(w, estimate, filtered);
}

void awb_end_held_run(awb_light_watch &w) {
    w.held_apart = 0;
    w.held_far = 0;
}

// A still scene can give a strong answer and, as auto exposure moves, a weak
// one a watch's step or more away (a face before a bright window: the
// window's): the weak one is the scene's other answer, not a better one.
void awb_forget_strong(awb_light_watch &w) {
    w.stand_in[0] = w.stand_in[1] = 0.0f;
    w.strong[0] = w.strong[1] = 0.0f;
}

void awb_took_weak(awb_light_watch &w, const float estimate[2]) {
    if (sound(w.strong) || !sound(estimate)) return;
    w.stand_in[0] = estimate[0];
    w.stand_in[1] = estimate[1];
}

bool awb_took_strong(awb_light_watch &w, const float estimate[2]) {
    if (!sound(estimate)) return false;
    const bool over =
        !sound(w.strong) && sound(w.stand_in) && angle_deg(estimate, w.stand_in) >= step_deg;
    w.stand_in[0] = w.stand_in[1] = 0.0f;
    w.strong[0] = estimate[0];
    w.strong[1] = estimate[1];
    return over;
}

bool awb_weak_stands_apart(const awb_light_watch &w, const float estimate[2]) {
    return sound(w.strong) && sound(estimate) && angle_deg(estimate, w.strong) >= step_deg;
}

// While auto exposure moves the estimates move with it, and the strong ones
// it passes through go into the filter by number: after a change of light it
// would hold a mix of them and of the light before for its length, where a
// fresh store stands on the new light's strong estimates within a few. Where
// the frame's colour moved too, two strong estimates in a row that agree,
// more than a degree from the filtered point and less than the watch's step,
// start the filter afresh, once for each time auto exposure leaves its
// exposure: one alone can be a frame caught between two exposures, and a
// filter started afresh at every one would follow the estimates of a scene
// that flips between answers. Within a degree the mix is as good; a step or
// more is a new light, which the store takes in by age so that the white
// point (and the shading tables that follow it) crossfade to it.
bool awb_strong_restarts(awb_light_watch &w, const float estimate[2], const float filtered[2],
                         const float colour[2]) {
    if (!w.ae_left || !sound(estimate)) return false;
    const bool agree = sound(w.left_strong) && angle_deg(estimate, w.left_strong) < held_agree_deg;
    w.left_strong[0] = estimate[0];
    w.left_strong[1] = estimate[1];
    if (!agree || !sound(filtered) || !sound(colour) || !sound(w.light_colour) ||
        !colours_moved(w, colour))
        return false;
    const double apart = angle_deg(estimate, filtered);
    if (apart < held_apart_deg || apart >= step_deg) return false;
    w.ae_left = 0;
    return true;
}

bool awb_colour_stepped(awb_light_watch &w) {
    const bool stepped = w.colour_stepped != 0;
    w.colour_stepped = 0;
    return stepped;
}

bool awb_watch_light(const awb_frame_inputs &in, awb_light_watch &w, const float estimate[2],
                     const float colour[2]) {
    // Auto exposure leaving an exposure it had settled on: the scene or its
    // light changed, and a strong white point held from before is of that.
    if (in.ae_converged != 0) {
        w.ae_standing = std::min(w.ae_standing + 1, run_length);
        if (w.ae_standing >= run_length) {
            w.ae_left = 0;
            w.ae_settled = 1;
        }
    } else {
        if (w.ae_standing >= run_length) {
            w.strong_put = 0;
            w.ae_left = 1;
            w.left_strong[0] = w.left_strong[1] = 0.0f;
        }
        w.ae_standing = 0;
    }
    if (!sound(estimate) || !estimate_stepped(w, estimate, colour, in.ae_converged != 0))
        return false;
    follow(w, estimate);
    take_colour(w, colour);
    w.steady = 1;
    w.seen[0][0] = w.seen[1][0] = 0.0f;
    return true;
}

}  // namespace zo
