// One GTM run per frame on an 80 x 60 grid: levels, gamma estimation, faces,
// both chart detectors, the curve with its refinements and the WDR
// hand-over. That a run allocates nothing is asserted by the tests
// (gtm_allocation_test); this measures its time.
#include <benchmark/benchmark.h>

#include <vector>

#include "adaptation/gtm_state.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "toolkit/arena.h"

namespace {

constexpr uint16_t grid_width = 80, grid_height = 60;

// A frame of one or two exposures: a grid with a gradient and some clipping,
// a weighted histogram spread over the range, one face.
struct bench_frame {
    uint32_t exposures = 1;
    uint8_t two_exposure_mode = 0;
    uint64_t timestamp_us = 0;
    std::vector<rgbs_cell> cells;
    rgbs_grid grid{};
    std::vector<uint32_t> weighted = std::vector<uint32_t>(256, 40);
    kvo_histogram histogram{};
    std::vector<uint32_t> face_luma = std::vector<uint32_t>(256, 0);
    gtm_cross_module_values flags;

    bench_frame() {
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
        face_luma[120] = 500;
        flags.ae_gain_product = 2.0f;
    }
};

bench_frame &of(atbx_frame *f) {
    return *reinterpret_cast<bench_frame *>(f);
}

constexpr gtm_frame_input_ops bench_inputs{
    .timestamp = [](atbx_frame *f) { return of(f).timestamp_us; },
    .exposure_count = [](atbx_frame *f) { return of(f).exposures; },
    .rgbs_grid = [](atbx_frame *f, uint32_t) -> const rgbs_grid * { return &of(f).grid; },
    .total_exposure = [](atbx_frame *, uint32_t e) { return 10000u << (3 * e); },
    .lux =
        [](atbx_frame *, float *lux) {
            *lux = 300.0f;
            return true;
        },
    .analysis =
        [](atbx_frame *f, uint32_t, gtm_exposure_analysis *out) {
            *out = {255, &of(f).histogram};
            return true;
        },
    .percentile = [](atbx_frame *, uint32_t, float fraction) { return 255.0f * fraction; },
    .faces =
        [](atbx_frame *f, uint32_t, gtm_face *out, uint32_t) {
            out[0] = {0.04f, of(f).face_luma.data(), 256, 500, {30, 20, 40, 32}};
            return 1u;
        },
    .stable_face = [](atbx_frame *) { return uint8_t{1}; },
    .facts =
        [](atbx_frame *f, gtm_frame_facts *out) {
            *out = {0, 0, of(f).two_exposure_mode, 0, 1.0f, 0, 0.55f, 0.66f};
        },
    .set_exposure_change_ratio = [](atbx_frame *, float) {},
    .set_chart_state = [](atbx_frame *, uint8_t) {},
    .bw_chart_detection_on = [](atbx_frame *) { return uint8_t{1}; },
    .colour_chart_detection_on = [](atbx_frame *) { return uint8_t{1}; },
    .cross_module_flags =
        [](atbx_frame *f, gtm_cross_module_links *out) {
            *out = of(f).flags.links();
            return true;
        },
    .register_percentile = [](atbx_state *, float) { return result_ok; },
};

// Tuning variants: 0 the built-in one (histogram gamma, lux tables); 1 the
// grid's gamma with local contrast and WDR mode 2; 2 as 1 with the highlight
// extension, which the two-exposure white search needs.
void tune(zo::gtm_tuning_record &b, int64_t variant) {
    if (variant == 0) return;
    b.flags = static_cast<uint16_t>((b.flags & ~0x10u) | 0x02u);
    b.wdr_mode2_off = 0;
    if (variant == 2) b.highlight_extension_off = 0;
}

void BM_GtmRun(benchmark::State &state) {
    tuning_configuration *config = tuningconfiguration_init(nullptr, nullptr, nullptr, nullptr);
    zo::gtm_tuning_record &block = *config->record_set->gtm;
    const zo::gtm_tuning_record kept = block;
    tune(block, state.range(1));
    alloc_arena *arena = zo_alloc_init(get_gtm_memory_size());
    gtm_state *g = gtm_init_with_inputs(arena, config, nullptr, nullptr, nullptr, &bench_inputs);
    bench_frame frame;
    frame.exposures = static_cast<uint32_t>(state.range(0));
    frame.two_exposure_mode = frame.exposures == 2;
    atbx_frame *f = frame.exposures > 0 ? reinterpret_cast<atbx_frame *>(&frame) : nullptr;
    // Past the warm-up.
    for (int i = 0; i < 12; ++i) gtm_run(f, g);
    for (auto _ : state) {
        frame.timestamp_us += 33333;
        benchmark::DoNotOptimize(gtm_run(f, g));
    }
    gtm_deinit(g);
    zo_alloc_deinit(arena);
    block = kept;
    tuningconfiguration_deinit(config);
}

// Exposures (0: no frame) x tuning variant.
BENCHMARK(BM_GtmRun)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

}  // namespace
