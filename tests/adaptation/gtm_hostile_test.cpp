// Outside input GTM must survive: the caller's statistics (grids,
// histograms, percentiles, faces, lux, white point, exposures), its run
// inputs, and its tuning file's record 268. Each is refused or bounded; none
// may read past a buffer or leave a NaN in the published table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "sim/tuning_writer.h"
#include "tests/support/gtm_builder.h"

namespace {

using namespace zo_test;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

// The edit receives the instance's configuration because percentiles are stored under the
// fractions that the tuning asks for; an entry under another fraction might not be looked up.
struct hostile_case {
    const char *name;
    std::function<void(gtm_scene &, const zo::gtm_config &)> edit;
};

// A scene that takes every step: two faces, both chart detectors, a weighted
// histogram and the local contrast.
gtm_scene busy_scene() {
    gtm_scene s = gtm_scene::uniform({0, 0, 0, 0, 0});
    s.exposures[0].set_grid(16, 12, checker_cells(16, 12, 30, 200));
    s.exposures[0].weighted.assign(256, 0);
    // Bins 20 to 219 hold 5 pixels each, 1000 in all, leaving both ends of the histogram empty.
    for (int i = 20; i < 220; ++i) s.exposures[0].weighted[i] = 5;
    s.faces = {gtm_test_face::at_bin(100), gtm_test_face::at_bin(40, 8)};
    s.bw_detection = s.colour_detection = 1;
    return s;
}

// The second exposure is a copy of the first as it stands at the call, so an edit meant for both
// must come before it, and one meant for a single exposure after it.
void two_exposures(gtm_scene &s, bool mode) {
    s.exposures.push_back(s.exposures[0]);
    s.exposures[1].total_exposure = 80000;
    s.facts.two_exposure_mode = mode;
}

// Runs one spoiled scene through a fresh instance. Tuning switches must be set before the
// configuration is taken, and the edit comes after creation because it reads that configuration.
// The warm-up already sees the spoiled scene, so bad input also meets the state of a new instance.
void run_hostile(const hostile_case &c, bool local_contrast, bool extension) {
    gtm_tuning_fixture tuning;
    tuning.flag(gtm_bit_local_contrast, local_contrast);
    tuning.block.highlight_extension_off = !extension;
    tuning.block.wdr_mode2_off = 0;
    gtm_instance g(tuning.config());
    ASSERT_NE(g.get(), nullptr);
    gtm_scene scene = busy_scene();
    c.edit(scene, g->config);
    g.warm_up(&scene);
    for (int run = 0; run < 30; ++run) {
        // Runs 3, 10, 17 and 24 get an exposure shift of 0.5, so the bad statistics also meet a
        // change of shift and the way back from it.
        const result_code rc = g.run(&scene.next(), run % 7 == 3 ? 0.5f : 0.0f);
        // Refusing the statistics is as good as bounding them, but any other code fails. The table
        // is checked just for accepted runs.
        ASSERT_TRUE(rc == result_ok || rc == result_bad_data) << rc;
        if (rc == result_ok) {
            ASSERT_TRUE(finite_table(g.table())) << run;
        }
        // These two values are handed on to other modules, so they must be finite even after a run
        // that refused its statistics.
        ASSERT_TRUE(std::isfinite(scene.flags.wdr_factor));
        ASSERT_TRUE(std::isfinite(scene.flags.saturation_factor));
    }
}

TEST(GtmHostile, StatisticsAreBoundedBeforeUse) {
    const hostile_case cases[] = {
        {"NaN percentiles",
         [](gtm_scene &s, const zo::gtm_config &c) {
             // All three fractions are spoiled together, the last being the one for the highlight
             // extension, which half of the settings below switch on.
             s.exposures[0].percentiles = {{c.dark_fraction, nan_value},
                                           {c.bright_fraction, nan_value},
                                           {c.extension_white_fraction, nan_value}};
         }},
        {"percentiles out of range",
         [](gtm_scene &s, const zo::gtm_config &c) {
             s.exposures[0].percentiles = {{c.dark_fraction, -1e9f},
                                           {c.bright_fraction, inf_value}};
         }},
        {"black above white",
         [](gtm_scene &s, const zo::gtm_config &c) {
             // Both levels are in range by themselves; only their order is wrong, so a check of
             // each one alone would let them through.
             s.exposures[0].levels(c.dark_fraction, 0.9f, c.bright_fraction, 0.1f);
         }},
        {"a top level of 0", [](gtm_scene &s, const zo::gtm_config &) { s.exposures[0].top_level = 0; }},
        {"a one-bin histogram",
         [](gtm_scene &s, const zo::gtm_config &) { s.exposures[0].weighted = {1000}; }},
        {"a histogram of 0 bins",
         [](gtm_scene &s, const zo::gtm_config &) { s.exposures[0].weighted_bins = 0; }},
        {"a histogram beyond any toolbox's",
         [](gtm_scene &s, const zo::gtm_config &) { s.exposures[0].weighted.assign(4097, 3); }},
        {"an empty histogram",
         [](gtm_scene &s, const zo::gtm_config &) { s.exposures[0].weighted.assign(256, 0); }},
        {"NaN lux", [](gtm_scene &s, const zo::gtm_config &) { s.lux = nan_value; }},
        {"infinite lux", [](gtm_scene &s, const zo::gtm_config &) { s.lux = inf_value; }},
        {"negative lux", [](gtm_scene &s, const zo::gtm_config &) { s.lux = -50.0f; }},
        {"no lux", [](gtm_scene &s, const zo::gtm_config &) { s.lux.reset(); }},
        {"a lux jump every frame",
         [](gtm_scene &s, const zo::gtm_config &) {
             s.facts.lux_scene_changed = 1;
             // This lux is finite and above 0, so tests for NaN, sign or zero accept it, yet a
             // ratio to an ordinary lux is enormous.
             s.lux = 1e-9f;
         }},
        {"NaN exposure-change ratio",
         [](gtm_scene &s, const zo::gtm_config &) { s.facts.exposure_change_ratio = nan_value; }},
        {"infinite exposure-change ratio",
         [](gtm_scene &s, const zo::gtm_config &) { s.facts.exposure_change_ratio = inf_value; }},
        {"a white point of 0",
         [](gtm_scene &s, const zo::gtm_config &) { s.facts.awb_r_per_g = s.facts.awb_b_per_g = 0; }},
        {"a NaN white point",
         [](gtm_scene &s, const zo::gtm_config &) { s.facts.awb_b_per_g = nan_value; }},
        {"faces of NaN and negative area",
         [](gtm_scene &s, const zo::gtm_config &) {
             // The two areas fail in different ways: NaN compares false with everything, while -3
             // orders normally but lies below any real share of the frame.
             s.faces[0].area_fraction = nan_value;
             s.faces[1].area_fraction = -3.0f;
         }},
        {"a face with a short histogram",
         [](gtm_scene &s, const zo::gtm_config &) { s.faces[0].luma.resize(16); }},
        {"a face whose count disagrees with its bins",
         [](gtm_scene &s, const zo::gtm_config &) {
             // One face claims the largest count a 32-bit field holds and the other claims none,
             // so neither agrees with its bins.
             s.faces[0].pixel_count = 0xffffffffu;
             s.faces[1].pixel_count = 0;
         }},
        {"more faces than the toolbox analyses",
         [](gtm_scene &s, const zo::gtm_config &) {
             s.faces.assign(14, gtm_test_face::at_bin(90));
         }},
        {"a saturated grid",
         [](gtm_scene &s, const zo::gtm_config &) {
             s.exposures[0].uniform_grid(16, 12, {255, 255, 255, 255, 255});
         }},
        {"a black grid",
         [](gtm_scene &s, const zo::gtm_config &) {
             s.exposures[0].uniform_grid(16, 12, {0, 0, 0, 0, 0});
         }},
        {"a grid of one cell",
         [](gtm_scene &s, const zo::gtm_config &) {
             // A single cell has no neighbour in either direction, which matters to any step that
             // takes differences between cells.
             s.exposures[0].uniform_grid(1, 1, {90, 90, 90, 90, 0});
         }},
        {"a grid of one row",
         [](gtm_scene &s, const zo::gtm_config &) {
             // The 100 cells lie side by side, so there are horizontal neighbours but no vertical
             // ones.
             s.exposures[0].set_grid(100, 1, checker_cells(100, 1, 0, 255));
         }},
        {"two exposures of no exposure time",
         [](gtm_scene &s, const zo::gtm_config &) {
             two_exposures(s, true);
             // With both times at 0 the ratio of the exposures is 0 / 0, which is NaN in floating
             // point; the next case spoils just the second time.
             s.exposures[0].total_exposure = s.exposures[1].total_exposure = 0;
         }},
        {"two exposures, the long one of no time",
         [](gtm_scene &s, const zo::gtm_config &) {
             two_exposures(s, true);
             s.exposures[1].total_exposure = 0;
         }},
        {"two exposures outside the two-exposure mode",
         [](gtm_scene &s, const zo::gtm_config &) { two_exposures(s, false); }},
        {"two exposures without analyses",
         [](gtm_scene &s, const zo::gtm_config &) {
             two_exposures(s, true);
             s.exposures[0].analysis = s.exposures[1].analysis = false;
         }},
        {"two-exposure mode with one exposure",
         [](gtm_scene &s, const zo::gtm_config &) { s.facts.two_exposure_mode = 1; }},
        {"a grid that grows past the work areas",
         [](gtm_scene &s, const zo::gtm_config &) {
             // These are 40000 cells against the 192 of the busy scene. The instance was created
             // before the edit, so it learns of the size from the statistics alone.
             s.exposures[0].uniform_grid(200, 200, {90, 90, 90, 90, 0});
         }},
    };
    for (const hostile_case &c : cases) {
        // Each edit runs under all four combinations of the two switches, since they decide which
        // later steps read the spoiled values.
        for (bool local_contrast : {false, true}) {
            for (bool extension : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", local contrast " << local_contrast
                                                << ", extension " << extension);
                run_hostile(c, local_contrast, extension);
            }
        }
    }
}

