// The per-frame run: black and white points from the histogram, the curve
// stretched between them, the blends and the debug records.
#include <gtest/gtest.h>

#include <cmath>

#include "core/config/makernote_record_ids.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/gbce_builder.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/statistics_builder.h"

namespace {

using namespace zo_test;
using zo::debug_records;

// Feeds synthetic histograms through GBCE runs and compares the resulting gamma table, result
// pointers and debug records with values worked out by hand. Most tests build a tuning, an
// instance on that tuning and a scene, run one or more frames, then read the instance or its
// makernote back through the record helper. An instance carries smoothing history, last face and
// debug ring from frame to frame, so cases that must not influence each other get a fresh
// instance. Several tests run a second instance as a reference and compare tables, which keeps the
// expected numbers independent of the stretch's exact rounding.
template <typename T>
std::vector<T> record(makernote *mkn, zo::makernote_record r) {
    return makernote_reader(mkn).values<T>(r.type, r.id);
}

::testing::AssertionResult monotone(std::span<const float> t) {
    // Starting at 1 keeps the look back at t[i - 1] in range, and a table of no or one entry
    // counts as monotone. Equal neighbours pass; the first fall is reported with its index and
    // both values.
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i] < t[i - 1])
            return ::testing::AssertionFailure()
                   << "falls at " << i << ": " << t[i - 1] << " -> " << t[i];
    return ::testing::AssertionSuccess();
}

// A stretch-only tuning whose points are the measured percentiles: no white
// margins and room for black points up to 255.
void plain_points(gbce_tuning_fixture &t) {
    // Both ends of the margin are cleared, so no margin is added whichever end applies to the
    // scene. Margins carry eight fractional bits, as the white-point test shows by shifting its
    // levels left by 8.
    t.head.white_margin_low = 0;
    t.head.white_margin_high = 0;
    t.head.max_black_point = 65535;
}

// Each case follows one histogram from percentile to table index. For 26..204 there are 179 bins
// and 17900 pixels: 0.5 % is 89.5 pixels, reached inside bin 26, and 26 less the allowance of 3
// gives black 23. 99.3 % is 17774.7 pixels, reached in bin 203, which is the white point. With
// 2048 entries for 256 levels an index is eight times its level, so the stretch runs from 184 to
// 1624. In the full-range case 0 less 3 is held at 0.
TEST(GbceRun, StretchesTheCurveBetweenTheMeasuredPoints) {
    struct Case {
        const char *name;
        uint32_t lo, hi;  // the histogram's flat range
        int32_t c, d;     // black and white points, levels
        uint32_t b, e;    // their table indices
    };
    // Black percentile 0.005 and compact white 0.993 of a flat histogram of
    // 100 pixels a bin; the black allowance is 3 levels.
    const Case cases[] = {
        {"10 % to 80 %", 26, 204, 23, 203, 184, 1624},
        {"5 % to 50 %", 13, 128, 10, 128, 80, 1024},
        {"full range", 0, 255, 0, 254, 0, 2032},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gbce_tuning_fixture tuning;
        plain_points(tuning);
        makernote_ptr mkn = new_makernote();
        gbce_instance g(tuning.config(), mkn.get());
        gbce_scene scene = gbce_scene::with_histogram(flat_histogram(c.lo, c.hi));
        // Level 1 stays on curve 0, so the linear checks below need not allow for a blend with
        // another curve.
        ASSERT_EQ(g.run(&scene, 1), result_ok);
        const auto measures = record<int32_t>(mkn.get(), debug_records.gbce_measures);
        ASSERT_EQ(measures.size(), 15u);
        EXPECT_EQ(measures[0], c.c);
        EXPECT_EQ(measures[1], c.d);
        EXPECT_EQ(record<int32_t>(mkn.get(), debug_records.gbce_filtered_indices),
                  (std::vector<int32_t>{int32_t(c.b), int32_t(c.e), 0}));

        // The linear curve 0 runs from 0 at the black index to 1 at the white one.
        const auto gamma = g.gamma();
        EXPECT_TRUE(monotone(gamma));
        EXPECT_EQ(gamma[0], 0.0f);
        for (double at : {0.25, 0.5, 0.75}) {
            // For the first case the half-way entry is 184 + 0.5 x 1440 = 904, where a linear
            // curve has risen to 0.5. The tolerance is two levels of 255.
            const uint32_t i = c.b + uint32_t(at * (c.e - c.b));
            EXPECT_NEAR(gamma[i], at, 2.0 / 255) << i;
        }
        // The deep shadows run straight from 0.
        for (uint32_t k = 1; k < c.b; ++k)
            ASSERT_NEAR(gamma[k] * (c.b - 1), gamma[c.b - 1] * k, 1e-5) << k;
        // At and above the white point the top is straightened towards 1.
        for (uint32_t i = c.e; i < gamma.size(); ++i) ASSERT_GE(gamma[i], 0.98f) << i;
        EXPECT_NEAR(gamma[2047], 1.0f, 1e-3);
        // Red and blue point at the same table inside the instance, so the published pointers are
        // usable only as long as the instance lives, and a later run can change what they show.
        EXPECT_EQ(g->results.gamma_lut_r, g->gamma_lut.data());
        EXPECT_EQ(g->results.gamma_lut_b, g->gamma_lut.data());
        EXPECT_EQ(g->results.gamma_lut_size, 2048u);
        EXPECT_EQ(g->results.tone_map_lut, nullptr);
        EXPECT_EQ(g->results.tone_map_lut_size, 0u);
    }
}

