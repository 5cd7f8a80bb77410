// The backlight analysis on simulated frames: a silhouette against the sky
// counts as backlit, a plain bright rectangle in a room does not. The
// analysis is read on each frame of a closed loop whose exposure auto
// exposure keeps. Fixed seeds.
#include <gtest/gtest.h>

#include <vector>

#include "ae/ae_backlight.h"
#include "ae/ae_state.h"
#include "core/frame/zo_kvo_handle.h"
#include "sim/loop.h"
#include "sim/presets.h"

namespace {

// The backlight weights of the frames from frame 30 on (AE settled).
std::vector<float> backlight_weights(const char *preset) {
    std::vector<float> weights;
    int frame = 0;
    sim::loop_options options;
    options.face_probe = [&](zo_kvo_handle *h) -> std::optional<sim::face_sample> {
        if (h && h->ae && zo::current_frame(*h) && frame++ >= 30) {
            backlight_result r{};
            analyze_frame_backlightness(h->ae, zo::current_frame(*h),
                                        zo::current_frame(*h)->orientation, &r);
            weights.push_back(r.backlight_weight);
        }
        return std::nullopt;
    };
    const sim::run r = sim::run_loop(sim::preset(preset), 60, /*seed*/ 3, options);
    EXPECT_TRUE(r.created);
    return weights;
}

TEST(AeBacklightOnTheSimulator, ASilhouetteIsBacklitAndABrightRectangleIsNot) {
    const std::vector<float> silhouette = backlight_weights("silhouette_sky");
    ASSERT_GT(silhouette.size(), 20u);
    int backlit = 0;
    for (float w : silhouette) backlit += w > 0.2f;
    EXPECT_GT(backlit, int(silhouette.size()) * 3 / 4);

    const std::vector<float> rectangle = backlight_weights("bright_rectangle");
    ASSERT_GT(rectangle.size(), 20u);
    for (float w : rectangle) EXPECT_LT(w, 0.05f);
}

}  // namespace
