// AF's per-frame kernels, plain against fast: the region sums of the tuned
// 5 x 3 window of overlapping regions over an 80 x 60 AF grid (both filters),
// the depth sub-grid's cells, its saturation, its sort and the depth regions'
// statistics.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "af/af_depth.h"
#include "af/af_depth_cells.h"
#include "af/af_depth_regions.h"
#include "af/af_depth_saturation.h"
#include "af/af_region_sums_kernel.h"
#include "bench/kernel_variants.h"
#include "tests/support/af_region_arrays.h"

namespace {

void BM_AfOverlappedRegionSums(benchmark::State &state) {
    constexpr uint32_t width = 80, height = 60, regions = 15;
    std::mt19937 rng(16);
    std::vector<int32_t> fv1(width * height), fv2(width * height);
    std::vector<rgbs_cell> cells(width * height);
    std::vector<uint8_t> luma(width * height);
    for (size_t i = 0; i < cells.size(); ++i) {
        fv1[i] = int32_t(rng() % 40000);
        fv2[i] = int32_t(rng() % 9000);
        luma[i] = uint8_t(60 + rng() % 120);
        cells[i] = {luma[i], luma[i], luma[i], luma[i], uint8_t(rng() % 8 ? 0 : 100 + rng() % 50)};
    }
    // The tuned window's 8 x 12 regions from (16, 12), or the 9 x 13 of
    // BM_FrameP99's office scene from (13, 11), whose 54 columns are no
    // whole number of eights.
    const bool office = state.range(1) != 0;
    const zo::af_overlap_pass pass =
        office ? zo::af_overlap_pass{fv1.data(), fv2.data(), cells.data(), luma.data(),
                                     width,      13,         11,           9,
                                     13,         5,          regions - 1,  39,
                                     54}
               : zo::af_overlap_pass{
                     fv1.data(), fv2.data(), cells.data(), luma.data(), width, 16, 12, 8,
                     12,         5,          regions - 1,  36,          48};
    zo_test::af_region_arrays out(regions);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        out.clear();
        zo::af_accumulate_overlapped(pass, out.work, out.rs);
        benchmark::DoNotOptimize(out.sum[0].data());
        benchmark::DoNotOptimize(out.at[0].data());
    });
}
BENCHMARK(BM_AfOverlappedRegionSums)
    ->ArgNames({"variant", "office"})
    ->Args({2, 0})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({1, 1})
    ->UseManualTime();

// The depth sub-grid's 12 x 9 cells of a 16 x 12 depth grid the reader sees
// whole: each reader cell's block against the rows copied.
void BM_AfDepthCells(benchmark::State &state) {
    constexpr uint16_t width = 16, height = 12;
    std::mt19937 rng(9);
    std::vector<int32_t> defocus(width * height);
    std::vector<uint32_t> confidence(width * height);
    for (size_t i = 0; i < defocus.size(); ++i) {
        defocus[i] = int32_t(rng() % 400) - 200;
        confidence[i] = rng() % 300;
    }
    depth_grid grid{};
    grid.defocus = defocus.data();
    grid.confidence = confidence.data();
    grid.width = width;
    grid.height = height;
    const zo::depth_reader r = zo::depth_reader_of(&grid);
    af_depth_layout d{};
    d.columns = 12;
    d.rows = 9;
    d.origin_x = 2;
    d.origin_y = 1;
    depth_statistics *s = depth_statistics_init();
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::depth_read_cells(r, d, *s);
        benchmark::DoNotOptimize(s->cells);
    });
    depth_statistics_deinit(s);
}
BENCHMARK(BM_AfDepthCells)->ArgNames({"variant"})->Arg(2)->UseManualTime();

// The depth sub-grid's saturation: 10 x 8 cells of a 16 x 12 depth grid over
// an 80 x 60 RGBS grid.
void BM_AfDepthSaturation(benchmark::State &state) {
    constexpr uint32_t width = 80, height = 60, rows = 8, columns = 10;
    std::mt19937 rng(12);
    std::vector<rgbs_cell> cells(width * height);
    for (auto &c : cells) c = {0, 0, 0, 0, uint8_t(rng() % 4 ? 0 : rng())};
    const rgbs_grid rgbs{cells.data(), width, height, 0, 0};
    const double sx = width / 16.0, sy = height / 12.0;
    std::vector<int32_t> out(rows * columns);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::depth_mean_saturation(rgbs, 2, rows, 3, columns, sx, sy, out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_AfDepthSaturation)->ArgNames({"variant"})->Arg(2)->Arg(1)->UseManualTime();

// The depth regions of the whole 16 x 12 sub-grid (28 regions of 4 x 5 cells)
// and of the default window's 12 x 9 (15 regions), random cells: their sort,
// their gathering and each region's walk.
void BM_AfDepthRegions(benchmark::State &state) {
    const uint16_t columns = state.range(1) ? 16 : 12, rows = state.range(1) ? 12 : 9;
    af_window window{};
    window.depth = {uint16_t(columns * rows), columns, rows, 20, 4, 5, 2, 2, 0, 0, 16, 12};
    depth_statistics *current = depth_statistics_init(), *scratch = depth_statistics_init();
    auto *search = new af_depth_search{};
    std::mt19937 rng(5);
    for (uint32_t k = 0; k < uint32_t{columns} * rows; ++k) {
        current->cells[k] = {int32_t(rng() % 400) - 200, int32_t(k)};
        current->confidence[k] = uint8_t(rng());
        current->saturation[k] = int32_t(rng() % 256);
        current->row[k] = int32_t(k / columns);
        current->column[k] = int32_t(k % columns);
    }
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        benchmark::DoNotOptimize(analyze_depth_grid(&window, current, scratch, search));
        benchmark::DoNotOptimize(search->regions);
    });
    delete search;
    depth_statistics_deinit(scratch);
    depth_statistics_deinit(current);
}
BENCHMARK(BM_AfDepthRegions)
    ->ArgNames({"variant", "whole"})
    ->Args({2, 1})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({1, 0})
    ->UseManualTime();

// The sub-grid's 192 cells sorted by defocus: the comparison sort against the
// radix sort, values over a few hundred lens positions as the depth grid
// gives them.
void BM_AfDepthSort(benchmark::State &state) {
    std::mt19937 rng(6);
    depth_cell cells[zo::af_depth_max_cells], sorted[zo::af_depth_max_cells];
    for (uint32_t k = 0; k < zo::af_depth_max_cells; ++k)
        cells[k] = {int32_t(rng() % 400) - 200, int32_t(k)};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::depth_sort_cells(cells, zo::af_depth_max_cells, sorted);
        benchmark::DoNotOptimize(sorted);
    });
}
BENCHMARK(BM_AfDepthSort)->ArgNames({"variant"})->Arg(2)->UseManualTime();

}  // namespace
