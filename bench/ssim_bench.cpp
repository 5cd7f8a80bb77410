#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "bench/kernel_variants.h"
#include "toolkit/ssim.h"

namespace {

constexpr int32_t kWidth = 80, kHeight = 60;

// A frame-to-frame comparison of an 80 x 60 luma grid with 16 x 12 block
// means, with (first argument 1) and without reuse of the previous call's
// statistics as the reference; the second argument names the fast variant.
void BM_SsimPair(benchmark::State &state) {
    const bool reuse = state.range(0) != 0;
    std::array<float, 256> noise{};
    for (size_t i = 0; i < 60; ++i) noise[i] = 1.0f;
    ssim_context *ctx = zo::ssim_context_create(kWidth, kHeight, noise.data());
    std::mt19937 rng(1);
    std::vector<uint8_t> a(kWidth * kHeight), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(rng()), b[i] = uint8_t(a[i] ^ (rng() & 7));
    std::vector<float> blocks(16 * 12);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(1)), [&] {
        benchmark::DoNotOptimize(ssim(a.data(), b.data(), ctx, kWidth, kHeight, 16, 1.0f, 12,
                                      reuse ? 0 : 1, blocks.data()));
    });
    zo::ssim_context_destroy(ctx);
}
BENCHMARK(BM_SsimPair)
    ->ArgNames({"reuse", "variant"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->UseManualTime();

}  // namespace
