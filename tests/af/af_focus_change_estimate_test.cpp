#include <gtest/gtest.h>

#include <algorithm>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

struct move_case {
    const char *name;
    int32_t changing;  // regions given the changes below, the others rest
    int32_t a, b, c;   // this frame's change, the previous one, the one before
    int32_t fv;        // every region's focus value now
    bool finished;
};

class LensMoveFinishedCases : public testing::TestWithParam<move_case> {};

// 15 regions (third_count 5) with their last three changes in the ring: the
// move counts as finished while at most five still change.
TEST_P(LensMoveFinishedCases, CountsTheRegionsStillChanging) {
    const move_case &m = GetParam();
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    const int32_t n = zo::af_search_regions(*af);
    ASSERT_EQ(n, 15);
    af->frame_count = 5;
    af_region_statistics &rs = af->region_statistics;
    const int32_t stride = af->work.regions;
    for (int32_t r = 0; r < n; ++r) {
        const bool moving = r < m.changing;
        const int32_t a = moving ? m.a : 0, b = moving ? m.b : 0, c = moving ? m.c : 0;
        const int32_t values[4] = {m.fv, m.fv - a, m.fv - a - b, m.fv - a - b - c};
        for (int32_t age = 0; age < 4; ++age)
            rs.fv1_ring[zo::af_ring_slot(5, age) * stride + r] = values[age];
        rs.fv1[r] = m.fv;
    }
    EXPECT_EQ(lens_move_finished(af), m.finished) << m.name;
}

INSTANTIATE_TEST_SUITE_P(
    Af, LensMoveFinishedCases,
    testing::Values(move_case{"all at rest", 0, 0, 0, 0, 100000, true},
                    move_case{"five rising twice", 5, 900, 800, 0, 100000, true},
                    move_case{"six rising twice", 6, 900, 800, 0, 100000, false},
                    move_case{"six turning back", 6, -900, 800, 900, 100000, true},
                    move_case{"six after a growing rise", 6, -900, 4000, 1000, 100000, false},
                    move_case{"six after a small growing rise", 6, -900, 2000, 500, 100000, true},
                    move_case{"six after an even rise", 6, -900, 4000, 3000, 100000, true}));

TEST(LensMoveFinished, AWindowWithoutRegionsHasFinished) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af->window.region_count = 0;
    EXPECT_TRUE(lens_move_finished(af));
    EXPECT_TRUE(lens_move_finished(nullptr));
}

struct estimate_case {
    float lowest, mean, highest;
    float next_focus_change;
};

class EstimateNextFocusChangeCases : public testing::TestWithParam<estimate_case> {};

TEST_P(EstimateNextFocusChangeCases, FromTheSpreadOfTheRatios) {
    const estimate_case &e = GetParam();
    af_fixture f;
    af_state *af = f.af();
    af_scene_descriptors &sc = af->scene_descriptors;
    sc.min_in_focus_ratio = e.lowest;
    sc.mean_in_focus_ratio = e.mean;
    sc.max_in_focus_ratio = e.highest;
    estimate_next_focus_change(af);
    EXPECT_NEAR(sc.next_focus_change, e.next_focus_change, 1e-5f);
}

// (b (d - c)/(c - b) + d (c - b)/(d - c)) x min(2, 1.6 + b) for a spread
// b < c < d, each side wider than 0.001, else 2 (b + d).
INSTANTIATE_TEST_SUITE_P(
    Af, EstimateNextFocusChangeCases,
    testing::Values(estimate_case{0.2f, 0.4f, 0.8f, (0.2f * 2.0f + 0.8f * 0.5f) * 1.8f},
                    estimate_case{0.6f, 0.7f, 0.9f, (0.6f * 2.0f + 0.9f * 0.5f) * 2.0f},
                    estimate_case{-0.3f, -0.2f, -0.1f, (-0.3f + -0.1f) * 1.3f},
                    // One region: no spread.
                    estimate_case{0.5f, 0.5f, 0.5f, 2.0f},
                    // Regions that read alike leave the mean a rounding above
                    // the lowest: no spread on that side.
                    estimate_case{0.5f, 0.50000006f, 0.51f, 2.0f * (0.5f + 0.51f)},
                    // Before any region was seen (the driver's presets).
                    estimate_case{6.0f, 0.0f, 0.0f, 12.0f}));

TEST(EstimateNextFocusChange, TheContrastLevelCountsInUnitsOfT5) {
    af_fixture f;
    af_state *af = f.af();
    af_fv_descriptors &fv = af->fv_descriptors;
    const int32_t t5 = af->tuning.fv_thresholds[5];
    ASSERT_GT(t5, 0);
    fv.mean_fv1 = t5;
    fv.fv1_p30 = t5 / 2;
    fv.fv1_p875 = 2 * t5;
    estimate_next_focus_change(af);
    EXPECT_NEAR(af->scene_descriptors.contrast_level, 2.5f, 1e-4f);
    // Sums at the top of their range add in 64 bits; a base of 0 divides
    // by 1.
    fv.mean_fv1 = fv.fv1_p30 = fv.fv1_p875 = 2147483647;
    af->tuning.fv_thresholds[5] = 0;
    estimate_next_focus_change(af);
    EXPECT_NEAR(af->scene_descriptors.contrast_level, 3.0f * 2147483647.0f, 1e3f);
}

}  // namespace
