// Creating and destroying an instance, as a camera stack does when it opens
// the sensor: on the simulated module's tuning file, NVM and characterization,
// and on the built-in tuning. Creation binds the tuning configuration (the
// chromaticity characterization among it) and takes every module's blocks.
// BM_CreatedHeap reports, beside the time, the heap an instance of one
// exposure holds once created on grids of 80 x 60 and 32 x 32.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/zo_mkn.h"
#include "sim/camera_module.h"
#include "sim/instance_heap.h"
#include "zo_kvo.h"
#include "zo_kvo_platform.h"

namespace {

// The built-in tuning holds neither white balance nor the shading adaptor,
// and each creation says so.
void drop(void *, int, const char *) {}

void BM_Create(benchmark::State &state, bool builtin_tuning) {
    const sim::camera_module module;
    sim::module_inputs inputs(module);
    makernote *mkn = zo_mkn_init(0, 1u << 18, 0);
    zo_log_set_sink(drop, nullptr);
    for (auto _ : state) {
        zo_kvo_handle *h = inputs.create(24, 18, 3, mkn, builtin_tuning);
        if (!h) {
            state.SkipWithError("the instance is not created");
            break;
        }
        zo_kvo_deinit(h);
    }
    zo_log_set_sink(nullptr, nullptr);
    zo_mkn_uninit(mkn);
}
BENCHMARK_CAPTURE(BM_Create, module_tuning, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Create, builtin_tuning, true)->Unit(benchmark::kMicrosecond);

// heap_after_creation: bytes held from creation to destruction (the same on
// every iteration).
void BM_CreatedHeap(benchmark::State &state) {
    const sim::camera_module module;
    const auto width = uint16_t(state.range(0));
    const auto height = uint16_t(state.range(1));
    zo_log_set_sink(drop, nullptr);
    size_t held = 0;
    for (auto _ : state) {
        held = sim::heap_after_creation(module, width, height, 1);
        if (held == 0) {
            state.SkipWithError("the instance is not created");
            break;
        }
    }
    zo_log_set_sink(nullptr, nullptr);
    state.counters["heap_after_creation"] = double(held);
}
BENCHMARK(BM_CreatedHeap)->Args({80, 60})->Args({32, 32})->Unit(benchmark::kMicrosecond);

}  // namespace
