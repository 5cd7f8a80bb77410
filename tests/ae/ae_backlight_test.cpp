// Backlight analysis: the valley threshold, the position weight, the shape
// of a subject against a plain rectangle, a backlit silhouette on a grid,
// and grids and histograms the work buffers cannot take.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ae/ae_backlight.h"
#include "ae/ae_metering.h"
#include "ae/ae_module.h"
#include "ae/ae_state.h"
#include "analysis/atbx_module.h"
#include "core/config/tuning_configuration.h"
#include "tests/support/ae_metering_builder.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"
#include "toolkit/arena.h"

namespace {

// An AE state on a toolbox of grids up to width x height, and frames whose
// cells a test paints.
struct backlight_fixture {
    zo_test::toolbox tools;
    alloc_arena *arena = nullptr;
    ae_state *ae = nullptr;
    zo_test::statistics_builder stats;

    backlight_fixture(uint16_t width, uint16_t height) : stats(1, width, height) {
        tools.create(width, height, 1);
        arena = zo_alloc_init(get_ae_memory_size());
        ae = ae_init(arena, tuningconfiguration_ae_tuning_block(tools.config()),
                     tools.config()->cmc, nullptr, tools.get(), nullptr, nullptr);
    }
    ~backlight_fixture() {
        ae_deinit(ae);
        zo_alloc_deinit(arena);
    }
    // The cell (x, y) gets the grey level paint(x, y).
    backlight_result analyse(const std::function<uint8_t(uint32_t, uint32_t)> &paint,
                             uint32_t orientation = 0) {
        const rgbs_grid &g = stats.grids[0];
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x) {
                const uint8_t v = paint(x, y);
                stats.cells[0][y * g.width + x] = {v, v, v, v, 0};
            }
        stats.frame_id += 1;
        stats.timestamp += 33333;
        atbx_frame *f = stats.take_into(tools.get());
        EXPECT_NE(f, nullptr);
        backlight_result out{-1.0f, -1.0f, 99};
        analyze_frame_backlightness(ae, f, orientation, &out);
        return out;
    }
};

// A head above wider shoulders, dark, in the lower middle of a bright frame.
uint8_t silhouette(uint32_t x, uint32_t y, uint32_t W, uint32_t H) {
    const float u = float(x) / float(W - 1), v = float(y) / float(H - 1);
    const float du = u - 0.5f, dv = v - 0.45f;
    const bool head = du * du / (0.12f * 0.12f) + dv * dv / (0.2f * 0.2f) <= 1.0f;
    const bool shoulders = v >= 0.62f && std::fabs(du) <= 0.38f - 0.1f * (1.0f - v);
    return head || shoulders ? 25 : 200;
}

TEST(AeBacklight, TheValleyLiesWhereTheHistogramStopsFalling) {
    // Falling from bin 2 to a floor at bins 6..8, rising from bin 9.
    const uint32_t h[16] = {900, 800, 600, 400, 200, 50,  10,  10,
                            10,  400, 800, 900, 900, 900, 900, 900};
    EXPECT_EQ(zo::ae_backlight_find_valley(h, 16, 1000, 2, 10), 8u);
    EXPECT_EQ(zo::ae_backlight_find_valley(h, 16, 1000, 2, 5), 5u);   // the end before the rise
    EXPECT_EQ(zo::ae_backlight_find_valley(h, 16, 1000, 7, 7), 7u);   // s >= e
    EXPECT_EQ(zo::ae_backlight_find_valley(h, 16, 1000, 9, 30), 9u);  // e beyond the bins
}

