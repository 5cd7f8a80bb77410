#include <gtest/gtest.h>

#include <algorithm>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

constexpr int32_t lens = 200;

// An idle frame of the fixture's 15 regions just after a reset: nothing
// settled yet, a steady scene (every focus value as on the last frame), a
// still exposure and no motion.
af_state *after_reset(af_fixture &f, uint32_t frame_use, bool filter2) {
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af_reinit(af);
    af->frame_use = frame_use;
    af->last_frame_use = af_use_continuous_still;
    af->frame_count = 10;
    af->search.focus_change_factor = 1.0f;
    af->search.direction = -1;
    af->search.coarse_step = 20;
    std::fill_n(af->exposure_ring, 5, 10000);
    std::fill_n(af->ae_distance_ring, 5, 0);
    std::fill_n(af->lux_ring, 4, 500);
    af->exposure_change = 0;
    af->results.lens_action = 0;
    af_region_statistics &rs = af->region_statistics;
    rs.has_filter2 = filter2;
    // The second filter's sums are laid out whether or not a frame has them.
    if (filter2) rs.fv2 = af->work.fv2_storage;
    const int32_t n = zo::af_search_regions(*af);
    for (int32_t r = 0; r < n; ++r) {
        rs.fv1[r] = 100000;
        rs.luma[r] = 20000;
        af->fv_descriptors.previous_fv1[r] = 100000;
        af->fv_descriptors.rise1[r] = 1;
        if (filter2) {
            rs.fv2[r] = 60000;
            af->fv_descriptors.previous_fv2[r] = 60000;
            af->fv_descriptors.rise2[r] = 1;
        }
    }
    return af;
}

struct step_case {
    const char *name;
    uint32_t frame_use;
    bool filter2;
    float next_focus_change;
    float contrast_level;
    float focus_change_factor;  // with 4 stable frames, else unused
    int32_t coarse_step;
    int32_t first_step;
};

class FirstStep : public testing::TestWithParam<step_case> {};

// The fixture's travel runs over 378 positions: no first step is below 9.
TEST_P(FirstStep, FollowsHowNearFocusTheRegionsRead) {
    const step_case &c = GetParam();
    af_fixture f;
    af_state *af = after_reset(f, c.frame_use, c.filter2);
    af->scene_descriptors.next_focus_change = c.next_focus_change;
    af->scene_descriptors.in_focus_confidence = 1.0f;
    af->scene_descriptors.contrast_level = c.contrast_level;
    af->search.coarse_step = c.coarse_step;
    if (c.focus_change_factor > 1.0f) {
        af->stable_frames = 4;
        af->search.focus_change_factor = c.focus_change_factor;
    }
    zo::af_watch_idle_scene(*af, lens);
    ASSERT_EQ(af->results.status, af_status_search_started) << c.name;
    EXPECT_EQ(af->results.lens_action, 1);
    EXPECT_EQ(af->next_position - lens, c.first_step) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Af, FirstStep,
    testing::Values(step_case{"one filter", 1, false, 0.5f, 0.0f, 1.0f, 20, 27},
                    step_case{"far from focus", 1, true, -0.5f, 0.0f, 1.0f, 20, 27},
                    // 20 / ((0.2 + 0.4) / 1) = 33.3.
                    step_case{"near focus, weak", 1, true, 0.2f, 0.0f, 1.0f, 20, 33},
                    // 20 / 0.505 = 39.6, at most twice the coarse step.
                    step_case{"barely near focus", 1, true, 0.01f, 0.0f, 1.0f, 20, 40},
                    step_case{"strong contrast", 1, true, 0.5f, 5.0f, 1.0f, 20, 20},
                    // Video towards near: 20 x max(0.65, 0.55 / 2.775).
                    step_case{"video, strong contrast", 3, true, 0.5f, 5.0f, 1.0f, 20, 13},
                    // sqrt(2.25) x 20.
                    step_case{"widened by stable frames", 1, true, 0.5f, 5.0f, 2.25f, 20, 30},
                    step_case{"a tiny coarse step", 1, true, 0.5f, 5.0f, 1.0f, 1, 9}));

TEST(IdleRestart, AnUnsettledExposureHoldsTheStartBack) {
    af_fixture f;
    af_state *af = after_reset(f, af_use_video, false);
    af->exposure_change = 500;
    zo::af_watch_idle_scene(*af, lens);
    EXPECT_EQ(af->results.status, af_status_idle);
    EXPECT_EQ(af->results.lens_action, 0);
    EXPECT_EQ(af->pending_conditions & 1u, 1u);
}

TEST(IdleRestart, ASceneStillMovingFrameToFrameHoldsTheStartBack) {
    af_fixture f;
    af_state *af = after_reset(f, af_use_video, false);
    const int32_t n = zo::af_search_regions(*af);
    // Every region 10 % up on the last frame: not yet steady.
    std::fill_n(af->fv_descriptors.rise1, n, 10000);
    zo::af_watch_idle_scene(*af, lens);
    EXPECT_EQ(af->results.status, af_status_idle);
    EXPECT_EQ(af->regions_changed, 0);
    EXPECT_EQ(af->search_counters.unstable_count, n);
    EXPECT_EQ(af->change_frames, 0u);
}

