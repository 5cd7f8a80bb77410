// Scene-change detection on the simulated camera, in closed loop with every
// module: the score rises at the cuts of a scene and stays low while the
// camera pans slowly over a still one.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/tuning_writer.h"

namespace {

// Every frame computed: a skipped frame still becomes the reference, so a cut
// that lands on one would not be compared.
sim::loop_options with_scd() {
    sim::loop_options o;
    o.tuning_records = {zo_test::scd_record(1, 0, {})};
    return o;
}

float raw_score(const sim::run &r, int frame) {
    const auto &scd = r.frames[size_t(frame)].scd;
    return scd.value ? scd.value->raw_score : -2.0f;
}

float highest(const sim::run &r, int from, int to) {
    float best = -2.0f;
    for (int f = from; f < to; ++f) best = std::max(best, raw_score(r, f));
    return best;
}

TEST(ScdLoop, TheScoreRisesAtEachCut) {
    const sim::run r = sim::run_loop(sim::preset("scene_cut"), 270, 1, with_scd());
    for (int f = 40; f < 270; ++f) ASSERT_EQ(r.frames[size_t(f)].scd.rc, result_ok) << f;
    for (const int cut : {90, 180}) {
        SCOPED_TRACE(cut);
        EXPECT_GT(raw_score(r, cut), 0.9f);
        EXPECT_LT(raw_score(r, cut + 1), 0.2f);
        // Before the cut, with exposure settled, the scene holds still.
        EXPECT_LT(highest(r, cut - 30, cut), 0.2f);
    }
}

TEST(ScdLoop, ASlowPanStaysLow) {
    sim::scene s = sim::preset("daylight_office");
    s.pan_x = 0.002;
    const sim::run r = sim::run_loop(s, 120, 3, with_scd());
    EXPECT_LT(highest(r, 40, 120), 0.2f);
    EXPECT_GE(raw_score(r, 100), 0.0f);
}

}  // namespace

namespace {

TEST(ScdLoop, ATuningThatSwitchesItOffGetsNoScores) {
    sim::loop_options off;
    off.tuning_records = {zo_test::scd_record(0, 0, {})};
    const sim::run r = sim::run_loop(sim::preset("daylight_office"), 4, 1, off);
    for (const sim::frame_record &f : r.frames) {
        EXPECT_EQ(f.scd.rc, result_bad_argument);
        ASSERT_TRUE(f.scd.value.has_value());
        EXPECT_EQ(f.scd.value->raw_score, -1.0f);
        EXPECT_EQ(f.scd.value->smoothed_score, -1.0f);
    }
}

}  // namespace
