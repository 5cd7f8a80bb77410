// The flash white point: the flash white map of the characterization, the
// mix of the white point before the flash with the flash's by the flash's
// brightness gain, the flash mode, and maps and frames that must not hurt.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "awb/awb_flash_white_map.h"
#include "awb/awb_gamut_mapping.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/awb_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

namespace lv = zo::awb_locus;
using zo::debug_records;
using zo_test::awb_frame;
using zo_test::awb_grey_at;
using zo_test::awb_instance;
using zo_test::awb_tuning;

cmc_rb_pair q10(float r, float b) {
    return {static_cast<uint16_t>(std::lround(r * 1024.0f)),
            static_cast<uint16_t>(std::lround(b * 1024.0f))};
}

// The flash of the fixture: its point at 5600 K's grey, a square map around it.
struct flash_fixture {
    awb_tuning tuning;
    std::unique_ptr<awb_instance> awb;
    awb_frame before{16, 12};
    awb_frame flash{16, 12};
    std::array<float, 2> flash_point = awb_grey_at(5600.0f);

    explicit flash_fixture(bool estimates = false) {
        const auto p = flash_point;
        tuning.cmc().set_flash_white_map(
            q10(p[0], p[1]), {q10(p[0] - 0.05f, p[1] - 0.05f), q10(p[0] + 0.05f, p[1] - 0.05f),
                              q10(p[0] + 0.05f, p[1] + 0.05f), q10(p[0] - 0.05f, p[1] + 0.05f)});
        // Without estimates the flash point is the map's own.
        if (!estimates) tuning.head().min_candidate_count = 60000;
        tuning.rebuild();
        make();
    }
    void make() {
        awb = std::make_unique<awb_instance>(tuning.config());
        // A tungsten room, and the same room brighter under the flash.
        const auto tungsten = awb_grey_at(2850.0f);
        before.render_grey(tungsten[0], tungsten[1]);
        flash.render_grey(flash_point[0], flash_point[1]);
    }
    awb_state &state() { return *awb->state; }
    // Every cell's green of the frame before at 40, the flash frame's at
    // 40 x gain; equal exposures.
    awb_frame_inputs &flash_inputs(float gain, uint32_t exposure = 1000) {
        for (auto &c : before.cells()) c.gr = c.gb = 40;
        for (auto &c : flash.cells())
            c.gr = c.gb = static_cast<uint8_t>(std::lround(std::min(255.0f, 40.0f * gain)));
        awb_frame_inputs &in = flash.next();
        in.flash_status = 3;
        in.default_total_exposure = exposure;
        in.nonflash = {true, 1, &before.grid(), 1000, nullptr};
        return in;
    }
    std::array<float, 2> non_flash_point() {
        float n[2];
        filter_get_data_f(state().white_point_filter, n);
        return {n[0], n[1]};
    }
    template <typename T>
    std::vector<T> record(zo::makernote_record r) {
        return zo_test::makernote_reader(awb->mkn).values<T>(r.type, r.id);
    }
};

struct gain_case {
    float gain;
    float weight;  // of the flash point
};

class FlashGain : public testing::TestWithParam<gain_case> {};

TEST_P(FlashGain, MixesThePointsByTheBrightnessTheFlashAdds) {
    const gain_case c = GetParam();
    flash_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    const auto n = f.non_flash_point();
    ASSERT_EQ(zo::awb_run_plain(f.flash_inputs(c.gain), f.state(), 0, nullptr, nullptr, 1.0f),
              result_ok);
    const awb_results &r = f.state().results;
    const float wp = c.weight;
    const float fx = float(std::lround(f.flash_point[0] * 1024.0f)) / 1024.0f;
    const float fy = float(std::lround(f.flash_point[1] * 1024.0f)) / 1024.0f;
    EXPECT_NEAR(r.accurate_r_per_g, wp * fx + (1.0f - wp) * n[0], 1e-4f);
    EXPECT_NEAR(r.accurate_b_per_g, wp * fy + (1.0f - wp) * n[1], 1e-4f);
    EXPECT_NEAR(f.record<float>(debug_records.awb_flash_weight).at(0), c.weight, 1e-4f);
    EXPECT_EQ(f.record<float>(debug_records.awb_flash_exposure_figures),
              (std::vector<float>{1000.0f, 192.0f * std::lround(40.0f * c.gain), 1000.0f,
                                  192.0f * 40.0f}));
}

