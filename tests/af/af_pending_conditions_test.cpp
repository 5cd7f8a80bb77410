/*
 * Checks the three decisions taken while no search runs: whether exposure or scene is still
 * moving, whether a search start must be held back, and whether the scene still counts as in
 * focus. The tests start from one quiet state, in which nothing moves and every region is a
 * candidate, then disturb a few fields and call the function under test. Results are compared as
 * whole bit masks, so an extra reason fails a case just as a missing one does. Ring entries are
 * placed for frame 10, the frame count the quiet state sets.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

// An idle frame of the fixture's 15 regions: a steady exposure of 10 ms, the
// AE settled, no motion, every region a candidate.
af_state *idle(af_fixture &f, uint32_t frame_use) {
    // The state comes from the fixture, so the caller must keep f alive for as long as it uses the
    // returned pointer.
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    af->frame_use = frame_use;
    // Fixes the ring slots the tests write by hand: frame 10 is slot 0 in the rings of five and of
    // two, and frame 8 is slot 3. Changing this number means changing those indices too.
    af->frame_count = 10;
    af->search.focus_change_factor = 1.0f;
    std::fill_n(af->exposure_ring, 5, 10000);
    std::fill_n(af->ae_distance_ring, 5, 0);
    af->exposure_change = 0;
    const int32_t n = zo::af_search_regions(*af);
    for (int32_t r = 0; r < n; ++r) zo::af_mask_set(af->search.candidate_mask, r);
    // Kept equal to the number of bits just set in the mask, since the state holds both.
    af->search.candidate_count = static_cast<uint16_t>(n);
    af->search_counters.max_fv_region = -1;
    // One frame counts as early, when a centre or neighbour out of the candidates still holds the
    // start back. Tests of the later behaviour raise it to 6.
    af->change_frames = 1;
    af->pending_conditions = 0;
    return af;
}

// Bit 1 stands for a moving exposure and bit 2 for a moving scene. The AE distance must be both
// large and changing to report: 0.150 now against 0 reports, while 0.010 against -0.200 moved
// further but is near its target and does not.
struct converging_case {
    const char *name;
    uint32_t frame_use;
    int32_t exposure_change;
    int32_t ae_distance_now;   // x 1000
    int32_t ae_distance_then;  // two frames back
    // The limit is exclusive: 15 reports and 14 does not. The byte is read as signed, so 200
    // becomes 200 - 256 = -56 and stays under it.
    uint8_t motion;
    uint8_t assist;
    uint8_t bits;
};

class ExposureConverging : public testing::TestWithParam<converging_case> {};

TEST_P(ExposureConverging, ReportsAMovingExposureAndAMovingScene) {
    const converging_case &c = GetParam();
    af_fixture f;
    af_state *af = idle(f, c.frame_use);
    af->exposure_change = c.exposure_change;
    // The slots not written here keep the zeros from idle, so a case with both distances at 0
    // describes an AE that has settled.
    af->ae_distance_ring[10 % 5] = c.ae_distance_now;
    af->ae_distance_ring[8 % 5] = c.ae_distance_then;
    af->motion_ring[10 % 2] = c.motion;
    af->assist_requested = c.assist;
    EXPECT_EQ(is_exposure_converging(af), c.bits) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Af, ExposureConverging,
    testing::Values(converging_case{"settled", 3, 0, 0, 0, 0, 0, 0},
                    // 1 % of 10 ms is 100 us.
                    converging_case{"a jump above 1 %", 1, 101, 0, 0, 0, 0, 1},
                    converging_case{"a step of 1 %", 1, 100, 0, 0, 0, 0, 0},
                    converging_case{"AE still far and moving", 1, 0, 150, 0, 0, 0, 1},
                    converging_case{"AE moving but near its target", 1, 0, 10, -200, 0, 0, 0},
                    converging_case{"video in motion", 3, 0, 0, 0, 15, 0, 2},
                    converging_case{"video at the motion limit", 3, 0, 0, 0, 14, 0, 0},
                    // A still request without the assist light never
                    // reports motion.
                    converging_case{"still request in motion", 1, 0, 0, 0, 100, 0, 0},
                    converging_case{"assisted still request in motion", 1, 0, 0, 0, 100, 1, 2},
                    // A motion byte above 127 reads as negative.
                    converging_case{"video with motion byte 200", 3, 0, 0, 0, 200, 0, 0}));

TEST(ExposureConverging, ANegativeTunedLimitIsNeverExceeded) {
    af_fixture f;
    af_state *af = idle(f, 3);
    // Slot 0 is the current frame's distance and slot 3, two frames back, stays at zero. The
    // distance is thus both large and moving, yet a limit of -5 must not be taken as one that
    // everything exceeds.
    af->tuning.af_search_start_rows[1][7] = -5;
    af->ae_distance_ring[0] = 5000;
    af->ae_distance_ring[1] = -5000;
    EXPECT_EQ(is_exposure_converging(af), 0);
}

// Expected bits are 0x40 for the centre and 0x80 for a neighbour. Only the centre and the four
// regions beside it matter, so region 0, a corner, gives no bit, and a still request is not held
// back by a missing neighbour.
struct pending_case {
    const char *name;
    uint32_t frame_use;
    int32_t not_candidate;  // a region taken out of the candidates (-1 none)
    uint32_t change_frames;
    uint32_t bits;
};

class SearchPending : public testing::TestWithParam<pending_case> {};

// The fixture's 5 x 3 grid: centre 7, left 6, right 8, above 2, below 12.
TEST_P(SearchPending, HoldsAStartBackWhileTheCentreHasNotSettled) {
    const pending_case &c = GetParam();
    af_fixture f;
    af_state *af = idle(f, c.frame_use);
    // The region numbers in the cases mean centre, left and above only while the centre is 7, that
    // is row 1 x 5 columns + column 2.
    ASSERT_EQ(af->layout.centre, 7);
    if (c.not_candidate >= 0) zo::af_mask_clear(af->search.candidate_mask, c.not_candidate);
    af->change_frames = c.change_frames;
    calculate_search_pending_conditions(af, 200);
    EXPECT_EQ(af->pending_conditions, c.bits) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Af, SearchPending,
                         testing::Values(pending_case{"all candidates", 0, -1, 1, 0},
                                         pending_case{"a neighbour out early", 0, 6, 1, 0x80},
                                         pending_case{"a neighbour out later", 0, 6, 6, 0},
                                         pending_case{"the centre out early", 0, 7, 1, 0x40},
                                         pending_case{"a neighbour out in a still request", 1, 2, 1,
                                                      0},
                                         pending_case{"a corner out", 3, 0, 1, 0}));

TEST(SearchPending, ASettledCentreJoinsTheCandidatesLater) {
    af_fixture f;
    af_state *af = idle(f, 0);
    const int32_t c = af->layout.centre;
    zo::af_mask_clear(af->search.candidate_mask, c);
    af->change_frames = 6;
    // A rise of 1 on 100000 is as good as flat, so the centre counts as settled and the call
    // itself puts it back among the candidates, leaving no reason to wait.
    af->region_statistics.fv1[c] = 100000;
    af->fv_descriptors.rise1[c] = 1;
    calculate_search_pending_conditions(af, 200);
    EXPECT_TRUE(zo::af_mask_test(af->search.candidate_mask, c));
    EXPECT_EQ(af->regions_changed, 1);
    EXPECT_EQ(af->pending_conditions, 0u);
    // A centre still climbing stays out.
    zo::af_mask_clear(af->search.candidate_mask, c);
    // The first call set the bit, hence the clear above. A rise of 20000 on 100000 is a fifth of
    // the value, too much for a settled centre.
    af->fv_descriptors.rise1[c] = 20000;
    calculate_search_pending_conditions(af, 200);
    EXPECT_FALSE(zo::af_mask_test(af->search.candidate_mask, c));
}

TEST(SearchPending, VideoWaitsWhileMostRegionsAreUnreliable) {
    af_fixture f;
    af_state *af = idle(f, 3);
    // One past the limit: two thirds of 15 regions is 10, so 11 are unreliable here.
    af->unreliable_count = af->window.two_thirds_count + 1;
    calculate_search_pending_conditions(af, 200);
    EXPECT_EQ(af->pending_conditions, 0x20u);
}

TEST(SearchPending, RegionsOutOfRangeAreNotCandidates) {
    af_fixture f;
    af_state *af = idle(f, 0);
    // Neither -3 nor 4000 is one of the 15 regions. They must be treated as neighbours that are
    // not candidates, giving the same 0x80 as a real neighbour out early, and not be looked up in
    // the mask.
    af->layout.above = -3;
    af->layout.below = 4000;
    af->search_counters.max_fv_region = 4000;
    calculate_search_pending_conditions(af, 200);
    EXPECT_EQ(af->pending_conditions, 0x80u);
}

// The limits differ in kind: 7 falls, exactly half, still pass and 8 do not, while 3 strong falls,
// exactly a quarter, already fail. Falls and rises also count together: 5 + 10 = 15 covers every
// region, though 5 falls alone would pass.
struct in_focus_case {
    const char *name;
    uint32_t frame_use;
    int32_t down3, up3, down5, luma3;
    bool stored_zero;
    uint8_t in_focus;
};

class IdleInFocus : public testing::TestWithParam<in_focus_case> {};

// 15 regions: half 7, third 5, quarter 3, two thirds 10.
TEST_P(IdleInFocus, ByTheChangesAgainstTheSettledScene) {
    const in_focus_case &c = GetParam();
    af_fixture f;
    af_state *af = idle(f, c.frame_use);
    af_search_counters &s = af->search_counters;
    const int32_t n = zo::af_search_regions(*af);
    std::fill_n(s.stored_fv1, n, 5000);
    // A single region without a stored value is enough to deny focus. Using the last one shows
    // that the check reaches the end of the grid.
    if (c.stored_zero) s.stored_fv1[n - 1] = 0;
    s.down_counts[3] = c.down3;
    s.up_counts[3] = c.up3;
    s.down_counts[5] = c.down5;
    s.luma_counts[3] = c.luma3;
    EXPECT_EQ(scene_is_in_focus_idle(af, c.frame_use), c.in_focus) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Af, IdleInFocus,
    testing::Values(in_focus_case{"still", 3, 0, 0, 0, 0, false, 1},
                    in_focus_case{"a still request never", 1, 0, 0, 0, 0, false, 0},
                    in_focus_case{"nothing settled yet", 3, 0, 0, 0, 0, true, 0},
                    in_focus_case{"half the regions fell", 3, 7, 0, 0, 0, false, 1},
                    in_focus_case{"more than half fell", 3, 8, 0, 0, 0, false, 0},
                    in_focus_case{"every region changed", 3, 5, 10, 0, 0, false, 0},
                    in_focus_case{"strong falls", 3, 0, 0, 3, 0, false, 0},
                    in_focus_case{"brightness changed", 3, 0, 0, 0, 2, false, 0}));

}  // namespace
