/*
 * These tests check how the IR parameters are made from a module's IR light sources and a tuning:
 * the weights of the sources, the three planes, and the table of channel items that fades between
 * defaults and tuned values. The first four build a record and a tuning in memory, run
 * ir_calculate_params_for into buffers filled with marker values, and compare what the call left
 * there. The last covers a separate step, which turns a sensor's colour order into one channel
 * slot for each of R, G and B.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "tests/support/adaptor_builder.h"

namespace {

using item = std::array<uint16_t, 6>;

// The IR tuning of tuned light sources with their channel items.
struct ir_tuning_fixture {
    // These vectors own what the tuning points at: each light points into its inner vector here,
    // and tuning.lights into the vector below. A copied fixture would still point into the
    // original, so tests build it in place and keep it alive through the call.
    std::vector<std::vector<item>> items;
    std::vector<zo::ir_tuned_light> lights;
    zo::ir_tuning tuning{};

    ir_tuning_fixture(uint16_t channels, std::vector<std::vector<item>> light_items)
        : items(std::move(light_items)) {
        for (size_t i = 0; i < items.size(); ++i)
            lights.push_back({uint32_t(i + 1),
                              {float(i), 0.5f, 0.25f},
                              reinterpret_cast<const uint16_t(*)[6]>(items[i].data())});
        // -1 marks a site without a channel slot; a test that needs slots sets them afterwards.
        for (int8_t &slot : tuning.site_slots) slot = -1;
        tuning.light_count = uint16_t(lights.size());
        tuning.channel_count = channels;
        tuning.ir_level_low = 0.125f;
        tuning.ir_level_high = 0.625f;
        tuning.weighting_exponent = 2.5f;
        tuning.lights = lights.data();
    }
};

// Output buffers start at 7 in the planes and 9 in the entries, so a value the call wrote, even a
// zero, can be told from one it never touched.
struct ir_output {
    std::vector<uint16_t> planes[3];
    pa_ir_params params{};
    std::vector<pa_ir_table_entry> entries;
    ir_output(size_t cells, size_t channels) : entries(channels, {9, 9, 9, 9, 9, 9}) {
        for (auto &p : planes) p.assign(cells, 7);
        params.plane0 = planes[0].data();
        params.plane1 = planes[1].data();
        params.plane2 = planes[2].data();
    }
};

// Two IR light sources; the white point on the first gives it all the weight.
const std::vector<zo_test::ir_source_layout> two_sources = {{0.5f, 0.5f, 0.2f}, {1.0f, 0.5f, 0.4f}};
const std::vector<std::vector<item>> two_lights = {{{10, 20, 30, 40, 50, 60}, {1, 2, 3, 4, 5, 6}},
                                                   {{7, 7, 7, 7, 7, 7}, {8, 8, 8, 8, 8, 8}}};

// The fade is the level's place between 0.125 and 0.625, held at 1 above that: 0.375 gives 0.25 /
// 0.5 = 0.5. The defaults are 1000, 0, 256 and 120 for e2 to e5, and results round to the nearest
// integer. Halfway, e2 is 15 + 500 = 515 and e4 is 25 + 128 = 153.
TEST(IrParameters, FadeFromTheDefaultsToTheTunedItemsWithTheIrLevel) {
    const zo_test::ir_record_builder record(4, 3, two_sources);
    const ir_tuning_fixture fixture(2, two_lights);
    struct fade_case {
        const char *name;
        float level;  // of the frame's IR grid
        float fade;   // share of the tuned items
    };
    for (const fade_case c : {fade_case{"at the low level", 0.125f, 0.0f},
                              {"halfway", 0.375f, 0.5f},
                              {"at the high level", 0.625f, 1.0f},
                              {"beyond it", 0.9f, 1.0f}}) {
        ir_output out(12, 2);
        ir_grid grid{};
        grid.ir_level = c.level;
        float level = 0.0f, weights[30] = {};
        zo::ir_calculate_params_for(record.get(), &fixture.tuning, &grid, &out.params, weights,
                                    out.entries.data(), 0.5f, 0.5f, 0, &level);
        EXPECT_EQ(level, c.level) << c.name;
        EXPECT_EQ(weights[0], 1.0f) << c.name;
        EXPECT_EQ(out.params.width, 4u);
        const float e = c.fade, f = 1.0f - c.fade;
        const pa_ir_table_entry &s0 = out.entries[0];
        EXPECT_EQ(s0.e0, 10u) << "never faded: " << c.name;
        EXPECT_EQ(s0.e1, 20u) << c.name;
        EXPECT_EQ(s0.e2, uint16_t(30 * e + 1000 * f + 0.5f)) << c.name;
        EXPECT_EQ(s0.e3, uint16_t(40 * e + 0.5f)) << c.name;
        EXPECT_EQ(s0.e4, uint16_t(50 * e + 256 * f + 0.5f)) << c.name;
        EXPECT_EQ(s0.e5, uint16_t(60 * e + 120 * f + 0.5f)) << c.name;
        EXPECT_EQ(out.entries[1].e2, uint16_t(3 * e + 1000 * f + 0.5f)) << c.name;
        // The planes fade towards zero, not towards a default: halfway, plane 1 holds 1010 * 0.5 =
        // 505.
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(out.planes[p][5], uint16_t(float(1000 + 10 * p) * e)) << c.name;
    }
}

TEST(IrParameters, ReadLevelZeroWithoutAGridAndTheTunedItemsWithoutALevel) {
    const zo_test::ir_record_builder record(4, 3, two_sources);
    const ir_tuning_fixture fixture(2, two_lights);
    ir_output out(12, 2);
    float level = 0.0f;
    zo::ir_calculate_params_for(record.get(), &fixture.tuning, nullptr, &out.params, nullptr,
                                out.entries.data(), 0.5f, 0.5f, 0, &level);
    EXPECT_EQ(level, 0.0f);
    EXPECT_EQ(out.entries[0].e2, 1000) << "level 0 lies below the low level";
    EXPECT_EQ(out.planes[0][0], 0);

    // A null level pointer turns the fade off, so the tuned 30 comes back whole, where the call
    // above took the missing grid as level 0 and gave the default 1000.
    zo::ir_calculate_params_for(record.get(), &fixture.tuning, nullptr, &out.params, nullptr,
                                out.entries.data(), 0.5f, 0.5f, 0, nullptr);
    EXPECT_EQ(out.entries[0].e2, 30);
    EXPECT_EQ(out.planes[2][11], 1020);
}

TEST(IrParameters, LeaveEverythingZeroForAGridOfMoreThan480Cells) {
    const zo_test::ir_record_builder record(37, 13, two_sources);  // 481 cells
    const ir_tuning_fixture fixture(2, two_lights);
    // The buffers have room for all 481 cells, one over the limit, because the call must clear the
    // whole grid and not just its first 480 cells.
    ir_output out(481, 2);
    zo::ir_calculate_params_for(record.get(), &fixture.tuning, nullptr, &out.params, nullptr,
                                out.entries.data(), 0.5f, 0.5f, 0, nullptr);
    for (const auto &plane : out.planes)
        EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint16_t v) { return v == 0; }));
    EXPECT_EQ(out.entries[0].e0, 0u);
    EXPECT_EQ(out.entries[1].e5, 0);
}

TEST(IrParameters, WeighTheFirstThirtyLightSources) {
    std::vector<zo_test::ir_source_layout> many;
    for (int i = 0; i < 35; ++i) many.push_back({0.2f + 0.02f * float(i), 0.5f, 0.1f});
    const zo_test::ir_record_builder record(2, 2, many);
    const ir_tuning_fixture fixture(1, {{{100, 100, 100, 100, 100, 100}}});
    ir_output out(4, 1);
    // Exactly thirty floats, left unset: the call has to write every one, since they are summed
    // below, and must not write a 31st. The white point is at 0.82, past source 30 at 0.78, so the
    // last weighted source is the nearest and outweighs the first.
    float weights[30];
    // On light source 32: beyond the weighted ones.
    zo::ir_calculate_params_for(record.get(), &fixture.tuning, nullptr, &out.params, weights,
                                out.entries.data(), 0.2f + 0.02f * 31, 0.5f, 0, nullptr);
    EXPECT_NEAR(std::accumulate(weights, weights + 30, 0.0f), 1.0f, 1e-5f);
    EXPECT_GT(weights[29], weights[0]);
}

TEST(IrChannelIndices, TakeTheFirstSiteWithAValidSlotPerColour) {
    // No lights are needed, as only the site slots and the count of three channels matter here.
    ir_tuning_fixture fixture(3, {});
    zo::ir_tuning &tuning = fixture.tuning;
    tuning.site_slots[3] = 2;
    tuning.site_slots[9] = 1;
    tuning.site_slots[2] = 0;
    tuning.site_slots[12] = 1;
    tuning.site_slots[7] = 2;
    // A slot beyond the channel table is no slot.
    tuning.site_slots[1] = 100;
    zo_test::cmc_builder cmc;
    struct order_case {
        uint16_t code;
        std::array<int32_t, 3> rgb;
    };
    for (const order_case c : {order_case{4, {2, 0, 1}}, {256, {0, 2, 0}}, {0, {2, 2, 0}}}) {
        cmc.sensor().color_order = c.code;
        // No expected slot is -1, so a colour the call left unwritten would show.
        int32_t out[3] = {-1, -1, -1};
        pa_cfa_channel_indices(cmc.data(), &tuning, out);
        EXPECT_EQ(std::to_array(out), c.rgb) << c.code;
    }
}

}  // namespace
