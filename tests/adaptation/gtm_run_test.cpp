// The per-frame run: the warm-up, the frames it refuses, the levels and their
// filters, the gamma's constraints, the hand-over to the other modules and
// the debug records.
#include <gtest/gtest.h>

#include <cmath>

#include "core/config/makernote_record_ids.h"
#include "tests/support/gtm_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using namespace zo_test;
using zo::debug_records;

template <typename T>
std::vector<T> record(makernote *mkn, zo::makernote_record r) {
    return makernote_reader(mkn).values<T>(r.type, r.id);
}

float last_sample(temporal_filter *f) {
    float v = -1.0f;
    filter_get_last_unfiltered_data_f(f, &v);
    return v;
}

float filtered_value(temporal_filter *f) {
    float v = -1.0f;
    filter_get_data_f(f, &v);
    return v;
}

const rgbs_cell mid_grey{128, 128, 128, 128, 0};

TEST(GtmRun, TheFirstTenRunsPublishNoTableAndTheEleventhDoes) {
    gtm_tuning_fixture tuning;
    makernote_ptr mkn = new_makernote();
    gtm_instance g(tuning.config(), mkn.get());
    gtm_scene scene = gtm_scene::uniform(mid_grey);
    for (int run = 1; run <= 10; ++run) {
        ASSERT_EQ(g.run(&scene.next()), result_ok) << run;
        EXPECT_EQ(g->results.tone_map_lut, nullptr) << run;
        EXPECT_EQ(g->results.tone_map_lut_size, 0u) << run;
        EXPECT_TRUE(record<float>(mkn.get(), debug_records.gtm_intermediates).empty());
    }
    EXPECT_EQ(g->frame_counter, 10u);
    ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(g->results.tone_map_lut, g->tone_map_lut.data());
    EXPECT_EQ(g->results.tone_map_lut_size, 2048u);
    EXPECT_EQ(g->results.gamma_lut_r, nullptr);
    EXPECT_EQ(g->frame_counter, 10u);
    EXPECT_EQ(record<float>(mkn.get(), debug_records.gtm_intermediates).size(), 36u);
    const auto samples = record<float>(mkn.get(), debug_records.gtm_tone_map_samples);
    ASSERT_EQ(samples.size(), 32u);
    for (size_t k = 0; k < samples.size(); ++k) EXPECT_EQ(samples[k], g->tone_map_lut[64 * k]);
}

TEST(GtmRun, SwitchedOffItPublishesNothingAndKeepsCounting) {
    gtm_tuning_fixture tuning;
    tuning.flag(gtm_bit_off, true);
    gtm_instance g(tuning.config());
    gtm_scene scene = gtm_scene::uniform(mid_grey);
    for (int run = 1; run <= 25; ++run) {
        ASSERT_EQ(g.run(&scene.next()), result_ok);
        EXPECT_EQ(g->results.tone_map_lut, nullptr);
    }
    EXPECT_EQ(g->frame_counter, 25u);
}

TEST(GtmRun, WithoutAFrameTheTableIsAllOnes) {
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    ASSERT_EQ(g.run(nullptr), result_ok);
    ASSERT_EQ(g->results.tone_map_lut_size, 2048u);
    for (float v : g.table()) ASSERT_EQ(v, 1.0f);
    EXPECT_EQ(g->frame_counter, 0u);
}

