#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "af/af_lens_model.h"
#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

struct step_state {
    af_fixture f;
    af_state *af;
    step_state() : af(f.af()) { zo_test::lay_out_regions(af); }
};

TEST(AfNextStepPosition, OneFilterSteps135CoarseSteps) {
    step_state s;
    s.af->search.coarse_step = 20;
    s.af->search.direction = -1;
    EXPECT_EQ(af_next_step_position(s.af, 200), 227);
    s.af->search.direction = 1;
    EXPECT_EQ(af_next_step_position(s.af, 200), 173);
    // A coarse step of 0 still moves the lens.
    s.af->search.coarse_step = 0;
    EXPECT_EQ(af_next_step_position(s.af, 200), 199);
}

TEST(AfNextStepPosition, TwoFiltersKeepTheStepWithinItsLimits) {
    step_state s;
    int32_t fv2[64] = {};
    s.af->region_statistics.fv2 = fv2;
    s.af->region_statistics.has_filter2 = 1;
    s.af->search.coarse_step = 20;
    s.af->search.direction = -1;
    const focus_range &ra = s.af->range_a;
    const int32_t next = af_next_step_position(s.af, 200);
    EXPECT_GE(next - 200,
              static_cast<int32_t>(0.024f * (ra.lens_positions[9] - ra.lens_positions[0])));
    EXPECT_LE(next - 200,
              static_cast<int32_t>(0.32f * (ra.lens_positions[9] - ra.lens_positions[1])));
    s.af->region_statistics.fv2 = nullptr;
}

TEST(AfNextStepPosition, TwoFiltersWeighTheRegionsExpectedPeaks) {
    step_state s;
    af_state &af = *s.af;
    int32_t fv2[64] = {};
    af.region_statistics.fv2 = fv2;
    af.region_statistics.has_filter2 = 1;
    af.search.coarse_step = 20;
    af.search.direction = -1;
    const int32_t n = zo::af_search_regions(af);
    const focus_range &ra = af.range_a;
    const int32_t p = ra.lens_positions[1] - 10;  // before infinity: the full near weight
    // Without weights the step is the coarse step, above its floor.
    std::fill_n(af.scene_descriptors.region_weight, n, 0.0f);
    const int32_t floor =
        static_cast<int32_t>(0.024f * (ra.lens_positions[9] - ra.lens_positions[0]));
    EXPECT_EQ(af_next_step_position(&af, p), p + std::max(20, floor));
    // Every region undecided with no estimate of the next focus change: twice
    // the coarse step per region, (1 + 15 x 2 x 0.5) / 7.5 of it in all.
    std::fill_n(af.scene_descriptors.region_weight, n, 0.5f);
    EXPECT_EQ(af_next_step_position(&af, p), p + static_cast<int32_t>(16.0f / 7.5f * 20.0f));
    EXPECT_FLOAT_EQ(af.scene_descriptors.step_factor[0], 2.0f);
    // All regions in focus on the front side, their peaks half a step ahead:
    // each region's share is raised to one coarse step.
    std::fill_n(af.scene_descriptors.focus_class, n, uint8_t{3});
    std::fill_n(af.scene_descriptors.expected_peak, n, p + 10);
    std::fill_n(af.fv_descriptors.rise1, n, 5);
    EXPECT_EQ(af_next_step_position(&af, p), p + static_cast<int32_t>(8.5f / 7.5f * 20.0f));
    EXPECT_FLOAT_EQ(af.scene_descriptors.step_factor[0], 1.0f);
    af.region_statistics.fv2 = nullptr;
}

struct range_case {
    int32_t p;
    uint32_t range_mode;
    int32_t expected;
};

class AfRangeCheck : public testing::TestWithParam<range_case> {};

TEST_P(AfRangeCheck, ReportsTheEnds) {
    step_state s;
    s.af->search.coarse_step = 20;
    s.af->focus_range_mode = GetParam().range_mode;
    EXPECT_EQ(do_out_of_range_check(s.af, GetParam().p), GetParam().expected);
}

