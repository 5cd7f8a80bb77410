// Light-source estimation per frame on an 80 x 60 grey wall lit by the
// coldest light source while the ISP applied the warmest one's tables: the
// intake of the frame and the estimation run, for 3 and for 8 characterized
// light sources, with the heap allocations of each frame; and the same frame
// without candidates, where only the intake is left.
#include <benchmark/benchmark.h>

#include <vector>

#include "analysis/atbx_lse.h"
#include "analysis/atbx_module.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/lse_builder.h"

namespace {

void BM_LightSourceEstimation(benchmark::State &state, uint32_t lights, bool candidates) {
    zo_test::lse_fixture f({.grid_width = 80, .grid_height = 60, .lights = lights});
    zo_test::statistics_builder wall = f.wall({.scene_light = lights - 1, .applied_light = 0}, 0);
    // Priors on the warm light, the bias on the two coldest.
    std::vector<uint16_t> priors(lights, 0), bias(lights, 0), weights(lights);
    priors[0] = 256;
    if (candidates) bias[lights - 2] = bias[lights - 1] = 128;
    const uint32_t cct = candidates ? 7500 : 2000;
    const auto run = [&](atbx_frame *frame) {
        weights = priors;
        return atbx_lse_run(frame, weights.data(), priors.data(), bias.data(),
                            f.tuning().cmc().data(), f.tuning().chromaticity(), f.whole_table(),
                            cct, f.ccts());
    };
    // The first run builds the tables of the grid size.
    if (!f.state() || !run(wall.take_into(f.toolbox()))) {
        state.SkipWithError("no estimation on the wall");
        return;
    }
    long allocations = 0;
    {
        zo_test::alloc_failure counter(-1);
        for (auto _ : state) {
            ++wall.frame_id;
            wall.timestamp += 33333;
            benchmark::DoNotOptimize(run(wall.take_into(f.toolbox())));
        }
        allocations = counter.attempts();
    }
    state.counters["allocations_per_frame"] =
        benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["weight_of_the_scene_light"] = double(weights[lights - 1]);
}
BENCHMARK_CAPTURE(BM_LightSourceEstimation, lights_3, 3u, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LightSourceEstimation, lights_8, 8u, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LightSourceEstimation, lights_8_no_candidates, 8u, false)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
