/*
 * Checks the characterizations that cmc_builder produces, and how the library's gain and
 * colour-order helpers and a full instance read them. The tests make a builder, call setters where
 * they need other content than the default, and walk the cmc_data that data() returns. Many
 * records are parallel arrays tied together by a light source index and a count held in one of
 * them, so much of the checking is that ids and counts agree. Later setters rewire that same
 * cmc_data, and the longest test relies on this when it passes an early pointer to the library.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/zo_cmc.h"
#include "platform/zo_exc.h"
#include "platform/zo_mkn.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/tuning_writer.h"
#include "toolkit/color_order.h"

namespace {

using zo_test::cmc_builder;

// Every light source appears with the same id at the same index in the colour
// entries, the shading record and the canonical gamuts.
void expect_light_sources_consistent(const cmc_data *d, uint16_t n) {
    // A failed ASSERT leaves only this helper, not the test that called it. The null and count
    // checks come first because the loop below indexes through them.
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
        // A closed list repeats its first vertex at the end, so the smallest polygon, a triangle,
        // needs four entries.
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
    // Compares exactly 16 characters, so the check does not depend on a terminator after the
    // identity.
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
    // Flash gamuts are absent by default and appear once set_flash_gamuts is called, as the array
    // walk below does.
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
    // Each case gives a stage index and the gains expected at that stage's code_min and code_max.
    // Stage 0 is the analog one and reaches 16, stage 1 the digital one and reaches 4.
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
    // Replaces the digital stage's conversion with a table in which the code is the index of the
    // gain: code 0 is 1.0 and code 3 is 8.0.
    b.set_stage_steps(1, {1.0f, 2.0f, 4.0f, 8.0f});
    const cmc_gain_stage &s = b.data()->gain_stages->stages[1];
    EXPECT_EQ(s.conversion, static_cast<uint32_t>(cmc_gain_stepped));
    uint16_t code = 0;
    // 3.5 lies between code 1 (2.0) and code 2 (4.0) and must give 2. Rounding up and taking the
    // nearest step both lead there, so this case does not tell them apart.
    EXPECT_EQ(zo_exc_gain_to_sensor_units(&s, 3.5f, &code), result_ok);
    EXPECT_EQ(code, 2);
    float top = 0.0f;
    // code_max has to be the index of the last step, here 3, or the top gain would not come out as
    // 8.0.
    EXPECT_EQ(zo_exc_sensor_units_to_gain(&s, s.code_max, &top), result_ok);
    EXPECT_FLOAT_EQ(top, 8.0f);
}

// The colour-order helpers take the characterization's sensor record as their
// own layout; the words around the code must not leak into what they read.
TEST(CmcSensor, ColourOrderHelpersReadTheRecordAsItIs) {
    // row0 and row1 are the ids expected in the first two rows of the 4x4 pattern. The third case
    // differs from the first only in its flag, which turns the id of the first site from 0 into 4.
    struct Case {
        uint16_t code;
        uint8_t first_flag;  // the other 15 sites are 1
        int32_t row0[4];
        int32_t row1[4];
    } cases[] = {
        {0, 1, {0, 1, 0, 1}, {2, 3, 2, 3}},
        {3, 1, {3, 2, 3, 2}, {1, 0, 1, 0}},
        {0, 0, {4, 1, 0, 1}, {2, 3, 2, 3}},  // first site is the other exposure
        {256, 1, {2, 3, 1, 3}, {0, 4, 0, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        cmc_builder b;
        cmc_sensor &rec = b.sensor();
        rec.color_order = c.code;
        // Fills the words around the colour code with ones, so a helper that reads the wrong
        // offset or too many bytes gets a different code and fails the comparison.
        for (uint16_t &w : rec.reserved_words) w = 0xffff;
        rec.reserved_word = 0xffff;
        std::memset(rec.exposure_flags, 1, sizeof rec.exposure_flags);
        rec.exposure_flags[0] = c.first_flag;
        sensor_layout layout;
        // The two types are separate declarations of one layout. The copy needs equal sizes, and
        // using memcpy avoids reading a cmc_sensor through a pointer to another type.
        static_assert(sizeof layout == sizeof rec);
        std::memcpy(&layout, b.data()->sensor, sizeof layout);
        int32_t ids[16] = {};
        ASSERT_EQ(set_color_id_4x4(&layout, ids), result_ok);
        // ids is stored row by row, so 4 + x is column x of the second row. The last two rows are
        // not compared.
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(ids[x], c.row0[x]) << "column " << x;
            EXPECT_EQ(ids[4 + x], c.row1[x]) << "column " << x;
        }
    }
}

// Walks every array of a characterization with all its records, each setter
// called after the first wiring, through the count that travels with it; then
// an instance reads the same characterization. The address checker turns a
// count that promises more than the builder allocated, or a library read past
// a count, into a failure.
TEST(CmcBuilder, EveryCountBoundsItsArrayAndTheLibraryReadsWithinThem) {
    cmc_builder b;
    // Taken before any setter runs. It is compared with a fresh data() further down and then
    // passed to the library, so a setter that moved the cmc_data would be noticed.
    cmc_data *const wired = b.data();
    // Five light sources replace the default three, so every array sized by that count has to grow
    // with it: colours, shading, gamuts and the records set later.
    b.set_light_sources({{7, 0.45, 0.41, 0.9, 0.4, 1.1, 0.9},
                         {8, 0.38, 0.38, 0.75, 0.5},
                         {9, 0.35, 0.36, 0.66, 0.55},
                         {10, 0.31, 0.33, 0.56, 0.66},
                         {11, 0.28, 0.29, 0.5, 0.8}});
    b.set_stage_steps(1, {1.0f, 1.5f, 2.0f});
    b.set_flashes({{900, 600}, {1000, 500}});
    b.set_flash_white_map({950, 550}, {{900, 500}, {1000, 500}, {950, 600}});
    b.set_flash_gamuts({{{900, 600}, {{850, 550}, {950, 550}, {900, 650}}},
                        {{1000, 500}, {{950, 450}, {1050, 450}, {1000, 550}}}});
    b.set_focus_calibration(5, 100, 150, 600, -20, 2047);
    b.set_metadata({{"Comment", "2"}});
    b.set_acm(4);
    b.set_ir(5, 3);
    b.set_ir_remap({{1, 0.5f}, {2, 0.7f}, {3, -1.0f}});
    b.set_optical_map(8, 2, {{3, 0}, {5, 1}, {6, 1}, {2, 0}});
    b.set_locus_curve({{1.4f, 0.0f, 1.0f, -1.0f, 2000.0f, 8000.0f, 1.5f}});
    const cmc_data *d = b.data();
    // Gives the reads below a use. Its exact value means nothing, and the test only asks that it
    // is not zero.
    uint64_t sum = 0;

    for (uint16_t i = 0; i < d->metadata->num_entries; ++i)
        sum +=
            std::strlen(d->metadata->entries[i].name) + std::strlen(d->metadata->entries[i].value);
    for (uint32_t i = 0; i < d->gain_stages->num_stages; ++i) {
        const cmc_gain_stage &s = d->gain_stages->stages[i];
        if (s.conversion == cmc_gain_stepped) {
            // A stepped stage is indexed by its code, so the table must be longer than the highest
            // code. Three steps allow codes 0 to 2.
            ASSERT_GT(s.num_steps, s.code_max);
            for (uint16_t k = 0; k < s.num_steps; ++k) sum += static_cast<uint64_t>(s.steps[k]);
        }
    }
    for (uint16_t i = 0; i < d->flash->num_flashes; ++i) sum += d->flash->chromaticity[i].r;
    // The length of flash_white_map is kept in another record, flash_white_point, so the two must
    // change together.
    for (uint16_t i = 0; i < d->flash_white_point->num_map_points; ++i)
        sum += d->flash_white_map[i].b;
    for (uint16_t g = 0; g < d->flash_gamuts->num_gamuts; ++g)
        for (uint16_t i = 0; i < d->flash_gamuts->gamuts[g].num_points; ++i)
            sum += d->flash_gamuts->gamuts[g].points[i].r;

    const uint16_t n = d->light_sources->num_light_sources;
    expect_light_sources_consistent(d, n);
    ASSERT_EQ(d->acm->num_light_sources, n);
    ASSERT_EQ(d->ir->num_light_sources, n);
    // Shading tables and IR planes are flat arrays without a length of their own; it follows from
    // the grid size in the parent record.
    const size_t cells = static_cast<size_t>(d->lsc->width) * d->lsc->height;
    const size_t ir_cells = static_cast<size_t>(d->ir->grid_width) * d->ir->grid_height;
    for (uint16_t i = 0; i < n; ++i) {
        const uint32_t id = d->light_sources->colours[i].light_id;
        sum += d->light_sources->list[i].x;
        EXPECT_EQ(d->acm->lights[i].light_id, id);
        // Entry 8 is the last of a sector's nine matrix values, so reading it for each sector
        // reaches the end of the array.
        for (uint32_t s = 0; s < d->acm->num_sectors; ++s)
            sum += static_cast<uint64_t>(d->acm->lights[i].sectors_q16[s][8]);
        for (int site = 0; site < 16; ++site) {
            // Sites without a colour have a null table. For the others, the first and last cell
            // are enough to expose a table shorter than the grid.
            const uint16_t *t = d->lsc->light_sources[i].tables[site];
            if (t) sum += t[0] + t[cells - 1];
        }
        for (uint16_t v = 0; v < d->canonical_gamuts->gamuts[i].num_vertices; ++v)
            sum += d->canonical_gamuts->gamuts[i].r_g[v] + d->canonical_gamuts->gamuts[i].b_g[v];
        EXPECT_EQ(d->ir->light_sources[i].light.light_id, id);
        // The three planes lie one after another. The 5 by 3 grid has 15 cells, so they hold 45
        // values and the last index is 44.
        const uint16_t *planes = d->ir->light_sources[i].planes;
        EXPECT_EQ(planes[0], 1024);
        EXPECT_EQ(planes[3 * ir_cells - 1], 1026);  // last value of the third plane
        // Scaled before the cast, since a fraction such as 0.3 would otherwise truncate to 0.
        sum += static_cast<uint64_t>(d->ir->ir_values[i].ir_value * 10.0f);
    }
    for (uint32_t i = 0; i < d->ir_remap->num_entries; ++i)
        sum += static_cast<uint64_t>(d->ir_remap->entries[i].light_id);
    for (uint32_t i = 0; i < d->black_level->num_entries; ++i)
        sum += static_cast<uint64_t>(d->black_level->entries[i].level[15]);

    ASSERT_EQ(d->optical->kind, 200);
    // The runs must cover the map exactly. Here 3 + 5 + 6 + 2 gives 16, the size of the 8 by 2
    // map.
    uint32_t covered = 0;
    for (uint32_t i = 0; i < d->optical->num_runs; ++i) covered += d->optical->runs[i].length;
    EXPECT_EQ(covered, static_cast<uint32_t>(d->optical->map_width) * d->optical->map_height);
    ASSERT_NE(d->locus_curve, nullptr);
    // Index 6 is the last of the seven coefficients passed to set_locus_curve.
    EXPECT_FLOAT_EQ(d->locus_curve->c[6], 1.5f);
    EXPECT_GT(sum, 0u);

    EXPECT_EQ(d, wired) << "setters rewire the one cmc_data in place";
    zo_test::bytes file =
        zo_test::kvob_container({zo_test::awb_record({}), zo_test::af_record(100, 48)});
    const binary_data tuning = zo_test::as_blob(file);
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    // Uses the pointer from before the setters, so the instance reads the rewired records through
    // the address a caller would have kept.
    zo_kvo_handle *handle = zo_kvo_init(&tuning, nullptr, nullptr, 32, 24, 1, wired, mkn);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(zo_kvo_set_tuning(handle, &tuning), result_ok);
    binary_data state{};
    EXPECT_EQ(zo_kvo_get_kvod_data(handle, &state), result_ok);
    // The instance is gone before its records are read, so they have to live in the makernote,
    // which is released last.
    zo_kvo_deinit(handle);
    // The metadata the instance reports is the rewired list, not the first.
    zo_test::makernote_reader records(mkn);
    // Record 173 must be missing and record 192 must hold "2", the value given to set_metadata
    // above.
    EXPECT_EQ(records.find(mkn_data_char, 173), nullptr);
    const std::vector<char> comment = records.values<char>(mkn_data_char, 192);
    EXPECT_EQ(std::string(comment.begin(), comment.end()), "2");
    zo_mkn_uninit(mkn);
}

TEST(CmcBuilder, AdvancedMatricesStartFromIdentity) {
    cmc_builder b;
    b.set_acm(3);
    const cmc_acm *acm = b.data()->acm;
    ASSERT_NE(acm, nullptr);
    ASSERT_EQ(acm->num_sectors, 3u);
    for (uint32_t i = 0; i < acm->num_light_sources; ++i) {
        const cmc_acm_light &l = acm->lights[i];
        for (int k = 0; k < 9; ++k) {
            // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix stored row by row, and 65536 is
            // 1.0 with 16 fraction bits.
            EXPECT_EQ(l.base_q16[k], k % 4 == 0 ? 65536 : 0);
            EXPECT_EQ(l.sectors_q16[0][k], l.base_q16[k]);
        }
        // Index 4 is the middle of the diagonal. Sector 2 adds 2/16 there, which is 8192, so the
        // value is 73728 or 1.125. Sector 0 adds nothing and equals the base matrix.
        EXPECT_EQ(l.sectors_q16[2][4], 65536 + 8192);  // 1 + 2 / 16
    }
}

TEST(CmcBuilder, IrRecordMakesAnRgbIrModule) {
    cmc_builder b;
    b.set_ir(4, 2);
    const cmc_data *d = b.data();
    ASSERT_NE(d->ir, nullptr);
    // set_ir also has to change the sensor's colour order, because the default code 0 describes a
    // Bayer module.
    EXPECT_EQ(is_ir_sensor(d->sensor->color_order), 1);
    EXPECT_EQ(d->ir->grid_width, 4);
    EXPECT_EQ(d->ir->grid_height, 2);
    EXPECT_FLOAT_EQ(d->ir->ir_values[2].ir_value, 0.3f);
    EXPECT_EQ(d->ir_remap, nullptr);
}

TEST(CmcBuilder, ShadingTablesRiseFromUnityAtTheCentre) {
    cmc_builder b;
    // With 10 fraction bits a gain of 1.0 is stored as 1024, and the requested corner gain of 3.0
    // as 3072.
    b.set_shading(9, 7, 10, 3.0);
    const cmc_lsc *lsc = b.data()->lsc;
    EXPECT_EQ(lsc->width, 9);
    EXPECT_EQ(lsc->height, 7);
    for (uint16_t i = 0; i < lsc->num_light_sources; ++i) {
        const cmc_lsc_light_source &e = lsc->light_sources[i];
        EXPECT_EQ(e.fraction_bits, 10);
        for (int site = 0; site < 16; ++site) {
            // A negative colour id marks a site without a table, which must then be null rather
            // than an unused allocation.
            if (lsc->site_color_id[site] < 0) {
                EXPECT_EQ(e.tables[site], nullptr);
                continue;
            }
            ASSERT_NE(e.tables[site], nullptr);
            // In the 9 by 7 grid the centre is row 3, column 4, which is index 31. The last cell
            // is index 62.
            EXPECT_EQ(e.tables[site][3 * 9 + 4], 1024);  // centre
            EXPECT_EQ(e.tables[site][0], 3072);          // corner
            EXPECT_EQ(e.tables[site][7 * 9 - 1], 3072);  // last cell
        }
    }
}

}  // namespace
