// The helpers of light-source estimation: the tables through the crop, the
// weight normalisation, a light source's CCT and the window geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/atbx_lse_state.h"
#include "tests/support/lse_builder.h"

namespace {

// A 10 x 8 table whose value at (x, y) is 100 + x + 10 y.
std::vector<uint16_t> numbered_table() {
    // Rows of ten values follow one another. The values run from 100 to 179 without repeating, so
    // a read at a wrong column or row shows up as a wrong number.
    std::vector<uint16_t> t(80);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) t[size_t(y) * 10 + x] = uint16_t(100 + x + 10 * y);
    return t;
}

TEST(LseRescale, CopiesTheCropAndResizesItToTheGrid) {
    const std::vector<uint16_t> table = numbered_table();
    // All four source tables share one buffer, while the targets are four separate stretches of 80
    // values, enough for the largest grid asked for here, 10 x 8.
    const uint16_t *const source[4] = {table.data(), table.data(), table.data(), table.data()};
    std::vector<uint16_t> out(4 * 80), scratch(80);
    uint16_t *const target[4] = {&out[0], &out[80], &out[160], &out[240]};
    // The crop is left, top, width and height. Its 4 x 3 cells equal the target grid, so resizing
    // must give the values back unchanged: target cell (0, 0) is source cell (2, 1), 112, and
    // target cell (3, 2) is source cell (5, 3), 135.
    const uint16_t crop[4] = {2, 1, 4, 3};
    ASSERT_EQ(lsc_rescale(source, target, 10, 8, 4, 3, crop, scratch.data()), result_ok);
    for (int t = 0; t < 4; ++t)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(target[t][y * 4 + x], 100 + (x + 2) + 10 * (y + 1));
    // The whole table, also without a crop, is resized as it is.
    const uint16_t whole[4] = {0, 0, 10, 8};
    // A null crop stands for the whole table. With a target grid of the table's own size, both
    // forms must reproduce it value for value.
    for (const uint16_t *c : {whole, static_cast<const uint16_t *>(nullptr)}) {
        ASSERT_EQ(lsc_rescale(source, target, 10, 8, 10, 8, c, scratch.data()), result_ok);
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 80), table);
    }
}

TEST(LseRescale, RefusesCropsOutsideTheTablesAndMissingTables) {
    const std::vector<uint16_t> table = numbered_table();
    const uint16_t *const source[4] = {table.data(), table.data(), table.data(), table.data()};
    // The fill of 7 lies outside the tables' range of 100 to 179, so a table value written before
    // the refusal would show.
    std::vector<uint16_t> out(4 * 80, 7), scratch(80);
    uint16_t *const target[4] = {&out[0], &out[80], &out[160], &out[240]};
    // The first two crops overrun by one cell: 7 + 4 is 11 of 10 columns, and 6 + 3 is 9 of 8
    // rows. In the last one, 65535 + 65535 is 131070, more than 16 bits hold, so the bounds check
    // has to add in a wider type.
    const struct {
        const char *name;
        uint16_t crop[4];
    } cases[] = {
        {"past the right edge", {7, 0, 4, 3}},
        {"past the bottom", {0, 6, 4, 3}},
        {"no width", {0, 0, 0, 3}},
        {"no height", {0, 0, 4, 0}},
        {"sizes that would wrap", {65535, 65535, 65535, 65535}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lsc_rescale(source, target, 10, 8, 4, 3, c.crop, scratch.data()),
                  result_bad_argument);
        EXPECT_EQ(out[0], 7) << "nothing written";
    }
    // One null table among the four is enough for a refusal, even with no crop to check.
    const uint16_t *const missing[4] = {table.data(), nullptr, table.data(), table.data()};
    EXPECT_EQ(lsc_rescale(missing, target, 10, 8, 4, 3, nullptr, scratch.data()),
              result_bad_argument);
    // The resampler's own limit: a table below 2 cells a side.
    EXPECT_EQ(lsc_rescale(source, target, 1, 8, 4, 3, nullptr, scratch.data()),
              result_bad_argument);
}

