// The frame and the run loop the GTM benchmarks share: an 80 x 60 frame of
// one or two exposures, and GTM created on the built-in tuning as a variant
// function leaves it, warmed up, then run once per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "adaptation/gtm_state.h"
#include "bench/frame_view_data.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "toolkit/arena.h"

namespace zo_bench {

constexpr uint16_t grid_width = 80, grid_height = 60;

// A frame of one or two exposures: a grid with a gradient and some clipping,
// a weighted histogram spread over the range with its percentiles at the
// registered fractions, one face.
struct gtm_bench_frame {
    std::vector<rgbs_cell> cells;
    rgbs_grid grid{};
    std::vector<uint32_t> weighted = std::vector<uint32_t>(256, 40);
    kvo_histogram histogram{};
    frame_analysis analysis{};
    std::vector<uint32_t> face_luma = std::vector<uint32_t>(256, 0);
    zo::frame_view_face face;
    awb_results awb{};
    zo::frame_view_exposure exposures[2];
    zo::frame_view_data data;
    gtm_cross_module_values flags;

    gtm_bench_frame(uint32_t exposure_count, const percentile_registry *registry) {
        for (uint16_t row = 0; row < grid_height; ++row) {
            for (uint16_t col = 0; col < grid_width; ++col) {
                const uint8_t v = static_cast<uint8_t>((row * 3 + col * 2) % 256);
                cells.push_back(
                    {v, v, static_cast<uint8_t>(v / 2), v, static_cast<uint8_t>(v > 240 ? 80 : 0)});
            }
        }
        grid = {cells.data(), grid_width, grid_height, 0, 0};
        histogram.bins = 256;
        histogram.luma = weighted.data();
        histogram.luma_count = 256 * 40;
        analysis.max_bin = 255;
        analysis.weighted_histogram = &histogram;
        zo_bench::rising_percentiles(registry, analysis.weighted_channel_percentiles);
        face_luma[120] = 500;
        face.area_fraction = 0.04f;
        face.luma = face_luma.data();
        face.bins = 256;
        face.pixel_count = 500;
        face.rectangle[0] = 30;
        face.rectangle[1] = 20;
        face.rectangle[2] = 40;
        face.rectangle[3] = 32;
        awb.final_r_per_g = 0.55f;
        awb.final_b_per_g = 0.66f;
        zo_bench::two_exposures(exposures, &grid, &analysis);
        data.exposures = {exposures, exposure_count};
        data.from_ae.two_exposure_mode = exposure_count == 2;
        data.from_ae.exposure_change_ratio = 1.0f;
        data.awb = &awb;
        data.lux = 300.0f;
        data.registry = registry;
        data.tone_faces = {&face, 1};
        data.stable_face = 1;
        data.bw_chart_detection_on = 1;
        data.colour_chart_detection_on = 1;
        flags.ae_gain_product = 2.0f;
    }
};

// Runs GTM once per iteration on a frame of `exposures` exposures (0: no
// frame), with the built-in tuning block changed by `tune` and put back after.
template <typename Tune>
void run_gtm_frames(benchmark::State &state, uint32_t exposures, Tune tune) {
    tuning_configuration *config = tuningconfiguration_init(nullptr, nullptr, nullptr, nullptr);
    zo::gtm_tuning_record &block = *config->record_set->gtm;
    const zo::gtm_tuning_record kept = block;
    tune(block);
    alloc_arena *arena = zo_alloc_init(get_gtm_memory_size());
    percentile_registry registry{};
    gtm_state *g = gtm_init_with_registry(arena, config, &registry, nullptr, nullptr);
    gtm_bench_frame frame(exposures, &registry);
    const zo::frame_view view = exposures > 0 ? zo::frame_view(&frame.data) : zo::frame_view();
    gtm_cross_module_links links = frame.flags.links();
    // Past the warm-up.
    for (int i = 0; i < 12; ++i) gtm_run_frame(g, view, &links);
    for (auto _ : state) {
        frame.data.timestamp_us += 33333;
        benchmark::DoNotOptimize(gtm_run_frame(g, view, &links));
    }
    gtm_deinit(g);
    zo_alloc_deinit(arena);
    block = kept;
    tuningconfiguration_deinit(config);
}

}  // namespace zo_bench