// A run without a frame has nothing to measure, so the stretch falls back to the whole table, and
// the records that only a measured frame can fill must disappear.
TEST(GbceRun, WithoutAFrameAtLevelZeroTheCurveSpansTheTable) {
    gbce_tuning_fixture tuning(3, 256);
    makernote_ptr mkn = new_makernote();
    gbce_instance g(tuning.config(), mkn.get());
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(30, 200));
    ASSERT_EQ(g.run(&scene), result_ok);
    // Proves that the measured run wrote its records; otherwise their absence after the second run
    // would show nothing.
    ASSERT_NE(makernote_reader(mkn.get()).find(mkn_data_s32, 104), nullptr);

    ASSERT_EQ(g.run(nullptr, 0), result_ok);
    // Curve 0 resampled over all 2048 entries, untouched at both ends.
    std::array<float, zo::gbce_table_size> expected;
    // The reference comes from the resampler alone, with no black or white point involved, so
    // agreement means that the stretch from 0 to 2048 changes nothing but the last entry.
    zo::gbce_resample_base_gamma(tuning.curves[0].data(), 256, expected);
    expected[2047] = 1.0f;
    for (uint32_t i = 0; i < zo::gbce_table_size; ++i)
        ASSERT_FLOAT_EQ(g.gamma()[i], expected[i]) << i;
    const makernote_reader r(mkn.get());
    for (zo::makernote_record gone :
         {debug_records.gbce_measures, debug_records.gbce_history, debug_records.gbce_history_index,
          debug_records.gbce_history_count})
        EXPECT_EQ(r.find(gone.type, gone.id), nullptr) << gone.id;
    // The white index of 2048 is one past the last entry: a full span ends at the table's size,
    // not at 2047.
    EXPECT_EQ(r.values<int32_t>(mkn_data_s32, 105), (std::vector<int32_t>{0, 2048, 0}));
    EXPECT_EQ(r.values<int32_t>(mkn_data_s32, 108), std::vector<int32_t>{0});
}

