// The whole frame of the office scene split by where its time goes: the
// library's intake and each module's run (timed around the operations the
// frame calls them through), and what is left of the simulator's step (its
// rendering of the frame and the hand-over of results). The analyses a module
// asks for on the way are its own time. allocations_per_frame counts what the
// library allocates inside its calls.
#include <benchmark/benchmark.h>

#include "bench/timed_modules.h"
#if ZO_BENCH_LIBRARY_ALLOCATIONS
#include "bench/library_allocations.h"
#endif
#include "sim/loop.h"
#include "sim/presets.h"

namespace {

using namespace zo_bench;

void BM_WholeFrameByModule(benchmark::State &state) {
    timed_modules modules;
    sim::loop_session session(sim::preset("daylight_office"), 1);
    if (!session.created()) {
        state.SkipWithError("the simulated module makes no instance");
        return;
    }
    for (int f = 0; f < 12; ++f) session.step(nullptr);
    spent.fill(0.0);
    double total = 0.0;
#if ZO_BENCH_LIBRARY_ALLOCATIONS
    zo_bench::library_allocations allocations;
#endif
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        session.step(nullptr);
        total += std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    const double frames = double(state.iterations());
#if ZO_BENCH_LIBRARY_ALLOCATIONS
    state.counters["allocations_per_frame"] = double(allocations.inside()) / frames;
#endif
    for (size_t s = 0; s < slots; ++s) state.counters[slot_names[s]] = spent[s] / frames * 1e6;
    const double library = library_seconds();
    state.counters["library_us"] = library / frames * 1e6;
    state.counters["render_and_rest_us"] = (total - library) / frames * 1e6;
}
BENCHMARK(BM_WholeFrameByModule)->Unit(benchmark::kMicrosecond);

}  // namespace
