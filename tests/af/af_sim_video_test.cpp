// Video on the scene simulator with the contrast search alone: the lens finds
// the card, rests there while the scene holds still, and searches again when
// a cut brings a card at another depth.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/loop.h"
#include "sim/run.h"
#include "sim/scene.h"
#include "tests/support/af_sim_cards.h"

namespace {

constexpr int cut_frame = 45;
constexpr int frames = 90;
// Half the fine step of video on the simulated lens.
constexpr double tolerance = 3.0;
// Frames the lens may rest between two fine steps of one walk.
constexpr int walk_rest = 1;

sim::scene cut_between(double first_mm, double second_mm) {
    return zo_test::af_card_cut("af_video_cut", first_mm, second_mm, cut_frame);
}

struct video_outcome {
    int found = sim::never_converged;  // first frame with status 3, before the cut
    double lens_before = 0.0;          // at the cut
    double focus_before = 0.0;
    int moves_while_still = 0;  // lens moves after the found focus settled, to the cut
    bool searched_after = false;
    int32_t status_after = 0;
    double lens_after = 0.0;
    double focus_after = 0.0;
};

video_outcome video_run(const sim::scene &s, uint64_t seed) {
    sim::loop_options o;
    o.frame_use = 3;
    o.camera.statistics.af_sensor_filters = true;
    o.camera.statistics.depth_width = 0;
    o = sim::settled_start(s, o, seed);
    const sim::run r = sim::run_loop(s, frames, seed, o);
    video_outcome out;
    double lens = -1.0;
    int walk = 0;  // the direction of the fine steps after the focus is found
    int held = 0;  // frames the lens has not moved
    for (const sim::frame_record &f : r.frames) {
        if (!f.af.value) continue;
        const int32_t st = f.af.value->status;
        const double applied = f.applied.lens_position;
        if (f.frame < cut_frame) {
            if (out.found == sim::never_converged && st == 3) out.found = f.frame;
            // Once the focus is found the lens finishes its fine steps in one
            // direction and then stands: a step back, or any move after it
            // stood, is a move while the scene is still. The simulated lens
            // rests a frame between two steps of a walk.
            if (out.found != sim::never_converged) {
                if (lens >= 0.0 && applied != lens) {
                    const int step = applied > lens ? 1 : -1;
                    if (held > walk_rest || (walk != 0 && step != walk)) ++out.moves_while_still;
                    walk = step;
                    held = 0;
                } else if (lens >= 0.0) {
                    ++held;
                }
                lens = applied;
            }
            out.lens_before = applied;
            out.focus_before = f.truth.focus_position;
        } else {
            out.searched_after = out.searched_after || st == 1 || st == 2;
            out.status_after = st;
            out.lens_after = applied;
            out.focus_after = f.truth.focus_position;
        }
    }
    return out;
}

void expect_found_held_and_refound(const video_outcome &o) {
    EXPECT_LT(o.found, cut_frame);
    EXPECT_NEAR(o.lens_before, o.focus_before, tolerance);
    EXPECT_EQ(o.moves_while_still, 0);
    EXPECT_TRUE(o.searched_after);
    EXPECT_EQ(o.status_after, 3);
    EXPECT_NEAR(o.lens_after, o.focus_after, tolerance);
}

TEST(AfSimVideo, FindsTheCardHoldsStillAndSearchesAgainAfterACut) {
    // At 1.2 m the peak lies between the default position and the first
    // turn, and the search finds it on its way back.
    for (const auto &depths :
         {std::pair{400.0, 1500.0}, std::pair{600.0, 200.0}, std::pair{1200.0, 400.0}}) {
        for (const uint64_t seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message()
                         << depths.first << " to " << depths.second << " mm, seed " << seed);
            expect_found_held_and_refound(
                video_run(cut_between(depths.first, depths.second), seed));
        }
    }
}

// From the default position (150) cards from 1.5 m to 6 m (focus at 182 down
// to 157) lie within two coarse steps: their rise is small or seen only as a
// fall, and only the in-focus ratio tells that the regions passed near their
// focus.
TEST(AfSimVideo, FindsACardNearTheDefaultPosition) {
    for (const double depth : {1500.0, 2000.0, 4000.0, 6000.0}) {
        for (const uint64_t seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << depth << " mm, seed " << seed);
            expect_found_held_and_refound(video_run(cut_between(depth, 400.0), seed));
        }
    }
}

}  // namespace
