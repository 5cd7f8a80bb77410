// The spread of the whole frame's cost, not only its mean: 2 000 frames of the
// office scene at 30 frames per second after a warm-up, every module every
// frame, each frame's library time (intake and every module's run) kept, and
// the mean, median, 99th percentile and slowest frame reported, beside the
// slowest of the frames on which the shading adaptor computed new weights
// (with the light-source estimate) or rebuilt its tables, split by slot, and
// each slot's mean. The periodic work makes the tail, so it is the tail that
// is watched. The benchmark's own time is the mean library time of a frame;
// allocations_per_frame counts what the library allocates inside its calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "adaptation/sa_state.h"
#include "bench/timed_modules.h"
#if ZO_BENCH_LIBRARY_ALLOCATIONS
#include "bench/library_allocations.h"
#endif
#include "sim/loop.h"
#include "sim/presets.h"

namespace {

using namespace zo_bench;

constexpr int warm_up_frames = 60;
constexpr int measured_frames = 2000;

// Set by the shading adaptor's run when it computed weights or rebuilt tables.
bool shading_updated = false;

void timed_shading_run(sa_state *sa, tuning_configuration *tuning, atbx_frame *frame,
                       const awb_results *awb, const frame_params *params, float convergence_time) {
    const uint64_t weights = sa && sa->blend ? sa->blend->weights_time_us : 0;
    const uint64_t table = sa && sa->blend ? sa->blend->table_time_us : 0;
    {
        const slot_timer t{zo_bench::sa};
        sa_default_ops.run(sa, tuning, frame, awb, params, convergence_time);
    }
    if (sa && sa->blend)
        shading_updated |=
            sa->blend->weights_time_us != weights || sa->blend->table_time_us != table;
}

double percentile(const std::vector<double> &sorted, double share) {
    const size_t at = std::min(sorted.size() - 1, size_t(share * double(sorted.size())));
    return sorted[at];
}

void BM_FrameP99(benchmark::State &state, uint16_t width, uint16_t height) {
    timed_modules modules;
    modules.sa_ops.run = timed_shading_run;
    sim::loop_options options;
    options.camera.statistics.grid_width = width;
    options.camera.statistics.grid_height = height;
    options.camera.frame_interval_us = 33333;
    sim::loop_session session(sim::preset("daylight_office"), 1, options);
    if (!session.created()) {
        state.SkipWithError("the simulated module makes no instance");
        return;
    }
    for (int f = 0; f < warm_up_frames; ++f) session.step(nullptr);
    std::vector<double> frames(measured_frames);
    double update_frame = 0.0;
    int updates = 0;
    // Where the time of the slowest shading-update frame went, by slot, and
    // where the mean went.
    std::array<double, slots> update_split{}, slot_sums{};
#if ZO_BENCH_LIBRARY_ALLOCATIONS
    zo_bench::library_allocations allocations;
#endif
    for (auto _ : state) {
        update_frame = 0.0;
        updates = 0;
        slot_sums.fill(0.0);
        for (double &us : frames) {
            shading_updated = false;
            const std::array<double, slots> before = spent;
            session.step(nullptr);
            std::array<double, slots> split{};
            for (size_t s = 0; s < slots; ++s) split[s] = (spent[s] - before[s]) * 1e6;
            us = 0.0;
            for (size_t s = 0; s < slots; ++s) {
                us += split[s];
                slot_sums[s] += split[s];
            }
            if (shading_updated) {
                if (us > update_frame) update_split = split;
                update_frame = std::max(update_frame, us);
                ++updates;
            }
        }
        double sum = 0.0;
        for (double us : frames) sum += us;
        state.SetIterationTime(sum / double(frames.size()) * 1e-6);
    }
#if ZO_BENCH_LIBRARY_ALLOCATIONS
    state.counters["allocations_per_frame"] =
        double(allocations.inside()) / (double(frames.size()) * double(state.iterations()));
#endif
    double sum = 0.0;
    for (double us : frames) sum += us;
    std::sort(frames.begin(), frames.end());
    state.counters["mean_us"] = sum / double(frames.size());
    state.counters["median_us"] = percentile(frames, 0.5);
    state.counters["p99_us"] = percentile(frames, 0.99);
    state.counters["slowest_us"] = frames.back();
    state.counters["shading_update_us"] = update_frame;
    state.counters["shading_updates"] = updates;
    for (size_t s = 0; s < slots; ++s) {
        state.counters[std::string("update_") + slot_names[s]] = update_split[s];
        state.counters[std::string("mean_") + slot_names[s]] = slot_sums[s] / double(frames.size());
    }
}
const bool registered = [] {
    constexpr uint16_t grids[][2] = {{16, 12}, {32, 32}, {80, 60}, {200, 200}};
    for (const auto &g : grids) {
        const std::string name =
            "BM_FrameP99/frame_p99_" + std::to_string(g[0]) + "x" + std::to_string(g[1]);
        benchmark::RegisterBenchmark(name.c_str(), BM_FrameP99, g[0], g[1])
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
