// The lux level of simulated frames against the illuminance the simulator
// lit them with: uniform grey scenes from 10 to 10000 lux, each taken with two
// different splits of the exposure into time and gain.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/atbx_module.h"
#include "sim/camera.h"
#include "sim/presets.h"
#include "sim/toolbox_probe.h"
#include "tests/support/atbx_builder.h"

namespace {

TEST(LuxOfSimulatedFrames, LiesWithinTenPercentOfTheIlluminance) {
    const sim::camera_module module;
    const struct {
        double lux;
        uint32_t time_us;
        float gain;
    } cases[] = {
        {10.0, 160000, 8.0f},  {10.0, 80000, 16.0f}, {100.0, 66000, 3.5f},  {100.0, 20000, 11.5f},
        {1000.0, 20000, 1.2f}, {1000.0, 5000, 4.6f}, {10000.0, 2300, 1.0f}, {10000.0, 600, 4.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lux << " lux, " << c.time_us << " us x " << c.gain);
        zo_test::toolbox t;
        atbx_state *atbx = t.create(80, 60, 1);
        ASSERT_NE(atbx, nullptr);
        sim::camera_options options;
        options.statistics.shading = sim::shading_mode::none;
        options.statistics.faces = false;
        options.initial_exposure_us = c.time_us;
        options.initial_gain = c.gain;
        sim::camera camera(module, sim::grey_card(c.lux), /*seed*/ 7, options);
        float lux = 0.0f;
        for (int f = 0; f < 3; ++f) {
            const sim::frame &frame = camera.render();
            atbx_frame *taken = sim::take_statistics(atbx, frame.statistics);
            ASSERT_NE(taken, nullptr);
            lux = atbx_lux_level_estimate(taken);
        }
        EXPECT_NEAR(lux, c.lux, 0.1 * c.lux);
    }
}

}  // namespace
