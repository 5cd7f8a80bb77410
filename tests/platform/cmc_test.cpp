#include <gtest/gtest.h>

#include <cstring>

#include "platform/zo_cmc.h"
#include "platform/zo_exc.h"
#include "tests/support/cmc_builder.h"

namespace {

using zo_test::cmc_builder;

// Every light source appears with the same id at the same index in the colour
// entries, the shading record and the canonical gamuts.
void expect_light_sources_consistent(const cmc_data *d, uint16_t n) {
    ASSERT_NE(d->light_sources, nullptr);
    ASSERT_EQ(d->light_sources->num_light_sources, n);
    ASSERT_NE(d->light_sources->list, nullptr);
    ASSERT_NE(d->light_sources->colours, nullptr);
    ASSERT_EQ(d->lsc->num_light_sources, n);
    ASSERT_EQ(d->canonical_gamuts->num_gamuts, n);
    for (uint16_t i = 0; i < n; ++i) {
        const uint32_t id = d->light_sources->colours[i].light_id;
        EXPECT_EQ(d->lsc->light_sources[i].light_id, id);
        EXPECT_EQ(d->canonical_gamuts->gamuts[i].light_id, id);
        const cmc_canonical_gamut &g = d->canonical_gamuts->gamuts[i];
        ASSERT_GE(g.num_vertices, 4);
        EXPECT_EQ(g.r_g[0], g.r_g[g.num_vertices - 1]);  // closed list
        EXPECT_EQ(g.b_g[0], g.b_g[g.num_vertices - 1]);
    }
}

TEST(CmcBuilder, DefaultCharacterizationIsComplete) {
    cmc_builder b;
    const cmc_data *d = b.data();
    ASSERT_NE(d->sensor, nullptr);
    EXPECT_EQ(d->sensor->color_order, 0);
    EXPECT_GT(d->sensor->active_width, 0);
    EXPECT_NE(d->general, nullptr);
    EXPECT_EQ(std::memcmp(d->general->module_identity, "ZOTEST-MODULE-01", 16), 0);
    ASSERT_NE(d->metadata, nullptr);
    EXPECT_STREQ(d->metadata->entries[0].name, "Trebulon");
    EXPECT_NE(d->name, nullptr);
    EXPECT_EQ(d->base_iso->base_iso, 100);
    EXPECT_NE(d->ratio_limits, nullptr);
    EXPECT_NE(d->optomechanics, nullptr);
    EXPECT_EQ(d->aperture->fnumber_x100, 240);
    ASSERT_EQ(d->flash->num_flashes, 1);
    EXPECT_EQ(d->flash_white_point->num_map_points, 4);
    EXPECT_NE(d->flash_white_map, nullptr);
    EXPECT_EQ(d->flash_gamuts, nullptr);
    ASSERT_EQ(d->black_level->num_entries, 1u);
    EXPECT_NE(d->noise, nullptr);
    EXPECT_NE(d->optical, nullptr);
    // A Bayer module: no IR data.
    EXPECT_EQ(d->ir, nullptr);
    EXPECT_EQ(d->ir_remap, nullptr);
    expect_light_sources_consistent(d, 3);
}

TEST(CmcBuilder, GainStagesConvertOverTheirWholeRange) {
    cmc_builder b;
    const cmc_gain_stages *stages = b.data()->gain_stages;
    ASSERT_EQ(stages->num_stages, 2u);
    EXPECT_EQ(stages->stages[0].type, static_cast<uint32_t>(cmc_gain_stage_analog));
    EXPECT_EQ(stages->stages[1].type, static_cast<uint32_t>(cmc_gain_stage_digital));
    struct Case {
        uint32_t stage;
        float lo, hi;
    } cases[] = {{0, 1.0f, 16.0f}, {1, 1.0f, 4.0f}};
    for (const Case &c : cases) {
        const cmc_gain_stage &s = stages->stages[c.stage];
        float lo = 0, hi = 0;
        EXPECT_EQ(zo_exc_sensor_units_to_gain(&s, s.code_min, &lo), result_ok);
        EXPECT_EQ(zo_exc_sensor_units_to_gain(&s, s.code_max, &hi), result_ok);
        EXPECT_FLOAT_EQ(lo, c.lo);
        EXPECT_FLOAT_EQ(hi, c.hi);
    }
}

TEST(CmcBuilder, SteppedStageIsUsable) {
    cmc_builder b;
    b.set_stage_steps(0, {1.0f, 2.0f, 4.0f, 8.0f});
    cmc_gain_stage s = b.data()->gain_stages->stages[0];
    s.code_min = 0;
    s.code_max = 3;
    uint16_t code = 0;
    EXPECT_EQ(zo_exc_gain_to_sensor_units(&s, 3.5f, &code), result_ok);
    EXPECT_EQ(code, 2);
}

TEST(CmcBuilder, ShadingTablesRiseFromUnityAtTheCentre) {
    cmc_builder b;
    b.set_shading(9, 7, 10, 3.0);
    const cmc_lsc *lsc = b.data()->lsc;
    EXPECT_EQ(lsc->width, 9);
    EXPECT_EQ(lsc->height, 7);
    for (uint16_t i = 0; i < lsc->num_light_sources; ++i) {
        const cmc_lsc_light_source &e = lsc->light_sources[i];
        EXPECT_EQ(e.fraction_bits, 10);
        for (int site = 0; site < 16; ++site) {
            if (lsc->site_color_id[site] < 0) {
                EXPECT_EQ(e.tables[site], nullptr);
                continue;
            }
            ASSERT_NE(e.tables[site], nullptr);
            EXPECT_EQ(e.tables[site][3 * 9 + 4], 1024);  // centre
            EXPECT_EQ(e.tables[site][0], 3072);          // corner
            EXPECT_EQ(e.tables[site][7 * 9 - 1], 3072);  // last cell
        }
    }
}

TEST(CmcBuilder, SettersRewireCountsAndArrays) {
    cmc_builder b;
    cmc_data *d = b.data();
    b.set_light_sources({{7, 0.45, 0.41, 0.9, 0.4, 1.1, 0.9},
                         {8, 0.38, 0.38, 0.75, 0.5},
                         {9, 0.35, 0.36, 0.66, 0.55},
                         {10, 0.31, 0.33, 0.56, 0.66},
                         {11, 0.28, 0.29, 0.5, 0.8}});
    EXPECT_EQ(b.data(), d);
    expect_light_sources_consistent(d, 5);
    EXPECT_EQ(d->light_sources->list[0].r_gain, 1126);  // 1.1 in Q10
    EXPECT_EQ(d->light_sources->colours[1].r_g, 192);   // 0.75 x 256

    b.set_flashes({{900, 600}, {1000, 500}});
    EXPECT_EQ(d->flash->num_flashes, 2);
    EXPECT_EQ(d->flash->chromaticity[1].b, 500);

    b.set_flash_white_map({950, 550}, {{900, 500}, {1000, 500}, {950, 600}});
    EXPECT_EQ(d->flash_white_point->num_map_points, 3);
    EXPECT_EQ(d->flash_white_map[2].b, 600);

    b.set_flash_gamuts({{{900, 600}, {{850, 550}, {950, 550}, {900, 650}}},
                        {{1000, 500}, {{950, 450}, {1050, 450}, {1000, 550}}}});
    ASSERT_NE(d->flash_gamuts, nullptr);
    ASSERT_EQ(d->flash_gamuts->num_gamuts, 2);
    EXPECT_EQ(d->flash_gamuts->gamuts[1].num_points, 3);
    EXPECT_EQ(d->flash_gamuts->gamuts[1].points[2].r, 1000);

    b.set_focus_calibration(5, 100, 150, 600, -20, 2047);
    EXPECT_EQ(d->optomechanics->calibration_code_far, 5);
    EXPECT_EQ(d->optomechanics->calibration_position_near, 600);
    EXPECT_EQ(d->optomechanics->lens_position_max, 2047);

    b.aperture().fnumber_x100 = 180;
    EXPECT_EQ(d->aperture->fnumber_x100, 180);

    b.set_metadata({{"Calibration", "2"}});
    ASSERT_EQ(d->metadata->num_entries, 1);
    EXPECT_STREQ(d->metadata->entries[0].value, "2");
}

}  // namespace
