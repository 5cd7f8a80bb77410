// The convex hull of a white-balance frame's grey candidates (about 4600
// chromaticities of 8-bit levels, many repeated), plain against fast, in the
// coarse form white balance asks for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/kernel_variants.h"
#include "toolkit/convex_hull.h"

namespace {

std::vector<polygon_vertex> candidates(size_t n) {
    std::mt19937 rng(4);
    std::normal_distribution<float> spread(0.0f, 6.0f);
    std::vector<polygon_vertex> p(n);
    for (polygon_vertex &v : p) {
        const float g = float(40 + rng() % 160);
        const float r = std::max(1.0f, std::round(g * 0.55f + spread(rng)));
        const float b = std::max(1.0f, std::round(g * 0.7f + spread(rng)));
        v = {r / g, b / g, g};
    }
    return p;
}

// Arguments: variant.
void BM_ConvexHullCoarse(benchmark::State &state) {
    const std::vector<polygon_vertex> points = candidates(4630);
    const int32_t n = int32_t(points.size());
    std::vector<polygon_vertex> scratch(convex_polygon_scratch_size(n) / sizeof(polygon_vertex) +
                                        1);
    const size_t bytes = scratch.size() * sizeof(polygon_vertex);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        benchmark::DoNotOptimize(
            create_convex_polygon(points.data(), n, 1, scratch.data(), 1, bytes));
    });
}
BENCHMARK(BM_ConvexHullCoarse)->ArgName("variant")->Arg(2)->Arg(1)->UseManualTime();

}  // namespace
