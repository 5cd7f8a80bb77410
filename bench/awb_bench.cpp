// One white-balance run per frame on a grey scene with a patch of foliage:
// the plain run (full estimates at 15 Hz) and the dynamic one, and the
// statistics pass alone, on grids of 32 x 24 and 64 x 48 cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "awb/awb_state.h"
#include "core/config/chromaticity_characterization.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"

namespace {

std::array<float, 2> grey_at(float cct) {
    const float mired = 1e6f / cct;
    return {0.3f + 0.0015f * mired, 1.1f - 0.0018f * mired + 1e-6f * mired * mired};
}

uint16_t q10(float v) {
    return static_cast<uint16_t>(std::clamp(std::lround(v * 1024.0f), 0L, 65535L));
}

// Record 260 with one light-source table of nine entries along the locus,
// its pairs 0.02, 0.06 and 0.04 across it.
struct bench_tuning {
    t3aplus_tuning set{};
    std::vector<uint8_t> entries;
    std::vector<uint16_t> gains;
    zo::awb_light_source_table table{};
    tuning_configuration config{};

    bench_tuning() {
        const uint16_t ccts[] = {10000, 8000, 6500, 5500, 4500, 3700, 3000, 2500, 2000};
        for (uint16_t cct : ccts) {
            const auto at = grey_at(cct), hot = grey_at(cct * 1.01f), cold = grey_at(cct / 1.01f);
            float tx = hot[0] - cold[0], ty = hot[1] - cold[1];
            const float len = std::hypot(tx, ty);
            const float nx = -ty / len, ny = tx / len;
            entries.push_back(uint8_t(cct));
            entries.push_back(uint8_t(cct >> 8));
            for (float w : {0.02f, 0.06f, 0.04f}) {
                for (float v : {at[0] + w * nx, at[1] + w * ny, at[0] - w * nx, at[1] - w * ny}) {
                    const uint16_t q = q10(v);
                    entries.push_back(uint8_t(q));
                    entries.push_back(uint8_t(q >> 8));
                }
            }
            gains.push_back(1024);
            gains.push_back(1024);
        }
        table.entry_count = 9;
        table.entries = reinterpret_cast<const uint8_t(*)[26]>(entries.data());
        table.gains = reinterpret_cast<uint16_t(*)[2]>(gains.data());
        set.awb_light_source_tables = &table;
        set.awb_light_source_table_count = 1;
        zo::awb_head &h = set.awb;
        h.record_id = 260;
        h.algorithm_version = 3;
        h.locus_point_count = 24;
        h.white_map_blend_q8 = 256;
        h.default_cct = 5000;
        h.saturated_count_limit = 3;
        h.dark_limit_base = 2;
        h.dark_limit_slope_q8 = 13;
        h.convergence_time_1_q8 = h.convergence_time_2_q8 = h.convergence_time_3_q8 = 256;
        h.white_point_filter_length = 8;
        h.min_candidate_count = 5;
        h.band1_extension_q8 = 307;
        h.band2_extension_q8 = 410;
        h.max_cct_window_width = 5;
        h.min_cct_window_width = 3;
        h.band1_weight_q16 = 13107;
        h.band2_weight_q16 = 5898;
        h.brightness_lower = 10;
        h.brightness_upper = 100;
        config.record_set = &set;
        config.chromaticity = chromaticity_characterization_init(nullptr, &set, nullptr, nullptr);
    }
    ~bench_tuning() { chromaticity_characterization_deinit(config.chromaticity); }
};

struct bench_frame {
    std::vector<rgbs_cell> cells;
    rgbs_grid grid{};
    awb_frame_inputs in{};

    bench_frame(uint16_t width, uint16_t height) : cells(size_t{width} * height) {
        const auto light = grey_at(4000.0f);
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
    bench_tuning tuning;
    tuning.set.awb.algorithm_version = static_cast<uint16_t>(state.range(0));
    awb_state *awb = awb_init(&tuning.config, nullptr, 64, 48, nullptr, nullptr);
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
    bench_tuning tuning;
    awb_state *awb = awb_init(&tuning.config, nullptr, 64, 48, nullptr, nullptr);
    bench_frame frame(static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
    for (auto _ : state) {
        frame.in.timestamp_us += 33333;
        benchmark::DoNotOptimize(zo::awb_run_plain(frame.in, *awb, 0, nullptr, nullptr, 0.0f));
    }
    awb_deinit(awb);
}
BENCHMARK(BM_AwbFullEstimate)->ArgNames({"width", "height"})->Args({32, 24})->Args({64, 48});

}  // namespace
