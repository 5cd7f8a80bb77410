// AF's per-frame region sums, plain against fast: the tuned 5 x 3 window of
// overlapping regions over an 80 x 60 AF grid, both filters.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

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
    const zo::af_overlap_pass pass{
        fv1.data(), fv2.data(), cells.data(), luma.data(), width, 16, 12, 8,
        12,         5,          regions - 1,  36,          48};
    zo_test::af_region_arrays out(regions);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        out.clear();
        if (zo::kernel::plain())
            zo::af_accumulate_overlapped_plain(pass, out.work, out.rs);
        else
            zo::af_accumulate_overlapped_fast(pass, out.work, out.rs);
        benchmark::DoNotOptimize(out.sum[0].data());
        benchmark::DoNotOptimize(out.at[0].data());
    });
}
BENCHMARK(BM_AfOverlappedRegionSums)->ArgNames({"variant"})->Arg(2)->Arg(1)->UseManualTime();

}  // namespace
