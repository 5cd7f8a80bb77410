/*
 * Puts one region of a running search into a chosen state of saturation, light and request,
 * classifies it with af_region_reliability and checks the two marks this leaves. The bit in the
 * layout mask says the region is unreliable, the bit in the candidate mask that the search still
 * uses it. The two are separate answers: a region can be unreliable and stay a candidate.
 */
#include <gtest/gtest.h>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

struct reliability_case {
    const char *what;
    int32_t max_saturation;
    int32_t saturation;
    int32_t luma_at_max_saturation;
    int32_t lux;
    uint32_t frame_use;
    uint8_t assist;
    bool unreliable;
    bool candidate;
};

class AfRegionReliabilityOf : public testing::TestWithParam<reliability_case> {};

TEST_P(AfRegionReliabilityOf, ASearchingRegion) {
    const reliability_case &c = GetParam();
    zo_test::af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af_start_search(af, 200);
    af->search.candidate_count = 0;  // the driver's clear
    af->search.reliable_candidate_count = 0;
    af->results.status = 2;
    af->frame_use = c.frame_use;
    af->assist_requested = c.assist;
    // The ring holds four frames, and the unsigned cast keeps the index within 0..3 whatever the
    // sign of the count.
    af->lux_ring[static_cast<uint32_t>(af->frame_count) % 4] = c.lux;
    af_region_statistics &rs = af->region_statistics;
    rs.max_saturation[0] = c.max_saturation;
    rs.saturation[0] = c.saturation;
    rs.luma_at_max_saturation[0] = c.luma_at_max_saturation;
    // The same for each row, so a difference between rows comes from the case's own fields.
    rs.max_luma[0] = 200;
    rs.unsaturated_luma[0] = 10;
    zo::af_region_reliability(*af, 0);
    EXPECT_EQ(zo::af_mask_test(af->layout.mask, 0), c.unreliable) << c.what;
    EXPECT_EQ(zo::af_mask_test(af->search.candidate_mask, 0), c.candidate) << c.what;
    EXPECT_EQ(af->search.candidate_count, c.candidate ? 1 : 0) << c.what;
    // A candidate that is also unreliable raises candidate_count but not this one.
    EXPECT_EQ(af->search.reliable_candidate_count, c.candidate && !c.unreliable ? 1 : 0) << c.what;
    EXPECT_EQ(af->unreliable_count, c.unreliable ? 1u : 0u) << c.what;
}

// The two rows with 100, 5, 150 differ in lux alone: at 500 the region stays a candidate, at 20 it
// is dropped.
INSTANTIATE_TEST_SUITE_P(
    Af, AfRegionReliabilityOf,
    testing::Values(
        reliability_case{"no saturated cell", 0, 0, 0, 500, 0, 0, false, true},
        reliability_case{"strongly saturated", 200, 30, 200, 500, 0, 0, true, false},
        reliability_case{"kept for a still request", 200, 30, 200, 500, 1, 0, true, true},
        reliability_case{"not tested under the assist light", 200, 30, 200, 500, 0, 1, false, true},
        reliability_case{"weakly saturated", 30, 12, 150, 500, 0, 0, true, true},
        reliability_case{"bright scene keeps it", 100, 5, 150, 500, 0, 0, true, true},
        reliability_case{"dark scene drops it", 100, 5, 150, 20, 0, 0, true, false},
        reliability_case{"saturated but dim", 100, 5, 40, 500, 0, 0, false, true}));

}  // namespace