TEST(AeBacklight, ThePositionWeightFavoursTheLowerMiddleOfTheUprightPicture) {
    const struct {
        float x, y;
        uint32_t orientation;
        float weight;
    } cases[] = {
        {50, 60, 0, 1.0f}, {50, 10, 0, 0.0f},  // touching the top
        {50, 20, 0, 0.5f}, {2, 60, 0, 0.2f},   // near the left side
        {50, 30, 3, 1.0f}, {50, 90, 3, 0.0f},  // upside down: the top is at the bottom
        {50, 50, 2, 1.0f}, {5, 50, 4, 0.0f},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(zo::ae_backlight_position_weight(c.x, c.y, 101, 101, c.orientation), c.weight,
                    1e-3f)
            << c.x << " " << c.y << " " << c.orientation;
}

TEST(AeBacklight, ASilhouetteIsBacklitAndAPlainRectangleIsNot) {
    backlight_fixture f(64, 48);
    ASSERT_NE(f.ae, nullptr);
    backlight_result r{};
    for (int k = 0; k < 4; ++k)
        r = f.analyse([](uint32_t x, uint32_t y) { return silhouette(x, y, 64, 48); });
    EXPECT_GT(r.backlight_weight, 0.3f);
    EXPECT_LE(r.backlight_weight, 1.0f);
    EXPECT_GT(r.subject_cells, 64u * 48u / 10u);
    EXPECT_NEAR(r.subject_level, 25.0f, 3.0f);

    backlight_fixture g(64, 48);
    for (int k = 0; k < 4; ++k)
        r = g.analyse(
            [](uint32_t x, uint32_t y) { return x >= 14 && x < 50 && y >= 18 ? 25 : 200; });
    // As dark and as large as the silhouette: found, but not shaped like one.
    EXPECT_GT(r.subject_cells, 64u * 48u / 4u);
    EXPECT_EQ(r.backlight_weight, 0.0f);
}

TEST(AeBacklight, GridsBeyondTheWorkBuffersAreNotAnalysed) {
    const struct {
        uint16_t width, height;
    } cases[] = {{101, 20}, {20, 101}, {120, 90}, {200, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        backlight_fixture f(c.width, c.height);
        ASSERT_NE(f.ae, nullptr);
        const backlight_result r =
            f.analyse([&](uint32_t x, uint32_t y) { return silhouette(x, y, c.width, c.height); });
        EXPECT_EQ(r.backlight_weight, 0.0f);
        EXPECT_EQ(r.subject_level, 0.0f);
        EXPECT_EQ(r.subject_cells, 0u);
    }
    backlight_fixture f(16, 12);
    backlight_result untouched{-1.0f, -1.0f, 99};
    analyze_frame_backlightness(f.ae, nullptr, 0, &untouched);
    EXPECT_EQ(untouched.subject_cells, 99u);
}

TEST(AeBacklight, APlainRectangleHasNoNarrowerTop) {
    std::vector<int16_t> rows(40, 0);
    for (int i = 15; i < 40; ++i) rows[i] = 20;
    EXPECT_EQ(zo::ae_backlight_profile_shape(rows.data(), 40, 60, false).score, 0.0f);
    // Empty and one-entry profiles score nothing.
    EXPECT_EQ(zo::ae_backlight_profile_shape(rows.data(), 1, 60, false).score, 0.0f);
    const std::vector<int16_t> empty(30, 0);
    EXPECT_EQ(zo::ae_backlight_profile_bounds(empty.data(), 30, 40).score, 0.0f);
    EXPECT_EQ(zo::ae_backlight_profile_shape(empty.data(), 30, 40, true).score, 0.0f);
}

// Metering of a frame whose grid is painted and whose weighted histogram
// holds the same two levels, with backlight compensation on.
float target_after_backlight(const std::function<uint8_t(uint32_t, uint32_t)> &paint,
                             uint16_t subject_level_q15) {
    zo_test::ae_frames frames(1, 33333, 64, 48);
    frames.main().backlit_subject_level_q15 = subject_level_q15;
    alloc_arena *arena = zo_alloc_init(get_ae_memory_size());
    ae_state *ae =
        ae_init(arena, &frames.tuning(), nullptr, nullptr, frames.atbx(), nullptr, nullptr);
    EXPECT_NE(ae, nullptr);
    uint32_t dark = 0;
    rgbs_grid &g = frames.stats().grids[0];
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x) {
            const uint8_t v = paint(x, y);
            dark += v < 100;
            frames.stats().cells[0][y * g.width + x] = {v, v, v, v, 0};
        }
    frames.set_luma(0, {{25, dark}, {200, g.width * g.height - dark}});
    zo::ae_metering_state state{};
    zo::ae_metering_state_init(state);
    state.config = zo::ae_metering_config_of(frames.tuning());
    zo::ae_metering_inputs in{};
    in.applied_flicker_mode = 3;
    in.feature_mask = 2;
    in.ae = ae;
    float gain = 0.0f;
    for (int k = 0; k < 4; ++k) {
        in.frame = zo::frame_view(frames.next());
        in.analysis = atbx_analyze_frame(in.frame.toolbox_frame(), 0);
        zo::ae_calculate_target_average(in, state);
        const uint32_t slot = zo::ae_history_previous_slot(state.history);
        gain = float(state.history.after_backlight[slot]) /
               float(state.history.after_median_cap[slot]);
    }
    ae_deinit(ae);
    zo_alloc_deinit(arena);
    return gain;
}

TEST(AeBacklight, MeteringLiftsTheTargetForASilhouetteOnly) {
    const auto person = [](uint32_t x, uint32_t y) { return silhouette(x, y, 64, 48); };
    const auto panel = [](uint32_t x, uint32_t y) {
        return uint8_t(x >= 14 && x < 50 && y >= 18 ? 25 : 200);
    };
    EXPECT_GT(target_after_backlight(person, 9830), 1.5f);        // subject level 0.3
    EXPECT_NEAR(target_after_backlight(person, 0), 1.0f, 0.02f);  // no subject level tuned
    EXPECT_NEAR(target_after_backlight(panel, 9830), 1.0f, 0.02f);
}

}  // namespace
