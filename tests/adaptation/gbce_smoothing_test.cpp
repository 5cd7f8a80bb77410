// Smoothing over time: the tables settle on a still scene and follow a
// change of scene within the time constant's window, without overshoot.
#include <gtest/gtest.h>

#include <memory>

#include "core/config/makernote_record_ids.h"
#include "tests/support/gbce_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using namespace zo_test;

constexpr uint64_t frame_us = 33333;  // 30 frames a second

// Runs a sequence of scenes at 30 fps; keeps each frame's stretch indices
// and gamma table.
struct sequence {
    explicit sequence(uint16_t time_constant_q8) {
        tuning.head.max_black_point = 65535;
        tuning.ae_main.convergence_time_q8 = time_constant_q8;
        g = std::make_unique<gbce_instance>(tuning.config(), mkn.get());
    }
    void run(gbce_scene scene, uint32_t frames) {
        for (uint32_t k = 0; k < frames; ++k) {
            scene.timestamp_us = frame_us * black.size();
            ASSERT_EQ(g->run(&scene), result_ok);
            const auto indices = makernote_reader(mkn.get()).values<int32_t>(mkn_data_s32, 105);
            black.push_back(indices[0]);
            white.push_back(indices[1]);
            gammas.emplace_back(g->gamma().begin(), g->gamma().end());
        }
    }

    gbce_tuning_fixture tuning;
    makernote_ptr mkn = new_makernote();
    std::unique_ptr<gbce_instance> g;
    std::vector<int32_t> black, white;
    std::vector<std::vector<float>> gammas;
};

// Black index 184 and white index 1944 (10 % to 80 %), then 80 and 1632.
gbce_scene before_step() {
    return gbce_scene::with_histogram(flat_histogram(26, 204));
}
gbce_scene after_step() {
    return gbce_scene::with_histogram(flat_histogram(13, 165));
}

TEST(GbceSmoothing, AStillSceneGivesTheSameTablesEveryFrame) {
    sequence s(256);
    s.run(before_step(), 60);
    for (size_t k = 1; k < s.gammas.size(); ++k) ASSERT_EQ(s.gammas[k], s.gammas[0]) << k;
}

TEST(GbceSmoothing, AStepIsFollowedWithinTheWindowWithoutOvershoot) {
    // 1 s, and 1.5 s whose window counts the whole second only.
    for (uint16_t t : {256, 384}) {
        SCOPED_TRACE(t);
        sequence s(t);
        s.run(before_step(), 45);
        s.run(after_step(), 45);
        const int32_t b0 = s.black[44], w0 = s.white[44], b1 = s.black.back(), w1 = s.white.back();
        ASSERT_GT(b0, b1);
        ASSERT_GT(w0, w1);
        // The first frame after the step moves only part of the way.
        EXPECT_LT(s.black[45], b0);
        EXPECT_GT(s.black[45], b1);
        EXPECT_GT(s.white[45], w1);
        for (size_t k = 46; k < s.black.size(); ++k) {
            ASSERT_LE(s.black[k], s.black[k - 1]) << k;
            ASSERT_GE(s.black[k], b1) << k;
            ASSERT_LE(s.white[k], s.white[k - 1]) << k;
            ASSERT_GE(s.white[k], w1) << k;
        }
        // Settled one second (30 frames) after the step, and still from then on.
        EXPECT_EQ(s.black[45 + 30], b1);
        EXPECT_EQ(s.white[45 + 30], w1);
        for (size_t k = 45 + 31; k < s.gammas.size(); ++k)
            ASSERT_EQ(s.gammas[k], s.gammas[45 + 30]) << k;
    }
}

// A time constant under one second leaves a window of 0: no smoothing, and
// no division by it.
TEST(GbceSmoothing, AWindowOfZeroFollowsAtOnce) {
    sequence s(128);
    EXPECT_EQ((*s.g)->config.filter_window_us, 0u);
    s.run(before_step(), 10);
    s.run(after_step(), 3);
    EXPECT_EQ(s.black[10], s.black[12]);
    EXPECT_EQ(s.white[10], s.white[12]);
    EXPECT_NE(s.black[9], s.black[10]);
    sequence zero(0);
    zero.run(before_step(), 3);
    zero.run(after_step(), 1);
    EXPECT_EQ(zero.black[3], s.black[10]);
}

}  // namespace