// The fixture's range: start of travel 79, 500 mm 200, end of travel 457; the lens span 1023.
INSTANTIATE_TEST_SUITE_P(Af, AfRangeCheck,
                         testing::Values(range_case{-5, 0, 0}, range_case{300, 0, 0},
                                         range_case{457, 0, 1}, range_case{990, 0, 1},
                                         range_case{60, 0, -1}, range_case{40, 0, -1},
                                         range_case{150, 1, -1}, range_case{300, 1, 0}));

TEST(AfVideoFineStep, AQuarterOfTheCoarseStepTowardsTheChosenPeak) {
    step_state s;
    af_search_state &st = s.af->search;
    st.coarse_step = 40;
    st.concluded = 1;
    st.previous_position = 180;
    s.af->peak_state.chosen_region = 2;
    s.af->peak_state.peak1[2] = 240;
    // Moving towards the peak: keep the direction.
    EXPECT_EQ(af_video_fine_step(s.af, 200), -1);
    EXPECT_EQ(st.fine_step, 10);
    EXPECT_EQ(st.fine_step_count, 4);
    // Past it: reverse.
    st.previous_position = 240;
    EXPECT_EQ(af_video_fine_step(s.af, 260), 1);
    // A coarse step of 0 keeps a fine step of 1.
    st.coarse_step = 0;
    af_video_fine_step(s.af, 241);
    EXPECT_EQ(st.fine_step, 1);
}

struct finish_case {
    const char *name;
    uint32_t frame_use;
    uint8_t concluded;
    int32_t chosen;  // -1 none
    int32_t status;
    int32_t next;  // the lens request
};

class AfFinish : public testing::TestWithParam<finish_case> {};

// At lens 300, from 280, with region 1's peak at 321.
TEST_P(AfFinish, EndsTheStoppedSearch) {
    const finish_case &c = GetParam();
    step_state s;
    af_state &af = *s.af;
    af_start_search(&af, 280);
    af.frame_use = c.frame_use;
    af.search.coarse_step = 40;
    af.search.direction = -1;
    af.search.concluded = c.concluded;
    af.search.previous_position = 280;
    af.peak_state.chosen_region = c.chosen;
    af.peak_state.peak1[1] = 321;
    af.peak_state.accepted_count = c.chosen >= 0;
    af.peak_state.sorted_regions[0] = 1;
    af_finish_search(&af, 300);
    EXPECT_EQ(af.results.status, c.status);
    EXPECT_EQ(af.next_position, c.next);
    EXPECT_EQ(af.search.stopped, 1);
}