// A frame GTM cannot read is refused once the warm-up is over, and the table
// of the last good frame stands.
TEST(GtmRun, FramesWithoutUsableStatisticsAreRefused) {
    struct Case {
        const char *name;
        void (*edit)(gtm_scene &);
    };
    const Case cases[] = {
        {"no exposures", [](gtm_scene &s) { s.exposures.clear(); }},
        {"no grid", [](gtm_scene &s) { s.exposures[0].grid.clear(); }},
        {"a grid without cells",
         [](gtm_scene &s) {
             s.exposures[0].grid_record = rgbs_grid{nullptr, 16, 12, 0, 0};
         }},
        {"a grid of no width", [](gtm_scene &s) { s.exposures[0].grid_width = 0; }},
        {"more cells than the work areas hold",
         [](gtm_scene &s) { s.exposures[0].uniform_grid(101, 100, mid_grey); }},
        {"two exposures of different grids",
         [](gtm_scene &s) {
             s.exposures.push_back(s.exposures[0]);
             s.exposures[0].uniform_grid(16, 11, mid_grey);
         }},
        {"two exposures, the first without a grid",
         [](gtm_scene &s) {
             s.exposures.push_back(s.exposures[0]);
             s.exposures[0].grid.clear();
         }},
        {"the default exposure without a grid",
         [](gtm_scene &s) {
             s.exposures.push_back(s.exposures[0]);
             s.exposures.push_back(s.exposures[0]);
             s.exposures[1].grid.clear();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtm_tuning_fixture tuning;
        makernote_ptr mkn = new_makernote();
        gtm_instance g(tuning.config(), mkn.get());
        gtm_scene good = gtm_scene::uniform(mid_grey);
        gtm_scene bad = good;
        c.edit(bad);
        // Inside the warm-up every frame counts.
        for (int run = 0; run < 10; ++run) ASSERT_EQ(g.run(&bad.next()), result_ok);
        ASSERT_EQ(g.run(&good.next()), result_ok);
        const std::vector<float> kept(g.table().begin(), g.table().end());
        EXPECT_EQ(g.run(&bad.next()), result_bad_data);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), g.table().begin()));
        EXPECT_EQ(g->results.tone_map_lut, g->tone_map_lut.data());
        EXPECT_TRUE(record<float>(mkn.get(), debug_records.gtm_intermediates).empty());
    }
    // The largest grid the work areas hold is taken.
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    gtm_scene largest = gtm_scene::uniform(mid_grey);
    largest.exposures[0].uniform_grid(100, 100, mid_grey);
    g.warm_up(&largest);
    EXPECT_EQ(g.run(&largest.next()), result_ok);
}

// The first run after the warm-up has no estimate to start from: it starts
// from no change, and a frame that already meets its target keeps it.
TEST(GtmRun, TheFirstEstimateStartsFromNoChange) {
    gtm_tuning_fixture tuning;
    tuning.flag(gtm_bit_levels_off, true);
    tuning.flag(gtm_bit_histogram_gamma, false);
    gtm_instance g(tuning.config());
    // At the lowest lux the target is the lux table's first entry, 0.1; cells
    // of 3 / 510 read 0.0991 through the display gamma.
    gtm_scene scene = gtm_scene::uniform({2, 0, 0, 1, 0});
    scene.lux = 0.25f;
    g.warm_up(&scene);
    EXPECT_EQ(filter_get_count(g->gamma_estimate_filter), 0u);
    ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(last_sample(g->gamma_estimate_filter), 1.0f);
}

TEST(GtmRun, TheLinearStretchMapsTheBlackLevelToZeroAndTheWhiteLevelToOne) {
    gtm_tuning_fixture tuning;
    tuning.no_caps();
    tuning.flag(gtm_bit_linear_stretch, true);
    gtm_instance g(tuning.config());
    gtm_scene scene = gtm_scene::uniform(mid_grey);
    scene.exposures[0].levels(g->config.dark_fraction, 0.1f, g->config.bright_fraction, 0.5f);
    g.warm_up(&scene);
    ASSERT_EQ(g.run(&scene.next()), result_ok);
    const float black = 0.1f, white = std::min(1.0f, 1.0445f * 0.5f);
    for (uint32_t i = 1; i < 2048; ++i) {
        const float x = i / 2047.0f;
        const float y = x * g.table()[i];
        if (i < 2047.0f * black) {
            ASSERT_EQ(y, 0.0f) << i;
        } else if (i > 2047.0f * white) {
            ASSERT_FLOAT_EQ(y, 1.0f) << i;
        } else {
            ASSERT_NEAR(y, (x - black) / (white - black), 1e-5f) << i;
        }
    }
    EXPECT_EQ(g.table()[0], g.table()[1]);

    // With the levels off the stretch spans the whole range: no tone map.
    gtm_tuning_fixture full;
    full.flag(gtm_bit_linear_stretch, true);
    full.flag(gtm_bit_levels_off, true);
    gtm_instance f(full.config());
    f.warm_up(&scene);
    ASSERT_EQ(f.run(&scene.next()), result_ok);
    for (float v : f.table()) ASSERT_FLOAT_EQ(v, 1.0f);
}

