/*
 * Feeds made-up focus values frame by frame into the statistics steps and checks what they
 * remember: changes against the previous frame, the extremes of a search, and which regions stay
 * candidates. descriptor_state gives all regions the same values and runs the common step;
 * search_frame varies regions 0 and 1 and runs the per-region search step after the common one.
 * The history lives in one af_state, ordered by frame_count. Searches are opened with
 * af_start_search after a first frame, which supplies the values they start from.
 */
#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <limits>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

// f is declared before af because af is taken from it, and members are initialised in the order of
// their declaration.
struct descriptor_state {
    af_fixture f;
    af_state *af;
    descriptor_state() : af(f.af()) { zo_test::lay_out_regions(af); }
    void frame(int32_t fv, int32_t luma) {
        for (int32_t r = 0; r < zo::af_search_regions(*af); ++r) {
            af->region_statistics.fv1[r] = fv;
            af->region_statistics.luma[r] = luma;
        }
        calculate_common_statistics_descriptors(af);
        // Advancing after the step makes this frame the previous one for the next call. At the
        // largest int32_t the count stays put, since one more would overflow a signed integer.
        if (af->frame_count < std::numeric_limits<int32_t>::max()) ++af->frame_count;
    }
};

// rel_change is the rise x 1024 / now, cut to a whole number: 1000 to 1100 gives 100 x 1024 / 1100
// = 93. The fall from 1000000 to 10 would give about -102 million and is held at -9600.
struct change_case {
    int32_t before;
    int32_t now;
    int32_t rise;
    int32_t fall;
    int32_t rel_change;
};

class AfFvChange : public testing::TestWithParam<change_case> {};

TEST_P(AfFvChange, AgainstThePreviousFrame) {
    const change_case &c = GetParam();
    descriptor_state s;
    s.frame(c.before, 1000);
    s.frame(c.now, 1000);
    const af_fv_descriptors &fv = s.af->fv_descriptors;
    // Region 2 stands for the others, as frame() gives them all the same value.
    EXPECT_EQ(fv.rise1[2], c.rise);
    EXPECT_EQ(fv.fall1[2], c.fall);
    EXPECT_EQ(fv.rel_change1[2], c.rel_change);
    EXPECT_EQ(fv.previous_fv1[2], c.before);
}

INSTANTIATE_TEST_SUITE_P(Af, AfFvChange,
                         testing::Values(
                             // No change counts as 1 both ways.
                             change_case{500, 500, 1, 1, 2}, change_case{5000, 5000, 1, 1, 0},
                             change_case{1000, 1100, 100, -100, 93},
                             // fv1 = 0 has no relative change; a jump is clamped.
                             change_case{100, 0, -100, 100, 0},
                             change_case{0, 100, 100, -100, 1024},
                             change_case{10, 1000000, 999990, -999990, 1023},
                             change_case{1000000, 10, -999990, 999990, -9600}));

TEST(AfFvDescriptors, LumaBytesSaturateInsteadOfWrapping) {
    descriptor_state s;
    s.af->fv_descriptors.luma_scale = 1;
    s.frame(100, 600);  // 600 / 2 is past a byte
    EXPECT_EQ(s.af->fv_descriptors.luma_grid[0], 255);
    s.frame(100, 200);
    EXPECT_EQ(s.af->fv_descriptors.luma_grid[0], 100);
    // The previous grid keeps the saturated byte of the frame before, not its raw luma.
    EXPECT_EQ(s.af->fv_descriptors.previous_luma_grid[0], 255);
    // A scale of 0 divides by 2.
    s.af->fv_descriptors.luma_scale = 0;
    s.frame(100, 200);
    EXPECT_EQ(s.af->fv_descriptors.luma_grid[0], 100);
}