INSTANTIATE_TEST_SUITE_P(Limits, FlashGain,
                         testing::Values(gain_case{1.0f, 0.0f}, gain_case{1.3f, 0.0f},
                                         gain_case{2.25f, 0.5f}, gain_case{3.2f, 1.0f},
                                         gain_case{5.0f, 1.0f}));

TEST(FlashWhitePoint, TheExposureOfEachFrameScalesItsBrightness) {
    flash_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    // Twice the light at twice the exposure is no gain at all.
    ASSERT_EQ(zo::awb_run_plain(f.flash_inputs(2.0f, 2000), f.state(), 0, nullptr, nullptr, 1.0f),
              result_ok);
    EXPECT_EQ(f.record<float>(debug_records.awb_flash_weight).at(0), 0.0f);
}

TEST(FlashWhitePoint, TakesTheFlashPointWhenTheFramesCannotBeCompared) {
    struct variant {
        const char *name;
        void (*change)(awb_frame_inputs &, awb_frame &);
    };
    const variant variants[] = {
        {"no frame before the flash", [](awb_frame_inputs &in, awb_frame &) { in.nonflash = {}; }},
        {"no grid before the flash",
         [](awb_frame_inputs &in, awb_frame &) { in.nonflash.grid = nullptr; }},
        // The cells of another grid size are other cells.
        {"another grid size",
         [](awb_frame_inputs &in, awb_frame &before) {
             before.grid().width = 8;
             in.nonflash.grid = &before.grid();
         }},
    };
    for (const variant &v : variants) {
        flash_fixture f;
        ASSERT_NE(f.awb->state, nullptr);
        awb_frame_inputs &in = f.flash_inputs(1.0f);
        v.change(in, f.before);
        ASSERT_EQ(zo::awb_run_plain(in, f.state(), 0, nullptr, nullptr, 1.0f), result_ok);
        EXPECT_EQ(f.record<float>(debug_records.awb_flash_weight).at(0), 1.0f) << v.name;
        EXPECT_TRUE(f.record<float>(debug_records.awb_flash_exposure_figures).empty()) << v.name;
    }
}

TEST(FlashWhitePoint, ARegionOfInterestWithoutCellsKeepsThePointBeforeTheFlash) {
    flash_fixture f;
    f.tuning.head().roi_margins[0] = 10;
    f.tuning.head().roi_margins[2] = 10;
    f.tuning.rebuild();
    f.make();
    ASSERT_NE(f.awb->state, nullptr);
    ASSERT_EQ(zo::awb_run_plain(f.flash_inputs(4.0f), f.state(), 0, nullptr, nullptr, 1.0f),
              result_ok);
    EXPECT_EQ(f.record<float>(debug_records.awb_flash_weight).at(0), 0.0f);
    EXPECT_EQ(f.record<float>(debug_records.awb_flash_exposure_figures),
              (std::vector<float>{1000.0f, 0.0f, 1000.0f, 0.0f}));
}

