// White balance in a loop of frames whose grids are rendered from the
// sensor's grey under one light, with coloured surfaces beside the greys: it
// lands on that light's white point, holds it, follows a change of light
// without lurching, and allocates nothing once running.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "awb/awb_state.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/awb_builder.h"

namespace {

using zo_test::awb_frame;
using zo_test::awb_grey_at;
using zo_test::awb_instance;
using zo_test::awb_tuning;
using zo_test::grey_cell;

enum class scene { greys, foliage, red_wall };

// Surfaces reflect the light scaled per channel: foliage keeps little red
// and blue, a red wall much red.
void render(awb_frame &frame, scene s, float cct, uint32_t seed = 1) {
    const auto light = awb_grey_at(cct);
    frame.render_grey(light[0], light[1], seed);
    if (s == scene::foliage)
        frame.paint(0, 0, 20, 24, grey_cell(light[0] * 0.5f, light[1] * 0.4f, 120));
    if (s == scene::red_wall)
        frame.paint(0, 0, 16, 24, grey_cell(light[0] * 2.2f, light[1] * 0.7f, 80));
}

result_code run(awb_instance &awb, awb_frame &frame) {
    const awb_frame_inputs &in = frame.next();
    return awb->config.block.algorithm_version == 4
               ? zo::awb_run_dynamic(in, *awb.state, 0, nullptr, nullptr, 1.0f)
               : zo::awb_run_plain(in, *awb.state, 0, nullptr, nullptr, 1.0f);
}

struct light_case {
    scene surfaces;
    float cct;
    uint16_t algorithm_version;
};

class single_light : public testing::TestWithParam<light_case> {};

TEST_P(single_light, lands_on_the_white_point_and_holds_it) {
    const light_case c = GetParam();
    zo_test::awb_tuning_layout layout;
    layout.algorithm_version = c.algorithm_version;
    awb_tuning tuning(layout);
    awb_instance awb(tuning.config(), 32, 24);
    ASSERT_NE(awb.state, nullptr);
    awb_frame frame(32, 24);
    render(frame, c.surfaces, c.cct);
    for (int i = 0; i < 120; ++i) ASSERT_EQ(run(awb, frame), result_ok);
    const awb_results &r = awb->results;
    const auto truth = awb_grey_at(c.cct);
    EXPECT_NEAR(r.final_r_per_g, truth[0], 0.03f);
    EXPECT_NEAR(r.final_b_per_g, truth[1], 0.03f);
    EXPECT_NEAR(double(r.cct), double(c.cct), 0.1 * c.cct);
    EXPECT_LT(r.distance_from_convergence, 0.05f);
    // Still scene, fresh noise every frame: no drift beyond it.
    float lo[2] = {r.final_r_per_g, r.final_b_per_g}, hi[2] = {lo[0], lo[1]};
    for (int i = 0; i < 90; ++i) {
        render(frame, c.surfaces, c.cct, 2 + i % 5);
        ASSERT_EQ(run(awb, frame), result_ok);
        lo[0] = std::min(lo[0], r.final_r_per_g);
        hi[0] = std::max(hi[0], r.final_r_per_g);
        lo[1] = std::min(lo[1], r.final_b_per_g);
        hi[1] = std::max(hi[1], r.final_b_per_g);
    }
    EXPECT_LT(hi[0] - lo[0], 0.005f);
    EXPECT_LT(hi[1] - lo[1], 0.005f);
}

std::string light_name(const testing::TestParamInfo<light_case> &info) {
    const char *names[] = {"greys", "foliage", "red_wall"};
    return std::string(names[int(info.param.surfaces)]) + "_" +
           std::to_string(int(info.param.cct)) + "K_v" +
           std::to_string(info.param.algorithm_version);
}

std::vector<light_case> light_cases() {
    std::vector<light_case> cases;
    for (uint16_t version : {3, 4})
        for (scene s : {scene::greys, scene::foliage, scene::red_wall})
            for (float cct : {2800.0f, 4000.0f, 5000.0f, 6500.0f})
                cases.push_back({s, cct, version});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Blackbody, single_light, testing::ValuesIn(light_cases()), light_name);

TEST(white_balance_loop, follows_a_change_of_light_without_lurching) {
    awb_tuning tuning;
    awb_instance awb(tuning.config(), 32, 24);
    ASSERT_NE(awb.state, nullptr);
    awb_frame frame(32, 24);
    render(frame, scene::greys, 3000.0f);
    for (int i = 0; i < 120; ++i) ASSERT_EQ(run(awb, frame), result_ok);
    const awb_results &r = awb->results;
    ASSERT_LT(r.distance_from_convergence, 0.05f);
    render(frame, scene::greys, 6500.0f);
    float peak = 0.0f, previous = r.final_r_per_g;
    for (int i = 0; i < 240; ++i) {
        ASSERT_EQ(run(awb, frame), result_ok);
        peak = std::max(peak, r.distance_from_convergence);
        // R/G falls toward the hotter light and never turns back.
        EXPECT_LE(r.final_r_per_g, previous + 1e-4f) << i;
        previous = r.final_r_per_g;
    }
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(r.distance_from_convergence, 0.05f);
    const auto truth = awb_grey_at(6500.0f);
    EXPECT_NEAR(r.final_r_per_g, truth[0], 0.03f);
    EXPECT_NEAR(r.final_b_per_g, truth[1], 0.03f);
}

TEST(white_balance_loop, runs_without_allocating) {
    for (uint16_t version : {3, 4}) {
        zo_test::awb_tuning_layout layout;
        layout.algorithm_version = version;
        awb_tuning tuning(layout);
        awb_instance awb(tuning.config(), 32, 24);
        ASSERT_NE(awb.state, nullptr);
        awb_frame frame(32, 24);
        frame.af_responses(0, 32, 24);
        render(frame, scene::foliage, 4000.0f);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(run(awb, frame), result_ok);
        const long allocations = zo_test::count_allocations([&] {
            for (int i = 0; i < 60; ++i) {
                render(frame, scene::foliage, i < 30 ? 4000.0f : 6000.0f, i);
                run(awb, frame);
            }
        });
        EXPECT_EQ(allocations, 0) << "version " << version;
    }
}

}  // namespace