// The white point starts at the measured percentile plus margin, is raised by a negative EV shift
// or in the dark, and is kept within 96..256. Half an EV down multiplies 128 by the square root of
// 2, giving 181; at 55 lux it lies midway between 128 and the unstretched 256, at 192. In the case
// with a margin, 249 + 10 already passes 256, so neither the lux nor the EV of that case matters.
TEST(GbceRun, TheWhitePointFollowsLuxAndEvShift) {
    struct Case {
        const char *name;
        uint32_t hi;  // flat from 30 to hi: compact white percentile hi - 1 or hi
        float lux, ev_shift, ev_offset;
        int32_t d;
        uint16_t margin = 0;  // levels added to the white percentile
    };
    const Case cases[] = {
        {"bright", 128, 1000, 0, 0, 128},
        {"-1 EV doubles it", 128, 1000, -1, 0, 256},
        {"-1 EV through the AE offset", 128, 1000, 0, -1, 256},
        {"-0.5 EV", 128, 1000, -0.5f, 0, 181},
        {"below -10 EV: unchanged", 128, 1000, -10.5f, 0, 128},
        {"+1 EV: unchanged", 128, 1000, 1, 0, 128},
        {"dark scene: no stretch", 128, 5, 0, 0, 256},
        {"half-way lux", 128, 55, 0, 0, 192},
        {"reaching 256 ignores lux and EV", 250, 50, -1, 0, 256, 10},
        {"bounded below", 60, 1000, 0, 0, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gbce_tuning_fixture tuning;
        plain_points(tuning);
        // The AE offset has 16 fractional bits, so -1 EV is stored as -65536. It must have the
        // same effect as a shift of -1 passed to the run.
        tuning.ae_main.ev_bias_q16 = int32_t(c.ev_offset * 65536);
        // Low and high margins are equal, so the result does not depend on how the two are mixed:
        // 10 levels are stored as 2560.
        tuning.head.white_margin_low = tuning.head.white_margin_high = uint16_t(c.margin << 8);
        makernote_ptr mkn = new_makernote();
        gbce_instance g(tuning.config(), mkn.get());
        gbce_scene scene = gbce_scene::with_histogram(flat_histogram(30, c.hi));
        scene.lux = c.lux;
        ASSERT_EQ(g.run(&scene, 1, 0, c.ev_shift), result_ok);
        EXPECT_EQ(record<int32_t>(mkn.get(), debug_records.gbce_measures)[1], c.d);
    }
}

// Blending needs three things at once: at least three curves, level 2, and a contrasty scene that
// is bright or dark enough. The last two cases each take one of them away and must fall back to
// curve 0 with weight 0. Weights are in 1/1024, so 512 is an even mix with curve 0.
TEST(GbceRun, BrightContrastyScenesBlendCurveOneAndDarkScenesCurveTwo) {
    struct Case {
        const char *name;
        uint32_t curves;
        int32_t level;
        float lux;
        int32_t curve, weight;
    };
    // A contrasty histogram: a sixth of the pixels at bin 5, the rest 60..250.
    const Case cases[] = {
        {"bright", 3, 2, 6000, 1, 1024},
        {"half bright", 3, 2, 3250, 1, 512},
        // The filters round half up, so the dark weights come out one short.
        {"dark", 3, 2, 5, 2, 1023},
        {"dim", 3, 2, 105, 2, 511},
        {"two curves: curve 0", 2, 2, 6000, 0, 0},
        {"level 1: curve 0", 3, 1, 6000, 0, 0},
    };
    std::vector<uint32_t> h = flat_histogram(60, 250);
    // Adds 4000 pixels to the 19100 of the flat part, so 4000 of 23100 lie far below the rest.
    // This pulls the dark percentiles down and creates the contrast that the blend asks for.
    h[5] = 4000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gbce_tuning_fixture tuning(c.curves);
        makernote_ptr mkn = new_makernote();
        gbce_instance g(tuning.config(), mkn.get());
        gbce_scene scene = gbce_scene::with_histogram(h);
        scene.lux = c.lux;
        ASSERT_EQ(g.run(&scene, c.level), result_ok);
        EXPECT_EQ(record<int32_t>(mkn.get(), debug_records.gbce_curve_index),
                  std::vector<int32_t>{c.curve});
        EXPECT_EQ(record<int32_t>(mkn.get(), debug_records.gbce_curve_weight),
                  std::vector<int32_t>{c.weight});

        EXPECT_TRUE(monotone(g.gamma()));
        if (c.curve != 0) {
            // Curve 1 lifts the mid-tones above the linear curve 0, curve 2 lowers them.
            const float mid = g.gamma()[1100];
            // A tuning with a single curve can only give curve 0. With the same histogram, lux and
            // level it serves as the unblended baseline.
            gbce_tuning_fixture linear(1);
            gbce_instance plain(linear.config());
            gbce_scene same = gbce_scene::with_histogram(h);
            same.lux = c.lux;
            ASSERT_EQ(plain.run(&same, c.level), result_ok);
            // The margin of 0.05 is about 13 levels of 255, so rounding alone cannot satisfy the
            // comparison.
            if (c.curve == 1)
                EXPECT_GT(mid, plain.gamma()[1100] + 0.05f);
            else
                EXPECT_LT(mid, plain.gamma()[1100] - 0.05f);
        }
    }
}

