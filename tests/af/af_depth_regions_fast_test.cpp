#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "af/af_depth.h"
#include "af/af_depth_regions.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

struct statistics_deleter {
    void operator()(depth_statistics *s) const { depth_statistics_deinit(s); }
};
using statistics_ptr = std::unique_ptr<depth_statistics, statistics_deleter>;

struct regions_result {
    uint16_t count;
    uint32_t columns_used;
    uint32_t rows_used;
    std::vector<depth_region> regions;
};

regions_result analyze(const af_window &window, const depth_statistics &cells, variant v,
                       float gap) {
    statistics_ptr current{depth_statistics_init()}, scratch{depth_statistics_init()};
    constexpr size_t n = zo::af_depth_max_cells;
    std::memcpy(current->cells, cells.cells, n * sizeof(depth_cell));
    std::memcpy(current->confidence, cells.confidence, n);
    for (int32_t *const *to : {&current->saturation, &current->row, &current->column}) {
        const int32_t *from = to == &current->saturation ? cells.saturation
                              : to == &current->row      ? cells.row
                                                         : cells.column;
        std::memcpy(*to, from, n * sizeof(int32_t));
    }
    auto search = std::make_unique<af_depth_search>();
    search->two_depth_gap = gap;
    af_window w = window;
    zo::kernel::force(v);
    regions_result r{};
    r.count = analyze_depth_grid(&w, current.get(), scratch.get(), search.get());
    zo::kernel::reset();
    r.columns_used = search->window_columns_used;
    r.rows_used = search->window_rows_used;
    r.regions.assign(search->regions, search->regions + zo::af_depth_max_regions);
    return r;
}

void expect_same(const regions_result &plain, const regions_result &fast, const char *what) {
    EXPECT_EQ(fast.count, plain.count) << what;
    EXPECT_EQ(fast.columns_used, plain.columns_used) << what;
    EXPECT_EQ(fast.rows_used, plain.rows_used) << what;
    EXPECT_EQ(std::memcmp(fast.regions.data(), plain.regions.data(),
                          plain.regions.size() * sizeof(depth_region)),
              0)
        << what;
}

// Layouts of every shape the arrays hold, from the one-cell sub-grid to
// regions as large as the sub-grid, and cells that are a permutation of the
// sub-grid or not: indices repeated, out of range or negative, places past
// the sub-grid, values all equal or at the integer limits, with and without
// the gap that parts two depths in a region. The fast gathering gives the
// plain regions bit for bit, or declines and the plain scan runs.
TEST(AfDepthRegionsFast, SameRegionsAsThePlainScan) {
    std::mt19937 rng(28);
    statistics_ptr cells{depth_statistics_init()};
    int binned = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        auto pick = [&](uint32_t lo, uint32_t hi) {
            return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
        };
        af_window window{};
        af_depth_layout &d = window.depth;
        d.columns = uint16_t(pick(1, 16));
        d.rows = uint16_t(pick(1, 12));
        const bool small = trial % 3 != 0;
        d.window_columns = uint16_t(pick(1, small ? std::min<uint32_t>(4, d.columns) : d.columns));
        d.window_rows = uint16_t(pick(1, small ? std::min<uint32_t>(5, d.rows) : d.rows));
        d.column_step = uint16_t(pick(1, 5));
        d.row_step = uint16_t(pick(1, 5));
        d.cell_count = uint16_t(d.columns * d.rows);
        d.window_cells = uint16_t(d.window_columns * d.window_rows);
        const uint32_t n = d.cell_count;
        const int kind = trial % 5;
        for (uint32_t k = 0; k < zo::af_depth_max_cells; ++k) {
            const uint32_t i = k < n ? k : 0;
            int32_t index = int32_t(k);
            if (kind == 1) index = int32_t(pick(0, n - 1));  // repeated indices
            if (kind == 2 && pick(0, 9) == 0)
                index = pick(0, 1) ? -1 - int32_t(pick(0, 5)) : int32_t(n + pick(0, 5));
            int32_t value = int32_t(pick(0, 400)) - 200;
            if (kind == 3) value = 7;
            if (kind == 4 && pick(0, 3) == 0) value = pick(0, 1) ? INT32_MAX : INT32_MIN;
            cells->cells[k] = {value, index};
            cells->confidence[k] = uint8_t(kind == 3 ? 255 : pick(0, 255));
            cells->saturation[k] = int32_t(pick(0, 255));
            cells->row[k] = int32_t(i / d.columns);
            cells->column[k] = int32_t(i % d.columns);
            if (kind == 2 && pick(0, 9) == 0) cells->row[k] = int32_t(pick(0, 30)) - 10;
            if (kind == 2 && pick(0, 9) == 0) cells->column[k] = int32_t(pick(0, 30)) - 10;
        }
        const float gap = trial % 2 ? 15.0f : 0.0f;
        const regions_result plain = analyze(window, *cells, variant::plain, gap);
        for (variant v : zo_test::fast_variants())
            expect_same(plain, analyze(window, *cells, v, gap), zo::kernel::name(v));
        if (HasFailure()) {
            ADD_FAILURE() << "layout " << d.columns << "x" << d.rows << " window "
                          << d.window_columns << "x" << d.window_rows << " steps " << d.column_step
                          << "," << d.row_step << " kind " << kind;
            return;
        }
        std::vector<zo::depth_sorted_cell> sorted(n, zo::depth_sorted_cell{0, 0, 0, 0, 0});
        for (uint32_t j = 0; j < n; ++j) sorted[j] = {j / d.columns, j % d.columns, 0, 0, 0};
        zo::depth_region_bins bins;
        binned += zo::depth_bin_regions_fast(sorted.data(), n, d, bins);
    }
    EXPECT_GT(binned, 1000);
}

