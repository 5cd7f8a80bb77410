#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <vector>

#include "af/af_region_sums_kernel.h"
#include "tests/support/af_region_arrays.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;
using zo_test::fast_variants;

struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

using pass_output = zo_test::af_region_arrays;
constexpr size_t sums = pass_output::sum_arrays;
constexpr size_t extremes = pass_output::extreme_arrays;

// A grid of random cells whose values repeat often, so that maxima tie.
struct random_grid {
    std::vector<int32_t> fv1, fv2;
    std::vector<rgbs_cell> cells;
    std::vector<uint8_t> luma;

    random_grid(std::mt19937 &rng, size_t n, int kind) {
        std::uniform_int_distribution<int> few(0, 3), byte(0, 255);
        std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max());
        for (size_t i = 0; i < n; ++i) {
            const uint8_t s = kind == 0   ? uint8_t(few(rng) * 40)
                              : kind == 1 ? 0
                                          : uint8_t(byte(rng));
            const uint8_t l = kind == 0   ? uint8_t(few(rng) * 80)
                              : kind == 1 ? 255
                                          : uint8_t(byte(rng));
            fv1.push_back(kind == 1 ? std::numeric_limits<int32_t>::max() : any(rng));
            fv2.push_back(kind == 1 ? std::numeric_limits<int32_t>::min() : any(rng));
            cells.push_back({l, l, l, l, s});
            luma.push_back(l);
        }
    }
};

void expect_same(const pass_output &plain, const pass_output &fast, variant v, int trial) {
    for (size_t k = 0; k < sums; ++k)
        EXPECT_EQ(plain.sum[k], fast.sum[k])
            << zo::kernel::name(v) << " trial " << trial << " sum " << k;
    for (size_t k = 0; k < extremes; ++k)
        EXPECT_EQ(plain.at[k], fast.at[k])
            << zo::kernel::name(v) << " trial " << trial << " max " << k;
}

// Every fast variant's sums and maxima of the pass against the plain pass's.
void expect_fast_as_plain(const zo::af_overlap_pass &p, uint32_t regions, int trial) {
    pass_output plain(regions);
    zo::af_accumulate_overlapped_plain(p, plain.work, plain.rs);
    for (variant v : fast_variants()) {
        const forced f(v);
        pass_output fast(regions);
        zo::af_accumulate_overlapped_fast(p, fast.work, fast.rs);
        expect_same(plain, fast, v, trial);
    }
}

// Random grids and windows, both filters and one, every region index within
// the region count: the fast pass leaves every sum and maximum as the plain.
TEST(AfRegionSumsFast, SameSumsAndMaximaAsThePlainPass) {
    std::mt19937 rng(34);
    for (int trial = 0; trial < 600; ++trial) {
        std::uniform_int_distribution<uint32_t> size(1, 100), small(1, 9);
        // Every fifth grid up to 300 columns with blocks up to 40 wide, and
        // bands of regions taller than the grid.
        const bool wide = trial % 5 == 4;
        const uint32_t width = wide ? 200 + size(rng) : size(rng);
        const uint32_t height = size(rng) % 40 + 1;
        const random_grid g(rng, size_t{width} * height, trial % 3);
        zo::af_overlap_pass p{};
        p.fv1 = g.fv1.data();
        p.fv2 = trial % 2 ? g.fv2.data() : nullptr;
        p.cells = g.cells.data();
        p.luma = g.luma.data();
        p.grid_width = width;
        p.origin_x = std::uniform_int_distribution<uint32_t>(0, width - 1)(rng);
        p.origin_y = std::uniform_int_distribution<uint32_t>(0, height - 1)(rng);
        p.region_width = wide ? small(rng) * 5 : small(rng);
        p.region_height = wide ? small(rng) * 6 : small(rng);
        p.columns = small(rng);
        const uint32_t rows = small(rng);
        p.rows_end = std::min(p.region_height * rows, height - p.origin_y);
        p.cols_end = std::min(p.region_width * (p.columns + 1), width - p.origin_x);
        const uint32_t regions = p.columns * rows;
        p.last_region = regions - 1;
        ASSERT_EQ(zo::af_overlap_fast_applies(p, regions), p.cols_end <= 256);
        if (p.cols_end > 256) continue;
        expect_fast_as_plain(p, regions, trial);
    }
}

// Passes the fast form does not take itself: no light, regions past the
// count that the plain pass folds into the last one, and more than 256
// columns; on those it gives the plain pass's sums.
TEST(AfRegionSumsFast, LeavesThePassesItCannotMatchToThePlainOne) {
    std::mt19937 rng(7);
    const random_grid g(rng, 64, 2);
    zo::af_overlap_pass p{
        g.fv1.data(), nullptr, g.cells.data(), g.luma.data(), 8, 0, 0, 2, 2, 3, 5, 8, 8};
    EXPECT_TRUE(zo::af_overlap_fast_applies(p, 12));
    EXPECT_FALSE(zo::af_overlap_fast_applies(p, 6));
    zo::af_overlap_pass dark = p;
    dark.luma = nullptr;
    EXPECT_FALSE(zo::af_overlap_fast_applies(dark, 12));
    zo::af_overlap_pass no_cells = p;
    no_cells.cells = nullptr;
    EXPECT_FALSE(zo::af_overlap_fast_applies(no_cells, 12));
    // The fast form takes the plain pass itself for each of them: p's last
    // region is 5, so its lower blocks fold into region 5.
    int declined = 0;
    for (const zo::af_overlap_pass &q : {p, dark, no_cells})
        expect_fast_as_plain(q, q.last_region + 1, declined++);
    // The most columns and rows a maximum's key holds, and one past each.
    const struct {
        uint32_t region_width, cols_end, region_height, rows_end;
        bool applies;
    } limits[] = {{64, 256, 2, 8, true},
                  {64, 257, 2, 8, false},
                  {2, 8, 0x10000, 0x10000, true},
                  {2, 8, 0x10000, 0x10001, false}};
    for (const auto &l : limits) {
        zo::af_overlap_pass q = p;
        q.region_width = l.region_width;
        q.cols_end = l.cols_end;
        q.region_height = l.region_height;
        q.rows_end = l.rows_end;
        EXPECT_EQ(zo::af_overlap_fast_applies(q, 12), l.applies)
            << q.cols_end << " columns, " << q.rows_end << " rows";
    }
}

// A grid tall enough that the first cells at each band's maxima lie in rows
// past a byte, every column's at its own row, with ties in the rows below:
// the fast pass finds the plain pass's cells.
TEST(AfRegionSumsFast, MaximaInRowsPastAByteAsThePlainPass) {
    constexpr uint32_t width = 11, height = 60000;
    std::vector<int32_t> fv1(size_t{width} * height), fv2(fv1.size());
    std::vector<rgbs_cell> cells(fv1.size());
    std::vector<uint8_t> luma(fv1.size());
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = size_t{y} * width + x;
            const auto s = uint8_t(std::min<uint32_t>(255, (y + 37 * x) / 200));
            const auto l = uint8_t(std::min<uint32_t>(255, (y + 1000 * (x % 3)) / 230));
            fv1[i] = int32_t(i);
            fv2[i] = -int32_t(y);
            cells[i] = {l, l, l, l, s};
            luma[i] = l;
        }
    }
    zo::af_overlap_pass p{fv1.data(), fv2.data(), cells.data(), luma.data(), width, 0, 0, 3, 30000,
                          3,          5,          height,       width};
    ASSERT_TRUE(zo::af_overlap_fast_applies(p, 6));
    expect_fast_as_plain(p, 6, 0);
}

}  // namespace
