#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

struct ratio_case {
    int32_t fv1;
    int32_t fv2;
    float ratio;
};

class AfInFocusRatio : public testing::TestWithParam<ratio_case> {};

TEST_P(AfInFocusRatio, IsTheFilterQuotientLessTheOffsetAndNever0) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    int32_t fv2[64] = {};
    af->region_statistics.fv2 = fv2;
    af->region_statistics.has_filter2 = 1;
    af->region_statistics.fv1[0] = GetParam().fv1;
    fv2[0] = GetParam().fv2;
    calculate_in_focus_ratio_descriptors(af, 1.25f, 200);
    EXPECT_FLOAT_EQ(af->scene_descriptors.in_focus_ratio[0], GetParam().ratio);
    EXPECT_EQ(af->scene_descriptors.focus_class[0], 0);  // idle
    EXPECT_FLOAT_EQ(af->scene_descriptors.region_weight[0], 0.5f);
    af->region_statistics.fv2 = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Af, AfInFocusRatio,
                         testing::Values(ratio_case{500, 0, -1.25f}, ratio_case{500, 400, -0.001f},
                                         ratio_case{1000, 400, 1.25f},
                                         ratio_case{5001, 4000, 0.001f}));

TEST(AfInFocus, WithoutTheSecondFilterNothingIsWritten) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af->scene_descriptors.in_focus_ratio[0] = 7.0f;
    calculate_in_focus_ratio_descriptors(af, 1.25f, 200);
    EXPECT_FLOAT_EQ(af->scene_descriptors.in_focus_ratio[0], 7.0f);
}

// A frame with both filters, the ratio's confidence full.
struct two_filter_frame {
    af_fixture f;
    af_state *af = f.af();
    int32_t fv2[64] = {};
    explicit two_filter_frame(int32_t status) {
        zo_test::lay_out_regions(af);
        af->region_statistics.fv2 = fv2;
        af->region_statistics.has_filter2 = 1;
        af->results.status = status;
        af->search.coarse_step = 5;
        af->scene_descriptors.in_focus_confidence = 1.0f;
    }
    ~two_filter_frame() { af->region_statistics.fv2 = nullptr; }
    void region(int32_t r, int32_t sum1, int32_t sum2, int32_t r1, int32_t r2) {
        af->region_statistics.fv1[r] = sum1;
        fv2[r] = sum2;
        af->fv_descriptors.rel_change1[r] = r1;
        af->fv_descriptors.rel_change2[r] = r2;
    }
    // 8 % of the span from infinity to 85 mm.
    int32_t unit() const {
        const int32_t r8 = af->range_a.lens_positions[8] - af->range_a.lens_positions[1];
        return static_cast<int32_t>(0.08f * static_cast<float>(r8));
    }
};

// A searching frame of region 0 with a filter-1 sum far above T[6] and a
// ratio of 0.1 (neither in focus nor near it, not blurred).
struct class_case {
    const char *name;
    int32_t r1, r2;
    float previous_ratio;  // the change is 0.1 less this
    uint8_t previous_class;
    uint8_t reversal_pending;
    uint8_t expected;
};

class AfFocusClass : public testing::TestWithParam<class_case> {};

