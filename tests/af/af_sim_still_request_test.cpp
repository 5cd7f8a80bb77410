// Still focus requests on focus curves of known shape: success only where the
// search measured a peak above its noise, an outcome within the request's
// frames whatever it waited for, none on a scene without texture, and a
// success that stays where it left the lens.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/af_families.h"

namespace {

using sim::af_family_draw;
using sim::af_request_outcome;

constexpr int frame_limit = sim::af_still_frame_limit;

af_family_draw curve_draw(double focus, double width, double noise, int32_t start) {
    af_family_draw d;
    d.curve.shape = sim::focus_curve_shape::gaussian;
    d.curve.focus_position = focus;
    d.curve.width_positions = width;
    d.curve.peak_noise = noise;
    d.start = start;
    return d;
}

std::string describe(const af_family_draw &d, const af_request_outcome &o) {
    return testing::PrintToString(std::vector<double>{d.curve.focus_position,
                                                      d.curve.width_positions, d.curve.peak_noise,
                                                      double(d.start)}) +
           " status " + std::to_string(o.status) + " frames " + std::to_string(o.frames) +
           " lens " + std::to_string(o.lens);
}

// What every request must show: an outcome within its frames, no status 0
// before it, and an outcome that stays.
void expect_concluded(const af_family_draw &d, const af_request_outcome &o) {
    SCOPED_TRACE(describe(d, o));
    EXPECT_TRUE(o.status == 3 || o.status == 4);
    EXPECT_GE(o.frames, 1);
    EXPECT_LE(o.frames, frame_limit);
    EXPECT_FALSE(o.idle_before);
    EXPECT_FALSE(o.reopened);
    EXPECT_EQ(o.moves_after_success, 0);
}

// Noise of a few percent of the peak, from starts over the whole travel: a
// success stands within a fine step of focus, or the request fails.
TEST(AfSimStillRequest, SucceedsOnlyWhereItMeasuredAPeakAboveTheNoise) {
    for (const double noise : {0.03, 0.06})
        for (int k = 0; k <= 8; ++k)
            for (const uint64_t seed : {1u, 2u}) {
                const af_family_draw d = curve_draw(500.0, 20.0, noise, k * 1023 / 8);
                const af_request_outcome o = sim::run_af_request(d, seed);
                SCOPED_TRACE(describe(d, o));
                expect_concluded(d, o);
                if (o.status == 3) {
                    EXPECT_LE(o.error, d.fine_step);
                }
            }
}

// The search never ends at a place less sharp than one it measured: where it
// ends at a place it measured, none it measured was sharper by more than the
// noise; where it ends between places, it is between the sharpest and its
// nearest neighbours.
TEST(AfSimStillRequest, NeverEndsLessSharpThanAPlaceItMeasured) {
    for (const sim::af_family f :
         {sim::af_family::asymmetric_tails, sim::af_family::depth_of_field})
        for (const bool noisy : {false, true})
            for (int i = 0; i < 32; ++i) {
                af_family_draw d = sim::draw_af_family(f, 3, i);
                if (!noisy) d.curve.peak_noise = 0.0;
                const af_request_outcome o = sim::run_af_request(d, 3);
                SCOPED_TRACE(describe(d, o));
                if (o.status != 3 || o.visited.empty()) continue;
                auto rise = [&](double p) { return sim::focus_curve_rise(d.curve, p, o.peak); };
                const int32_t top =
                    *std::max_element(o.visited.begin(), o.visited.end(),
                                      [&](int32_t a, int32_t b) { return rise(a) < rise(b); });
                const int32_t at = static_cast<int32_t>(o.lens);
                if (std::find(o.visited.begin(), o.visited.end(), at) != o.visited.end()) {
                    EXPECT_GE(rise(at), rise(top) - 2.0 * d.curve.peak_noise * d.curve.peak)
                        << "sharper at " << top;
                    continue;
                }
                int32_t below = INT32_MIN, above = INT32_MAX;
                for (const int32_t p : o.visited) {
                    if (rise(p) >= rise(top) - 2.0 * d.curve.peak_noise * d.curve.peak) continue;
                    if (p < top) below = std::max(below, p);
                    if (p > top) above = std::min(above, p);
                }
                EXPECT_GT(at, below) << "sharpest at " << top;
                EXPECT_LT(at, above) << "sharpest at " << top;
            }
}

// A start two or three fine steps on the near side of focus, on travels of
// several ranges: the sharper samples lie towards focus, at the edge of what
// was sampled, and the search goes on there to focus.
TEST(AfSimStillRequest, AnEdgeSampleLeadsOnToFocus) {
    struct travel {
        int32_t low, high;
    };
    for (const travel t : {travel{200, 600}, travel{0, 4095}, travel{0, 1023}})
        for (const int steps : {2, 3})
            for (const double noise : {0.0, 0.01}) {
                af_family_draw d = sim::draw_af_family(sim::af_family::other_travels, 1, 0);
                const double span = t.high - t.low;
                d.lens = sim::lens_spec{};
                d.lens.position_min = t.low;
                d.lens.position_max = t.high;
                d.lens.infinity_position = t.low + 150.0 * span / 1023.0;
                d.lens.um_per_position = 0.4 * 1023.0 / span;
                d.fine_step = std::max(1.0, std::floor(6.0 * span / 1023.0));
                d.curve = curve_draw(t.low + 0.45 * span, 3.0 * d.fine_step, noise, 0).curve;
                d.start = static_cast<int32_t>(d.curve.focus_position + steps * d.fine_step);
                const af_request_outcome o = sim::run_af_request(d, 1);
                SCOPED_TRACE(describe(d, o));
                expect_concluded(d, o);
                EXPECT_EQ(o.status, 3);
                EXPECT_LE(o.error, d.fine_step);
            }
}

// Broad curves whose top the search reaches with the frames for a few moves
// left, one side of it still without a place within the reach a peak is
// placed within: the first place out on that side is that placing
// neighbour, two fine steps out, not one fine step that leaves the side bare
// or its reading within the margins when the frames run out.
TEST(AfSimStillRequest, ATopReachedLateIsPlacedWithinItsFrames) {
    struct late_top {
        double focus, width, noise;
        int start_k;  // of 32 over the travel
        uint64_t seed;
    };
    for (const late_top c :
         {late_top{700.0, 12.0, 0.015, 3, 4}, late_top{700.0, 18.0, 0.005, 3, 4},
          late_top{250.0, 26.0, 0.015, 15, 16}, late_top{250.0, 26.0, 0.015, 30, 31},
          late_top{250.0, 36.0, 0.015, 19, 20}}) {
        const af_family_draw d = curve_draw(c.focus, c.width, c.noise, c.start_k * 1023 / 32);
        const af_request_outcome o = sim::run_af_request(d, c.seed);
        SCOPED_TRACE(describe(d, o));
        expect_concluded(d, o);
        EXPECT_EQ(o.status, 3);
        EXPECT_LE(o.error, d.fine_step / 2.0);
    }
}

// A subject over the central half of the frame before a background up to
// two and a half times as sharp, 10 to 40 fine steps farther, from starts
// one and three fine steps either side of the subject: of the two peaks the
// search takes the nearer, as the peak choice takes the nearest accepted
// region peak. No success is on the background or between the two, and
// nearly every request holds the subject.
TEST(AfSimStillRequest, BeforeASharperBackgroundTakesTheNearerSubject) {
    int requests = 0, held = 0;
    for (const double height : {1.5, 2.5})
        for (const double gap : {10.0, 20.0, 40.0})
            for (const int steps : {-3, -1, 1, 3})
                for (const uint64_t seed : {1u, 2u}) {
                    af_family_draw d = curve_draw(520.0, 24.0, 0.01, 0);
                    d.curve.second_position = d.curve.focus_position - gap * d.fine_step;
                    d.curve.second_height = height;
                    d.curve.subject_share = 0.5;
                    d.start = static_cast<int32_t>(d.curve.focus_position + steps * d.fine_step);
                    const af_request_outcome o = sim::run_af_request(d, seed);
                    SCOPED_TRACE(describe(d, o));
                    expect_concluded(d, o);
                    ++requests;
                    if (o.status != 3) continue;
                    EXPECT_LE(o.error, d.fine_step) << "background " << o.second_error << " off";
                    held += o.error <= d.fine_step / 2.0;
                }
    EXPECT_GE(held, 0.9 * requests);
}

struct drawn_request {
    uint64_t seed;
    int request;
};

// Each drawn near-subject request concludes within its frames, and any
// success stands within two fine steps of the subject.
void expect_no_success_off_the_subject(std::initializer_list<drawn_request> cases) {
    for (const drawn_request c : cases) {
        const af_family_draw d =
            sim::draw_af_family(sim::af_family::near_subject, c.seed, c.request);
        const af_request_outcome o = sim::run_af_request(d, c.seed * 7919u + c.request);
        SCOPED_TRACE(describe(d, o) + " request " + std::to_string(c.request));
        expect_concluded(d, o);
        EXPECT_TRUE(o.status != 3 || o.error <= 2.0 * d.fine_step) << o.error << " off";
    }
}

// The same subject and background from starts over the travel on the
// background's side, drawn where the subject's regions read a flat tail at
// every place the request measured and the background's peak stood in the
// regions summed: nothing measured was near the subject. A success at the
// background would leave the subject blurred; the request fails instead.
TEST(AfSimStillRequest, NoSuccessAtTheBackgroundWhereTheSubjectReadsFlat) {
    expect_no_success_off_the_subject({{1, 121},
                                       {1, 169},
                                       {1, 265},
                                       {1, 322},
                                       {1, 480},
                                       {2, 81},
                                       {2, 376},
                                       {2, 400},
                                       {2, 472},
                                       {2, 473}});
}

// Drawn where the subject's regions peaked less than two fine steps nearer
// than the regions summed, and the background's regions farther: the sum's
// top lay between the two peaks, sharp in neither. The request reads the
// subject's regions and ends on the subject.
TEST(AfSimStillRequest, NoSuccessBetweenTheSubjectAndTheBackground) {
    expect_no_success_off_the_subject({{1, 22}, {1, 192}, {2, 252}});
}

// A subject drifting in depth whose sharpest place was measured early, then
// again a little lower once the subject had moved on, and the frames ran out
// on places away from it: drawn where that happened. A success there would
// stand where the subject was; the request fails instead, or succeeds near
// where the subject is.
TEST(AfSimStillRequest, NoSuccessAtATopThatReadsLowerOnItsNewestVisit) {
    for (const int request : {49, 237, 254}) {
        const af_family_draw d = sim::draw_af_family(sim::af_family::moving_subject, 2, request);
        const af_request_outcome o = sim::run_af_request(d, 2 * 7919u + request);
        SCOPED_TRACE(describe(d, o));
        expect_concluded(d, o);
        EXPECT_TRUE(o.status != 3 || o.error <= 2.0 * d.fine_step) << o.error << " off";
    }
}

// Starts at either end of the travel, a scene with no texture and no noise,
// and an exposure still settling: each request has its outcome within its
// frames all the same.
TEST(AfSimStillRequest, ConcludesWithinItsFramesWhateverItWaitsFor) {
    std::vector<af_family_draw> draws;
    for (const int32_t start : {0, 1023}) draws.push_back(curve_draw(500.0, 20.0, 0.0, start));
    af_family_draw flat = curve_draw(500.0, 20.0, 0.0, 300);
    flat.curve.peak = 0.0;
    flat.textured = false;
    draws.push_back(flat);
    for (const uint32_t exposure_us : {1000u, 30000u}) {
        af_family_draw settling = curve_draw(500.0, 20.0, 0.0, 380);
        settling.auto_exposure_from_us = exposure_us;
        draws.push_back(settling);
    }
    for (const af_family_draw &d : draws) expect_concluded(d, sim::run_af_request(d, 1));
}

// A scene without texture whose light flickers from frame to frame: every
// request fails, within its frames.
TEST(AfSimStillRequest, NoSuccessWithoutTexture) {
    for (int i = 0; i < 24; ++i) {
        const af_family_draw d = sim::draw_af_family(sim::af_family::textureless_flicker, 5, i);
        const af_request_outcome o = sim::run_af_request(d, 5);
        expect_concluded(d, o);
        EXPECT_EQ(o.status, 4) << describe(d, o);
    }
}

// A narrow depth of field: once the request reports success the lens stays
// where the success left it until the next request.
TEST(AfSimStillRequest, ASuccessIsFinal) {
    for (int i = 0; i < 32; ++i) {
        af_family_draw d = sim::draw_af_family(sim::af_family::depth_of_field, 7, i);
        d.curve.width_positions = (2.0 + (i % 3)) * d.fine_step / 2.0;
        const af_request_outcome o = sim::run_af_request(d, 7);
        expect_concluded(d, o);
    }
}

}  // namespace