// The face weight rises linearly from 0 at 1.5 % of the frame to 1 at 3 %, so 2.25 % gives (2.25 -
// 1.5) / 1.5 = 0.5. The face curve is the fourth one; with only three the area is still recorded
// but has no effect on the table.
TEST(GbceRun, ALargeFaceBlendsTowardsTheFaceCurve) {
    struct Case {
        const char *name;
        uint32_t curves;
        float area;
        float weight;
    };
    const Case cases[] = {
        {"2.25 % with four curves", 4, 0.0225f, 0.5f},
        {"3 % and more", 4, 0.05f, 1.0f},
        {"1.5 % and less", 4, 0.015f, 0.0f},
        {"three curves: no face curve", 3, 0.05f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gbce_tuning_fixture tuning(c.curves);
        gbce_instance g(tuning.config());
        gbce_instance reference(tuning.config());
        gbce_scene scene = gbce_scene::with_histogram(flat_histogram(20, 230));
        // The reference has to run before the faces are put into the shared scene, or it would
        // blend towards the face curve as well.
        ASSERT_EQ(reference.run(&scene), result_ok);
        // The small face comes first, so the area check below passes only if the largest face is
        // chosen rather than the first or the last.
        scene.faces = {{0.001f, 50.0f}, {c.area, 90.0f}};
        ASSERT_EQ(g.run(&scene), result_ok);
        EXPECT_FLOAT_EQ(g->face_area, c.area);
        // The face curve is flat at 128.
        for (uint32_t i : {200u, 1000u, 1800u})
            EXPECT_NEAR(g.gamma()[i],
                        c.weight * 128 / 255.0f + (1 - c.weight) * reference.gamma()[i], 1e-5)
                << i;
    }
}

// With no face in the list but the hold flag set, the weight of the previous frame's face goes on
// being used: 0.5 for an area of 2.25 %.
TEST(GbceRun, AHeldFaceKeepsTheLastFacesWeight) {
    gbce_tuning_fixture tuning(4);
    gbce_instance g(tuning.config());
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(20, 230));
    scene.timestamp_us = 0;
    scene.faces = {{0.0225f, 90.0f}};
    ASSERT_EQ(g.run(&scene), result_ok);
    scene.faces.clear();
    scene.face_hold = 1;
    // Two seconds on: the filters hold this frame's value alone.
    scene.timestamp_us = 2000000;
    ASSERT_EQ(g.run(&scene), result_ok);
    // A fresh instance sees the same held scene but has no earlier face to hold, so it gives the
    // table without a face blend.
    gbce_instance reference(tuning.config());
    ASSERT_EQ(reference.run(&scene), result_ok);
    EXPECT_NEAR(g.gamma()[1000], 0.5f * 128 / 255.0f + 0.5f * reference.gamma()[1000], 1e-5);
}

// The ring has 30 slots, so frame 30 is the first to reuse one: the index goes back to 0 while the
// count stays at 30. Frame 29 still writes slot 29.
TEST(GbceRun, TheDebugRingWrapsAfterThirtyFrames) {
    gbce_tuning_fixture tuning;
    makernote_ptr mkn = new_makernote();
    gbce_instance g(tuning.config(), mkn.get());
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(20, 230));
    for (uint32_t frame = 0; frame < 31; ++frame) {
        scene.timestamp_us = frame * 33333;
        ASSERT_EQ(g.run(&scene), result_ok);
        const makernote_reader r(mkn.get());
        EXPECT_EQ(r.values<uint32_t>(mkn_data_u32, 110), std::vector<uint32_t>{frame % 30});
        EXPECT_EQ(r.values<uint32_t>(mkn_data_u32, 109),
                  std::vector<uint32_t>{std::min(frame + 1, 30u)});
    }
    const auto history = record<int32_t>(mkn.get(), debug_records.gbce_history);
    // Three measures of 30 frames each, stored measure by measure: slot s of black, white and the
    // third value is found at s, 30 + s and 60 + s. The last frame wrote slot 0, hence the looks
    // at 0, 30 and 60.
    ASSERT_EQ(history.size(), 90u);
    const auto measures = record<int32_t>(mkn.get(), debug_records.gbce_measures);
    EXPECT_EQ(history[0], measures[0]);
    EXPECT_EQ(history[30], measures[1]);
    EXPECT_EQ(history[60], measures[2]);
    // The state keeps the slot to be written next, one ahead of the slot named in the record.
    EXPECT_EQ(g->debug_history_index, 1u);
    EXPECT_EQ(measures[14], 1);
}

