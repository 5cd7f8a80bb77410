// The colour-matrix records of a tuning bind, and the IR remap of the light
// sources.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::toolbox;

// Reads one maker-note entry as floats. An entry with nothing to read comes back as an empty
// vector, which the test of dropped sources relies on.
std::vector<float> floats(makernote *mkn, uint16_t id) {
    return zo_test::makernote_reader(mkn).values<float>(mkn_data_float, id);
}

TEST(ToolboxRecords, LightSourceMatricesAreTheCharacterizationsInFloat) {
    toolbox t;
    ASSERT_NE(t.create(80, 60, 1), nullptr);
    const std::vector<float> m = floats(t.mkn(), 122);
    // Three light sources with nine coefficients each, stored one light source after another.
    ASSERT_EQ(m.size(), 3u * 9);
    const cmc_light_sources &lights = *t.cmc().data()->light_sources;
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t k = 0; k < 9; ++k)
            EXPECT_EQ(m[i * 9 + k], float(lights.colours[i].ccm_q16[0][k]) / 65536.0f);
}

TEST(ToolboxRecords, AdvancedMatricesOfTheCharacterizationFollowEachBase) {
    toolbox t;
    t.cmc().set_acm(4);
    ASSERT_NE(t.create(80, 60, 1), nullptr);
    const std::vector<float> m = floats(t.mkn(), 167);
    // Each light source takes its base matrix and four sector matrices, 5 * 9 = 45 floats, so
    // light source i starts at 45 * i.
    ASSERT_EQ(m.size(), 3u * 5 * 9);
    const cmc_acm &acm = *t.cmc().data()->acm;
    for (uint32_t i = 0; i < 3; ++i) {
        const float *light = &m[i * 5 * 9];
        EXPECT_EQ(light[0], float(acm.lights[i].base_q16[0]) / 65536.0f);
        // Sector s follows the base at 9 + 9 * s, and its middle coefficient stands for the whole
        // matrix: for sector 3 that is float 40 of the light source's 45.
        for (uint32_t s = 0; s < 4; ++s)
            EXPECT_EQ(light[9 + s * 9 + 4], float(acm.lights[i].sectors_q16[s][4]) / 65536.0f);
    }
}

TEST(ToolboxRecords, AdvancedMatricesOfTheTuningAreCutToWhatTheirReadersUse) {
    const struct {
        uint16_t lights, sectors;
        uint32_t kept_lights, kept_sectors;
    } cases[] = {{2, 3, 2, 3}, {2, 40, 2, 36}, {17, 1, 15, 1}};
    // At most 15 light sources and 36 sectors are kept: the second case loses 4 of its 40 sectors,
    // the third 2 of its 17 light sources, and the first stays whole.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sectors);
        toolbox t;
        ASSERT_NE(t.create(80, 60, 1, {zo_test::acm_record(102, c.lights, c.sectors)}), nullptr);
        const std::vector<float> m = floats(t.mkn(), 168);
        // The stride follows the sectors kept, not those in the record. With 40 cut to 36 it is 37
        // * 9 = 333, so the second light source's base starts at float 333.
        const uint32_t per_light = (c.kept_sectors + 1) * 9;
        ASSERT_EQ(m.size(), c.kept_lights * per_light);
        for (uint32_t l = 0; l < c.kept_lights; ++l) {
            for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(m[l * per_light + k], float(l * 10 + k));
            // The values count up from the first sector, so this also shows that the cut drops
            // sectors from the end.
            for (uint32_t s = 0; s < c.kept_sectors; ++s)
                EXPECT_EQ(m[l * per_light + 9 + s * 9 + 2], float(s + 2));
        }
    }
}

