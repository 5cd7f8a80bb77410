/*
 * Tests the focus search one rule at a time by writing its state by hand and calling a single
 * step. The regions are laid out first; search_with_found_peak then opens a search and plants a
 * peak in region 0, and the tests alter the rest afterwards, because opening a search resets its
 * records. Past focus values and lens positions come from rings addressed by frame number.
 * Direction -1 goes with growing lens positions, 1 with shrinking ones. Outcomes are candidate,
 * found and report bits, peak intervals and the ordered list of accepted peaks.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

struct searching_state {
    af_fixture f;
    af_state *af;
    searching_state() : af(f.af()) {
        zo_test::lay_out_regions(af);
        af->search.coarse_step = 20;
    }
    // Writes one frame of the rings for region r: fv at lens position p, at
    // frame count `frame`.
    void sample(int32_t frame, int32_t r, int32_t fv, int32_t p) {
        // A ring slot holds one entry per region, so the slot number times the region count gives
        // its first entry. Only the rings are written; the current values in region_statistics
        // stay as they are.
        const int32_t slot = zo::af_ring_slot(frame, 0) * af->work.regions;
        af->region_statistics.fv1_ring[slot + r] = fv;
        af->region_statistics.position_ring[slot + r] = p;
    }
};

// With direction -1 the positions have to grow from the oldest sample to the newest, with 1 they
// have to shrink; otherwise no vertex is taken.
struct parabola_case {
    int32_t direction;
    int32_t x[3];  // two frames back, one back, now
    int32_t y[3];
    int32_t expected;
};

class af_parabola : public testing::TestWithParam<parabola_case> {};

TEST_P(af_parabola, finds_the_vertex_or_falls_back) {
    const parabola_case &c = GetParam();
    searching_state s;
    s.af->frame_count = 10;
    s.af->search.direction = c.direction;
    s.af->search.previous_direction = c.direction;
    // Frames 8, 9 and 10 are the two before the current count and the current one, which are the
    // samples the fit reads.
    for (int k = 0; k < 3; ++k) s.sample(8 + k, 0, c.y[k], c.x[k]);
    // The last argument is returned when no vertex is found, and -7 cannot be mistaken for one of
    // the lens positions.
    EXPECT_EQ(af_detect_parabola_peak(s.af, 0, -7), c.expected);
}

INSTANTIATE_TEST_SUITE_P(af, af_parabola,
                         testing::Values(parabola_case{-1, {100, 110, 120}, {10, 20, 10}, 110},
                                         // Positions against the search order.
                                         parabola_case{1, {100, 110, 120}, {10, 20, 10}, -7},
                                         // No maximum in the middle.
                                         parabola_case{-1, {100, 110, 120}, {10, 20, 30}, -7},
                                         parabola_case{-1, {100, 110, 130}, {10, 20, 16}, 118},
                                         // A wide lens range whose squared distances pass 32 bits.
                                         parabola_case{
                                             -1, {10000, 60000, 110000}, {100, 200, 100}, 60000}));

TEST(af_parabola_rings, a_frame_count_past_its_range_reads_valid_slots) {
    // 2147483646 is one below the largest int32_t, where adding 2 or more to the count before
    // taking a remainder would overflow.
    for (int32_t count : {0, 1, 2, 14, 15, 2147483646})
        for (int32_t k : {0, 1, 2, 3}) {
            const int32_t slot = zo::af_ring_slot(count, k);
            EXPECT_GE(slot, 0);
            EXPECT_LT(slot, zo::af_ring_frames);
        }
    // Two frames before frame 1 there is nothing yet, so the slot stops at 0 instead of going
    // negative.
    EXPECT_EQ(zo::af_ring_slot(1, 2), 0);
}

TEST(af_accept_region_peak, equal_peaks_keep_the_earlier_region_first) {
    searching_state s;
    af_peak_state &pk = s.af->peak_state;
    zo_test::give_credible_peak(s.af, 3, 250);
    zo_test::give_credible_peak(s.af, 5, 250);
    zo_test::give_credible_peak(s.af, 7, 300);
    EXPECT_EQ(af_accept_region_peak(s.af, 3), 1);
    EXPECT_EQ(af_accept_region_peak(s.af, 5), 1);
    // Region 5 ties with region 3 and is placed behind it, so the chosen region stays. Region 7,
    // with the larger peak position, then takes the lead.
    EXPECT_EQ(pk.chosen_region, 3);
    EXPECT_EQ(af_accept_region_peak(s.af, 7), 1);
    EXPECT_EQ(pk.chosen_region, 7);
    EXPECT_EQ((std::vector<int32_t>(pk.sorted_regions, pk.sorted_regions + 3)),
              (std::vector<int32_t>{7, 3, 5}));
    EXPECT_EQ((std::vector<int32_t>(pk.sorted_peaks, pk.sorted_peaks + 3)),
              (std::vector<int32_t>{300, 250, 250}));
}

TEST(af_accept_region_peak, a_region_offered_again_keeps_one_place) {
    searching_state s;
    af_peak_state &pk = s.af->peak_state;
    const int32_t n = zo::af_search_regions(*s.af);
    // Peaks grow with the region number, so in the first pass a newcomer is the largest so far and
    // goes to the front. The second pass offers regions that are already listed.
    for (int32_t r = 0; r < n; ++r) zo_test::give_credible_peak(s.af, r, 100 + r);
    // Every region offered twice: the list never grows past the regions.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t r = 0; r < n; ++r) af_accept_region_peak(s.af, r);
    EXPECT_EQ(pk.accepted_count, n);
    EXPECT_EQ(pk.chosen_region, n - 1);
    // The list runs from the largest peak position to the smallest, so region 0 with its 100 comes
    // last.
    EXPECT_EQ(pk.sorted_regions[n - 1], 0);
    // The numbers just outside 0 to n - 1 are refused.
    EXPECT_EQ(af_accept_region_peak(s.af, -1), 0);
    EXPECT_EQ(af_accept_region_peak(s.af, n), 0);
}

// One rule of the acceptance at a time, on a region that passes all others.
struct acceptance_case {
    const char *name;
    // Applied after the credible peak is set up, so that it overrides just what its rule looks at.
    // The lambdas capture nothing, which is what lets them convert to this plain function pointer.
    void (*change)(af_state &af, int32_t r);
    uint8_t accepted;
};

class af_acceptance_rules : public testing::TestWithParam<acceptance_case> {};

TEST_P(af_acceptance_rules, take_or_refuse_the_peak) {
    const acceptance_case &c = GetParam();
    searching_state s;
    af_state &af = *s.af;
    const int32_t n = zo::af_search_regions(af);
    af.search.pass = 1;
    // With all regions counted as reliable candidates, the rules about shares of regions stay out
    // of the way until a case lowers a count.
    af.search.candidate_count = af.search.reliable_candidate_count = static_cast<uint16_t>(n);
    af.lens_position = af.search.start_position = 300;
    constexpr int32_t r = 7;
    zo_test::give_credible_peak(&af, r, 320);
    c.change(af, r);
    EXPECT_EQ(af_accept_region_peak(&af, r), c.accepted);
    EXPECT_EQ(af.peak_state.accepted_count, c.accepted);
    // A refused peak leaves the list empty and the chosen region at -1, so a caller can tell it
    // from region 0.
    EXPECT_EQ(af.peak_state.chosen_region, c.accepted ? r : -1);
}

// A set bit means unreliable. The signature matches acceptance_case::change, so this serves both
// as a helper inside other cases and as a case's change by itself.
void unreliable(af_state &af, int32_t r) {
    zo::af_mask_set(af.layout.mask, r);
}

INSTANTIATE_TEST_SUITE_P(
    af, af_acceptance_rules,
    testing::Values(acceptance_case{"credible", [](af_state &, int32_t) {}, 1},
                    // The pass started from an interval far from this one.
                    acceptance_case{"apart_from_the_pass_start",
                                    [](af_state &af, int32_t r) {
                                        // The earlier interval, 90 to 110, lies far below the new
                                        // peak at 320.
                                        af_peak_state &pk = af.peak_state;
                                        pk.previous_peak1[r] = 100;
                                        pk.previous_peak1_low[r] = 90;
                                        pk.previous_peak1_high[r] = 110;
                                    },
                                    0},
                    acceptance_case{"near_the_pass_start",
                                    [](af_state &af, int32_t r) {
                                        af_peak_state &pk = af.peak_state;
                                        // This interval ends at 305, below 320 as well, but close
                                        // enough for the peak to be taken.
                                        pk.previous_peak1[r] = 318;
                                        pk.previous_peak1_low[r] = 290;
                                        pk.previous_peak1_high[r] = 305;
                                    },
                                    1},
                    // Noise climbs back to where it fell from again and again: without
                    // the near-focus evidence a small rebound is refused.
                    acceptance_case{"small_rebound_after_recoveries",
                                    [](af_state &af, int32_t r) {
                                        // A rebound of 50 after three recoveries is not enough by
                                        // itself. The next case keeps both numbers and adds only
                                        // the near-focus flag, which turns the answer.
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
                                        // The flag does not help when there was no rebound at all.
                                        af.snapshots.rebound1[r] = 0;
                                        af.snapshots.recovery_count[r] = 3;
                                        af.scene_descriptors.near_focus_flag[r] = 1;
                                    },
                                    0},
                    // A drop of a few percent, after frames that fell before it.
                    acceptance_case{"drop_within_noise",
                                    [](af_state &af, int32_t r) {
                                        af.region_statistics.fv1[r] = 990;
                                        af.fv_descriptors.fall1[r] = 4;
                                    },
                                    0},
                    acceptance_case{"small_drop_on_its_first_fall",
                                    [](af_state &af, int32_t r) {
                                        af.region_statistics.fv1[r] = 990;
                                        // The value is the same 990 as in the refused case before,
                                        // but this frame's own fall is 10 instead of 4, and the
                                        // direction is set.
                                        af.fv_descriptors.fall1[r] = 10;
                                        af.search.direction = -1;
                                    },
                                    1},
                    acceptance_case{"unreliable_with_a_narrow_swing",
                                    [](af_state &af, int32_t r) {
                                        unreliable(af, r);
                                        // A search minimum of 900 makes the swing narrow. The next
                                        // case marks the region unreliable too but leaves the
                                        // minimum that the helper gave it.
                                        af.snapshots.search_min1[r] = 900;
                                    },
                                    0},
                    acceptance_case{"unreliable_with_a_wide_swing", unreliable, 1},
                    acceptance_case{"unreliable_with_most_regions_unreliable",
                                    [](af_state &af, int32_t r) {
                                        unreliable(af, r);
                                        af.snapshots.search_min1[r] = 900;
                                        // With 15 regions a third is 5. Once so few candidates are
                                        // reliable, the narrow swing no longer counts against the
                                        // region.
                                        af.search.reliable_candidate_count = af.window.third_count;
                                    },
                                    1},
                    acceptance_case{"second_pass_off_the_edge",
                                    [](af_state &af, int32_t) { af.search.pass = 2; }, 0},
                    acceptance_case{"second_pass_at_the_edge",
                                    [](af_state &af, int32_t r) {
                                        // On a second pass the peak needs the region's edge_start
                                        // bit; the case before has the same pass without it and is
                                        // refused.
                                        af.search.pass = 2;
                                        zo::af_mask_set(af.peak_state.edge_start, r);
                                    },
                                    1}),
    [](const testing::TestParamInfo<acceptance_case> &i) { return std::string(i.param.name); });

TEST(af_accept_region_peak, a_first_peak_moves_the_list_up_instead_of_overwriting_it) {
    searching_state s;
    af_state &af = *s.af;
    af.search.pass = 1;
    af.search.candidate_count = 1;  // below half: an unreliable region may lead
    af.search.reliable_candidate_count = static_cast<uint16_t>(zo::af_search_regions(af));
    af.lens_position = af.search.start_position = 300;
    zo_test::give_credible_peak(&af, 2, 330);
    EXPECT_EQ(af_accept_region_peak(&af, 2), 1);
    // The chosen region is cleared (as the peak choice does for a stopped
    // search) while the list holds it.
    af.peak_state.chosen_region = -1;
    zo_test::give_credible_peak(&af, 4, 310);
    // Region 4 is unreliable, and its 310 is below the 330 already listed. With no chosen region
    // it still goes to the front, and region 2 moves to second place instead of being lost.
    zo::af_mask_set(af.layout.mask, 4);
    EXPECT_EQ(af_accept_region_peak(&af, 4), 1);
    EXPECT_EQ(af.peak_state.accepted_count, 2);
    EXPECT_EQ(af.peak_state.chosen_region, 4);
    EXPECT_EQ(
        (std::vector<int32_t>(af.peak_state.sorted_regions, af.peak_state.sorted_regions + 2)),
        (std::vector<int32_t>{4, 2}));
}

// counts[k] is the number of regions at level k, out of six levels.
struct class_case {
    int32_t counts[6];
    uint8_t expected;
};

class af_scene_class : public testing::TestWithParam<class_case> {};

TEST_P(af_scene_class, from_the_level_counts) {
    searching_state s;
    // The expected classes are worked out for 15 regions: the rows add up to 15 except the last,
    // whose sum of 3 makes the classifier leave the class alone.
    ASSERT_EQ(zo::af_search_regions(*s.af), 15);
    std::copy(GetParam().counts, GetParam().counts + 6, s.af->fv_descriptors.fv_class_counts);
    af_classify_scene(s.af);
    EXPECT_EQ(s.af->scene_class, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    af, af_scene_class,
    testing::Values(class_case{{15, 0, 0, 0, 0, 0}, 0}, class_case{{13, 2, 0, 0, 0, 0}, 0},
                    class_case{{10, 5, 0, 0, 0, 0}, 1}, class_case{{10, 3, 2, 0, 0, 0}, 1},
                    class_case{{8, 2, 3, 2, 0, 0}, 2}, class_case{{0, 0, 10, 0, 5, 0}, 5},
                    class_case{{0, 5, 0, 5, 5, 0}, 3}, class_case{{0, 1, 1, 8, 5, 0}, 4},
                    // Counts of another region count: unchanged.
                    class_case{{3, 0, 0, 0, 0, 0}, 3}));

TEST(af_start_search, opens_the_records_at_the_lens) {
    searching_state s;
    af_start_search(s.af, 222);
    EXPECT_EQ(s.af->results.status, 1);
    EXPECT_EQ(s.af->search.pass, 1);
    EXPECT_EQ(s.af->search.start_position, 222);
    EXPECT_EQ(s.af->search.candidate_count, 15);
    EXPECT_EQ(s.af->peak_state.chosen_region, -1);
    // The pass maximum starts from the region's current value, so a first fall is measured from
    // there and not from 0.
    EXPECT_EQ(s.af->snapshots.pass_max1[4], s.af->region_statistics.fv1[4]);
}

}  // namespace

namespace {

struct found_peak_case {
    const char *name;
    int32_t status;
    bool unreliable;
    int32_t peak_offset;  // peak1 - p
    int32_t pass_max;
    int32_t fv;
    bool dropped;
};

class af_found_peak : public testing::TestWithParam<found_peak_case> {};

// A started search whose region 0 holds a found peak, with its pass maximum
// and this frame's value; the search maximum is 1000.
struct search_with_found_peak {
    zo_test::af_fixture f;
    af_state *af = f.af();
    search_with_found_peak(int32_t pass_max, int32_t fv) {
        zo_test::lay_out_regions(af);
        // Opening the search resets the records, so the found bit and the maxima have to be
        // planted after it.
        af_start_search(af, 200);
        zo::af_mask_set(af->peak_state.peak1_found, 0);
        af->snapshots.search_max1[0] = 1000;
        af->snapshots.pass_max1[0] = pass_max;
        af->region_statistics.fv1[0] = fv;
        // Fall and rise are one change with opposite signs, taken here as if the region had stood
        // at its pass maximum on the frame before. Tests that need another history overwrite both.
        af->fv_descriptors.fall1[0] = pass_max - fv;
        af->fv_descriptors.rise1[0] = fv - pass_max;
    }
};

TEST_P(af_found_peak, leaves_the_candidates_when_the_search_cannot_stand_on_it) {
    const found_peak_case &c = GetParam();
    search_with_found_peak s(c.pass_max, c.fv);
    af_state *af = s.af;
    const int32_t p = af->range_a.lens_positions[1] + 50;
    af->peak_state.peak1[0] = p + c.peak_offset;
    af->results.status = c.status;
    // Direction 1 lowers the lens positions, so a positive offset means that the lens has already
    // gone past the peak; 30 is three coarse steps.
    af->search.direction = 1;
    af->search.coarse_step = 10;
    if (c.unreliable) zo::af_mask_set(af->layout.mask, 0);
    af_track_region_peak(af, 0, p);
    EXPECT_EQ(!zo::af_mask_test(af->search.candidate_mask, 0), c.dropped);
}

// The pass maximum is held against the search maximum of 1000: 900 is near enough and 700 is not,
// unless the lens stands at the peak. For an unreliable region even a fall of 1 in 1000 is too
// much once the lens is 100 away.
INSTANTIATE_TEST_SUITE_P(
    af, af_found_peak,
    testing::Values(
        found_peak_case{"pass_maximum_in_its_band", 1, false, 30, 900, 800, false},
        found_peak_case{"pass_maximum_below_its_band", 1, false, 30, 700, 600, true},
        found_peak_case{"below_its_band_at_the_peak", 1, false, 0, 700, 600, false},
        found_peak_case{"a_small_fall_far_from_the_peak", 2, true, 100, 1000, 999, true},
        found_peak_case{"the_same_fall_when_reliable", 2, false, 100, 1000, 999, false},
        // The lens at the peak itself: no distance to divide by.
        found_peak_case{"an_unreliable_region_at_its_peak", 2, true, 0, 1000, 999, false}),
    [](const testing::TestParamInfo<found_peak_case> &i) { return std::string(i.param.name); });

struct fall_case {
    const char *name;
    int32_t fv;  // after a pass maximum of 1000
    // Levels of the whole frame that the region is held against before its fall counts; 0 leaves
    // them without effect.
    int32_t p30, p875;
    // The falls are 15, 22, 40 and 100. 15 passes f/68 and raises element 3; 22 also passes f/48
    // and raises element 0; 40 also passes f/32 and raises elements 1 and 2; 100 also passes f/18
    // and raises element 4.
    std::array<int32_t, 5> falling;
};

class af_found_peak_falls : public testing::TestWithParam<fall_case> {};

TEST_P(af_found_peak_falls, are_counted_by_their_size) {
    const fall_case &c = GetParam();
    search_with_found_peak s(1000, c.fv);
    af_state *af = s.af;
    af->peak_state.peak1[0] = 200;
    // Without the second filter, fv1 alone decides the counts.
    af->region_statistics.has_filter2 = 0;
    af->fv_descriptors.fv1_p30 = c.p30;
    af->fv_descriptors.fv1_p875 = c.p875;
    af_track_region_peak(af, 0, 200);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(af->fv_descriptors.falling_counts[k], c.falling[k]) << k;
}

// A fall of 1000: f/68 is 14, f/48 20, f/42 23, f/32 31, f/18 55 (of the
// frame's value f).
INSTANTIATE_TEST_SUITE_P(
    af, af_found_peak_falls,
    testing::Values(fall_case{"a_small_fall", 985, 0, 0, {0, 0, 0, 1, 0}},
                    fall_case{"a_fall_past_a_48th", 978, 0, 0, {1, 0, 0, 1, 0}},
                    fall_case{"a_fall_past_a_32nd", 960, 0, 0, {1, 1, 1, 1, 0}},
                    fall_case{"a_steep_fall", 900, 0, 0, {1, 1, 1, 1, 1}},
                    // A region far below the frame's levels is not counted.
                    fall_case{"a_weak_region", 900, 8000, 10000, {0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<fall_case> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

struct late_riser_case {
    const char *name;
    int32_t fv;  // after 1000 on the previous frame
    uint8_t focus_class;
    float in_focus_ratio;
    int32_t p875;
    // A rise of 28 to 1028 is past f/42 = 24 but not past f/32 = 32, which leaves element 1 at 0;
    // a rise of 100 to 1100 is past both. Without focus only element 3 remains.
    std::array<int32_t, 4> rising;  // elements 0..3
};

class af_late_riser : public testing::TestWithParam<late_riser_case> {};

TEST_P(af_late_riser, counts_as_rising_by_its_rise_and_its_focus) {
    const late_riser_case &c = GetParam();
    // At its pass maximum, with no peak found yet.
    search_with_found_peak s(c.fv, c.fv);
    af_state *af = s.af;
    // The constructor plants a found peak, which has to be taken back here.
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->frame_use = af_use_still_request;
    af->search.direction = 1;
    af->fv_descriptors.rise1[0] = c.fv - 1000;
    af->fv_descriptors.fall1[0] = 1000 - c.fv;
    af->fv_descriptors.fv1_p875 = c.p875;
    af->scene_descriptors.focus_class[0] = c.focus_class;
    af->scene_descriptors.in_focus_ratio[0] = c.in_focus_ratio;
    af_track_region_peak(af, 0, 200);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(af->fv_descriptors.rising_counts[k], c.rising[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    af, af_late_riser,
    testing::Values(late_riser_case{"a_steep_rise", 1100, 0, 0.5f, 0, {1, 1, 1, 1}},
                    late_riser_case{"a_rise_past_a_42nd", 1028, 0, 0.5f, 0, {1, 0, 1, 1}},
                    late_riser_case{"a_rise_without_focus", 1100, 0, 0.0f, 0, {0, 0, 0, 1}},
                    late_riser_case{"a_region_past_focus", 1100, 4, 0.5f, 0, {0, 0, 0, 0}},
                    late_riser_case{"a_weak_region", 1100, 0, 0.5f, 40000, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<late_riser_case> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The main sweep's drop of a found peak by how its region swung against the
// others: region 0 fell to 950 from a pass and search maximum of 1000, the
// lens half way from infinity to 85 mm moving near, in a still request.
struct swing_drop_case {
    const char *name;
    int level;       // of swing_level_counts
    // The count has to exceed its limit: 4 regions are more than the quarter count of 3, but 3 are
    // not, and 6 are more than the third count of 5.
    int32_t count;   // regions at that level
    int32_t frames;  // of the main sweep
    int32_t swing;   // search_max1 - search_min1
    float along;     // lens position as a share of the span to 85 mm
    int32_t frame_use;
    bool face_window;
    int32_t status;
    bool dropped;
};

class af_swing_drop : public testing::TestWithParam<swing_drop_case> {};

// The size of the swing picks the rule: 30 lies between f/32 and f/24, 60 between f/18 and f/8,
// 130 between f/8 and a seventh of the search maximum. The wider the swing, the more it takes to
// drop the region: three frames, then six, then also a lens far on the near side.
TEST_P(af_swing_drop, leaves_or_keeps_the_candidate) {
    const swing_drop_case &c = GetParam();
    search_with_found_peak s(1000, 950);
    af_state *af = s.af;
    const focus_range &ra = af->range_a;
    // Giving positions as a share of this span keeps the cases independent of the numbers in the
    // fixture's focus range.
    const int32_t r8 = ra.lens_positions[8] - ra.lens_positions[1];
    const int32_t p = ra.lens_positions[1] + static_cast<int32_t>(c.along * static_cast<float>(r8));
    af->peak_state.peak1[0] = p - 10;
    // The constructor sets the search maximum to 1000, so the minimum follows from the swing: 30
    // gives 970.
    af->snapshots.search_min1[0] = 1000 - c.swing;
    af->snapshots.swing_level_counts[c.level] = c.count;
    // The constructor leaves the search in its start phase, so the phase under test has to be
    // written afterwards.
    af->results.status = c.status;
    af->frame_use = c.frame_use;
    af->window.face_window = c.face_window;
    af->search.direction = -1;
    // The lens has just come from the peak at p - 10, one coarse step away, moving towards larger
    // positions.
    af->search.previous_position = p - 10;
    af->search.coarse_step = 10;
    af->search.frames_in_search = static_cast<uint8_t>(c.frames);
    // The expected outcomes rest on these two counts, so a fixture with another grid stops here
    // rather than giving misleading results further down.
    ASSERT_EQ(af->window.quarter_count, 3);
    ASSERT_EQ(af->window.third_count, 5);
    af_track_region_peak(af, 0, p);
    EXPECT_EQ(!zo::af_mask_test(af->search.candidate_mask, 0), c.dropped);
}

constexpr int32_t still = af_use_still_request;
constexpr int32_t main_sweep = af_status_searching;

// f = 950: f/32 is 29, f/24 39, f/18 52, f/8 118; the search maximum / 7 is
// 142. Quarter and third counts: 3 and 5.
INSTANTIATE_TEST_SUITE_P(
    af, af_swing_drop,
    testing::Values(
        swing_drop_case{"barely_swung_while_others_swung", 1, 4, 3, 30, 0.5f, still, false,
                        main_sweep, true},
        swing_drop_case{"the_same_in_a_face_window", 1, 4, 3, 30, 0.5f, still, true, main_sweep,
                        false},
        swing_drop_case{"the_same_on_the_second_frame", 1, 4, 2, 30, 0.5f, still, false, main_sweep,
                        false},
        swing_drop_case{"the_same_in_the_start_phase", 1, 4, 3, 30, 0.5f, still, false,
                        af_status_search_started, false},
        swing_drop_case{"the_same_near_infinity", 1, 4, 3, 30, 0.2f, still, false, main_sweep,
                        false},
        swing_drop_case{"few_others_swung", 1, 3, 3, 30, 0.5f, still, false, main_sweep, false},
        // Most regions barely swing: a region without a rise goes after three
        // frames, except on video's third frame.
        swing_drop_case{"all_barely_swing", 0, 4, 3, 20, 0.5f, still, false, main_sweep, true},
        swing_drop_case{"all_barely_swing_in_video", 0, 4, 3, 20, 0.5f, af_use_video, false,
                        main_sweep, false},
        // A moderate swing while a third swing: after five frames.
        swing_drop_case{"moderate_swing_on_the_fifth_frame", 1, 6, 5, 60, 0.5f, still, false,
                        main_sweep, false},
        swing_drop_case{"moderate_swing_on_the_sixth_frame", 1, 6, 6, 60, 0.5f, still, false,
                        main_sweep, true},
        // A clear swing while a quarter swing strongly: dropped only far on
        // the near side.
        swing_drop_case{"clear_swing_mid_range", 4, 4, 6, 130, 0.5f, still, false, main_sweep,
                        false},
        swing_drop_case{"clear_swing_near", 4, 4, 6, 130, 0.8f, still, false, main_sweep, true}),
    [](const testing::TestParamInfo<swing_drop_case> &i) { return std::string(i.param.name); });

// before and after together cover three outcomes: the bit is set, cleared, or left as it was.
struct report_case {
    const char *name;
    int32_t recovery;
    uint8_t focus_class;
    bool in_focus, blurred, at_maximum;
    int32_t rebound;
    bool before, after;
};

class af_report_bit : public testing::TestWithParam<report_case> {};

// A region that never recovered loses the bit even when it is in focus at its maximum. After one
// recovery, focus, class and rebound decide: at the maximum a rebound of 100 is past 83 and sets
// the bit, one of 50 does not. At two recoveries the bit stays as it was.
TEST_P(af_report_bit, follows_focus_and_recovery) {
    const report_case &c = GetParam();
    // At 1000 the region stands at its pass maximum, at 950 below it.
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
    // Set after the constructor has run, because opening a search clears these bits.
    if (c.before) zo::af_mask_set(af->peak_state.report, 0);
    af_track_region_peak(af, 0, 200);
    EXPECT_EQ(zo::af_mask_test(af->peak_state.report, 0), c.after);
}

// M / 12 of the pass maximum 1000 is 83.
INSTANTIATE_TEST_SUITE_P(
    af, af_report_bit,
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

TEST(af_start_search, clears_the_report_bits) {
    searching_state s;
    zo::af_mask_set(s.af->peak_state.report, 3);
    af_start_search(s.af, 100);
    EXPECT_FALSE(zo::af_mask_test(s.af->peak_state.report, 3));
}

}  // namespace

namespace {

// Writes region 0 only, at the slot that lies age frames before frame_count. The count therefore
// has to be set first: at 10, an age of 2 means frame 8.
void put_ring(af_state *af, int32_t age, int32_t fv, int32_t position) {
    const int32_t slot = zo::af_ring_slot(af->frame_count, age) * af->work.regions;
    af->region_statistics.fv1_ring[slot] = fv;
    af->region_statistics.position_ring[slot] = position;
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

class af_rise_interval : public testing::TestWithParam<rise_interval_case> {};

// With direction -1 the lens came from smaller positions, so the low bound is set; direction 1
// mirrors this on the high bound. Two rises of 40 make 80, under 100, and the bound goes back two
// frames to 190. 60 + 50 = 110 lies between 100 and 125 and gives 200. 90 + 50 = 140 is past 125
// and gives 210, one frame back.
TEST_P(af_rise_interval, reaches_back_by_the_rises) {
    const rise_interval_case &c = GetParam();
    search_with_found_peak s(6800, 6800);
    af_state *af = s.af;
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->frame_count = 10;
    put_ring(af, 1, 6800 - c.rise, c.pos1);
    // The older sample lies below this frame by both rises, which keeps the rings in step with
    // rise1 and previous_rise1 set further down.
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
    // -1 is not a lens position, so a bound that the step leaves alone can be recognised.
    af->peak_state.peak1_low[0] = -1;
    af->peak_state.peak1_high[0] = -1;
    af_track_region_peak(af, 0, c.p);
    // In near_steep, 10 x 6800 / 68 = 1000 over a rise of 200 is 5, so the low bound is 220 - 5 =
    // 215 and the high bound closes at the lens.
    EXPECT_EQ(af->peak_state.peak1_low[0], c.low);
    EXPECT_EQ(af->peak_state.peak1_high[0], c.high);
}

INSTANTIATE_TEST_SUITE_P(
    af, af_rise_interval,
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

class af_found_peak_withdrawal : public testing::TestWithParam<withdraw_case> {};

TEST_P(af_found_peak_withdrawal, by_the_rises_and_the_range) {
    const withdraw_case &c = GetParam();
    search_with_found_peak s(1000, 970);
    af_state *af = s.af;
    const int32_t *lp = af->range_a.lens_positions;
    // Leaves room for a midpoint strictly between entries 5 and 7. The other case takes lp[5] - 1,
    // a single position outside that range, so it tests the limit closely.
    ASSERT_LT(lp[5] + 2, lp[7]);
    const int32_t p = c.mid_range ? (lp[5] + lp[7]) / 2 : lp[5] - 1;
    // The peak is placed a sixth of the span behind the moving lens, well away from where the lens
    // stands now.
    af->peak_state.peak1[0] = p - (lp[8] - lp[1]) / 6;
    af->search.direction = -1;
    af->search.previous_position = p - 5;
    // The constructor measured the change from the pass maximum, a fall of 30. Here the region
    // rises by 5 on this frame although it is still 30 below that maximum.
    af->fv_descriptors.rise1[0] = 5;
    af->fv_descriptors.fall1[0] = -5;
    // With 30 the two rises make 35, past 970 / 32 = 30, and the fall of 30 is under 8 x 35 = 280,
    // so the peak is withdrawn even outside the middle range.
    af->fv_descriptors.previous_rise1[0] = c.previous_rise;
    af_track_region_peak(af, 0, p);
    EXPECT_EQ(!zo::af_mask_test(af->peak_state.peak1_found, 0), c.withdrawn);
}

INSTANTIATE_TEST_SUITE_P(
    af, af_found_peak_withdrawal,
    testing::Values(withdraw_case{"small_fall_mid_range", true, 0, true},
                    withdraw_case{"small_fall_far", false, 0, false},
                    // Two frames rose past f/32 together, the fall is under eight times that.
                    withdraw_case{"two_frames_rising", false, 30, true}),
    [](const testing::TestParamInfo<withdraw_case> &i) { return std::string(i.param.name); });

TEST(af_track_region_peak, a_peak_found_on_a_fall_carries_the_near_bound_with_it) {
    search_with_found_peak s(1000, 950);
    af_state *af = s.af;
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->frame_count = 10;
    // Ages 2, 1 and 0 give the curve 900, 1000, 950, whose middle sample is the highest, as a
    // vertex needs.
    put_ring(af, 2, 900, 200);
    put_ring(af, 1, 1000, 210);
    put_ring(af, 0, 950, 220);
    af->search.direction = af->search.previous_direction = -1;
    af->search.search_flags = 0;
    af->search.previous_position = 210;
    af->search.coarse_step = 10;
    // Kept equal to the ring sample of age 1, so that both records of the previous frame agree.
    af->fv_descriptors.previous_fv1[0] = 1000;
    af->peak_state.peak1_low[0] = 150;
    // The lowest starts above and the highest below any position used here, so the first peak
    // found sets both.
    af->peak_state.lowest_peak = 1000;
    af->peak_state.highest_peak = 0;
    // A vertex where the peak was expected is still the vertex.
    af->scene_descriptors.expected_peak[0] = 212;
    af_track_region_peak(af, 0, 220);
    // The vertex of 900, 1000, 950 at 200, 210, 220 is 211.7.
    EXPECT_EQ(af->peak_state.peak1[0], 212);
    // The bound moves from 150 by 2, as far as the vertex at 212 lies from the middle sample at
    // 210.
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

class af_turned_vertex : public testing::TestWithParam<turned_vertex_case> {};

TEST_P(af_turned_vertex, stays_where_the_samples_put_it) {
    const int32_t start = GetParam().start;
    const parabola_case &c = GetParam().samples;
    // The middle sample serves as the pass maximum and the newest one as the current value, so the
    // region has just begun to fall.
    search_with_found_peak s(c.y[1], c.y[2]);
    af_state *af = s.af;
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->frame_count = 10;
    // k runs from the oldest sample to the newest, so the age is 2 - k.
    for (int k = 0; k < 3; ++k) put_ring(af, 2 - k, c.y[k], c.x[k]);
    af->search.direction = af->search.previous_direction = c.direction;
    af->search.search_flags = 8;
    af->search.start_position = start;
    af->search.previous_position = c.x[1];
    // With this step a peak placed one step from the start would come out at 170 or 280, clearly
    // apart from the expected 191 and 267.
    af->search.coarse_step = 20;
    af->fv_descriptors.previous_fv1[0] = c.y[1];
    af_track_region_peak(af, 0, c.x[2]);
    EXPECT_EQ(af->peak_state.peak1[0], c.expected);
}

// The cases mirror each other. The samples are 23 apart, and the last, 203, is higher than the
// first, 185, so the vertex lies about 4.1 beyond the middle one: 195 - 4.1 and 263 + 4.1.
INSTANTIATE_TEST_SUITE_P(
    af, af_turned_vertex,
    testing::Values(
        // Near of the start at 150 and back towards far: 190.8, not 170.
        turned_vertex_case{
            "far_after_a_turn_near", 150, {1, {218, 195, 172}, {185, 219, 203}, 191}},
        // Far of the start at 300 and back towards near: 267.1, not 280.
        turned_vertex_case{
            "near_after_a_turn_far", 300, {-1, {240, 263, 286}, {185, 219, 203}, 267}}),
    [](const testing::TestParamInfo<turned_vertex_case> &i) { return std::string(i.param.name); });

TEST(af_start_pass, keeps_the_found_peaks_and_starts_from_them) {
    search_with_found_peak s(1000, 950);
    af_state *af = s.af;
    af->peak_state.peak1[0] = 240;
    // A new pass is not a new search: the found bits stay, and the peak becomes the previous one
    // that acceptance compares with. The pass maximum starts again from this frame's 950, not from
    // the old 1000.
    af_start_pass(af);
    EXPECT_TRUE(zo::af_mask_test(af->peak_state.peak1_found, 0));
    EXPECT_EQ(af->peak_state.previous_peak1[0], 240);
    EXPECT_EQ(af->snapshots.pass_max1[0], 950);
}

}  // namespace

namespace {

TEST(af_track_region_peak, a_steep_rise_on_a_large_sum_reaches_back_in_64_bits) {
    search_with_found_peak s(2000000000, 2000000000);
    af_state *af = s.af;
    zo::af_mask_clear(af->peak_state.peak1_found, 0);
    af->search.direction = af->search.previous_direction = -1;
    af->search.search_flags = 0;
    // From 4000 to 5000 the lens travels 1000 positions in one frame, a distance large enough to
    // push the product with the focus value to 2e12.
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

TEST(af_start_search, without_the_second_filter_leaves_its_arrays_alone) {
    searching_state s;
    af_state *af = s.af;
    af->region_statistics.has_filter2 = 0;
    // Marker values that opening the search would overwrite if it touched the second filter's
    // arrays.
    af->peak_state.peak2[0] = 77;
    af->peak_state.peak2_high[0] = 88;
    af->snapshots.pass_max2[0] = 55;
    zo::af_mask_set(af->peak_state.peak2_found, 0);
    af_start_search(af, 300);
    EXPECT_EQ(af->peak_state.peak2[0], 77);
    EXPECT_EQ(af->peak_state.peak2_high[0], 88);
    EXPECT_EQ(af->snapshots.pass_max2[0], 55);
    EXPECT_TRUE(zo::af_mask_test(af->peak_state.peak2_found, 0));
    // The first filter's peak starts at the lens position, which shows that the search was really
    // opened and the markers did not survive by accident.
    EXPECT_EQ(af->peak_state.peak1[0], 300);
}

}  // namespace