TEST(LseWeights, NormaliseToTheTargetAndLeaveAZeroSum) {
    uint16_t w[] = {100, 50, 50};
    // The last argument is the present sum of the weights, which the caller supplies: 100 + 50 +
    // 50 = 200. Each weight is scaled by 256 / 200, so 100 becomes 128 and 50 becomes 64.
    atbx_normalize_lsc_weights(w, 3, 256, 200);
    EXPECT_EQ(w[0], 128);
    EXPECT_EQ(w[1], 64);
    EXPECT_EQ(w[2], 64);
    uint16_t zero[] = {0, 0, 0};
    // A sum of 0 cannot be divided by, so the weights have to stay as they are.
    atbx_normalize_lsc_weights(zero, 3, 256, 0);
    EXPECT_EQ(zero[0], 0);
    uint16_t none[] = {0, 0};
    // The final normalisation takes no sum from its caller. Weights that are all zero and a count
    // of zero both come back as bad data, so a caller can tell that there is nothing to scale.
    EXPECT_EQ(lse_final_normalisation(none, 2), result_bad_data);
    EXPECT_EQ(lse_final_normalisation(none, 0), result_bad_data);
    // The target is again 256: with a sum of 40, 30 becomes 30 * 256 / 40 = 192 and 10 becomes 64.
    uint16_t some[] = {30, 10};
    EXPECT_EQ(lse_final_normalisation(some, 2), result_ok);
    EXPECT_EQ(some[0], 192);
    EXPECT_EQ(some[1], 64);
}

TEST(LseCct, McCamyWithoutALocusAndNothingBeyondTheRecord) {
    // The record holds two light sources, so index 2 is the first one past its end. That and a
    // null record give 0 rather than a temperature. The 10 K of tolerance leaves room for McCamy's
    // formula, which is an approximation.
    zo_test::lse_record record({1, 2});
    const uint32_t d65 = get_cmc_grid_cct(&record.lsc, 0, nullptr);
    EXPECT_NEAR(double(d65), 6504.0, 10.0);
    EXPECT_EQ(get_cmc_grid_cct(&record.lsc, 2, nullptr), 0u);
    EXPECT_EQ(get_cmc_grid_cct(nullptr, 0, nullptr), 0u);
}

// The grid's size in cells and the rows and columns of windows expected on it. 7 is 2 * 4 - 1 and
// 11 is 2 * 6 - 1, the counts for windows one zone in size that start every half zone.
struct geometry_case {
    uint16_t width, height;
    uint32_t rows, cols;
};

TEST(LseGeometry, WindowsOfTheDesignGrids) {
    const geometry_case cases[] = {{80, 60, 7, 11}, {64, 48, 7, 11}, {48, 64, 11, 7}};
    for (const geometry_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // The longer side is cut into 6 zones and the shorter into 4. A square grid counts as
        // upright, with 6 rows and 4 columns.
        const bool wide = c.height < c.width;
        const uint32_t zr = wide ? 4 : 6, zc = wide ? 6 : 4;
        uint16_t x0[lse_window_limit], y0[lse_window_limit];
        uint32_t rows = 0, cols = 0;
        const uint32_t n =
            lse_window_origins(c.width, c.height, uint16_t(c.width / zc), uint16_t(c.height / zr),
                               zr, zc, x0, y0, &rows, &cols);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(cols, c.cols);
        EXPECT_EQ(n, c.rows * c.cols);
    }
}

// Every grid the toolbox can take: at most 96 windows, each inside the grid
// and with its zone-table corners inside the table, and none for zones of 0.
TEST(LseGeometry, EveryGridSizeStaysWithinTheBlocksAndTheZoneTable) {
    uint16_t x0[lse_window_limit], y0[lse_window_limit];
    for (uint16_t h = 1; h <= 200; ++h)
        for (uint16_t w = 1; w <= 200; ++w) {
            const bool wide = h < w;
            const uint32_t zr = wide ? 4 : 6, zc = wide ? 6 : 4;
            // The division rounds down, so a side shorter than its zone count gives zones of 0: a
            // height of 3 over 4 rows, for instance. No window may come back then, which also
            // keeps the divisions by zh and zw below from being reached.
            const uint16_t zh = uint16_t(h / zr), zw = uint16_t(w / zc);
            uint32_t rows = 0, cols = 0;
            const uint32_t n = lse_window_origins(w, h, zw, zh, zr, zc, x0, y0, &rows, &cols);
            ASSERT_LE(n, lse_window_limit);
            ASSERT_EQ(n, rows * cols);
            if (zh == 0 || zw == 0) {
                ASSERT_EQ(n, 0u) << w << " x " << h;
            }
            for (uint32_t k = 0; k < n; ++k) {
                ASSERT_LE(x0[k] + zw, w);
                ASSERT_LE(y0[k] + zh, h);
                // A start between two zone corners is rounded up to the next one, which must still
                // be a row of the table. This can be stricter than fitting the grid: at 80 x 63 a
                // zone is 15 high and a window starting at 48 would fit, but 48 / 15 rounds up to
                // 4, past the last row, 3.
                ASSERT_LE(std::ceil(float(y0[k]) / zh), float(zr - 1));
                ASSERT_LE(std::ceil(float(x0[k]) / zw), float(zc - 1));
            }
        }
}

}  // namespace