TEST(FlashWhitePoint, AnEstimateIsHeldToTheMapAndToTheRange) {
    flash_fixture f(true);
    ASSERT_NE(f.awb->state, nullptr);
    // The flash frame's greys lie at 4000 K, outside the map around 5600 K.
    const auto g4000 = awb_grey_at(4000.0f);
    awb_frame_inputs &in = f.flash_inputs(5.0f);
    f.flash.render_grey(g4000[0], g4000[1]);
    ASSERT_EQ(zo::awb_run_plain(in, f.state(), 0, nullptr, nullptr, 1.0f), result_ok);
    const auto mapped = f.record<float>(debug_records.awb_flash_mapped_point);
    ASSERT_EQ(mapped.size(), 2u);
    const float half = 0.05f + 1.0f / 1024.0f;
    EXPECT_LE(std::fabs(mapped[0] - f.flash_point[0]), half);
    EXPECT_LE(std::fabs(mapped[1] - f.flash_point[1]), half);
    EXPECT_EQ(f.record<float>(debug_records.awb_flash_combined_estimate).size(), 2u);
    // With a range of 2500..3000 K the point moves onto the band of the
    // nearest allowed segment.
    const awb_cct_range range{2500, 3000};
    awb_frame_inputs &again = f.flash.next();
    ASSERT_EQ(zo::awb_run_plain(again, f.state(), 8, &range, nullptr, 1.0f), result_ok);
    const chromaticity_characterization &cc = *f.tuning.chromaticity();
    const auto point = f.record<float>(debug_records.awb_flash_point);
    ASSERT_EQ(point.size(), 2u);
    const float at[2] = {point[0], point[1]};
    float index = 0, weight = 0;
    uint32_t cct = 0;
    ASSERT_EQ(
        awb_sensor_rgb_to_cct_segment(lv::points(cc), at, lv::count(cc), &index, &cct, &weight),
        result_ok);
    EXPECT_LE(cct, lv::point_cct(cc, lv::cct_to_segment(cc, 3000) + 1) + 1);
    EXPECT_GE(cct + 1, lv::point_cct(cc, lv::cct_to_segment(cc, 2500)));
}

TEST(FlashWhitePoint, OnlyAFlashFrameLeavesTheFlashRecords) {
    flash_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    ASSERT_EQ(zo::awb_run_plain(f.flash_inputs(2.0f), f.state(), 0, nullptr, nullptr, 1.0f),
              result_ok);
    for (auto r : {debug_records.awb_non_flash_estimate, debug_records.awb_flash_point,
                   debug_records.awb_flash_weight})
        EXPECT_FALSE(f.record<float>(r).empty()) << r.id;
    awb_frame_inputs &plain = f.before.next();
    ASSERT_EQ(zo::awb_run_plain(plain, f.state(), 0, nullptr, nullptr, 1.0f), result_ok);
    for (auto r : {debug_records.awb_non_flash_estimate, debug_records.awb_flash_point,
                   debug_records.awb_flash_weight, debug_records.awb_flash_exposure_figures})
        EXPECT_TRUE(f.record<float>(r).empty()) << r.id;
}

TEST(FlashMode, OutputsTheFlashWhitePointOfTheMap) {
    flash_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    awb_frame_inputs &in = f.before.next();
    ASSERT_EQ(zo::awb_run_plain(in, f.state(), 12, nullptr, nullptr, 1.0f), result_ok);
    const awb_results &r = f.state().results;
    EXPECT_NEAR(r.final_r_per_g, f.flash_point[0], 1.0f / 1024.0f);
    EXPECT_NEAR(r.final_b_per_g, f.flash_point[1], 1.0f / 1024.0f);
    EXPECT_TRUE(f.record<uint32_t>(debug_records.awb_status).empty());  // no estimate ran
}

