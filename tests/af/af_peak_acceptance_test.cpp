// Which found peaks join the accepted list, and their place in it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_search_builder.h"

namespace {

using zo_test::searching_state;

// The list runs from the highest peak down, and a new entry goes behind its equals. Region 5
// therefore lands after region 3, both at 250, and region 7 at 300 goes ahead of both.
TEST(AfAcceptRegionPeak, EqualPeaksKeepTheEarlierRegionFirst) {
    searching_state s;
    af_peak_state &pk = s.af->peak_state;
    zo_test::give_credible_peak(s.af, 3, 250);
    zo_test::give_credible_peak(s.af, 5, 250);
    zo_test::give_credible_peak(s.af, 7, 300);
    EXPECT_EQ(af_accept_region_peak(s.af, 3), 1);
    EXPECT_EQ(af_accept_region_peak(s.af, 5), 1);
    // An equal peak does not take over the choice; only the higher one of region 7 does.
    EXPECT_EQ(pk.chosen_region, 3);
    EXPECT_EQ(af_accept_region_peak(s.af, 7), 1);
    EXPECT_EQ(pk.chosen_region, 7);
    EXPECT_EQ((std::vector<int32_t>(pk.sorted_regions, pk.sorted_regions + 3)),
              (std::vector<int32_t>{7, 3, 5}));
    EXPECT_EQ((std::vector<int32_t>(pk.sorted_peaks, pk.sorted_peaks + 3)),
              (std::vector<int32_t>{300, 250, 250}));
}

// Peaks rise with the region number, so the last region must end up first and region 0 last. A
// second offer must not add a second entry, because the list has room for one per region.
TEST(AfAcceptRegionPeak, ARegionOfferedAgainKeepsOnePlace) {
    searching_state s;
    af_peak_state &pk = s.af->peak_state;
    const int32_t n = zo::af_search_regions(*s.af);
    for (int32_t r = 0; r < n; ++r) zo_test::give_credible_peak(s.af, r, 100 + r);
    // Every region offered twice: the list never grows past the regions.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t r = 0; r < n; ++r) af_accept_region_peak(s.af, r);
    EXPECT_EQ(pk.accepted_count, n);
    EXPECT_EQ(pk.chosen_region, n - 1);
    EXPECT_EQ(pk.sorted_regions[n - 1], 0);
    // The valid regions are 0 to n - 1. The numbers just outside are refused and must not index
    // the per-region arrays.
    EXPECT_EQ(af_accept_region_peak(s.af, -1), 0);
    EXPECT_EQ(af_accept_region_peak(s.af, n), 0);
}

// One rule of the acceptance at a time, on a region that passes all others.
struct acceptance_case {
    const char *name;
    // Edits the state after the credible peak has been written, so the edit has the last word.
    void (*change)(af_state &af, int32_t r);
    // Serves both as the expected return value and as the expected length of the list, 1 or 0.
    uint8_t accepted;
};

class AfAcceptanceRules : public testing::TestWithParam<acceptance_case> {};

// Region 7 gets a peak at 320 in a first pass that began at 300, with every region a reliable
// candidate. The row then changes that state, so a refusal can be traced to the change.
TEST_P(AfAcceptanceRules, TakeOrRefuseThePeak) {
    const acceptance_case &c = GetParam();
    searching_state s;
    af_state &af = *s.af;
    const int32_t n = zo::af_search_regions(af);
    af.search.pass = 1;
    // Full counts keep the allowances for few candidates and for few reliable regions out of play,
    // unless a row lowers them.
    af.search.candidate_count = af.search.reliable_candidate_count = static_cast<uint16_t>(n);
    af.lens_position = af.search.start_position = 300;
    constexpr int32_t r = 7;
    zo_test::give_credible_peak(&af, r, 320);
    c.change(af, r);
    EXPECT_EQ(af_accept_region_peak(&af, r), c.accepted);
    EXPECT_EQ(af.peak_state.accepted_count, c.accepted);
    // A refused peak must leave the choice empty, which is -1 and not region 0.
    EXPECT_EQ(af.peak_state.chosen_region, c.accepted ? r : -1);
}

// A set bit in the layout mask marks the region as unreliable. The signature matches the table's
// change function, so one row uses it directly and others call it first.
void unreliable(af_state &af, int32_t r) {
    zo::af_mask_set(af.layout.mask, r);
}

// The first row changes nothing and must be accepted, which makes it the control for the rest.
// Most other rows stand beside a near twin with the opposite verdict, so the pair shows where a
// rule turns.
INSTANTIATE_TEST_SUITE_P(
    Af, AfAcceptanceRules,
    testing::Values(acceptance_case{"credible", [](af_state &, int32_t) {}, 1},
                    // The pass started from an interval far from this one.
                    acceptance_case{"apart_from_the_pass_start",
                                    [](af_state &af, int32_t r) {
                                        af_peak_state &pk = af.peak_state;
                                        // The previous peak 100, with its interval 90 to 110, lies
                                        // 220 below the new peak at 320.
                                        pk.previous_peak1[r] = 100;
                                        pk.previous_peak1_low[r] = 90;
                                        pk.previous_peak1_high[r] = 110;
                                    },
                                    0},
                    acceptance_case{"near_the_pass_start",
                                    [](af_state &af, int32_t r) {
                                        af_peak_state &pk = af.peak_state;
                                        // The new peak 320 is outside the interval 290 to 305 but
                                        // only 2 from the previous peak 318, and it is accepted.
                                        pk.previous_peak1[r] = 318;
                                        pk.previous_peak1_low[r] = 290;
                                        pk.previous_peak1_high[r] = 305;
                                    },
                                    1},
                    // Noise climbs back to where it fell from again and again: without
                    // the near-focus evidence a small rebound is refused.
                    acceptance_case{"small_rebound_after_recoveries",
                                    [](af_state &af, int32_t r) {
                                        // The rebound of 50 is refused together with 3 recoveries;
                                        // the next row keeps both numbers and adds only the
                                        // near-focus flag.
                                        af.snapshots.rebound1[r] = 50;
                                        af.snapshots.recovery_count[r] = 3;
                                    },
                                    0},
                    acceptance_case{"small_rebound_near_focus",
                                    [](af_state &af, int32_t r) {
                                        af.snapshots.rebound1[r] = 50;
                                        af.snapshots.recovery_count[r] = 3;
                                        af.scene_descriptors.near_focus_flag[r] = 1;
                                    },
                                    1},
                    acceptance_case{"no_rebound_near_focus",
                                    [](af_state &af, int32_t r) {
                                        // The flag excuses a small rebound but not a missing one:
                                        // with 0 the peak is refused all the same.
                                        af.snapshots.rebound1[r] = 0;
                                        af.snapshots.recovery_count[r] = 3;
                                        af.scene_descriptors.near_focus_flag[r] = 1;
                                    },
                                    0},
                    // A drop of a few percent, after frames that fell before it.
                    acceptance_case{"drop_within_noise",
                                    [](af_state &af, int32_t r) {
                                        // The current value 990 has hardly dropped, and a fall1 of
                                        // 4 does not make up for it.
                                        af.region_statistics.fv1[r] = 990;
                                        af.fv_descriptors.fall1[r] = 4;
                                    },
                                    0},
                    acceptance_case{"small_drop_on_its_first_fall",
                                    [](af_state &af, int32_t r) {
                                        // The drop is the same as in the row before. A fall1 of 10
                                        // instead of 4 and a direction of -1 together turn the
                                        // verdict.
                                        af.region_statistics.fv1[r] = 990;
                                        af.fv_descriptors.fall1[r] = 10;
                                        af.search.direction = -1;
                                    },
                                    1},
                    acceptance_case{"unreliable_with_a_narrow_swing",
                                    [](af_state &af, int32_t r) {
                                        // Being unreliable is not enough for a refusal, as the
                                        // next row shows. It takes the raised minimum of 900 as
                                        // well, which narrows the swing.
                                        unreliable(af, r);
                                        af.snapshots.search_min1[r] = 900;
                                    },
                                    0},
                    acceptance_case{"unreliable_with_a_wide_swing", unreliable, 1},
                    acceptance_case{"unreliable_with_most_regions_unreliable",
                                    [](af_state &af, int32_t r) {
                                        unreliable(af, r);
                                        af.snapshots.search_min1[r] = 900;
                                        // The count is set equal to the limit, not below it, so
                                        // equality already lifts the demand for a wide swing.
                                        af.search.reliable_candidate_count = af.window.third_count;
                                    },
                                    1},
                    acceptance_case{"second_pass_off_the_edge",
                                    [](af_state &af, int32_t) { af.search.pass = 2; }, 0},
                    acceptance_case{"second_pass_at_the_edge",
                                    [](af_state &af, int32_t r) {
                                        // In a second pass the peak is refused unless the region's
                                        // edge_start bit is set; the row before differs only in
                                        // that bit.
                                        af.search.pass = 2;
                                        zo::af_mask_set(af.peak_state.edge_start, r);
                                    },
                                    1}),
    [](const testing::TestParamInfo<acceptance_case> &i) { return std::string(i.param.name); });

// Accepts region 2, clears the choice, then offers region 4. With nothing chosen the newcomer
// becomes the first peak and goes to the front, and the existing entry has to move up one place
// instead of being lost.
TEST(AfAcceptRegionPeak, AFirstPeakMovesTheListUpInsteadOfOverwritingIt) {
    searching_state s;
    af_state &af = *s.af;
    af.search.pass = 1;
    af.search.candidate_count = 1;  // below half: an unreliable region may lead
    // With all regions counted as reliable, the allowance for mostly unreliable regions cannot be
    // what lets region 4 in.
    af.search.reliable_candidate_count = static_cast<uint16_t>(zo::af_search_regions(af));
    af.lens_position = af.search.start_position = 300;
    zo_test::give_credible_peak(&af, 2, 330);
    EXPECT_EQ(af_accept_region_peak(&af, 2), 1);
    // The chosen region is cleared (as the peak choice does for a stopped
    // search) while the list holds it.
    af.peak_state.chosen_region = -1;
    // Its peak 310 is below the 330 already listed, so sorting by peak would have put it second.
    zo_test::give_credible_peak(&af, 4, 310);
    zo::af_mask_set(af.layout.mask, 4);
    EXPECT_EQ(af_accept_region_peak(&af, 4), 1);
    // Two entries show that region 2 is still listed. The list is now 4 (310), then 2 (330), so
    // readers cannot rely on falling peaks after the choice has been cleared.
    EXPECT_EQ(af.peak_state.accepted_count, 2);
    EXPECT_EQ(af.peak_state.chosen_region, 4);
    EXPECT_EQ(
        (std::vector<int32_t>(af.peak_state.sorted_regions, af.peak_state.sorted_regions + 2)),
        (std::vector<int32_t>{4, 2}));
}

}  // namespace
