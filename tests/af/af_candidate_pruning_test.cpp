// Found peaks the search cannot stand on leave the candidates.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_search_builder.h"

namespace {

using zo_test::search_with_found_peak;

struct found_peak_case {
    const char *name;
    int32_t status;
    bool unreliable;
    int32_t peak_offset;  // peak1 - p
    int32_t pass_max;
    int32_t fv;
    bool dropped;
    // The frame after the sweep turned: the pass maximum restarted there.
    bool turning = false;
};

class AfFoundPeak : public testing::TestWithParam<found_peak_case> {};

TEST_P(AfFoundPeak, LeavesTheCandidatesWhenTheSearchCannotStandOnIt) {
    const found_peak_case &c = GetParam();
    search_with_found_peak s(c.pass_max, c.fv);
    af_state *af = s.af;
    const int32_t p = af->range_a.lens_positions[1] + 50;
    af->peak_state.peak1[0] = p + c.peak_offset;
    af->results.status = c.status;
    af->search.direction = 1;
    af->search.coarse_step = 10;
    af->search.reversal_pending = c.turning;
    if (c.unreliable) zo::af_mask_set(af->layout.mask, 0);
    af_track_region_peak(af, 0, p);
    EXPECT_EQ(!zo::af_mask_test(af->search.candidate_mask, 0), c.dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfFoundPeak,
    testing::Values(
        found_peak_case{"pass_maximum_in_its_band", 1, false, 30, 900, 800, false},
        found_peak_case{"pass_maximum_below_its_band", 1, false, 30, 700, 600, true},
        found_peak_case{"below_its_band_at_the_peak", 1, false, 0, 700, 600, false},
        found_peak_case{"below_its_band_on_the_turn", 1, false, 30, 700, 600, false, true},
        found_peak_case{"a_small_fall_far_from_the_peak", 2, true, 100, 1000, 999, true},
        found_peak_case{"the_same_fall_when_reliable", 2, false, 100, 1000, 999, false},
        // The lens at the peak itself: no distance to divide by.
        found_peak_case{"an_unreliable_region_at_its_peak", 2, true, 0, 1000, 999, false}),
    [](const testing::TestParamInfo<found_peak_case> &i) { return std::string(i.param.name); });

// The main sweep's drop of a found peak by how its region swung against the
// others: region 0 fell to 950 from a pass and search maximum of 1000, the
// lens half way from infinity to 85 mm moving near, in a still request.
struct swing_drop_case {
    const char *name;
    int level;       // of swing_level_counts
    int32_t count;   // regions at that level
    int32_t frames;  // of the main sweep
    int32_t swing;   // search_max1 - search_min1
    float along;     // lens position as a share of the span to 85 mm
    int32_t frame_use;
    bool face_window;
    int32_t status;
    bool dropped;
};

class AfSwingDrop : public testing::TestWithParam<swing_drop_case> {};

TEST_P(AfSwingDrop, LeavesOrKeepsTheCandidate) {
    const swing_drop_case &c = GetParam();
    search_with_found_peak s(1000, 950);
    af_state *af = s.af;
    const focus_range &ra = af->range_a;
    const int32_t r8 = ra.lens_positions[8] - ra.lens_positions[1];
    const int32_t p = ra.lens_positions[1] + static_cast<int32_t>(c.along * static_cast<float>(r8));
    af->peak_state.peak1[0] = p - 10;
    af->snapshots.search_min1[0] = 1000 - c.swing;
    af->snapshots.swing_level_counts[c.level] = c.count;
    af->results.status = c.status;
    af->frame_use = c.frame_use;
    af->window.face_window = c.face_window;
    af->search.direction = -1;
    af->search.previous_position = p - 10;
    af->search.coarse_step = 10;
    af->search.frames_in_search = static_cast<uint8_t>(c.frames);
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
    Af, AfSwingDrop,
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

}  // namespace
