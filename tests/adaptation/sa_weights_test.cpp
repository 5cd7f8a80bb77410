#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "adaptation/sa_state.h"

namespace {

// A state of light sources at these CCTs, with the CCTs of the last table
// update.
struct bias_fixture {
    sa_state sa{};
    sa_blend_state blend{};
    std::vector<uint16_t> out;
    bias_fixture(const std::vector<uint32_t> &ccts, uint32_t updated_final,
                 uint32_t updated_accurate) {
        sa.light_count = uint16_t(ccts.size());
        for (size_t j = 0; j < ccts.size(); ++j) sa.light_cct[j] = ccts[j];
        sa.mired_threshold = 6553;
        blend.cct_final = updated_final;
        blend.cct_accurate = updated_accurate;
        sa.blend = &blend;
        out.assign(ccts.size(), 999);
    }
    std::vector<uint16_t> bias(uint32_t cct_final, uint32_t cct_accurate) {
        zo::sa_bias_weights(sa, cct_final, cct_accurate, out.data());
        return out;
    }
};

TEST(BiasWeights, AdmitTheRangeAndItsNearestNeighbours) {
    struct bias_case {
        const char *name;
        std::vector<uint32_t> ccts;
        uint32_t final_cct, accurate_cct;
        std::vector<uint16_t> expected;
    };
    const std::vector<bias_case> cases = {
        {"inside the range", {2800, 4100, 6500}, 4000, 4200, {85, 85, 85}},
        {"nearest on both sides", {2800, 4000, 5000, 6500}, 4100, 4200, {0, 128, 128, 0}},
        {"equal CCTs: the later is the nearer", {4000, 4000, 5000}, 4500, 4500, {0, 128, 128}},
        {"no neighbours", {4500}, 4500, 4500, {256}},
    };
    for (const bias_case &c : cases) {
        bias_fixture f(c.ccts, c.final_cct, c.accurate_cct);
        EXPECT_EQ(f.bias(c.final_cct, c.accurate_cct), c.expected) << c.name;
    }
}

TEST(BiasWeights, AdmitTheSecondNeighbourWithinTheMiredLimit) {
    // Nearest below 4000 K, second 3990 K; the range starts at 4010 K and the
    // last update lay at 3995 K, at or below the nearest one in mired.
    bias_fixture f({3990, 4000, 6000}, 3995, 4050);
    EXPECT_EQ(f.bias(4010, 4100), (std::vector<uint16_t>{85, 85, 85}));
    // A last update above the nearest one is no evidence for the second.
    bias_fixture g({3990, 4000, 6000}, 4020, 4050);
    EXPECT_EQ(g.bias(4010, 4100), (std::vector<uint16_t>{0, 128, 128}));
}

TEST(BiasWeights, LeaveLightSourcesAndWhitePointsWithoutACctOut) {
    // A CCT of 0 has no mired: it is neither a neighbour nor the range's end,
    // and no division by it happens.
    bias_fixture f({0, 3000, 0, 5000}, 0, 4000);
    const std::vector<uint16_t> weights = f.bias(0, 4000);
    EXPECT_EQ(weights, (std::vector<uint16_t>{0, 128, 0, 128}));
    bias_fixture g({0, 0}, 0, 0);
    EXPECT_EQ(g.bias(0, 0), (std::vector<uint16_t>{0, 0}));
}

TEST(ChromaticityLscWeights, RoundTheWeightsToUnitsOf256) {
    sa_state sa{};
    sa.light_count = 2;
    sa.light_sensor_chromaticity[0][0] = 1.0f;
    sa.light_sensor_chromaticity[1][1] = 1.7320508f;
    sa.config.weighting_exponent = 2.5f;
    uint16_t out[3] = {9, 9, 9};
    EXPECT_EQ(zo::sa_chromaticity_weights(sa, nullptr, out, 3, {0.0f, 0.0f, 1.0f}), result_ok);
    EXPECT_EQ(out[0], uint16_t(0.7703f * 256 + 0.5f));
    EXPECT_EQ(out[1], uint16_t(0.2297f * 256 + 0.5f));
    EXPECT_EQ(out[2], 0) << "beyond the light sources";
    EXPECT_EQ(zo::sa_chromaticity_weights(sa, nullptr, nullptr, 3, {}), result_bad_argument);
}

}  // namespace
