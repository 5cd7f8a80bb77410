// Video with a phase-detection grid on the scene simulator: once the subject
// moves, the lens reaches it and holds focus there at a medium confidence of
// the grid as with contrast alone, and within a fine step with a confident
// grid.
#include <gtest/gtest.h>

#include <utility>

#include "sim/loop.h"
#include "sim/run.h"
#include "sim/scene.h"
#include "tests/support/af_sim_cards.h"

namespace {

constexpr int cut_frame = 45;
// The approach (up to 55 frames after the cut) and 200 frames in which the
// lens must hold.
constexpr int frames = 300;
constexpr int hold_frames = 200;
// Half the fine step of video on the simulated lens, and the fine step.
constexpr double tolerance = 3.0;
constexpr double fine_step = 2.0 * tolerance;

struct after_cut {
    double error = 0.0;  // lens against the new card's focus, last frame
    int32_t status = 0;  // last frame
    bool held = true;    // lens and success unchanged over the last hold_frames
};

// Video after a settled start on the first card; the grid reads every cell's
// defocus exactly at the given confidence (0: no depth the search can use).
after_cut video_after_cut(const sim::scene &s, int confidence, uint64_t seed) {
    sim::loop_options o;
    o.frame_use = 3;
    o.camera.statistics.af_sensor_filters = true;
    o.camera.statistics.depth.fixed_confidence = confidence;
    o.camera.statistics.depth.noise_positions = 0.0;
    o.camera.statistics.depth.low_confidence_noise_positions = 0.0;
    o = sim::settled_start(s, o, seed);
    const sim::run r = sim::run_loop(s, frames, seed, o);
    after_cut out;
    const sim::frame_record &last = r.frames.back();
    out.error = last.applied.lens_position - last.truth.focus_position;
    out.status = last.af.value ? last.af.value->status : -1;
    for (const sim::frame_record &f : r.frames) {
        if (f.frame < frames - hold_frames || !f.af.value) continue;
        out.held = out.held && f.af.value->status == 3 &&
                   f.applied.lens_position == last.applied.lens_position;
    }
    return out;
}

// A grid of confidence 60 gives only weak regions, whose estimates come
// scaled by that confidence: in focus, their move towards a subject that
// moved used to end the search, and the lens held success 75 to 80 positions
// short of the new card, where contrast alone reaches it. A grid of
// confidence 220 moved there in two steps and held success 5 to 7 positions
// short, inside the band that keeps a lens in focus from chasing noise.
TEST(AfDepthSimVideo, AMediumConfidenceGridReachesASubjectThatMoved) {
    for (const auto &depths : {std::pair{400.0, 1500.0}, std::pair{600.0, 200.0},
                               std::pair{1200.0, 400.0}, std::pair{1500.0, 300.0}}) {
        for (const uint64_t seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message()
                         << depths.first << " to " << depths.second << " mm, seed " << seed);
            const sim::scene s =
                zo_test::af_card_cut("af_depth_video_cut", depths.first, depths.second, cut_frame);
            const after_cut contrast = video_after_cut(s, 0, seed);
            const after_cut weak = video_after_cut(s, 60, seed);
            const after_cut sure = video_after_cut(s, 220, seed);
            EXPECT_NEAR(contrast.error, 0.0, tolerance);
            EXPECT_EQ(weak.status, 3);
            EXPECT_TRUE(weak.held);
            EXPECT_NEAR(weak.error, 0.0, tolerance);
            EXPECT_EQ(sure.status, 3);
            EXPECT_TRUE(sure.held);
            EXPECT_NEAR(sure.error, 0.0, fine_step);
        }
    }
}

}  // namespace
