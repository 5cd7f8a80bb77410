/*
 * Drives the focus search's frame check, its stop test and its single step on a fixture state with
 * hand-set fields. verify_statistics tells whether a frame's sums are new and whether the second
 * filter takes part; stop_focus_search tells whether a search must end. The stop and step tests
 * lay out the regions, start the search and only then write a case's fields, so that the start
 * cannot overwrite them. A stop may be a conclusion, a counted failure or neither, which is why
 * concluded and failure_count are checked beside the return value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

TEST(VerifyStatistics, AFrameWithoutTheSecondFilterDropsItsPeakNotItsArrays) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    // Kept because the frame's fv2 pointer is cleared below and the later frame has to point at
    // the same storage again.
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

// A frame is new when its sums differ from those calculate_common_statistics_descriptors recorded,
// so that call has to sit between the first two checks. Raising a single region's sum by 1 is
// enough to make the frame new again.
TEST(VerifyStatistics, RepeatedSumsAreNotNew) {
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

class StopFocusSearchOn : public testing::TestWithParam<exposure_case> {};

// On an exposure of 10000 a change of 900, or 9 percent, stops a search at 300 in direction 1,
// while 5 percent does not. At 150, below the 500 mm position, the same 9 percent is ignored. In
// direction -1 a drop of 9 percent passes and one of 11 percent stops.
TEST_P(StopFocusSearchOn, AnExposureJump) {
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

// The fixture's 500 mm position is 200.
INSTANTIATE_TEST_SUITE_P(Af, StopFocusSearchOn,
                         testing::Values(exposure_case{10000, 500, 1, 300, 0},
                                         exposure_case{10000, 900, 1, 300, 1},
                                         exposure_case{10000, 900, 1, 150, 0},
                                         exposure_case{10000, -900, -1, 300, 0},
                                         exposure_case{10000, -1100, -1, 300, 1},
                                         // No exposure known: nothing to compare.
                                         exposure_case{0, 0, 1, 300, 0}));

TEST(StopFocusSearch, TooFewCandidatesFailTheSearch) {
    af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af_start_search(af, 200);
    // One candidate among the fixture's 15 regions is too few, so the stop is also counted as a
    // failure.
    af->search.candidate_count = 1;
    EXPECT_EQ(stop_focus_search(af, 200), 1);
    EXPECT_EQ(af->search.failure_count, 1);
}

}  // namespace

namespace {

// With a null state the sign of the last argument decides: 0 and 24000 pass, -1 does not, and a
// second argument of 1000 does not prevent a pass at 0.
TEST(GetLensActuatorStatus, WithoutAFrameNoTimeHasPassed) {
    EXPECT_TRUE(get_lens_actuator_status(nullptr, 1000, 0));
    EXPECT_TRUE(get_lens_actuator_status(nullptr, 0, 24000));
    EXPECT_FALSE(get_lens_actuator_status(nullptr, 0, -1));
}

}  // namespace

namespace {

// A search of the fixture in its first frame, with the scene still and
// nothing moved: the stop test lets it go on.
af_state *searching(af_fixture &f, uint32_t frame_use = 1) {
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af_start_search(af, 200);
    af->frame_use = frame_use;
    af->search.focus_change_factor = 1.0f;
    af->search.direction = 1;
    af->exposure_ring[0] = 10000;
    af->exposure_change = 0;
    const int32_t n = zo::af_search_regions(*af);
    std::fill_n(af->fv_descriptors.luma_grid, n, uint8_t{100});
    std::fill_n(af->fv_descriptors.previous_luma_grid, n, uint8_t{100});
    return af;
}

struct stability_case {
    const char *name;
    uint8_t motion;
    bool restart_pending;
    bool scene_changed;  // the luminance grid differs from the last frame's
    uint8_t stop;
};

class StopFocusSearchStability : public testing::TestWithParam<stability_case> {};

// The motion level decides whether a changed scene matters. At 80 it stops the search, at 50 only
// while a restart waits, and at 36 not even then. A level of 200 read as a signed byte is 200 -
// 256 = -56, so it falls below these levels.
TEST_P(StopFocusSearchStability, ComparesTheLuminanceGridsOnlyUnderMotion) {
    const stability_case &c = GetParam();
    af_fixture f;
    af_state *af = searching(f);
    af->motion_ring[0] = af->motion_ring[1] = c.motion;
    af->restart_pending = c.restart_pending;
    if (c.scene_changed) {
        const int32_t n = zo::af_search_regions(*af);
        // Raises every other region from 100 to 220. With 15 regions these are 0, 2 and so on up
        // to 14, eight changed against seven unchanged.
        for (int32_t r = 0; r < n; r += 2) af->fv_descriptors.luma_grid[r] = 220;
    }
    EXPECT_EQ(stop_focus_search(af, 150), c.stop);
    EXPECT_EQ(af->search.concluded, 0);
    EXPECT_EQ(af->search.failure_count, 0);  // a stop is no failed search
}

INSTANTIATE_TEST_SUITE_P(
    Af, StopFocusSearchStability,
    testing::Values(stability_case{"fast_motion_and_a_changed_scene", 80, false, true, 1},
                    stability_case{"fast_motion_and_a_still_scene", 80, false, false, 0},
                    stability_case{"some_motion_while_a_restart_waits", 50, true, true, 1},
                    stability_case{"some_motion_without_a_restart", 50, false, true, 0},
                    stability_case{"little_motion_never_compares", 36, true, true, 0},
                    // Motion levels above 127 are negative as the toolbox's
                    // signed level: no motion at all.
                    stability_case{"a_level_read_as_negative", 200, false, true, 0}),
    [](const testing::TestParamInfo<stability_case> &i) { return std::string(i.param.name); });

struct failure_case {
    const char *name;
    uint32_t frame_use;
    uint8_t drops;
    uint8_t turns;
    int32_t exposure_change;
    uint8_t stop;
    uint8_t failures;  // failure_count afterwards
};

class StopFocusSearchAfterATurn : public testing::TestWithParam<failure_case> {};

// Dropped regions stop the search once they pass a third: 5 of 15 goes on, 6 stops. Six turned
// regions stop it only when the exposure moves as well, at a change of 40 in 10000 but not at 0 or
// 2. With frame_use 3 the drops still stop the search, yet failure_count stays 0.
TEST_P(StopFocusSearchAfterATurn, FailsWhenTooManyRegionsWereDroppedOrTurned) {
    const failure_case &c = GetParam();
    af_fixture f;
    af_state *af = searching(f, c.frame_use);
    af->search.reversal_drop_count = c.drops;
    af->search.reversal_turn_count = c.turns;
    af->exposure_change = c.exposure_change;
    // Far from the near end and with rising regions, only the counts decide.
    af->search.direction = -1;
    EXPECT_EQ(stop_focus_search(af, 150), c.stop);
    EXPECT_EQ(af->search.concluded, 0);
    EXPECT_EQ(af->search.failure_count, c.failures);
}

// The fixture's 15 regions: a quarter is 3, a third 5.
INSTANTIATE_TEST_SUITE_P(
    Af, StopFocusSearchAfterATurn,
    testing::Values(failure_case{"a_third_dropped", 1, 5, 0, 0, 0, 0},
                    failure_case{"more_than_a_third_dropped", 1, 6, 0, 0, 1, 1},
                    failure_case{"dropped_in_video_counts_no_try", 3, 6, 0, 0, 1, 0},
                    failure_case{"turned_while_the_exposure_is_still", 1, 0, 6, 0, 0, 0},
                    failure_case{"turned_while_the_exposure_moves", 1, 0, 6, 40, 1, 1},
                    // A step of the exposure's rounding (2 in 10000) turns no
                    // region: the turns were the scene's.
                    failure_case{"turned_while_the_exposure_steps_by_its_rounding", 1, 0, 6, 2, 0,
                                 0}),
    [](const testing::TestParamInfo<failure_case> &i) { return std::string(i.param.name); });

// Both calls see the same candidates, and the failure count makes the difference: the first finds
// 0, counts a failure and stops, the second finds 1 and lets the sweep go on without counting
// again.
TEST(StopFocusSearch, TheMainSweepWithoutACentreCandidateCountsOneFailure) {
    af_fixture f;
    af_state *af = searching(f);
    af->results.status = af_status_searching;
    // Fewer than half the regions are left, none of them at the centre.
    std::fill_n(af->search.candidate_mask, af->mask_words, 0u);
    const int32_t n = zo::af_search_regions(*af);
    int32_t kept = 0;
    // Keeps the first third_count regions outside the centre cross, 5 with the fixture's 15.
    for (int32_t r = 0; r < n && kept < af->window.third_count; ++r)
        if (!((af->layout.centre_cross_mask >> r) & 1u)) {
            zo::af_mask_set(af->search.candidate_mask, r);
            ++kept;
        }
    // The count is a field of its own and has to agree with the bits set above.
    af->search.candidate_count = static_cast<uint16_t>(kept);
    af->search.changed_count = 0;
    EXPECT_EQ(stop_focus_search(af, 150), 1);
    EXPECT_EQ(af->search.failure_count, 1);
    // With the failure counted, the sweep goes on.
    EXPECT_EQ(stop_focus_search(af, 150), 0);
    EXPECT_EQ(af->search.failure_count, 1);
}

// Unlike the main sweep above, an earlier failure does not end the counting: both calls return 0
// and each adds one, so the count ends at 2. The candidates are one short of a third, 4 of 15.
TEST(StopFocusSearch, VideoWithFewCandidatesInsideTheRangeCountsWithoutStopping) {
    af_fixture f;
    af_state *af = searching(f, 3);
    af->results.status = af_status_searching;
    af->search.candidate_count = static_cast<uint16_t>(af->window.third_count - 1);
    af->search.changed_count = 0;
    af->search.range_check = 0;
    EXPECT_EQ(stop_focus_search(af, 150), 0);
    EXPECT_EQ(stop_focus_search(af, 150), 0);
    EXPECT_EQ(af->search.failure_count, 2);
}

TEST(StopFocusSearch, VideoInFocusOnTheBackSideConcludesTheStartPhase) {
    af_fixture f;
    af_state *af = searching(f, 3);
    af->search.phase = 1;
    af->scene_descriptors.focus_class_counts[4] = af->window.half_count + 1;
    EXPECT_EQ(stop_focus_search(af, 150), 1);
    EXPECT_EQ(af->search.concluded, 1);
    // A region past its peak keeps the search going.
    af->search.concluded = 0;
    // Class 4 still holds more than half_count regions, so this single region in class 5 is what
    // outweighs them.
    af->scene_descriptors.focus_class_counts[5] = 1;
    EXPECT_EQ(stop_focus_search(af, 150), 0);
}

// The stop is already decided when the step runs. An unconcluded one reports failure and leaves
// the next position at the 180 passed in, although region 2 is chosen and has a peak at 260.
TEST(AfHillClimbStep, AnUnconcludedStopFailsEvenWithAChosenRegion) {
    af_fixture f;
    af_state *af = searching(f);
    for (const uint8_t concluded : {0, 1}) {
        SCOPED_TRACE(concluded);
        // Each round starts afresh so that the second does not inherit the first one's search
        // state. The peak and the stop flags are therefore written after it.
        af_start_search(af, 200);
        af->peak_state.chosen_region = 2;
        af->peak_state.peak1[2] = 260;
        af->search.stopped = 1;
        af->search.concluded = concluded;
        af_hill_climb_step(af, 180);
        // Only a concluded stop goes to the chosen peak.
        EXPECT_EQ(af->results.status, concluded ? af_status_success : af_status_failed);
        EXPECT_EQ(af->next_position, concluded ? 260 : 180);
    }
}

}  // namespace
