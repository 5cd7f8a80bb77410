// Convergence at the ends of the sensor's range and between its steps, in
// closed loop on the scene simulator with fixed seeds.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/loop.h"
#include "sim/presets.h"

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

}  // namespace
