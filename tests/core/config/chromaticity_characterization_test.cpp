// Building the characterization from synthetic light-source tables: the locus
// it resamples, the round trips through it, and the tables it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/config/chromaticity_characterization.h"
#include "core/config/colour_science.h"
#include "platform/zo_cmc.h"
#include "platform/zo_mkn.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/locus_builder.h"

namespace {

using zo_test::locus_tuning;
using zo_test::locus_tuning_layout;

struct characterization {
    chromaticity_characterization *cc;
    explicit characterization(chromaticity_characterization *c) : cc(c) {}
    ~characterization() { chromaticity_characterization_deinit(cc); }
    chromaticity_characterization *operator->() const { return cc; }
};

// The curve y = c0 + c3 (x + c1)^c2 near the synthetic locus and a CCT law
// that falls away from the first locus point.
const cmc_locus_curve synthetic_curve = {{1.4f, 0.0f, 1.0f, -1.0f, 2000.0f, 8000.0f, 1.5f}};

TEST(ChromaticityCharacterization, LocusRisesInCctAndRunsTowardsSmallerRg) {
    locus_tuning tuning;
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    EXPECT_EQ(cc->point_count, 16u);
    EXPECT_EQ(cc->extension_count, 7u);
    EXPECT_EQ(cc->table_count, 1u);
    EXPECT_EQ(cc->cct_mired_step, 14.7058868f);
    const locus_point *lp = cc->locus_points[0];
    EXPECT_EQ(lp[0].cct, 2500);
    EXPECT_EQ(lp[15].cct, 7500);
    for (int k = 1; k < 16; ++k) {
        EXPECT_GT(lp[k].cct, lp[k - 1].cct) << k;
        EXPECT_LT(lp[k].x, lp[k - 1].x) << k;
        EXPECT_GT(lp[k].y, lp[k - 1].y) << k;
    }
    // The traced locus stays on the synthetic one.
    for (int k = 0; k < 16; ++k) {
        const auto expected = zo_test::synthetic_locus(float(lp[k].cct));
        EXPECT_NEAR(lp[k].x, expected[0], 0.01f) << k;
        EXPECT_NEAR(lp[k].y, expected[1], 0.01f) << k;
    }
    EXPECT_GT(cc->position_scale, 1.0f);
    EXPECT_NE(cc->band_12, nullptr);
    EXPECT_NE(cc->band_56, nullptr);
    EXPECT_NE(cc->band_34, nullptr);
    EXPECT_EQ(cc->extension_high, nullptr);
    EXPECT_EQ(cc->extension_low, nullptr);
    EXPECT_EQ(cc->work_polygons[0].capacity, 32);
}

TEST(ChromaticityCharacterization, CctRoundTripsThroughTheSensorPlane) {
    locus_tuning tuning;
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    for (int32_t cct = 2600; cct <= 7400; cct += 200) {
        int32_t segment = -1;
        awb_cct_to_segment(cc.cc, uint32_t(cct), &segment);
        float rgb[2];
        ASSERT_EQ(awb_cct_to_sensor_rgb(cc.cc, cct, segment, rgb), result_ok) << cct;
        float index = -1, weight = -1;
        uint32_t back = 0;
        ASSERT_EQ(
            awb_sensor_rgb_to_cct_segment(cc->locus_points[0], rgb, 16, &index, &back, &weight),
            result_ok);
        EXPECT_NEAR(double(back), double(cct), 3.0) << cct;
        EXPECT_EQ(int32_t(index), segment) << cct;
    }
}

// The gain of table 0 sets how far the locus spans in R/G: 0.4 at unity, 1.2
// at three.
class WalkAndFastLookup : public testing::TestWithParam<uint16_t> {};

TEST_P(WalkAndFastLookup, AgreeAlongTheWholeLocus) {
    locus_tuning_layout layout;
    layout.table_gain = {{GetParam(), GetParam()}};
    locus_tuning tuning(layout);
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    const locus_point *lp = cc->locus_points[0];
    for (int k = 0; k + 1 < 16; ++k) {
        for (float f : {0.0f, 0.25f, 0.5f, 0.75f}) {
            for (float off : {-0.005f, 0.0f, 0.005f}) {
                const float p[2] = {lp[k].x + f * (lp[k + 1].x - lp[k].x) + off,
                                    lp[k].y + f * (lp[k + 1].y - lp[k].y) + off};
                float index = 0, weight = 0;
                uint32_t cct = 0;
                awb_sensor_rgb_to_cct_segment(lp, p, 16, &index, &cct, &weight);
                EXPECT_NEAR(awb_sensor_rgb_to_cct_segment_fast(cc.cc, p), index, 0.05f)
                    << k << " + " << f << " off " << off;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, WalkAndFastLookup, testing::Values(1024, 3072));

TEST(ChromaticityCharacterization, LocusRisingInRgHasUnitPositionScale) {
    locus_tuning_layout layout;
    layout.ccts = {2500, 3000, 3700, 4500, 5500, 6500, 7500};  // listed rising
    locus_tuning tuning(layout);
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    EXPECT_GT(cc->locus_points[0][15].x, cc->locus_points[0][0].x);
    EXPECT_EQ(cc->position_scale, 1.0f);
    // Every cut lies behind the first point: no chord position moves off 0.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(cc->chord_position[k], 0.0f) << k;
}

// Constant R/G: the resampled points share their R/G with the point they
// are traced from.
std::array<float, 2> upright_locus(float cct) {
    return {0.6f, 1.1f - 0.0018f * (1e6f / cct)};
}

TEST(ChromaticityCharacterization, UprightLocusIsTracedOntoEachIsotemperatureLine) {
    locus_tuning_layout layout;
    layout.locus = upright_locus;
    locus_tuning tuning(layout);
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    const locus_point *lp = cc->locus_points[0];
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(lp[k].x, 0.6f, 1e-3f) << k;
        EXPECT_NEAR(lp[k].y, upright_locus(float(lp[k].cct))[1], 0.01f) << k;
        if (k) {
            EXPECT_GT(lp[k].y, lp[k - 1].y + 0.01f) << k;
        }
    }
}

// (x, y) of light sources as the characterization holds them.
constexpr cmc_light_source d50_source = {22656, 23495, 1024, 1024};  // about 5000 K

TEST(ChromaticityCharacterization, AnchorIsTheFirstPointAsHotAsTheCoolestLightSource) {
    locus_tuning tuning;
    cmc_light_sources sources{0, 1, &d50_source, nullptr};
    cmc_data with_sources{};
    with_sources.light_sources = &sources;
    struct {
        const cmc_data *cmc;
        int anchor;
    } cases[] = {{nullptr, 15}, {&with_sources, -1}};
    for (auto c : cases) {
        characterization cc(
            chromaticity_characterization_init(c.cmc, tuning.get(), nullptr, nullptr));
        ASSERT_NE(cc.cc, nullptr);
        const locus_point *lp = cc->locus_points[0];
        int anchor = c.anchor;
        if (anchor < 0) {
            const uint32_t c_min = xy_to_cct_fast(d50_source.x / 65536.0f, d50_source.y / 65536.0f);
            anchor = 0;
            while (uint32_t(lp[anchor].cct) < c_min) ++anchor;
            ASSERT_LT(anchor, 15);
        }
        // The anchor keeps the tuning's own locus point; the others are
        // traced from it.
        for (int k = 0; k < 16; ++k) {
            const float *mean = cc->table_points[0][k].groups[locus_group_56][locus_member_mean];
            if (k == anchor) {
                EXPECT_EQ(lp[k].x, mean[0]) << k;
                EXPECT_EQ(lp[k].y, mean[1]) << k;
            } else {
                EXPECT_FALSE(lp[k].x == mean[0] && lp[k].y == mean[1]) << k;
            }
        }
    }
}

TEST(ChromaticityCharacterization, OnlyTheFirstTenTablesAreUsed) {
    locus_tuning_layout layout;
    layout.levels = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0.5f, 0.25f, 0.125f};
    locus_tuning tuning(layout);
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    EXPECT_EQ(cc->table_count, 10u);
    for (unsigned t = 0; t < 10; ++t) {
        EXPECT_EQ(cc->table_level[t], layout.levels[t]) << t;
        ASSERT_NE(cc->locus_points[t], nullptr) << t;
        EXPECT_EQ(cc->locus_points[t][15].cct, 7500) << t;
    }
}

TEST(ChromaticityCharacterization, CornerCorrectionLeavesPointsWithoutFourNeighboursAlone) {
    locus_tuning tuning;
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    const std::vector<locus_table_point> before(cc->table_points[0], cc->table_points[0] + 16);
    // Point 14 would judge its turn on a point 16 that is not there.
    for (int32_t point : {-1, 0, 14, 15, 16}) {
        for (int32_t pair = chromaticity_pair_p5; pair <= chromaticity_pair_p4; ++pair)
            chromaticity_point_edge_intersection(tuning.get(), cc.cc, point, 0, pair, 1, 0, 0);
    }
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(std::memcmp(&before[k], &cc->table_points[0][k], sizeof(locus_table_point)), 0)
            << k;
}

TEST(ChromaticityCharacterization, TwoEntriesGiveAStraightLocusWithLinearCcts) {
    locus_tuning_layout layout;
    layout.point_count = 5;
    layout.ccts = {6000, 3000};
    locus_tuning tuning(layout);
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    const locus_point *lp = cc->locus_points[0];
    const int32_t expected[5] = {3000, 3750, 4500, 5250, 6000};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(lp[k].cct, expected[k]) << k;
}

TEST(ChromaticityCharacterization, EveryTableIsResampledWhateverItsLevel) {
    // Levels as the tuning holds them, f32: each table, in rising level.
    locus_tuning_layout layout;
    layout.levels = {500.0f, 20000000.0f, 10.0f};
    layout.table_gain = {{1024, 1024}, {2048, 1024}, {1024, 512}};
    locus_tuning tuning(layout);
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    ASSERT_EQ(cc->table_count, 3u);
    for (unsigned t = 0; t < 3; ++t) EXPECT_EQ(cc->table_level[t], layout.levels[t]);
    const locus_point *base = cc->locus_points[0];
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(cc->locus_points[1][k].x, 2.0f * base[k].x, 1e-3f) << k;
        EXPECT_NEAR(cc->locus_points[1][k].y, base[k].y, 1e-3f) << k;
        EXPECT_NEAR(cc->locus_points[2][k].y, 0.5f * base[k].y, 1e-3f) << k;
        EXPECT_FLOAT_EQ(cc->table_points[1][k].gain[0], 2.0f);
    }
}

TEST(ChromaticityCharacterization, ShortTableIsNotReadPastItsEntries) {
    locus_tuning_layout layout;
    layout.levels = {0.0f, 1.0f, 2.0f};
    layout.table_gain = {{1024, 1024}, {2048, 2048}, {2048, 2048}};
    locus_tuning tuning(layout);
    tuning.truncate(1, 3);
    tuning.truncate(2, 0);
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    // Both stand in as table 0.
    for (unsigned t : {1u, 2u}) {
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(cc->locus_points[t][k].x, cc->locus_points[0][k].x) << t << "/" << k;
            EXPECT_EQ(cc->locus_points[t][k].cct, cc->locus_points[0][k].cct) << t << "/" << k;
        }
    }
}