TEST(ToolboxRecords, ATuningWithoutTheirSourcesLeavesNoneOfThem) {
    toolbox t;
    t.cmc().set_acm(2);
    ASSERT_NE(t.create(80, 60, 1, {zo_test::acm_record(102, 2, 3)}), nullptr);
    for (uint16_t id : {122, 167, 168}) EXPECT_FALSE(floats(t.mkn(), id).empty()) << id;
    // A tuning with no records takes away entry 168, which comes from the tuning, while entry 122
    // stays because the characterization is still bound.
    ASSERT_EQ(t.retune({}), result_ok);
    EXPECT_TRUE(floats(t.mkn(), 168).empty());
    EXPECT_FALSE(floats(t.mkn(), 122).empty());
    // Binding no tuning at all succeeds and has to clear all three entries, or readers would go on
    // using matrices of the previous bind.
    ASSERT_EQ(atbx_update_tuning(t.get(), nullptr), result_ok);
    for (uint16_t id : {122, 167, 168}) EXPECT_TRUE(floats(t.mkn(), id).empty()) << id;
}

TEST(IrRemap, WritesEachLightSourcesValueOrStopsWhereItCannot) {
    // The outputs follow the order of the ids, not of these entries. An id that is not found
    // writes -1 and stops the run; a negative value is written as it is and stops it too. Outputs
    // after the stop keep their fill of 9.
    const std::vector<cmc_ir_remap_entry> entries = {{5, 0.5f}, {7, 0.25f}, {9, -1.5f}};
    const struct {
        const char *name;
        std::vector<int32_t> ids;
        result_code result;
        std::vector<float> out;  // expected prefix of out[]
    } cases[] = {
        {"every id found", {7, 5}, result_ok, {0.25f, 0.5f}},
        {"no ids", {}, result_ok, {9.0f}},
        {"an id missing", {5, 6, 7}, result_unsupported, {0.5f, -1.0f, 9.0f}},
        {"a negative value", {7, 9, 5}, result_unsupported, {0.25f, -1.5f, 9.0f}},
    };
    const cmc_ir_remap remap{uint32_t(entries.size()), entries.data()};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out(4, 9.0f);
        // An empty vector may give a null pointer, and null ids are refused as a bad argument, so
        // the case without ids passes a valid address with a count of 0.
        const int32_t none = 0;
        const int32_t *ids = c.ids.empty() ? &none : c.ids.data();
        EXPECT_EQ(atbx_remap_ir_light_sources(&remap, ids, uint32_t(c.ids.size()), out.data()),
                  c.result);
        for (size_t k = 0; k < c.out.size(); ++k) EXPECT_EQ(out[k], c.out[k]) << k;
    }
    std::vector<float> out(2, 9.0f);
    const int32_t id = 5;
    // The count decides, not the pointer: with 0 entries, id 5 is not found although the array
    // holds it.
    const cmc_ir_remap empty{0, entries.data()};
    EXPECT_EQ(atbx_remap_ir_light_sources(&empty, &id, 1, out.data()), result_unsupported);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(atbx_remap_ir_light_sources(nullptr, &id, 1, out.data()), result_bad_argument);
    EXPECT_EQ(atbx_remap_ir_light_sources(&remap, nullptr, 1, out.data()), result_bad_argument);
    EXPECT_EQ(atbx_remap_ir_light_sources(&remap, &id, 1, nullptr), result_bad_argument);
}

TEST(IrRemap, ReadsNoMoreThanThirtyEntries) {
    std::vector<cmc_ir_remap_entry> entries(31);
    // Entry i holds id i + 1 and value i. Id 30 is therefore the thirtieth entry and gives 29,
    // while id 31 lies just past the limit and counts as not found, although the remap's own count
    // includes it.
    for (int32_t i = 0; i < 31; ++i) entries[i] = {i + 1, float(i)};
    const cmc_ir_remap remap{31, entries.data()};
    float out[2] = {};
    const int32_t ids[2] = {30, 31};
    EXPECT_EQ(atbx_remap_ir_light_sources(&remap, ids, 2, out), result_unsupported);
    EXPECT_EQ(out[0], 29.0f);
    EXPECT_EQ(out[1], -1.0f);
}

}  // namespace
