// Discrete scene detection per 80 x 60 frame: the whole run with every
// detector reached (a textured scene in moderate light, close focus, nothing
// firing early), and its two costly parts alone; the rectangular-object test
// correcting its object's cells or reading corrected levels, and its
// dilation and erosion in both forms; and the segmentation of a
// toolbox frame, counting the frame analysis's corrected levels against
// correcting its cells itself.
#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <vector>

#include "analysis/atbx_state.h"
#include "analysis/dsd_config.h"
#include "analysis/dsd_detectors.h"
#include "analysis/dsd_pan_profiles.h"
#include "bench/kernel_variants.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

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

// The registry scene detection registers its fractions in, and the frame's
// analysis with its weighted percentiles laid out in the registry's order.
percentile_registry g_registry{};
kvo_histogram g_weighted{};
frame_analysis g_analysis{};
zo::frame_view_exposure g_exposure{};
zo::frame_view_data g_data{};

// Scene detection over the frame, created in the bench's registry.
dsd_state *create() {
    dsd_state *dsd = dsd_create(&g_registry, {kWidth, kHeight});
    g_analysis.weighted_histogram = &g_weighted;
    const std::span<const float> fractions =
        percentile_registry_fractions(&g_registry, percentile_slot_frame);
    for (size_t k = 0; k < fractions.size(); ++k) {
        const float f = fractions[k];
        g_analysis.weighted_sum_percentiles[k] = f == dsd_config::p05_fraction   ? 30.0f
                                                 : f == dsd_config::p50_fraction ? 60.0f
                                                 : f == dsd_config::p95_fraction ? 200.0f
                                                 : f == dsd_config::p99_fraction ? 220.0f
                                                                                 : 0.0f;
    }
    g_exposure = {&g_frame.rgbs, &g_frame.af, nullptr, 0, &g_analysis};
    g_data.exposures = {&g_exposure, 1};
    g_data.registry = &g_registry;
    g_data.lux = 300.0f;
    g_data.low_light = false;
    g_data.filtered_motion_level = 3;
    g_data.contrast_motion_level = 5;
    g_data.pa = &g_frame.pa;
    return dsd;
}

// The frame as it stands, a new one for every id.
zo::frame_view view() {
    g_data.frame_id = g_frame.id;
    return zo::frame_view(&g_data);
}

void BM_DsdRunFrame(benchmark::State &state) {
    dsd_state *dsd = create();
    af_results af{};
    af.focus_distance_mm = 150;
    for (auto _ : state) {
        ++g_frame.id;  // a new frame: the segmentation runs every time
        benchmark::DoNotOptimize(dsd_run_frame(*dsd, view(), &af, 0xffd));
    }
    dsd_deinit(dsd);
}
BENCHMARK(BM_DsdRunFrame);

void BM_DsdSegmentation(benchmark::State &state) {
    dsd_state *dsd = create();
    for (auto _ : state) {
        ++g_frame.id;
        benchmark::DoNotOptimize(dsd_segment_frame(dsd_frame_facts(view()), *dsd->work));
    }
    dsd_deinit(dsd);
}
BENCHMARK(BM_DsdSegmentation);

