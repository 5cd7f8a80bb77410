// The scene analysis: the dark level of a frame, the eight-sample floor, the
// hold without update, the blend of the two filters, degenerate histograms,
// and its set-up and tear-down.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "ae/ae_scene_analysis.h"
#include "analysis/atbx_module.h"
#include "tests/support/ae_metering_builder.h"

namespace {

using zo_test::ae_frames;

struct scene_analysis {
    ae_frames frames;
    ae_scene_filters pair{};
    scene_analysis() { ae_init_scene_analysis(&pair, 16); }
    ~scene_analysis() { ae_deinit_scene_analysis(&pair); }

    // Feeds `count` frames whose analysis puts the darkest tenth in `dark_bin`
    // of a histogram of `bins` bins.
    void feed(uint32_t dark_bin, int count, uint8_t update = 1, uint32_t bins = 256) {
        kvo_histogram h{};
        h.bins = bins;
        frame_analysis a{};
        a.histogram = &h;
        for (float &p : a.sum_percentiles) p = float(dark_bin);
        for (int k = 0; k < count; ++k) {
            atbx_frame *f = frames.next();
            ASSERT_NE(f, nullptr);
            ae_run_scene_analysis(f, &a, &pair, &frames.tuning(), update);
        }
    }
    float target(float value = 0.5f, float upper = 1.0f) const {
        return calculate_scene_dark_index_target(&pair, value, upper);
    }
};

TEST(AeSceneAnalysis, TheTargetFollowsTheDarkLevelFromTheEighthFrame) {
    scene_analysis s;
    s.feed(51, 7);
    EXPECT_EQ(s.target(), 0.1f);
    s.feed(51, 1);
    EXPECT_NEAR(s.target(), 0.2f, 1e-6f);
    // A dark scene is held at the floor.
    scene_analysis dark;
    dark.feed(8, 10);
    EXPECT_EQ(dark.target(), 0.1f);
}

TEST(AeSceneAnalysis, WithoutUpdateTheDarkIndexHolds) {
    scene_analysis s;
    s.feed(51, 8);
    s.feed(120, 10, /*update*/ 0);
    EXPECT_NEAR(s.target(), 0.2f, 1e-6f);
    s.feed(120, 30, /*update*/ 1);
    EXPECT_GT(s.target(), 0.4f);
}

TEST(AeSceneAnalysis, TheValueBlendsTheTwoFilters) {
    scene_analysis s;
    s.feed(51, 8);  // A at 0.2
    // B at 0.4: the analysis feeds both alike, so B is set apart by hand.
    ae_scene_filters other{};
    ae_init_scene_analysis(&other, 16);
    const float level = 0.4f;
    for (uint64_t k = 1; k <= 8; ++k) filter_put_data_f(other.b, &level, k * 33333, 1000000, 8);
    std::swap(s.pair.b, other.b);
    const struct {
        float value, upper, expected;
    } cases[] = {{1.0f, 0.95f, 0.4f},
                 {0.95f, 0.95f, 0.4f},
                 {0.9f, 0.95f, 0.2f},
                 {0.925f, 0.95f, 0.3f},
                 {0.5f, 0.5f, 0.4f},  // upper at or below 0.9
                 {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.2f}};
    for (const auto &c : cases)
        EXPECT_NEAR(s.target(c.value, c.upper), c.expected, 1e-5f) << c.value << " " << c.upper;
    ae_deinit_scene_analysis(&other);
}

TEST(AeSceneAnalysis, HistogramsWithoutLevelsAndMissingPiecesFeedNothing) {
    for (uint32_t bins : {0u, 1u}) {
        scene_analysis s;
        s.feed(0, 10, 1, bins);
        EXPECT_EQ(filter_get_count(s.pair.a), 0u) << bins;
    }
    scene_analysis s;
    atbx_frame *f = s.frames.next();
    ae_run_scene_analysis(nullptr, atbx_analyze_frame(f, 0), &s.pair, &s.frames.tuning(), 1);
    ae_run_scene_analysis(f, nullptr, &s.pair, &s.frames.tuning(), 1);
    ae_run_scene_analysis(f, atbx_analyze_frame(f, 0), nullptr, &s.frames.tuning(), 1);
    EXPECT_EQ(filter_get_count(s.pair.a), 0u);
    EXPECT_EQ(calculate_scene_dark_index_target(nullptr, 1.0f, 1.0f), 0.1f);
}

TEST(AeSceneAnalysis, ReInitialisingKeepsTheNewestSamples) {
    scene_analysis s;
    s.feed(51, 8);
    ae_init_scene_analysis(&s.pair, 8);
    EXPECT_NEAR(s.target(), 0.2f, 1e-6f);
    ae_deinit_scene_analysis(&s.pair);
    EXPECT_EQ(s.pair.a, nullptr);
    EXPECT_EQ(s.pair.b, nullptr);
    ae_deinit_scene_analysis(nullptr);
    ae_init_scene_analysis(nullptr, 8);
}

}  // namespace
