// The flicker detector's per-frame cost: the estimate on one exposure of a
// banded frame (row sums, temporal difference, the detrended pass when it
// runs, the multi-frame check and the median), and the whole decision step
// of an automatic run around it. Frames are rendered by the simulator before
// the timing starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "ae/ae_flicker_decision.h"
#include "ae/ae_flicker_detection.h"
#include "ae/ae_flicker_row_sums.h"
#include "bench/kernel_variants.h"
#include "sim/camera.h"
#include "sim/presets.h"
#include "toolkit/arena.h"

namespace {

struct rendered_frame {
    std::vector<uint8_t> luma;
    zo::flicker_exposure_statistics exposure;
};

// Frames of the 50 Hz preset at 20 % depth, as the detector reads them.
std::vector<rendered_frame> render(int frames, uint16_t grid_height, double light_hz) {
    sim::scene s = sim::preset("flicker_50hz");
    s.start.light.flicker_hz = light_hz;
    s.start.light.flicker_depth = 0.2;
    sim::camera_options o;
    o.statistics.grid_height = grid_height;
    o.initial_exposure_us = 4000;
    o.initial_gain = 4.0f;
    const sim::camera_module module;
    sim::camera cam(module, s, 1, o);
    std::vector<rendered_frame> out(static_cast<size_t>(frames));
    for (rendered_frame &r : out) {
        const rgbs_grid &g = *cam.render().statistics.rgbs_grids[0];
        r.luma.resize(size_t{g.width} * g.height);
        for (size_t i = 0; i < r.luma.size(); ++i) {
            const rgbs_cell &c = g.cells[i];
            r.luma[i] = uint8_t((c.gr + c.r + c.b + c.gb) >> 2);
        }
        r.exposure.grid_width = g.width;
        r.exposure.grid_height = g.height;
        r.exposure.luma = r.luma.data();
        r.exposure.has_analysis = true;
        r.exposure.weighted_luma_mean = 40.0f;
        r.exposure.total_exposure = 16000;
    }
    return out;
}

class detector {
public:
    detector() : arena_(zo_alloc_init(get_flicker_detection_memory_size())) {
        state_ = flicker_detection_init(arena_);
        zo::start_flicker_decision(state_);
    }
    ~detector() {
        flicker_detection_deinit(state_);
        zo_alloc_deinit(arena_);
    }
    detector(const detector &) = delete;
    detector &operator=(const detector &) = delete;
    flicker_detection_state *get() const { return state_; }

private:
    alloc_arena *arena_;
    flicker_detection_state *state_ = nullptr;
};

void BM_FlickerEstimate(benchmark::State &state) {
    const std::vector<rendered_frame> frames =
        render(30, uint16_t(state.range(0)), double(state.range(1)));
    detector d;
    size_t k = 0;
    for (auto _ : state) {
        const zo::flicker_frame_statistics f{{&frames[k].exposure, 1}};
        int32_t index = -1;
        benchmark::DoNotOptimize(
            zo::estimate_flicker(d.get(), f, 32500, flicker_none, 1, &index, false, false));
        k = (k + 1) % frames.size();
    }
}
// Grid heights 60 and 100 (the rings' rows) and 480 (folded); light of
// 100 Hz (rolling bands), 120 Hz (standing bands: the detrended pass) and
// steady.
BENCHMARK(BM_FlickerEstimate)
    ->Args({60, 100})
    ->Args({60, 120})
    ->Args({60, 0})
    ->Args({100, 100})
    ->Args({480, 100})
    ->Unit(benchmark::kMicrosecond);

// The same estimate, each run after a walk over 2 MB of other data has
// pushed the detector's rings and scratch out of the core's own caches (not
// out of the shared last level), as the other modules' frame work does
// between two AE runs; the frame's luma grid is read again before the run,
// as the frame analysis leaves it.
void BM_FlickerEstimateCold(benchmark::State &state) {
    const std::vector<rendered_frame> frames =
        render(30, uint16_t(state.range(0)), double(state.range(1)));
    detector d;
    std::vector<uint64_t> other(size_t{2} << 17, 1);
    size_t k = 0;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t &x : other) sum += ++x;
        // The luma grid is the frame analysis's, read just before AE runs.
        for (uint8_t v : frames[k].luma) sum += v;
        benchmark::DoNotOptimize(sum);
        const zo::flicker_frame_statistics f{{&frames[k].exposure, 1}};
        int32_t index = -1;
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            zo::estimate_flicker(d.get(), f, 32500, flicker_none, 1, &index, false, false));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        k = (k + 1) % frames.size();
    }
}
// A fixed count: the walk between runs takes far longer than the run.
BENCHMARK(BM_FlickerEstimateCold)
    ->Args({60, 100})
    ->Args({60, 0})
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The row sums alone, plain against fast, on the grids the estimate reads:
// 80 x 60 cells, and 80 x 480 folded five rows to one.
void BM_FlickerRowSums(benchmark::State &state) {
    const uint32_t height = uint32_t(state.range(1));
    const std::vector<rendered_frame> frames = render(1, uint16_t(height), 100.0);
    const uint32_t fold = (height + 99) / 100;
    int32_t rows[100];
    const rendered_frame &f = frames[0];
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::flicker_row_sums(f.luma.data(), f.exposure.grid_width, f.exposure.grid_height, fold,
                             rows);
        benchmark::DoNotOptimize(rows);
    });
}
BENCHMARK(BM_FlickerRowSums)
    ->ArgNames({"variant", "height"})
    ->Args({2, 60})
    ->Args({1, 60})
    ->Args({2, 480})
    ->Args({1, 480})
    ->UseManualTime();

void BM_FlickerDecision(benchmark::State &state) {
    const std::vector<rendered_frame> frames = render(30, 60, 100.0);
    detector d;
    zo::flicker_decision_input in;
    in.frame_time_us = 32500;
    in.exposure_count = 1;
    in.shortest_exposure_time = 4000;
    in.largest_total_exposure = 16000;
    in.keep_detecting = true;
    uint32_t accepted = flicker_none;
    ae_persistent_record record{};
    size_t k = 0;
    for (auto _ : state) {
        const zo::flicker_frame_statistics f{{&frames[k].exposure, 1}};
        benchmark::DoNotOptimize(zo::decide_flicker_mode(d.get(), f, in, &accepted, &record));
        k = (k + 1) % frames.size();
    }
}
BENCHMARK(BM_FlickerDecision)->Unit(benchmark::kMicrosecond);

}  // namespace
