// A region's peak and its interval as the sweep passes it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_search_builder.h"

namespace {

using zo_test::put_ring;
using zo_test::search_with_found_peak;
using zo_test::searching_state;

struct parabola_case {
    int32_t direction;
    int32_t x[3];  // two frames back, one back, now
    int32_t y[3];
    int32_t expected;
};

class AfParabola : public testing::TestWithParam<parabola_case> {};

TEST_P(AfParabola, FindsTheVertexOrFallsBack) {
    const parabola_case &c = GetParam();
    searching_state s;
    s.af->frame_count = 10;
    s.af->search.direction = c.direction;
    s.af->search.previous_direction = c.direction;
    for (int k = 0; k < 3; ++k) s.sample(8 + k, 0, c.y[k], c.x[k]);
    EXPECT_EQ(af_detect_parabola_peak(s.af, 0, -7), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Af, AfParabola,
                         testing::Values(parabola_case{-1, {100, 110, 120}, {10, 20, 10}, 110},
                                         // Positions against the search order.
                                         parabola_case{1, {100, 110, 120}, {10, 20, 10}, -7},
                                         // No maximum in the middle.
                                         parabola_case{-1, {100, 110, 120}, {10, 20, 30}, -7},
                                         parabola_case{-1, {100, 110, 130}, {10, 20, 16}, 118},
                                         // A wide lens range whose squared distances pass 32 bits.
                                         parabola_case{
                                             -1, {10000, 60000, 110000}, {100, 200, 100}, 60000}));

TEST(AfParabolaRings, AFrameCountPastItsRangeReadsValidSlots) {
    for (int32_t count : {0, 1, 2, 14, 15, 2147483646})
        for (int32_t k : {0, 1, 2, 3}) {
            const int32_t slot = zo::af_ring_slot(count, k);
            EXPECT_GE(slot, 0);
            EXPECT_LT(slot, zo::af_ring_frames);
        }
    EXPECT_EQ(zo::af_ring_slot(1, 2), 0);
}

// Region 0 at its pass maximum f = 6800 (f/68 = 100, f/54 = 125) with no
// peak found: the interval on the side the lens came from.
struct rise_interval_case {
    const char *name;
    int32_t direction;
    int32_t p, pos1, pos2;  // now, one and two frames back
    int32_t rise, previous_rise;
    int32_t low, high;  // expected; -1 where the bound is left alone
};

class AfRiseInterval : public testing::TestWithParam<rise_interval_case> {};

TEST_P(AfRiseInterval, ReachesBackByTheRises) {
    const rise_interval_case &c = GetParam();
    search_with_found_peak s(6800, 6800);
    af_state *af = s.af;
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->frame_count = 10;
    put_ring(af, 1, 6800 - c.rise, c.pos1);
    put_ring(af, 2, 6800 - c.rise - c.previous_rise, c.pos2);
    af->search.direction = c.direction;
    af->search.previous_direction = c.direction;
    af->search.search_flags = 0;
    af->search.previous_position = c.pos1;
    af->search.coarse_step = 10;
    af->fv_descriptors.rise1[0] = c.rise;
    af->fv_descriptors.fall1[0] = -c.rise;
    af->fv_descriptors.previous_rise1[0] = c.previous_rise;
    af->scene_descriptors.expected_peak[0] = c.p;
    af->peak_state.peak1_low[0] = -1;
    af->peak_state.peak1_high[0] = -1;
    af_track_region_peak(af, 0, c.p);
    EXPECT_EQ(af->peak_state.peak1_low[0], c.low);
    EXPECT_EQ(af->peak_state.peak1_high[0], c.high);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfRiseInterval,
    testing::Values(
        rise_interval_case{"near_flat_two_frames", -1, 220, 210, 190, 40, 40, 190, -1},
        rise_interval_case{"near_gentle_two_frames", -1, 220, 210, 190, 60, 50, 200, -1},
        rise_interval_case{"near_rising_two_frames", -1, 220, 210, 190, 90, 50, 210, -1},
        // After a turn the positions two frames back lie ahead.
        rise_interval_case{"near_after_a_turn", -1, 220, 210, 230, 40, 40, 210, -1},
        // A steep rise: p - (|p - q| f / 68) / rise.
        rise_interval_case{"near_steep", -1, 220, 210, 190, 200, 50, 215, 220},
        rise_interval_case{"far_flat_two_frames", 1, 180, 190, 210, 40, 40, -1, 210},
        rise_interval_case{"far_gentle_two_frames", 1, 180, 190, 210, 60, 50, -1, 200},
        rise_interval_case{"far_rising_two_frames", 1, 180, 190, 210, 90, 50, -1, 190}),
    [](const testing::TestParamInfo<rise_interval_case> &i) { return std::string(i.param.name); });

// A found peak of region 0 while its focus value still rises a little: 970
// after a pass maximum of 1000 (g = 30; f/24 is 40, f/32 30, f/42 23).
struct withdraw_case {
    const char *name;
    bool mid_range;  // between 500 mm and 100 mm
    int32_t previous_rise;
    bool withdrawn;
};

class AfFoundPeakWithdrawal : public testing::TestWithParam<withdraw_case> {};

TEST_P(AfFoundPeakWithdrawal, ByTheRisesAndTheRange) {
    const withdraw_case &c = GetParam();
    search_with_found_peak s(1000, 970);
    af_state *af = s.af;
    const int32_t *lp = af->range_a.lens_positions;
    ASSERT_LT(lp[5] + 2, lp[7]);
    const int32_t p = c.mid_range ? (lp[5] + lp[7]) / 2 : lp[5] - 1;
    af->peak_state.peak1[0] = p - (lp[8] - lp[1]) / 6;
    af->search.direction = -1;
    af->search.previous_position = p - 5;
    af->fv_descriptors.rise1[0] = 5;
    af->fv_descriptors.fall1[0] = -5;
    af->fv_descriptors.previous_rise1[0] = c.previous_rise;
    af_track_region_peak(af, 0, p);
    EXPECT_EQ(!zo::af_mask_test(af->peak_state.peak1_found, 0), c.withdrawn);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfFoundPeakWithdrawal,
    testing::Values(withdraw_case{"small_fall_mid_range", true, 0, true},
                    withdraw_case{"small_fall_far", false, 0, false},
                    // Two frames rose past f/32 together, the fall is under eight times that.
                    withdraw_case{"two_frames_rising", false, 30, true}),
    [](const testing::TestParamInfo<withdraw_case> &i) { return std::string(i.param.name); });

TEST(AfTrackRegionPeak, APeakFoundOnAFallCarriesTheNearBoundWithIt) {
    search_with_found_peak s(1000, 950);
    af_state *af = s.af;
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->frame_count = 10;
    put_ring(af, 2, 900, 200);
    put_ring(af, 1, 1000, 210);
    put_ring(af, 0, 950, 220);
    af->search.direction = af->search.previous_direction = -1;
    af->search.search_flags = 0;
    af->search.previous_position = 210;
    af->search.coarse_step = 10;
    af->fv_descriptors.previous_fv1[0] = 1000;
    af->peak_state.peak1_low[0] = 150;
    af->peak_state.lowest_peak = 1000;
    af->peak_state.highest_peak = 0;
    // A vertex where the peak was expected is still the vertex.
    af->scene_descriptors.expected_peak[0] = 212;
    af_track_region_peak(af, 0, 220);
    // The vertex of 900, 1000, 950 at 200, 210, 220 is 211.7.
    EXPECT_EQ(af->peak_state.peak1[0], 212);
    EXPECT_EQ(af->peak_state.peak1_low[0], 152);
    // 212 + |220 - 212| x (950 / 68) / 50.
    EXPECT_EQ(af->peak_state.peak1_high[0], 214);
    EXPECT_TRUE(zo::af_mask_test(af->peak_state.peak1_found, 0));
    EXPECT_EQ(af->peak_state.lowest_peak, 212);
    EXPECT_EQ(af->peak_state.highest_peak, 212);
}

// After a turn the sweep measures the far side of its start: a vertex
// between the turn and the start is where the three samples put it, not
// a step from the start.
struct turned_vertex_case {
    const char *name;
    int32_t start;
    parabola_case samples;
};

class AfTurnedVertex : public testing::TestWithParam<turned_vertex_case> {};

TEST_P(AfTurnedVertex, StaysWhereTheSamplesPutIt) {
    const int32_t start = GetParam().start;
    const parabola_case &c = GetParam().samples;
    search_with_found_peak s(c.y[1], c.y[2]);
    af_state *af = s.af;
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->frame_count = 10;
    for (int k = 0; k < 3; ++k) put_ring(af, 2 - k, c.y[k], c.x[k]);
    af->search.direction = af->search.previous_direction = c.direction;
    af->search.search_flags = 8;
    af->search.start_position = start;
    af->search.previous_position = c.x[1];
    af->search.coarse_step = 20;
    af->fv_descriptors.previous_fv1[0] = c.y[1];
    af_track_region_peak(af, 0, c.x[2]);
    EXPECT_EQ(af->peak_state.peak1[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfTurnedVertex,
    testing::Values(
        // Near of the start at 150 and back towards far: 190.8, not 170.
        turned_vertex_case{
            "far_after_a_turn_near", 150, {1, {218, 195, 172}, {185, 219, 203}, 191}},
        // Far of the start at 300 and back towards near: 267.1, not 280.
        turned_vertex_case{
            "near_after_a_turn_far", 300, {-1, {240, 263, 286}, {185, 219, 203}, 267}}),
    [](const testing::TestParamInfo<turned_vertex_case> &i) { return std::string(i.param.name); });

TEST(AfTrackRegionPeak, ASteepRiseOnALargeSumReachesBackIn64Bits) {
    search_with_found_peak s(2000000000, 2000000000);
    af_state *af = s.af;
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->search.direction = af->search.previous_direction = -1;
    af->search.search_flags = 0;
    af->search.previous_position = 4000;
    af->search.coarse_step = 10;
    af->fv_descriptors.rise1[0] = 100000000;
    af->fv_descriptors.fall1[0] = -100000000;
    af->scene_descriptors.expected_peak[0] = 5000;
    af_track_region_peak(af, 0, 5000);
    // (1000 x 2e9 / 68) / 1e8: the product passes 32 bits.
    EXPECT_EQ(af->peak_state.peak1_low[0], 5000 - 294);
    EXPECT_EQ(af->peak_state.peak1_high[0], 5000);
}

}  // namespace
