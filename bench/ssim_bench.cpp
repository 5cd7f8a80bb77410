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
// statistics as the reference; the second argument names the fast variant
// (bench/kernel_variants.h).
// Each call's reference is the grid the call before took as current, as in
// scene-change detection; a timed run is a sequence of such calls, so that
// what a call keeps for the next is used as it is frame after frame.
void BM_SsimPair(benchmark::State &state) {
    constexpr int kSequence = 16;
    const bool reuse = state.range(0) != 0;
    std::array<float, 256> noise{};
    for (size_t i = 0; i < 60; ++i) noise[i] = 1.0f;
    zo::ssim_workspace *ctx = zo::ssim_workspace_create(kWidth, kHeight, noise.data());
    std::mt19937 rng(1);
    std::vector<uint8_t> a(kWidth * kHeight), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(rng()), b[i] = uint8_t(a[i] ^ (rng() & 7));
    std::vector<float> blocks(16 * 12);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(1)), [&] {
        for (int i = 0; i < kSequence; ++i) {
            const uint8_t *current = i % 2 ? b.data() : a.data();
            const uint8_t *reference = i % 2 ? a.data() : b.data();
            benchmark::DoNotOptimize(zo::ssim_compare(*ctx, current, reference, kWidth, kHeight, 16,
                                                      1.0f, 12, reuse ? 0 : 1, blocks.data()));
        }
    });
    // Per comparison.
    for (const char *name : {"plain_ns", "fast_ns"})
        state.counters[name] = state.counters[name] / kSequence;
    zo::ssim_workspace_destroy(ctx);
}
BENCHMARK(BM_SsimPair)
    ->ArgNames({"reuse", "variant"})
    ->ArgsProduct({{0, 1}, {1, 2, 3}})
    ->UseManualTime();

// Scene change's comparison as it makes it: each 80 x 60 luma grid against
// the one before, the library's noise table (a step function, whose steps
// the fast look-up uses), the global mean in every 8 x 6 block, the
// reference's statistics reused. The grids are smooth with some noise, as
// a scene's luma is. The argument names the fast variant.
void BM_SsimSceneChange(benchmark::State &state) {
    constexpr int kSequence = 16;
    float noise[256];
    zo::ssim_noise_variance_table(noise);
    zo::ssim_workspace *ctx = zo::ssim_workspace_create(kWidth, kHeight, noise);
    std::mt19937 rng(3);
    std::vector<std::vector<uint8_t>> grids(kSequence + 1, std::vector<uint8_t>(kWidth * kHeight));
    for (size_t f = 0; f < grids.size(); ++f)
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                grids[f][size_t(y * kWidth + x)] =
                    uint8_t((3 * x + 2 * y + int32_t(f)) % 200 + 10 + int32_t(rng() % 9));
    std::vector<float> blocks(8 * 6);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        for (int i = 0; i < kSequence; ++i)
            benchmark::DoNotOptimize(zo::ssim_compare(*ctx, grids[size_t(i + 1)].data(),
                                                      grids[size_t(i)].data(), kWidth, kHeight, 8,
                                                      0.0f, 6, 0, blocks.data()));
    });
    for (const char *name : {"plain_ns", "fast_ns"})
        state.counters[name] = state.counters[name] / kSequence;
    zo::ssim_workspace_destroy(ctx);
}
BENCHMARK(BM_SsimSceneChange)->ArgNames({"variant"})->Arg(1)->Arg(2)->Arg(3)->UseManualTime();

}  // namespace