TEST(AfFvDescriptors, FirstFramesReadSlot0AndSwingGrows) {
    descriptor_state s;
    s.frame(100, 1000);
    EXPECT_EQ(s.af->fv_descriptors.previous_fv1[0], 100);  // slot 0: this frame
    s.frame(400, 1000);
    s.frame(250, 1000);
    // 400 - 100 = 300, and the later fall to 250 does not shrink the recorded swing.
    EXPECT_EQ(s.af->search_counters.max_fv_swing[0], 300);
}

TEST(AfFvDescriptors, AFrameCountAtItsLimitKeepsTheRingsInside) {
    descriptor_state s;
    // From here frame() no longer advances the count, and the step has to find its ring slots from
    // the largest value there is. Class counts that add up to 15 show that no region was lost.
    s.af->frame_count = std::numeric_limits<int32_t>::max();
    s.frame(100, 1000);
    EXPECT_EQ(s.af->fv_descriptors.fv_class_counts[0] + s.af->fv_descriptors.fv_class_counts[1] +
                  s.af->fv_descriptors.fv_class_counts[2] +
                  s.af->fv_descriptors.fv_class_counts[3] +
                  s.af->fv_descriptors.fv_class_counts[4] + s.af->fv_descriptors.fv_class_counts[5],
              15);
}

TEST(AfSearchDescriptors, ExtremesAndLevelCounts) {
    descriptor_state s;
    s.frame(1000, 1000);
    // Opening the search after the first frame makes 1000 its minimum, since none of the three
    // later values goes below it.
    af_start_search(s.af, 200);
    for (int32_t fv : {1200, 1500, 1100}) {
        s.frame(fv, 1000);
        // The per-region step adds to these counts, so without the clear three frames of 15
        // regions would pile up beyond the 15 expected below.
        std::fill_n(s.af->snapshots.swing_level_counts, 5, 0);  // the driver's clear
        for (int32_t r = 0; r < 15; ++r)
            calculate_search_state_statistics_descriptors(s.af, 200, r);
    }
    const af_search_snapshots &a = s.af->snapshots;
    EXPECT_EQ(a.search_max1[0], 1500);
    EXPECT_EQ(a.search_min1[0], 1000);
    // The rise is 1500 - 1000, from the minimum before it; the drop is 1500 - 1100, from the
    // maximum before it.
    EXPECT_EQ(a.max_rise1[0], 500);
    EXPECT_EQ(a.max_drop1[0], 400);
    EXPECT_EQ(s.af->fv_descriptors.trend[0], -1);
    // The swing 500 of 1500 is past 1/7: every region counts at all levels.
    EXPECT_EQ(a.swing_level_counts[4], 15);
}

// One searching frame with fv1 of region 0 and 1 given and every other
// region at 1000.
void search_frame(descriptor_state &s, int32_t p, int32_t fv0, int32_t fv1) {
    for (int32_t r = 0; r < zo::af_search_regions(*s.af); ++r) {
        s.af->region_statistics.fv1[r] = r == 0 ? fv0 : r == 1 ? fv1 : 1000;
        s.af->region_statistics.luma[r] = 1000;
    }
    s.af->lens_position = p;
    calculate_common_statistics_descriptors(s.af);
    for (int32_t r = 0; r < zo::af_search_regions(*s.af); ++r)
        calculate_search_state_statistics_descriptors(s.af, p, r);
    // The direction is recorded only after the regions are done, so the frame on which a test
    // flips it still finds the old one to compare with.
    s.af->search.previous_direction = s.af->search.direction;
    ++s.af->frame_count;
}

