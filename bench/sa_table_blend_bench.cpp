// The shading adaptor's table blend on a table update: eight light sources'
// 17 x 13 tables at the four sites of the Bayer quad, each added by its weight
// into the results' tables, plain against each fast variant.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "adaptation/sa_table_blend.h"
#include "bench/kernel_variants.h"

namespace {

void BM_ShadingTableBlend(benchmark::State &state) {
    constexpr uint32_t width = 17, height = 13, lights = 8, sites = 4;
    std::mt19937 rng(5);
    std::vector<uint16_t> entries(size_t{width} * height * lights * sites);
    for (uint16_t &v : entries) v = uint16_t(4096 + rng() % 8192);
    std::array<std::vector<uint16_t>, sites> results;
    for (auto &r : results) r.assign(size_t{width} * height, 0);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        for (uint32_t k = 0; k < lights; ++k)
            for (uint32_t s = 0; s < sites; ++s) {
                const zo::sa_table_blend b{entries.data() + (k * sites + s) * width * height,
                                           width,
                                           results[s].data(),
                                           width,
                                           height,
                                           32,
                                           1};
                if (zo::kernel::plain())
                    zo::sa_blend_table_plain(b);
                else
                    zo::sa_blend_table_fast(b);
            }
        benchmark::DoNotOptimize(results[0].data());
    });
}
BENCHMARK(BM_ShadingTableBlend)->ArgNames({"variant"})->Arg(2)->Arg(1)->UseManualTime();

}  // namespace
