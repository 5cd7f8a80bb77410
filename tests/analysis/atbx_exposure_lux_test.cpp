// Total gain and total exposure with the ND filter and the aperture, the lux
// level with its filter, low light and the lux-change test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/exchange_records.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

// Divided by total exposure time and ISO 100, then multiplied by the mean luminance from 0 to 1.
// At 10000 us and gain 1 that is 7758.4 times the luminance.
constexpr float k_lux_constant = 7758375424.0f;

TEST(TotalExposure, MultipliesTimeGainsAndTheOpticalFactors) {
    const struct {
        const char *name;
        // Gains a row doesn't list are zero. They would wipe out the product if stage_count did
        // not stop it after the second.
        float gains[4];
        uint32_t stage_count;
        uint8_t nd;
        uint16_t transmittance;
        float fnumber;
        uint16_t reference_x100;
        uint32_t expected;
    } cases[] = {
        {"two stages", {2.0f, 1.5f}, 2, 0, 64, -1.0f, 200, 30000},
        {"ND filter in at a quarter", {2.0f, 1.5f}, 2, 1, 64, -1.0f, 200, 7500},
        {"ND flag without a filter", {2.0f, 1.5f}, 2, 1, 0, -1.0f, 200, 30000},
        {"F/2.8 against F/2.0", {2.0f, 1.5f}, 2, 0, 0, 2.8f, 200, 15306},
        {"no reference F-number", {2.0f, 1.5f}, 2, 0, 0, 2.8f, 0, 30000},
        {"gains beyond 32 bits", {1e6f, 1e6f}, 2, 0, 0, -1.0f, 0, UINT32_MAX},
        {"a gain of NaN", {NAN, 1.0f}, 2, 0, 0, -1.0f, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox t;
        t.cmc().optomechanics().nd_transmittance = c.transmittance;
        t.cmc().aperture().fnumber_x100 = c.reference_x100;
        atbx_state *atbx = t.create(80, 60, 1);
        ASSERT_NE(atbx, nullptr);
        statistics_builder s(1, 4, 3);
        exposure_parameters &p = s.parameters[0];
        p.exposure_time = 10000;
        for (int k = 0; k < 4; ++k) p.stages[k].gain = c.gains[k];
        p.stage_count = c.stage_count;
        p.nd_filter = c.nd;
        p.aperture_fnumber = c.fnumber;
        atbx_frame *frame = s.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        EXPECT_NEAR(double(atbx_total_exposure_time(frame, 0)), double(c.expected), 1.0);
        // The frame has one exposure, so index 1 is out of range and gives 0 instead of a stale or
        // neighbouring value.
        EXPECT_EQ(atbx_total_exposure_time(frame, 1), 0u);
    }
    EXPECT_EQ(atbx_total_exposure_time(nullptr, 0), 0u);
}

TEST(TotalGain, IsTheProductOfTheFirstStagesUpToFour) {
    exposure_parameters p{};
    const float gains[4] = {2.0f, 1.5f, 2.0f, 3.0f};
    for (int k = 0; k < 4; ++k) p.stages[k].gain = gains[k];
    const struct {
        // No stages leave the neutral gain of 1, and a count of 9 gives the same 2 * 1.5 * 2 * 3 =
        // 18 as a count of 4.
        uint32_t count;
        float expected;
    } cases[] = {{0, 1.0f}, {1, 2.0f}, {2, 3.0f}, {4, 18.0f}, {9, 18.0f}};
    for (const auto &c : cases) {
        p.stage_count = c.count;
        EXPECT_FLOAT_EQ(atbx_calculate_total_gain(&p), c.expected) << c.count;
    }
    EXPECT_FLOAT_EQ(atbx_calculate_total_gain(nullptr), 1.0f);
}

TEST(TotalExposure, IsCachedPerExposureForTheFrame) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s(1, 4, 3);
    atbx_frame *frame = s.take_into(atbx);
    const uint32_t total = atbx_total_exposure_time(frame, 0);
    EXPECT_EQ(total, 20000u);
    // The exposure time is changed behind the cache's back. The total must stay at 20000, so
    // whoever edits a frame's parameters has to do so before the first request for the total.
    frame->exposures[0].exposure_parameters->exposure_time = 1;
    EXPECT_EQ(atbx_total_exposure_time(frame, 0), total);
}

TEST(DefaultExposure, IsTheMiddleOne) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 5);
    ASSERT_NE(atbx, nullptr);
    // Indexed by the number of exposures, so the first entry is only a filler. The index is (n -
    // 1) / 2 rounded down: an even count takes the lower of its two middle exposures, 1 out of 4.
    const uint32_t expected[] = {0, 0, 1, 1, 2, 2};
    for (uint32_t n = 1; n <= 5; ++n) {
        statistics_builder s(n, 4, 3);
        // Each count comes as a new frame; with the same id it would be merged into the previous
        // one.
        s.frame_id = n;
        EXPECT_EQ(atbx_get_default_exposure_index(s.take_into(atbx)), expected[n]) << n;
    }
    EXPECT_EQ(atbx_get_default_exposure_index(nullptr), 0u);
}

