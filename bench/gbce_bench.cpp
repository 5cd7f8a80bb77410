// One GBCE run per frame: measures, smoothing, the 2048-entry gamma table and
// the tone map, on the built-in tuning with four curves; and the gamma table's
// stretch, plain against fast.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "adaptation/gbce_dynamic_curve.h"
#include "adaptation/gbce_state.h"
#include "adaptation/gbce_steps.h"
#include "bench/frame_view_data.h"
#include "bench/kernel_variants.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "toolkit/arena.h"

namespace {

// A frame of one or two exposures: a luma histogram spread over the range
// with its percentiles at the registered fractions, a 32 x 24 grid and one
// face.
struct bench_frame {
    std::vector<uint32_t> luma = std::vector<uint32_t>(256, 30);
    kvo_histogram histogram{};
    frame_analysis analysis{};
    std::vector<rgbs_cell> cells = std::vector<rgbs_cell>(32 * 24, rgbs_cell{90, 70, 50, 90, 0});
    rgbs_grid grid{};
    zo::frame_view_face face;
    zo::frame_view_exposure exposures[2];
    zo::frame_view_data data;

    bench_frame(uint32_t exposure_count, const percentile_registry *registry) {
        histogram.bins = 256;
        histogram.luma = luma.data();
        histogram.luma_count = 256 * 30;
        analysis.max_bin = 255;
        analysis.histogram = &histogram;
        zo_bench::rising_percentiles(registry, analysis.luma_percentiles);
        grid = {cells.data(), 32, 24, 0, 0};
        face.area_fraction = 0.025f;
        face.mean_luma = 120.0f;
        zo_bench::two_exposures(exposures, &grid, &analysis);
        data.exposures = {exposures, exposure_count};
        data.lux = 800.0f;
        data.registry = registry;
        data.tone_faces = {&face, 1};
    }
};

void BM_GbceRun(benchmark::State &state) {
    tuning_configuration *config = tuningconfiguration_init(nullptr, nullptr, nullptr, nullptr);
    // Four copies of the built-in curve: every blend and the face curve run.
    t3aplus_tuning *set = config->record_set;
    uint16_t *curves[4] = {set->gbce_tables[0], set->gbce_tables[0], set->gbce_tables[0],
                           set->gbce_tables[0]};
    uint16_t **kept = set->gbce_tables;
    set->gbce_tables = curves;
    set->gbce_table_count = 4;
    set->gbce->curve_count = 4;
    alloc_arena *arena = zo_alloc_init(get_gbce_memory_size());
    percentile_registry registry{};
    gbce_state *g = gbce_init_with_registry(arena, config, &registry, nullptr, nullptr);
    const auto exposures = static_cast<uint32_t>(state.range(0));
    bench_frame frame(exposures, &registry);
    const zo::frame_view view = exposures > 0 ? zo::frame_view(&frame.data) : zo::frame_view();
    const tone_run_input input{2, static_cast<int32_t>(state.range(1)), 0.0f, 0};
    for (auto _ : state) {
        frame.data.timestamp_us += 33333;
        benchmark::DoNotOptimize(gbce_run_frame(g, view, &input));
    }
    gbce_deinit(g);
    zo_alloc_deinit(arena);
    set->gbce_tables = kept;
    set->gbce_table_count = 1;
    tuningconfiguration_deinit(config);
}

// Exposures (0: no frame) x tone-map level (0 none, 1 split, 2 dynamic).
BENCHMARK(BM_GbceRun)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

}  // namespace

namespace {

// The gamma table's stretch over 1 100 entries of two 1024-entry curves,
// plain against each fast variant.
void BM_GbceStretch(benchmark::State &state) {
    std::vector<uint16_t> base(1024), chosen(1024);
    for (uint32_t i = 0; i < 1024; ++i) {
        base[i] = uint16_t(i * 255 / 1023);
        chosen[i] = uint16_t(std::min<uint32_t>(255, i * 300 / 1023));
    }
    zo::gbce_config config{};
    config.curve_length = 1024;
    config.curve_count = 2;
    config.curves[0] = base.data();
    config.curves[1] = chosen.data();
    zo::gbce_curve_choice choice;
    choice.black_index = 16;
    choice.white_index = 1112;
    choice.curve = 1;
    choice.weight = 300;
    std::array<float, zo::gbce_table_size> gamma;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::gbce_stretch_curves(config, choice, gamma);
        benchmark::DoNotOptimize(gamma.data());
    });
}
BENCHMARK(BM_GbceStretch)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The dynamic tone map's curve with a brightening shoulder (a gain of 2,
// exponent 2), plain against each fast variant, beside the curve taken with
// the library's std::pow and std::log as it was before the series.
void BM_GbceDynamicCurve(benchmark::State &state) {
    const zo::gbce_dynamic_curve c{zo::gbce_curve_form::brightening, 0.5, 2.0, 0.0875, 0.25};
    std::array<float, zo::gbce_table_size> map;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gbce_dynamic_curve_plain(c, map);
        else
            zo::gbce_dynamic_curve_fast(c, map);
        benchmark::DoNotOptimize(map.data());
    });
}
BENCHMARK(BM_GbceDynamicCurve)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GbceDynamicCurveLibraryFunctions(benchmark::State &state) {
    const double v = 2.0, k = 0.0875, w = 0.25, e = 0.5;
    std::array<float, zo::gbce_table_size> map;
    for (auto _ : state) {
        for (uint32_t i = 1; i < zo::gbce_table_size; ++i) {
            const double x = double(i) / 2047.0;
            const double m = std::pow(x, e);
            const double y = m <= k ? v * m : 1 + v * (k + w) * std::log((m + w) / (1 + w));
            map[i] = static_cast<float>(y / x);
        }
        benchmark::DoNotOptimize(map.data());
    }
}
BENCHMARK(BM_GbceDynamicCurveLibraryFunctions)->Unit(benchmark::kMicrosecond);

}  // namespace
