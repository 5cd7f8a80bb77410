#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "af/af_depth_saturation.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;
using zo_test::fast_variants;

// RGBS grids of many sizes under depth grids of many sizes, every sub-grid
// position, constant and random saturations, and grids so wide or tall that
// the fast form's 16-bit column sums or its arrays could not hold them: the
// sums by rows give each depth cell the plain block mean, or decline and
// write nothing, and the fast form then gives the plain means itself.
TEST(AfDepthSaturationFast, SameMeansAsThePlainSums) {
    std::mt19937 rng(192);
    int taken = 0;
    int declined = 0;
    for (int trial = 0; trial < 460; ++trial) {
        std::uniform_int_distribution<uint32_t> rgbs_size(1, 100), depth_size(1, 16);
        uint32_t w = rgbs_size(rng), h = rgbs_size(rng) % 80 + 1;
        // Past 400 trials: a sub-grid reading more than 512 columns or a cell
        // more than 257 rows (255 in 16 bits overflows past that).
        if (trial >= 400) (trial % 2 ? w : h) = 2000 + rgbs_size(rng) * 40;
        const uint32_t dw = depth_size(rng), dh = depth_size(rng) % 12 + 1;
        std::vector<rgbs_cell> cells(size_t{w} * h);
        const bool constant = trial % 4 == 0;
        for (auto &c : cells) c = {0, 0, 0, 0, uint8_t(constant ? 255 : rng())};
        const rgbs_grid rgbs{cells.data(), uint16_t(w), uint16_t(h), 0, 0};
        const double sx = double(w) / dw, sy = double(h) / dh;
        const uint32_t columns = std::uniform_int_distribution<uint32_t>(1, dw)(rng);
        const uint32_t rows = std::uniform_int_distribution<uint32_t>(1, dh)(rng);
        const uint32_t column0 = std::uniform_int_distribution<uint32_t>(0, dw - columns)(rng);
        const uint32_t row0 = std::uniform_int_distribution<uint32_t>(0, dh - rows)(rng);
        std::vector<int32_t> plain(size_t{rows} * columns, -1);
        zo::depth_mean_saturation_plain(rgbs, row0, rows, column0, columns, sx, sy, plain.data());
        for (uint32_t rr = row0; rr < row0 + rows; ++rr)
            for (uint32_t cc = column0; cc < column0 + columns; ++cc)
                ASSERT_EQ(plain[size_t{rr - row0} * columns + (cc - column0)],
                          zo::depth_cell_mean_saturation(rgbs, rr, cc, sx, sy));
        for (variant v : fast_variants()) {
            zo::kernel::force(v);
            std::vector<int32_t> by_rows(plain.size(), -1), fast(plain.size(), -1);
            const bool done = zo::depth_mean_saturation_by_rows(rgbs, row0, rows, column0, columns,
                                                                sx, sy, by_rows.data());
            zo::depth_mean_saturation.fast()(rgbs, row0, rows, column0, columns, sx, sy,
                                             fast.data());
            zo::kernel::reset();
            const auto where = [&] {
                return std::to_string(w) + "x" + std::to_string(h) + " under " +
                       std::to_string(dw) + "x" + std::to_string(dh) + " " + zo::kernel::name(v);
            };
            EXPECT_EQ(fast, plain) << where();
            if (done) {
                ++taken;
                EXPECT_EQ(by_rows, plain) << where();
            } else {
                ++declined;
                EXPECT_EQ(by_rows, std::vector<int32_t>(plain.size(), -1)) << where();
            }
        }
    }
    EXPECT_GT(taken, 400);
    EXPECT_GT(declined, 10);
}

}  // namespace
