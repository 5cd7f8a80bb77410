// Rendering one frame of the scene simulator: closed-loop tests render
// hundreds, so a frame of 80 x 60 cells with AF and depth grids must stay well
// under a millisecond.
#include <benchmark/benchmark.h>

#include <string>

#include "sim/camera.h"
#include "sim/presets.h"

namespace {

void render(benchmark::State &state, const std::string &preset, sim::camera_options options) {
    const sim::camera_module module;
    sim::camera cam(module, sim::preset(preset), 1, options);
    for (auto _ : state) benchmark::DoNotOptimize(cam.render().statistics.rgbs_grids);
}

void BM_SimRenderFrame(benchmark::State &state) {
    sim::camera_options options;
    options.statistics.subsamples = static_cast<int>(state.range(0));
    render(state, "daylight_office", options);
}
BENCHMARK(BM_SimRenderFrame)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_SimRenderFlicker(benchmark::State &state) {
    render(state, "flicker_50hz", {});
}
BENCHMARK(BM_SimRenderFlicker)->Unit(benchmark::kMicrosecond);

void BM_SimRenderMultiExposure(benchmark::State &state) {
    sim::camera_options options;
    options.statistics.exposures = static_cast<uint32_t>(state.range(0));
    options.statistics.histograms = true;
    render(state, "backlit_face", options);
}
BENCHMARK(BM_SimRenderMultiExposure)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
