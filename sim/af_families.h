// Focus curves drawn at random from families of shapes, and the still focus
// requests a camera makes on them: how often the search holds focus, how
// often it says it is sharp when it is not, and whether each request ends in
// time and stays ended.
//
//     const sim::af_family_rates r = sim::run_af_family(sim::af_family::noise, 500, 1);
//     EXPECT_GE(r.held_share(), 0.95);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/focus_curve.h"
#include "sim/lens_model.h"

namespace sim {

enum class af_family {
    two_peaks,           // two peaks of unequal height at random separations
    near_subject,        // a subject nearer than a sharper background
    asymmetric_tails,    // near and far tails of unequal width
    depth_of_field,      // from 2 to 20 fine steps
    noise,               // from 0 to 10 % of the peak
    moving_subject,      // up to a fine step a frame in depth
    backlash,            // up to 2 positions after a reversal
    other_travels,       // lens travels of other ranges, the fine step scaled
    textureless_flicker  // no texture, the light flickering from frame to frame
};
inline constexpr int af_family_count = 9;

const char *af_family_name(af_family f);

// One drawn request: the curve, the lens, where the lens starts, and the
// search's fine step on that travel.
struct af_family_draw {
    focus_curve_options curve;
    lens_spec lens;
    double fine_step = 6.0;
    int32_t start = 0;
    double flicker_depth = 0.0;  // the light's swing from frame to frame, 0..1
    bool textured = true;
    // Auto exposure runs from this exposure time instead of a held exposure
    // (0: held at the scene's settled one): frames wait for it to settle.
    uint32_t auto_exposure_from_us = 0;
    // The held exposure moves under the search, as auto exposure moves it
    // when white balance corrects or the light changes: by exposure_ramp (a
    // share of it) over ramp_frames frames from frame ramp_from on, the same
    // factor each frame (0: held throughout).
    double exposure_ramp = 0.0;
    int ramp_from = 0;
    int ramp_frames = 0;
    // The camera's continuous focus runs the search (frame use 0) instead of
    // a still request; its first search's outcome counts.
    bool continuous = false;
};

af_family_draw draw_af_family(af_family f, uint64_t seed, int request);

// The same draw with an exposure ramp of its own: -30..+30 % over 5..30
// frames, starting on one of the search's first 12 frames.
void add_exposure_ramp(af_family_draw &d, uint64_t seed, int request);

// One frame of a request as the camera saw it: what AF reported, where the
// lens stood for the frame's statistics, and where the subject's peak was.
struct af_request_frame {
    int32_t status = 0;
    int32_t lens = 0;  // applied for this frame
    int32_t next = 0;  // where AF sent it
    double peak = 0.0;
};

// What one still request did.
struct af_request_outcome {
    int32_t status = 0;         // the first 3 or 4, else the last status
    int frames = 0;             // frames until it came (1: the first frame); 0 never
    double lens = 0.0;          // where the outcome sent the lens
    double peak = 0.0;          // the wanted peak on the outcome frame
    double error = 0.0;         // |lens - peak|
    double second_error = 0.0;  // |lens - the second peak|, with one
    int moves_after_success = 0;
    // The status went back to 1, 2 or 5 after the outcome.
    bool reopened = false;
    // The lens positions of the frames before the outcome.
    std::vector<int32_t> visited;
    // A status 0 came before the outcome.
    bool idle_before = false;
    // Every frame of the run, the outcome's and a few after it included.
    std::vector<af_request_frame> trace;
};

// The still request's frame limit (max_af_iter_still_request as tuned).
inline constexpr int af_still_frame_limit = 30;

af_request_outcome run_af_request(const af_family_draw &d, uint64_t seed);

struct af_family_rates {
    af_family family = af_family::two_peaks;
    int requests = 0;
    int held = 0;         // success within half a fine step of the peak
    int held_second = 0;  // of the second peak, where there is one
    int successes = 0;
    int failures = 0;
    int off_one = 0;      // successes more than a fine step off
    int off_two = 0;      // more than two fine steps off
    int concluded = 0;    // an outcome within the frame limit
    int moved_after = 0;  // requests whose lens moved after success
    int reopened = 0;
    double mean_frames = 0.0;
    double share(int n) const { return requests ? static_cast<double>(n) / requests : 0.0; }
};

// Each request's draw and outcome go to `each` as well, where given.
using af_request_visitor = std::function<void(const af_family_draw &, const af_request_outcome &)>;
// What the requests of a family run under besides their curves.
struct af_family_variant {
    bool exposure_ramp = false;  // each draw with add_exposure_ramp's ramp
    bool continuous = false;     // continuous focus instead of still requests
};

af_family_rates run_af_family(af_family f, int requests, uint64_t seed,
                              const af_request_visitor &each = {},
                              const af_family_variant &variant = {});

// The table's header and one row per family, for people.
std::string af_family_table_header();
std::string af_family_table_row(const af_family_rates &r);

}  // namespace sim
