#include <gtest/gtest.h>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

TEST(verify_statistics, a_frame_without_the_second_filter_drops_its_peak_not_its_arrays) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    int32_t *storage = af->work.fv2_storage;
    af->search.use_filter2_peak = 1;
    af->region_statistics.fv2 = nullptr;
    EXPECT_EQ(verify_statistics(af), 1);
    EXPECT_EQ(af->region_statistics.has_filter2, 0);
    EXPECT_EQ(af->search.use_filter2_peak, 0);
    EXPECT_NE(af->region_statistics.fv2_ring, nullptr);
    // A later frame with the filter writes through the arrays it always had.
    af->region_statistics.fv2 = storage;
    EXPECT_EQ(verify_statistics(af), 1);
    EXPECT_EQ(af->region_statistics.has_filter2, 1);
    calculate_common_statistics_descriptors(af);
    EXPECT_EQ(af->region_statistics.fv2_ring[0], storage[0]);
}

TEST(verify_statistics, repeated_sums_are_not_new) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    EXPECT_EQ(verify_statistics(af), 1);
    calculate_common_statistics_descriptors(af);
    ++af->frame_count;
    EXPECT_EQ(verify_statistics(af), 0);
    af->region_statistics.fv1[4] += 1;
    EXPECT_EQ(verify_statistics(af), 1);
    EXPECT_EQ(verify_statistics(nullptr), 0);
}

struct exposure_case {
    int32_t exposure;
    int32_t change;
    int32_t direction;
    int32_t p;
    uint8_t stop;
};

class stop_focus_search_on : public testing::TestWithParam<exposure_case> {};

TEST_P(stop_focus_search_on, an_exposure_jump) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af_start_search(af, 200);
    const exposure_case &c = GetParam();
    af->exposure_ring[0] = c.exposure;
    af->exposure_change = c.change;
    af->search.direction = c.direction;
    EXPECT_EQ(stop_focus_search(af, c.p), c.stop);
}

// P5 of the fixture's range is 200.
INSTANTIATE_TEST_SUITE_P(af, stop_focus_search_on,
                         testing::Values(exposure_case{10000, 500, 1, 300, 0},
                                         exposure_case{10000, 900, 1, 300, 1},
                                         exposure_case{10000, 900, 1, 150, 0},
                                         exposure_case{10000, -900, -1, 300, 0},
                                         exposure_case{10000, -1100, -1, 300, 1},
                                         // No exposure known: nothing to compare.
                                         exposure_case{0, 0, 1, 300, 0}));

TEST(stop_focus_search, too_few_candidates_fail_the_search) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af_start_search(af, 200);
    af->search.candidate_count = 1;
    EXPECT_EQ(stop_focus_search(af, 200), 1);
    EXPECT_EQ(af->search.failure_count, 1);
}

}  // namespace

namespace {

TEST(get_lens_actuator_status, without_a_frame_no_time_has_passed) {
    EXPECT_TRUE(get_lens_actuator_status(nullptr, 1000, 0));
    EXPECT_TRUE(get_lens_actuator_status(nullptr, 0, 24000));
    EXPECT_FALSE(get_lens_actuator_status(nullptr, 0, -1));
}

}  // namespace