// A grid whose luma is 127 in half the cells and 128 in the others: mean
// 127.5 of 255, taken at 10000 us and gain 1.
statistics_builder mid_grey() {
    statistics_builder s(1, 4, 2);
    for (uint32_t k = 0; k < 8; ++k) {
        // An 8-bit cell cannot hold 127.5, so 127 and 128 alternate: four of each sum to 1020, and
        // 1020 / 8 / 255 is exactly 0.5.
        const uint8_t v = k % 2 ? 128 : 127;
        s.cells[0][k] = {v, v, v, v, 0};
    }
    s.parameters[0].exposure_time = 10000;
    s.parameters[0].stages[0].gain = 1.0f;
    return s;
}

// The first frame gives 7758.4 * 0.5, about 3879, and puts one sample into the filter. Everything
// after that checks what must not add a second one: asking again, merging, and a frame marked
// no_lux_update.
TEST(LuxLevel, IsTheLuminanceOverTotalExposureAndIsoOncePerFrame) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s = mid_grey();
    atbx_frame *frame = s.take_into(atbx);
    const float lux = atbx_lux_level_estimate(frame);
    EXPECT_FLOAT_EQ(lux, k_lux_constant / 1000000.0f * 0.5f);
    EXPECT_EQ(atbx_is_low_light(frame), 0);
    // Repeated calls and merges add no sample to the filter.
    EXPECT_FLOAT_EQ(atbx_lux_level_estimate(frame), lux);
    // The id is unchanged, so this is a merge and must return the same frame.
    ASSERT_EQ(s.take_into(atbx), frame);
    EXPECT_FLOAT_EQ(atbx_filtered_lux_level_estimate(frame), lux);
    EXPECT_EQ(filter_get_count(atbx->lux_filter), 1u);

    // A frame that must not feed the filter still has its lux.
    s.frame_id = 2;
    s.timestamp += 33333;
    s.no_lux_update = 1;
    // 500 times the first exposure time at the same grey brings the lux down to about 7.8, which
    // counts as low light.
    s.parameters[0].exposure_time = 5000000;
    frame = s.take_into(atbx);
    const float dark = atbx_lux_level_estimate(frame);
    EXPECT_FLOAT_EQ(dark, lux / 500.0f);
    EXPECT_EQ(filter_get_count(atbx->lux_filter), 1u);
    // The filtered level stays at the first frame's lux, although this frame's own lux is far
    // lower.
    EXPECT_FLOAT_EQ(atbx_filtered_lux_level_estimate(frame), lux);
    EXPECT_EQ(atbx_is_low_light(frame), 1);
}

TEST(LuxLevel, GivesNothingWithoutAnExposureAndCountsThatAsLowLight) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 2);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s = mid_grey();
    // A total exposure of zero would be the divisor of the lux, so the estimate has to stop before
    // dividing.
    s.parameters[0].exposure_time = 0;
    atbx_frame *frame = s.take_into(atbx);
    EXPECT_EQ(atbx_lux_level_estimate(frame), 0.0f);
    // The failed estimate is not marked as done and feeds no sample to the filter.
    EXPECT_EQ(frame->cache->results.lux_done, 0);
    EXPECT_EQ(atbx_is_low_light(frame), 1);
    EXPECT_EQ(filter_get_count(atbx->lux_filter), 0u);
    EXPECT_EQ(atbx_lux_level_estimate(nullptr), 0.0f);
    EXPECT_EQ(atbx_filtered_lux_level_estimate(nullptr), 0.0f);
    // No frame at all is not low light, unlike a frame whose lux came out as 0.
    EXPECT_EQ(atbx_is_low_light(nullptr), 0);
}

