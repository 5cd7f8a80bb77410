// The scene-change test at the end of a search: the focus values at the lens
// position now against those the sweep saw there, the luminance against the
// last frame's, and motion and exposure when the sweep never passed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

constexpr int32_t frame = 20;

// The fixture's 5 x 3 grid (a third is 5 regions) at frame 20 of a search.
struct ring_state {
    af_fixture f;
    af_state &af;
    ring_state() : af(*f.af()) {
        zo_test::lay_out_regions(&af);
        af_start_search(&af, 200);
        af.frame_count = frame;
        af.search.coarse_step = 20;
        af.search.fine_step = 5;
        af.peak_state.chosen_region = 7;
        std::fill_n(af.exposure_ring, 5, 10000);
        std::fill_n(af.motion_ring, 2, uint8_t{0});
        af.exposure_change = 0;
        for (int32_t age = 0; age < 15; ++age) {
            fill(af.region_statistics.luma_ring, age, 1000);
            fill(af.region_statistics.fv1_ring, age, 900);
        }
    }
    int32_t slot(int32_t age) const { return zo::af_ring_slot(af.frame_count, age); }
    int32_t &at(int32_t *ring, int32_t age, int32_t r) {
        return ring[slot(age) * af.work.regions + r];
    }
    void fill(int32_t *ring, int32_t age, int32_t value) {
        for (int32_t r = 0; r < zo::af_search_regions(af); ++r) at(ring, age, r) = value;
    }
    // Lens positions by age, the oldest repeated back to the ring's end.
    void positions(const std::vector<int32_t> &by_age) {
        for (int32_t age = 0; age < 15; ++age)
            fill(af.region_statistics.position_ring, age,
                 by_age[std::min<size_t>(static_cast<size_t>(age), by_age.size() - 1)]);
    }
};

// The lens moved 20 positions a frame towards near: 300 now, 20 at age 14.
std::vector<int32_t> sweep() {
    std::vector<int32_t> p;
    for (int32_t age = 0; age < 15; ++age) p.push_back(300 - 20 * age);
    return p;
}

struct closest_case {
    const char *name;
    std::vector<int32_t> positions;  // by age
    int32_t target;
    uint8_t depth;
    uint8_t age1, age2;
    float weight;
    uint8_t found;
};

class AfClosestLensPosition : public testing::TestWithParam<closest_case> {};

TEST_P(AfClosestLensPosition, FindsTheSamplesAroundTheTarget) {
    const closest_case &c = GetParam();
    ring_state s;
    s.positions(c.positions);
    uint8_t a1 = 99, a2 = 99;
    float w = -1.0f;
    EXPECT_EQ(find_closest_lens_position_index(&s.af, c.target, c.depth, &a1, &a2, &w, 7, 20),
              c.found);
    EXPECT_EQ(a1, c.age1);
    EXPECT_EQ(a2, c.age2);
    EXPECT_FLOAT_EQ(w, c.weight);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfClosestLensPosition,
    testing::Values(
        closest_case{"between_two_samples", sweep(), 270, 1, 1, 2, 0.5f, 1},
        closest_case{"on_a_sample", sweep(), 260, 1, 2, 2, 0.0f, 1},
        // The look-back starts at the depth: 280 and 260 are too recent.
        closest_case{"deeper_than_the_bracket", sweep(), 270, 3, 3, 3, 0.0f, 1},
        closest_case{"deeper_start", sweep(), 230, 3, 3, 4, 0.5f, 1},
        // The lens came down: the bracket lies on the newer side.
        closest_case{"bracket_on_the_newer_side", {240, 260, 280, 300, 320}, 250, 1, 1, 0, 0.5f, 1},
        // At rest the whole ring: the oldest sample decides.
        closest_case{"at_rest_near", {300}, 290, 1, 14, 14, 0.0f, 1},
        closest_case{"at_rest_far", {300}, 250, 1, 14, 14, 0.0f, 0},
        // Past the ring: its first slot (age 5 at frame 20) decides.
        closest_case{"depth_past_the_ring_near", sweep(), 210, 20, 19, 19, 0.0f, 1},
        closest_case{"depth_past_the_ring_far", sweep(), 270, 20, 19, 19, 0.0f, 0}),
    [](const testing::TestParamInfo<closest_case> &i) { return std::string(i.param.name); });

