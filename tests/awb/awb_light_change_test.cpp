// A still scene's settled white point does not depend on the light before it:
// a user walks from a lamp-lit room into a garden. The garden (foliage on
// 70 % of the frame, an 18 % card on 10 %) first under illuminant A at
// 300 lux for four seconds, then under D65 at 2000 lux for six, against a
// fresh instance given the same D65 frames, on the simulator's module with
// the built-in and with the module's white-balance tuning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "sim/awb_families.h"
#include "sim/loop.h"
#include "sim/presets.h"

namespace {

constexpr int k_lamp_frames = 120;
constexpr int k_daylight_frames = 180;
constexpr uint64_t k_cameras = 6;

// Angle in degrees between two whites (R/G, 1, B/G).
double angle_deg(const sim::awb_sample &a, const sim::awb_sample &b) {
    const double dot = a.final_r_g * b.final_r_g + 1.0 + a.final_b_g * b.final_b_g;
    const double n = std::sqrt((a.final_r_g * a.final_r_g + 1.0 + a.final_b_g * a.final_b_g) *
                               (b.final_r_g * b.final_r_g + 1.0 + b.final_b_g * b.final_b_g));
    return std::acos(std::clamp(dot / n, -1.0, 1.0)) * 180.0 / M_PI;
}

sim::awb_sample last_white(const sim::scene &s, int frames, const sim::module_spec &module,
                           sim::awb_family_tuning tuning) {
    sim::loop_options options;
    options.module = module;
    options.tuning_records = sim::awb_family_records(options.module, tuning);
    const sim::run r = sim::run_loop(s, frames, 3, options);
    EXPECT_TRUE(r.created);
    EXPECT_FALSE(r.frames.empty());
    if (r.frames.empty() || !r.frames.back().awb.value) return {};
    return *r.frames.back().awb.value;
}

// The settled white point under the garden's daylight after the lamp against a
// fresh instance's, on the simulator's own camera and on cameras of other
// designs, each within 1 degree.
void expect_forgets_the_lamp(sim::awb_family_tuning tuning) {
    sim::scene garden = sim::preset("foliage_card");
    garden.start.light.main = {sim::light_kind::daylight, 6504.0};
    garden.start.light.lux = 2000.0;
    sim::scene walk = garden;
    walk.start.light.main = {sim::light_kind::blackbody, 2856.0};
    walk.start.light.lux = 300.0;
    walk.cuts = {{k_lamp_frames, garden.start}};
    for (uint64_t camera = 0; camera <= k_cameras; ++camera) {
        SCOPED_TRACE(testing::Message() << "camera " << camera);
        const sim::module_spec module =
            camera == 0 ? sim::module_spec{} : sim::draw_awb_family(camera).module;
        const sim::awb_sample fresh = last_white(garden, k_daylight_frames, module, tuning);
        const sim::awb_sample after =
            last_white(walk, k_lamp_frames + k_daylight_frames, module, tuning);
        const double apart = angle_deg(after, fresh);
        testing::Test::RecordProperty("apart_deg_" + std::to_string(camera), std::to_string(apart));
        EXPECT_LE(apart, 1.0);
    }
}

// Not met yet, so not run by default: camera 4 ends 3.9 degrees from a fresh
// instance with the built-in tuning and 2.0 with the module's, camera 5 15
// degrees with the module's. In auto mode a weak estimate (confidence below
// the floor) is replaced by the filtered white point, and that is what goes
// into the filter: under a new light that the foliage makes hard to read
// every estimate is weak, and the filter keeps the lamp's white point.
// Feeding the filter the frame's own estimate instead mends it (all within
// 0.15 degrees with the built-in tuning), but then the weak estimates of
// auto exposure's doorway plan (tests/ae/ae_hdr_closed_loop_test.cpp) move
// its white point, and the plan follows it by 0.06 EV. A hold released after
// 34 weak estimates in a row (the filter's length) lying beyond the lower
// convergence distance from the filtered white point mends camera 4 (0.24
// degrees) but comes after the doorway's frame 90; released after 8 it
// comes sooner, and the doorway's white point still leaves the held one
// (0.39 relative error) for the frame's own weak estimate (0.46), crossing
// the light's white on the way: the plan then follows a white point that
// moves off the light, not onto it. With the module's tuning camera 5 stays
// 4.1 to 4.4 degrees off either way: auto exposure meters through the colour
// gains, so the two runs settle at exposures 20 % apart and the garden's
// estimate, which the foliage pulls off the card, moves with the exposure.
TEST(LightBefore, DISABLED_TheGardenAfterALampSettlesWhereAFreshInstanceDoes) {
    expect_forgets_the_lamp(sim::awb_family_tuning::builtin);
}

TEST(LightBefore, DISABLED_TheGardenAfterALampSettlesWhereAFreshInstanceDoesModuleTuning) {
    expect_forgets_the_lamp(sim::awb_family_tuning::module);
}

}  // namespace
