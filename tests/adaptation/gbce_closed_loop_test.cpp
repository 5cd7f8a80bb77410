// The default tone module in closed loop on the simulator: on a still scene
// its gamma curve settles and then stays (no pumping), and after a step in
// the light it moves to a new curve within its smoothing window and settles
// again there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

// The largest frame-to-frame change of the curve's mid value over [from, to).
float largest_change(const sim::run &r, int from, int to) {
    float largest = 0.0f;
    for (int f = from + 1; f < to; ++f) {
        const auto &a = r[f - 1].tone.value, &b = r[f].tone.value;
        if (!a || !b) return INFINITY;
        largest = std::max(largest, std::fabs(b->gamma_mid - a->gamma_mid));
    }
    return largest;
}

TEST(GbceSimulator, OnAStillSceneTheCurveSettlesAndStays) {
    const sim::run r = sim::run_loop(sim::preset("daylight_office"), 120, 1);
    ASSERT_TRUE(r.created);
    for (int f = 0; f < 120; ++f) ASSERT_TRUE(r[f].tone.value) << f;
    EXPECT_GT(r[119].tone.value->gamma_mid, 0.0f);
    EXPECT_LT(r[119].tone.value->gamma_mid, 1.0f);
    // Once settled, only the sensor's noise moves the curve.
    EXPECT_LT(largest_change(r, 60, 120), 0.002f);
}

// The tone module smooths over the AE record's convergence time: on the
// built-in one second the curve is still by frame 120 (on the simulated
// module's 0.1 s it follows the sensor's noise by a level of 1/255).
TEST(GbceSimulator, AfterALightStepTheCurveMovesAndSettlesAgain) {
    sim::loop_options options;
    options.module.ae_convergence_time_q8 = sim::builtin_ae_convergence_time_q8;
    const sim::run r = sim::run_loop(sim::preset("dark_to_bright"), 150, 1, options);
    ASSERT_TRUE(r.created);
    for (int f = 0; f < 150; ++f) ASSERT_TRUE(r[f].tone.value) << f;
    const float before = r[59].tone.value->gamma_mid;
    const float after = r[149].tone.value->gamma_mid;
    EXPECT_GT(std::fabs(after - before), 0.01f);
    EXPECT_LT(largest_change(r, 120, 150), 0.002f);
}

}  // namespace
