// AE, AWB and AF run from three threads over one frame's shared analyses, as
// a camera stack calls them. The analyses are computed once per frame whoever
// asks first, so the threaded loop must give exactly what the sequential one
// gives; under ThreadSanitizer this test is also the race check of that
// sequence.
#include <gtest/gtest.h>

#include "sim/loop.h"
#include "sim/presets.h"

namespace {

TEST(ModuleThreads, GiveTheSameFramesAsOneThreadAcrossCutsAndLightChanges) {
    for (const char *name : {"scene_cut", "dark_to_bright", "focus_near_far"}) {
        SCOPED_TRACE(name);
        sim::loop_options threaded;
        threaded.module_threads = true;
        const int frames = 150;
        const sim::run one = sim::run_loop(sim::preset(name), frames, 5);
        const sim::run three = sim::run_loop(sim::preset(name), frames, 5, threaded);
        ASSERT_TRUE(one.created && three.created);
        ASSERT_EQ(one.size(), three.size());
        for (int f = 0; f < frames; ++f) {
            SCOPED_TRACE(f);
            const sim::frame_record &a = one[f], &b = three[f];
            ASSERT_EQ(a.ae.rc, b.ae.rc);
            ASSERT_EQ(a.awb.rc, b.awb.rc);
            ASSERT_EQ(a.af.rc, b.af.rc);
            ASSERT_EQ(a.applied.exposures[0].total(), b.applied.exposures[0].total());
            ASSERT_EQ(a.applied.lens_position, b.applied.lens_position);
            ASSERT_EQ(a.awb.value.has_value(), b.awb.value.has_value());
            if (a.awb.value) {
                ASSERT_EQ(a.awb.value->final_r_g, b.awb.value->final_r_g);
                ASSERT_EQ(a.awb.value->final_b_g, b.awb.value->final_b_g);
            }
            ASSERT_EQ(a.af.value.has_value(), b.af.value.has_value());
            if (a.af.value) {
                ASSERT_EQ(a.af.value->status, b.af.value->status);
                ASSERT_EQ(a.af.value->next_lens_position, b.af.value->next_lens_position);
            }
            ASSERT_EQ(a.scd.rc, b.scd.rc);
            if (a.scd.value) {
                ASSERT_EQ(a.scd.value->raw_score, b.scd.value->raw_score);
            }
            ASSERT_EQ(a.dsd.value, b.dsd.value);
        }
    }
}

// A face that holds still, as a detector that reports the same rectangle
// frame after frame sees it: AF's stable-face watch then reads the scene
// change AE leaves in the frame, while AE decides it on its own thread.
TEST(ModuleThreads, ReadWhatAeLeavesInTheFrameWholeWithAStillFaceInView) {
    sim::scene still = sim::preset("backlit_face");
    still.face_jitter = 0.0;
    sim::loop_options threaded;
    threaded.module_threads = true;
    const int frames = 200;
    const sim::run three = sim::run_loop(still, frames, 5, threaded);
    ASSERT_TRUE(three.created);
    ASSERT_EQ(three.size(), size_t(frames));
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(three[f].ae.rc, result_ok);
        ASSERT_EQ(three[f].awb.rc, result_ok);
        ASSERT_EQ(three[f].af.rc, result_ok);
    }
}

}  // namespace
