// White balance's per-frame kernels, plain against fast: the p-norm's powers
// of an 80 x 60 frame's cells in runs of 64, as the statistics pass adds them
// (filter responses of a camera's size), the whole statistics pass over
// such a frame with a characterization (awb_candidate_collection, through
// the pass that calls it), and the quick grey world's sums
// (awb_grey_world_sums) and the white map's adding of its candidates
// (awb_white_map_sums) over it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "awb/awb_p_norm_sums.h"
#include "awb/awb_state.h"
#include "awb/awb_white_map_sums.h"
#include "bench/kernel_variants.h"
#include "tests/support/awb_builder.h"

namespace {

// The run scan's arrays of a frame: levels, verdicts (nearly every cell
// passes, as in a grey scene) and responses.
struct power_inputs {
    std::vector<uint32_t> r, g, b, keep;
    std::vector<int32_t> responses;
    explicit power_inputs(size_t n) : r(n), g(n), b(n), keep(n), responses(n) {
        std::mt19937 rng(5);
        for (size_t i = 0; i < n; ++i) {
            r[i] = 20 + rng() % 200;
            g[i] = 20 + rng() % 200;
            b[i] = 20 + rng() % 200;
            keep[i] = rng() % 32 ? ~0u : 0u;
            // Sums of filter outputs over a block: around 10^5 .. 10^8.
            responses[i] = static_cast<int32_t>(100000u + rng() % 100000000u);
        }
    }
};

// The sums of 4 800 cells' powers, plain cell by cell against the run kernel.
// Arguments: exponent, variant.
void BM_AwbPNormRuns(benchmark::State &state) {
    const power_inputs in(4800);
    const uint32_t p = static_cast<uint32_t>(state.range(0));
    zo::awb_p_norm_sums sums;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(1)), [&] {
        const uint32_t n = static_cast<uint32_t>(in.responses.size());
        if (zo::kernel::plain()) {
            for (uint32_t i = 0; i < n; ++i)
                if (in.keep[i])
                    sums.add(i % 64, in.r[i], in.g[i], in.b[i],
                             static_cast<uint32_t>(in.responses[i]), p);
        } else {
            for (uint32_t first = 0; first < n; first += 64)
                zo::awb_p_norm_add_run(sums, in.r.data() + first, in.g.data() + first,
                                       in.b.data() + first, in.keep.data() + first,
                                       in.responses.data() + first, std::min(64u, n - first), p);
        }
        benchmark::DoNotOptimize(sums);
    });
}
BENCHMARK(BM_AwbPNormRuns)
    ->ArgNames({"p", "variant"})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Args({1, 2})
    ->UseManualTime();

// The statistics pass, its collection plain cell by cell against the fast
// form's runs and kept weights. Arguments: variant.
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

// The quick grey world over such a frame, plain cell by cell against the runs.
// Arguments: variant.
void BM_AwbGreyWorldSums(benchmark::State &state) {
    zo_test::awb_tuning tuning;
    zo_test::awb_instance awb(tuning.config());
    zo_test::awb_frame frame(80, 60);
    frame.render_grey(0.55f, 0.7f);
    if (!awb.state) {
        state.SkipWithError("no white balance");
        return;
    }
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        benchmark::DoNotOptimize(zo::awb_grey_world_quick(frame.inputs(), *awb.state));
    });
}
BENCHMARK(BM_AwbGreyWorldSums)->ArgNames({"variant"})->Arg(1)->Arg(2)->UseManualTime();

// The white map's adding of the candidates of such a frame after a fast
// statistics pass, plain candidate by candidate against the numbered levels,
// with the map's box, band and weight tests stood in by light ones.
// Arguments: variant.
void BM_AwbWhiteMapSums(benchmark::State &state) {
    zo_test::awb_tuning tuning;
    zo_test::awb_instance awb(tuning.config());
    zo_test::awb_frame frame(80, 60);
    frame.render_grey(0.55f, 0.7f);
    if (!awb.state || !zo::kernel::supported(zo_bench::fast_variant(state.range(0)))) {
        state.SkipWithError("no white balance or variant");
        return;
    }
    zo::kernel::force(zo_bench::fast_variant(state.range(0)));
    zo::awb_collect_candidates(frame.inputs(), *awb.state);
    const auto in_box = [](const polygon_vertex &p) { return p.x > 0.2f && p.y < 2.0f; };
    const auto band_of = [](const polygon_vertex &p) { return p.x < p.y ? 0 : 1; };
    const auto weight_of = [](const polygon_vertex &p, int32_t) { return 1.0f / (1.0f + p.value); };
    const zo::awb_white_map_placing placing =
        zo::awb_white_map_placing_of(in_box, band_of, weight_of);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::awb_white_map_sums sums;
        zo::awb_white_map_add_candidates(placing, *awb.state, sums);
        benchmark::DoNotOptimize(sums);
    });
}
BENCHMARK(BM_AwbWhiteMapSums)->ArgNames({"variant"})->Arg(1)->Arg(2)->UseManualTime();

}  // namespace
