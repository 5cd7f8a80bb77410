// The frame view's colour estimations: over a toolbox frame the toolbox's own
// answers, over data (no toolbox behind the view) the answers for no frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "analysis/atbx_colour_weighting.h"
#include "analysis/frame_view.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

using matrix = std::array<float, 9>;
constexpr matrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(FrameViewColour, BlendsAsTheToolboxOverItsFrameAndKeepsTheIdentityOverData) {
    toolbox t;
    t.cmc().set_light_sources({{1, 0.44, 0.40, 1.0, 1.0}, {2, 0.31, 0.33, 1.0, 3.0}});
    atbx_state *atbx = t.create(40, 30, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s(1, 40, 30);
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const cmc_light_sources *lights = t.cmc().data()->light_sources;
    const float x = 1.0f + std::sqrt(0.75f), y = 1.5f;

    matrix expected{}, m{};
    float expected_weights[2] = {}, weights[2] = {};
    atbx_calculate_weighted_ccm(frame, lights, expected.data(), expected_weights, 1, x, y);
    zo::frame_view(frame).weighted_ccm(lights, m.data(), weights, 1, x, y);
    EXPECT_EQ(m, expected);
    EXPECT_EQ(weights[0], expected_weights[0]);
    EXPECT_EQ(weights[1], expected_weights[1]);
    ASSERT_NE(m, identity) << "the case must blend for the comparison to say anything";

    const zo::frame_view_data data{};
    zo::frame_view(&data).weighted_ccm(lights, m.data(), weights, 1, x, y);
    EXPECT_EQ(m, identity);
    zo::frame_view().weighted_ccm(lights, m.data(), weights, 1, x, y);
    EXPECT_EQ(m, identity);

    const float base[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    const zo::colour_matrix_light entry{1, {1.0f, 1.0f}, 5000, base, nullptr};
    pa_acm_set no_sectors{};
    zo::frame_view(&data).weighted_acm(&entry, 1, 0, &no_sectors, m.data(), x, y, weights);
    EXPECT_EQ(m, identity);
}

TEST(FrameViewColour, EstimatesNoLightSourcesWithoutAToolboxFrame) {
    const zo::frame_view_data data{};
    uint16_t weights[2] = {128, 128};
    const uint16_t held[2] = {128, 128}, bias[2] = {0, 0}, crop[4] = {0, 0, 8, 6};
    const uint32_t ccts[2] = {3000, 6500};
    EXPECT_EQ(zo::frame_view(&data).estimate_light_sources(weights, held, bias, nullptr, nullptr,
                                                           crop, 4000, ccts),
              nullptr);
    EXPECT_EQ(weights[0], 128);
    EXPECT_EQ(weights[1], 128);
}

}  // namespace