// The default caps apply in full at any lux: the black level is held at or
// below 0.0075 and the white level at or above 0.95.
TEST(GtmRun, TheDefaultLevelCapsAlwaysApply) {
    for (float lux : {1.0f, 10.0f, 5000.0f}) {
        SCOPED_TRACE(lux);
        gtm_tuning_fixture tuning;
        makernote_ptr mkn = new_makernote();
        gtm_instance g(tuning.config(), mkn.get());
        gtm_scene scene = gtm_scene::uniform(mid_grey);
        scene.lux = lux;
        scene.exposures[0].levels(g->config.dark_fraction, 0.2f, g->config.bright_fraction, 0.6f);
        g.warm_up(&scene);
        ASSERT_EQ(g.run(&scene.next()), result_ok);
        const auto d = record<float>(mkn.get(), debug_records.gtm_intermediates);
        ASSERT_EQ(d.size(), 36u);
        EXPECT_FLOAT_EQ(d[0], 7864.0f / 1048576.0f);
        EXPECT_FLOAT_EQ(d[1], 996147.0f / 1048576.0f);
        EXPECT_FLOAT_EQ(d[30], 0.4f) << "the raw span is the measured one";
    }
}

TEST(GtmRun, AFlashFrameEmptiesTheLevelFiltersAndDoesNotFeedThem) {
    gtm_tuning_fixture tuning;
    tuning.no_caps();
    gtm_instance g(tuning.config());
    gtm_scene scene = gtm_scene::uniform(mid_grey);
    auto &e = scene.exposures[0];
    e.levels(g->config.dark_fraction, 0.1f, g->config.bright_fraction, 0.6f);
    g.warm_up(&scene);
    for (int run = 0; run < 5; ++run) ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(filter_get_count(g->black_filter), 5u);
    for (uint32_t status : {2u, 3u}) {
        SCOPED_TRACE(status);
        gtm_scene flash = scene;
        flash.facts.flash_status = status;
        flash.exposures[0].levels(g->config.dark_fraction, 0.3f, g->config.bright_fraction, 0.9f);
        ASSERT_EQ(g.run(&flash.next()), result_ok);
        EXPECT_EQ(filter_get_count(g->black_filter), 0u);
        EXPECT_EQ(filter_get_count(g->white_filter), 0u);
        ASSERT_EQ(g.run(&scene.next()), result_ok);
        EXPECT_EQ(filter_get_count(g->black_filter), 1u);
        EXPECT_FLOAT_EQ(filtered_value(g->black_filter), 0.1f);
    }
}

TEST(GtmRun, AnEvShiftPullsTheGammaTowardsOne) {
    struct Case {
        float ev_shift;
        float share;  // of the gamma's distance to 1 that remains
    };
    const Case cases[] = {{0.0f, 1.0f}, {1.0f, 0.5f}, {-1.0f, 0.5f}, {2.0f, 0.0f}, {3.5f, 0.0f}};
    gtm_tuning_fixture tuning;
    // A bright scene at low lux asks for a darkening gamma.
    gtm_scene scene = gtm_scene::uniform({200, 200, 200, 200, 0});
    scene.lux = 1.0f;
    float unshifted = 0.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ev_shift);
        gtm_instance g(tuning.config());
        gtm_scene s = scene;
        for (int run = 0; run < 15; ++run) ASSERT_EQ(g.run(&s.next(), c.ev_shift), result_ok);
        if (c.ev_shift == 0.0f) {
            unshifted = g->last_gamma;
            EXPECT_GT(unshifted, 1.2f);
        } else {
            EXPECT_NEAR(g->last_gamma - 1.0f, c.share * (unshifted - 1.0f), 1e-5f);
        }
        // AE's exposure-change ratio is AE's: GTM reads past it, leaving it.
        EXPECT_EQ(s.facts.exposure_change_ratio, 0.0f);
    }
}