TEST_P(AfFocusClass, PlacesTheLensAgainstThePeak) {
    const class_case &c = GetParam();
    two_filter_frame t(1);
    af_state *af = t.af;
    t.region(0, 2700000, 2000000, c.r1, c.r2);  // 1.35 - 1.25
    af->scene_descriptors.in_focus_ratio[0] = c.previous_ratio;
    af->scene_descriptors.focus_class[0] = c.previous_class;
    af->search.reversal_pending = c.reversal_pending;
    calculate_in_focus_ratio_descriptors(af, 1.25f, 200);
    EXPECT_EQ(af->scene_descriptors.focus_class[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(Af, AfFocusClass,
                         testing::Values(
                             // Both filters rise while the ratio falls: in focus, front side.
                             class_case{"in_focus_front", 50, 50, 0.5f, 0, 0, 3},
                             // Both fall steeply: in focus, back side.
                             class_case{"in_focus_back", -50, -70, 0.0f, 0, 0, 4},
                             // No test holds: over a turn a front-side region that now falls has
                             // passed to the back side while its ratio rises.
                             class_case{"turned_past_the_front_side", -10, -5, 0.0f, 3, 1, 4},
                             class_case{"turned_with_a_falling_ratio", -10, -5, 0.2f, 3, 1, 3},
                             class_case{"back_side_rising_again", 10, 5, 0.0f, 4, 1, 2},
                             class_case{"undecided_without_a_turn", -10, -5, 0.0f, 3, 0, 0}),
                         [](const testing::TestParamInfo<class_case> &i) {
                             return std::string(i.param.name);
                         });

// Region 0 on a searching frame at lens 200 (ratio 0.1, far above T[6]): its
// class sets how far the peak is expected and how far that is trusted.
struct distance_case {
    const char *name;
    int32_t direction, previous_position;
    int32_t r1, r2;
    float previous_ratio;
    uint8_t focus_class;
    // The expected peak as p + units x u + extra (u = 8 % of the span to
    // 85 mm), with the depth-of-field correction when `corrected`.
    float units;
    int32_t extra;
    bool corrected;
    float weight;
};

class AfExpectedPeak : public testing::TestWithParam<distance_case> {};

TEST_P(AfExpectedPeak, FollowsTheRegionClass) {
    const distance_case &c = GetParam();
    two_filter_frame t(2);
    af_state *af = t.af;
    af->search.direction = c.direction;
    af->search.previous_position = c.previous_position;
    t.region(0, 2700000, 2000000, c.r1, c.r2);
    af->fv_descriptors.rise1[0] = 100;
    af->scene_descriptors.in_focus_ratio[0] = c.previous_ratio;
    const int32_t u = t.unit();
    ASSERT_GE(u, 20);
    calculate_in_focus_ratio_descriptors(af, 1.25f, 200);
    const af_scene_descriptors &sc = af->scene_descriptors;
    ASSERT_EQ(sc.focus_class[0], c.focus_class);
    int32_t e = 200 + static_cast<int32_t>(c.units * static_cast<float>(u)) + c.extra;
    if (c.corrected) {
        const int32_t raw = e;
        e = correct_dof_asymmetry(&af->lens, 200, raw, af->range_a);
        ASSERT_NE(e, raw);
    }
    EXPECT_EQ(sc.expected_peak[0], e);
    EXPECT_NEAR(sc.region_weight[0], c.weight, 1e-3f);
    const int32_t along = c.direction == -1 ? e - 200 : 200 - e;
    EXPECT_EQ(sc.peak_distance[0], std::max(along, 5));
}

// Front side (class 2): (m + filter share) units with m = 1 + 0.1 and a
// share of 2 - 1; weight 0.1 / 0.25 x 60 / 68. In focus (class 3) and
// undecided (class 0) with a frame's move of 20: the move times
// (b |r1| - 68) / 136, here negative, so the peak is expected behind the
// lens; class 3 trusts it by 3.2 x 0.1 + 0.2, class 0 by half.
INSTANTIATE_TEST_SUITE_P(
    Af, AfExpectedPeak,
    testing::Values(
        distance_case{"front_side_towards_near", -1, 180, 60, 30, 0.0f, 2, 2.1f, 0, false,
                      0.4f * 60.0f / 68.0f},
        distance_case{"front_side_towards_far_corrected", 1, 220, 60, 30, 0.0f, 2, -2.1f, 0, true,
                      0.4f * 60.0f / 68.0f},
        distance_case{"in_focus_front_side", -1, 180, 50, 50, 0.5f, 3, 0.0f, -6, false, 0.52f},
        distance_case{"undecided", -1, 180, 10, 5, 0.0f, 0, 0.0f, -8, false, 0.5f},
        // Without a move the undecided region's peak is where the lens is.
        distance_case{"undecided_without_a_move", -1, 200, 10, 5, 0.0f, 0, 0.0f, 0, false, 0.5f}),
    [](const testing::TestParamInfo<distance_case> &i) { return std::string(i.param.name); });

TEST(AfExpectedPeak, ASharpRegionDoesNotLendItsFilterShareToABlurredOne) {
    two_filter_frame t(2);
    af_state *af = t.af;
    af->search.direction = -1;
    af->search.previous_position = 180;
    // Region 0 sharp, its second filter falling: share 6 - 1. Region 1 below
    // the offset: it takes the front class with a strong ratio from region
    // 0, but its distance from its own share of 0.
    t.region(0, 2700000, 1000000, 160, -100);
    t.region(1, 2000000, 2000000, 160, 60);
    af->fv_descriptors.rise1[0] = af->fv_descriptors.rise1[1] = 100;
    calculate_in_focus_ratio_descriptors(af, 1.25f, 200);
    ASSERT_EQ(af->scene_descriptors.focus_class[1], 1);
    EXPECT_EQ(af->scene_descriptors.expected_peak[1], 200 + t.unit());
}

TEST(CorrectDofAsymmetry, ReturnsAWhenNothingLiesBetween) {
    af_fixture f;
    const af_state *af = f.af();
    EXPECT_EQ(correct_dof_asymmetry(&af->lens, 200, 200, af->range_a), 200);
    EXPECT_EQ(correct_dof_asymmetry(&af->lens, 100, 300, af->range_a), 100);
    EXPECT_EQ(correct_dof_asymmetry(nullptr, 300, 100, af->range_a), 300);
}

TEST(CorrectDofAsymmetry, MovesTowardsBAndStaysBoundedForAnyPair) {
    af_fixture f;
    const af_state *af = f.af();
    const int32_t e = correct_dof_asymmetry(&af->lens, 300, 250, af->range_a);
    EXPECT_LE(e, 300);
    // The whole i32 range is not walked position by position.
    const int32_t far = correct_dof_asymmetry(&af->lens, std::numeric_limits<int32_t>::max(),
                                              std::numeric_limits<int32_t>::min(), af->range_a);
    EXPECT_LE(far, std::numeric_limits<int32_t>::max());
}

}  // namespace