// The scene is sound here and just the run's own arguments are bad. Unlike the statistics, they
// may not be refused: each run must return result_ok, so the shift has to be bounded.
TEST(GtmHostile, TheCallersRunInputIsBounded) {
    for (float ev_shift : {nan_value, inf_value, -inf_value, 1e30f, -7.0f}) {
        SCOPED_TRACE(ev_shift);
        gtm_tuning_fixture tuning;
        gtm_instance g(tuning.config());
        gtm_scene scene = busy_scene();
        g.warm_up(&scene);
        // Repeating the run on the same instance shows whether a bad shift has been kept in its
        // state and spoils a later table.
        for (int run = 0; run < 5; ++run) {
            ASSERT_EQ(g.run(&scene.next(), ev_shift, 0xff), result_ok);
            ASSERT_TRUE(finite_table(g.table()));
        }
    }
}

// Block fields at the ends of their ranges: the module is created and runs
// without undefined behaviour, and its table stays finite.
TEST(GtmHostile, ExtremeTuningValuesKeepTheTableFinite) {
    // One value fills all the fields, so the two ends of each low and high pair coincide. A ramp
    // between them then has a width of 0, the case where an unguarded division gives NaN or
    // infinity.
    for (const uint32_t fill : {0u, 1u, 0xffffffffu}) {
        // The first value contains all the bits of the other two, which share none with each
        // other.
        for (const uint16_t flags : {uint16_t{0x00b6}, uint16_t{0x0014}, uint16_t{0x0002}}) {
            SCOPED_TRACE(testing::Message() << std::hex << fill << " flags " << flags);
            gtm_tuning_fixture tuning;
            zo::gtm_tuning_record &b = tuning.block;
            // The list is kept by hand: a field of the block that is not named here keeps the
            // fixture's value and goes untested.
            uint32_t *q16[] = {&b.dark_fraction_q16,
                               &b.bright_fraction_q16,
                               &b.knee_gain_q16,
                               &b.knee_min_q16,
                               &b.knee_max_q16,
                               &b.lux_low_q16,
                               &b.lux_high_q16,
                               &b.cap_lux_q16,
                               &b.white_cap_q20,
                               &b.black_cap_q20,
                               &b.cap_lux_a_q16,
                               &b.cap_lux_b_q16,
                               &b.cap_lux_c_q16,
                               &b.cap_weight_a_q16,
                               &b.cap_weight_b_q16,
                               &b.gamma_max_q16,
                               &b.gamma_min_q16,
                               &b.local_contrast_strength_q16,
                               &b.boundary_gain_max_q16,
                               &b.boundary_gain_scale_q16,
                               &b.local_contrast_min_mean_q16,
                               &b.shadow_log_slope_q16,
                               &b.target_bias_q16,
                               &b.face_weight_q16,
                               &b.face_low_bright_q16,
                               &b.face_high_bright_q16,
                               &b.flat_span_q16,
                               &b.min_gamma_offset_q16,
                               &b.face_low_dark_q16,
                               &b.face_high_dark_q16,
                               &b.face_ratio_low_q16,
                               &b.face_ratio_high_q16,
                               &b.face_weight_scale_q16,
                               &b.face_lux_high_q16,
                               &b.face_lux_low_q16};
            for (uint32_t *v : q16) *v = fill;
            // The cast keeps the low 16 bits, so the largest fill becomes 65535. All entries are
            // equal, which gives every step of the table a width of 0.
            for (uint16_t &l : b.table_lux) l = static_cast<uint16_t>(fill);
            b.flags = flags;
            // The fields switch features off, so 0 leaves all three on and their code runs with
            // the extreme values.
            b.wdr_mode1_off = b.wdr_mode2_off = b.highlight_extension_off = 0;
            b.extension_target_weight = 4.0f;
            b.wdr_step_down = 0.0f;
            // The float fields are set one by one because the integer fill does not suit them.
            // Both pairs again have equal ends, at 0 and at 3.
            b.extension_lux_low = b.extension_lux_high = 0.0f;
            b.wdr_gain_low = b.wdr_gain_high = 3.0f;
            gtm_instance g(tuning.config());
            ASSERT_NE(g.get(), nullptr);
            gtm_scene scene = busy_scene();
            for (int run = 0; run < 40; ++run) {
                ASSERT_EQ(g.run(&scene.next()), result_ok);
                // This loop starts without a warm-up, so the table pointer may still be null and
                // is tested before the table is read.
                if (g->results.tone_map_lut) {
                    ASSERT_TRUE(finite_table(g.table())) << run;
                }
            }
            // The same instance goes on with two exposures, so the state left by 40 runs on one
            // exposure meets the switch. Here just the return code is checked.
            gtm_scene two = busy_scene();
            two_exposures(two, true);
            for (int run = 0; run < 10; ++run) ASSERT_EQ(g.run(&two.next()), result_ok);
        }
    }
}

