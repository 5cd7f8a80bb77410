// Still-capture focus searches on focus curves of a chosen shape, width and
// noise: every request concludes within the frames it may take, whatever the
// statistics and the lens timestamps say.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "sim/loop.h"
#include "sim/run.h"
#include "sim/scene.h"
#include "tests/support/af_sim_focus_curve.h"
#include "tests/support/af_sim_outcome.h"

namespace {

// The request's frame limit, and the frames past it in which the result that
// ends it may still come back.
constexpr int frame_limit = 30;
constexpr int concluded_by = frame_limit + 2;

using outcome = zo_test::af_sim_outcome;

sim::scene card() {
    return zo_test::af_curve_card();
}

sim::loop_options curve_options(const sim::focus_curve_options &curve, int32_t start_lens) {
    return zo_test::af_curve_options(curve, start_lens);
}

outcome still_request(const sim::loop_options &o, uint64_t seed, int frames = concluded_by + 8) {
    return zo_test::af_still_outcome(sim::run_loop(card(), frames, seed, o));
}

sim::focus_curve_options constant(int32_t value) {
    sim::focus_curve_options c;
    c.shape = sim::focus_curve_shape::constant;
    c.constant_value = value;
    return c;
}

// Statistics without texture or noise, at full scale or below zero, give the
// search nothing to climb: the request still ends, by its frame limit at the
// latest.
TEST(AfSimFocusCurve, EveryStillRequestConcludesWhateverTheStatisticsSay) {
    struct statistics_case {
        const char *name;
        sim::focus_curve_options curve;
    };
    const statistics_case cases[] = {
        {"textureless", constant(150000)},
        {"full scale", constant(INT_MAX)},
        {"negative", constant(-20000)},
        {"most negative", constant(INT_MIN)},
    };
    for (const statistics_case &c : cases)
        for (const int32_t start : {150, 500, 900}) {
            SCOPED_TRACE(testing::Message() << c.name << ", start " << start);
            const outcome o = still_request(curve_options(c.curve, start), 1);
            EXPECT_TRUE(o.status == 3 || o.status == 4) << o.status;
            EXPECT_LE(o.frames, concluded_by);
        }
}

// A lens driver whose clock runs ahead of the sensor's hands in a movement
// that started in the future: the lens would read as moving for ever. The
// request ends as it does with the camera's own timestamps, within the frames
// its searching and its lens waits take.
TEST(AfSimFocusCurve, AFutureLensTimestampDoesNotHoldTheRequestOpen) {
    sim::focus_curve_options curve;
    curve.shape = sim::focus_curve_shape::heavy_tailed;
    curve.focus_position = 500.0;
    const outcome own = still_request(curve_options(curve, 300), 1, 2 * frame_limit + 8);
    ASSERT_TRUE(own.status == 3 || own.status == 4) << own.status;
    for (const int64_t ahead_us : {int64_t{2000000}, int64_t{1} << 40}) {
        SCOPED_TRACE(ahead_us);
        sim::loop_options o = curve_options(curve, 300);
        o.lens_timestamp_shift_us = ahead_us;
        const outcome r = still_request(o, 1, 2 * frame_limit + 8);
        EXPECT_EQ(r.status, own.status);
        EXPECT_LE(r.frames, 2 * frame_limit);
        EXPECT_NEAR(r.lens, own.lens, 1.0);
    }
}

// A confident grid of absurd defocus values (the largest and the smallest a
// cell can carry) lies outside the lens's travel: it proposes nothing, and the
// contrast search finds the subject as it does without a depth grid.
TEST(AfSimFocusCurve, AbsurdDepthValuesProposeNothing) {
    sim::focus_curve_options curve;
    curve.shape = sim::focus_curve_shape::heavy_tailed;
    curve.focus_position = 500.0;
    const outcome contrast = still_request(curve_options(curve, 300), 1);
    sim::loop_options o = curve_options(curve, 300);
    o.camera.statistics.depth_width = 16;
    o.camera.statistics.depth.extreme_defocus = true;
    const outcome r = still_request(o, 1);
    EXPECT_GT(r.frames, 1);
    EXPECT_EQ(r.status, contrast.status);
    EXPECT_NEAR(r.lens, contrast.lens, 3.0);
}

}  // namespace
