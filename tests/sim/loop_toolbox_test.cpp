// The runner records the frame analyses' lux and motion levels beside the
// truth: the lux of a grey card under a steady light comes within 10 % of the
// illuminance, a still scene shows no motion and a panning one does, and the
// report carries both curves.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

TEST(SimLoopToolbox, RecordsTheLuxOfEveryFrameBesideTheTruth) {
    // Exposures that put the card well within the sensor's range: auto
    // exposure does not move them yet.
    const struct {
        double lux;
        uint32_t time_us;
        float gain;
    } cases[] = {
        {10.0, 160000, 8.0f}, {100.0, 66000, 3.5f}, {1000.0, 20000, 1.2f}, {10000.0, 2300, 1.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lux);
        sim::loop_options options;
        options.camera.initial_exposure_us = c.time_us;
        options.camera.initial_gain = c.gain;
        const sim::run r = sim::run_loop(sim::grey_card(c.lux), 40, 3, options);
        ASSERT_TRUE(r.created);
        const std::vector<double> recorded = r.curve(sim::series::lux_toolbox);
        const std::vector<double> truth = r.curve(sim::series::lux_truth);
        ASSERT_EQ(recorded.size(), 40u);
        for (size_t f = 0; f < recorded.size(); ++f) {
            ASSERT_FALSE(std::isnan(recorded[f])) << "frame " << f;
            EXPECT_NEAR(recorded[f], truth[f], 0.1 * truth[f]) << "frame " << f;
        }
    }
}

TEST(SimLoopToolbox, RecordsMotionOnAPanAndNoneOnAStillScene) {
    sim::scene still = sim::preset("focus_near_far");
    sim::scene panning = still;
    panning.pan_x = 0.03;
    const sim::loop_options settled = sim::settled_start(still, {});
    const sim::run quiet = sim::run_loop(still, 30, 5, settled);
    const sim::run moving = sim::run_loop(panning, 30, 5, settled);
    ASSERT_TRUE(quiet.created && moving.created);
    const std::vector<double> pan = moving.curve(sim::series::pan_truth);
    EXPECT_NEAR(pan[10], 0.03 * 80.0, 1e-9);
    EXPECT_EQ(quiet.curve(sim::series::pan_truth)[10], 0.0);
    // From frame 10 on, once auto exposure's last small steps are done: the
    // sensor's noise alone moves a block or two.
    double quiet_max = 0.0, moving_min = 100.0;
    for (int f = 10; f < 30; ++f) {
        quiet_max = std::max(quiet_max, quiet.curve(sim::series::motion_luminance)[f]);
        moving_min = std::min(moving_min, moving.curve(sim::series::motion_luminance)[f]);
    }
    EXPECT_LE(quiet_max, 2.0);
    EXPECT_GT(moving_min, quiet_max + 2.0);
}

}  // namespace
