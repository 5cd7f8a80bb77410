// A long run of one instance on the simulated camera: the views of several
// presets one after the other with cuts between them, re-tunings and restarts
// from the saved state at intervals. Every result stays finite and in range,
// the saved state keeps its size, and once warmed up a frame allocates nothing
// (the first one after a re-tuning or a restart may). The frame count comes from
// ZO_KVO_SOAK_FRAMES (sim/README.md gives the full run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/tuning_writer.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int default_frames = 500;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int default_frames = 500;
#else
constexpr int default_frames = 3000;
#endif
#else
constexpr int default_frames = 3000;
#endif

// Frames a view lasts before the next cut.
constexpr int view_frames = 240;
// The first frames after the start, a re-tuning or a restart size the
// instance's debug records (some are first written a few frames in, once a
// module's filters hold samples); every later frame allocates nothing.
constexpr int warm_up_frames = 12;

int soak_frames() {
    const char *text = std::getenv("ZO_KVO_SOAK_FRAMES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : default_frames;
}

// The starting views and the views after each cut of these presets, over and
// over.
sim::scene soak_scene(int frames) {
    std::vector<sim::view> views;
    for (const char *name : {"daylight_office", "scene_cut", "low_light", "focus_near_far",
                             "backlit_face", "wide_range"}) {
        const sim::scene s = sim::preset(name);
        views.push_back(s.start);
        for (const sim::cut &c : s.cuts) views.push_back(c.after);
    }
    // Light changes of a view count from the scene's start: in a later cycle
    // they are long past, and the view keeps its final light.
    sim::scene s;
    s.name = "soak";
    s.start = views[0];
    for (int f = view_frames, i = 1; f < frames; f += view_frames, ++i)
        s.cuts.push_back({f, views[size_t(i) % views.size()]});
    return s;
}

bool finite_in(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

// What every frame's results must satisfy, whatever the scene does.
void expect_in_range(const sim::frame_record &r) {
    EXPECT_EQ(r.statistics, result_ok);
    EXPECT_EQ(r.awb.rc, result_ok);
    EXPECT_EQ(r.tone.rc, result_ok);
    EXPECT_EQ(r.scd.rc, result_ok);
    if (r.ae.value) {
        const sim::ae_sample &ae = *r.ae.value;
        EXPECT_TRUE(finite_in(ae.exposure_time_us, 1.0, 1e6)) << ae.exposure_time_us;
        EXPECT_TRUE(finite_in(ae.analog_gain, 1.0, 64.0)) << ae.analog_gain;
        EXPECT_TRUE(finite_in(ae.digital_gain, 1.0, 64.0)) << ae.digital_gain;
        EXPECT_TRUE(std::isfinite(ae.distance_ev));
    }
    ASSERT_TRUE(r.awb.value);
    const sim::awb_sample &awb = *r.awb.value;
    for (const float v : {awb.accurate_r_g, awb.accurate_b_g, awb.final_r_g, awb.final_b_g})
        EXPECT_TRUE(finite_in(v, 0.05, 8.0)) << v;
    EXPECT_TRUE(finite_in(awb.distance, 0.0, 1.0)) << awb.distance;
    EXPECT_TRUE(awb.cct >= 1000 && awb.cct <= 20000) << awb.cct;
    if (r.af.value) {
        EXPECT_TRUE(r.af.value->status >= 0 && r.af.value->status <= 5) << r.af.value->status;
        EXPECT_TRUE(r.af.value->next_lens_position >= 0 && r.af.value->next_lens_position <= 1023)
            << r.af.value->next_lens_position;
    }
    ASSERT_TRUE(r.tone.value);
    EXPECT_TRUE(finite_in(r.tone.value->mid_output(), 0.0, 1.0)) << r.tone.value->mid_output();
    if (r.pa.value) {
        for (const float g : r.pa.value->color_gains) EXPECT_TRUE(finite_in(g, 0.0, 16.0)) << g;
        for (const float c : r.pa.value->ccm) EXPECT_TRUE(finite_in(c, -16.0, 16.0)) << c;
        EXPECT_TRUE(std::isfinite(r.pa.value->saturation_factor));
    }
    if (r.sa.value) {
        EXPECT_TRUE(finite_in(r.sa.value->luma_shading_strength, -1.0, 1.0))
            << r.sa.value->luma_shading_strength;
    }
    ASSERT_TRUE(r.scd.value);
    EXPECT_TRUE(r.scd.value->raw_score == -1.0f || finite_in(r.scd.value->raw_score, 0.0, 1.0))
        << r.scd.value->raw_score;
    // The mean of the last scores, within the rounding of its running sum.
    EXPECT_TRUE(r.scd.value->smoothed_score == -1.0f ||
                finite_in(r.scd.value->smoothed_score, -1e-6, 1.0 + 1e-6))
        << r.scd.value->smoothed_score;
}

TEST(Soak, ResultsStayInRangeAndFramesAllocateNothingThroughCutsRetuningsAndRestarts) {
    const int frames = soak_frames();
    // Re-tunings and restarts alternate, each every `interval` frames.
    const int interval = std::clamp(frames / 4, 100, 2000);
    sim::loop_options options;
    options.tuning_records = {zo_test::scd_record(1, 0, {}), zo_test::sa_record(103, 1)};
    options.camera.statistics.subsamples = 1;
    sim::loop_session session(soak_scene(frames), 11, options);
    ASSERT_TRUE(session.created());

    sim::frame_record record;
    uint32_t saved_state_size = 0;
    int warm_until = warm_up_frames, retunings = 0, restarts = 0;
    for (int f = 0; f < frames; ++f) {
        if (f > 0 && f % interval == 0) {
            ASSERT_EQ(session.retune(), result_ok) << f;
            ++retunings;
            warm_until = f + warm_up_frames;
        } else if (f > interval / 2 && f % interval == interval / 2) {
            uint32_t size = 0;
            ASSERT_EQ(session.round_trip_saved_state(&size), result_ok) << f;
            // The state holds fixed-size records: it never grows.
            if (restarts++ > 0) {
                EXPECT_EQ(size, saved_state_size) << f;
            }
            saved_state_size = size;
            warm_until = f + warm_up_frames;
        }
        const long allocations = zo_test::count_allocations([&] { session.step(&record); });
        SCOPED_TRACE(f);
        if (f >= warm_until) {
            ASSERT_EQ(allocations, 0);
        }
        expect_in_range(record);
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GE(retunings, 1);
    EXPECT_GE(restarts, 1);
}

}  // namespace