TEST(AfClosestLensPosition, BadRegionsAndYoungRings) {
    ring_state s;
    s.positions(sweep());
    uint8_t a1 = 99, a2 = 99;
    float w = -1.0f;
    EXPECT_EQ(find_closest_lens_position_index(&s.af, 270, 1, &a1, &a2, &w, 15, 20), 0);
    EXPECT_EQ(a1, 0);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(find_closest_lens_position_index(&s.af, 270, 1, nullptr, nullptr, nullptr, -1, 20),
              0);
    EXPECT_EQ(find_closest_lens_position_index(nullptr, 270, 1, &a1, &a2, &w, 0, 20), 0);
    // On the first frame every age reads the first slot: the lens at rest.
    s.af.frame_count = 0;
    s.af.region_statistics.position_ring[7] = 280;
    EXPECT_EQ(find_closest_lens_position_index(&s.af, 270, 1, &a1, &a2, &w, 7, 20), 1);
    EXPECT_EQ(a1, 14);
    EXPECT_EQ(a2, 14);
}

struct scene_case {
    const char *name;
    int32_t now;      // every region's focus value now (900 at the bracket's middle)
    int32_t regions;  // how many regions have it; the rest read 900
    int32_t luma_before = 1000;
    int32_t exposure_before = 10000;  // two frames back
    bool face = false;
    uint16_t multiplier = 256;
    uint8_t motion = 0;
    int32_t exposure_change = 0;
    int32_t coarse_step = 20;
    bool never_here = false;     // the sweep never passed the lens position
    bool on_sample = false;      // the lens stands where the sweep measured 1000
    bool one_side = false;       // the nearest sample, 1000 at 280, on one side of the lens
    int32_t fitted_top = 0;      // a fitted parabola, flat at this value, peaks at 270
    bool ended_on_peak = false;  // the search stopped where it found its peak
    uint8_t changed = 0;
};

class AfSceneChange : public testing::TestWithParam<scene_case> {};

