// Discrete scene detection per 80 x 60 frame: the whole run with every
// detector reached (a textured scene in moderate light, close focus, nothing
// firing early), and its two costly parts alone.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "analysis/dsd_detectors.h"

namespace {

constexpr uint16_t kWidth = 80, kHeight = 60;

struct bench_frame {
    std::vector<rgbs_cell> cells = std::vector<rgbs_cell>(kWidth * kHeight);
    std::vector<int32_t> response = std::vector<int32_t>(kWidth * kHeight);
    rgbs_grid rgbs{cells.data(), kWidth, kHeight, 0, 0};
    af_grid af{kWidth, kHeight, 16, 16, response.data(), nullptr};
    pa_results_v1 pa{};
    uint64_t id = 0;

    bench_frame() {
        std::mt19937 rng(80);
        for (size_t i = 0; i < cells.size(); ++i) {
            const auto v =
                static_cast<uint8_t>(i < cells.size() / 3 ? 180 + rng() % 40 : 20 + rng() % 60);
            cells[i] = {v, static_cast<uint8_t>(v - 10), static_cast<uint8_t>(v + 5), v, 0};
            response[i] = static_cast<int32_t>(rng() % 30000);
        }
        pa.ccm[0] = pa.ccm[4] = pa.ccm[8] = 1.0f;
        for (float &g : pa.color_gains) g = 1.0f;
    }
};

bench_frame g_frame;

const bench_frame &of(atbx_frame *f) {
    return *reinterpret_cast<const bench_frame *>(f);
}

const dsd_frame_access k_access{
    .faces = [](atbx_frame *) -> const face_state * { return nullptr; },
    .lux = [](atbx_frame *) { return std::optional<float>(300.0f); },
    .low_light = [](atbx_frame *) { return std::optional<bool>(false); },
    .luma_motion = [](atbx_frame *) { return std::optional<uint8_t>(3); },
    .contrast_motion = [](atbx_frame *) { return std::optional<uint8_t>(5); },
    .default_exposure = [](atbx_frame *) { return 0u; },
    .grids =
        [](atbx_frame *f, uint32_t) {
            return dsd_exposure_grids{&of(f).rgbs, &of(f).af};
        },
    .percentiles =
        [](atbx_frame *, uint32_t) {
            return std::optional<dsd_histogram_percentiles>({true, 30, 60, 200, 220});
        },
    .pa = [](atbx_frame *f) { return &of(f).pa; },
    .weights =
        [](atbx_frame *) {
            return dsd_weight_input{nullptr, 0, 0, false};
        },
    .frame_id = [](atbx_frame *f) { return of(f).id; },
};

const dsd_toolbox_access k_toolbox{
    .largest_grid =
        [](atbx_state *) {
            return dsd_grid_size{kWidth, kHeight};
        },
    .register_frame_percentile = [](atbx_state *, float) { return result_ok; },
};

atbx_frame *frame_handle() {
    return reinterpret_cast<atbx_frame *>(&g_frame);
}

atbx_state *toolbox_handle() {
    static int token;
    return reinterpret_cast<atbx_state *>(&token);
}

void BM_DsdRunFrame(benchmark::State &state) {
    dsd_state *dsd = dsd_create(toolbox_handle(), k_toolbox);
    af_results af{};
    af.focus_distance_mm = 150;
    for (auto _ : state) {
        ++g_frame.id;  // a new frame: the segmentation runs every time
        benchmark::DoNotOptimize(
            dsd_run_frame(*dsd, dsd_frame_facts(k_access, frame_handle()), &af, 0xffd));
    }
    dsd_deinit(dsd);
}
BENCHMARK(BM_DsdRunFrame);

void BM_DsdSegmentation(benchmark::State &state) {
    dsd_state *dsd = dsd_create(toolbox_handle(), k_toolbox);
    for (auto _ : state) {
        ++g_frame.id;
        benchmark::DoNotOptimize(
            dsd_segment_frame(dsd_frame_facts(k_access, frame_handle()), *dsd->work));
    }
    dsd_deinit(dsd);
}
BENCHMARK(BM_DsdSegmentation);

void BM_DsdCloseObjectTests(benchmark::State &state) {
    dsd_state *dsd = dsd_create(toolbox_handle(), k_toolbox);
    dsd_work &w = *dsd->work;
    dsd_fill_edge_map(g_frame.af, w.edge_map);
    std::vector<uint8_t> rect_mask(w.cells), pattern_mask(w.cells);
    dsd_threshold_edges(w.edge_map, w.cells, 100, rect_mask.data());
    dsd_threshold_edges(w.edge_map, w.cells, 77, pattern_mask.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(dsd_rectangular_object_test(rect_mask.data(), kHeight, kWidth,
                                                             &g_frame.rgbs, g_frame.pa.color_gains,
                                                             &g_frame.pa, &w));
        benchmark::DoNotOptimize(
            dsd_edge_pattern_test(w.edge_map, kHeight, kWidth, &g_frame.rgbs, pattern_mask.data()));
    }
    dsd_deinit(dsd);
}
BENCHMARK(BM_DsdCloseObjectTests);

}  // namespace
