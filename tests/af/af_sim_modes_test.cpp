// The fixed focus modes on the simulated module: infinity puts the lens where
// a far scene is sharp, hyperfocal where the module's hyperfocal distance is,
// and both report the distance the lens now focuses at.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

// A textured wall far away, filling the frame.
sim::scene far_wall() {
    sim::scene s;
    s.name = "far_wall";
    s.start.background = sim::material::grey_36;
    s.start.background_depth_mm = 200000.0;
    s.start.background_texture = 0.3;
    s.start.light.lux = 800.0;
    return s;
}

sim::run run_in_mode(uint32_t focus_mode) {
    sim::loop_options o;
    o.focus_mode = focus_mode;
    // Start the lens away from both targets, so that each mode has to move it.
    o.camera.initial_lens_position = 400;
    return sim::run_loop(far_wall(), 12, 3, o);
}

TEST(AfSimModes, InfinityFocusesAFarScene) {
    const sim::run r = run_in_mode(1);
    ASSERT_TRUE(r.created);
    const sim::frame_record &last = r.frames.back();
    EXPECT_NEAR(last.applied.lens_position, last.truth.focus_position, 3.0);
    ASSERT_TRUE(last.af.value);
    EXPECT_EQ(last.af.value->focus_distance_mm, 10000);  // infinity on the results' scale
}

// The simulated module's characterization puts its hyperfocal distance at
// 1.8 m.
TEST(AfSimModes, HyperfocalFocusesAtTheModulesHyperfocalDistance) {
    const sim::run infinity = run_in_mode(1);
    const sim::run hyperfocal = run_in_mode(2);
    ASSERT_TRUE(infinity.created && hyperfocal.created);
    const sim::frame_record &last = hyperfocal.frames.back();
    ASSERT_TRUE(last.af.value);
    // The lens stands a little nearer than infinity, and reports the
    // hyperfocal distance within the lens's position steps.
    EXPECT_GT(last.applied.lens_position, infinity.frames.back().applied.lens_position);
    EXPECT_NEAR(last.af.value->focus_distance_mm, 1800.0, 180.0);
}

}  // namespace