void BM_DsdCloseObjectTests(benchmark::State &state) {
    dsd_state *dsd = create();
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

// The rectangular-object test on its own, the object's colour corrected cell
// by cell (levels:0) or read from levels already corrected (levels:1).
void BM_DsdRectangularObject(benchmark::State &state) {
    dsd_state *dsd = create();
    dsd_work &w = *dsd->work;
    dsd_fill_edge_map(g_frame.af, w.edge_map);
    std::vector<uint8_t> rect_mask(w.cells);
    dsd_threshold_edges(w.edge_map, w.cells, 100, rect_mask.data());
    std::vector<uint8_t> planes[3];
    for (auto &p : planes) p.resize(g_frame.cells.size());
    for (size_t i = 0; i < g_frame.cells.size(); ++i) {
        const auto rgb =
            dsd_corrected_rgb(g_frame.cells[i], g_frame.pa.color_gains, g_frame.pa.ccm);
        for (int k = 0; k < 3; ++k) planes[k][i] = static_cast<uint8_t>(rgb[k]);
    }
    const zo::frame_view_corrected_levels levels =
        state.range(0)
            ? zo::frame_view_corrected_levels{planes[0].data(), planes[1].data(), planes[2].data()}
            : zo::frame_view_corrected_levels{};
    for (auto _ : state)
        benchmark::DoNotOptimize(dsd_rectangular_object(rect_mask.data(), kHeight, kWidth,
                                                        &g_frame.rgbs, g_frame.pa.color_gains,
                                                        &g_frame.pa, &w, levels));
    dsd_deinit(dsd);
}
BENCHMARK(BM_DsdRectangularObject)->ArgNames({"levels"})->Arg(0)->Arg(1);

// The rectangular-object test's morphology on an 80 x 60 edge mask, cell by
// cell (variant:0) or in its fast form (variant:1): the 3 x 3 dilation of
// the thresholded mask (step:0) and the 5 x 5 erosion of its closing
// (step:1).
void BM_DsdMorphology(benchmark::State &state) {
    dsd_state *dsd = create();
    dsd_work &w = *dsd->work;
    dsd_fill_edge_map(g_frame.af, w.edge_map);
    std::vector<uint8_t> mask(w.cells), closed(w.cells), out(w.cells);
    dsd_threshold_edges(w.edge_map, w.cells, 100, mask.data());
    static constexpr uint8_t all_ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    dsd_dilate_mask_3x3(mask.data(), kHeight, kWidth, all_ones, closed.data());
    using step = void (*)(const uint8_t *, uint8_t *);
    const step steps[2][2] = {
        {[](const uint8_t *in, uint8_t *to) {
             dsd_dilate_mask_3x3_plain(in, kHeight, kWidth, all_ones, to);
         },
         [](const uint8_t *in, uint8_t *to) {
             dsd_dilate_mask_3x3_fast(in, kHeight, kWidth, all_ones, to);
         }},
        {[](const uint8_t *in, uint8_t *to) { dsd_erode_mask_5x5_plain(in, kHeight, kWidth, to); },
         [](const uint8_t *in, uint8_t *to) { dsd_erode_mask_5x5_fast(in, kHeight, kWidth, to); }}};
    const bool erosion = state.range(0) != 0;
    const step run = steps[erosion][state.range(1) != 0];
    const uint8_t *in = erosion ? closed.data() : mask.data();
    for (auto _ : state) {
        run(in, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    dsd_deinit(dsd);
}
BENCHMARK(BM_DsdMorphology)->ArgNames({"step", "variant"})->ArgsProduct({{0, 1}, {0, 1}});

// The dilation family (dsd_dilation.cpp, dsd_dilation_fast.cpp): the plain
// and a fast form side by side on an 80 x 60 mask of scattered edges, one
// cell in eight set. Arguments: the 3 x 3 dilation (0) or the 5 x 5 erosion
// (1) of its dilation, variant.
void BM_DsdDilation(benchmark::State &state) {
    std::mt19937 rng(60);
    std::vector<uint8_t> mask(size_t(kWidth) * kHeight), dilated(mask.size()), out(mask.size());
    for (uint8_t &m : mask) m = rng() % 8 == 0 ? 1 : 0;
    static constexpr uint8_t all_ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    dsd_dilate_mask_3x3_plain(mask.data(), kHeight, kWidth, all_ones, dilated.data());
    const bool erosion = state.range(0) != 0;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(1)), [&] {
        if (erosion)
            dsd_erode_5x5(dilated.data(), kHeight, kWidth, out.data());
        else
            dsd_dilate_3x3(mask.data(), kHeight, kWidth, all_ones, out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_DsdDilation)
    ->ArgNames({"erosion", "variant"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->UseManualTime();

// The pan's profile families (dsd_pan_profiles.cpp, dsd_pan_profiles_fast.cpp):
// the plain and a fast form side by side on an 80 x 60 luminance grid.
// Arguments: the projections (0), the detrend of the column profile (1) or
// the column profile's match at every offset the pan searches (2), variant.
void BM_DsdPanProfiles(benchmark::State &state) {
    std::mt19937 rng(61);
    std::vector<uint8_t> luma(size_t(kWidth) * kHeight);
    for (uint8_t &v : luma) v = uint8_t(40 + rng() % 160);
    std::vector<float> columns(kWidth), rows(kHeight), previous(kWidth), work(kWidth),
        scratch(kWidth), differences(2 * (kWidth / 10 + 2) + 1);
    dsd_pan_project_plain(luma.data(), kWidth, kHeight, columns.data(), rows.data());
    dsd_pan_detrend_plain(columns.data(), scratch.data(), kWidth, kWidth / 16);
    for (uint32_t i = 0; i < kWidth; ++i) previous[i] = columns[(i + 2) % kWidth];
    const int64_t step = state.range(0);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(1)), [&] {
        if (step == 0) {
            benchmark::DoNotOptimize(
                dsd_pan_project(luma.data(), kWidth, kHeight, work.data(), rows.data()));
        } else if (step == 1) {
            std::copy(columns.begin(), columns.end(), work.begin());
            dsd_pan_detrend(work.data(), scratch.data(), kWidth, kWidth / 16);
        } else {
            dsd_pan_differences(columns.data(), previous.data(), kWidth, kWidth / 10 + 1,
                                differences.data());
        }
        benchmark::DoNotOptimize(work.data());
        benchmark::DoNotOptimize(differences.data());
    });
}
BENCHMARK(BM_DsdPanProfiles)
    ->ArgNames({"step", "variant"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->UseManualTime();

// Arguments: shared (1: the analysis's levels are counted; 0: withheld, as
// on a frame whose caller's histogram stood in, so the cells are corrected).
void BM_DsdSegmentationLevels(benchmark::State &state) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(kWidth, kHeight, 1);
    zo_test::statistics_builder s(1, kWidth, kHeight);
    s.cells[0] = g_frame.cells;
    s.set_af(kWidth, kHeight, false);
    s.set_strong_colour();
    atbx_frame *frame = atbx ? s.take_into(atbx) : nullptr;
    if (!frame || !atbx_analyze_frame(frame, 0)) {
        state.SkipWithError("no toolbox frame");
        return;
    }
    frame->cache->exposure_analyses[0].corrected_ready = state.range(0) != 0;
    dsd_state *dsd = create();
    for (auto _ : state) {
        dsd->work->segment_frame_id = 0;  // segment the same frame again
        benchmark::DoNotOptimize(
            dsd_segment_frame(dsd_frame_facts(zo::frame_view(frame)), *dsd->work));
    }
    dsd_deinit(dsd);
}
BENCHMARK(BM_DsdSegmentationLevels)->ArgNames({"shared"})->Arg(0)->Arg(1);

}  // namespace
