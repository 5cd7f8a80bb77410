// The frame view's colour estimations over data, where no toolbox stands
// behind the view: the answers the toolbox gives for no frame. Over a toolbox
// frame they are the toolbox's own (atbx_colour_weighting_frame_test.cpp).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "analysis/frame_view.h"

namespace {

using matrix = std::array<float, 9>;
constexpr matrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(FrameViewColour, KeepsTheAcmIdentityOverData) {
    const float x = 0.5f, y = 0.5f;
    const float base[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    const zo::colour_matrix_light entry{1, {1.0f, 1.0f}, 5000, base, nullptr};
    pa_acm_set no_sectors{};
    matrix m{};
    float weights[1] = {};
    const zo::frame_view_data data{};
    zo::frame_view(&data).weighted_acm(&entry, 1, 0, &no_sectors, m.data(), x, y, weights);
    EXPECT_EQ(m, identity);
    zo::frame_view().weighted_acm(&entry, 1, 0, &no_sectors, m.data(), x, y, weights);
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
