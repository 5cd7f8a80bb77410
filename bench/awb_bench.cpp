// One white-balance run per frame on a grey scene with a patch of foliage:
// the plain run (full estimates at 15 Hz) and the dynamic one, and the
// statistics pass alone, on grids of 32 x 24 and 64 x 48 cells.
#include <benchmark/benchmark.h>

#include <vector>

#include "awb/awb_state.h"
#include "tests/support/awb_builder.h"

namespace {

struct bench_frame {
    std::vector<rgbs_cell> cells;
    rgbs_grid grid{};
    awb_frame_inputs in{};

    bench_frame(uint16_t width, uint16_t height) : cells(size_t{width} * height) {
        const auto light = zo_test::awb_grey_at(4000.0f);
        for (size_t i = 0; i < cells.size(); ++i) {
            const float g = 40.0f + float((i * 37) % 161);
            cells[i] = {uint8_t(g), uint8_t(g * light[0]), uint8_t(g * light[1]), uint8_t(g), 0};
        }
        for (size_t i = 0; i < cells.size() / 4; ++i)
            cells[i] = {120, uint8_t(60 * light[0]), uint8_t(48 * light[1]), 120, 0};
        grid = {cells.data(), width, height, 0, 0};
        in.present = true;
        in.exposure_count = 1;
        in.exposures[0] = {&grid, nullptr};
        in.default_total_gain = 1.0f;
        in.default_analysis = true;
        in.lux = 800.0f;
    }
};

void BM_AwbRun(benchmark::State &state) {
    zo_test::awb_tuning_layout layout;
    layout.algorithm_version = static_cast<uint16_t>(state.range(0));
    layout.with_cmc = false;
    zo_test::awb_tuning tuning(layout);
    awb_state *awb = awb_init(tuning.config(), nullptr, 64, 48, nullptr, nullptr);
    bench_frame frame(static_cast<uint16_t>(state.range(1)), static_cast<uint16_t>(state.range(2)));
    const bool dynamic = state.range(0) == 4;
    for (auto _ : state) {
        frame.in.timestamp_us += 33333;
        benchmark::DoNotOptimize(
            dynamic ? zo::awb_run_dynamic(frame.in, *awb, 0, nullptr, nullptr, 1.0f)
                    : zo::awb_run_plain(frame.in, *awb, 0, nullptr, nullptr, 1.0f));
    }
    awb_deinit(awb);
}
BENCHMARK(BM_AwbRun)
    ->ArgNames({"version", "width", "height"})
    ->Args({3, 32, 24})
    ->Args({3, 64, 48})
    ->Args({4, 32, 24})
    ->Args({4, 64, 48});

// The full estimate's cost without the rate gate: statistics pass and
// combination every frame.
void BM_AwbFullEstimate(benchmark::State &state) {
    zo_test::awb_tuning_layout layout;
    layout.with_cmc = false;
    zo_test::awb_tuning tuning(layout);
    awb_state *awb = awb_init(tuning.config(), nullptr, 64, 48, nullptr, nullptr);
    bench_frame frame(static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
    for (auto _ : state) {
        frame.in.timestamp_us += 33333;
        benchmark::DoNotOptimize(zo::awb_run_plain(frame.in, *awb, 0, nullptr, nullptr, 0.0f));
    }
    awb_deinit(awb);
}
BENCHMARK(BM_AwbFullEstimate)->ArgNames({"width", "height"})->Args({32, 24})->Args({64, 48});

}  // namespace