TEST(LuxLevel, TwoExposuresReadBothOnTheScaleOfTheOneTheModeNames) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 2);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s(2, 4, 2);
    for (uint32_t e = 0; e < 2; ++e) {
        for (rgbs_cell &c : s.cells[e])
            c = e == 0 ? rgbs_cell{40, 40, 40, 40, 0} : rgbs_cell{160, 160, 160, 160, 0};
        s.parameters[e].stages[0].gain = 1.0f;
    }
    s.parameters[0].exposure_time = 2500;   // the short exposure
    s.parameters[1].exposure_time = 10000;  // the default one

    // Stitched statistics: exposure 0's luma in the top 8 bits over exposure 1's.
    s.grids[0].stitched = 1;
    atbx_frame *frame = s.take_into(atbx);
    // (40 * 256 + 160) / 65536 is about 0.159. The divisor uses the 2500 us of exposure 0, whose
    // luma fills the top bits.
    const float stitched = (8.0f * 40.0f * 256.0f + 8.0f * 160.0f) / (8.0f * 65536.0f);
    EXPECT_FLOAT_EQ(atbx_lux_level_estimate(frame), k_lux_constant / (2500.0f * 100.0f) * stitched);

    // AE's alternating mode on exposure 0: r = 2500 / 10000, y = 160 r.
    s.grids[0].stitched = 0;
    // The lux is kept once computed for a frame, so each mode needs a frame of its own.
    s.frame_id = 2;
    frame = s.take_into(atbx);
    // The exchange records belong to the frame: they are set after intake has returned it and
    // before the first request for its lux.
    zo_test::set_exchange(frame, &ae_frame_exchange::two_exposure_mode, 1);
    zo_test::set_exchange(frame, &ae_frame_exchange::two_exposure_index, 0);
    const float r = 0.25f;
    // Exposure 1's luma is first brought to exposure 0's scale, 160 * 0.25 = 40, then weighted by
    // 1 - r = 0.75 to 30. Together with exposure 0's 40 that makes 70 / 255, about 0.275.
    const float m = (40.0f + 160.0f * r * (1.0f - r)) / 255.0f;
    EXPECT_NEAR(atbx_lux_level_estimate(frame), k_lux_constant / (2500.0f * 100.0f) * m, 1.0);

    // An index beyond the exposures has no total exposure: no lux.
    s.frame_id = 3;
    frame = s.take_into(atbx);
    zo_test::set_exchange(frame, &ae_frame_exchange::two_exposure_mode, 1);
    zo_test::set_exchange(frame, &ae_frame_exchange::two_exposure_index, 4);
    EXPECT_EQ(atbx_lux_level_estimate(frame), 0.0f);
    // An unusable index must not let a division by zero reach the filter, where it would outlast
    // this frame.
    EXPECT_FALSE(std::isinf(atbx_filtered_lux_level_estimate(frame)));
}

TEST(LuxChange, ComparesAgainstABandThatNarrowsAsTheSceneBrightens) {
    EXPECT_NEAR(calculate_luminance_scaling_coeff(0), 32.9f, 0.05f);
    EXPECT_NEAR(calculate_luminance_scaling_coeff(2), 17.2f, 0.05f);
    EXPECT_NEAR(calculate_luminance_scaling_coeff(10), 5.45f, 0.05f);
    EXPECT_NEAR(calculate_luminance_scaling_coeff(100), 1.9f, 0.05f);

    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s = mid_grey();
    atbx_frame *frame = s.take_into(atbx);
    const float lux = atbx_lux_level_estimate(frame);  // about 3879
    // The frame's lux is about 3879. Twice that differs by 3879 and is a change, while 5 percent
    // more differs by about 194 and is not. A divisor of 0 widens the band to 65535, which takes
    // in a difference of 60000. A negative previous lux means there is none, and either hold
    // suppresses the answer.
    const struct {
        const char *name;
        uint8_t hold, hold2;
        float previous, divisor;
        uint8_t expected;
    } cases[] = {
        {"no previous lux", 0, 0, -1.0f, 10.0f, 0},
        {"held", 1, 0, 10.0f, 10.0f, 0},
        {"second hold", 0, 1, 10.0f, 10.0f, 0},
        {"no divisor: band 65535", 0, 0, lux + 60000.0f, 0.0f, 0},
        {"a change beyond the band", 0, 0, lux * 2.0f, 10.0f, 1},
        {"within the band", 0, 0, lux * 1.05f, 10.0f, 0},
        {"a previous lux beyond 32 bits", 0, 0, 1e12f, 10.0f, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_lux_level_scene_changed(frame, c.hold, c.hold2, c.previous, c.divisor),
                  c.expected);
    }
    EXPECT_EQ(is_lux_level_scene_changed(nullptr, 0, 0, 10.0f, 10.0f), 0);
}

// Whichever thread comes first does the work, and the others must get its result. Mixing the entry
// points makes the threads meet at the lux and the frame analysis from both sides.
TEST(LuxLevel, ThreadsAskingOneFrameShareOneComputation) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s = mid_grey();
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    constexpr int k_threads = 4;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the arrays need no lock; they are read after the
    // joins.
    std::array<float, k_threads> lux{};
    std::array<const frame_analysis *, k_threads> analyses{};
    for (int k = 0; k < k_threads; ++k)
        threads.emplace_back([&, k] {
            // Half start from the lux (which takes the frame analysis under its
            // own mutex), half from the analysis and the low-light test.
            if (k % 2) {
                lux[k] = atbx_lux_level_estimate(frame);
                analyses[k] = atbx_analyze_frame(frame, 0);
            } else {
                analyses[k] = atbx_analyze_frame(frame, 0);
                atbx_is_low_light(frame);
                lux[k] = atbx_filtered_lux_level_estimate(frame);
            }
        });
    for (std::thread &th : threads) th.join();
    for (int k = 1; k < k_threads; ++k) {
        // Equal pointers, not just equal contents: there is one analysis per frame and all callers
        // share it.
        EXPECT_EQ(analyses[k], analyses[0]);
        // Odd threads store the plain lux and even ones the filtered lux. The two can be compared
        // because a filter holding a single sample returns that sample.
        EXPECT_FLOAT_EQ(lux[k], lux[0]);
    }
    // A second sample here would mean that two threads had each computed the lux and fed the
    // filter.
    EXPECT_EQ(filter_get_count(atbx->lux_filter), 1u);
}

}  // namespace