// Lens at 270; the sweep passed 280 (age 2, focus value 1000) and 260 (age 3,
// 800): 900 expected. L = ln(3) from the slot numbers 3 and 2, a = 1.5: a
// fall counts past 370, a rise past 0.2966 of the value now.
TEST_P(AfSceneChange, ComparesTheLensPositionWithTheSweepsSamples) {
    const scene_case &c = GetParam();
    ring_state s;
    af_state &af = s.af;
    af.lens_position = c.on_sample ? 280 : 270;
    if (c.never_here)
        s.positions({270, 500});
    else if (c.one_side)
        s.positions({270, 300, 280, 290, 300});
    else
        s.positions(
            {af.lens_position, 300, 280, 260, 240, 220, 200, 180, 160, 140, 120, 100, 80, 60, 40});
    s.fill(af.region_statistics.fv1_ring, 2, 1000);
    s.fill(af.region_statistics.fv1_ring, 3, 800);
    for (int32_t r = 0; r < c.regions; ++r) s.at(af.region_statistics.fv1_ring, 0, r) = c.now;
    s.fill(af.region_statistics.luma_ring, 1, c.luma_before);
    af.exposure_ring[(frame - 2) % 5] = c.exposure_before;
    af.window.face_window = c.face;
    af.scene_change_multiplier_in_use = c.multiplier;
    af.motion_ring[frame % 2] = c.motion;
    af.exposure_change = c.exposure_change;
    af.search.coarse_step = c.coarse_step;
    af.search.stopped = af.search.concluded = c.ended_on_peak;
    if (c.fitted_top > 0) {
        af_peak_state &pk = af.peak_state;
        for (int32_t r = 0; r < zo::af_search_regions(af); ++r) {
            pk.parabola_valid[r] = 1;
            pk.peak1[r] = 270;
            pk.parabola_a[r] = pk.parabola_b[r] = 0.0;
            pk.parabola_c[r] = c.fitted_top;
        }
    }
    EXPECT_EQ(af_scene_changed_during_search(&af), c.changed);
    EXPECT_EQ(af.search.scene_change_depth, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfSceneChange,
    testing::Values(
        scene_case{.name = "as_before", .now = 900, .regions = 15},
        scene_case{.name = "fell_too_far", .now = 529, .regions = 15, .changed = 1},
        scene_case{.name = "fell_within_the_tolerance", .now = 530, .regions = 15},
        scene_case{.name = "rose_too_far", .now = 1300, .regions = 15, .changed = 1},
        scene_case{.name = "rose_within_the_tolerance", .now = 1270, .regions = 15},
        // A search that ended on its peak stands on the top between the
        // samples around the lens: however high above them, a still scene
        // reads so. Falls still count, and so do rises while the search runs
        // (rose_too_far) and where the sweep measured 1000 (there L = ln(3)
        // and a = 1: past 0.1977 of the value now).
        scene_case{.name = "found_peak_above_the_samples",
                   .now = 5000,
                   .regions = 15,
                   .ended_on_peak = true},
        scene_case{.name = "found_peak_fell_too_far",
                   .now = 529,
                   .regions = 15,
                   .ended_on_peak = true,
                   .changed = 1},
        scene_case{.name = "found_peak_on_a_sample_rose_too_far",
                   .now = 1300,
                   .regions = 15,
                   .on_sample = true,
                   .ended_on_peak = true,
                   .changed = 1},
        scene_case{.name = "found_peak_above_a_sample_on_one_side",
                   .now = 5000,
                   .regions = 15,
                   .one_side = true,
                   .ended_on_peak = true},
        scene_case{.name = "searching_above_a_sample_on_one_side",
                   .now = 1300,
                   .regions = 15,
                   .one_side = true,
                   .changed = 1},
        // A fitted top bounds the rise: past 0.2966 of the value now above it.
        scene_case{.name = "found_peak_past_a_fitted_top",
                   .now = 1500,
                   .regions = 15,
                   .fitted_top = 1000,
                   .ended_on_peak = true,
                   .changed = 1},
        scene_case{.name = "found_peak_at_a_fitted_top",
                   .now = 1400,
                   .regions = 15,
                   .fitted_top = 1000,
                   .ended_on_peak = true},
        scene_case{.name = "a_third_is_not_enough", .now = 500, .regions = 5},
        scene_case{.name = "more_than_a_third", .now = 500, .regions = 6, .changed = 1},
        // 1000 against 700 passes 1.54 x 0.15 of the brighter.
        scene_case{.name = "the_light_changed",
                   .now = 900,
                   .regions = 15,
                   .luma_before = 700,
                   .changed = 1},
        scene_case{
            .name = "the_light_changed_a_little", .now = 900, .regions = 15, .luma_before = 800},
        // The exposure halved since the sample: the tolerance grows by 0.5.
        scene_case{
            .name = "the_exposure_moved", .now = 500, .regions = 15, .exposure_before = 5000},
        // A face window's multiplier widens the tolerances, at most 4-fold.
        scene_case{.name = "a_face_at_full_multiplier",
                   .now = 500,
                   .regions = 15,
                   .face = true,
                   .multiplier = 2048},
        scene_case{
            .name = "a_face_between", .now = 500, .regions = 15, .face = true, .multiplier = 1152},
        scene_case{.name = "a_face_at_the_tuned_multiplier",
                   .now = 500,
                   .regions = 15,
                   .face = true,
                   .changed = 1},
        scene_case{.name = "a_multiplier_without_a_face",
                   .now = 500,
                   .regions = 15,
                   .multiplier = 2048,
                   .changed = 1},
        // The sweep never passed here: motion or the exposure decide.
        scene_case{.name = "never_here_still", .now = 500, .regions = 15, .never_here = true},
        scene_case{.name = "never_here_moving",
                   .now = 900,
                   .regions = 15,
                   .motion = 76,
                   .never_here = true,
                   .changed = 1},
        scene_case{.name = "never_here_slow_motion",
                   .now = 900,
                   .regions = 15,
                   .motion = 75,
                   .never_here = true},
        scene_case{.name = "never_here_exposure_step",
                   .now = 900,
                   .regions = 15,
                   .exposure_change = -900,
                   .never_here = true,
                   .changed = 1},
        scene_case{.name = "never_here_small_exposure_step",
                   .now = 900,
                   .regions = 15,
                   .exposure_change = 700,
                   .never_here = true},
        // A coarse step no larger than the fine step has no samples to trust.
        scene_case{.name = "fine_steps_only", .now = 500, .regions = 15, .coarse_step = 5},
        scene_case{.name = "fine_steps_only_moving",
                   .now = 900,
                   .regions = 15,
                   .motion = 200,
                   .coarse_step = 5,
                   .changed = 1}),
    [](const testing::TestParamInfo<scene_case> &i) { return std::string(i.param.name); });

// Each test looks one frame deeper: the frames since the choice are the
// lens's own approach, not the sweep.
TEST(AfSceneChange, EveryTestLooksOneFrameDeeper) {
    ring_state s;
    s.af.lens_position = 270;
    s.positions(sweep());
    for (uint8_t depth = 1; depth <= 3; ++depth) {
        af_scene_changed_during_search(&s.af);
        EXPECT_EQ(s.af.search.scene_change_depth, depth);
    }
    s.af.search.scene_change_depth = 255;
    af_scene_changed_during_search(&s.af);
    EXPECT_EQ(s.af.search.scene_change_depth, 255);
}

TEST(AfSceneChange, NoChosenRegionAndNoState) {
    ring_state s;
    s.af.lens_position = 270;
    s.positions(sweep());
    s.af.peak_state.chosen_region = -1;
    EXPECT_EQ(af_scene_changed_during_search(&s.af), 0);
    s.af.peak_state.chosen_region = 99;
    EXPECT_EQ(af_scene_changed_during_search(&s.af), 0);
    EXPECT_EQ(af_scene_changed_during_search(nullptr), 0);
}

}  // namespace