// A dark scene that reads brighter than its low-lux target gets a darkening
// power curve, every gain below 1 up to the white end; below the black level
// the gain is 0. With the lux tables in full, the low-lux table's gain below
// 1 for the deepest shadows applies too.
TEST(GtmRun, ADarkSceneGetsAGainBelowOne) {
    struct Case {
        const char *name;
        bool lux_tables;
        float black;
        uint32_t runs;
    };
    const Case cases[] = {
        {"power curve", false, 0.0f, 10},
        {"power curve above a black level", false, 0.05f, 10},
        {"with the low-lux table", true, 0.0f, 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtm_tuning_fixture tuning;
        tuning.no_caps();
        tuning.flag(gtm_bit_lux_tables, c.lux_tables);
        gtm_instance g(tuning.config());
        gtm_scene scene = gtm_scene::uniform({90, 90, 90, 90, 0});
        scene.lux = 0.5f;
        scene.exposures[0].levels(g->config.dark_fraction, c.black, g->config.bright_fraction,
                                  1.0f);
        g.warm_up(&scene);
        for (uint32_t run = 0; run < c.runs; ++run) ASSERT_EQ(g.run(&scene.next()), result_ok);
        EXPECT_GT(g->last_gamma, 1.0001f);
        for (uint32_t i = 1; i < 2047; ++i) {
            if (i < 2047.0f * c.black) {
                ASSERT_EQ(g.table()[i], 0.0f) << i;
            } else if (!c.lux_tables || i < 20) {
                ASSERT_LT(g.table()[i], 1.0f) << i;
            }
        }
        EXPECT_TRUE(monotone_output(g.table()));
    }
}

// A scene whose black and white levels meet (all of it clips) still gets a
// defined curve: its span is one table step, and the flat weight takes the
// table to no tone map.
TEST(GtmRun, ASaturatedSceneGetsAFiniteTable) {
    for (bool histogram : {true, false}) {
        SCOPED_TRACE(histogram);
        gtm_tuning_fixture tuning;
        tuning.no_caps();
        tuning.flag(gtm_bit_histogram_gamma, histogram);
        gtm_instance g(tuning.config());
        gtm_scene scene = gtm_scene::uniform({255, 255, 255, 255, 255});
        scene.exposures[0].levels(g->config.dark_fraction, 1.0f, g->config.bright_fraction, 1.0f);
        g.warm_up(&scene);
        ASSERT_EQ(g.run(&scene.next()), result_ok);
        EXPECT_TRUE(finite_table(g.table()));
        for (float v : g.table()) ASSERT_FLOAT_EQ(v, 1.0f);
        // Without the flat weight the table is a stretch onto the last step.
        gtm_tuning_fixture steep;
        steep.no_caps();
        steep.flag(gtm_bit_histogram_gamma, histogram);
        steep.block.flat_span_q16 = 0;
        gtm_instance s(steep.config());
        s.warm_up(&scene);
        ASSERT_EQ(s.run(&scene.next()), result_ok);
        EXPECT_TRUE(finite_table(s.table()));
        EXPECT_TRUE(std::isfinite(s->last_gamma));
    }
}

TEST(GtmRun, HandsOverTheSwitchTheMinimumGammaAndTheSaturationValue) {
    gtm_tuning_fixture tuning;
    tuning.block.gamma_min_q16 = 0x4000;
    tuning.block.wdr_mode1_off = 0;
    gtm_instance g(tuning.config());
    gtm_scene scene = gtm_scene::uniform(mid_grey);
    for (int run = 0; run < 10; ++run) g.run(&scene.next(), 0.0f, 1);
    EXPECT_EQ(scene.flags.gtm_switch, 0) << "nothing is handed over during the warm-up";
    ASSERT_EQ(g.run(&scene.next(), 0.0f, 1), result_ok);
    EXPECT_EQ(scene.flags.gtm_switch, 1);
    EXPECT_FLOAT_EQ(scene.flags.gtm_min_gamma, 0.25f + 3276.0f / 65536.0f);
    EXPECT_EQ(scene.flags.gtm_ae_hint, 1);
    EXPECT_EQ(scene.flags.saturation_factor, g->last_gamma);
    ASSERT_EQ(g.run(&scene.next(), 0.0f, 0), result_ok);
    EXPECT_EQ(scene.flags.gtm_switch, 0);

    // Without the exchange record the run computes all the same.
    scene.has_flags = false;
    EXPECT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_TRUE(finite_table(g.table()));
}

// After a lux jump the output gamma follows the last one for eight frames
// and then restarts its filter from where it ended.
TEST(GtmRun, ALuxJumpDampsTheGamma) {
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    gtm_scene scene = gtm_scene::uniform({200, 200, 200, 200, 0});
    scene.lux = 5.0f;
    for (int run = 0; run < 20; ++run) ASSERT_EQ(g.run(&scene.next()), result_ok);
    scene.lux = 500.0f;
    scene.facts.lux_scene_changed = 1;
    ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(g->lux_jump_countdown, 7);
    scene.facts.lux_scene_changed = 0;
    for (int left = 6; left >= 0; --left) {
        const float before = g->last_gamma;
        ASSERT_EQ(g.run(&scene.next()), result_ok);
        EXPECT_EQ(g->lux_jump_countdown, left);
        // Three quarters of the last gamma: it moves a quarter of the way.
        EXPECT_NEAR(g->last_gamma, before, 0.3f * std::fabs(before - 1.0f) + 0.2f);
    }
    EXPECT_EQ(filter_get_count(g->gamma_filter), 34u);
    EXPECT_FLOAT_EQ(last_sample(g->gamma_filter), g->last_gamma);
}

TEST(GtmRun, FacesBoundTheGammaByTheirConfidence) {
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    gtm_scene scene = gtm_scene::uniform(mid_grey);
    scene.stable_face = 1;  // no hold
    scene.faces = {gtm_test_face::at_bin(100)};
    g.warm_up(&scene);
    ASSERT_EQ(g.run(&scene.next()), result_ok);
    const float measured = last_sample(g->face_filter);
    EXPECT_GT(measured, 0.3f);
    struct Case {
        uint32_t pixels;
        bool taken;  // as measured, else the previous level stands
    };
    for (const Case c : {Case{2, false}, Case{10, true}}) {
        SCOPED_TRACE(c.pixels);
        scene.faces = {gtm_test_face::at_bin(30, c.pixels)};
        ASSERT_EQ(g.run(&scene.next()), result_ok);
        const float level = last_sample(g->face_filter);
        if (c.taken) {
            EXPECT_LT(level, 0.5f * measured);
        } else {
            EXPECT_FLOAT_EQ(level, filtered_value(g->face_filter));
        }
    }
    // Without a face the face history is dropped.
    scene.faces.clear();
    ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(filter_get_count(g->face_filter), 0u);
}

TEST(GtmRun, TheHoldPathKeepsTheOutputGammaOnceTheTablesAreIn) {
    gtm_tuning_fixture tuning;
    makernote_ptr mkn = new_makernote();
    gtm_instance g(tuning.config(), mkn.get());
    gtm_scene scene = gtm_scene::uniform(mid_grey);
    scene.faces = {gtm_test_face::at_bin(100)};
    g.warm_up(&scene);
    for (int run = 0; run < 16; ++run) {
        ASSERT_EQ(g.run(&scene.next()), result_ok);
        EXPECT_EQ(record<float>(mkn.get(), debug_records.gtm_intermediates)[22], 0.0f) << run;
    }
    ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_EQ(g->lut_ramp, 1.0f);
    scene.facts.face_hold = 1;
    const float held = filtered_value(g->gamma_filter);
    // A much darker scene does not move the held gamma.
    gtm_scene dark = scene;
    dark.exposures[0].uniform_grid(16, 12, {20, 20, 20, 20, 0});
    ASSERT_EQ(g.run(&dark.next()), result_ok);
    const auto d = record<float>(mkn.get(), debug_records.gtm_intermediates);
    EXPECT_EQ(d[22], 1.0f);
    EXPECT_NEAR(d[18], held, 1e-5f);
}

}  // namespace
