// The default tone module in closed loop on the simulator: on a still scene
// its gamma curve settles and then stays (no pumping), and after a step in
// the light it moves to a new curve within its smoothing window and settles
// again there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/tone_tuning.h"
#include "tests/support/shading_rig.h"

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

namespace {

// An 18 % grey card filling the frame: no highlight, hardly any contrast.
sim::scene grey_card() {
    sim::scene s = zo_test::grey_wall(sim::light_kind::daylight, 5003.0);
    s.start.background = sim::material::grey_18;
    return s;
}

// The settled curve's output at the level of the card in the grid.
float card_output(const sim::loop_options &base) {
    sim::loop_options o = base;
    std::vector<float> lut;
    o.outputs = [&lut](const sim::frame_outputs &x) {
        if (x.tone && x.tone->gamma_lut_g)
            lut.assign(x.tone->gamma_lut_g, x.tone->gamma_lut_g + x.tone->gamma_lut_size);
    };
    const sim::run r = sim::run_loop(grey_card(), 90, 1, o);
    if (!r.created || lut.empty()) return NAN;
    const double level = r[89].truth.picture_level;
    return lut[size_t(level * double(lut.size() - 1) + 0.5)];
}

// Measured: the card at 0.39 of full scale comes out at 0.71 unstretched,
// 0.74 with the module's margin and 0.89 with the built-in one.
TEST(GbceSimulator, AGreyCardFillingTheFrameKeepsTheCurvesOwnBrightness) {
    sim::loop_options unstretched;
    unstretched.gbce_level = 0;
    const float plain = card_output(unstretched);
    ASSERT_FALSE(std::isnan(plain));
    EXPECT_NEAR(card_output({}), plain, 0.05f);

    sim::loop_options built_in;
    built_in.tuning_records.push_back(sim::gbce_record(9175));
    EXPECT_GT(card_output(built_in), plain + 0.15f) << "the built-in margin stretches it";
}

}  // namespace
