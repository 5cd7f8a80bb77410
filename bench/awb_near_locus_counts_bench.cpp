// The search window's count of the grey candidates near the locus
// (awb_near_locus_counts), plain candidate by candidate against the fast
// form's numbered level triples, over an 80 x 60 frame after a fast
// statistics pass: a grey scene on the locus beside a block of colours off it,
// in a few hundred level triples.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "awb/awb_near_locus_counts.h"
#include "awb/awb_state.h"
#include "bench/kernel_variants.h"
#include "tests/support/awb_builder.h"

namespace {

// Arguments: variant.
void BM_AwbNearLocusCounts(benchmark::State &state) {
    zo_test::awb_tuning tuning;
    zo_test::awb_instance awb(tuning.config());
    zo_test::awb_frame frame(80, 60);
    // Levels that repeat as the office scene's do: a few hundred triples.
    const std::array<float, 2> grey = zo_test::awb_grey_at(5000.0f);
    std::mt19937 rng(13);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 80; ++x) {
            rgbs_cell &c = frame.at(x, y);
            if (x < 40 && y >= 20 && y < 50) {
                const uint8_t g = static_cast<uint8_t>(40 + 16 * (rng() % 8));
                c = {static_cast<uint8_t>(30 + 20 * (rng() % 6)), g,
                     static_cast<uint8_t>(30 + 20 * (rng() % 6)), g, 0};
                continue;
            }
            c = zo_test::grey_cell(grey[0], grey[1], static_cast<uint8_t>(40 + 10 * (rng() % 12)));
            c.r = static_cast<uint8_t>(c.r + rng() % 3 - 1);
            c.b = static_cast<uint8_t>(c.b + rng() % 3 - 1);
        }
    if (!awb.state || !zo::kernel::supported(zo_bench::fast_variant(state.range(0)))) {
        state.SkipWithError("no white balance or variant");
        return;
    }
    zo::kernel::force(zo_bench::fast_variant(state.range(0)));
    zo::awb_collect_candidates(frame.inputs(), *awb.state);
    const chromaticity_characterization &cc = *awb.state->config.chromaticity;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::awb_near_locus_counts counts;
        zo::awb_count_near_locus(*awb.state, cc, counts);
        benchmark::DoNotOptimize(counts);
    });
    state.counters["candidates"] = awb.state->candidate_count;
    state.counters["numbers"] = awb.state->level_count;
}
BENCHMARK(BM_AwbNearLocusCounts)->ArgNames({"variant"})->Arg(1)->Arg(2)->UseManualTime();

}  // namespace