// Flash gamuts per flash ratio: the map is the union of neighbouring gamuts
// moved toward each other by the flashes' shares, the flash point between
// their points.
TEST(FlashWhiteMap, BlendsNeighbouringFlashGamutsByTheShares) {
    awb_tuning tuning;
    tuning.cmc().data()->flash_white_point = nullptr;
    const auto square = [](float r, float b, float h) {
        return std::vector<cmc_rb_pair>{q10(r - h, b - h), q10(r + h, b - h), q10(r + h, b + h),
                                        q10(r - h, b + h)};
    };
    tuning.cmc().set_flash_gamuts({{q10(0.6f, 0.7f), square(0.6f, 0.7f, 0.05f)},
                                   {q10(0.9f, 0.5f), square(0.9f, 0.5f, 0.05f)}});
    tuning.cmc().data()->flash_white_point = nullptr;
    tuning.rebuild();
    awb_instance awb(tuning.config());
    ASSERT_NE(awb.state, nullptr);
    awb_flash_white_map *map = awb->config.flash_white_map;
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->gamut_count, 2);
    EXPECT_NEAR(map->flash_white_point.x, 0.75f, 1e-3f);
    EXPECT_NEAR(map->flash_white_point.y, 0.6f, 1e-3f);
    ASSERT_TRUE(map->map && map->map->valid);
    const float all_first[2] = {100.0f, 0.0f};
    zo::awb_blend_flash_gamuts(*map, all_first);
    EXPECT_NEAR(map->flash_white_point.x, 0.6f, 1e-3f);
    // Without a frame the shares are even again.
    awb_update_flash_white_map(map, nullptr);
    EXPECT_NEAR(map->flash_white_point.x, 0.75f, 1e-3f);
    EXPECT_GE(map->map->count, 4);
    EXPECT_LE(map->map->count, map->map->capacity);

    // One flash ratio: its gamut and point are the map.
    tuning.cmc().set_flash_gamuts({{q10(0.6f, 0.7f), square(0.6f, 0.7f, 0.05f)}});
    tuning.cmc().data()->flash_white_point = nullptr;
    tuning.rebuild();
    ASSERT_EQ(awb_update_tuning(awb.state, tuning.config(), nullptr), result_ok);
    map = awb->config.flash_white_map;
    EXPECT_NEAR(map->flash_white_point.x, 0.6f, 1e-3f);
    EXPECT_EQ(map->map->count, 4);
}

TEST(FlashWhiteMap, DegenerateMapsAndGamutsAreLeftOut) {
    awb_tuning tuning;
    const auto p = q10(0.8f, 0.6f);
    // Four points on one spot: no polygon, but the flash's point stands.
    tuning.cmc().set_flash_white_map(p, {p, p, p, p});
    tuning.rebuild();
    {
        awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        EXPECT_EQ(awb->config.flash_white_map->map, nullptr);
        EXPECT_TRUE(zo::awb_flash_map_has_point(*awb->config.flash_white_map));
    }
    // Gamuts without points or of one line, one beside a good one.
    tuning.cmc().set_flash_gamuts({{p, {}}, {p, {p, q10(0.9f, 0.7f), q10(1.0f, 0.8f)}}, {p, {}}});
    tuning.cmc().data()->flash_white_point = nullptr;
    tuning.rebuild();
    {
        awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        awb_flash_white_map *map = awb->config.flash_white_map;
        EXPECT_EQ(map->gamut_count, 3);
        awb_update_flash_white_map(map, nullptr);
        EXPECT_FALSE(zo::awb_flash_map_has_point(*map));
    }
}

}  // namespace

namespace {

// Flash frames between frames without flash, with canonical gamuts judging
// the estimates and a preference shift while a face is seen: nothing is
// allocated once running.
TEST(FlashWhitePoint, TheFlashGamutAndPreferencePathsRunWithoutAllocating) {
    flash_fixture f(true);
    f.tuning.set_preference_rows(
        {{0, 1000, 3000, 512, 1536, 50, 50, 0}, {0, 1000, 6000, 1024, 512, 50, 50, 0}});
    f.tuning.rebuild();
    f.make();
    ASSERT_NE(f.awb->state, nullptr);
    ASSERT_NE(f.state().config.gamut_mapping, nullptr);
    ASSERT_TRUE(f.state().config.gamut_mapping->enabled);
    ASSERT_NE(f.state().preference_filter, nullptr);
    const auto step = [&](int i) {
        awb_frame_inputs &in = i % 2 ? f.flash_inputs(2.0f) : f.before.next();
        in.analysed_faces = 1;
        in.face_confidence_sum = 0.8f;
        in.lux = 300.0f;
        zo::awb_run_plain(in, f.state(), 0, nullptr, nullptr, 1.0f);
    };
    for (int i = 0; i < 10; ++i) step(i);
    EXPECT_EQ(zo_test::count_allocations([&] {
                  for (int i = 10; i < 70; ++i) step(i);
              }),
              0);
    // The shift did move the final point of the frames without flash.
    f.before.next();
    step(70);
    EXPECT_NE(f.state().results.final_r_per_g, f.state().results.accurate_r_per_g);
}

}  // namespace