// The settled scene of a finished search: a scene that changes under it for
// six frames in a row is forgotten, and once the new one holds still a search
// starts; a single changed frame does nothing.
TEST(IdleRestart, SixChangedFramesForgetTheSettledScene) {
    af_fixture f;
    af_state *af = after_reset(f, af_use_video, false);
    af->restart_pending_count = 0;
    af->results.status = af_status_success;
    const int32_t n = zo::af_search_regions(*af);
    std::fill_n(af->search_counters.stored_fv1, n, 400000);
    std::fill_n(af->search_counters.stored_luma, n, 20000);
    zo::af_watch_idle_scene(*af, lens);
    EXPECT_EQ(af->restart_pending_count, 1u);
    EXPECT_EQ(af->search_counters.stored_fv1[0], 400000);
    // Back as it was: the count starts again.
    std::fill_n(af->region_statistics.fv1, n, 400000);
    zo::af_watch_idle_scene(*af, lens);
    EXPECT_EQ(af->restart_pending_count, 0u);
    std::fill_n(af->region_statistics.fv1, n, 100000);
    for (int frame = 1; frame <= 5; ++frame) {
        zo::af_watch_idle_scene(*af, lens);
        EXPECT_EQ(af->results.status, af_status_success) << frame;
    }
    EXPECT_EQ(af->search_counters.stored_fv1[0], 400000);
    zo::af_watch_idle_scene(*af, lens);
    EXPECT_EQ(af->search_counters.stored_fv1[0], 0);
    EXPECT_EQ(af->results.status, af_status_search_started);
}

TEST(IdleRestart, AStillRequestPastItsFramesEndsWhereTheLensStands) {
    af_fixture f;
    af_state *af = after_reset(f, af_use_still_request, false);
    af->still_iterations = 31;
    zo::af_watch_idle_scene(*af, lens);
    EXPECT_EQ(af->results.status, af_status_success);
    EXPECT_EQ(af->results.lens_action, 0);
    EXPECT_EQ(af->next_position, lens);
    EXPECT_EQ(af->still_iterations, 0);
}

TEST(IdleRestart, TheFocusChangeFactorStaysWithinItsRange) {
    af_fixture f;
    af_state *af = after_reset(f, af_use_video, false);
    // Pending since the first frames: e^(log10 count) - ln 10, at most 2.5.
    af->frame_count = 1;
    af->restart_pending_count = 200;
    af->exposure_change = 500;  // no start this frame
    zo::af_watch_idle_scene(*af, lens);
    EXPECT_FLOAT_EQ(af->search.focus_change_factor, 2.5f);
    // Stable frames later: log10 of their count, at least 1.
    af->frame_count = 300;
    af->restart_pending_count = 10;
    af->stable_frames = 3;
    zo::af_watch_idle_scene(*af, lens);
    EXPECT_FLOAT_EQ(af->search.focus_change_factor, 1.0f);
}

}  // namespace

namespace {

// The frame after a search ended with the lens moved to its peak: the focus
// values still rise frame after frame in every region.
struct ended_search {
    af_fixture f;
    af_state *af;
    ended_search() : af(f.af()) {
        zo_test::lay_out_regions(af);
        af->frame_use = af_use_continuous_still;
        af->frame_count = 5;
        af->results.status = af_status_success;
        af->search.stopped = 1;
        af->search.concluded = 1;
        af->search.coarse_step = 20;
        af->peak_state.chosen_region = 0;
        af->lens_position = 100;
        af->lens.movement_time_us = 50000;
        af_region_statistics &rs = af->region_statistics;
        const int32_t n = zo::af_search_regions(*af), stride = af->work.regions;
        for (int32_t r = 0; r < n; ++r) {
            for (int32_t age = 1; age <= 3; ++age)
                rs.fv1_ring[zo::af_ring_slot(5, age) * stride + r] = 100000 - 5000 * age;
            rs.fv1[r] = 100000;
            rs.luma[r] = af->search_counters.stored_luma[r] = 20000;
        }
        rs.present = 1;
        // The exposure held through the search.
        std::fill_n(af->exposure_ring, 5, 10000);
    }
    void frame(uint64_t now_us, int32_t p, uint8_t motion = 0) {
        zo::af_frame_view view{};
        view.present = true;
        view.timestamp_us = now_us;
        view.lux = 500.0f;
        view.total_exposure_us = 10000;
        view.motion_level = motion;
        zo::do_autofocus(view, *af, 1000000, p);
    }
};

TEST(IdleSettle, WaitsWhileALongMoveMayStillRun) {
    ended_search s;
    // 100 ms after the move started, within three movement times.
    s.frame(1100000, 200);
    EXPECT_EQ(s.af->results.final_position_reached, 0);
    EXPECT_EQ(s.af->search.stopped, 1);
    EXPECT_EQ(s.af->search_counters.stored_fv1[0], 0);
}

TEST(IdleSettle, SettlesOnceTheMoveIsOver) {
    ended_search s;
    s.frame(1200000, 200);
    EXPECT_EQ(s.af->results.final_position_reached, 1);
    EXPECT_EQ(s.af->search.stopped, 0);
    EXPECT_EQ(s.af->search_counters.stored_fv1[0], 100000);
    EXPECT_EQ(s.af->results.status, af_status_success);
}

TEST(IdleSettle, AShortMoveDoesNotWait) {
    ended_search s;
    s.frame(1100000, 105);
    EXPECT_EQ(s.af->search.stopped, 0);
}

TEST(IdleSettle, ASceneThatChangedUnderTheSearchResetsIt) {
    ended_search s;
    // No sample of the sweep lies near the lens: the scene's motion decides.
    s.frame(1200000, 200, 100);
    EXPECT_EQ(s.af->results.status, af_status_idle);
    EXPECT_EQ(s.af->restart_pending_count, 6u);
}

}  // namespace
