// What the tracked peaks count for the sweep decisions and the report bits.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_search_builder.h"

namespace {

using zo_test::search_with_found_peak;

// One frame after a pass maximum of 1000: the fall is 1000 less fv, and falling holds the five
// counters expected after region 0 is tracked once.
struct fall_case {
    const char *name;
    int32_t fv;  // after a pass maximum of 1000
    // Zero in both leaves the size of the fall to decide. Levels of 8000 and 10000 against a value
    // of 900 keep all five counters at zero, however steep the fall.
    int32_t p30, p875;
    // The elements do not run in order of severity: element 3 has the loosest limit, element 4 the
    // tightest. A value of 978 is a fall of 22, above 978/68 = 14 and 978/48 = 20 but below 978/42
    // = 23, so only elements 3 and 0 count.
    std::array<int32_t, 5> falling;
};

class AfFoundPeakFalls : public testing::TestWithParam<fall_case> {};

TEST_P(AfFoundPeakFalls, AreCountedByTheirSize) {
    const fall_case &c = GetParam();
    search_with_found_peak s(1000, c.fv);
    af_state *af = s.af;
    af->peak_state.peak1[0] = 200;
    af->region_statistics.has_filter2 = 0;
    af->fv_descriptors.fv1_p30 = c.p30;
    af->fv_descriptors.fv1_p875 = c.p875;
    af_track_region_peak(af, 0, 200);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(af->fv_descriptors.falling_counts[k], c.falling[k]) << k;
}

// A fall of 1000: f/68 is 14, f/48 20, f/42 23, f/32 31, f/18 55 (of the
// frame's value f).
INSTANTIATE_TEST_SUITE_P(
    Af, AfFoundPeakFalls,
    testing::Values(fall_case{"a_small_fall", 985, 0, 0, {0, 0, 0, 1, 0}},
                    fall_case{"a_fall_past_a_48th", 978, 0, 0, {1, 0, 0, 1, 0}},
                    fall_case{"a_fall_past_a_32nd", 960, 0, 0, {1, 1, 1, 1, 0}},
                    fall_case{"a_steep_fall", 900, 0, 0, {1, 1, 1, 1, 1}},
                    // A region far below the frame's levels is not counted.
                    fall_case{"a_weak_region", 900, 8000, 10000, {0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<fall_case> &i) { return std::string(i.param.name); });

// A region that rose from 1000 in one frame. The size of the rise is not enough: a rise of 100
// counts in all four elements at class 0 and ratio 0.5, only in element 3 at ratio 0, and in none
// at class 4.
struct late_riser_case {
    const char *name;
    int32_t fv;  // after 1000 on the previous frame
    uint8_t focus_class;
    float in_focus_ratio;
    int32_t p875;
    // Element 1 asks for a larger rise than the others: 28 on a value of 1028 leaves it at zero,
    // while 100 on 1100 counts.
    std::array<int32_t, 4> rising;  // elements 0..3
};

class AfLateRiser : public testing::TestWithParam<late_riser_case> {};

TEST_P(AfLateRiser, CountsAsRisingByItsRiseAndItsFocus) {
    const late_riser_case &c = GetParam();
    // At its pass maximum, with no peak found yet.
    search_with_found_peak s(c.fv, c.fv);
    af_state *af = s.af;
    // The builder hands over a region whose peak is already found, so the bit has to go before the
    // region is tracked as one still rising.
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->frame_use = af_use_still_request;
    af->search.direction = 1;
    // Both fields carry the same change with opposite signs and must follow fv together: 1028
    // gives 28 here and -28 in fall1.
    af->fv_descriptors.rise1[0] = c.fv - 1000;
    af->fv_descriptors.fall1[0] = 1000 - c.fv;
    af->fv_descriptors.fv1_p875 = c.p875;
    af->scene_descriptors.focus_class[0] = c.focus_class;
    af->scene_descriptors.in_focus_ratio[0] = c.in_focus_ratio;
    af_track_region_peak(af, 0, 200);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(af->fv_descriptors.rising_counts[k], c.rising[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfLateRiser,
    testing::Values(late_riser_case{"a_steep_rise", 1100, 0, 0.5f, 0, {1, 1, 1, 1}},
                    late_riser_case{"a_rise_past_a_42nd", 1028, 0, 0.5f, 0, {1, 0, 1, 1}},
                    late_riser_case{"a_rise_without_focus", 1100, 0, 0.0f, 0, {0, 0, 0, 1}},
                    late_riser_case{"a_region_past_focus", 1100, 4, 0.5f, 0, {0, 0, 0, 0}},
                    late_riser_case{"a_weak_region", 1100, 0, 0.5f, 40000, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<late_riser_case> &i) { return std::string(i.param.name); });

struct report_case {
    const char *name;
    // At zero the bit is dropped even in focus at the maximum. At one, the focus class and flags
    // decide. At two, a bit already set survives a blurred frame at the maximum.
    int32_t recovery;
    uint8_t focus_class;
    bool in_focus, blurred, at_maximum;
    // Matters for class 2 at the maximum, where 100 is above 83 and sets the bit but 50 does not.
    // Below the maximum even 200 leaves it clear, and class 1 at the maximum needs no rebound.
    int32_t rebound;
    bool before, after;
};

class AfReportBit : public testing::TestWithParam<report_case> {};

TEST_P(AfReportBit, FollowsFocusAndRecovery) {
    const report_case &c = GetParam();
    const int32_t fv = c.at_maximum ? 1000 : 950;
    search_with_found_peak s(1000, fv);
    af_state *af = s.af;
    af->peak_state.peak1[0] = 200;
    af->search.direction = -1;
    af->search.previous_position = 190;
    af->snapshots.recovery_count[0] = c.recovery;
    af->snapshots.rebound1[0] = c.rebound;
    af_scene_descriptors &sc = af->scene_descriptors;
    sc.focus_class[0] = c.focus_class;
    sc.in_focus_flag[0] = c.in_focus;
    sc.blurred_flag[0] = c.blurred;
    // Nothing is cleared when before is false, so those cases rely on the builder starting with
    // the bit clear.
    if (c.before) zo::af_mask_set(af->peak_state.report, 0);
    af_track_region_peak(af, 0, 200);
    EXPECT_EQ(zo::af_mask_test(af->peak_state.report, 0), c.after);
}

// M / 12 of the pass maximum 1000 is 83.
INSTANTIATE_TEST_SUITE_P(
    Af, AfReportBit,
    testing::Values(
        report_case{"never_recovered", 0, 4, true, false, true, 0, true, false},
        report_case{"in_focus", 1, 0, true, false, false, 0, false, true},
        report_case{"back_side", 1, 4, false, false, false, 0, false, true},
        report_case{"blurred_and_undecided", 1, 0, false, true, false, 0, true, false},
        report_case{"front_side_below_its_maximum", 1, 2, false, false, false, 200, false, false},
        report_case{"strong_front_at_its_maximum", 1, 1, false, true, true, 0, false, true},
        report_case{"front_at_its_maximum_rebounded", 1, 2, false, false, true, 100, false, true},
        report_case{"front_at_its_maximum_barely_rebounded", 1, 2, false, false, true, 50, false,
                    false},
        report_case{"recovered_again", 2, 0, false, true, true, 0, true, true}),
    [](const testing::TestParamInfo<report_case> &i) { return std::string(i.param.name); });

}  // namespace
