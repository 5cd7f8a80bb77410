/*
 * Blends the lens shading tables of several light sources into one output table for each site of
 * the Bayer quad, and converts a sensor crop into a window of table cells. The blend tests build a
 * record of tables, give each a weight in 1/256 and pass in results that already hold the output
 * pointers and the wanted fraction bits. The call then fills the cells, the size and the updated
 * flag. Window and luma shading are optional inputs, left null where a test does not need them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "adaptation/sa_module.h"
#include "adaptation/sa_state.h"
#include "tests/support/adaptor_builder.h"

namespace {

// A 4 x 3 table whose cells count up from start by step.
std::vector<uint16_t> ramp(uint16_t start, uint16_t step) {
    std::vector<uint16_t> t(12);
    // Cells run row by row, so column c of row r is index 4r + c: ramp(5000, 50) holds 5250 at
    // column 1, row 1.
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint16_t(start + step * i);
    return t;
}

// Results with a table at every site of the Bayer quad, room for 4 x 3.
struct results_fixture {
    // These vectors own the memory that r.tables points into. A copied fixture would still point
    // at the original's cells, so pass it by reference.
    std::vector<uint16_t> tables[4];
    sa_results r{};
    explicit results_fixture(uint32_t fraction_bits) {
        // Positions in r.tables, where the quad takes 0, 1, 4 and 5. The fixture's own index runs
        // from 0 to 3, so at(3, ...) reads the table at position 5.
        const int sites[4] = {0, 1, 4, 5};
        for (int i = 0; i < 4; ++i) {
            // A marker for cells the call has not written; assign comes before data() because
            // resizing can move the storage.
            tables[i].assign(12, 0xdead);
            r.tables[sites[i]] = tables[i].data();
        }
        // An input to the blend: tables with another number of fraction bits are shifted to this
        // one.
        r.fraction_bits = fraction_bits;
    }
    uint16_t at(int site_index, size_t cell) const { return tables[site_index][cell]; }
};

TEST(WeightedLscTable, BlendsTheLightSourcesTablesByWeight) {
    zo_test::lsc_record_builder lsc(4, 3,
                                    {{1, 0.9f, 0.4f, 12, ramp(4096, 100)},
                                     {2, 0.5f, 0.7f, 12, ramp(8192, 10)},
                                     {3, 0.6f, 0.6f, 10, ramp(1024, 1)}});
    results_fixture out(12);
    // The weights add up to 256, which stands for 1.
    const uint16_t weights[3] = {128, 64, 64};
    sa_calculate_weighted_lsc_table(weights, lsc.get(), nullptr, nullptr, nullptr, &out.r);
    EXPECT_EQ(out.r.updated, 1);
    EXPECT_EQ(out.r.width, 4);
    EXPECT_EQ(out.r.height, 3);
    // Each product is cut to a whole number before the sum, and the third before its shift as
    // well. Cell 0 gives 2048 + 2048 + (256 << 2) = 5120. In cell 1 the third term stays 1024,
    // where shifting first would give 1025.
    for (size_t cell = 0; cell < 12; ++cell) {
        // The third light source has two fraction bits fewer: shifted up.
        const uint32_t expected = ((4096u + 100 * cell) * 128 >> 8) +
                                  ((8192u + 10 * cell) * 64 >> 8) +
                                  (((1024u + cell) * 64 >> 8) << 2);
        EXPECT_EQ(out.at(3, cell), expected) << cell;
    }
}

TEST(WeightedLscTable, SaturatesInsteadOfWrapping) {
    zo_test::lsc_record_builder lsc(4, 3,
                                    {{1, 0.9f, 0.4f, 15, std::vector<uint16_t>(12, 60000)},
                                     {2, 0.5f, 0.7f, 15, std::vector<uint16_t>(12, 60000)}});
    results_fixture out(15);
    // Both weights are full, so the sum is 120000; kept in 16 bits without a limit it would wrap
    // to 54464.
    const uint16_t weights[2] = {256, 256};
    sa_calculate_weighted_lsc_table(weights, lsc.get(), nullptr, nullptr, nullptr, &out.r);
    EXPECT_EQ(out.at(0, 7), 65535);
}

// Results a caller made with many more fraction bits than any table: the
// shift that brings an entry up saturates every non-zero cell and keeps the
// zero ones, whatever its size.
TEST(WeightedLscTable, SaturatesAShiftOfAnySize) {
    std::vector<uint16_t> table(12, 16);
    table[5] = 0;
    zo_test::lsc_record_builder lsc(4, 3, {{1, 0.9f, 0.4f, 0, table}});
    const uint16_t weights[1] = {256};
    // 16 << 16 is already far above 65535. From 64 on, a plain C++ shift of a 64-bit value is
    // undefined, so the size has to be checked before shifting.
    for (uint32_t bits : {16u, 17u, 63u, 64u, 72u, 200u, 4000000000u}) {
        results_fixture out(bits);
        for (auto &t : out.tables) std::fill(t.begin(), t.end(), uint16_t{0});
        sa_calculate_weighted_lsc_table(weights, lsc.get(), nullptr, nullptr, nullptr, &out.r);
        for (size_t cell = 0; cell < 12; ++cell)
            EXPECT_EQ(out.at(0, cell), cell == 5 ? 0 : 65535) << bits << " bits, cell " << cell;
    }
}

TEST(WeightedLscTable, CutsTheCropWindowAndShadesNeverBelowUnity) {
    zo_test::lsc_record_builder lsc(4, 3, {{1, 0.9f, 0.4f, 12, ramp(5000, 50)}});
    results_fixture out(12);
    const uint16_t weights[1] = {256};
    const sa_crop_window crop{1, 1, 2, 2};
    // Luma planes 0.5 and 1.0, blended half and half: 0.75 everywhere.
    std::vector<float> planes(24, 0.5f);
    // The planes lie one after the other, 12 cells each: the second starts at cell 12.
    std::fill(planes.begin() + 12, planes.end(), 1.0f);
    const sa_luma_grids grids{2, 4, 3, planes.data()};
    const sa_luma_shading luma{50.0f, 0, 1, 0.5f, 0.5f};
    sa_calculate_weighted_lsc_table(weights, lsc.get(), &crop, &grids, &luma, &out.r);
    EXPECT_EQ(out.r.width, 2);
    EXPECT_EQ(out.r.height, 2);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 2; ++c) {
            // The source cell is offset by the window's corner, while the output is packed at the
            // window's own width of 2. Cell (1, 1) of the table becomes output cell 0.
            const float table = float(5000 + 50 * ((1 + r) * 4 + 1 + c));
            const float shaded = table * 0.75f;
            // 4096 is 1.0 with 12 fraction bits. The first cell, 5250 x 0.75 = 3937.5, is raised
            // to it; the last, 5500 x 0.75 = 4125, stays.
            const uint16_t expected = shaded > 4096.0f ? uint16_t(shaded) : 4096;
            EXPECT_EQ(out.at(0, r * 2 + c), expected) << r << " " << c;
        }
    EXPECT_EQ(out.at(0, 4), 0xdead) << "cells past the window are left";

    // A window that does not lie inside the tables changes nothing.
    results_fixture untouched(12);
    // Column 3 plus width 2 ends at 5, one past the table's 4 columns.
    const sa_crop_window outside{3, 0, 2, 3};
    sa_calculate_weighted_lsc_table(weights, lsc.get(), &outside, nullptr, nullptr, &untouched.r);
    EXPECT_EQ(untouched.r.updated, 0);
}

TEST(CropWindow, ScalesTheSensorCropToTableCellsAndKeepsItInside) {
    zo_test::cmc_builder cmc;  // 4208 x 3120 sensor
    zo_test::lsc_record_builder lsc(17, 13, {});
    zo::sa_config config{};
    config.lsc = lsc.get();
    config.sensor = &cmc.sensor();
    struct crop_case {
        const char *name;
        frame_params params;
        sa_crop_window expected;
    };
    // Positions go to the nearest cell, 4.25 to 4 and 3.25 to 3, but the expected sizes go up: 8.5
    // to 9, 6.5 to 7 and even 8.08 to 9.
    const std::vector<crop_case> cases = {
        {"full sensor", {0, 0, 4208, 3120, {}}, {0, 0, 17, 13}},
        {"centre half", {1052, 780, 2104, 1560, {}}, {4, 3, 9, 7}},
        // 3000 x 17 / 4208 = 12.12 rounds to 12; 2000 cells wide would end
        // at 21: moved left to end at 17.
        {"at the right edge", {3000, 0, 2000, 3120, {}}, {8, 0, 9, 13}},
        {"halves away from zero", {0, 120, 4208, 1560, {}}, {0, 1, 17, 7}},
    };
    for (const crop_case &c : cases) {
        const sa_crop_window w = zo::sa_crop_window_of(config, &c.params);
        EXPECT_EQ(w.x, c.expected.x) << c.name;
        EXPECT_EQ(w.y, c.expected.y) << c.name;
        EXPECT_EQ(w.width, c.expected.width) << c.name;
        EXPECT_EQ(w.height, c.expected.height) << c.name;
    }
    // Without frame parameters the window is the whole table.
    const sa_crop_window none = zo::sa_crop_window_of(config, nullptr);
    EXPECT_EQ(none.width, 17);
    EXPECT_EQ(none.height, 13);
}

}  // namespace
