// Auto exposure's alternating two-exposure mode in closed loop, on a sensor
// that takes its two exposures on alternate frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

// What AE asked for on each frame: the index of the next frame and the two
// exposures' totals.
struct alternating_frame {
    bool results = false;
    uint32_t next_index = 0;
    uint32_t exposures = 0;
    double totals[2] = {};
    bool converged[2] = {};
};

struct alternating_run {
    sim::run r;
    std::vector<alternating_frame> ae;
};

alternating_run run_alternating(const sim::scene &s, int frames, bool alternating_sensor) {
    sim::loop_options o;
    o.module.ae_alternating_two_exposures = true;
    o.camera.statistics.exposures = 2;
    o.camera.statistics.alternating_exposures = alternating_sensor;
    alternating_run out;
    o.outputs = [&out](const sim::frame_outputs &x) {
        alternating_frame f;
        if (x.ae && x.ae->exposures) {
            f.results = true;
            f.next_index = (x.ae->flags & ZO_KVO_AE_FLAG_NEXT_EXPOSURE_INDEX) ? 1 : 0;
            f.exposures = x.ae->exposure_count;
            for (uint32_t k = 0; k < 2 && k < x.ae->exposure_count; ++k) {
                const ae_exposure_result &e = x.ae->exposures[k];
                if (e.parameters) f.totals[k] = e.parameters[0].total_target_exposure;
                f.converged[k] = e.converged;
            }
        }
        out.ae.push_back(f);
    };
    out.r = sim::run_loop(s, frames, 1, o);
    return out;
}

// Frames at which the index of the next frame changes.
std::vector<int> index_changes(const alternating_run &a) {
    std::vector<int> out;
    for (size_t f = 1; f < a.ae.size(); ++f)
        if (a.ae[f].next_index != a.ae[f - 1].next_index) out.push_back(int(f));
    return out;
}

// In bright light the single exposure fits its program time: every frame
// stays on index 0 and both exposures of the pair settle and stay converged.
TEST(AeAlternatingLoop, InTheOfficeThePairStaysOnTheFirstIndexAndConverges) {
    const alternating_run a = run_alternating(sim::preset("daylight_office"), 120, true);
    ASSERT_TRUE(a.r.created);
    ASSERT_EQ(a.ae.size(), 120u);
    for (int f = 0; f < 120; ++f) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(a.ae[f].results);
        EXPECT_EQ(a.ae[f].exposures, 2u);
        EXPECT_EQ(a.ae[f].next_index, 0u);
        if (f >= 30) {
            EXPECT_TRUE(a.ae[f].converged[0] && a.ae[f].converged[1]);
            EXPECT_NEAR(a.r[f].truth.picture_level, a.r[119].truth.picture_level, 0.005);
        }
    }
}

// A dark room: the pair no longer fits, and after the switch the long
// exposure takes the frame alone and brings the picture up. When the light
// comes on, the index goes back to the pair, each change a second or more
// after the one before, and the picture settles again.
TEST(AeAlternatingLoop, InTheDarkTheLongExposureTakesTheFrameAndGivesItBackInTheLight) {
    const alternating_run a = run_alternating(sim::preset("dark_to_bright"), 150, true);
    ASSERT_TRUE(a.r.created);
    ASSERT_EQ(a.ae.size(), 150u);
    const std::vector<int> changes = index_changes(a);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_LT(changes[0], 30) << "the long exposure takes over in the dark";
    EXPECT_GT(changes[1], 60) << "and hands back once the light is on";
    EXPECT_LT(changes[1], 90);
    EXPECT_GE(changes[1] - changes[0], 30) << "a second apart at least";
    for (int f = changes[0] + 10; f < 58; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(a.ae[f].next_index, 1u);
        EXPECT_GT(a.r[f].truth.picture_level, 0.1);
        // The sensor took the long exposure alone.
        EXPECT_EQ(a.r[f].applied.exposures[0].total(), a.r[f].applied.exposures[1].total());
    }
    for (int f = 120; f < 150; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(a.ae[f].next_index, 0u);
        EXPECT_NEAR(a.r[f].truth.picture_level, 0.17, 0.02);
    }
}

// Without the alternating sensor the frames of index 1 show the short
// exposure that fills what the long one leaves: the picture goes black, which
// is why the mode needs a sensor that follows the index.
TEST(AeAlternatingLoop, APairSensorShowsTheLeftoverExposureOnTheLongIndex) {
    const alternating_run a = run_alternating(sim::preset("low_light"), 60, false);
    ASSERT_TRUE(a.r.created);
    ASSERT_EQ(a.ae.size(), 60u);
    EXPECT_EQ(a.ae[59].next_index, 1u);
    EXPECT_LT(a.r[59].truth.picture_level, 0.01);
    const alternating_run b = run_alternating(sim::preset("low_light"), 60, true);
    EXPECT_EQ(b.ae[59].next_index, 1u);
    EXPECT_GT(b.r[59].truth.picture_level, 0.08);
}

}  // namespace
