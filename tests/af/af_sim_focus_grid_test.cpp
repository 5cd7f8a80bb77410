// Still focus requests from every part of the lens travel and from just
// beside focus, on focus curves of both shapes, with and without noise: every
// request concludes, a reported success stands at focus, and a request that
// starts at or near focus finds it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/run.h"
#include "tests/support/af_sim_focus_curve.h"
#include "tests/support/af_sim_outcome.h"

namespace {

constexpr double focus = 500.0;
// The camera's coarse step is 26 positions, its fine step a quarter of that.
constexpr double fine_step = 6.0;
// Frames spent waiting for the lens do not count towards the request's 30,
// so the request may take up to twice that.
constexpr int frame_limit = 30;
constexpr int concluded_by = 2 * frame_limit;
constexpr int lens_travel = 1023;

struct grid_case {
    sim::focus_curve_shape shape;
    double noise;
    int32_t start;
};

std::string case_name(const testing::TestParamInfo<grid_case> &info) {
    const grid_case &c = info.param;
    std::string name = c.shape == sim::focus_curve_shape::gaussian ? "gaussian" : "heavy_tailed";
    name += c.noise > 0.0 ? "_noisy_" : "_clean_";
    name += "start_" + std::to_string(c.start);
    return name;
}

std::vector<grid_case> grid() {
    std::vector<grid_case> cases;
    for (const sim::focus_curve_shape shape :
         {sim::focus_curve_shape::gaussian, sim::focus_curve_shape::heavy_tailed})
        for (const double noise : {0.0, 0.03}) {
            for (int k = 0; k <= 12; ++k) cases.push_back({shape, noise, k * lens_travel / 12});
            for (const int steps : {-8, -3, -1, 1, 3, 8})
                cases.push_back({shape, noise, static_cast<int32_t>(focus + steps * fine_step)});
        }
    return cases;
}

class AfFocusGrid : public testing::TestWithParam<grid_case> {};

TEST_P(AfFocusGrid, ConcludesAndSucceedsOnlyAtFocus) {
    const grid_case &c = GetParam();
    sim::focus_curve_options curve;
    curve.shape = c.shape;
    curve.focus_position = focus;
    curve.noise = c.noise;
    for (const uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const sim::run r = sim::run_loop(zo_test::af_curve_card(), concluded_by + 2, seed,
                                         zo_test::af_curve_options(curve, c.start));
        const zo_test::af_sim_outcome o = zo_test::af_still_outcome(r);
        ASSERT_TRUE(o.status == 3 || o.status == 4) << o.status;
        EXPECT_LE(o.frames, concluded_by);
        if (o.status == 3) {
            EXPECT_LE(std::fabs(o.lens - focus), fine_step) << "success off focus";
        }
        // Every start, near focus or far, must find it on this textured card.
        EXPECT_EQ(o.status, 3) << "frames " << o.frames << " lens " << o.lens;
        EXPECT_LE(std::fabs(o.lens - focus), fine_step / 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, AfFocusGrid, testing::ValuesIn(grid()), case_name);

struct flat_case {
    uint32_t frame_use;
    double noise;
    uint64_t seed;
};

std::string flat_name(const testing::TestParamInfo<flat_case> &info) {
    const flat_case &c = info.param;
    const char *use = c.frame_use == 0 ? "continuous" : c.frame_use == 1 ? "still" : "video";
    return std::string(use) + (c.noise > 0.0 ? "_noisy_" : "_clean_") + "seed_" +
           std::to_string(c.seed);
}

std::vector<flat_case> flat_cases() {
    std::vector<flat_case> cases;
    for (const uint32_t frame_use : {0u, 1u, 3u})
        for (const double noise : {0.0, 0.03})
            for (uint64_t seed = 1; seed <= 12; ++seed) cases.push_back({frame_use, noise, seed});
    return cases;
}

class AfFocusTextureless : public testing::TestWithParam<flat_case> {};

// Continuous stills, a still request and video on a scene without texture,
// with and without noise on its focus values: no seed finds a focus there.
TEST_P(AfFocusTextureless, ReportsNoSuccess) {
    const flat_case &c = GetParam();
    sim::focus_curve_options curve;
    curve.shape = sim::focus_curve_shape::gaussian;
    curve.peak = 0.0;
    curve.noise = c.noise;
    sim::scene flat = zo_test::af_curve_card();
    flat.start.background_texture = 0.0;
    const sim::run r =
        sim::run_loop(flat, 120, c.seed, zo_test::af_curve_options(curve, 300, c.frame_use));
    int successes = 0;
    for (const sim::frame_record &f : r.frames)
        if (f.af.value && f.af.value->status == 3) ++successes;
    EXPECT_EQ(successes, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, AfFocusTextureless, testing::ValuesIn(flat_cases()), flat_name);

}  // namespace
