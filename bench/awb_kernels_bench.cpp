// White balance's per-frame kernels, plain against fast: the p-norm's powers
// of an 80 x 60 frame's candidates (filter responses of a camera's size), one
// at a time and in batches, and
// the whole statistics pass over such a frame with a characterization.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "awb/awb_p_norm_batch.h"
#include "awb/awb_p_norm_power.h"
#include "awb/awb_state.h"
#include "bench/kernel_variants.h"
#include "tests/support/awb_builder.h"

namespace {

struct power_inputs {
    std::vector<uint8_t> levels;
    std::vector<uint32_t> responses;
    explicit power_inputs(size_t n) : levels(3 * n), responses(n) {
        std::mt19937 rng(5);
        for (uint8_t &l : levels) l = static_cast<uint8_t>(20 + rng() % 200);
        // Sums of filter outputs over a block: around 10^5 .. 10^8.
        for (uint32_t &r : responses) r = 100000u + rng() % 100000000u;
    }
};

// Arguments: exponent, variant.
void BM_AwbPNormPowers(benchmark::State &state) {
    const power_inputs in(4800);
    const uint32_t p = static_cast<uint32_t>(state.range(0));
    double sums[3] = {0.0, 0.0, 0.0};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(1)), [&] {
        const bool plain = zo::kernel::plain();
        for (size_t i = 0; i < in.responses.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                const uint32_t level = in.levels[3 * i + c], k = in.responses[i];
                sums[c] += plain ? zo::awb_p_norm_power_plain(level, k, p)
                                 : zo::awb_p_norm_power_fast(level, k, p);
            }
        benchmark::DoNotOptimize(sums);
    });
}
BENCHMARK(BM_AwbPNormPowers)
    ->ArgNames({"p", "variant"})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Args({1, 1})
    ->UseManualTime();

// The same powers gathered in batches, as the statistics pass sums them, for
// responses of a camera's size (squares up to 2^53, all exact) and of up to
// 2^28 (most squares tested for their rounding). Arguments: exponent, largest
// response as a power of two, variant.
void BM_AwbPNormBatches(benchmark::State &state) {
    power_inputs in(4800);
    const uint32_t p = static_cast<uint32_t>(state.range(0));
    const uint32_t largest = uint32_t{1} << state.range(1);
    for (uint32_t &r : in.responses) r %= largest;
    double sums[3] = {0.0, 0.0, 0.0};
    zo::awb_p_norm_batch batch;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(2)), [&] {
        const uint8_t *levels = in.levels.data();
        if (zo::kernel::plain()) {
            for (size_t i = 0; i < in.responses.size(); ++i)
                for (int c = 0; c < 3; ++c)
                    sums[c] += zo::awb_p_norm_power_plain(levels[3 * i + c], in.responses[i], p);
        } else {
            for (size_t i = 0; i < in.responses.size(); ++i)
                zo::awb_p_norm_gather(batch, levels[3 * i], levels[3 * i + 1], levels[3 * i + 2],
                                      in.responses[i], p, sums);
            if (batch.count) zo::awb_p_norm_add_powers(batch, p, sums);
        }
        benchmark::DoNotOptimize(sums);
    });
}
BENCHMARK(BM_AwbPNormBatches)
    ->ArgNames({"p", "log2_response", "variant"})
    ->Args({2, 18, 1})
    ->Args({2, 18, 2})
    ->Args({2, 28, 1})
    ->Args({2, 28, 2})
    ->Args({1, 28, 2})
    ->UseManualTime();

// Arguments: variant.
void BM_AwbStatisticsPass(benchmark::State &state) {
    zo_test::awb_tuning tuning;
    zo_test::awb_instance awb(tuning.config());
    zo_test::awb_frame frame(80, 60);
    frame.render_grey(0.55f, 0.7f);
    std::mt19937 rng(9);
    for (int32_t &r : frame.af_responses(0, 80, 60))
        r = static_cast<int32_t>(100000u + rng() % 100000000u);
    if (!awb.state) {
        state.SkipWithError("no white balance");
        return;
    }
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        benchmark::DoNotOptimize(zo::awb_collect_candidates(frame.inputs(), *awb.state));
    });
}
BENCHMARK(BM_AwbStatisticsPass)->ArgNames({"variant"})->Arg(1)->Arg(2)->UseManualTime();

}  // namespace
