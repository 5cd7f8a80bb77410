// The clipped flags' fast forms against the cell-by-cell one: grids from
// empty to the largest, of no multiple of the vector's 32 cells too,
// with channels about the clipped level and pixel counts of 0 and more.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/scd_clipped_cells.h"
#include "tests/support/kernel_variants.h"

namespace {

using zo::kernel::variant;

std::vector<uint8_t> flags_of(variant v, std::vector<rgbs_cell> &cells, uint16_t w, uint16_t h) {
    // A value neither form writes, so that a cell left unwritten shows.
    std::vector<uint8_t> out(cells.size() + 1, 7);
    rgbs_grid grid{};
    grid.cells = cells.data();
    grid.width = w;
    grid.height = h;
    zo::kernel::force(v);
    zo::scd_mark_clipped(grid, out.data());
    zo::kernel::reset();
    return out;
}

TEST(ScdMarkClippedFast, MatchesThePlainFormOnEveryGrid) {
    struct grid_case {
        uint16_t width, height;
    };
    const grid_case grids[] = {{0, 0},   {1, 1},   {15, 1}, {16, 1},    {17, 1},   {5, 7},
                               {32, 32}, {80, 60}, {33, 3}, {200, 200}, {199, 151}};
    std::mt19937 rng(11);
    // Channel levels: anywhere, or about the clipped level; pixel counts
    // mostly 0.
    const auto level = [&](bool near_top) {
        return near_top ? uint8_t(250 + rng() % 6) : uint8_t(rng());
    };
    for (const grid_case &g : grids)
        for (const uint32_t near_top_in_8 : {0u, 2u, 8u}) {
            SCOPED_TRACE(std::to_string(g.width) + "x" + std::to_string(g.height) + " near top " +
                         std::to_string(near_top_in_8));
            std::vector<rgbs_cell> cells(size_t(g.width) * g.height);
            for (rgbs_cell &c : cells) {
                const bool near_top = rng() % 8 < near_top_in_8;
                c = {level(near_top), level(near_top), level(near_top), level(near_top),
                     uint8_t(rng() % 8 == 0 ? rng() : 0)};
            }
            const std::vector<uint8_t> plain = flags_of(variant::plain, cells, g.width, g.height);
            EXPECT_EQ(plain.back(), 7);
            for (variant v : zo_test::fast_variants())
                EXPECT_EQ(flags_of(v, cells, g.width, g.height), plain) << zo::kernel::name(v);
        }
}

// A cell is clipped by any one channel at the level or above, or by a
// clipped pixel, and by nothing below the level.
TEST(ScdMarkClippedFast, FlagsACellByAnyChannelAtTheLevelOrAClippedPixel) {
    const struct {
        rgbs_cell cell;
        uint8_t clipped;
    } rows[] = {
        {{253, 253, 253, 253, 0}, 0}, {{254, 0, 0, 0, 0}, 1}, {{0, 254, 0, 0, 0}, 1},
        {{0, 0, 255, 0, 0}, 1},       {{0, 0, 0, 254, 0}, 1}, {{0, 0, 0, 0, 1}, 1},
        {{10, 20, 30, 40, 255}, 1},   {{0, 0, 0, 0, 0}, 0},
    };
    // Every row at every place of a vector's 32 cells and of the tail.
    constexpr uint16_t width = 45;
    for (const auto &row : rows)
        for (uint16_t at = 0; at < width; ++at) {
            std::vector<rgbs_cell> cells(width, rgbs_cell{100, 100, 100, 100, 0});
            cells[at] = row.cell;
            for (variant v : {variant::plain, variant::baseline, variant::avx2}) {
                if (!zo::kernel::supported(v)) continue;
                const std::vector<uint8_t> out = flags_of(v, cells, width, 1);
                for (uint16_t k = 0; k < width; ++k)
                    ASSERT_EQ(out[k], k == at ? row.clipped : 0)
                        << "cell " << k << " of " << at << " " << zo::kernel::name(v);
            }
        }
}

}  // namespace
