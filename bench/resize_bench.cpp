#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "toolkit/resize_bilinear.h"

namespace {

// An 80 x 60 statistics grid brought onto a module's grid, down and up.
void BM_ResizeBilinearUint16(benchmark::State &state) {
    const int32_t dw = int32_t(state.range(0)), dh = int32_t(state.range(1));
    std::mt19937 rng(1);
    std::vector<uint16_t> src(80 * 60), dst(size_t(dw) * dh);
    for (auto &v : src) v = uint16_t(rng());
    for (auto _ : state) {
        benchmark::DoNotOptimize(resize_2d_array_uint16(src.data(), 80, 60, dst.data(), dw, dh));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ResizeBilinearUint16)->Args({32, 24})->Args({160, 120});

void BM_ResizeBilinearUint32(benchmark::State &state) {
    std::mt19937 rng(2);
    std::vector<uint32_t> src(80 * 60), dst(32 * 24);
    for (auto &v : src) v = uint32_t(rng());
    for (auto _ : state) {
        benchmark::DoNotOptimize(resize_2d_array_uint32(src.data(), 80, 60, dst.data(), 32, 24));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ResizeBilinearUint32);

}  // namespace
