// The peaks the run's peak summary collects: a region's own when the search
// vouches for it, its neighbours' mean otherwise, the lens end past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "af/af_peak_summary.h"
#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

struct query_state {
    af_fixture f;
    af_state &af;
    explicit query_state(uint8_t columns = 5, uint8_t rows = 3)
        : f({record(columns, rows)}), af(*f.af()) {
        zo_test::lay_out_regions(&af);
        af_start_search(&af, 200);
        std::fill_n(af.search.candidate_mask, af.mask_words, 0u);
    }
    static zo_test::bytes record(uint8_t columns, uint8_t rows) {
        zo_test::af_tuning_layout layout;
        layout.columns = columns;
        layout.rows = rows;
        return zo_test::af_tuning_record(layout);
    }
    void accept(int32_t r, int32_t peak) {
        af.peak_state.peak1[r] = peak;
        zo::af_mask_set(af.peak_state.accepted, r);
    }
};

struct valid_case {
    const char *name;
    bool accepted, report, candidate;
    int32_t peak1;
    uint8_t valid;
    int32_t position;  // written, or the 7 it held
};

class AfIsValidPeak : public testing::TestWithParam<valid_case> {};

TEST_P(AfIsValidPeak, VouchesForAcceptedAndReportedCandidates) {
    const valid_case &c = GetParam();
    query_state s;
    af_peak_state &pk = s.af.peak_state;
    pk.peak1[4] = c.peak1;
    if (c.accepted) zo::af_mask_set(pk.accepted, 4);
    if (c.report) zo::af_mask_set(pk.report, 4);
    if (c.candidate) zo::af_mask_set(s.af.search.candidate_mask, 4);
    int32_t position = 7;
    EXPECT_EQ(is_valid_peak(&s.af, 4, &position), c.valid);
    EXPECT_EQ(position, c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfIsValidPeak,
    testing::Values(valid_case{"accepted", true, false, false, 300, 1, 300},
                    valid_case{"reported_candidate", false, true, true, 300, 1, 300},
                    valid_case{"reported_no_longer_candidate", false, true, false, 300, 0, 7},
                    valid_case{"candidate_only", false, false, true, 300, 0, 7},
                    // Positions are 16-bit values: -1 reads 65535.
                    valid_case{"sixteen_bits", true, false, false, -1, 1, 65535},
                    valid_case{"high_bits_dropped", true, false, false, 0x70000 + 250, 1, 250}),
    [](const testing::TestParamInfo<valid_case> &i) { return std::string(i.param.name); });

TEST(AfIsValidPeak, RegionsOutsideTheGridAreNotValid) {
    query_state s;
    for (int32_t r = 0; r < 15; ++r) s.accept(r, 300);
    int32_t position = 7;
    EXPECT_EQ(is_valid_peak(&s.af, -1, &position), 0);
    EXPECT_EQ(is_valid_peak(&s.af, 15, &position), 0);
    EXPECT_EQ(position, 7);
    EXPECT_EQ(is_valid_peak(nullptr, 0, &position), 0);
}

struct neighbour_case {
    const char *name;
    uint8_t columns, rows;
    int32_t region;
    std::vector<std::pair<int32_t, int32_t>> valid;  // region, peak
    int32_t expected;
    int32_t misses;
};

class AfNearestNeighborPeak : public testing::TestWithParam<neighbour_case> {};

// The default is the lens maximum, 1023 on the fixture's lens.
TEST_P(AfNearestNeighborPeak, MeansTheNearestValidNeighbours) {
    const neighbour_case &c = GetParam();
    query_state s(c.columns, c.rows);
    ASSERT_EQ(s.af.window.columns, c.columns);
    for (const auto &[r, peak] : c.valid) s.accept(r, peak);
    int32_t misses = 3;
    EXPECT_EQ(find_nearest_neighbor_peak(&s.af, c.region, 1023, &misses), c.expected);
    EXPECT_EQ(misses, 3 + c.misses);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfNearestNeighborPeak,
    testing::Values(
        // 5 x 3: only radius 1 (max(2, 0.6) = 2).
        neighbour_case{"two_neighbours", 5, 3, 7, {{1, 100}, {13, 201}}, 150, 0},
        neighbour_case{"one_neighbour", 5, 3, 7, {{2, 120}}, 120, 0},
        neighbour_case{"none_is_the_lens_end", 5, 3, 7, {}, 1024, 1},
        // Two columns away is beyond radius 1 on this grid.
        neighbour_case{"too_far_for_the_grid", 5, 3, 7, {{5, 100}, {9, 200}}, 1024, 1},
        // A corner's square is cut by the grid's edges.
        neighbour_case{"corner", 5, 3, 0, {{6, 240}, {14, 100}}, 240, 0},
        neighbour_case{"last_region", 5, 3, 14, {{8, 210}, {9, 211}, {13, 212}}, 211, 0},
        // 17 x 1: radius 2 too (0.12 x 17 = 2.04); one peak at radius 1 is not
        // enough to stop there.
        neighbour_case{"second_radius", 17, 1, 0, {{1, 100}, {2, 200}}, 150, 0},
        neighbour_case{"second_radius_only", 17, 1, 0, {{2, 200}}, 200, 0},
        neighbour_case{
            "two_at_the_first_radius", 17, 1, 8, {{7, 100}, {9, 200}, {10, 600}}, 150, 0},
        neighbour_case{"beyond_the_radius", 17, 1, 0, {{3, 200}}, 1024, 1}),
    [](const testing::TestParamInfo<neighbour_case> &i) { return std::string(i.param.name); });

TEST(AfNearestNeighborPeak, BadArgumentsGiveTheDefault) {
    query_state s;
    s.accept(1, 100);
    int32_t misses = 0;
    EXPECT_EQ(find_nearest_neighbor_peak(&s.af, 15, 1023, &misses), 1024);
    EXPECT_EQ(find_nearest_neighbor_peak(&s.af, -1, 1023, &misses), 1024);
    EXPECT_EQ(misses, 2);
    EXPECT_EQ(find_nearest_neighbor_peak(&s.af, -1, 1023, nullptr), 1024);
    EXPECT_EQ(find_nearest_neighbor_peak(nullptr, 0, INT32_MAX, &misses), INT32_MAX);
    // A window without columns has no neighbours.
    s.af.window.columns = 0;
    EXPECT_EQ(find_nearest_neighbor_peak(&s.af, 0, 1023, &misses), 1024);
}

// A wide grid keeps the walk within the regions it holds.
TEST(AfNearestNeighborPeak, ARowOfRegionsWithoutPeaks) {
    query_state s(20, 1);
    int32_t misses = 0;
    for (int32_t r = 0; r < 20; ++r)
        EXPECT_EQ(find_nearest_neighbor_peak(&s.af, r, 500, &misses), 501);
    EXPECT_EQ(misses, 20);
}

// The summary after a searching frame: regions the search does not vouch for
// take their neighbours' mean, or the lens end past it when they have none;
// the far statistic skips those read at the lens end.
TEST(AfPeakSummary, ReplacesPeaksTheSearchDoesNotVouchFor) {
    query_state s(17, 1);
    af_state &af = s.af;
    af.results.status = af_status_searching;
    for (int32_t r = 0; r < 12; ++r) s.accept(r, 200 + r);
    zo::summarise_peaks(af);
    EXPECT_EQ(af.peak_summary.peaks[12], (210 + 211) / 2);
    EXPECT_EQ(af.peak_summary.peaks[13], 211);
    for (int32_t r = 14; r < 17; ++r) EXPECT_EQ(af.peak_summary.peaks[r], 1024);
    EXPECT_EQ(af.peak_state.lowest_peak, 200);
    // k2 = trunc(0.99 x 17 - 3) = 13 of 200..209, 210, 210, 211, 211, then
    // three at 1024.
    EXPECT_EQ(af.peak_state.highest_peak, 211);
    // Every region vouched for: the largest (k2 = 16).
    for (int32_t r = 12; r < 17; ++r) s.accept(r, 300 + r);
    zo::summarise_peaks(af);
    EXPECT_EQ(af.peak_state.highest_peak, 316);
}

TEST(AfPeakSummary, NoPeakAnywhereReadsPastTheLensEnd) {
    query_state s;
    af_state &af = s.af;
    af.results.status = af_status_searching;
    zo::summarise_peaks(af);
    for (int32_t r = 0; r < 15; ++r) EXPECT_EQ(af.peak_summary.peaks[r], 1024);
    EXPECT_EQ(af.peak_state.lowest_peak, 1024);
    // Held at the 500 mm position.
    EXPECT_EQ(af.peak_summary.near_limit, af.range_a.lens_positions[5]);
}

// Without a search every peak stands as the peak state has it.
TEST(AfPeakSummary, IdleTakesEveryPeak) {
    query_state s;
    af_state &af = s.af;
    af.results.status = af_status_idle;
    for (int32_t r = 0; r < 15; ++r) af.peak_state.peak1[r] = 300 + r;
    zo::summarise_peaks(af);
    for (int32_t r = 0; r < 15; ++r) EXPECT_EQ(af.peak_summary.peaks[r], 300 + r);
}

}  // namespace