TEST(ChromaticityCharacterization, ExtensionsContinueBothEndsAlongTheCurve) {
    locus_tuning tuning;
    cmc_data cmc{};
    cmc.locus_curve = &synthetic_curve;
    characterization cc(chromaticity_characterization_init(&cmc, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    ASSERT_NE(cc->extension_high, nullptr);
    ASSERT_NE(cc->extension_low, nullptr);
    const locus_point *lp = cc->locus_points[0];
    EXPECT_EQ(cc->extension_high[0].x, lp[15].x);
    EXPECT_EQ(cc->extension_low[6].x, lp[0].x);
    for (int i = 1; i < 7; ++i) {
        EXPECT_LT(cc->extension_high[i].x, cc->extension_high[i - 1].x) << i;
        EXPECT_GT(cc->extension_low[6 - i].x, cc->extension_low[7 - i].x) << i;
        // The isotemperature line of an extension element is vertical.
        EXPECT_EQ(cc->extension_high[i].isotemperature.x0, cc->extension_high[i].isotemperature.x1);
    }
    // The CCT law: c4 + c5 * c6^d, d growing away from point 0 on the hot side.
    const float dx = cc->extension_high[6].x - lp[0].x, dy = cc->extension_high[6].y - lp[0].y;
    const float d = std::sqrt(dx * dx + dy * dy);
    EXPECT_NEAR(double(cc->extension_high[6].cct), 2000.0 + 8000.0 * std::pow(1.5, double(d)), 1.0);
    EXPECT_GT(cc->extension_high[6].cct, cc->extension_high[1].cct);
}

TEST(ChromaticityCharacterization, CctScaleIsTheInverseLocusDistanceFrom4000To4250) {
    locus_tuning tuning;
    characterization cc(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, nullptr));
    ASSERT_NE(cc.cc, nullptr);
    float p4000[2], p4250[2];
    int32_t s4000, s4250;
    awb_cct_to_segment(cc.cc, 4000, &s4000);
    awb_cct_to_segment(cc.cc, 4250, &s4250);
    ASSERT_EQ(awb_cct_to_sensor_rgb(cc.cc, 4000, s4000, p4000), result_ok);
    ASSERT_EQ(awb_cct_to_sensor_rgb(cc.cc, 4250, s4250, p4250), result_ok);
    const float d = std::hypot(p4000[0] - p4250[0], p4000[1] - p4250[1]);
    EXPECT_NEAR(cc->cct_distance_scale, 1.0f / d, 1e-3f / d);
}

struct refusal_case {
    const char *name;
    void (*spoil)(t3aplus_tuning *);
};

class ChromaticityRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(ChromaticityRefusal, GivesNoCharacterizationAndReleasesThePrevious) {
    locus_tuning good;
    chromaticity_characterization *previous =
        chromaticity_characterization_init(nullptr, good.get(), nullptr, nullptr);
    ASSERT_NE(previous, nullptr);
    locus_tuning bad;
    GetParam().spoil(bad.get());
    // The previous block is released inside; the leak checker sees it if not.
    EXPECT_EQ(chromaticity_characterization_init(nullptr, bad.get(), previous, nullptr), nullptr);
    EXPECT_EQ(chromaticity_characterization_init(nullptr, bad.get(), nullptr, nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ChromaticityRefusal,
    testing::Values(
        refusal_case{"other_record", [](t3aplus_tuning *t) { t->awb.record_id = 261; }},
        refusal_case{"no_tables", [](t3aplus_tuning *t) { t->awb_light_source_table_count = 0; }},
        refusal_case{"no_table_array",
                     [](t3aplus_tuning *t) { t->awb_light_source_tables = nullptr; }},
        refusal_case{"one_entry",
                     [](t3aplus_tuning *t) { t->awb_light_source_tables[0].entry_count = 1; }},
        refusal_case{"no_points", [](t3aplus_tuning *t) { t->awb.locus_point_count = 0; }},
        refusal_case{"one_point", [](t3aplus_tuning *t) { t->awb.locus_point_count = 1; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChromaticityCharacterization, NoTuningGivesNone) {
    EXPECT_EQ(chromaticity_characterization_init(nullptr, nullptr, nullptr, nullptr), nullptr);
    chromaticity_characterization_deinit(nullptr);
}

TEST(ChromaticityCharacterization, RebuildReusesThePreviousBlockForADifferentShape) {
    locus_tuning_layout wide;
    wide.levels = {0.0f, 1.0f, 2.0f};
    locus_tuning first(wide);
    cmc_data cmc{};
    cmc.locus_curve = &synthetic_curve;
    chromaticity_characterization *cc =
        chromaticity_characterization_init(&cmc, first.get(), nullptr, nullptr);
    ASSERT_NE(cc, nullptr);
    locus_tuning_layout narrow;
    narrow.point_count = 6;
    locus_tuning second(narrow);
    cc = chromaticity_characterization_init(nullptr, second.get(), cc, nullptr);
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->point_count, 6u);
    EXPECT_EQ(cc->table_count, 1u);
    EXPECT_EQ(cc->locus_points[1], nullptr);
    EXPECT_EQ(cc->extension_high, nullptr);
    chromaticity_characterization_deinit(cc);
}

TEST(ChromaticityCharacterization, FailedAllocationGivesNoneAndLeaksNothing) {
    locus_tuning tuning;
    cmc_data cmc{};
    cmc.locus_curve = &synthetic_curve;
    const long total = zo_test::count_allocations([&] {
        chromaticity_characterization_deinit(
            chromaticity_characterization_init(&cmc, tuning.get(), nullptr, nullptr));
    });
    ASSERT_GT(total, 0);
    for (long i = 0; i < total; ++i) {
        zo_test::alloc_failure fail(i);
        EXPECT_EQ(chromaticity_characterization_init(&cmc, tuning.get(), nullptr, nullptr), nullptr)
            << "allocation " << i;
    }
}

}  // namespace

namespace {

TEST(ChromaticityCharacterization, DebugRecordHoldsTable0GainScaledInTableOrder) {
    locus_tuning_layout layout;
    layout.table_gain = {{2048, 1024}};
    locus_tuning tuning(layout);
    makernote *mkn = zo_mkn_init(0, 1 << 16, 0);
    ASSERT_NE(mkn, nullptr);
    chromaticity_characterization_deinit(
        chromaticity_characterization_init(nullptr, tuning.get(), nullptr, mkn));
    binary_data blob = zo_mkn_prepare(mkn, 0);
    zo_mkn_record_header header{0, mkn_data_u16, 123};
    ASSERT_EQ(zo_mkn_get_record(&blob, 0, &header, nullptr), result_ok);
    ASSERT_EQ(header.size, 7u * 13u * 2u);
    std::vector<uint16_t> words(7 * 13);
    ASSERT_EQ(zo_mkn_get_record(&blob, 0, &header, words.data()), result_ok);
    const auto *raw = tuning.get()->awb_light_source_tables[0].entries[0];
    EXPECT_EQ(words[0], 7500);
    EXPECT_EQ(words[1], uint16_t(raw[2] | raw[3] << 8) * 2);  // first component doubled
    EXPECT_EQ(words[2], uint16_t(raw[4] | raw[5] << 8));      // second left as it is
    zo_mkn_uninit(mkn);
}

}  // namespace
