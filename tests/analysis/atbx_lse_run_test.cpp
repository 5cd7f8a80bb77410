// Light-source estimation frame by frame on a grey wall: the weights follow
// the light source whose tables make the wall uniform, stay where the tables
// already fit, and nothing is analysed without candidates.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <vector>

#include "analysis/atbx_lse_state.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_state.h"
#include "tests/support/lse_builder.h"

namespace {

using zo_test::lse_fixture;
using zo_test::lse_wall;

using weights3 = std::array<uint16_t, 3>;

struct run_result {
    weights3 weights;
    float confidence;
    const lse_results *results;
};

// One run on frame `index` of the wall, with the caller's weights fed back as
// its previous ones.
run_result run_frame(lse_fixture &f, const lse_wall &w, uint64_t index, weights3 weights,
                     weights3 held, weights3 bias, uint32_t cct) {
    zo_test::statistics_builder s = f.wall(w, index);
    atbx_frame *frame = s.take_into(f.toolbox());
    EXPECT_NE(frame, nullptr);
    const lse_results *r =
        atbx_lse_run(frame, weights.data(), held.data(), bias.data(), f.tuning().cmc().data(),
                     f.tuning().chromaticity(), f.whole_table(), cct, f.ccts());
    return {weights, f.state() ? f.state()->confidence : -1.0f, r};
}

uint32_t sum(const weights3 &w) {
    return std::accumulate(w.begin(), w.end(), 0u);
}

TEST(LseRun, WeightsMoveToTheLightSourceWhoseTablesFitTheWall) {
    lse_fixture f;
    ASSERT_NE(f.state(), nullptr);
    const lse_wall wall{.scene_light = 2, .applied_light = 0};
    weights3 weights{200, 40, 16};  // the priors favour the warm light
    const weights3 bias{0, 128, 128};
    weights3 held = weights;
    float confidence = 0.0f;
    for (uint64_t i = 0; i < 12; ++i) {
        const run_result r = run_frame(f, wall, i, weights, held, bias, 6504);
        ASSERT_NE(r.results, nullptr);
        EXPECT_NEAR(double(sum(r.weights)), 256.0, 3.0);
        if (i == 0) {
            EXPECT_GT(r.weights[2], weights[2]) << "the first frame already moves";
            EXPECT_GT(r.confidence, 0.0f);
        }
        for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(r.results[j].weight, r.weights[j] / 256.0f);
        held = weights;
        weights = r.weights;
        confidence = r.confidence;
    }
    EXPECT_GT(weights[2], weights[0]);
    EXPECT_GT(weights[2], 128);
    EXPECT_GT(confidence, 0.0f);
}

TEST(LseRun, WeightsStayWhereTheAppliedTablesFit) {
    lse_fixture f;
    const lse_wall wall{.scene_light = 0, .applied_light = 0};
    weights3 weights{200, 40, 16};
    const weights3 bias{128, 128, 0};
    weights3 held = weights;
    for (uint64_t i = 0; i < 8; ++i) {
        const run_result r = run_frame(f, wall, i, weights, held, bias, 2856);
        ASSERT_NE(r.results, nullptr);
        held = weights;
        weights = r.weights;
    }
    EXPECT_GE(weights[0], 180);
    EXPECT_GT(weights[0], weights[1]);
    EXPECT_GT(weights[0], weights[2]);
}

TEST(LseRun, WithoutCandidatesNothingIsAnalysed) {
    lse_fixture f;
    // One weight, no bias, no light source near the white point, and the
    // nearest-below marking finds nothing under 2000 K.
    const weights3 weights{256, 0, 0};
    const run_result r = run_frame(f, {}, 0, weights, {0, 0, 0}, {0, 0, 0}, 2000);
    ASSERT_NE(r.results, nullptr);
    EXPECT_EQ(r.weights, weights);
    EXPECT_EQ(r.confidence, 1.0f);
    EXPECT_EQ(r.results[0].weight, 1.0f);
    // The grid-sized tables were never built.
    EXPECT_EQ(f.state()->grid_width, 0);
    EXPECT_EQ(f.state()->grid_height, 0);
}

// The run reads only the shading-removed grid's size and leaves its division
// to the first reader, who gets what a reader before the run would have got:
// the run leaves the shading copy as the division needs it.
TEST(LseRun, LeavesTheShadingRemovedGridToItsFirstReader) {
    const lse_wall wall{.scene_light = 2, .applied_light = 0};
    std::vector<rgbs_cell> grids[2];
    for (int after = 0; after < 2; ++after) {
        lse_fixture f({.grid_width = 80, .grid_height = 60});
        ASSERT_NE(f.state(), nullptr);
        zo_test::statistics_builder s = f.wall(wall, 0);
        atbx_frame *frame = s.take_into(f.toolbox());
        ASSERT_NE(frame, nullptr);
        const rgbs_grid *before = after ? nullptr : atbx_get_uncorrected_grid(frame, 0);
        weights3 weights{200, 40, 16};
        const weights3 held = weights, bias{0, 128, 128};
        ASSERT_NE(
            atbx_lse_run(frame, weights.data(), held.data(), bias.data(), f.tuning().cmc().data(),
                         f.tuning().chromaticity(), f.whole_table(), 6504, f.ccts()),
            nullptr);
        if (after) {
            EXPECT_EQ(frame->exposures[0].rgbs_uncorrected, nullptr);
        }
        const rgbs_grid *grid = atbx_get_uncorrected_grid(frame, 0);
        ASSERT_NE(grid, nullptr);
        if (!after) {
            EXPECT_EQ(grid, before);
        }
        grids[after].assign(grid->cells, grid->cells + size_t{grid->width} * grid->height);
    }
    ASSERT_EQ(grids[0].size(), 80u * 60u);
    EXPECT_EQ(std::memcmp(grids[0].data(), grids[1].data(), grids[0].size() * sizeof(rgbs_cell)),
              0);
}

}  // namespace
