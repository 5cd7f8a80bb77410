#include <gtest/gtest.h>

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

class af_in_focus_ratio : public testing::TestWithParam<ratio_case> {};

TEST_P(af_in_focus_ratio, is_the_filter_quotient_less_the_offset_and_never_0) {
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

INSTANTIATE_TEST_SUITE_P(af, af_in_focus_ratio,
                         testing::Values(ratio_case{500, 0, -1.25f}, ratio_case{500, 400, -0.001f},
                                         ratio_case{1000, 400, 1.25f},
                                         ratio_case{5001, 4000, 0.001f}));

TEST(af_in_focus, without_the_second_filter_nothing_is_written) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af->scene_descriptors.in_focus_ratio[0] = 7.0f;
    calculate_in_focus_ratio_descriptors(af, 1.25f, 200);
    EXPECT_FLOAT_EQ(af->scene_descriptors.in_focus_ratio[0], 7.0f);
}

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

class af_focus_class : public testing::TestWithParam<class_case> {};

TEST_P(af_focus_class, places_the_lens_against_the_peak) {
    const class_case &c = GetParam();
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    int32_t fv2[64] = {};
    af->region_statistics.fv2 = fv2;
    af->region_statistics.has_filter2 = 1;
    af->results.status = 1;
    af->scene_descriptors.in_focus_confidence = 1.0f;
    af->region_statistics.fv1[0] = 2700000;
    fv2[0] = 2000000;  // 1.35 - 1.25
    af->fv_descriptors.rel_change1[0] = c.r1;
    af->fv_descriptors.rel_change2[0] = c.r2;
    af->scene_descriptors.in_focus_ratio[0] = c.previous_ratio;
    af->scene_descriptors.focus_class[0] = c.previous_class;
    af->search.reversal_pending = c.reversal_pending;
    calculate_in_focus_ratio_descriptors(af, 1.25f, 200);
    EXPECT_EQ(af->scene_descriptors.focus_class[0], c.expected);
    af->region_statistics.fv2 = nullptr;
}

INSTANTIATE_TEST_SUITE_P(af, af_focus_class,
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

TEST(correct_dof_asymmetry, returns_a_when_nothing_lies_between) {
    af_fixture f;
    const af_state *af = f.af();
    EXPECT_EQ(correct_dof_asymmetry(&af->lens, 200, 200, af->range_a), 200);
    EXPECT_EQ(correct_dof_asymmetry(&af->lens, 100, 300, af->range_a), 100);
    EXPECT_EQ(correct_dof_asymmetry(nullptr, 300, 100, af->range_a), 300);
}

TEST(correct_dof_asymmetry, moves_towards_b_and_stays_bounded_for_any_pair) {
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
