// The lux level of simulated frames against the illuminance the simulator
// lit them with: uniform grey scenes from 10 to 10000 lux, each taken with two
// different splits of the exposure into time and gain; and what the estimate,
// a sensor reading calibrated under D65, cannot see: another light's spectrum
// and the light clipped away in the highlights.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/atbx_module.h"
#include "sim/camera.h"
#include "sim/presets.h"
#include "sim/toolbox_probe.h"
#include "tests/support/atbx_builder.h"

namespace {

// The estimate of the last of a few frames of a still scene at one exposure.
float lux_of(const sim::scene &s, uint32_t time_us, float gain) {
    const sim::camera_module module;
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    EXPECT_NE(atbx, nullptr);
    if (!atbx) return 0.0f;
    sim::camera_options options;
    options.statistics.shading = sim::shading_mode::none;
    options.statistics.faces = false;
    options.initial_exposure_us = time_us;
    options.initial_gain = gain;
    sim::camera camera(module, s, /*seed*/ 7, options);
    float lux = 0.0f;
    for (int f = 0; f < 3; ++f) {
        atbx_frame *taken = sim::take_statistics(atbx, camera.render().statistics);
        EXPECT_NE(taken, nullptr);
        if (taken) lux = atbx_lux_level_estimate(taken);
    }
    return lux;
}

TEST(LuxOfSimulatedFrames, LiesWithinTenPercentOfTheIlluminance) {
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
        EXPECT_NEAR(lux_of(sim::grey_card(c.lux), c.time_us, c.gain), c.lux, 0.1 * c.lux);
    }
}

// The estimate reads a grey card under another light by the sensor's luma per
// lux under that light against D65's: the lower the CCT, the less of the light
// falls in the blue channel than the lux counts, and the lower the reading
// (the presets under lamps show it as their lux error). The ratio is the
// sensor's, so the test checks the estimate against it, and the sign and size
// that the README gives.
TEST(LuxOfSimulatedFrames, ReadsAnotherLightsSpectrumByTheSensorsLumaPerLux) {
    const sim::camera_module module;
    const sim::sensor_model &sensor = module.sensor();
    const auto luma = [&sensor](sim::light_kind kind, double cct) {
        const sim::rgb w = sensor.white_response(sim::light_per_lux(sensor.grid(), kind, cct));
        return (w.r + 2.0 * w.g + w.b) / 4.0;
    };
    const double d65 = luma(sim::light_kind::daylight, 6504.0);
    const struct {
        sim::light_kind kind;
        double cct;
        double low_ev, high_ev;  // the reading against the illuminance
    } cases[] = {
        {sim::light_kind::blackbody, 2700.0, -0.45, -0.25},
        {sim::light_kind::blackbody, 2856.0, -0.42, -0.22},
        {sim::light_kind::blackbody, 3200.0, -0.38, -0.18},
        {sim::light_kind::blackbody, 4000.0, -0.30, -0.10},
        {sim::light_kind::daylight, 5003.0, -0.20, -0.03},
        {sim::light_kind::daylight, 6504.0, -0.05, 0.05},
        {sim::light_kind::daylight, 10000.0, 0.0, 0.25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cct << " K");
        sim::scene s = sim::grey_card(1000.0);
        s.start.light.main = {c.kind, c.cct};
        const double ev = std::log2(lux_of(s, 20000, 1.2f) / 1000.0);
        const double expected = std::log2(luma(c.kind, c.cct) / d65);
        testing::Test::RecordProperty(std::to_string(int(c.cct)) + "K_ev", std::to_string(ev));
        EXPECT_NEAR(ev, expected, 0.05);
        EXPECT_GE(ev, c.low_ev);
        EXPECT_LE(ev, c.high_ev);
    }
}

// A lamp or a window that clips reads at the clip level: the estimate is the
// mean of what the grid holds, so a bright light in view lowers it by the
// light the clipping took away. A grey room at 100 lux, exposed to put its
// 18 % at 18 % of the range, with a white panel lit thirty times brighter on a
// tenth of the frame: the panel reads full scale, the estimate the room and a
// clipped panel, a tenth of the reflected light.
TEST(LuxOfSimulatedFrames, AClippedLampReadsAtTheClipLevel) {
    sim::scene s = sim::grey_card(100.0);
    sim::region panel;
    panel.left = 0.4;
    panel.right = 0.6;
    panel.top = 0.25;
    panel.bottom = 0.75;
    panel.surface = sim::material::grey_90;
    panel.texture = 0.0;
    panel.light = 30.0;
    s.start.regions = {panel};
    const float lux = lux_of(s, 100000, 1.4f);
    const double room = 0.9 * 100.0, clipped_panel = 0.1 * 100.0 / 0.18;
    const double reflected = 100.0 * (0.9 * 0.18 + 0.1 * 0.9 * 30.0) / 0.18;
    EXPECT_NEAR(lux, room + clipped_panel, 0.1 * (room + clipped_panel));
    EXPECT_LT(lux, 0.1 * reflected);
}

}  // namespace