// Outside a still request, a stop that counted no failure leaves no verdict:
// status 0, the lens where it stands unless the search last moved towards
// near (then where it came from), and the next search starts from the idle
// frames. A counted failure, and a third stop in a row, fail as before.
TEST(AfFinishAfterAStop, WaitsForTheNextSearchUnlessAFailureWasCounted) {
    struct stop_case {
        const char *name;
        int32_t direction;
        uint8_t failures, restarts;
        int32_t status, next;
    };
    for (const stop_case &c : {stop_case{"towards_near", -1, 0, 0, af_status_idle, 280},
                               stop_case{"towards_far", 1, 0, 0, af_status_idle, 300},
                               stop_case{"second_restart", 1, 0, 1, af_status_idle, 300},
                               stop_case{"failure_counted", 1, 1, 0, af_status_failed, 300},
                               stop_case{"third_stop", 1, 0, 2, af_status_failed, 300}}) {
        SCOPED_TRACE(c.name);
        step_state s;
        af_state &af = *s.af;
        af_start_search(&af, 280);
        af.frame_use = af_use_continuous_still;
        af.search.direction = c.direction;
        af.search.previous_position = 280;
        af.search.failure_count = c.failures;
        af.search.stop_restarts = c.restarts;
        af.search.stopped = 1;
        af_finish_search(&af, 300);
        EXPECT_EQ(af.results.status, c.status);
        EXPECT_EQ(af.next_position, c.next);
        EXPECT_EQ(af.search.restart_after_stop, c.status == af_status_idle);
        EXPECT_EQ(af.search.stopped, c.status != af_status_idle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfFinish,
    testing::Values(finish_case{"concluded_on_a_peak", 0, 1, 1, 3, 321},
                    finish_case{"concluded_without_a_peak", 0, 1, -1, 4, 280},
                    // A stop that did not conclude fails; the lens walks back
                    // over the idle frames.
                    finish_case{"not_concluded", 1, 0, 1, 4, 300},
                    // Video settles on the peak with a fine step (10) towards it.
                    finish_case{"video_concluded", 3, 1, 1, 3, 310}),
    [](const testing::TestParamInfo<finish_case> &i) { return std::string(i.param.name); });

TEST(AfSelectPeakRegion, AStoppedSearchHasNoPeak) {
    step_state s;
    s.af->peak_state.chosen_region = 3;
    s.af->search.stopped = 1;
    EXPECT_EQ(af_select_peak_region(s.af), 0);
    EXPECT_EQ(s.af->peak_state.chosen_region, -1);
}

struct peak_choice_case {
    const char *name;
    int32_t chosen;
    uint8_t stopped, concluded, failures;
    uint8_t result, failures_after, stopped_after, concluded_after;
};

class AfSelectPeakRegionTable : public testing::TestWithParam<peak_choice_case> {};

// The choice leaves the peak the start phase turned at to the start phase;
// finding none stops a running search as one more failure.
TEST_P(AfSelectPeakRegionTable, StopsASearchWithoutAPeakAndKeepsTheTurnPeak) {
    const peak_choice_case &c = GetParam();
    step_state s;
    af_peak_state &pk = s.af->peak_state;
    af_search_state &se = s.af->search;
    pk.chosen_region = c.chosen;
    pk.previous_chosen_region = 5;
    se.stopped = c.stopped;
    se.concluded = c.concluded;
    se.failure_count = c.failures;
    EXPECT_EQ(af_select_peak_region(s.af), c.result);
    EXPECT_EQ(se.failure_count, c.failures_after);
    EXPECT_EQ(se.stopped, c.stopped_after);
    EXPECT_EQ(se.concluded, c.concluded_after);
    EXPECT_EQ(pk.previous_chosen_region, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfSelectPeakRegionTable,
    testing::Values(peak_choice_case{"a_chosen_region", 2, 0, 0, 1, 1, 1, 0, 0},
                    peak_choice_case{"none_chosen", -1, 0, 1, 0, 0, 1, 1, 0},
                    peak_choice_case{"none_chosen_after_a_failure", -1, 0, 0, 1, 0, 2, 1, 0},
                    peak_choice_case{"none_chosen_at_the_failure_limit", -1, 0, 0, 255, 0, 255, 1,
                                     0},
                    // Already stopped: the failure was counted when it stopped.
                    peak_choice_case{"none_chosen_already_stopped", -1, 1, 0, 1, 0, 1, 1, 0}),
    [](const testing::TestParamInfo<peak_choice_case> &i) { return std::string(i.param.name); });

TEST(AfSelectPeakRegion, RegionsAcceptedThisFrameAreNotOfferedAgain) {
    step_state s;
    af_start_search(s.af, 200);
    const int32_t n = zo::af_search_regions(*s.af);
    for (int32_t r = 0; r < n; ++r) {
        zo_test::give_credible_peak(s.af, r, 200 + r);
        zo::af_mask_set(s.af->peak_state.peak1_found, r);
        s.af->fv_descriptors.rise1[r] = 1;
        EXPECT_EQ(af_accept_region_peak(s.af, r), 1);
    }
    EXPECT_EQ(af_select_peak_region(s.af), 1);
    EXPECT_EQ(s.af->peak_state.accepted_count, n);
    // The nearest peak (the last region's) lies off the centre while most
    // regions report one: the next nearest is taken.
    EXPECT_EQ(s.af->peak_state.chosen_region, n - 2);
}

TEST(AfFarSweepReasons, EndsWhenTheDepthGridPointsBackAndPeaksAreAccepted) {
    step_state s;
    af_state *af = s.af;
    af_start_search(af, 200);
    af->search.direction = 1;
    // A quarter of the fixture's 15 regions is 3.
    for (const auto &[hint, accepted, bit] :
         {std::tuple{-1, 4, 16}, std::tuple{-1, 3, 0}, std::tuple{0, 4, 0}, std::tuple{1, 4, 0}}) {
        SCOPED_TRACE(hint);
        SCOPED_TRACE(accepted);
        af->peak_state.accepted_count = static_cast<uint16_t>(accepted);
        EXPECT_EQ(af_far_sweep_reasons(af, 150, hint) & 16, bit);
    }
}

TEST(AfNearSweepDone, WhenRegionsFallAndTheCentreHasNoUsableCandidate) {
    step_state s;
    af_state *af = s.af;
    af_start_search(af, 200);
    af->search.direction = -1;
    af->lens_position = af->range_a.lens_positions[1];
    af->scene_descriptors.mean_ratio_change = -0.1f;
    af->fv_descriptors.falling_counts[1] = 1;
    const uint32_t cross = af->layout.centre_cross_mask;
    // Late risers hold the sweep only when they rise clearly: four that rise
    // by noise alone do not.
    for (const auto &[centre_usable, rising, clear, done] :
         {std::tuple{true, 0, 0, 0}, std::tuple{false, 0, 0, 1}, std::tuple{false, 4, 4, 0},
          std::tuple{false, 4, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << centre_usable << " " << rising << " " << clear);
        af->search.candidate_mask[0] = centre_usable ? ~0u : ~cross;
        af->fv_descriptors.rising_counts[3] = rising;
        af->fv_descriptors.clear_rise_count = clear;
        EXPECT_EQ(af_near_sweep_done(af, af->lens_position, 0), done);
    }
    // Without regions falling nothing says the peak is passed.
    af->fv_descriptors.falling_counts[1] = 0;
    af->search.candidate_mask[0] = ~cross;
    EXPECT_EQ(af_near_sweep_done(af, af->lens_position, 0), 0);
}

// A still request's first frame after the start's move: the start read
// sharper than the place it swung to, over the regions and in the centre, by
// more than a sixteenth: the sweep ends and the search turns towards the
// sharper side, whichever way the swing went. A fall in the background alone
// (a nearer subject in the centre), a fall too small to tell from noise, a
// rise, a later frame or another frame use leave it to the fall tests.
TEST(AfSweepEnded, AStartSharperThanItsSwingTurnsTheSearch) {
    struct swing_case {
        const char *name;
        int32_t direction;
        int32_t centre_swing, other_swing;  // the swing's reading; the start reads 1000
        uint32_t frame_use;
        int32_t phase;
        bool ended;
    };
    const swing_case cases[] = {
        {"falls towards near", -1, 900, 900, af_use_still_request, 0, true},
        {"falls towards far", 1, 900, 900, af_use_still_request, 0, true},
        {"the background alone falls", -1, 1000, 850, af_use_still_request, 0, false},
        {"a fall within the noise", -1, 960, 960, af_use_still_request, 0, false},
        {"a rise", -1, 1100, 1100, af_use_still_request, 0, false},
        {"a later frame", -1, 900, 900, af_use_still_request, 1, false},
        {"continuous focus", -1, 900, 900, af_use_none, 0, false},
    };
    for (const swing_case &c : cases) {
        SCOPED_TRACE(c.name);
        step_state s;
        af_state *af = s.af;
        const int32_t n = zo::af_search_regions(*af);
        for (int32_t r = 0; r < n; ++r) af->region_statistics.fv1[r] = 1000;
        af_start_search(af, 400);
        af->frame_use = c.frame_use;
        af->search.direction = c.direction;
        af->search.phase = c.phase;
        af->depth.hint = 0;
        const int32_t p = 400 - 35 * c.direction;
        af->lens_position = p;
        af_search_snapshots &sn = af->snapshots;
        for (int32_t r = 0; r < n; ++r) {
            const int32_t f = r == af->layout.centre ? c.centre_swing : c.other_swing;
            af->region_statistics.fv1[r] = f;
            sn.search_max1[r] = std::max(sn.search_max1[r], f);
            sn.search_min1[r] = std::min(sn.search_min1[r], f);
        }
        EXPECT_EQ(zo::af_sweep_ended(*af, p), c.ended);
    }
}

// A scene with nothing to focus on: every region undecided, the in-focus
// ratio falling on the whole, the focus values hardly moving.
void show_nothing_in_front(af_state *af) {
    af->scene_descriptors.focus_class_counts[0] = zo::af_search_regions(*af);
    af->scene_descriptors.mean_ratio_change = -0.02f;
    af->fv_descriptors.mean_rel_change = 1;
}

TEST(AfNearSweepDone, PastTheMiddleOfTheRangeWithNothingInFront) {
    struct near_case {
        const char *name;
        int32_t beyond_p6, hint, undecided, rising, reversal;
        float ratio_change;
        uint8_t done;
    };
    // Two thirds of the fixture's 15 regions is 10.
    for (const near_case &c : {near_case{"nothing_in_front", 1, 0, 15, 0, 0, -0.02f, 1},
                               near_case{"before_p6", 0, 0, 15, 0, 0, -0.02f, 0},
                               near_case{"before_p6_depth_says_near", 0, 1, 15, 0, 0, -0.02f, 1},
                               near_case{"depth_says_far", 1, -1, 15, 0, 0, -0.02f, 0},
                               near_case{"regions_decided", 1, 0, 10, 0, 0, -0.02f, 0},
                               near_case{"a_region_climbs", 1, 0, 15, 1, 0, -0.02f, 0},
                               near_case{"turning", 1, 0, 15, 0, 1, -0.02f, 0},
                               near_case{"ratio_rises", 1, 0, 15, 0, 0, 0.01f, 0}}) {
        SCOPED_TRACE(c.name);
        step_state s;
        af_state *af = s.af;
        af_start_search(af, 200);
        af->search.direction = -1;
        show_nothing_in_front(af);
        af->scene_descriptors.focus_class_counts[0] = c.undecided;
        af->scene_descriptors.mean_ratio_change = c.ratio_change;
        af->fv_descriptors.rising_counts[2] = c.rising;
        af->search.reversal_pending = static_cast<uint8_t>(c.reversal);
        const int32_t p = af->range_a.lens_positions[6] + (c.beyond_p6 ? 1 : -1);
        af->lens_position = p;
        EXPECT_EQ(af_near_sweep_done(af, p, c.hint), c.done);
    }
}

// Few regions still rise: a first pass past the far middle ends on falls and
// drops, or on many regions far past focus, once the late risers (counted
// from the second filter) say no nearer peak comes; video ends when the
// centre and its sides are unusable and regions fall.
TEST(AfNearSweepDone, FewRisersEndTheSweep) {
    struct few_case {
        const char *name;
        bool filter2, video;
        int32_t beyond_p6, hint, falling2, drops, past_focus, late, risers, candidates;
        uint8_t done;
    };
    // The fixture's 15 regions: a third is 5, a quarter 3, a sixth 2.
    for (const few_case &c :
         {few_case{"falls_and_drops", true, false, 1, 0, 6, 2, 0, 0, 0, 15, 1},
          few_case{"far_past_focus", true, false, 1, 0, 0, 0, 6, 0, 0, 15, 1},
          few_case{"one_filter", false, false, 1, 0, 6, 2, 0, 0, 0, 15, 0},
          few_case{"a_late_riser", true, false, 1, 0, 6, 2, 0, 1, 0, 15, 0},
          few_case{"before_p6", true, false, 0, 0, 6, 2, 0, 0, 0, 15, 0},
          few_case{"depth_says_far", true, false, 1, -1, 6, 2, 0, 0, 0, 15, 0},
          few_case{"few_drops", true, false, 1, 0, 6, 1, 0, 0, 0, 15, 0},
          few_case{"regions_rise", true, false, 1, 0, 6, 2, 0, 0, 5, 15, 0},
          few_case{"video_sides_unusable", false, true, 0, 0, 4, 0, 0, 0, 0, 0, 1},
          few_case{"video_sides_usable", false, true, 0, 0, 4, 0, 0, 0, 0, 15, 0}}) {
        SCOPED_TRACE(c.name);
        step_state s;
        af_state *af = s.af;
        af_start_search(af, 200);
        af->search.direction = -1;
        af->search.pass = 1;
        af->region_statistics.has_filter2 = c.filter2;
        af->frame_use = c.video ? af_use_video : af_use_still_request;
        af->search.candidate_count = static_cast<uint16_t>(c.candidates);
        af->search.candidate_mask[0] = c.candidates ? ~0u : 0u;
        af->fv_descriptors.falling_counts[2] = c.falling2;
        af->snapshots.drop_level_counts[1] = c.drops;
        af->scene_descriptors.focus_class_counts[5] = c.past_focus;
        af->scene_descriptors.late_rise_count = c.late;
        af->fv_descriptors.rising_counts[0] = c.risers;
        af->fv_descriptors.rising_counts[3] = c.risers;
        const int32_t p = af->range_a.lens_positions[6] + (c.beyond_p6 ? 1 : -1);
        af->lens_position = p;
        EXPECT_EQ(af_near_sweep_done(af, p, c.hint), c.done);
    }
}

TEST(AfFarSweepDone, NothingInFrontAndNoPeakAcceptedEndsTheSweep) {
    step_state s;
    af_state *af = s.af;
    af_start_search(af, 200);
    af->search.direction = 1;
    show_nothing_in_front(af);
    const int32_t p = af->range_a.lens_positions[6];
    EXPECT_EQ(af_far_sweep_done(af, p, 0), 1);
    af->peak_state.accepted_count = 1;
    EXPECT_EQ(af_far_sweep_done(af, p, 0), 0);
}

}  // namespace

namespace {

TEST(AfFarSweepReasons, BeyondInfinityFocusTheFarEndIsReached) {
    step_state s;
    af_state *af = s.af;
    af_start_search(af, 200);
    af->search.direction = 1;
    const int32_t p1 = af->range_a.lens_positions[1];
    const int32_t p = p1 - 1;
    struct far_case {
        int32_t p, previous, back_side;
        uint16_t bit;
    };
    // A third of the fixture's 15 regions is 5.
    for (const far_case &c : {far_case{p, p + 1, 0, 0}, far_case{p, 2 * p, 0, 2},
                              far_case{p, p + 1, 6, 2}, far_case{p1, 2 * p1, 6, 0}}) {
        SCOPED_TRACE(c.previous);
        SCOPED_TRACE(c.back_side);
        af->search.previous_position = c.previous;
        af->scene_descriptors.focus_class_counts[4] = c.back_side;
        EXPECT_EQ(af_far_sweep_reasons(af, c.p, 0) & 2, c.bit);
    }
}

}  // namespace

namespace {

// One frame of the start phase, one filter: a coarse step of 20 moves 27.
struct phase_case {
    const char *name;
    int32_t phase;
    int32_t direction;
    uint8_t flags;
    int32_t p;
    int32_t status;
    int32_t next;
    int32_t direction_after;
    uint8_t flags_after;
};

class AfStartPhase : public testing::TestWithParam<phase_case> {};

TEST_P(AfStartPhase, TakesThePhaseDecision) {
    const phase_case &c = GetParam();
    step_state s;
    af_state &af = *s.af;
    af_start_search(&af, c.p);
    af.lens_position = c.p;
    af.next_position = 111;  // the request a phase out of range leaves
    af.search.coarse_step = 20;
    af.search.phase = c.phase;
    af.search.direction = c.direction;
    af.search.search_flags = c.flags;
    af.peak_state.chosen_region = 4;
    af.peak_state.peak1[4] = 260;
    af_hill_climb_step(&af, c.p);
    EXPECT_EQ(af.results.status, c.status);
    EXPECT_EQ(af.next_position, c.next);
    EXPECT_EQ(af.search.direction, c.direction_after);
    EXPECT_EQ(af.search.search_flags, c.flags_after);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfStartPhase,
    testing::Values(phase_case{"phase_1_steps", 1, -1, 0, 200, 1, 227, -1, 0},
                    phase_case{"phase_2_hands_over_to_the_main_sweep", 2, -1, 1, 200, 2, 227, -1,
                               0},
                    phase_case{"phase_3_keeps_the_request", 3, -1, 0, 200, 1, 111, -1, 0},
                    phase_case{"phase_0_first_step", 0, -1, 1, 200, 1, 227, -1, 2},
                    // At the far end going far on the first frame: turn with
                    // four thirds of the coarse step.
                    phase_case{"phase_0_turns_at_the_far_end", 0, 1, 1, 79, 1, 105, -1, 0},
                    // Later at the far end, with no texture seen: failed; the
                    // lens goes to the start of travel.
                    phase_case{"phase_0_fails_at_the_far_end", 0, 1, 0, 79, 4, 79, 1, 0},
                    phase_case{"phase_minus_1_turns", -1, -1, 0, 200, 1, 173, 1, 0},
                    phase_case{"phase_minus_2_turns_once", -2, 1, 0, 200, 1, 220, -1, 16},
                    phase_case{"phase_minus_2_then_fails", -2, 1, 16, 200, 4, 200, 1, 16}),
    [](const testing::TestParamInfo<phase_case> &i) { return std::string(i.param.name); });

TEST(AfStartPhaseTurn, KeepsThePeaksItTurnedAt) {
    step_state s;
    af_state &af = *s.af;
    af_start_search(&af, 200);
    af.search.coarse_step = 20;
    af.search.phase = -1;
    af.search.direction = -1;
    af.search.search_flags = 0;
    af.peak_state.peak1[3] = 240;
    af.peak_state.chosen_region = 3;
    af_hill_climb_step(&af, 200);
    EXPECT_EQ(af.peak_state.peak1_at_reversal[3], 240);
    EXPECT_EQ(af.peak_state.previous_chosen_region, 3);
    // The next phase-0 frame ends on that peak: a still search measures it
    // again in the fine pass (status 2), starting two fine steps beyond it.
    af.search.phase = 0;
    af.search.reversal_pending = 0;
    af.search.search_flags = 2;
    af.search.direction = 1;
    af_hill_climb_step(&af, 200);
    EXPECT_EQ(af.results.status, 2);
    EXPECT_EQ(af.search.pass, 2);
    EXPECT_EQ(af.next_position, 240 + 2 * 5 * af.search.direction);
}

}  // namespace

namespace {

// One reason at a time for ending a far sweep; the fixture's 15 regions give
// quarter 3, third 5, half 7 and two thirds 10.
struct far_case {
    const char *name;
    void (*set)(af_state &af);
    int32_t p_from_p1;  // the lens position, relative to infinity focus
    uint16_t reasons;
};

class AfFarReasons : public testing::TestWithParam<far_case> {};

// A search sweeping far with all regions candidates and a steady exposure.
void far_sweeping(af_state &af) {
    af_start_search(&af, 300);
    af.search.direction = 1;
    af.search.candidate_count = 15;
    af.search.focus_change_factor = 1.0f;
    std::fill_n(af.exposure_ring, 5, 10000);
}

TEST_P(AfFarReasons, NamesWhyTheFarSweepEnds) {
    const far_case &c = GetParam();
    step_state s;
    af_state &af = *s.af;
    far_sweeping(af);
    const int32_t p = af.range_a.lens_positions[1] + c.p_from_p1;
    af.search.previous_position = p + 10;
    c.set(af);
    EXPECT_EQ(af_far_sweep_reasons(&af, p, 0), c.reasons);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfFarReasons,
    testing::Values(far_case{"none", [](af_state &) {}, 60, 0},
                    far_case{"many_regions_fall",
                             [](af_state &af) { af.fv_descriptors.falling_counts[1] = 6; }, 60, 1},
                    // A search that started near goes on past 950 mm.
                    far_case{"started_near_far_from_the_950_mm_mark",
                             [](af_state &af) {
                                 af.fv_descriptors.falling_counts[1] = 6;
                                 af.search.started_near = 1;
                                 af.lens_position = af.range_a.lens_positions[4] + 1;
                             },
                             1000, 0},
                    far_case{"beyond_the_far_end", [](af_state &af) { af.search.range_check = -1; },
                             -1, 2},
                    far_case{"in_front_at_the_centre",
                             [](af_state &af) {
                                 af.scene_descriptors.front_count = 4;
                                 af.scene_descriptors.front_central_count = 1;
                             },
                             60, 4},
                    far_case{"back_side_regions",
                             [](af_state &af) {
                                 af.scene_descriptors.front_count = 1;
                                 af.scene_descriptors.focus_class_counts[4] = 8;
                             },
                             60, 8},
                    far_case{"far_peaks_above_the_last_row",
                             [](af_state &af) {
                                 af.peak_state.low_row_count = 1;
                                 af.peak_state.far_peak_count = 4;
                             },
                             60, 16}),
    [](const testing::TestParamInfo<far_case> &i) { return std::string(i.param.name); });

TEST(AfFarSweepDone, EndsASweepWithoutReasonsOnlyOnEvidence) {
    step_state s;
    af_state &af = *s.af;
    far_sweeping(af);
    af.frame_use = af_use_still_request;
    const int32_t p = af.range_a.lens_positions[1] + 60;
    EXPECT_EQ(af_far_sweep_done(&af, p, 0), 0);
    // Falls enough for a peak, early in a still request.
    af.fv_descriptors.falling_counts[1] = 6;
    EXPECT_EQ(af_far_sweep_done(&af, p, 0), 1);
    // Late in the request, dim: the falls alone no longer end it.
    af.still_iterations = af.tuning.max_af_iter_still_request;
    EXPECT_EQ(af_far_sweep_done(&af, p, 0), 0);
}

// Pruning after a turn: the region stays while its intervals overlap, while
// it has no peak of this pass, and, as the nearness products read, for the
// lens positions of this range on either side.
TEST(AfPruneCandidateRegion, KeepsTheRegionsOfAnOrdinaryRange) {
    step_state s;
    af_state &af = *s.af;
    af_start_search(&af, 300);
    af_peak_state &pk = af.peak_state;
    const int32_t p1 = af.range_a.lens_positions[1];
    constexpr int32_t r = 6;
    pk.peak1[r] = p1 + 100;
    pk.peak1_low[r] = p1 + 90;
    pk.peak1_high[r] = p1 + 110;
    for (const int32_t previous : {105, 300, -60}) {
        SCOPED_TRACE(previous);
        pk.previous_peak1[r] = p1 + previous;
        pk.previous_peak1_low[r] = p1 + previous - 10;
        pk.previous_peak1_high[r] = p1 + previous + 10;
        EXPECT_EQ(af_prune_candidate_region(&af, r), 1);
        zo::af_mask_set(pk.peak1_found, r);
        EXPECT_EQ(af_prune_candidate_region(&af, r), 1);
        zo::af_mask_clear(pk.peak1_found, r);
    }
    EXPECT_TRUE(zo::af_mask_test(af.search.candidate_mask, r));
    EXPECT_EQ(af_prune_candidate_region(&af, -1), 1);
    EXPECT_EQ(af_prune_candidate_region(&af, 15), 1);
}

}  // namespace