TEST(AfSearchDescriptors, AfterATurnARegionThatKeepsFallingLeavesTheCandidates) {
    descriptor_state s;
    s.frame(1000, 1000);
    af_start_search(s.af, 200);
    s.af->search.direction = 1;
    search_frame(s, 210, 1000, 1000);
    search_frame(s, 220, 900, 900);
    // The search turns: region 0 falls on, region 1 climbs back.
    s.af->search.direction = -1;
    s.af->search.reversal_pending = 1;
    // Both regions fell from 1000 to 900. Back at 210, region 1 regains its 1000 while region 0
    // goes down to 800, which is counted as a drop after the turn.
    search_frame(s, 210, 800, 1000);
    const uint32_t *candidates = s.af->search.candidate_mask;
    EXPECT_FALSE(zo::af_mask_test(candidates, 0));
    EXPECT_TRUE(zo::af_mask_test(candidates, 1));
    EXPECT_EQ(s.af->search.reversal_drop_count, 1);
}

struct recovery_case {
    const char *name;
    int32_t dip;  // the value region 0 falls to twice before it climbs
    bool dropped;
};

class AfRecoveryTest : public testing::TestWithParam<recovery_case> {};

// A region that fell twice and climbed back each time wobbles and leaves the
// candidates; falls within a thirty-second of its maximum are the noise of a
// focus curve's flat tail, and a region climbing from it towards focus stays.
TEST_P(AfRecoveryTest, ASecondClimbBackDropsOnlyARegionThatFellBeyondTheNoise) {
    const recovery_case &c = GetParam();
    descriptor_state s;
    s.frame(1000, 1000);
    af_start_search(s.af, 200);
    s.af->search.direction = -1;
    int32_t p = 200;
    // 1005 is the first climb back and 1400 the second. A dip to 995 lies within 1000 / 32 = 31 of
    // the maximum; one to 800 does not.
    for (const int32_t fv : {c.dip, 1005, c.dip, 1400}) search_frame(s, p += 10, fv, 1000);
    // Both cases reach the same count, so it is the depth of the falls that decides.
    EXPECT_EQ(s.af->snapshots.recovery_count[0], 3);
    EXPECT_EQ(zo::af_mask_test(s.af->search.candidate_mask, 0), !c.dropped);
}

INSTANTIATE_TEST_SUITE_P(Af, AfRecoveryTest,
                         testing::Values(recovery_case{"noise_on_a_flat_tail", 995, false},
                                         recovery_case{"a_wobble", 800, true}),
                         [](const testing::TestParamInfo<recovery_case> &i) {
                             return std::string(i.param.name);
                         });

struct stall_case {
    const char *name;
    int32_t moved;  // lens travel over the last two frames
    bool dropped;
};

class AfStallTest : public testing::TestWithParam<stall_case> {};

TEST_P(AfStallTest, DropsAFlatUnreliableRegionNearTheEndOnlyWhenTheLensMoved) {
    const stall_case &c = GetParam();
    descriptor_state s;
    const int32_t p = s.af->range_a.lens_positions[6] + 20;
    // frame() leaves the lens where it is, so the position is set before the first frame.
    s.af->lens_position = p - c.moved;
    s.frame(1000, 1000);
    af_start_search(s.af, p - c.moved);
    s.af->results.status = af_status_searching;
    s.af->search.pass_start = 0;
    s.af->search.direction = -1;
    // A set bit in layout.mask marks a region as unreliable, which exposes region 0 to the stall
    // rule.
    zo::af_mask_set(s.af->layout.mask, 0);
    search_frame(s, p - c.moved, 1000, 1000);
    // The lens makes half its travel here: with 40 it stands at p - 40, p - 20 and p, with 0 at p
    // throughout, while the focus value stays flat.
    search_frame(s, p - c.moved / 2, 1000, 1000);
    search_frame(s, p, 1000, 1000);
    EXPECT_EQ(!zo::af_mask_test(s.af->search.candidate_mask, 0), c.dropped);
    // A reliable region is never taken for a stall.
    EXPECT_TRUE(zo::af_mask_test(s.af->search.candidate_mask, 1));
}

INSTANTIATE_TEST_SUITE_P(Af, AfStallTest,
                         testing::Values(stall_case{"lens_moved", 40, true},
                                         stall_case{"lens_at_rest", 0, false}),
                         [](const testing::TestParamInfo<stall_case> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
