#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "toolkit/polygon_union.h"

namespace {

// A regular polygon of n vertices around (cx, 0), clockwise from its
// left-most vertex, in a block of its own.
struct block_polygon {
    std::vector<double> block;  // doubles keep every member aligned
    polygon *poly;
    explicit block_polygon(int32_t capacity) : block(polygon_block_size(capacity) / 8 + 1) {
        poly = reinterpret_cast<polygon *>(block.data());
        poly->vertices = reinterpret_cast<polygon_vertex *>(poly + 1);
        poly->edges = reinterpret_cast<directed_edge *>(poly->vertices + capacity + 1);
        poly->capacity = capacity;
    }
};

block_polygon circle(int32_t n, float cx, float phase) {
    block_polygon c(n);
    std::vector<polygon_vertex> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const double a = M_PI - phase - 2.0 * M_PI * i / n;
        v[static_cast<size_t>(i)] = {cx + float(std::cos(a)), float(std::sin(a)), float(i)};
    }
    zo::polygon_fill(c.poly, v.data(), n, true);
    return c;
}

// The union of two polygons of n vertices each, the second moved by dx and
// turned by a fraction of a vertex step: one walk over both lists, so the
// time grows linearly with n. Two copies of one polygon share every vertex
// and edge.
void BM_Union(benchmark::State &state, float dx, float turn) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const block_polygon a = circle(n, 0.0f, 0.0f), b = circle(n, dx, turn / n);
    block_polygon out(2 * n);
    int32_t bridges[8], bridge_count = 0, first = 0;
    for (auto _ : state) {
        union_convex_polygons(a.poly, b.poly, out.poly, 1, bridges, &bridge_count, &first, 8);
        benchmark::DoNotOptimize(out.poly->count);
    }
    state.SetComplexityN(n);
}
BENCHMARK_CAPTURE(BM_Union, overlapping, 0.7f, 0.5f)
    ->RangeMultiplier(4)
    ->Range(16, 4096)
    ->Complexity();
BENCHMARK_CAPTURE(BM_Union, shared, 0.0f, 0.0f)->RangeMultiplier(4)->Range(16, 4096)->Complexity();

}  // namespace