// Record 268 as a tuning file brings it: a GTM the record cannot describe is
// not created, and the instance then has no tone module to run.
TEST(GtmHostile, ATuningFileWithAnUnusableRecordLeavesNoToneModule) {
    struct Case {
        const char *name;
        bytes record;
    };
    bytes nan_tail = gtm_record(106, 512, 128);
    // The tail's first float (the first noise level) follows the tables.
    const size_t tail = 8 + 174 + 4 * (3 * 512 + 128);
    const float nan = nan_value;
    // The offset repeats the 512 and 128 given to gtm_record above, so they must change together:
    // 8 + 174 + 4 * 1664 = 6838. The float starts one byte further, at the odd offset 6839, which
    // is why it is copied by memcpy and not stored through a float pointer.
    std::memcpy(&nan_tail[tail + 1], &nan, 4);
    const Case cases[] = {
        {"gain tables of one entry", gtm_record(104, 1, 128)},
        {"gain tables of no entry", gtm_record(104, 0, 128)},
        {"a lux table of one entry", gtm_record(104, 512, 1)},
        {"a NaN noise level", nan_tail},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = kvob_container({c.record});
        const binary_data blob = as_blob(file);
        zo_kvo_handle *h = zo_kvo_init(&blob, nullptr, nullptr, 32, 24, 2, nullptr, nullptr);
        // A bad record costs the instance its tone module, not its existence: creation still has
        // to succeed.
        ASSERT_NE(h, nullptr);
        tone_results *out = nullptr;
        const tone_run_input input{-1, -1, 0.0f, 0};
        // The refusal must come back as a code, with the output pointer left null, so the caller
        // gets no table to read by mistake. It also shows that GBCE does not step in for the GTM
        // that could not be created.
        EXPECT_EQ(zo_kvo_gbce_run(h, &input, &out), result_bad_argument);
        EXPECT_EQ(out, nullptr);
        zo_kvo_deinit(h);
    }
}

}  // namespace
