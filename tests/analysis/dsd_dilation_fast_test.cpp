// The morphology's fast forms against the cell-by-cell ones: masks of every
// density over grids from smaller than the element to the largest, with the
// values a mask may hold besides 1, and for the dilation elements of any
// bytes.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "analysis/dsd_detectors.h"
#include "tests/support/kernel_variants.h"

namespace {

using zo::kernel::variant;

// Runs one morphology step under a forced kernel variant and compares the bytes it writes with
// those of another variant or with a result worked out by hand. The random tests take the plain
// form as the reference and try every fast variant on the same mask, over several grid shapes and
// densities. The last test needs no reference form, so it would also catch a mistake that both
// forms share.
struct grid_case {
    int32_t rows, cols;
};

// One step's output under the form of variant v; the output starts filled
// with a value neither form writes, so a cell left unwritten shows.
template <typename Step>
std::vector<uint8_t> formed(variant v, size_t cells, Step step) {
    std::vector<uint8_t> out(cells, 7);
    // The forced variant stays in effect beyond this call, so it is set right before the step and
    // reset before returning; otherwise later kernels would run under it too.
    zo::kernel::force(v);
    step(out.data());
    zo::kernel::reset();
    return out;
}

std::vector<uint8_t> eroded(variant v, const std::vector<uint8_t> &mask, int32_t rows,
                            int32_t cols) {
    return formed(v, mask.size(),
                  [&](uint8_t *out) { dsd_erode_mask_5x5(mask.data(), rows, cols, out); });
}

std::vector<uint8_t> dilated(variant v, const std::vector<uint8_t> &mask, int32_t rows,
                             int32_t cols, const std::array<uint8_t, 9> &se) {
    return formed(v, mask.size(), [&](uint8_t *out) {
        dsd_dilate_mask_3x3(mask.data(), rows, cols, se.data(), out);
    });
}

TEST(DsdErosionFast, MatchesThePlainFormOnEveryGrid) {
    const grid_case grids[] = {{1, 1},   {4, 80},  {80, 4},    {5, 5},    {6, 7},
                               {60, 80}, {7, 200}, {120, 160}, {200, 200}};
    // A fixed seed gives the same masks on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (const grid_case &g : grids) {
        // Erosion keeps a cell only if all 25 cells of its window are set, so high densities
        // matter. At 128 of 256 almost no window survives, at 230 about 7 percent do and at 250
        // about 55 percent, which gives outputs with both values well mixed.
        for (const uint32_t set_in_256 : {0u, 128u, 230u, 250u, 256u}) {
            SCOPED_TRACE(std::to_string(g.rows) + "x" + std::to_string(g.cols) + " at " +
                         std::to_string(set_in_256));
            std::vector<uint8_t> mask(size_t(g.rows) * g.cols);
            for (uint8_t &m : mask) m = rng() % 256 < set_in_256 ? uint8_t(1 + rng() % 255) : 0;
            const std::vector<uint8_t> plain = eroded(variant::plain, mask, g.rows, g.cols);
            // This catches cells the plain form left at the fill value of 7, and mask values
            // copied through instead of being reduced to 0 or 1.
            for (uint8_t v : plain) ASSERT_LE(v, 1);
            for (variant v : zo_test::fast_variants())
                EXPECT_EQ(eroded(v, mask, g.rows, g.cols), plain) << zo::kernel::name(v);
        }
    }
}

TEST(DsdDilationFast, MatchesThePlainFormOnEveryGridAndElement) {
    const grid_case grids[] = {{1, 1}, {1, 9},   {9, 1},   {2, 2},    {3, 3},
                               {5, 7}, {60, 80}, {7, 200}, {200, 200}};
    std::mt19937 rng(3);
    // The full square, the four direct neighbours without the centre, and the centre alone; the
    // random elements added below bring in bytes other than 0 and 1.
    std::vector<std::array<uint8_t, 9>> elements = {
        {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 0}};
    for (int k = 0; k < 3; ++k) {
        std::array<uint8_t, 9> se;
        for (uint8_t &b : se) b = uint8_t(rng());
        elements.push_back(se);
    }
    for (const grid_case &g : grids)
        for (const uint32_t set_in_256 : {0u, 20u, 128u, 256u})
            for (size_t e = 0; e < elements.size(); ++e) {
                SCOPED_TRACE(std::to_string(g.rows) + "x" + std::to_string(g.cols) + " at " +
                             std::to_string(set_in_256) + ", element " + std::to_string(e));
                std::vector<uint8_t> mask(size_t(g.rows) * g.cols);
                // At 20 of 256 about half of the full 3 x 3 windows hold no set cell, so both
                // outcomes are common. Set cells take any value from 1 to 255.
                for (uint8_t &m : mask) m = rng() % 256 < set_in_256 ? uint8_t(1 + rng() % 255) : 0;
                const std::vector<uint8_t> plain =
                    dilated(variant::plain, mask, g.rows, g.cols, elements[e]);
                for (variant v : zo_test::fast_variants())
                    EXPECT_EQ(dilated(v, mask, g.rows, g.cols, elements[e]), plain)
                        << zo::kernel::name(v);
            }
}

// A solid block loses two cells on each side; a hole anywhere in a 5 x 5
// window clears its centre.
TEST(DsdErosionFast, ErodesABlockByTwoCellsAndAHoleByItsWindow) {
    constexpr int32_t rows = 12, cols = 14;
    std::vector<uint8_t> mask(rows * cols, 0);
    // The block covers rows 1 to 10 and columns 2 to 12, clear of the grid's border, so the
    // windows of the surviving cells lie fully inside the grid.
    for (int32_t r = 1; r < 11; ++r)
        for (int32_t c = 2; c < 13; ++c) mask[r * cols + c] = 1;
    mask[6 * cols + 8] = 0;
    for (variant v : zo_test::fast_variants()) {
        const std::vector<uint8_t> out = eroded(v, mask, rows, cols);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                // The block shrinks to rows 3 to 8 and columns 4 to 10, which is 42 cells. The
                // hole at (6, 8) clears the 25 cells within two steps of it, all of them in that
                // area, so 17 stay set.
                const bool inner = r >= 3 && r < 9 && c >= 4 && c < 11;
                const bool near_hole = r >= 4 && r <= 8 && c >= 6 && c <= 10;
                EXPECT_EQ(out[r * cols + c], inner && !near_hole ? 1 : 0)
                    << r << "," << c << " " << zo::kernel::name(v);
            }
    }
}

}  // namespace