// The comparison sort's order: descending defocus, equal values by index.
std::vector<depth_cell> compared(const std::vector<depth_cell> &cells) {
    std::vector<depth_cell> sorted(cells.size());
    zo::depth_sort_cells_plain(cells.data(), uint32_t(cells.size()), sorted.data());
    return sorted;
}

// Values of every spread the radix sort's digits meet (one value, a few
// hundred positions, 9 to 32 bits wide, the integer limits together), ties in
// every one, counts from none to the whole sub-grid: the fast sort gives the
// comparison sort's order cell for cell. Cells whose indices do not strictly
// ascend are declined, their target untouched, and the fast form sorts them
// by comparison.
TEST(AfDepthSortFast, SameOrderAsTheComparisonSort) {
    std::mt19937 rng(44);
    struct spread {
        int64_t low, high;
    };
    const spread spreads[] = {{7, 7},
                              {-200, 200},
                              {-3, 3},
                              {0, 255},
                              {0, 256},
                              {-70000, 70000},
                              {-(1 << 24), 1},
                              {INT32_MIN, INT32_MAX},
                              {INT32_MAX - 2, INT32_MAX},
                              {INT32_MIN, INT32_MIN + 300}};
    for (const spread &s : spreads) {
        for (uint32_t n : {0u, 1u, 2u, 17u, 108u, zo::af_depth_max_cells}) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<depth_cell> cells(n);
                int32_t index = int32_t(std::uniform_int_distribution<int>(-5, 5)(rng));
                for (depth_cell &c : cells) {
                    c.value = int32_t(std::uniform_int_distribution<int64_t>(s.low, s.high)(rng));
                    if (trial % 4 == 1 && n > 0) c.value = int32_t(s.high);  // ends reached
                    if (trial % 4 == 2 && (rng() & 1)) c.value = int32_t(s.low);
                    c.index = index;
                    index += trial % 3 == 0 ? 1 : 1 + int32_t(rng() % 4);
                }
                std::vector<depth_cell> fast(n, depth_cell{-1, -1});
                ASSERT_TRUE(zo::depth_sort_cells_radix(cells.data(), n, fast.data()));
                const std::vector<depth_cell> expected = compared(cells);
                for (uint32_t j = 0; j < n; ++j) {
                    ASSERT_EQ(fast[j].value, expected[j].value) << "n " << n << " at " << j;
                    ASSERT_EQ(fast[j].index, expected[j].index) << "n " << n << " at " << j;
                }
            }
        }
    }
    // Repeated, falling and wrapped indices.
    for (const std::vector<depth_cell> &cells :
         {std::vector<depth_cell>{{1, 0}, {2, 0}}, std::vector<depth_cell>{{1, 3}, {2, 2}},
          std::vector<depth_cell>{{5, 0}, {4, 1}, {3, INT32_MIN}}}) {
        std::vector<depth_cell> untouched(cells.size(), depth_cell{-9, -9});
        EXPECT_FALSE(
            zo::depth_sort_cells_radix(cells.data(), uint32_t(cells.size()), untouched.data()));
        for (const depth_cell &c : untouched) EXPECT_EQ(c.value, -9);
        // The fast form then takes the comparison sort itself.
        std::vector<depth_cell> fast(cells.size());
        zo::depth_sort_cells.fast()(cells.data(), uint32_t(cells.size()), fast.data());
        const std::vector<depth_cell> expected = compared(cells);
        for (size_t j = 0; j < cells.size(); ++j) {
            EXPECT_EQ(fast[j].value, expected[j].value) << "at " << j;
            EXPECT_EQ(fast[j].index, expected[j].index) << "at " << j;
        }
    }
    std::vector<depth_cell> too_many(zo::af_depth_max_cells + 1);
    for (uint32_t j = 0; j < too_many.size(); ++j) too_many[j] = {0, int32_t(j)};
    std::vector<depth_cell> out(too_many.size());
    EXPECT_FALSE(
        zo::depth_sort_cells_radix(too_many.data(), uint32_t(too_many.size()), out.data()));
}

}  // namespace
