// The tone curve: the power and log-lift stretch, the local-contrast gain,
// the lux tables, the flat blend and the highlight shoulder, and the finished
// table of whole runs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"
#include "tests/support/gtm_builder.h"

namespace {

using namespace zo_test;
using lut_array = std::array<float, 2048>;

zo::gtm_config bound_config(gtm_tuning_fixture &tuning) {
    zo::gtm_config c{};
    EXPECT_EQ(zo::gtm_bind_config(tuning.config(), &c), result_ok);
    return c;
}

zo::gtm_frame_values curve_values(float black, float span, float gamma, float knee) {
    zo::gtm_frame_values v;
    v.black = black;
    v.span = span;
    v.gamma = gamma;
    v.knee = knee;
    return v;
}

TEST(GtmCurve, AGammaOfOneOverTheWholeRangeIsNoToneMap) {
    gtm_tuning_fixture tuning;
    const zo::gtm_config c = bound_config(tuning);
    lut_array lut;
    for (float knee : {0.0f, 0.05f, 0.1f}) {
        zo::gtm_base_curve(c, curve_values(0.0f, 1.0f, 1.0f, knee), lut);
        EXPECT_EQ(lut[0], 0.0f) << "the log branch leaves entry 0 at 0";
        for (uint32_t i = 1; i < 2048; ++i) ASSERT_FLOAT_EQ(lut[i], 1.0f) << knee << " " << i;
    }
}

TEST(GtmCurve, EveryLevelFromTheWhiteEndOnMapsToOne) {
    gtm_tuning_fixture tuning;
    const zo::gtm_config c = bound_config(tuning);
    lut_array lut;
    for (float gamma : {0.5f, 1.0f, 1.4f}) {
        for (float black : {0.0f, 0.02f}) {
            const float span = 0.5f;
            zo::gtm_base_curve(c, curve_values(black, span, gamma, 0.05f), lut);
            for (uint32_t i = 1; i < 2048; ++i) {
                if (i > 2047.0f * (black + span)) {
                    ASSERT_EQ(lut[i], 2047.0f / static_cast<float>(i)) << gamma << " " << i;
                } else if (i < 2047.0f * black) {
                    ASSERT_EQ(lut[i], 0.0f) << gamma << " " << i;
                }
            }
        }
    }
}

// Output level x entry rises with the input for every shape the run can ask
// for, the black boundary fix included.
TEST(GtmCurve, TheBaseCurveIsMonotone) {
    gtm_tuning_fixture tuning;
    const zo::gtm_config c = bound_config(tuning);
    lut_array lut;
    for (float gamma : {0.3f, 0.5f, 0.8f, 1.0f, 1.0001f, 1.2f, 1.5f, 2.0f})
        for (float black : {0.0f, 0.001f, 0.01f, 0.1f})
            for (float span : {0.2f, 0.6f, 0.99f})
                for (float knee : {0.0f, 0.05f, 0.1f}) {
                    zo::gtm_base_curve(c, curve_values(black, span, gamma, knee), lut);
                    ASSERT_TRUE(finite_table(lut));
                    ASSERT_TRUE(monotone_output(lut, 1e-6f))
                        << gamma << " " << black << " " << span << " " << knee;
                }
}

// The divisors of the curve meet zero only in tuning or scenes at an edge:
// none of them may leave a NaN or an infinity in the table.
TEST(GtmCurve, DegenerateDivisorsLeaveAFiniteCurve) {
    struct Case {
        const char *name;
        float black, span, gamma, knee, slope;
    };
    const Case cases[] = {
        {"span of one table step", 0.5f, zo::gtm_min_span, 0.7f, 0.1f, 8.0f},
        {"knee at zero (knee_min 0, no black)", 0.0f, 1.0f, 0.6f, 0.0f, 8.0f},
        {"no shadow slope", 0.02f, 0.8f, 0.6f, 0.1f, 0.0f},
        {"gamma 0", 0.02f, 0.8f, 0.0f, 0.1f, 8.0f},
        {"black at the top", 1.0f, zo::gtm_min_span, 0.8f, 0.1f, 8.0f},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        gtm_tuning_fixture tuning;
        tuning.block.shadow_log_slope_q16 = static_cast<uint32_t>(k.slope * 65536.0f);
        const zo::gtm_config c = bound_config(tuning);
        lut_array lut;
        zo::gtm_base_curve(c, curve_values(k.black, k.span, k.gamma, k.knee), lut);
        EXPECT_TRUE(finite_table(lut));
        EXPECT_TRUE(monotone_output(lut, 1e-6f));
    }
    // Without a slope the lift is the straight line its logarithm tends to.
    gtm_tuning_fixture flat, slight;
    flat.block.shadow_log_slope_q16 = 0;
    slight.block.shadow_log_slope_q16 = 1;  // 1 / 65536
    lut_array a, b;
    zo::gtm_base_curve(bound_config(flat), curve_values(0.0f, 1.0f, 0.6f, 0.1f), a);
    zo::gtm_base_curve(bound_config(slight), curve_values(0.0f, 1.0f, 0.6f, 0.1f), b);
    for (uint32_t i = 1; i < 2048; ++i) ASSERT_NEAR(a[i], b[i], 1e-3f * b[i]) << i;
}

// The stretch entry by entry: 0 below black, the level over the input up to
// white, the top over the entry above it; black and white levels on entries,
// between them, beyond both ends of the table and NaN.
TEST(GtmCurve, TheStretchPutsEveryEntryInItsPart) {
    const float top = 2047.0f, nan = std::nanf("");
    const float blacks[] = {0.0f,          -0.5f,         1.0f / top, 1.5f / top, 0.25f,
                            2046.0f / top, 2046.5f / top, 1.0f,       1.2f,       nan};
    const float spans[] = {1.0f, 0.5f, 1.0f / top, 0.3f / top, 0.0f, -0.1f, 3.0f, nan};
    for (float black : blacks) {
        for (float span : spans) {
            lut_array expected{}, lut{};
            const float x0 = top * black, x1 = top * (black + span);
            for (uint32_t i = 1; i < 2048; ++i) {
                const float at = static_cast<float>(i), x = at / top;
                if (at < x0)
                    expected[i] = 0.0f;
                else if (at > x1)
                    expected[i] = top / at;
                else
                    expected[i] = zo::gtm_clamp((x - black) / span, 0.0f, 1.0f) / x;
            }
            expected[0] = expected[1];
            zo::gtm_linear_stretch(black, span, lut);
            EXPECT_EQ(std::memcmp(expected.data(), lut.data(), sizeof lut), 0)
                << "black " << black << ", span " << span;
        }
    }
}

TEST(GtmCurve, TheEffectiveGammaNeedsALevelInsideTheRange) {
    lut_array lut;
    lut.fill(1.0f);
    EXPECT_FLOAT_EQ(zo::gtm_effective_gamma(lut, 4.0f, 7.0f), 1.0f);
    for (float white : {8.0f, 9.0f, 0.0f, -1.0f}) {
        SCOPED_TRACE(white);
        EXPECT_EQ(zo::gtm_effective_gamma(lut, white, 7.0f), 7.0f);
    }
    lut.fill(0.0f);
    EXPECT_EQ(zo::gtm_effective_gamma(lut, 4.0f, 7.0f), 7.0f);
    // A power curve has its own gamma there.
    for (uint32_t i = 0; i < 2048; ++i) lut[i] = std::pow(std::max(i, 1u) / 2047.0f, 0.5f);
    EXPECT_NEAR(zo::gtm_effective_gamma(lut, 2.0f, 7.0f), 1.5f, 1e-3f);
}

TEST(GtmCurve, BlendingTablesMixesThemAtTheOutputLevel) {
    const std::vector<float> twos(8, 2.0f), ones(8, 1.0f);
    std::vector<float> ramp(8);
    std::iota(ramp.begin(), ramp.end(), 1.0f);  // 1 .. 8
    struct Case {
        const char *name;
        const std::vector<float> &x, &y;
        float strength, weight;
        float at_zero, at_half, at_top;  // entries 0, 1024 (output 0.5), 2047 of a flat curve
    };
    const Case cases[] = {
        {"x alone in full", twos, ones, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f},
        {"y alone in full", twos, ones, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
        {"half strength", twos, ones, 0.5f, 1.0f, 2.0f, 1.5f, 1.5f},
        {"half and half", twos, ones, 1.0f, 0.5f, 1.5f, 1.5f, 1.5f},
        // Position 7 / 2047 x 1 x 1024 = 3.5017 lies between entries 3 and 4.
        {"a table by level", ramp, ramp, 1.0f, 1.0f, 1.0f, 4.5017104f, 8.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lut_array lut;
        lut.fill(1.0f);
        gtm_blend_tone_luts(lut.data(), c.x.data(), c.y.data(), 8, c.strength, c.weight);
        EXPECT_FLOAT_EQ(lut[0], c.at_zero) << "entry 0 takes the mix without the strength";
        EXPECT_NEAR(lut[1024], c.at_half, 1e-4f);
        EXPECT_FLOAT_EQ(lut[2047], c.at_top);
    }
    // Gains beyond the table take its last entry; a table of one entry or
    // none, a NaN gain or a NULL table reads nothing outside.
    lut_array lut;
    lut.fill(5.0f);
    lut[7] = std::numeric_limits<float>::quiet_NaN();
    gtm_blend_tone_luts(lut.data(), ramp.data(), ramp.data(), 8, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(lut[2000], 40.0f);
    lut.fill(1.0f);
    gtm_blend_tone_luts(lut.data(), twos.data(), ones.data(), 1, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(lut[1024], 2.0f);
    gtm_blend_tone_luts(lut.data(), twos.data(), ones.data(), 0, 1.0f, 1.0f);
    gtm_blend_tone_luts(lut.data(), nullptr, ones.data(), 8, 1.0f, 1.0f);
    gtm_blend_tone_luts(nullptr, twos.data(), ones.data(), 8, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(lut[1024], 2.0f);
}

// The lux tables fade in by 1/17 a run; between the low end and the high
// start (ends included) the mid table alone applies.
TEST(GtmCurve, TheLuxTablesApplyByLuxAndReachFullStrengthAfterSeventeenRuns) {
    gtm_tuning_fixture tuning;
    tuning.mid_table.assign(512, 2.0f);
    tuning.low_table.assign(512, 0.5f);
    tuning.high_table.assign(512, 3.0f);
    gtm_instance g(tuning.config());
    struct Case {
        float lux;
        float gain;  // of a flat curve at full strength
    };
    const Case cases[] = {{10.0f, 0.5f},  {50.0f, 1.25f},  {80.0f, 2.0f},   {200.0f, 2.0f},
                          {500.0f, 2.0f}, {1000.0f, 2.5f}, {1500.0f, 3.0f}, {9000.0f, 3.0f}};
    for (uint32_t run = 1; run <= 17; ++run) {
        zo::gtm_frame_values v;
        v.lux = 200.0f;
        g->working_lut.fill(1.0f);
        zo::gtm_apply_lux_tables(g.get(), &v);
        if (run < 17) {
            ASSERT_LT(g->lut_ramp, 1.0f) << run;
        }
    }
    EXPECT_EQ(g->lut_ramp, 1.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lux);
        zo::gtm_frame_values v;
        v.lux = c.lux;
        g->working_lut.fill(1.0f);
        zo::gtm_apply_lux_tables(g.get(), &v);
        EXPECT_FLOAT_EQ(g->working_lut[1024], c.gain);
        const bool low = c.lux<80.0f, high = c.lux> 500.0f;
        EXPECT_EQ(v.debug[zo::gtm_debug_low_lux_blend] != 0.0f, low && c.gain != 2.0f);
        EXPECT_EQ(v.debug[zo::gtm_debug_high_lux_blend] != 0.0f, high);
    }
}

// The run mixes its two tables once per curve where they fit the level axis;
// every entry is the one the exported blend gives, for tables shorter and
// longer than the axis, in each lux band.
TEST(GtmCurve, TheLuxTablesGiveTheExportedBlendAtEveryTableLength) {
    std::mt19937 rng(53);
    std::uniform_real_distribution<float> gain(0.25f, 3.0f);
    for (uint32_t length : {2u, 7u, 512u, 2048u, 2049u, 4096u}) {
        gtm_tuning_fixture tuning;
        tuning.block.table_length = static_cast<uint16_t>(length);
        for (auto *table : {&tuning.mid_table, &tuning.low_table, &tuning.high_table}) {
            table->resize(length);
            for (float &e : *table) e = gain(rng);
        }
        gtm_instance g(tuning.config());
        struct Band {
            float lux;
            const std::vector<float> &x, &y;
            float weight;
        };
        const Band bands[] = {{20.0f, tuning.mid_table, tuning.low_table, 0.0f},
                              {200.0f, tuning.mid_table, tuning.mid_table, 1.0f},
                              {9000.0f, tuning.high_table, tuning.mid_table, 1.0f}};
        for (const Band &band : bands) {
            SCOPED_TRACE(testing::Message() << length << " entries at " << band.lux << " lux");
            for (float &e : g->working_lut) e = gain(rng);
            std::array<float, zo::gtm_table_size> expected = g->working_lut;
            zo::gtm_frame_values v;
            v.lux = band.lux;
            zo::gtm_apply_lux_tables(g.get(), &v);
            gtm_blend_tone_luts(expected.data(), band.x.data(), band.y.data(), int32_t(length),
                                g->lut_ramp, band.weight);
            EXPECT_EQ(std::memcmp(expected.data(), g->working_lut.data(), sizeof expected), 0);
        }
    }
}

TEST(GtmCurve, AFlatWeightOfOneLeavesNoToneMap) {
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    zo::gtm_frame_view view{};
    for (float s : {1.0f, 0.5f, 0.0f}) {
        zo::gtm_frame_values v;
        v.flat_weight = s;
        for (uint32_t i = 0; i < 2048; ++i) g->working_lut[i] = 3.0f;
        zo::gtm_flatten(g.get(), view, &v);
        EXPECT_FLOAT_EQ(g->working_lut[700], 3.0f * (1.0f - s) + s) << s;
    }
}

// With the local contrast on, levels that many cells share without edges get
// a gain; a grid so small that no level stands out of the mean keeps its
// curve.
TEST(GtmCurve, TheLocalContrastGainFollowsTheLevelsTheCellsHold) {
    struct Case {
        const char *name;
        uint16_t width, height;
        std::vector<rgbs_cell> cells;
        bool changes;
    };
    const Case cases[] = {
        {"one cell", 1, 1, uniform_cells(1, 1, {90, 90, 90, 90, 0}), false},
        {"ten uniform cells", 5, 2, uniform_cells(5, 2, {90, 90, 90, 90, 0}), false},
        {"a uniform grid", 16, 12, uniform_cells(16, 12, {90, 90, 90, 90, 0}), true},
        {"a checker", 16, 12, checker_cells(16, 12, 40, 160), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtm_tuning_fixture tuning;
        gtm_instance g(tuning.config());
        zo::gtm_frame_values v = curve_values(0.0f, 1.0f, 0.8f, 0.05f);
        v.gamma_from_histogram = true;
        zo::gtm_frame_view view{};
        view.grid = {c.cells.data(), c.width, c.height};
        zo::gtm_base_curve(g->config, v, g->working_lut);
        const lut_array before = g->working_lut;
        zo::gtm_local_contrast(g.get(), view, v);
        EXPECT_EQ(g->working_lut != before, c.changes);
        EXPECT_TRUE(finite_table(g->working_lut));
        EXPECT_TRUE(monotone_output(g->working_lut));
    }
}

TEST(GtmCurve, TheShoulderRollsTheHighlightsOffToTheWhiteTheShortExposureResolves) {
    gtm_tuning_fixture tuning;
    tuning.block.highlight_extension_off = 0;
    const zo::gtm_config c = bound_config(tuning);
    struct Case {
        const char *name;
        float black, filtered_white, gamma;
    };
    const Case cases[] = {
        {"a gamma of 0.8", 0.01f, 0.9f, 0.8f},
        {"a gamma of 1.3", 0.0f, 0.6f, 1.3f},
        {"white at black", 0.4f, 0.4f, 0.8f},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        zo::gtm_frame_values v = curve_values(k.black, 0.3f, k.gamma, 0.05f);
        v.white_search = 0.3f;
        v.filtered_white = k.filtered_white;
        lut_array lut;
        zo::gtm_base_curve(c, v, lut);
        const lut_array before = lut;
        zo::gtm_highlight_shoulder(c, v, lut);
        EXPECT_TRUE(finite_table(lut));
        EXPECT_TRUE(monotone_output(lut, 1e-6f));
        // Below the shoulder the curve stays; above it the output is at most 1.
        for (uint32_t i = 1; i < 2048; ++i) {
            const float x = i / 2047.0f;
            if (x * before[i] <= c.extension_shoulder) {
                ASSERT_EQ(lut[i], before[i]) << i;
            }
            ASSERT_LE(x * lut[i], 1.0f + 1e-6f) << i;
        }
    }
    // Off, or with the white search at the filtered white, nothing changes.
    zo::gtm_frame_values v = curve_values(0.0f, 0.5f, 0.8f, 0.05f);
    v.white_search = v.filtered_white = 0.5f;
    lut_array lut;
    zo::gtm_base_curve(c, v, lut);
    const lut_array before = lut;
    zo::gtm_highlight_shoulder(c, v, lut);
    EXPECT_EQ(lut, before);
}

// The finished table of a run, with the default tuning (lux tables on), over
// scenes and light levels: brighter input never comes out darker.
TEST(GtmCurve, TheTableOfARunIsMonotone) {
    const std::pair<const char *, std::vector<rgbs_cell>> scenes[] = {
        {"dark", uniform_cells(16, 12, {12, 10, 8, 12, 0})},
        {"mid grey", uniform_cells(16, 12, {110, 100, 90, 110, 0})},
        {"bright", uniform_cells(16, 12, {230, 220, 210, 230, 30})},
        {"checker", checker_cells(16, 12, 10, 240)},
    };
    for (bool local_contrast : {false, true}) {
        for (bool histogram : {false, true}) {
            for (const auto &[name, cells] : scenes) {
                for (float lux : {0.5f, 30.0f, 80.0f, 300.0f, 800.0f, 5000.0f}) {
                    SCOPED_TRACE(testing::Message()
                                 << name << " at " << lux << " lux, local " << local_contrast
                                 << ", histogram " << histogram);
                    gtm_tuning_fixture tuning;
                    tuning.flag(gtm_bit_local_contrast, local_contrast);
                    tuning.flag(gtm_bit_histogram_gamma, histogram);
                    gtm_instance g(tuning.config());
                    gtm_scene scene = gtm_scene::uniform({0, 0, 0, 0, 0});
                    scene.exposures[0].set_grid(16, 12, cells);
                    scene.exposures[0].weighted.assign(256, 0);
                    for (const rgbs_cell &cell : cells) ++scene.exposures[0].weighted[cell.gr];
                    scene.lux = lux;
                    for (int run = 0; run < 30; ++run) ASSERT_EQ(g.run(&scene.next()), result_ok);
                    ASSERT_TRUE(finite_table(g.table()));
                    EXPECT_TRUE(monotone_output(g.table(), 1e-6f));
                }
            }
        }
    }
}

}  // namespace
