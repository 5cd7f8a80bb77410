// The records the search keeps per region beside its peaks: the parabola a
// peak was fitted with and the scene-change test that reads it, the focus
// classes a region has taken, the regions that rose at the turn, and the
// unreliable regions a search starts without.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

struct search_fixture {
    af_fixture f;
    af_state &af;
    search_fixture() : af(*f.af()) {
        zo_test::lay_out_regions(&af);
        af_start_search(&af, 200);
        af.search.coarse_step = 20;
    }
    int32_t &at(int32_t *ring, int32_t frame, int32_t r) {
        return ring[zo::af_ring_slot(frame, 0) * af.work.regions + r];
    }
};

double parabola_at(const af_peak_state &pk, int32_t r, double x) {
    return pk.parabola_a[r] * x * x + pk.parabola_b[r] * x + pk.parabola_c[r];
}

struct parabola_case {
    const char *name;
    int32_t direction;
    int32_t previous_direction;
    int32_t x[3];  // two frames back, one back, now
    int32_t y[3];
    uint8_t fitted;
};

class AfParabolaRecord : public testing::TestWithParam<parabola_case> {};

// A fit keeps the parabola through its three samples; a fallback leaves the
// record as it was (here: empty).
TEST_P(AfParabolaRecord, HoldsTheFittedParabola) {
    const parabola_case &c = GetParam();
    search_fixture s;
    af_state &af = s.af;
    af.frame_count = 10;
    af.search.direction = c.direction;
    af.search.previous_direction = c.previous_direction;
    for (int k = 0; k < 3; ++k) {
        s.at(af.region_statistics.fv1_ring, 8 + k, 4) = c.y[k];
        s.at(af.region_statistics.position_ring, 8 + k, 4) = c.x[k];
    }
    const int32_t peak = af_detect_parabola_peak(&af, 4, -7);
    const af_peak_state &pk = af.peak_state;
    EXPECT_EQ(pk.parabola_valid[4], c.fitted);
    if (!c.fitted) return;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(parabola_at(pk, 4, c.x[k]), c.y[k], 1e-6) << k;
    EXPECT_NEAR(-pk.parabola_b[4] / (2.0 * pk.parabola_a[4]), peak, 0.5);
    EXPECT_LT(pk.parabola_a[4], 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfParabolaRecord,
    testing::Values(
        parabola_case{"towards_near", -1, -1, {100, 110, 120}, {10, 20, 10}, 1},
        parabola_case{"towards_far", 1, 1, {130, 110, 100}, {10, 20, 16}, 1},
        parabola_case{"wide_range", -1, -1, {10000, 60000, 110000}, {100, 200, 100}, 1},
        parabola_case{"against_the_search_order", 1, 1, {100, 110, 120}, {10, 20, 10}, 0},
        parabola_case{"no_maximum", -1, -1, {100, 110, 120}, {10, 20, 30}, 0},
        // The pass's first frame takes its peak from the edge.
        parabola_case{"first_frame_of_a_pass", -1, 0, {100, 110, 120}, {10, 20, 10}, 0}),
    [](const testing::TestParamInfo<parabola_case> &i) { return std::string(i.param.name); });

TEST(AfParabolaRecord, ANewSearchOrPassForgetsIt) {
    search_fixture s;
    af_state &af = s.af;
    const int32_t n = zo::af_search_regions(af);
    std::fill_n(af.peak_state.parabola_valid, n, uint8_t{1});
    af_start_pass(&af);
    EXPECT_EQ(std::count(af.peak_state.parabola_valid, af.peak_state.parabola_valid + n, 1), 0);
    std::fill_n(af.peak_state.parabola_valid, n, uint8_t{1});
    af_start_search(&af, 300);
    EXPECT_EQ(std::count(af.peak_state.parabola_valid, af.peak_state.parabola_valid + n, 1), 0);
}

// The second filter's peak is fitted too, but the record belongs to the
// first filter, whose ring the scene-change test compares.
TEST(AfParabolaRecord, TheSecondFiltersFitLeavesItAlone) {
    search_fixture s;
    af_state &af = s.af;
    af_region_statistics &rs = af.region_statistics;
    rs.has_filter2 = 1;
    rs.fv2 = af.work.fv2_storage;
    af.frame_count = 10;
    af.search.direction = af.search.previous_direction = -1;
    af.search.search_flags = 0;
    af.search.previous_position = 110;
    const int32_t x[3] = {100, 110, 120}, y[3] = {10, 20, 10};
    for (int k = 0; k < 3; ++k) {
        s.at(rs.fv2_ring, 8 + k, 4) = y[k];
        s.at(rs.position_ring, 8 + k, 4) = x[k];
    }
    rs.fv1[4] = af.snapshots.pass_max1[4] = 1000;
    af.fv_descriptors.fall1[4] = -1;
    af.fv_descriptors.rise1[4] = 1;
    rs.fv2[4] = 10;
    af.snapshots.pass_max2[4] = af.fv_descriptors.previous_fv2[4] = 20;
    af.fv_descriptors.fall2[4] = 10;
    af_track_region_peak(&af, 4, 120);
    EXPECT_EQ(af.peak_state.peak2[4], 110);
    EXPECT_EQ(af.peak_state.parabola_valid[4], 0);
}

// The scene-change test at lens 270 between the sweep's samples at 280 (age
// 2, 1000) and 260 (age 3, 800): the straight line expects 900; a region
// whose parabola peaks between them expects its top, 1300 at 270.
struct expected_fv_case {
    const char *name;
    int32_t now;  // every region's focus value at 270
    bool parabola;
    int32_t peak1;
    uint8_t changed;
};

class AfSceneChangeExpectedFv : public testing::TestWithParam<expected_fv_case> {};

TEST_P(AfSceneChangeExpectedFv, FollowsTheParabolaAcrossAPeak) {
    const expected_fv_case &c = GetParam();
    search_fixture s;
    af_state &af = s.af;
    constexpr int32_t frame = 20;
    af.frame_count = frame;
    af.search.fine_step = 5;
    af.peak_state.chosen_region = 7;
    std::fill_n(af.exposure_ring, 5, 10000);
    std::fill_n(af.motion_ring, 2, uint8_t{0});
    af.exposure_change = 0;
    af.lens_position = 270;
    af_region_statistics &rs = af.region_statistics;
    const int32_t n = zo::af_search_regions(af);
    const std::vector<int32_t> positions{270, 300, 280, 260, 240, 220, 200, 180,
                                         160, 140, 120, 100, 80,  60,  40};
    for (int32_t age = 0; age < 15; ++age)
        for (int32_t r = 0; r < n; ++r) {
            s.at(rs.position_ring, frame - age, r) = positions[static_cast<size_t>(age)];
            s.at(rs.luma_ring, frame - age, r) = 1000;
            s.at(rs.fv1_ring, frame - age, r) = age == 0   ? c.now
                                                : age == 2 ? 1000
                                                : age == 3 ? 800
                                                           : 900;
        }
    af_peak_state &pk = af.peak_state;
    for (int32_t r = 0; r < n; ++r) {
        // fv = 1300 - (x - 270)^2
        pk.parabola_a[r] = -1.0;
        pk.parabola_b[r] = 540.0;
        pk.parabola_c[r] = 1300.0 - 72900.0;
        pk.parabola_valid[r] = c.parabola;
        pk.peak1[r] = c.peak1;
    }
    EXPECT_EQ(af_scene_changed_during_search(&af), c.changed);
}

// L = ln 3 and a = 1.5: a rise counts past 0.2966 of the value now, a fall
// past 0.412 of the value expected.
INSTANTIATE_TEST_SUITE_P(
    Af, AfSceneChangeExpectedFv,
    testing::Values(expected_fv_case{"near_the_parabolas_top", 1400, true, 270, 0},
                    expected_fv_case{"the_same_value_without_a_parabola", 1400, false, 270, 1},
                    expected_fv_case{"a_peak_outside_the_samples", 1400, true, 290, 1},
                    expected_fv_case{"a_peak_on_a_sample", 1400, true, 280, 1},
                    expected_fv_case{"a_fall_from_the_top", 700, true, 270, 1},
                    expected_fv_case{"the_same_fall_against_the_line", 700, false, 270, 0}),
    [](const testing::TestParamInfo<expected_fv_case> &i) { return std::string(i.param.name); });

// A region rising again after a fall, in its second recovery, with the
// direction unchanged: the turn counts when the region was once in focus on
// its back side (class 4), or always with one filter.
struct class_bit_case {
    const char *name;
    uint32_t class_bits;
    bool filter2;
    uint8_t turns;
};

class AfClassBits : public testing::TestWithParam<class_bit_case> {};

TEST_P(AfClassBits, MarkARegionThatWasBehindItsPeak) {
    const class_bit_case &c = GetParam();
    search_fixture s;
    af_state &af = s.af;
    const int32_t r = 6;
    af.results.status = af_status_searching;
    af.search.direction = af.search.previous_direction = -1;
    af.region_statistics.has_filter2 = c.filter2;
    af.region_statistics.fv2 = af.work.fv2_storage;
    af.region_statistics.fv1[r] = 10000;
    af.region_statistics.fv2[r] = 5000;
    af.snapshots.pass_max1[r] = af.snapshots.search_max1[r] = 10000;
    af.snapshots.search_min1[r] = 5000;
    af.snapshots.fall_start1[r] = 0;
    af.snapshots.recovery_count[r] = 2;
    af_fv_descriptors &fv = af.fv_descriptors;
    fv.previous_fv1[r] = 9995;
    fv.rise1[r] = 5;
    fv.fall1[r] = -5;
    fv.trend[r] = -1;
    af.scene_descriptors.class_bits[r] = c.class_bits;
    af.scene_descriptors.focus_class[r] = 2;
    calculate_search_state_statistics_descriptors(&af, 300, r);
    EXPECT_EQ(af.search.reversal_turn_count, c.turns);
    EXPECT_TRUE(zo::af_mask_test(af.search.candidate_mask, r));
    EXPECT_EQ(af.scene_descriptors.class_bits[r], c.class_bits | (1u << 2));
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfClassBits,
    testing::Values(class_bit_case{"once_behind_its_peak", 0x10 | 0x02, true, 1},
                    class_bit_case{"never_behind_its_peak", 0x2f, true, 0},
                    class_bit_case{"one_filter", 0, false, 1}),
    [](const testing::TestParamInfo<class_bit_case> &i) { return std::string(i.param.name); });

TEST(AfClassBits, ASearchStartClearsThemAndTheUnreliableRegions) {
    search_fixture s;
    af_state &af = s.af;
    const int32_t n = zo::af_search_regions(af);
    std::fill_n(af.scene_descriptors.class_bits, n, 0x3fu);
    std::fill_n(af.layout.mask, af.mask_words, ~0u);
    std::fill_n(af.search.rising_mask, af.mask_words, ~0u);
    af.unreliable_count = 7;
    af_start_search(&af, 250);
    EXPECT_EQ(std::count(af.scene_descriptors.class_bits, af.scene_descriptors.class_bits + n, 0u),
              n);
    for (int32_t r = 0; r < n; ++r) {
        EXPECT_FALSE(zo::af_mask_test(af.layout.mask, r)) << r;
        EXPECT_FALSE(zo::af_mask_test(af.search.rising_mask, r)) << r;
    }
    EXPECT_EQ(af.unreliable_count, 0u);
    EXPECT_EQ(af.search.reliable_candidate_count, n);
}

// A region that rose when the search turned does not count as falling, but
// its peak is still offered for acceptance.
TEST(AfRisingMask, KeepsARegionOutOfTheFalls) {
    for (const bool rose : {false, true}) {
        search_fixture s;
        af_state &af = s.af;
        af.region_statistics.has_filter2 = 0;
        af.fv_descriptors.fv1_p30 = af.fv_descriptors.fv1_p875 = 0;
        zo::af_mask_set(af.peak_state.peak1_found, 0);
        af.snapshots.search_max1[0] = af.snapshots.pass_max1[0] = 1000;
        af.region_statistics.fv1[0] = 900;
        af.fv_descriptors.fall1[0] = 100;
        af.fv_descriptors.rise1[0] = -100;
        af.peak_state.peak1[0] = 200;
        if (rose) zo::af_mask_set(af.search.rising_mask, 0);
        af_track_region_peak(&af, 0, 200);
        const std::array<int32_t, 5> falls{rose ? 0 : 1, rose ? 0 : 1, rose ? 0 : 1, rose ? 0 : 1,
                                           rose ? 0 : 1};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(af.fv_descriptors.falling_counts[k], falls[static_cast<size_t>(k)])
                << rose << " " << k;
    }
}

}  // namespace
