// Convergence at the ends of the sensor's range and between its steps, in
// closed loop on the scene simulator with fixed seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/cmc_builder.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/rng.h"

namespace {

// A sensor whose fine integration time cannot grow sets the exposure in
// whole lines of about 10 us; the default sets it to the pixel.
sim::loop_options ae_on(bool whole_lines) {
    sim::loop_options options;
    options.module.ae_convergence_time_q8 = sim::builtin_ae_convergence_time_q8;
    if (whole_lines) options.module.fine_integration_margin = options.module.line_length_pixels;
    return options;
}

sim::scene office_at(double lux) {
    sim::scene s = sim::preset("daylight_office");
    s.start.light.lux = lux;
    return s;
}

constexpr int settled_from = 60;
constexpr int frames = 150;

struct end_case {
    double lux;
    bool whole_lines;
    const char *name;
};

class AeConvergenceAtTheEnds : public ::testing::TestWithParam<end_case> {};

// In the dark the exposure sits at the longest time and the highest gain, in
// bright sun at the shortest time: there is nowhere to go, and a camera stack
// waiting for the flag must get it on every frame, though the metering still
// reads off target and moves with the noise.
TEST_P(AeConvergenceAtTheEnds, APinnedExposureReportsConvergedOnEveryFrame) {
    for (uint32_t seed : {7u, 11u}) {
        const sim::run r =
            sim::run_loop(office_at(GetParam().lux), frames, seed, ae_on(GetParam().whole_lines));
        ASSERT_TRUE(r.created);
        int not_converged = 0;
        for (int f = settled_from; f < int(r.frames.size()); ++f) {
            const auto &v = r.frames[f].ae.value;
            ASSERT_TRUE(v) << f;
            if (!v->converged) ++not_converged;
        }
        EXPECT_EQ(not_converged, 0) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, AeConvergenceAtTheEnds,
                         ::testing::Values(end_case{0.3, false, "dark_pixel_steps"},
                                           end_case{0.3, true, "dark_line_steps"},
                                           end_case{300000.0, false, "sun_pixel_steps"},
                                           end_case{300000.0, true, "sun_line_steps"},
                                           end_case{80000.0, true, "bright_line_steps"},
                                           end_case{120000.0, true, "brighter_line_steps"}),
                         [](const auto &info) { return std::string(info.param.name); });

class AeConvergenceBetweenLines : public ::testing::TestWithParam<double> {};

// Around ten lines one line is 10 % of the exposure, more than the
// convergence threshold: a target between two line counts must settle on
// one of them, not step back and forth or drop the flag.
TEST_P(AeConvergenceBetweenLines, SettlesOnOneLineCountAndStaysConverged) {
    for (uint32_t seed : {7u, 11u}) {
        const sim::run r = sim::run_loop(office_at(GetParam()), frames, seed, ae_on(true));
        ASSERT_TRUE(r.created);
        const auto &first = r.frames[settled_from].ae.value;
        ASSERT_TRUE(first);
        int changes = 0, not_converged = 0;
        double time = first->exposure_time_us;
        for (int f = settled_from; f < int(r.frames.size()); ++f) {
            const auto &v = r.frames[f].ae.value;
            ASSERT_TRUE(v) << f;
            if (v->exposure_time_us != time) ++changes;
            time = v->exposure_time_us;
            if (!v->converged) ++not_converged;
        }
        EXPECT_EQ(changes, 0) << "seed " << seed;
        EXPECT_EQ(not_converged, 0) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(TenLines, AeConvergenceBetweenLines,
                         ::testing::Values(30000.0, 45000.0, 50000.0, 55000.0, 60000.0, 80000.0));

// Sensors with a single gain stage, which the tuning's two-stage limit set
// knows nothing of, and the highest gain each can reach.
struct one_stage_sensor {
    cmc_gain_stage stage;
    float gain_max;
    const char *name;
};

const one_stage_sensor one_stage_sensors[] = {
    {zo_test::cmc_builder::ratio_stage(cmc_gain_stage_analog, 256, 256, 4096), 16.0f,
     "analog_1_16"},
    {zo_test::cmc_builder::ratio_stage(cmc_gain_stage_analog, 256, 256, 2048), 8.0f, "analog_1_8"},
    {zo_test::cmc_builder::linear_stage(cmc_gain_stage_analog, 1.0f, 1.0f / 16.0f, 0, 112), 8.0f,
     "linear_1_8"},
};

// In the dark such a sensor ends at its longest time and its one stage's
// highest gain. That end is where AE must report converged: a camera that
// waits for the flag before a capture must get it, on every sensor and at
// every light too dark to meter up to the target.
TEST(AeConvergenceOneGainStage, ReportsConvergedAtTheReachableEnd) {
    sim::rng draw(62);
    int frames_seen = 0, not_converged = 0, below_the_end = 0;
    std::string missed;
    for (const one_stage_sensor &sensor : one_stage_sensors) {
        for (int k = 0; k < 2; ++k) {
            const double lux = 0.05 * std::pow(10.0, draw.uniform());  // 0.05 to 0.5 lux
            const uint32_t seed = uint32_t(draw.next() % 1000u);
            sim::loop_options options = ae_on(false);
            options.module.gain_stages = {sensor.stage};
            const sim::run r = sim::run_loop(office_at(lux), frames, seed, options);
            ASSERT_TRUE(r.created) << sensor.name;
            int run_missed = 0;
            for (int f = settled_from; f < int(r.frames.size()); ++f) {
                const auto &v = r.frames[f].ae.value;
                ASSERT_TRUE(v) << sensor.name << " frame " << f;
                ++frames_seen;
                if (!v->converged) ++not_converged, ++run_missed;
                if (v->analog_gain * v->digital_gain < 0.99 * sensor.gain_max) ++below_the_end;
            }
            if (run_missed)
                missed += std::string(" ") + sensor.name + "@" + std::to_string(lux) + "lux";
        }
    }
    EXPECT_EQ(below_the_end, 0) << "of " << frames_seen << " frames";
    EXPECT_EQ(not_converged, 0) << "of " << frames_seen << " frames:" << missed;
}

}  // namespace
