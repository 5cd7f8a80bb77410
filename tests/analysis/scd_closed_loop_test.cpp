// Scene-change detection on the simulated camera, in closed loop with every
// module: the score rises at the cuts of a scene and stays low while the
// camera pans slowly over a still one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/rng.h"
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
        // AE's steps toward the new view are no second cut.
        EXPECT_LT(highest(r, cut + 1, cut + 40), 0.5f);
        // Before the cut, with exposure settled, the scene holds still.
        EXPECT_LT(highest(r, cut - 30, cut), 0.2f);
    }
}

// Cuts between views of presets, at lights drawn with a fixed seed. After a
// cut AE steps the exposure, often by a factor of three or more, on a view
// that no longer changes: the score must fire once, at the cut, and not
// again while AE settles. A camera that refocuses on a scene change would
// otherwise do it twice.
TEST(ScdLoop, ACutFiresOnceWhileAeSettlesAfterIt) {
    const char *views[] = {"daylight_office", "tungsten_room", "low_light",
                           "bright_sky_band", "chart_wall",    "foliage_card"};
    constexpr int cut_at = 40, after = 50, draws = 10;
    sim::rng draw(62);
    int fired = 0, refired = 0;
    std::string refires;
    for (int k = 0; k < draws; ++k) {
        const char *from = views[draw.next() % std::size(views)];
        // Another view: the same one under other light is a light change.
        const size_t skip = 1 + draw.next() % (std::size(views) - 1);
        const char *to =
            views[(std::find(std::begin(views), std::end(views), from) - views + skip) %
                  std::size(views)];
        sim::scene s = sim::preset(from);
        s.start.light.lux *= std::pow(4.0, draw.uniform() * 2.0 - 1.0);
        sim::view next = sim::preset(to).start;
        next.light.lux *= std::pow(4.0, draw.uniform() * 2.0 - 1.0);
        s.cuts = {{cut_at, next}};
        const sim::run r = sim::run_loop(s, cut_at + after, uint32_t(k + 1), with_scd());
        if (raw_score(r, cut_at) > 0.9f) ++fired;
        for (int f = cut_at + 1; f < cut_at + after; ++f) {
            if (raw_score(r, f) > 0.5f) {
                ++refired;
                refires += std::string(" ") + from + ">" + to + "@" + std::to_string(f);
                break;
            }
        }
    }
    EXPECT_EQ(fired, draws);
    EXPECT_EQ(refired, 0) << refires;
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
