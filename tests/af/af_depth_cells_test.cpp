#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "af/af_depth.h"
#include "tests/support/af_depth_builder.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

struct statistics_deleter {
    void operator()(depth_statistics *s) const { depth_statistics_deinit(s); }
};
using statistics_ptr = std::unique_ptr<depth_statistics, statistics_deleter>;

// Every array of the statistics, for comparing two of them whole.
std::vector<uint8_t> bytes_of(const depth_statistics &s) {
    constexpr size_t n = zo::af_depth_max_cells;
    std::vector<uint8_t> b(n * (sizeof(depth_cell) + 1 + 3 * sizeof(int32_t)));
    size_t at = 0;
    auto add = [&](const void *p, size_t size) {
        std::memcpy(b.data() + at, p, size);
        at += size;
    };
    add(s.cells, n * sizeof(depth_cell));
    add(s.confidence, n);
    add(s.saturation, n * sizeof(int32_t));
    add(s.row, n * sizeof(int32_t));
    add(s.column, n * sizeof(int32_t));
    return b;
}

af_window window_over(const af_window_rect &rect) {
    af_window w{};
    w.width_pct = 70;
    w.height_pct = 67;
    w.rect = rect;
    w.user_window = 1;
    return w;
}

// Grids the sub-grid reads cell for cell and grids it reads in blocks, with
// defocus at the integer limits and confidences past 255, under windows of
// every size: the fast form's cells are the plain ones, bit for bit.
TEST(AfDepthCellsFast, SameCellsAsThePlainReader) {
    std::mt19937 rng(121);
    for (int trial = 0; trial < 300; ++trial) {
        auto pick = [&](uint32_t lo, uint32_t hi) {
            return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
        };
        const bool whole = trial % 3 != 0;
        const uint16_t w = uint16_t(whole ? pick(1, 16) : pick(1, 40));
        const uint16_t h = uint16_t(whole ? pick(1, 12) : pick(1, 30));
        zo_test::depth_grid_builder g(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                int32_t v = int32_t(pick(0, 2000)) - 1000;
                if (pick(0, 9) == 0)
                    v = pick(0, 1) ? std::numeric_limits<int32_t>::max()
                                   : std::numeric_limits<int32_t>::min();
                g.cell(x, y, v, pick(0, 3) == 0 ? 0 : pick(0, 300));
            }
        std::vector<rgbs_cell> cells(80 * 60);
        for (auto &c : cells) c = {0, 0, 0, 0, uint8_t(rng())};
        const rgbs_grid rgbs{cells.data(), 80, 60, 0, 0};
        const af_window_rect rect{pick(0, 4096), pick(0, 4096), pick(1, 4096), pick(1, 4096)};
        af_window window = window_over(rect);
        zo::set_depth_grid_parameters(&g.grid(), window);
        statistics_ptr plain{depth_statistics_init()};
        zo::kernel::force(variant::plain);
        zo::calculate_depth_statistics(&g.grid(), &rgbs, *plain, window);
        zo::kernel::reset();
        for (variant v : zo_test::fast_variants()) {
            statistics_ptr fast{depth_statistics_init()};
            zo::kernel::force(v);
            zo::calculate_depth_statistics(&g.grid(), &rgbs, *fast, window);
            zo::kernel::reset();
            ASSERT_EQ(bytes_of(*fast), bytes_of(*plain))
                << w << "x" << h << " " << zo::kernel::name(v) << " trial " << trial;
        }
    }
}

// A caller's window whose sub-grid leaves the grid (or holds more cells than
// the arrays) is not read: the cells stay as they were, in every variant.
TEST(AfDepthCells, ASubGridPastTheGridIsNotRead) {
    zo_test::depth_grid_builder g(16, 12, 30, 200);
    const struct {
        uint16_t columns, rows, origin_x, origin_y;
    } cases[] = {
        {16, 12, 0, 6},  // rows past the bottom
        {16, 12, 9, 0},  // columns past the right edge
        {4, 5, 15, 11},  // one cell inside, the rest outside
    };
    for (const auto &c : cases) {
        af_window window = window_over({0, 0, 8192, 8192});
        zo::set_depth_grid_parameters(&g.grid(), window);
        af_depth_layout &d = window.depth;
        d.columns = c.columns;
        d.rows = c.rows;
        d.origin_x = c.origin_x;
        d.origin_y = c.origin_y;
        d.cell_count = uint16_t(c.columns * c.rows);
        for (variant v : {variant::plain, variant::baseline, variant::avx2}) {
            if (!zo::kernel::supported(v)) continue;
            statistics_ptr s{depth_statistics_init()}, untouched{depth_statistics_init()};
            zo::kernel::force(v);
            calculate_depth_statistics(nullptr, s.get(), window);
            zo::calculate_depth_statistics(&g.grid(), nullptr, *s, window);
            zo::kernel::reset();
            EXPECT_EQ(bytes_of(*s), bytes_of(*untouched))
                << c.columns << "x" << c.rows << " at " << c.origin_x << "," << c.origin_y;
        }
    }
}

}  // namespace