// Non-zero Michelson thresholds switch the knees on the first run, not at creation, and the switch
// outlasts a retune that clears a threshold. Code that retunes a live instance cannot count on
// getting the earlier knees back.
TEST(GbceRun, TheMichelsonModeReplacesTheKneesForGood) {
    gbce_tuning_fixture tuning;
    tuning.head.michelson_contrast_low = 100;
    tuning.head.michelson_contrast_high = 200;
    makernote_ptr mkn = new_makernote();
    gbce_instance g(tuning.config(), mkn.get());
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(20, 220));
    ASSERT_EQ(g->knees.black, (std::array<int32_t, 2>{1228, 2457}));
    ASSERT_EQ(g.run(&scene), result_ok);
    EXPECT_EQ(g->knees.black, (std::array<int32_t, 2>{93, 419}));
    EXPECT_EQ(g->knees.white_fraction, (std::array<int32_t, 2>{337, 727}));
    EXPECT_EQ(g->knees.white_margin, (std::array<int32_t, 2>{522, 727}));
    // P10 40, P50 120, P90 200: (P50 - P10) x 1024 / (P50 + P10).
    const auto m = record<int32_t>(mkn.get(), debug_records.gbce_measures);
    EXPECT_EQ(m[8], 40);
    EXPECT_EQ(m[7], 120);
    EXPECT_EQ(m[11], 80 * 1024 / 160);
    // Integer division drops the fraction: 163840 / 240 gives 682. The same formula is used here
    // with P90 in place of P50.
    EXPECT_EQ(m[10], 160 * 1024 / 240);
    tuning.head.michelson_contrast_low = 0;
    ASSERT_EQ(gbce_retune(g.get(), g.registry.get(), tuning.config()), result_ok);
    EXPECT_EQ(g->knees.black, (std::array<int32_t, 2>{93, 419}));
}

// A null state or null input is a bad argument, while a scene lacking the statistics its levels
// need is bad data. Neither may disturb what an earlier good frame published.
TEST(GbceRun, RefusesMissingArgumentsAndAnalyses) {
    gbce_tuning_fixture tuning;
    makernote_ptr mkn = new_makernote();
    gbce_instance g(tuning.config(), mkn.get());
    const tone_run_input input{2, 0, 0, 0};
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(20, 230));
    EXPECT_EQ(gbce_run_scene(g.get(), &scene, nullptr, g.registry.get()), result_bad_argument);
    EXPECT_EQ(gbce_run_scene(nullptr, &scene, &input, g.registry.get()), result_bad_argument);
    ASSERT_EQ(g.run(&scene), result_ok);
    const tone_results before = g->results;
    // Copied into its own vector because gamma() gives access to the instance's table, which the
    // later runs write to again.
    const std::vector<float> gamma(g.gamma().begin(), g.gamma().end());

    gbce_scene no_analysis;
    // One exposure exists but carries no histogram, so the refusal is due to the absent analysis
    // and not to an empty exposure list.
    no_analysis.exposures.resize(1);
    EXPECT_EQ(g.run(&no_analysis), result_bad_data);
    EXPECT_EQ(g.run(&no_analysis, 2, 2), result_bad_data) << "dynamic map without a grid";
    EXPECT_EQ(g.run(&scene, 2, 2), result_bad_data) << "dynamic map without a grid";
    EXPECT_EQ(std::memcmp(&before, &g->results, sizeof before), 0);
    // A refused frame leaves no records of an earlier one.
    EXPECT_TRUE(makernote_reader(mkn.get()).records().empty());
    // The same scene must give exactly the same table again, which shows that the refused frames
    // left nothing behind in the smoothing history.
    EXPECT_EQ(g.run(&scene), result_ok);
    EXPECT_EQ(std::vector<float>(g.gamma().begin(), g.gamma().end()), gamma);
}

// At level 0 no statistics are read, so a frame without them is accepted where level 2 refuses it.
// A negative level is accepted too.
TEST(GbceRun, LevelZeroNeedsNoAnalysis) {
    gbce_tuning_fixture tuning;
    gbce_instance g(tuning.config());
    gbce_scene no_analysis;
    no_analysis.exposures.resize(1);
    EXPECT_EQ(g.run(&no_analysis, 0), result_ok);
    EXPECT_EQ(g.run(&no_analysis, -5), result_ok);
}

// The toolbox's inputs give GBCE the analysis of a frame the toolbox took in.
TEST(GbceRun, TheToolboxInputsOfferTheFrameAnalysis) {
    gbce_tuning_fixture tuning;
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    alloc_arena *arena = zo_alloc_init(get_gbce_memory_size());
    gbce_state *g = gbce_init(arena, tuning.config(), atbx, nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    zo_test::statistics_builder stats{1, 8, 6};
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const tone_run_input measured{2, 0, 0, 0}, unmeasured{0, 1, 0, 0};
    EXPECT_EQ(gbce_run(frame, &measured, g), result_ok);
    EXPECT_EQ(gbce_run(frame, &unmeasured, g), result_ok);
    // The state was set up in the arena, so it is closed while that memory still exists.
    gbce_deinit(g);
    zo_alloc_deinit(arena);
}

}  // namespace
