// The records a search opens at the lens and each pass starts from.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_search_builder.h"

namespace {

using zo_test::search_with_found_peak;
using zo_test::searching_state;

// Starting at 222 makes the later check on the start position tell the argument apart from a
// leftover or default value.
TEST(AfStartSearch, OpensTheRecordsAtTheLens) {
    searching_state s;
    af_start_search(s.af, 222);
    EXPECT_EQ(s.af->results.status, 1);
    EXPECT_EQ(s.af->search.pass, 1);
    EXPECT_EQ(s.af->search.start_position, 222);
    EXPECT_EQ(s.af->search.candidate_count, 15);
    // No region is chosen yet: -1 is outside the valid indices, which start at 0.
    EXPECT_EQ(s.af->peak_state.chosen_region, -1);
    // The pass maximum opens at the region's present focus value, not at zero.
    EXPECT_EQ(s.af->snapshots.pass_max1[4], s.af->region_statistics.fv1[4]);
}

TEST(AfStartSearch, ClearsTheReportBits) {
    searching_state s;
    // Set beforehand, so the test fails if the start leaves old bits standing.
    zo::af_mask_set(s.af->peak_state.report, 3);
    af_start_search(s.af, 100);
    EXPECT_FALSE(zo::af_mask_test(s.af->peak_state.report, 3));
}

TEST(AfStartPass, KeepsTheFoundPeaksAndStartsFromThem) {
    search_with_found_peak s(1000, 950);
    af_state *af = s.af;
    // A new pass carries 240 over as the previous peak, where a new search would reset the peak to
    // the lens position.
    af->peak_state.peak1[0] = 240;
    af_start_pass(af);
    EXPECT_TRUE(zo::af_mask_test(af->peak_state.peak1_found, 0));
    EXPECT_EQ(af->peak_state.previous_peak1[0], 240);
    EXPECT_EQ(af->snapshots.pass_max1[0], 950);
}

TEST(AfStartSearch, WithoutTheSecondFilterLeavesItsArraysAlone) {
    searching_state s;
    af_state *af = s.af;
    af->region_statistics.has_filter2 = 0;
    // Marker values that differ from the start position 300, so a stray write shows.
    af->peak_state.peak2[0] = 77;
    af->peak_state.peak2_high[0] = 88;
    af->snapshots.pass_max2[0] = 55;
    zo::af_mask_set(af->peak_state.peak2_found, 0);
    af_start_search(af, 300);
    EXPECT_EQ(af->peak_state.peak2[0], 77);
    EXPECT_EQ(af->peak_state.peak2_high[0], 88);
    EXPECT_EQ(af->snapshots.pass_max2[0], 55);
    EXPECT_TRUE(zo::af_mask_test(af->peak_state.peak2_found, 0));
    // The first filter's peak did move to 300, which proves the start ran and skipped only the
    // second filter.
    EXPECT_EQ(af->peak_state.peak1[0], 300);
}

}  // namespace
