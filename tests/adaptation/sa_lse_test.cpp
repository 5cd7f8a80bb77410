// The shading adaptor with light-source estimation: its weight computation
// runs the estimation on the frame and its tables carry the estimate.
#include <gtest/gtest.h>

#include "adaptation/sa_module.h"
#include "adaptation/sa_state.h"
#include "analysis/atbx_lse_state.h"
#include "platform/zo_mkn.h"
#include "tests/support/lse_builder.h"

namespace {

TEST(SaEstimation, TheWeightComputationRunsTheEstimationAndCopiesItsResults) {
    zo_test::lse_fixture f;
    ASSERT_NE(f.state(), nullptr);
    makernote *mkn = zo_mkn_init(0, 1u << 20, 0);
    sa_state *sa = shadingadaptor_init(f.tuning().config(), mkn, nullptr);
    ASSERT_NE(sa, nullptr);
    // A daylit wall corrected with the incandescent tables.
    zo_test::statistics_builder wall = f.wall({.scene_light = 2, .applied_light = 0}, 0);
    atbx_frame *frame = wall.take_into(f.toolbox());
    ASSERT_NE(frame, nullptr);
    const auto grey = zo_test::awb_grey_at(6504.0f);
    const awb_results awb{grey[0], grey[1], grey[0], grey[1], 6504, 0.0f};
    shadingadaptor_run(sa, f.tuning().config(), frame, &awb, nullptr, -1.0f);
    EXPECT_EQ(f.state()->grid_width, 32) << "the estimation analysed the frame";
    const lse_results *estimate = atbx_get_lse_results(frame);
    ASSERT_NE(estimate, nullptr);
    float total = 0.0f;
    for (uint16_t j = 0; j < sa->light_count; ++j) {
        EXPECT_EQ(sa->results->light_weights[j].weight, estimate[j].weight);
        EXPECT_EQ(sa->results->light_weights[j].light_id, 0u) << "copied whole";
        total += estimate[j].weight;
    }
    EXPECT_NEAR(total, 1.0f, 0.02f);
    shadingadaptor_deinit(sa);
    zo_mkn_uninit(mkn);
}

}  // namespace
